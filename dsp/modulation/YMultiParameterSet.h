#pragma once
// What the MultiParameters of a plug-in need of their owner: each other by
// index, the processing rate, whether an undo step is being replayed, and
// whether the calling thread runs a block (and so holds the parameter lock
// already). The plug-in implements it; the per-block steps that run over
// all MultiParameters live here so every owner runs them alike.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/strings/YString.h"

class YMultiParameter;

class YMultiParameterSet {
public:
    virtual ~YMultiParameterSet() = default;

    virtual int32_t GetMultiParameterCount() const = 0;
    virtual YMultiParameter* GetMultiParameter(int32_t index) const = 0;
    // Frames per second of the blocks the MultiParameters run in.
    virtual double GetMultiParameterRate() const = 0;
    // Recomputes the byte that says some MultiParameter may need per-block
    // work. Any thread; allocates nothing; never waits.
    virtual void UpdateMultiParametersActive() {
        multiParametersActive_.store(ComputeMultiParametersActive() ? 1 : 0, std::memory_order_relaxed);
    }
    // Whether an undo or redo step is being applied (nothing randomizes).
    virtual bool IsUndoReplaying() const { return false; }
    // The plug-in's compact MultiParameter layout option: the default of a
    // MultiParameter's "GUISameRow".
    virtual bool IsCompactMultiParameterLayout() const { return false; }
    // What a press of a MultiParameter's randomizer holds and records: the
    // processing lock (none without a plug-in), one undo step of the whole
    // settings, and the suspension of single undo steps meanwhile.
    virtual YLockable* GetMultiParameterProcessingLock() { return nullptr; }
    virtual void StoreMultiParameterUndoStep() {}
    virtual void SuspendMultiParameterUndo() {}
    virtual void ResumeMultiParameterUndo() {}
    // The text the plug-in's text library holds under name, references
    // expanded; empty without a library.
    virtual YString GetLibraryText(const YString& name) const { return YString(); }
    // Whether the calling thread is inside a block of the owner, holding
    // its parameter lock already.
    virtual bool IsInBlockOnThisThread() const { return false; }
    // Whether this thread runs a block, this owner's or another plug-in's
    // (a host's block driving a module's MultiParameters through links).
    virtual bool IsOnBlockThread() const { return IsInBlockOnThisThread(); }

    // The current value of MultiParameter index; 0 outside the array.
    // audio thread; allocates nothing; never waits.
    double GetMultiParameterValue(int32_t index) const;
    // True at the first MultiParameter with links that is in Trigger or
    // Meter mode, or glides or ramps. audio thread; allocates nothing;
    // never waits.
    bool ComputeMultiParametersActive() const;
    bool AreMultiParametersActive() const { return multiParametersActive_.load(std::memory_order_relaxed) != 0; }

    // The per-block bytes: asks every MultiParameter in index order
    // whether it must run (each may start its ramp).
    // audio thread; allocates nothing; never waits.
    void UpdateMultiParameterFlags();
    // Meters first, then the block step of every MultiParameter in index
    // order, as the flags say. audio thread; allocates nothing; never waits
    // for a lock a loader or the editor holds (a busy MultiParameter
    // retries in the next block).
    void ProcessMultiParameters(int32_t frames);
    // The next block takes every glide and Switch ramp under way to its
    // end at once: for an owner whose processing stopped (a finished bypass
    // fade) and starts again from silence, where a glide would only bring
    // in late the values set meanwhile, moving what it sounds after it
    // started. After that block's flags, which say whether it runs the
    // steps at all. audio thread; allocates nothing; never waits.
    void FinishMultiParameterGlides();
    bool AreMultiParametersDue() const { return multiParametersDue_ != 0; }
    // A MultiParameter left its application to the next block (its list or
    // guard was busy): that block asks every one, active or not.
    // Any thread; allocates nothing; never waits.
    void NoteMultiParameterRetry() { retryPending_.store(1, std::memory_order_relaxed); }
    // The owner's tick: posts the GUI change events that blocks left owed.
    // Once it has been called, blocks leave those events to it instead of
    // taking the global event lock themselves (an owner without a tick
    // keeps the blocks posting). GUI thread; waits for the global lock.
    void DeliverMultiParameterNotifications();
    bool AreNotificationsDeliveredOnTick() const { return notificationsOnTick_.load(std::memory_order_relaxed) != 0; }
    bool AreMultiParameterMetersDue() const { return multiParameterMetersDue_ != 0; }

protected:
    // Written by whichever thread changed an item, read by blocks.
    std::atomic<uint8_t> multiParametersActive_{0};
    std::atomic<uint8_t> notificationsOnTick_{0};
    std::atomic<uint8_t> retryPending_{0};
    uint8_t multiParametersDue_ = 0;
    uint8_t multiParameterMetersDue_ = 0;
};
