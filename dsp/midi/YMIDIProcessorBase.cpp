#include "dsp/midi/YMIDIProcessorBase.h"

#include <cmath>
#include <cstdint>

#include "core/errors/YException.h"

YMIDIProcessorBase::YMIDIProcessorBase() {
    // The cells start on a cache line, so the four cells of a note on
    // channels 0-3 (or 4-7, ...) share one line.
    constexpr int32_t kLineInts = 64 / int32_t(sizeof(int32_t));
    counts_.SetCount(kNotes * kChannels * kCountsPerCell + kLineInts);
    for (int32_t& c : counts_) {
        c = 0;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(counts_.Data());
    const uintptr_t aligned = (start + 63u) & ~uintptr_t(63u);
    cells_ = counts_.Data() + (aligned - start) / sizeof(int32_t);
}

// ---------------------------------------------------------------------------
// The tree

void YMIDIProcessorBase::DispatchHandler10(int32_t number, double value, int32_t channel, uint8_t flag) {
    YScopedLock hold(processorLock_);
    for (YMIDIProcessorBase* processor : subProcessors_) {
        if (Admits(*processor, channel)) {
            processor->DispatchHandler10(number, value, channel, flag);
        }
    }
}

void YMIDIProcessorBase::AddSubProcessor(YMIDIProcessorBase* processor) {
    YScopedLock hold(processorLock_);
    subProcessors_.Append(processor);
}

bool YMIDIProcessorBase::RemoveSubProcessor(const YMIDIProcessorBase* processor) {
    YScopedLock hold(processorLock_);
    for (int32_t i = 0; i < subProcessors_.GetCount(); ++i) {
        if (subProcessors_[i] == processor) {
            subProcessors_.RemoveAt(i);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Counts

int32_t YMIDIProcessorBase::GetHeldCount(int32_t channel, int32_t note) const {
    return channelInUse_[channel] != 0 ? CountAt(channel, 0, note) : 0;
}

int32_t YMIDIProcessorBase::GetSustainedCount(int32_t channel, int32_t note) const {
    return channelInUse_[channel] != 0 ? CountAt(channel, 1, note) : 0;
}

int32_t YMIDIProcessorBase::GetSostenutoCount(int32_t channel, int32_t note) const {
    return channelInUse_[channel] != 0 ? CountAt(channel, 2, note) : 0;
}

[[gnu::cold]] [[gnu::noinline]] void YMIDIProcessorBase::ClearChannelCounts(int32_t channel) {
    // The storage exists from construction; a channel coming into use
    // starts from zero counts, as freshly made arrays would.
    for (int32_t n = 0; n < kNotes; ++n) {
        Held(channel, n) = 0;
        Sustained(channel, n) = 0;
        Sostenuto(channel, n) = 0;
    }
    channelInUse_[channel] = -1;
}

void YMIDIProcessorBase::UpdateNoteTotals(int32_t note) {
    int32_t sustained = 0;
    int32_t held = 0;
    int32_t all = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        sustained += Sustained(c, note) & channelInUse_[c];
        held += Held(c, note) & channelInUse_[c];
        all += channelTotals_[c] & channelInUse_[c];
    }
    sustainedTotals_[note] = sustained;
    heldTotals_[note] = held;
    totalHeld_ = all;
}

void YMIDIProcessorBase::ReleaseOne(int32_t channel, int32_t note) {
    // A deferred note-off of a note no longer held (a second note-off while
    // the pedal was down) releases nothing: taking it off the channel count
    // would leave the channel's other keys uncounted.
    int32_t& h = Held(channel, note);
    if (h <= 0) {
        return;
    }
    int32_t& n = channelTotals_[channel];
    --h;
    n = n > 1 ? n - 1 : 0;
    UpdateNoteTotals(note);
}

void YMIDIProcessorBase::DeliverRelease(int32_t offset, double beat, int32_t channel, int32_t note) {
    YMIDINoteEvent off;
    off.sampleOffset = offset;
    off.beatPosition = beat;
    off.channel = uint8_t(channel);
    off.note = uint8_t(note);
    off.kind = YMIDINoteEvent::kNoteOff;
    off.noteCount = Held(channel, note);
    off.channelCount = channelTotals_[channel];
    DeliverNote(off);
}

// Inlined into the note paths below: a leaf counts with no call of its own.
//
// Every count stays at or above 0 and a channel's count is the sum of its
// notes' held counts (each change of one moves the other), so a note-on
// only adds and a note-off that the pedals leave alone takes one press off
// a note the sostenuto does not hold (O < H, so H > 0 and N > 0). A
// channel count found below a note's count means the counts were damaged:
// the caller resets instead of counting on.
[[gnu::always_inline]] inline bool YMIDIProcessorBase::CountNote(YMIDINoteEvent& event) {
    // The event is read after the channel's first clear, so nothing has
    // to be kept across that call.
    EnsureChannelArrays(event.channel & 0x0F);
    const int32_t c = event.channel & 0x0F;
    const int32_t n = event.note & 0x7F;
    int32_t* const cell = cells_ + CountIndex(c, kHeldSlot, n);
    int32_t h = cell[kHeldSlot];
    int32_t channelCount = channelTotals_[c];
    if (channelCount < h) {
        return false;
    }
    uint8_t sustained = 1;
    if (event.kind != YMIDINoteEvent::kNoteOff) {
        sustained = sustainDown_ ? 1 : 0;
        cell[kHeldSlot] = ++h;
        channelTotals_[c] = ++channelCount;
        ++heldTotals_[n];
        ++totalHeld_;
    } else if (sustainDown_) {
        // The note-off waits for the pedal.
        ++cell[kSustainedSlot];
        ++sustainedTotals_[n];
    } else if (cell[kSostenutoSlot] < h) {
        sustained = 0;
        cell[kHeldSlot] = --h;
        channelTotals_[c] = --channelCount;
        --heldTotals_[n];
        --totalHeld_;
    }
    // Otherwise the sostenuto pedal holds the note (or nothing is held):
    // nothing changes and the note counts as sustained.
    event.noteCount = h;
    event.channelCount = channelCount;
    event.sustained = sustained;
    return true;
}

[[gnu::always_inline]] inline bool YMIDIProcessorBase::CoreLocked(YMIDINoteEvent& event, bool perform) {
    if (!CountNote(event)) {
        ResetAll();
        return false;
    }
    if (perform) {
        ProcessNote(event);
    }
    return true;
}

bool YMIDIProcessorBase::ProcessNotePerformCore(YMIDINoteEvent& event, bool perform) {
    return GuardedCall("YMIDIProcessorBase::ProcessNotePerformCore", false, [&] {
        bool result = false;
        Locked([&] { result = CoreLocked(event, perform); });
        return result;
    });
}

// ---------------------------------------------------------------------------
// Forwarding

void YMIDIProcessorBase::ForwardNote(YMIDINoteEvent& event) {
    Locked([&] { ForwardToChildren(event); });
}

void YMIDIProcessorBase::ForwardToChildren(YMIDINoteEvent& event) {
    // Channel and note are read once: the children may write only the
    // counts of the event. A channel above 15 reaches no child.
    const uint32_t channelBit = event.channel < kChannels ? 1u << event.channel : 0u;
    const int8_t note = int8_t(event.note);
    for (YMIDIProcessorBase* child : subProcessors_) {
        if (child->enabled_ && (child->channelMask_ & channelBit) != 0 && note >= child->minNote_ &&
            note <= child->maxNote_ && (child->filter_ == nullptr || child->filter_->FilterNote(event))) {
            child->ProcessNotePerform(event, true);
        }
    }
}

void YMIDIProcessorBase::ForwardSustain(int32_t offset, double beat, int32_t channel, bool down, double value) {
    Locked([&] {
        ForEachAdmitted(
            channel, [&](YMIDIFilter& f) { return f.FilterSustain(offset, beat, channel, down, value); },
            [&](YMIDIProcessorBase& child) { child.ProcessSustainPedal(offset, beat, channel, down, value); });
    });
}

void YMIDIProcessorBase::ForwardSostenuto(int32_t offset, double beat, int32_t channel, bool down, double value) {
    Locked([&] {
        ForEachAdmitted(
            channel, [&](YMIDIFilter& f) { return f.FilterSostenuto(offset, beat, channel, down, value); },
            [&](YMIDIProcessorBase& child) { child.ProcessSostenutoPedal(offset, beat, channel, down, value); });
    });
}

void YMIDIProcessorBase::ProcessNotePerform(YMIDINoteEvent& event, bool perform) {
    if (lock_ == nullptr && subProcessors_.GetCount() == 0) {
        // Most processors that notes reach are leaves without a lock of
        // their own: they only count, with nothing to save for the rest.
        GuardedCall("YMIDIProcessorBase::ProcessNotePerformCore", [&] { CoreLocked(event, perform); });
        return;
    }
    PerformInTree(event, perform);
}

void YMIDIProcessorBase::PerformInTree(YMIDINoteEvent& event, bool perform) {
    // One lock for the children and the counting: the steps inside need
    // not look for its owner again.
    Locked([&] {
        ForwardToChildren(event);
        GuardedCall("YMIDIProcessorBase::ProcessNotePerformCore", [&] { CoreLocked(event, perform); });
    });
}

// ---------------------------------------------------------------------------
// Pedals

void YMIDIProcessorBase::ProcessSustainPedal(int32_t offset, double beat, int32_t channel, bool down, double value) {
    Locked([&] {
        ForwardSustain(offset, beat, channel, down, value);
        ProcessSustain(offset, beat, channel, down, value);
    });
}

void YMIDIProcessorBase::ProcessSostenutoPedal(int32_t offset, double beat, int32_t channel, bool down, double value) {
    Locked([&] {
        ForwardSostenuto(offset, beat, channel, down, value);
        ProcessSostenuto(offset, beat, channel, down, value);
    });
}

void YMIDIProcessorBase::ProcessSustain(int32_t offset, double beat, int32_t channel, bool down, double value) {
    GuardedCall("YMIDIProcessorBase::ProcessSustain", [&] {
        YScopedLock hold;
        hold.AcquireOptional(lock_);
        sustainDown_ = sustainEnabled_ && down;
        if (sustainDown_) {
            return;
        }
        // A pedal release lets go of the deferred note-offs of every channel.
        for (int32_t c = 0; c < kChannels; ++c) {
            if (channelInUse_[c] == 0) {
                continue;
            }
            for (int32_t n = 0; n < kNotes; ++n) {
                int32_t& s = Sustained(c, n);
                if (s <= 0) {
                    continue;
                }
                const int32_t k = s - Sostenuto(c, n);
                s = 0;
                UpdateNoteTotals(n);
                for (int32_t i = 0; i < k; ++i) {
                    ReleaseOne(c, n);
                    DeliverRelease(offset, beat, c, n);
                }
            }
        }
    });
}

void YMIDIProcessorBase::ProcessSostenuto(int32_t offset, double beat, int32_t channel, bool down, double value) {
    GuardedCall("YMIDIProcessorBase::ProcessSostenuto", [&] {
        YScopedLock hold;
        hold.AcquireOptional(lock_);
        sostenutoDown_ = sostenutoEnabled_ && down;
        if (sostenutoDown_) {
            // Captures the presses held on the pedal's own channel.
            if (channel >= 0 && channel < kChannels && channelInUse_[channel] != 0) {
                for (int32_t n = 0; n < kNotes; ++n) {
                    Sostenuto(channel, n) = Held(channel, n);
                }
            }
            return;
        }
        for (int32_t c = 0; c < kChannels; ++c) {
            if (channelInUse_[c] == 0) {
                continue;
            }
            for (int32_t n = 0; n < kNotes; ++n) {
                int32_t& o = Sostenuto(c, n);
                if (o <= 0) {
                    continue;
                }
                const int32_t k = o - Sustained(c, n);
                o = 0;
                for (int32_t i = 0; i < k; ++i) {
                    ReleaseOne(c, n);
                    DeliverRelease(offset, beat, c, n);
                }
            }
        }
    });
}

// ---------------------------------------------------------------------------
// All notes off, resets

void YMIDIProcessorBase::ProcessAllNotesOff(int32_t offset, double beat) {
    GuardedCall("YMIDIProcessorBase::ProcessAllNotesOff", [&] {
        YScopedLock hold;
        hold.AcquireOptional(lock_);
        for (YMIDIProcessorBase* child : subProcessors_) {
            child->ProcessAllNotesOff(offset, beat);
        }
        for (int32_t c = 0; c < kChannels; ++c) {
            if (channelInUse_[c] == 0) {
                continue;
            }
            for (int32_t n = 0; n < kNotes; ++n) {
                Sustained(c, n) = 0;
                Sostenuto(c, n) = 0;
                while (Held(c, n) > 0) {
                    if (channelTotals_[c] <= 0) {
                        ResetAll();
                        return;
                    }
                    --Held(c, n);
                    --channelTotals_[c];
                    DeliverRelease(offset, beat, c, n);
                }
                UpdateNoteTotals(n);
            }
            channelTotals_[c] = 0;
        }
        Reset();
    });
}

void YMIDIProcessorBase::Reset() {
    Locked([&] {
        {
            YScopedLock list(processorLock_);
            for (YMIDIProcessorBase* child : subProcessors_) {
                if (child->enabled_) {
                    child->Reset();
                }
            }
        }
        sustainDown_ = false;
        sostenutoDown_ = false;
        for (int32_t& inUse : channelInUse_) {
            inUse = 0;
        }
        for (int32_t n = 0; n < kNotes; ++n) {
            sustainedTotals_[n] = 0;
            heldTotals_[n] = 0;
        }
        for (int32_t& c : channelTotals_) {
            c = 0;
        }
        totalHeld_ = 0;
    });
}

void YMIDIProcessorBase::ResetAll() {
    Locked([&] {
        for (YMIDIProcessorBase* child : subProcessors_) {
            if (child->enabled_) {
                child->ResetAll();
            }
        }
        Reset();
    });
}

// ---------------------------------------------------------------------------
// Channel values

void YMIDIProcessorBase::ProcessMonoMode(int32_t offset, double beat, int32_t channel) {
    Locked([&] {
        ForEachAdmitted(
            channel, [&](YMIDIFilter& f) { return f.FilterMonoMode(offset, beat, channel); },
            [&](YMIDIProcessorBase& child) { child.ProcessMonoMode(offset, beat, channel); });
        ProcessAllNotesOff(offset, beat);
    });
}

void YMIDIProcessorBase::ProcessAftertouch(YMIDINoteEvent& event) {
    Locked([&] {
        for (YMIDIProcessorBase* child : subProcessors_) {
            if (Admits(*child, event.channel) && (child->filter_ == nullptr || child->filter_->FilterPressure(event))) {
                child->ProcessAftertouch(event);
            }
        }
    });
}

void YMIDIProcessorBase::ProcessProgramChange(int32_t offset, double beat, int32_t channel, uint8_t program) {
    Locked([&] {
        ForEachAdmitted(
            channel, [&](YMIDIFilter& f) { return f.FilterProgramChange(offset, beat, channel, program); },
            [&](YMIDIProcessorBase& child) { child.ProcessProgramChange(offset, beat, channel, program); });
    });
}

void YMIDIProcessorBase::ProcessVolume(int32_t offset, double beat, int32_t channel, double value) {
    Locked([&] {
        volume_ = value;
        ForEachAdmitted(
            channel, [&](YMIDIFilter& f) { return f.FilterVolume(offset, beat, channel, value); },
            [&](YMIDIProcessorBase& child) { child.ProcessVolume(offset, beat, channel, value); });
    });
}

void YMIDIProcessorBase::ProcessPanorama(int32_t offset, double beat, int32_t channel, double value) {
    Locked([&] {
        panorama_ = value;
        ForEachAdmitted(
            channel, [&](YMIDIFilter& f) { return f.FilterPanorama(offset, beat, channel, value); },
            [&](YMIDIProcessorBase& child) { child.ProcessPanorama(offset, beat, channel, value); });
    });
}

void YMIDIProcessorBase::ProcessPitchBend(int32_t offset, double beat, int32_t channel, double value) {
    Locked([&] {
        pitchBend_ = value;
        ForEachAdmitted(
            channel, [&](YMIDIFilter& f) { return f.FilterPitchBend(offset, beat, channel, value); },
            [&](YMIDIProcessorBase& child) { child.ProcessPitchBend(offset, beat, channel, value); });
    });
}

bool YMIDIProcessorBase::ProcessMIDIController(int32_t offset, double beat, int32_t channel, int32_t controller,
                                               double value) {
    bool result = false;
    GuardedCall("YMIDIProcessorBase::ProcessMIDIController", [&] {
        Locked([&] {
            ForEachAdmitted(
                channel, [&](YMIDIFilter& f) { return f.FilterController(offset, beat, channel, controller, value); },
                [&](YMIDIProcessorBase& child) {
                    result = child.ProcessMIDIController(offset, beat, channel, controller, value) || result;
                });
            switch (controller) {
                case kVolume: ProcessVolume(offset, beat, channel, value); break;
                case kPanorama: {
                    const double pan = 2.0 * value - 1.0;
                    ProcessPanorama(offset, beat, channel, pan < -1.0 ? -1.0 : pan > 1.0 ? 1.0 : pan);
                    break;
                }
                case kSustainPedal: ProcessSustainPedal(offset, beat, channel, value >= pedalThreshold_, value); break;
                case kSostenutoPedal:
                    ProcessSostenutoPedal(offset, beat, channel, value >= pedalThreshold_, value);
                    break;
                case kAllNotesOff: ProcessAllNotesOff(offset, beat); break;
                case kMonoMode: ProcessMonoMode(offset, beat, channel); break;
                default: return;
            }
            result = true;
        });
    });
    return result;
}

// ---------------------------------------------------------------------------
// The plug-in's processor

bool YMIDIProcessor::ProcessMIDIEvent(int32_t offset, const uint8_t bytes[3]) {
    const auto decode = [&] {
        const uint8_t status = bytes[0];
        if (status < 0x80 || status >= 0xF0) {
            return false;
        }
        const double beat = position_ + offset * tempo_ / (sampleRate_ * 60.0);
        const int32_t channel = status & 0x0F;
        // Hosts may hand over anything in the data bytes: only seven bits
        // of each are MIDI.
        const uint8_t first = bytes[1] & 0x7F;
        const uint8_t second = bytes[2] & 0x7F;
        YMIDINoteEvent event;
        event.sampleOffset = offset;
        event.beatPosition = beat;
        event.channel = uint8_t(channel);
        switch (status & 0xF0) {
            case 0x80:
            case 0x90:
                event.kind =
                    (status & 0xF0) == 0x90 && second != 0 ? YMIDINoteEvent::kNoteOn : YMIDINoteEvent::kNoteOff;
                event.note = first;
                event.value = second / 127.0;
                ProcessNotePerform(event, true);
                return true;
            case 0xA0:
                event.kind = YMIDINoteEvent::kPressure;
                event.note = first;
                event.value = PressureValue(second);
                ProcessAftertouch(event);
                return true;
            case 0xB0: return DecodeController(offset, beat, channel, first, second);
            case 0xC0: ProcessProgramChange(offset, beat, channel, first); return false;
            case 0xD0:
                event.kind = YMIDINoteEvent::kPressure;
                event.note = YMIDINoteEvent::kChannelPressureNote;
                event.value = PressureValue(first);
                ProcessAftertouch(event);
                return true;
            default: ProcessPitchBend(offset, beat, channel, (first + second * 128 - 8192) / 8192.0); return true;
        }
    };
    return GuardedCall("YMIDIProcessor::ProcessMIDIEvent", false, [&] {
        // Under the lock as its owner, so the handlers the message reaches
        // on this processor do not take it again.
        bool result = false;
        Locked([&] { result = decode(); });
        return result;
    });
}

bool YMIDIProcessor::DecodeController(int32_t offset, double beat, int32_t channel, uint8_t number, int32_t v) {
    int32_t controller = number;
    int32_t raw = v;
    double value = ControllerValue(v);
    if (number >= 32 && number < 64) {
        if (number - 32 == pendingController_) {
            // The low half of a 14-bit pair: delivered again, wide.
            raw = pendingValue_ * 128 + v;
            value = WideControllerValue(raw);
            controller = number - 32;
            pendingController_ = -1;
        }
    } else if (number < 32) {
        pendingController_ = int8_t(number);
        pendingValue_ = uint8_t(v);
    }
    if (controller == kBankSelect) {
        bankSelect_[channel] = raw;
    }
    return ProcessMIDIController(offset, beat, channel, controller, value);
}

void YMIDIProcessor::SendNote(int32_t offset, int32_t channel, int32_t note, double value, bool on) {
    if (output_ == nullptr) {
        return;
    }
    const long velocity = std::lrint(value * 127.0);
    const uint8_t bytes[4] = {uint8_t((on ? 0x90 : 0x80) | (channel & 0x0F)), uint8_t(note & 0x7F),
                              uint8_t(velocity < 0     ? 0
                                      : velocity > 127 ? 127
                                                       : velocity),
                              1};
    output_->SendMIDIEvent(offset, bytes);
}
