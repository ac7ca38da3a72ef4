#pragma once
// MIDI reception of plug-ins and their modulators. A processor passes the
// events it receives on to its sub-processors (a plug-in's modulators, and
// its children when the plug-in asks for them). The controller and note
// links and the arpeggiator a plug-in owns live here too; their mappings
// and patterns come with the MIDI processing itself, so for now they only
// hold their number and reset to their defaults.
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"

class YStorable;
struct YStoreContext;

// Where a plug-in's outgoing MIDI events go.
class YMIDIEventSink {
public:
    virtual ~YMIDIEventSink() = default;
    // position: samples into the current sub-block. audio thread; allocates
    // nothing; never waits.
    virtual void SendMIDIEvent(int32_t position, const uint8_t bytes[4]) = 0;
};

class YMIDIProcessorBase {
public:
    static constexpr uint16_t kAllChannels = 0xFFFF;

    YMIDIProcessorBase() = default;
    YMIDIProcessorBase(const YMIDIProcessorBase&) = delete;
    YMIDIProcessorBase& operator=(const YMIDIProcessorBase&) = delete;
    virtual ~YMIDIProcessorBase() = default;

    // The tenth handler of a processor: a controller-like event (number,
    // value, channel 0..15, flag byte). The base passes it, under the
    // processor lock, to every enabled sub-processor listening on channel.
    // audio thread; allocates nothing; may wait for the processor lock.
    virtual void DispatchHandler10(int32_t number, double value, int32_t channel, uint8_t flag);
    // Resets every enabled sub-processor, under the processor lock.
    virtual void Reset();

    // set-up thread; allocates.
    void AddSubProcessor(YMIDIProcessorBase* processor);
    // Takes out the first entry of processor, keeping the others' order;
    // false when it is not in the list. set-up thread.
    bool RemoveSubProcessor(const YMIDIProcessorBase* processor);
    int32_t GetSubProcessorCount() const { return subProcessors_.GetCount(); }
    YMIDIProcessorBase* GetSubProcessor(int32_t index) const { return subProcessors_[index]; }

    bool IsMIDIEnabled() const { return enabled_; }
    void SetMIDIEnabled(bool enabled) { enabled_ = enabled; }
    void SetChannelMask(uint16_t mask) { channelMask_ = mask; }
    bool ListensOn(int32_t channel) const {
        return channel >= 0 && channel < 16 && (channelMask_ & (1u << channel)) != 0;
    }
    // The notes the processor takes, both ends included.
    void SetNoteRange(int32_t lowest, int32_t highest) {
        lowestNote_ = lowest;
        highestNote_ = highest;
    }
    int32_t GetLowestNote() const { return lowestNote_; }
    int32_t GetHighestNote() const { return highestNote_; }
    // Whether a note on channel (0..15) reaches the processor: enabled,
    // listening on the channel and the note within the range.
    // audio thread; allocates nothing; never waits
    bool ReceivesNote(int32_t channel, int32_t note) const {
        return enabled_ && ListensOn(channel) && note >= lowestNote_ && note <= highestNote_;
    }

private:
    YCriticalSection processorLock_;
    YArray<YMIDIProcessorBase*> subProcessors_;  // not owned
    uint16_t channelMask_ = kAllChannels;
    int32_t lowestNote_ = 0;
    int32_t highestNote_ = 127;
    bool enabled_ = true;
};

// A MIDI link of a plug-in: a controller (or a note) mapped to a
// parameter. The controller and note links differ only in what they map.
class YMIDILink {
public:
    YMIDILink(YStorable* plugin, int32_t number) : plugin_(plugin), number_(number) {}
    virtual ~YMIDILink() = default;
    // Nothing mapped, no parameter.
    void Reset() { targetIndex_ = -1; }
    int32_t GetNumber() const { return number_; }
    int32_t GetTargetIndex() const { return targetIndex_; }
    YStorable* GetPlugin() const { return plugin_; }

private:
    YStorable* plugin_;
    int32_t number_;
    int32_t targetIndex_ = -1;
};

// One MIDI CC link of a plug-in.
class YMIDIControllerLink : public YMIDILink {
public:
    using YMIDILink::YMIDILink;
};

// One MIDI note-controller link of a plug-in.
class YMIDINoteLink : public YMIDILink {
public:
    using YMIDILink::YMIDILink;
};

// The arpeggiator of a plug-in; it emits nothing until its patterns exist.
class YArp {
public:
    explicit YArp(YStorable* plugin) : plugin_(plugin) {}
    virtual ~YArp() = default;
    // Back to the first step. audio thread; allocates nothing; never waits.
    void Reset() { step_ = 0; }
    // audio thread; allocates nothing; never waits.
    void Process(int32_t frames) { (void)frames; }
    int32_t GetStep() const { return step_; }
    YStorable* GetPlugin() const { return plugin_; }

    // --- the arpeggiator in the state ("Arp" element) -------------------------
    // Its patterns come with the MIDI processing; until then it stores
    // nothing. set-up thread; allocates.
    virtual void Store(YStoreContext& context, bool flag) {}

private:
    YStorable* plugin_;
    int32_t step_ = 0;
};
