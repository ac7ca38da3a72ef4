/*
 * Decodes MIDI messages, passes them down a tree of processors and keeps counts of held, sustained
 * and sostenuto presses for each channel and note. ProcessMIDIEvent takes the lock and decodes; a
 * note then reaches the children first and is counted on this processor last, after which
 * ProcessNote sees it. Gates, a flat copy of the children's settings, choose who gets a note and
 * are rebuilt when a shared change count has moved. A note-off held back by a pedal is delivered
 * when the pedal goes up. Counts found damaged lead to a reset.
 */
#include "dsp/midi/YMIDIProcessorBase.h"

#include <cmath>
#include <cstdint>

#include "core/errors/YException.h"

YMIDIProcessorBase::YMIDIProcessorBase() {
    // The planes start on a cache line, so sixteen notes of a channel
    // share one line.
    constexpr int32_t kLineInts = 64 / int32_t(sizeof(int32_t));
    // The extra line of ints is slack: cells_ can move up to the next 64-byte boundary and still
    // have three whole planes behind it.
    counts_.SetCount(3 * kPlane + kLineInts);
    for (int32_t& c : counts_) {
        c = 0;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(counts_.Data());
    // Rounds up to a multiple of 64: a start 16 bytes past a boundary moves up 48 bytes, or 12
    // ints, and an aligned one stays.
    const uintptr_t aligned = (start + 63u) & ~uintptr_t(63u);
    // cells_ points into the storage of counts_, so counts_ must not be resized after this.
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
    // The gates' storage follows the list, so building them allocates
    // nothing.
    gates_.SetCount(subProcessors_.GetCount());
    // Comes after the storage has been resized, so that the rebuild it causes finds list and gates
    // of equal length.
    YMIDIGateChanges::Note();
}

bool YMIDIProcessorBase::RemoveSubProcessor(const YMIDIProcessorBase* processor) {
    YScopedLock hold(processorLock_);
    for (int32_t i = 0; i < subProcessors_.GetCount(); ++i) {
        if (subProcessors_[i] == processor) {
            // Takes out the first match; a processor added twice stays in the list once more.
            subProcessors_.RemoveAt(i);
            gates_.SetCount(subProcessors_.GetCount());
            YMIDIGateChanges::Note();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Counts

int32_t YMIDIProcessorBase::GetHeldCount(int32_t channel, int32_t note) const {
    // The flag decides, not the cell: Reset clears the flags and leaves the cells, so a channel
    // not in use may still hold old numbers. Neither index is checked here.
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
    // All bits are set, so the totals below can mask a count with the flag instead of branching: 3
    // & -1 is 3, 3 & 0 is 0.
    channelInUse_[channel] = -1;
}

int32_t YMIDIProcessorBase::GetTotalHeld() const {
    int32_t all = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        all += channelTotals_[c] & channelInUse_[c];
    }
    return all;
}

int32_t YMIDIProcessorBase::GetHeldTotal(int32_t note) const {
    int32_t held = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        held += CountAt(c, kHeldSlot, note) & channelInUse_[c];
    }
    return held;
}

int32_t YMIDIProcessorBase::GetSustainedTotal(int32_t note) const {
    int32_t sustained = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        sustained += CountAt(c, kSustainedSlot, note) & channelInUse_[c];
    }
    return sustained;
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
}

// Builds the note-off for a press that has already been taken off, so it must follow the counting:
// the event carries the counts that remain. It goes straight to DeliverNote, since passing through
// the note path would count it a second time.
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
[[gnu::always_inline]] inline bool YMIDIProcessorBase::CountNoteAt(uint32_t c, uint32_t n, bool on, Counted& out) {
    // Has to come before the cells are read, because after a reset they hold old numbers until the
    // channel is taken into use again.
    EnsureChannelArrays(int32_t(c));
    // Points at the held cell; the same note's sustained and sostenuto cells lie whole planes
    // further on, which the offsets below use.
    int32_t* const cell = cells_ + CountIndex(int32_t(c), kHeldSlot, int32_t(n));
    int32_t h = cell[0];
    int32_t channelCount = channelTotals_[c];
    if (channelCount < h) {
        return false;
    }
    uint8_t sustained = 1;
    if (on) {
        sustained = sustainDown_ ? 1 : 0;
        cell[0] = ++h;
        channelTotals_[c] = ++channelCount;
    } else if (sustainDown_) {
        // The note-off waits for the pedal.
        ++cell[kSustainedSlot * kPlane];
    } else if (!sostenutoDown_ ? h > 0 : cell[kSostenutoSlot * kPlane] < h) {
        // Only a pedal that is down holds sostenuto counts: a release
        // clears them.
        sustained = 0;
        // With sostenuto down this takes off presses beyond the captured ones. With one captured
        // and a second press of the same key, H = 2 and O = 1: the first note-off brings H to 1,
        // and the next changes nothing.
        cell[0] = --h;
        channelTotals_[c] = --channelCount;
    }
    // Otherwise the sostenuto pedal holds the note (or nothing is held):
    // nothing changes and the note counts as sustained.
    out.note = h;
    out.channel = channelCount;
    out.sustained = sustained;
    return true;
}

// Masks channel and note to 0..15 and 0..127, so the cell index stays within the planes whatever
// the event holds. Any kind but a note-off counts as a press. The event's counts are written on
// success only.
[[gnu::always_inline]] inline bool YMIDIProcessorBase::CountNote(YMIDINoteEvent& event) {
    Counted counted;
    if (!CountNoteAt(event.channel & 0x0Fu, event.note & 0x7Fu, event.kind != YMIDINoteEvent::kNoteOff, counted)) {
        return false;
    }
    event.noteCount = counted.note;
    event.channelCount = counted.channel;
    event.sustained = counted.sustained;
    return true;
}

// Needs the lock held. The counts are in the event before ProcessNote sees it; with perform false
// the note is counted and nothing more. When the counts prove damaged, the tree below is reset and
// the note itself is dropped.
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

// Counts and handles the note on this processor alone; unlike ProcessNotePerform it does not visit
// the children.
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

// Folds each child's switch, channel mask, key range and range filter into one gate, so a note is
// tested without touching the child. The price is that a changed setting acts on notes only after
// the change count has moved. A gate whose channels are 0 lets nothing through.
void YMIDIProcessorBase::BuildGates(uint64_t changes) {
    // Storage follows the child list (set-up thread); a list that does
    // not match yet is built again at the next note.
    const int32_t count = subProcessors_.GetCount() < gates_.GetCount() ? subProcessors_.GetCount() : gates_.GetCount();
    for (int32_t i = 0; i < count; ++i) {
        YMIDIProcessorBase* const child = subProcessors_[i];
        NoteGate& g = gates_[i];
        g.child = child;
        g.channels = child->enabled_ ? child->channelMask_ : 0;
        // Notes up to 127 compare alike as signed bytes and as numbers.
        g.minKey = child->minNote_;
        g.maxKey = child->maxNote_;
        g.minVelocity = 0.0;
        g.maxVelocity = 1.0;
        g.filter = nullptr;
        // A custom filter must be asked for each event, so the gate keeps its pointer. Any other
        // filter is taken to be a YMIDIRangeFilter by an unchecked cast, and its limits go into
        // the gate.
        if (YMIDIFilter* const f = child->filter_; f != nullptr && f->IsCustom()) {
            g.filter = f;
        } else if (f != nullptr) {
            const YMIDIRangeFilter& r = *static_cast<const YMIDIRangeFilter*>(f);
            g.channels &= (r.kinds_ & YMIDIRangeFilter::kNotes) != 0 ? r.channels_ : 0;
            // Limits are brought to -1..128 before they are narrowed to 16 bits, where 70000 would
            // turn into 4464. A minimum of 128 still refuses the keys up to 127.
            const int32_t minKey = r.minKey_ < -1 ? -1 : r.minKey_ > 128 ? 128 : r.minKey_;
            const int32_t maxKey = r.maxKey_ < -1 ? -1 : r.maxKey_ > 128 ? 128 : r.maxKey_;
            // The gate keeps the overlap of both ranges: a child at 36..96 with a filter at
            // 48..127 gets 48..96.
            g.minKey = int16_t(minKey > g.minKey ? minKey : g.minKey);
            g.maxKey = int16_t(maxKey < g.maxKey ? maxKey : g.maxKey);
            g.minVelocity = r.minVelocity_;
            g.maxVelocity = r.maxVelocity_;
        }
        // Such a child has nothing to do but count, which ForwardThroughGates then does in place
        // of a call.
        g.countHere = child->IsPlainLeaf();
    }
    for (int32_t i = count; i < gates_.GetCount(); ++i) {
        // The note loop runs over the whole gate list, so gates without a matching child must be
        // shut; their child pointers may be out of date.
        gates_[i].channels = 0;
    }
    // When the lengths differ, changes - 1 is recorded: it cannot equal the current count, so the
    // next note builds again.
    gatesBuiltAt_ = subProcessors_.GetCount() == gates_.GetCount() ? changes : changes - 1;
}

// The flag is a template parameter, so the velocity test drops out of the note-off loop at compile
// time.
template <bool on>
[[gnu::always_inline]] inline void YMIDIProcessorBase::ForwardThroughGates(YMIDINoteEvent& event) {
    // Channel, note and velocity are read once: the children may write
    // only the counts of the event.
    const uint32_t channel = event.channel;
    const uint32_t channelBit = 1u << channel;
    const int32_t key = event.note;
    const double value = event.value;
    for (const NoteGate& g : gates_) {
        if ((g.channels & channelBit) == 0 || key < g.minKey || key > g.maxKey) {
            continue;
        }
        // Written as a negated "inside" test, so that a value that is not a number is refused as
        // well.
        if (on && !(value >= g.minVelocity && value <= g.maxVelocity)) {
            continue;
        }
        YMIDIProcessorBase* const child = g.child;
        if (g.filter != nullptr && !g.filter->FilterNote(event)) {
            continue;
        }
        if (g.countHere) {
            // Only counts to keep: done here, with no call; the event's
            // counts are the next one's to write.
            Counted unused;
            // Damaged counts reset this one child; the loop goes on, and the children after it
            // still get the note.
            if (!child->CountNoteAt(channel, uint32_t(key), on, unused)) {
                GuardedCall("YMIDIProcessorBase::ProcessNotePerformCore", [&] { child->ResetAll(); });
            }
            continue;
        }
        child->ProcessNotePerform(event, true);
    }
}

void YMIDIProcessorBase::ForwardToChildren(YMIDINoteEvent& event) {
    // One counter serves all processors, so a change in one place costs the others a rebuild at
    // their next note too. This runs before any gate is read, with the caller holding the lock.
    const uint64_t changes = YMIDIGateChanges::count.load(std::memory_order_acquire);
    if (changes != gatesBuiltAt_) {
        BuildGates(changes);
    }
    // A channel above 15 reaches no child.
    if (event.channel >= kChannels) {
        return;
    }
    // Notes decoded from MIDI bytes are masked to seven bits and do not come this way; other
    // callers may pass higher numbers.
    if (event.note > 127) {
        ForwardHighNote(event);
        return;
    }
    // A loop of its own for note-ons and for note-offs: a note-off passes
    // any velocity, and the counting knows which it does.
    if (event.kind == YMIDINoteEvent::kNoteOff) {
        ForwardThroughGates<false>(event);
    } else {
        ForwardThroughGates<true>(event);
    }
}

void YMIDIProcessorBase::ForwardHighNote(YMIDINoteEvent& event) {
    const uint32_t channelBit = 1u << event.channel;
    // Notes from 128 on become negative as signed bytes: 200 is -56, which a child with a minimum
    // of 0 refuses. The gates compare plain numbers and would decide otherwise, hence this
    // separate loop on the children's own fields.
    const int8_t note = int8_t(event.note);
    for (YMIDIProcessorBase* child : subProcessors_) {
        YMIDIFilter* const f = child->filter_;
        if (child->enabled_ && (child->channelMask_ & channelBit) != 0 && note >= child->minNote_ &&
            note <= child->maxNote_ &&
            (f == nullptr ||
             (f->IsCustom() ? f->FilterNote(event) : static_cast<const YMIDIRangeFilter*>(f)->PassesNote(event)))) {
            child->ProcessNotePerform(event, true);
        }
    }
}

// Reaches the children only; this processor's own pedal state changes in ProcessSustain, which
// ProcessSustainPedal calls next.
void YMIDIProcessorBase::ForwardSustain(int32_t offset, double beat, int32_t channel, bool down, double value) {
    Locked([&] {
        ForEachAdmitted(
            channel, YMIDIRangeFilter::kSustain,
            [&](YMIDIFilter& f) { return f.FilterSustain(offset, beat, channel, down, value); },
            [&](YMIDIProcessorBase& child) { child.ProcessSustainPedal(offset, beat, channel, down, value); });
    });
}

void YMIDIProcessorBase::ForwardSostenuto(int32_t offset, double beat, int32_t channel, bool down, double value) {
    Locked([&] {
        ForEachAdmitted(
            channel, YMIDIRangeFilter::kSostenuto,
            [&](YMIDIFilter& f) { return f.FilterSostenuto(offset, beat, channel, down, value); },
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
        // The children come first because they may overwrite the counts in the event. The counting
        // that follows puts this processor's own numbers in before ProcessNote reads them.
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
        // One flag serves all channels. With sustainEnabled_ off, a pedal press counts as a
        // release and lets go of whatever is waiting.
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
                // Presses that the sostenuto also captured stay with that pedal. With two waiting
                // and one captured, one is released here. With one of each, k is 0 and the note
                // goes on sounding until ProcessSostenuto finds o = 1 with nothing sustained and
                // releases it.
                const int32_t k = s - Sostenuto(c, n);
                // Cleared before the note-offs go out, so a handler that looks at the counts finds
                // none still waiting.
                s = 0;
                for (int32_t i = 0; i < k; ++i) {
                    // The order matters: DeliverRelease copies the counts into the event after
                    // this press has been taken off.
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
                    // Replaces any earlier capture with the present held count. Presses whose
                    // note-off waits for the sustain pedal are still in that count and are
                    // captured too; later presses of the same key are not.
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
                // The mirror of ProcessSustain: note-offs waiting for the sustain pedal stay with
                // it. With o = 2 and one sustained, one release goes out now.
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
                // Clearing the pedal counts first drops the deferred note-offs; their presses are
                // still in the held count and are released by the loop below.
                Sustained(c, n) = 0;
                Sostenuto(c, n) = 0;
                while (Held(c, n) > 0) {
                    // A channel total used up while a note still has presses means damaged counts:
                    // everything is reset, and the presses left over get no note-off.
                    if (channelTotals_[c] <= 0) {
                        ResetAll();
                        return;
                    }
                    // Both counts go down before the delivery. With two presses of this note among
                    // five on the channel, the events carry 1 and 4, then 0 and 3.
                    --Held(c, n);
                    --channelTotals_[c];
                    DeliverRelease(offset, beat, c, n);
                }
            }
            channelTotals_[c] = 0;
        }
        Reset();
    });
}

// Drops counts and pedal state without delivering note-offs; ProcessAllNotesOff, which does
// deliver them, calls this at its end.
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
        // Taking the channels out of use is enough: the cells keep their numbers, which the
        // getters ignore and ClearChannelCounts overwrites when a channel comes into use again.
        for (int32_t& inUse : channelInUse_) {
            inUse = 0;
        }
        for (int32_t& c : channelTotals_) {
            c = 0;
        }
    });
}

// Works from the bottom of the tree up. Disabled children are passed over here and in Reset, so
// they keep their counts and pedal state.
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
            channel, YMIDIRangeFilter::kMonoMode,
            [&](YMIDIFilter& f) { return f.FilterMonoMode(offset, beat, channel); },
            [&](YMIDIProcessorBase& child) { child.ProcessMonoMode(offset, beat, channel); });
        // Not limited to the given channel or to the children admitted above: it ends the notes of
        // the whole tree below.
        ProcessAllNotesOff(offset, beat);
    });
}

void YMIDIProcessorBase::ProcessAftertouch(YMIDINoteEvent& event) {
    Locked([&] {
        for (YMIDIProcessorBase* child : subProcessors_) {
            YMIDIFilter* const f = child->filter_;
            if (Admits(*child, event.channel) &&
                (f == nullptr || (f->IsCustom() ? f->FilterPressure(event)
                                                : static_cast<const YMIDIRangeFilter*>(f)->PassesPressure(event)))) {
                child->ProcessAftertouch(event);
            }
        }
    });
}

void YMIDIProcessorBase::ProcessProgramChange(int32_t offset, double beat, int32_t channel, uint8_t program) {
    Locked([&] {
        ForEachAdmitted(
            channel, YMIDIRangeFilter::kProgramChange,
            [&](YMIDIFilter& f) { return f.FilterProgramChange(offset, beat, channel, program); },
            [&](YMIDIProcessorBase& child) { child.ProcessProgramChange(offset, beat, channel, program); });
    });
}

// Volume, panorama and pitch bend share ForwardChannelValue and differ in the member they name,
// the filter kind and the two calls.
void YMIDIProcessorBase::ProcessVolume(int32_t offset, double beat, int32_t channel, double value) {
    ForwardChannelValue(
        &YMIDIProcessorBase::volume_, YMIDIRangeFilter::kVolume, channel, value,
        [&](YMIDIFilter& f) { return f.FilterVolume(offset, beat, channel, value); },
        [&](YMIDIProcessorBase& child) { child.ProcessVolume(offset, beat, channel, value); });
}

void YMIDIProcessorBase::ProcessPanorama(int32_t offset, double beat, int32_t channel, double value) {
    ForwardChannelValue(
        &YMIDIProcessorBase::panorama_, YMIDIRangeFilter::kPanorama, channel, value,
        [&](YMIDIFilter& f) { return f.FilterPanorama(offset, beat, channel, value); },
        [&](YMIDIProcessorBase& child) { child.ProcessPanorama(offset, beat, channel, value); });
}

void YMIDIProcessorBase::ProcessPitchBend(int32_t offset, double beat, int32_t channel, double value) {
    ForwardChannelValue(
        &YMIDIProcessorBase::pitchBend_, YMIDIRangeFilter::kPitchBend, channel, value,
        [&](YMIDIFilter& f) { return f.FilterPitchBend(offset, beat, channel, value); },
        [&](YMIDIProcessorBase& child) { child.ProcessPitchBend(offset, beat, channel, value); });
}

// The children get the controller first, then the switch gives it its meaning here. The answer is
// true when this processor knows the controller or when a child has answered true.
bool YMIDIProcessorBase::ProcessMIDIController(int32_t offset, double beat, int32_t channel, int32_t controller,
                                               double value) {
    bool result = false;
    GuardedCall("YMIDIProcessorBase::ProcessMIDIController", [&] {
        Locked([&] {
            const bool ownMeaning = HasOwnMeaning(controller);
            ForEachAdmitted(
                channel, YMIDIRangeFilter::kControllers,
                [&](YMIDIFilter& f) { return f.FilterController(offset, beat, channel, controller, value); },
                [&](YMIDIProcessorBase& child) {
                    // A plain leaf takes no other controller: it would answer
                    // false and change nothing.
                    if (ownMeaning || !child.IsPlainLeaf()) {
                        // The call stands left of the || on purpose: the other way round, the
                        // first child to answer true would keep the rest from being called.
                        result = child.ProcessMIDIController(offset, beat, channel, controller, value) || result;
                    }
                });
            switch (controller) {
                case kVolume: ProcessVolume(offset, beat, channel, value); break;
                case kPanorama: {
                    // Turns 0..1 into -1..1 with the middle at 0: 0.25 gives -0.5. Values outside
                    // are clamped on the next line.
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
                // Leaves the inner function before result is set, so an unknown controller returns
                // what the children answered.
                default: return;
            }
            result = true;
        });
    });
    return result;
}

// ---------------------------------------------------------------------------
// The plug-in's processor

namespace {

// velocity / 127 for every velocity, made by the compiler: the same values
// as the division, which would otherwise delay every child's velocity
// test by its latency.
struct VelocityValues {
    double values[128];
    constexpr VelocityValues() : values() {
        for (int32_t v = 0; v < 128; ++v) {
            values[v] = v / 127.0;
        }
    }
    double operator[](uint8_t v) const { return values[v]; }
};
constexpr VelocityValues kVelocityValues;

}  // namespace

bool YMIDIProcessor::ProcessMIDIEvent(int32_t offset, const uint8_t bytes[3]) {
    const auto decode = [&] {
        const uint8_t status = bytes[0];
        // Lets channel messages through, 0x80 to 0xEF; a stray data byte or a system message is
        // answered with false.
        if (status < 0x80 || status >= 0xF0) {
            return false;
        }
        // The beat at the event's own sample, not at the block's start: from position 4 with
        // 1/24000 beat per sample, offset 240 gives 4.01.
        const double beat = position_ + offset * beatsPerSample_;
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
                // In MIDI a note-on with velocity 0 is a note-off: 0x90, 60, 0 releases note 60.
                event.kind =
                    (status & 0xF0) == 0x90 && second != 0 ? YMIDINoteEvent::kNoteOn : YMIDINoteEvent::kNoteOff;
                event.note = first;
                event.value = kVelocityValues[second];
                ProcessNotePerform(event, true);
                return true;
            case 0xA0:
                event.kind = YMIDINoteEvent::kPressure;
                event.note = first;
                event.value = PressureValue(second);
                ProcessAftertouch(event);
                return true;
            case 0xB0: return DecodeController(offset, beat, channel, first, second);
            // Passed on like the others, but answered with false.
            case 0xC0: ProcessProgramChange(offset, beat, channel, first); return false;
            case 0xD0:
                event.kind = YMIDINoteEvent::kPressure;
                // Channel pressure has a single data byte and no note, so the note field carries a
                // mark instead.
                event.note = YMIDINoteEvent::kChannelPressureNote;
                event.value = PressureValue(first);
                ProcessAftertouch(event);
                return true;
            // The earlier range test leaves just 0xE0 for this case. Bend has 14 bits, low half
            // first: bytes 0 and 64 give 8192 and so 0, bytes 0 and 0 give -1, and 127 and 127
            // give 8191 / 8192, just short of 1.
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

// Controllers 0 to 31 may be followed by a low half sent as number + 32. The high half is
// delivered at once and remembered, so a matching low half delivers the controller a second time
// with more detail: controller 1 at 64, then 33 at 32, gives raw 64 * 128 + 32 = 8224 for
// controller 1. A low half without its partner goes out under its own number.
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
            // Uses the pair up: a further low half needs a new high half first.
            pendingController_ = -1;
        }
    } else if (number < 32) {
        pendingController_ = int8_t(number);
        pendingValue_ = uint8_t(v);
    }
    if (controller == kBankSelect) {
        // Holds the high half alone until the low half arrives: 2 at first, then 2 * 128 + 5 = 261
        // after a low half of 5.
        bankSelect_[channel] = raw;
    }
    return ProcessMIDIController(offset, beat, channel, controller, value);
}

void YMIDIProcessor::SendNote(int32_t offset, int32_t channel, int32_t note, double value, bool on) {
    if (output_ == nullptr) {
        return;
    }
    // Rounds to the nearest step, so 0.3 becomes 38. Values outside 0..1 are limited below, before
    // the narrowing to a byte could wrap them round.
    const long velocity = std::lrint(value * 127.0);
    const uint8_t bytes[4] = {uint8_t((on ? 0x90 : 0x80) | (channel & 0x0F)), uint8_t(note & 0x7F),
                              uint8_t(velocity < 0     ? 0
                                      : velocity > 127 ? 127
                                                       : velocity),
                              1};
    output_->SendMIDIEvent(offset, bytes);
}
