#pragma once
// What each host parameter last showed a host: its normalised value and its
// texts, for host reads that find the parameter lock busy. Every block
// holds that lock for its length, and host reads never wait for a block:
// they answer from here instead of 0 or an empty text.
//
// Values are written where a value is known to change (a host's value as it
// is handed over, on the audio thread too; a read that found the lock free;
// a refresh after a load) as relaxed atomics. Texts are written by host
// threads under a short lock the audio thread never takes. The room is made
// once with the adapter and never grown, so no reader meets a moved array;
// a parameter beyond it answers as before (neutral while the lock is busy).
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/strings/YString.h"
#include "plugin/core/YAudioPlugin.h"

namespace lh::hosts {

class YHostValueCache {
public:
    enum Text : int32_t { kName, kDisplay, kLabel, kTexts };

    // Room for count parameters, every value 0 and every text empty. Before
    // any other thread uses the cache. set-up thread; allocates.
    void Reserve(int32_t count);
    int32_t GetCount() const { return count_; }

    // Any thread; allocates nothing; never waits.
    void StoreValue(int32_t index, double value) {
        if (index >= 0 && index < count_) {
            values_[index].store(value, std::memory_order_relaxed);
        }
    }
    bool LoadValue(int32_t index, double& value) const {
        if (index < 0 || index >= count_) {
            return false;
        }
        value = values_[index].load(std::memory_order_relaxed);
        return true;
    }

    // A read found the parameter lock busy: blocks bring the values up to
    // date for a round (RefreshInBlock). Any thread; never waits.
    void NoteBusyRead() { wanted_.store(true, std::memory_order_relaxed); }
    // A load (or a whole refresh) came: the next block that holds the
    // plug-in takes every value at once, after it ran. A load leaves values
    // its next block makes final (values queued or kept while it held the
    // locks), and blocks that get their hold may be few while loads follow
    // each other, too few for a round of a few values a block. Any thread;
    // never waits.
    void NoteLoad() {
        whole_.store(true, std::memory_order_relaxed);
        wanted_.store(true, std::memory_order_relaxed);
    }

    // A block's share of bringing the values up to what the plug-in holds
    // (values a block applied, a load's values taken at the next block):
    // every value in the first block after a load, else the next few, only
    // while hosts have lately read with the lock busy, until one round is
    // done. audio thread, inside the hold the block ran in, after it ran;
    // allocates nothing; never waits (a value behind a lock another thread
    // holds, a link's, is left to a later round).
    bool IsRefreshWanted() const { return inRound_ != 0 || wanted_.load(std::memory_order_relaxed); }
    // The first block that holds the plug-in after a load takes the values
    // kept while the load held it (host values that came meanwhile) at its
    // start, while host reads find the lock busy for all its length: those
    // reads would answer the load's values, which the block has replaced
    // (and a state saved meanwhile holds). So before such a block runs, the
    // kept values are taken here, as the block would take them, and every
    // value is read again; the refresh after the block stays for what the
    // block itself makes final. audio thread, inside the block's hold,
    // before the block; allocates nothing; never waits.
    void TakeKeptBeforeBlock(YAudioPlugin& plugin) {
        if (!whole_.load(std::memory_order_relaxed)) [[likely]] {
            return;
        }
        TakeKeptAndEvery(plugin);
    }
    void RefreshInBlock(YAudioPlugin& plugin) {
        if (!IsRefreshWanted()) [[likely]] {
            return;
        }
        RefreshSome(plugin);
    }

    // Host threads; may wait for another host thread's store.
    // value: what a display text was made from (ignored for other texts).
    void StoreText(int32_t index, Text which, const YString& text, double value = 0.0);
    bool LoadText(int32_t index, Text which, YString& text, double* value = nullptr) const;
    // The display text of value, made by make() only when the one kept was
    // made from another value (the value moved since): what a panel asks
    // after reading the value is then there even if the lock is busy by
    // then. Host threads, under the parameter lock that make() needs.
    template <class Make>
    void StoreDisplayIfMoved(int32_t index, double value, Make&& make) {
        if (DisplayMadeFromOther(index, value)) {
            StoreText(index, kDisplay, make(), value);
        }
    }
    // Whether the display text kept was made from a value other than value
    // (false beyond the room): looked at without copying the text, since
    // callers hold the parameter lock blocks wait for. Host threads.
    bool DisplayMadeFromOther(int32_t index, double value) const;

    // Runs fill(index, item) for every parameter with room here under one
    // hold of the parameter lock: waiting for it (set-up thread, after a
    // load) or tried once (false when it was busy).
    template <class Fill>
    bool Refresh(YAudioPlugin& plugin, bool wait, Fill&& fill) {
        YLockable& lock = plugin.ParameterLock();
        if (!lock.Lock(wait, true, false)) {
            return false;
        }
        try {
            const int32_t host = plugin.GetHostParameterCount();
            const int32_t records = plugin.GetParameterCount();
            for (int32_t i = 0; i < count_ && i < host && i < records; ++i) {
                fill(i, *plugin.GetParameter(i).item);
            }
        } catch (...) {
            lock.Unlock(true);
            throw;
        }
        lock.Unlock(true);
        // What a load leaves to the next block, that block brings in.
        NoteLoad();
        return true;
    }

    // Runs fill(index, item) for every parameter with room here, each
    // under its own try of the parameter lock, so a block starting
    // meanwhile finds it held for one parameter's fill at most. A parameter
    // whose try found the lock busy is left for the next call. Returns how
    // many were left so. Host threads; never waits.
    template <class Fill>
    int32_t RefreshEach(YAudioPlugin& plugin, Fill&& fill) {
        YLockable& lock = plugin.ParameterLock();
        int32_t busy = 0;
        for (int32_t i = 0; i < count_; ++i) {
            if (!lock.Lock(false, true, false)) {
                ++busy;
                continue;
            }
            bool listed = false;
            try {
                listed = i < plugin.GetHostParameterCount() && i < plugin.GetParameterCount();
                if (listed) {
                    fill(i, *plugin.GetParameter(i).item);
                }
            } catch (...) {
                lock.Unlock(true);
                throw;
            }
            lock.Unlock(true);
            if (!listed) {
                break;
            }
        }
        if (busy > 0) {
            // What the tick could not read, the blocks bring in. A tick that
            // read every value asks nothing of them: a load's values are
            // brought in by the first block that runs after it, and a read
            // that finds the lock busy asks for its own round. (Asked after
            // every tick, most blocks of a live host took the hold for it.)
            NoteBusyRead();
        }
        return busy;
    }

private:
    static constexpr int32_t kPerBlock = 8;
    void RefreshSome(YAudioPlugin& plugin);
    void TakeKeptAndEvery(YAudioPlugin& plugin);
    // How many parameters both the plug-in and this room have.
    int32_t ListedCount(YAudioPlugin& plugin) const;
    // One value as the item holds it, read without waiting for a lock it
    // lives behind; one it could not read asks for another round.
    void Take(YAudioPlugin& plugin, int32_t index);

    struct Texts {
        YString text[kTexts];
        double displayed = 0.0;
    };

    int32_t count_ = 0;
    std::unique_ptr<std::atomic<double>[]> values_;
    std::unique_ptr<Texts[]> texts_;
    mutable YCriticalSection textLock_;
    std::atomic<bool> wanted_{false};
    std::atomic<bool> whole_{false};
    int32_t next_ = 0;     // audio thread only
    int32_t inRound_ = 0;  // audio thread only
};

}  // namespace lh::hosts
