/*
 * Turns the set of held keys into notes on a beat grid, one block at a time. ProcessNote records
 * key presses; Process later finds the block's start in beats, sends note-offs left from earlier
 * blocks, then walks the steps that fall inside the block. For each step, PlayStep reads one
 * matrix column, RowRange maps its set rows to held notes, and Emit sends the note-on with its
 * note-off or queues the latter. The clock, step index, row counters and random state carry over
 * between blocks until Reset. Store moves settings and banks to or from XML.
 */
#include "dsp/midi/YArp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/concurrency/YCriticalSection.h"
#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "core/variant/YRandom.h"
#include "dsp/midi/YMIDISettings.h"
#include "io/xml/YXmlNode.h"

using namespace midi_settings;

namespace {

// The remainder that stays within 0 .. m - 1 for negative a too: a step
// index before the song start (pre-roll) still selects a column.
int32_t WrapIndex(int64_t a, int32_t m) {
    // The remainder takes the sign of a: -3 % 8 is -3, and adding 8 gives column 5.
    const int64_t r = a % m;
    return int32_t(r < 0 ? r + m : r);
}

// A switch item's byte through the bool key walk.
void StoreSwitch(YStoreContext& context, const YHashedString& key, uint8_t& value, bool defaultValue) {
    bool on = value != 0;
    StoreBool(context, key, on, defaultValue);
    // Written back in both directions, so any nonzero byte becomes exactly 1.
    value = on ? 1 : 0;
}

// Velocity, length and probability matrices: the first set row of a
// column, -1 for none.
int32_t FirstSetRow(const uint8_t* matrix, int32_t rows, int32_t column) {
    // Row 0 is the strongest level, so when several cells of a column are set the strongest wins
    // and the lower ones have no effect.
    for (int32_t r = 0; r < rows; ++r) {
        if (matrix[r * YArpBank::kColumns + column] != 0) {
            return r;
        }
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Banks

void YArpBank::SetDefaults() {
    // Clearing the whole object is valid because the struct holds nothing but byte arrays. The
    // three level matrices then get row 0 set: full velocity, full length and a probability that
    // passes every draw.
    std::memset(this, 0, sizeof(*this));
    std::memset(note + kDefaultNoteRow * kColumns, 1, kColumns);
    std::memset(octave + kDefaultOctaveRow * kColumns, 1, kColumns);
    std::memset(velocity, 1, kColumns);
    std::memset(length, 1, kColumns);
    std::memset(probability, 1, kColumns);
}

// Store runs this before its loop, so the comparison with the defaults sees filled columns, and
// again at the end, because loaded data can bring empty columns back.
void YArpBank::FixOctaves() {
    for (int32_t c = 0; c < kColumns; ++c) {
        if (FirstSetRow(octave, kOctaveRows, c) < 0) {
            octave[kDefaultOctaveRow * kColumns + c] = 1;
        }
    }
}

// A matrix equal to its default is not written, and a missing element loads as that default, so
// the two directions agree. Storing can change the live bank too, since empty octave columns are
// filled first.
void YArpBank::Store(YStoreContext& context) {
    YArpBank defaults;
    defaults.SetDefaults();
    struct Matrix {
        const char* name;
        uint8_t* live;
        const uint8_t* fallback;
        int32_t size;
    };
    const Matrix matrices[] = {{"Matrix", note, defaults.note, kNoteBytes},
                               {"OctaveMatrix", octave, defaults.octave, kOctaveBytes},
                               {"VelocityMatrix", velocity, defaults.velocity, kLevelBytes},
                               {"LengthMatrix", length, defaults.length, kLevelBytes},
                               {"ProbabilityMatrix", probability, defaults.probability, kLevelBytes}};
    YXmlNode& node = *context.node;
    FixOctaves();
    for (const Matrix& m : matrices) {
        const YString name = YString::Literal(m.name);
        if (context.IsStoring()) {
            if (std::memcmp(m.live, m.fallback, size_t(m.size)) != 0) {
                node.GetOrAddSubItem(name)->SetBinaryValue(m.live, m.size, true);
            }
            continue;
        }
        const YXmlNode* child = node.FindSubItem(name);
        if (child == nullptr) {
            std::memcpy(m.live, m.fallback, size_t(m.size));
            continue;
        }
        // At most the matrix's size is read; a shorter note matrix keeps
        // its leading rows and leaves the rest clear.
        std::memset(m.live, 0, size_t(m.size));
        const int64_t read = child->GetBinaryValue(m.live, m.size, true, YXmlNode::kBinaryZeroFill);
        // Only the note matrix may be shorter than full size: 640 bytes give rows 0 to 19 and
        // leave rows 20 to 24 clear. The other four must match their size exactly, or the partly
        // read data is replaced by the default.
        const bool useDefault = m.live == note ? read == 0 : read != m.size;
        if (useDefault) {
            std::memcpy(m.live, m.fallback, size_t(m.size));
        }
    }
    FixOctaves();
}

// ---------------------------------------------------------------------------
// Construction, reset, settings

YArp::YArp(YArpOwner* owner) : owner_(owner), part_(*this), rateItem_(kRates, RateNames()) {
    // The banks must have their storage before InitParameters, which makes bank 1 in it.
    banks_.SetCount(kBanks);
    InitParameters();
    pending_.SetCapacity(kPendingCapacity);
    part_.SetProcessorName("ARP"_ys);
    enabledItem_.ChangeEvent().Connect(this, &YArp::OnEnabledChanged);
}

// The step total is not cleared here, so editors comparing it with an earlier value never see it
// go backwards.
void YArp::Reset() {
    blockEnd_ = kWaitingPosition;
    nextStep_ = kWaitingPosition;
    for (int32_t n = 0; n < YMIDIProcessorBase::kNotes; ++n) {
        held_[n] = 0;
        velocities_[n] = 1.0;
    }
    stepIndex_ = 0;
    std::fill(counters_, counters_ + kCounters, 0);
    notesChanged_ = false;
    part_.Reset();
    pending_.Clear(false);
    random_ = kSeed;
}

// Numbers outside 1 .. 64 are clamped to the nearest bank. Defaults are written only while the
// flag is clear, so calling this again keeps edited matrices.
YArpBank& YArp::EnsureBank(int32_t number) {
    const int32_t index = std::clamp(number, 1, kBanks) - 1;
    if (bankExists_[index] == 0) {
        banks_[index].SetDefaults();
        bankExists_[index] = 1;
    }
    return banks_[index];
}

void YArp::SetEnabled(bool on) {
    settings_.enabled = on ? 1 : 0;
    // Calls the handler directly; a later change event carrying the same value then finds
    // lastEnabled_ equal and does not reset a second time.
    OnEnabledChanged(nullptr);
}

void YArp::OnEnabledChanged(YEventPayload*) {
    const bool on = settings_.enabled != 0;
    if (on == lastEnabled_) {
        return;
    }
    lastEnabled_ = on;
    if (owner_ != nullptr) {
        owner_->GetArpProcessor().ResetAll();
    }
}

// Runs at the start of each processed block, because Edit hands out the record for direct writing.
// Later code relies on these ranges: steps is a divisor and bounds the column index, octaves
// bounds the transposition, and bank selects storage.
void YArp::LimitSettings() {
    Settings& s = settings_;
    s.steps = std::clamp(s.steps, 1, YArpBank::kColumns);
    s.rate = std::clamp(s.rate, 0, kRates - 1);
    s.octaves = std::clamp(s.octaves, 1, 5);
    s.sequenceLength = std::clamp(s.sequenceLength, 1, YArpBank::kColumns);
    s.channel = std::clamp(s.channel, 0, 16);
    s.bank = std::clamp(s.bank, 1, kBanks);
}

double YArp::StepsPerBeat(int32_t rate) {
    // Each pair of rates doubles the grid, and the odd member is its triplet: rate 2 gives 2 steps
    // per beat, rate 3 gives 3, rate 9 gives 16 * 1.5 = 24.
    const double d = double(1 << (rate / 2));
    return (rate & 1) != 0 ? d * 1.5 : d;
}

double YArp::ShuffleAmount(double shuffle) {
    if (std::fabs(shuffle) < kTolerance) {
        return shuffle;
    }
    // Two straight pieces that meet at 1: a shuffle of 1 gives 1/3 of a step from either formula,
    // and 2 gives 2/6 + 1/6 = 1/2.
    return shuffle <= 1.0 ? shuffle / 3.0 : shuffle * 0.16666666666666669 + 0.16666666666666663;
}

uint32_t YArp::Draw() {
    // Each draw advances the one shared state, so after a Reset the same sequence of draws
    // repeats. Adding, removing or reordering a draw changes everything random that follows.
    random_ = AdvanceRandomState(random_);
    return RandomValueOf(random_);
}

// ---------------------------------------------------------------------------
// Notes in

int32_t YArp::ProcessNote(const YMIDINoteEvent& event) {
    const int32_t n = event.note & 0x7F;
    // Without hold, presses of the same key are counted: after two note-ons and one note-off the
    // key is still held. Surplus note-offs stop at zero.
    if (!settings_.hold) {
        if (event.IsOn()) {
            velocities_[n] = event.value;
            ++held_[n];
            notesChanged_ = true;
        } else {
            held_[n] = held_[n] < 2 ? 0 : held_[n] - 1;
        }
    } else if (event.IsOn()) {
        // With hold, each note-on toggles its key and note-offs are ignored. Only adding a key
        // marks the notes as changed; removing one does not restart the pattern.
        if (held_[n] == 0) {
            held_[n] = 1;
            velocities_[n] = event.value;
            notesChanged_ = true;
        } else {
            held_[n] = 0;
        }
    }
    return n;
}

// ---------------------------------------------------------------------------
// Notes out

void YArp::Output(YMIDINoteEvent event) {
    YMIDIProcessor& processor = owner_->GetArpProcessor();
    processor.ForwardNote(event);
    // The event is a copy, so clearing these fields does not touch the caller's record; Emit still
    // builds its note-off from the note-on after this call.
    event.noteCount = 0;
    event.channelCount = 0;
    event.sustained = 0;
    processor.ProcessNotePerformCore(event, true);
    processor.SendNote(event.sampleOffset, event.channel, event.note, event.value, event.IsOn());
}

void YArp::FlushPending(int32_t length) {
    // Stable insertion sort by position, then channel: in place, and
    // linear for the usual list that is in order already.
    YMIDINoteEvent* events = pending_.Data();
    const int32_t count = pending_.GetCount();
    for (int32_t i = 1; i < count; ++i) {
        const YMIDINoteEvent e = events[i];
        int32_t j = i;
        while (j > 0 && (events[j - 1].sampleOffset > e.sampleOffset ||
                         (events[j - 1].sampleOffset == e.sampleOffset && events[j - 1].channel > e.channel))) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = e;
    }
    // After the sort the due events form the front of the list. With a length of 512, offsets 100
    // and 700 split into one note-off sent now and one kept at 188, relative to the next block.
    int32_t due = 0;
    while (due < count && events[due].sampleOffset < length) {
        Output(events[due++]);
    }
    int32_t kept = 0;
    for (int32_t i = due; i < count; ++i) {
        YMIDINoteEvent e = events[i];
        e.sampleOffset -= length;
        events[kept++] = e;
    }
    pending_.SetCount(kept);
}

void YArp::Emit(int32_t offset, double beat, int32_t note, double velocity, int32_t offDelay, double offBeat,
                int32_t length) {
    YMIDINoteEvent on;
    on.sampleOffset = offset;
    on.beatPosition = beat;
    // Settings 0 and 1 both give channel byte 0, and 16 gives 15.
    on.channel = uint8_t(std::max(settings_.channel, 1) - 1);
    on.note = uint8_t(note);
    on.kind = YMIDINoteEvent::kNoteOn;
    on.value = velocity;
    Output(on);
    YMIDINoteEvent off = on;
    off.kind = YMIDINoteEvent::kNoteOff;
    off.beatPosition = offBeat;
    off.sampleOffset = offset + offDelay;
    // A note-off inside the block goes out now; a later one is queued relative to the next block's
    // start. In a block of 512, a note at 500 with a delay of 60 ends at 560 and is queued at 48.
    if (off.sampleOffset < length) {
        Output(off);
    } else if (pending_.GetCount() < pending_.GetCapacity()) {
        off.sampleOffset -= length;
        pending_.Append(off);
    } else {
        // The list never grows on the audio thread: a cut note beats a
        // stuck one.
        off.sampleOffset = std::min(offset + 1, length - 1);
        Output(off);
    }
}

YArp::StepColumn YArp::ReadColumn(const YArpBank& bank, int32_t step) const {
    static constexpr int32_t kOctaveShift[YArpBank::kOctaveRows] = {2, 1, 0, -1, -2};
    static constexpr double kLevels[YArpBank::kLevelRows] = {1.0, 0.75, 0.5, 0.25};
    StepColumn column{};
    for (int32_t r = 0; r < YArpBank::kOctaveRows; ++r) {
        // Unlike the level matrices, every set octave row counts, so one column can sound a note
        // in up to five octaves.
        if (bank.octave[r * YArpBank::kColumns + step] != 0) {
            column.octaves[column.octaveCount++] = kOctaveShift[r];
        }
    }
    // Same fallback as FixOctaves, needed here because a bank can be edited in place through
    // GetBank.
    if (column.octaveCount == 0) {
        column.octaves[column.octaveCount++] = 0;
    }
    const int32_t v = FirstSetRow(bank.velocity, YArpBank::kLevelRows, step);
    const int32_t l = FirstSetRow(bank.length, YArpBank::kLevelRows, step);
    const int32_t p = FirstSetRow(bank.probability, YArpBank::kLevelRows, step);
    column.velocity = v < 0 ? 0.0 : kLevels[v];
    column.length = l < 0 ? 0.0 : kLevels[l];
    // Row 0 gives 4, row 3 gives 1 and an empty column 0. PlayStep compares this with a draw of 0
    // .. 4.
    column.probability = p < 0 ? 0 : YArpBank::kLevelRows - p;
    return column;
}

bool YArp::RowRange(int32_t row, int32_t heldCount, int32_t& first, int32_t& last, int32_t& transpose) {
    // Must be at least 1, since it is used as a divisor below; Process plays a step only when a
    // key is held.
    const int32_t h = heldCount;
    const int32_t t = h * settings_.octaves;
    const int32_t l = settings_.sequenceLength;
    transpose = 0;
    // Rows 0 to 12 play the lowest held note, raised by 12 semitones at row 0 down to none at row
    // 12.
    if (row <= 12) {
        first = last = 0;
        transpose = 12 - row;
        return true;
    }
    // Rows 13 to 16 pick the second to fifth held note and wrap when fewer are held: with three
    // keys, row 15 gives index 0 and row 16 index 1.
    if (row <= 16) {
        first = last = (row - 12) % h;
        return true;
    }
    if (row == kRandomRow) {
        // Draws over all notes in all octaves: with 3 keys and 2 octaves, a draw of 4 means index
        // 1, one octave up.
        const int32_t y = int32_t(Draw() % uint32_t(t));
        first = last = y % h;
        transpose = 12 * (y / h);
        return true;
    }
    if (row == kChordRow) {
        first = 0;
        last = h - 1;
        return true;
    }
    // Only rows 18 to 23 get here, each with its own counter, so several generators can run side
    // by side. The limit is tested before use because keys or settings may have shrunk the pattern
    // since the last step.
    int32_t& c = counters_[row - kFirstCounterRow];
    int32_t y = 0;
    switch (row) {
        case 18:
        case 20:
            if (c >= std::min(t, l)) {
                c = 0;
            }
            y = c++;
            break;
        case 19:
        case 21:
            if (c >= std::min(t, l)) {
                // Moves by twos, first over the even positions, then the odd ones: with five
                // positions the order is 0, 2, 4, 1, 3. With a single position it stays at 0.
                c = (c & 1) != 0 ? 0 : std::min(t, 2) - 1;
            }
            y = c;
            c += 2;
            break;
        case 22:
            if (c >= std::min(2 * t - 2, l)) {
                c = 0;
            }
            // Up and back without repeating the ends: three positions give 0, 1, 2, 1 and then
            // start over.
            y = c < t ? c : 2 * t - 2 - c;
            ++c;
            break;
        default:  // 23
            if (c >= std::min(2 * t, l)) {
                c = 0;
            }
            // Up and back with both ends repeated: three positions give 0, 1, 2, 2, 1, 0.
            y = c < t ? c : 2 * t - 1 - c;
            ++c;
            break;
    }
    y = std::max(y, 0);
    // Rows 20 and 21 use the same counting as 18 and 19, mirrored: with 3 keys and 2 octaves,
    // position 0 becomes the highest key one octave up.
    if (row == 20 || row == 21) {
        first = last = h - 1 - y % h;
        transpose = 12 * (settings_.octaves - 1 - y / h);
    } else {
        first = last = y % h;
        transpose = 12 * (y / h);
    }
    return true;
}

void YArp::PlayStep(const YArpBank& bank, int32_t offset, double stepEnd, double samplesPerBeat, double lengthFactor,
                    int32_t length, const uint8_t* heldList, int32_t heldCount) {
    const StepColumn column = ReadColumn(bank, stepIndex_);
    // Uses the real distance to the next step, so shuffled steps give longer and shorter notes in
    // proportion.
    const double noteBeats = (stepEnd - nextStep_) * lengthFactor * column.length;
    // The note-off comes two samples early, so a full-length note ends before the next step
    // starts, but at least one sample after its note-on: 12000 samples give a delay of 11998, and
    // zero length gives 1.
    const int32_t offDelay = std::max(int32_t(noteBeats * samplesPerBeat), 3) - 2;
    for (int32_t row = 0; row < YArpBank::kNoteRows; ++row) {
        if (bank.note[row * YArpBank::kColumns + stepIndex_] == 0) {
            continue;
        }
        int32_t first = 0;
        int32_t last = 0;
        int32_t transpose = 0;
        RowRange(row, heldCount, first, last, transpose);
        for (int32_t i = first; i <= last; ++i) {
            const int32_t base = heldList[i];
            const double baseVelocity = settings_.ignoreVelocity ? 1.0 : velocities_[base];
            // A draw of 0 .. 4 passes when it is not above the level: 4 always plays, 1 plays in
            // two of five cases, and 0, an empty column, in one of five. The draw is per held
            // note, so its octaves sound or drop together.
            if (int32_t(Draw() % 5) > column.probability) {
                continue;
            }
            const double velocity = baseVelocity * column.velocity;
            // A note-on of velocity byte 0 is a note-off to every receiver:
            // an empty velocity column plays nothing.
            if (std::lrint(velocity * 127.0) <= 0) {
                continue;
            }
            for (int32_t k = 0; k < column.octaveCount; ++k) {
                const int32_t note = base + transpose + 12 * column.octaves[k];
                // Notes pushed outside 0 .. 127 are dropped, not folded back into range.
                if (note >= 0 && note < YMIDIProcessorBase::kNotes) {
                    Emit(offset, nextStep_, note, velocity, offDelay, nextStep_ + noteBeats, length);
                }
            }
        }
    }
}

void YArp::Process(int32_t length) {
    if (!settings_.enabled || owner_ == nullptr) {
        return;
    }
    GuardedCall("YArp::Process", [&] {
        LimitSettings();
        YMIDIProcessor& processor = owner_->GetArpProcessor();
        const bool hostTempo = std::fabs(settings_.tempo - kTempoOff) < kTolerance;
        const double tempo = hostTempo ? processor.GetTempo() : settings_.tempo;
        const double samplesPerBeat = processor.GetMIDISampleRate() * 60.0 / tempo;
        const YArpBank& bank = EnsureBank(settings_.bank);
        // Must come before the steps: Emit queues offsets relative to the next block, and flushing
        // after it would send those note-offs a block early.
        FlushPending(length);
        const double d = StepsPerBeat(settings_.rate);
        const bool shuffleOn = std::fabs(settings_.shuffle) >= kTolerance;
        const double h = ShuffleAmount(settings_.shuffle);
        const double lengthFactor = settings_.noteLength * (settings_.noteLength8 ? 8.0 : 1.0);
        const bool playing = processor.IsPlaying();
        // The block start in beats. When following a running host it is set four samples early, so
        // a grid line exactly at the block's start still lies ahead and is played. Otherwise the
        // clock runs on from the end of the previous block.
        const double b =
            hostTempo && playing ? processor.GetPosition() - 4.0 / std::max(1.0, samplesPerBeat) : blockEnd_;
        if (playing) {
            // Without auto reset, the step follows the song position in every block: at 2 steps
            // per beat, b = 1.9 gives the line at beat 2.0 and index 4, wrapped to the step count.
            if (!settings_.autoReset) {
                blockEnd_ = b;
                nextStep_ = std::ceil(b * d) / d;
                stepIndex_ = WrapIndex(int64_t(std::trunc(b * d)) + 1, settings_.steps);
            } else if (std::fabs(blockEnd_ - b) >= 1.0) {
                blockEnd_ = b;
                nextStep_ = std::ceil(b * d) / d;
            }
        }
        blockEnd_ = b + length / samplesPerBeat;
        double g = std::ceil(b * d);
        // Picks the line on which newly pressed keys restart the pattern. Just after a line, the
        // previous one is used: 4.05 rounds up to 5, is 0.95 away, and goes back to 4, so a
        // slightly late key sounds at once.
        if (g - b * d > 0.9) {
            g -= 1.0;
        }
        // With shuffle, step 0 has to sit on an even line, because only odd steps are delayed: 5
        // becomes 4.
        const double g2 = std::trunc(g / 2.0) * 2.0;
        // The step count may have been lowered since the last block, and the index selects a
        // matrix column.
        stepIndex_ = WrapIndex(stepIndex_, settings_.steps);

        uint8_t heldList[YMIDIProcessorBase::kNotes];
        int32_t heldCount = -1;  // built at the first step
        const int64_t stepsBefore = stepsProcessed_;
        for (int32_t pass = 0; pass < kMaxStepsPerCall; ++pass) {
            if (settings_.autoReset && notesChanged_) {
                // With shuffle on, a restart waits while the step index is odd; notesChanged_
                // stays set and a later pass handles it.
                if (!(shuffleOn && (stepIndex_ & 1) != 0)) {
                    nextStep_ = (shuffleOn ? g2 : g) / d;
                    stepIndex_ = 0;
                    std::fill(counters_, counters_ + kCounters, 0);
                    notesChanged_ = false;
                    owner_->RestartArpModulators();
                }
            } else if (stepIndex_ == 0) {
                owner_->RestartArpModulators();
            }
            // A step that already lies behind the block's start is played at offset 0.
            const int32_t offset = std::max(0, int32_t(std::trunc((nextStep_ - b) * samplesPerBeat)));
            if (offset >= length) {
                // The step stays in nextStep_ for a later block, which also takes one exactly at
                // the end of this one.
                break;
            }
            const double p = nextStep_ * d;
            // An even step ends where the delayed odd step begins; an odd step removes its own
            // delay and ends on a straight line. With h = 1/3, a step at 4 ends at 5.33 and the
            // next at 6. Rounding keeps errors from adding up.
            const double e = (stepIndex_ & 1) == 0 ? std::nearbyint(p) + 1.0 + h : std::nearbyint(p - h) + 1.0;
            if (heldCount < 0) {
                heldCount = 0;
                // Ascending note order is what gives the rows their meaning: index 0 is the lowest
                // held key.
                for (int32_t n = 0; n < YMIDIProcessorBase::kNotes; ++n) {
                    if (held_[n] > 0) {
                        heldList[heldCount++] = uint8_t(n);
                    }
                }
            }
            // With no key held the clock and step index still advance, but the row counters and
            // random state stand still.
            if (heldCount > 0) {
                PlayStep(bank, offset, e / d, samplesPerBeat, lengthFactor, length, heldList, heldCount);
            }
            // Changed only after PlayStep, which reads nextStep_ and stepIndex_ as the step being
            // played.
            nextStep_ = e / d;
            stepIndex_ = (stepIndex_ + 1) % settings_.steps;
            ++stepsProcessed_;
        }
        if (stepsProcessed_ != stepsBefore) {
            PostStepEvent();
        }
    });
}

void YArp::PostStepEvent() {
    // Editors that follow the step need one notice per drain of the GUI
    // queue, not one per block: with one pending at most, the pending list
    // stays within its inline room and posting allocates nothing.
    if (stepEvent_.HandlerCount() == 0) {
        return;
    }
    // The lock spans both the check and the post, so no second notice can slip in between them.
    YGlobalLockGuard lock;
    if (stepEvent_.PendingCount() == 0) {
        YEventPayload payload;
        stepEvent_.PostPending(&GetGuiEventQueue(), payload);
    }
}

// ---------------------------------------------------------------------------
// Settings

void YArp::Store(YStoreContext& context, bool includeEnabled) {
    Settings& s = settings_;
    YXmlNode& node = *context.node;
    if (includeEnabled) {
        StoreSwitch(context, "Enabled"_yh, s.enabled, false);
        // Brings the last seen value in line with a loaded one, so a change event for it does not
        // reset the processor.
        lastEnabled_ = s.enabled != 0;
    }
    StoreInt(context, "Steps"_yh, s.steps, 8, 1, YArpBank::kColumns);
    // The walk's default Rate differs from a new arpeggiator's (1/16 and
    // 1/8), so a fresh arpeggiator writes its Rate.
    StoreInt(context, "Rate"_yh, s.rate, 4, 0, kRates - 1);
    StoreInt(context, "Octaves"_yh, s.octaves, 1, 1, 5);
    StoreDouble(context, "NoteLength"_yh, s.noteLength, 1.0, 0.0, 1.0);
    StoreBool(context, "NoteLength8"_yh, s.noteLength8, false);
    StoreDouble(context, "Shuffle"_yh, s.shuffle, 0.0, 0.0, 2.0);
    StoreInt(context, "SequenceLength"_yh, s.sequenceLength, 32, 1, YArpBank::kColumns);
    StoreInt(context, "Channel"_yh, s.channel, 0, 0, 16);
    StoreInt(context, "Bank"_yh, s.bank, 1, 1, kBanks);
    StoreDouble(context, "Tempo"_yh, s.tempo, kTempoOff, kTempoOff, kTempoMax);
    StoreSwitch(context, "Hold"_yh, s.hold, false);
    StoreBool(context, "Monophonic"_yh, s.monophonic, false);
    StoreBool(context, "IgnoreVelocity"_yh, s.ignoreVelocity, true);
    StoreBool(context, "AutoReset"_yh, s.autoReset, true);
    // Bank 1 is stored directly in the arpeggiator's own element; the others each get a child
    // element.
    EnsureBank(1).Store(context);
    if (!context.IsStoring()) {
        for (int32_t k = 2; k <= kBanks; ++k) {
            // Clearing the flag is enough: a bank absent from the loaded data gets default
            // matrices when EnsureBank next asks for it.
            bankExists_[k - 1] = 0;
        }
    }
    for (int32_t k = 2; k <= kBanks; ++k) {
        YString name = "Bank"_ys;
        name += IntToText(k, 10, 0, u' ');
        if (context.IsStoring()) {
            // A bank that exists with only default matrices still gets its element, empty, so it
            // exists again after loading.
            if (bankExists_[k - 1] != 0) {
                YStoreContext child = context.ForChild(node.GetOrAddSubItem(name));
                banks_[k - 1].Store(child);
            }
        } else if (YXmlNode* element = node.FindSubItem(name)) {
            YStoreContext child = context.ForChild(element);
            EnsureBank(k).Store(child);
        }
    }
}
