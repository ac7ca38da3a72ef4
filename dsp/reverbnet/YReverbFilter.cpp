/*
 * Settings parsed from text are turned by Bind into one section per channel, and ProcessChannel
 * runs that section against a memory that outlives a new design. Several Binds draw from the
 * tree's generator, so which draws happen, and in what order, matters as much as the designs. On a
 * rebuilt network TakeState follows Bind: it takes the old filter's histories and, for a shelf,
 * may start a fade. ProcessPeers and ProcessPeersAndNext run fixed sections side by side; they
 * return false before changing a buffer, and a gliding shelf or a swept all-pass then goes through
 * ProcessChannel.
 */
#include "dsp/reverbnet/YReverbFilter.h"

#include "dsp/filters/YBiquadDesign.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "dsp/reverbnet/YReverbMath.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The baseline build of the section kernel: a preset renders the same bits
// on every machine.
namespace exact = lh::simd::baseline;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLn2 = std::numbers::ln2;
constexpr double kLn20 = 2.995732273553991;
constexpr double kLn1000 = 6.907755278982137;
// Spreads and frequencies smaller than this count as zero, which decides whether a draw is taken.
constexpr double kTolerance = 1e-10;
// Designs stay below Nyquist by these fractions of the rate.
constexpr double kNamedLimit = 0.499;
// At 48000 Hz this stops a shelf at 23999.52 Hz, where kNamedLimit stops at 23952 Hz.
constexpr double kShelfLimit = 0.49999;
constexpr double kSweepLimit = 0.4999999999;
constexpr double kMinShelfFrequency = 20.0;
constexpr double kMinFrequency = 1.0;
constexpr double kMinQ = 0.01, kMaxQ = 100.0;
constexpr double kMaxSweptQ = 10.0;
constexpr double kMaxGainDb = 100.0;
constexpr double kMaxDepth = 10.0;  // octaves
constexpr double kMinDrawnQ = 0.05;

// The position in this table is the type number handed to Design, so reordering the names would
// change which filter a text gives.
const char* const kTypeNames[] = {"Peak",     "PeakAnalog", "LowShelf",  "HighShelf", "LowPass",
                                  "HighPass", "LowPass6",   "HighPass6", "BandPass",  "Notch"};

// The text up to its first ";" (all of it without one).
YString FirstField(const YString& text) {
    // "Notch;2" gives "Notch". The text itself is not shortened; the caller still has to drop the
    // field.
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (text.CharAt(i) == ';') return text.Mid(0, i);
    }
    return text;
}

// The two-field reader of the shelves and the all-pass: a frequency-like
// value of at least 1, then a Q-like value within [0.01, 100].
void ReadTwoFields(YString text, double& first, double& second) {
    first = std::max(text.ToDouble(), kMinFrequency);
    // With a single field, second keeps the value the caller had in it, which is the member's
    // default.
    if (DropParameterField(text)) return;
    second = std::clamp(text.ToDouble(), kMinQ, kMaxQ);
}

// The log-uniform frequency of a uniform draw: 20 Hz at 0, 20 kHz at 1.
double LogUniformFrequency(double u) { return std::exp(kLn20 + u * kLn1000); }

}  // namespace

// Case is ignored, so "lowpass" gives 4. The lengths are compared first, so that "LowPass" cannot
// stand for "LowPass6", which is 6.
int32_t ReverbFilterTypeOf(const YString& name) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kTypeNames)); ++i) {
        const YString candidate = YString::FromCString(kTypeNames[i]);
        if (name.Length() == candidate.Length() && name.CompareNoCase(0, candidate, 0, INT32_MAX) == 0) return i;
    }
    return 0;
}

void YReverbFilterBase::Reset() {
    for (BiquadState& memory : Memories) memory = BiquadState{};
}

// The cast is unchecked: old must be a filter of this family. Just the histories move; the
// sections stay as this filter's own Bind designed them.
void YReverbFilterBase::TakeState(YReverbProcessor& old) {
    auto& previous = static_cast<YReverbFilterBase&>(old);
    TakeReverbChannels(Memories, previous.Memories, [](BiquadState& memory, BiquadState& from) { memory = from; });
}

// Both arrays grow together, which is why the run methods test the count of Sections alone before
// they index Memories too.
void YReverbFilterBase::GrowSections(int32_t channel) {
    GrowReverbChannels(Sections, channel);
    GrowReverbChannels(Memories, channel);
}

void YReverbFilterBase::RunSection(int32_t channel, const float* input, float* output, int32_t n) {
    if (n <= 0) return;
    exact::BiquadRunFloat(&Sections[channel], &Memories[channel], input, output, n);
    // A non-finite sample must not stay in the recursion for good.
    lh::dsp::ScrubBiquadStates(&Memories[channel], 1);
}

void YReverbFilterBase::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (Active && channel < Sections.GetCount()) {
        RunSection(channel, input, output, n);
    } else {
        CopyReverbSamples(input, output, n);
    }
}

bool YReverbFilterBase::ProcessPeers(YReverbProcessor* const* peers, int32_t count, int32_t channel,
                                     float* const* buffers, int32_t n) {
    // The kernel's argument arrays have a fixed size, so a larger group is refused.
    // HasFixedSections is asked of this filter alone because the peers must be alike.
    if (count > kReverbMaxPeers || !HasFixedSections() || !AreReverbPeersAlike(peers, count)) return false;
    YBiquad* sections[kReverbMaxPeers];
    BiquadState* memories[kReverbMaxPeers];
    float* data[kReverbMaxPeers];
    int32_t lanes = 0;
    for (int32_t i = 0; i < count; ++i) {
        // An inactive filter passes its buffer as it is.
        auto* peer = static_cast<YReverbFilterBase*>(peers[i]);
        // A gliding shelf runs alone (before any lane has run).
        if (peer->Gliding) return false;
        // Skipped filters leave no gap: with peers 0 and 2 running out of three, lanes 0 and 1
        // hold buffers 0 and 2.
        if (!peer->Active || channel >= peer->Sections.GetCount()) continue;
        sections[lanes] = &peer->Sections[channel];
        memories[lanes] = &peer->Memories[channel];
        data[lanes++] = buffers[i];
    }
    if (n > 0 && lanes > 0) ::BiquadRunFloatLanes(sections, memories, data, lanes, n);
    // True also when no lane ran: the buffers are processed in place, so those of inactive filters
    // already hold their output.
    return true;
}

bool YReverbFilterBase::ProcessPeersAndNext(YReverbProcessor* const* peers, YReverbProcessor* const* next,
                                            int32_t count, int32_t channel, float* const* buffers, int32_t n) {
    if (count > kReverbMaxPeers || !HasFixedSections() || !AreReverbPeersAlike(peers, count) ||
        !AreReverbPeersAlike(next, count))
        return false;
    // The next stage may be another kind of processor, so its class is tested here; the static
    // casts below rely on this and on the two checks for alike peers.
    const auto* after = dynamic_cast<const YReverbFilterBase*>(next[0]);
    if (after == nullptr || !after->HasFixedSections()) return false;
    // The buffers whose two filters both run take both sections in one
    // pass; those where only one runs (sparse damping) take that one alone.
    struct Lanes {
        YBiquad* sections[2][kReverbMaxPeers];
        BiquadState* memories[2][kReverbMaxPeers];
        float* data[kReverbMaxPeers];
        int32_t count = 0;
    } both, firstOnly, secondOnly;
    for (int32_t i = 0; i < count; ++i) {
        YReverbFilterBase* stages[2] = {static_cast<YReverbFilterBase*>(peers[i]),
                                        static_cast<YReverbFilterBase*>(next[i])};
        // A gliding shelf runs alone (before any lane has run).
        if (stages[0]->Gliding || stages[1]->Gliding) return false;
        bool runs[2];
        for (int32_t k = 0; k < 2; ++k) runs[k] = stages[k]->Active && channel < stages[k]->Sections.GetCount();
        // With neither filter running this picks secondOnly, but the next line leaves before
        // anything is written to it.
        Lanes& lanes = runs[0] && runs[1] ? both : runs[0] ? firstOnly : secondOnly;
        if (!runs[0] && !runs[1]) continue;
        // Counts the running stages of this buffer, so a lone second stage is stored in row 0,
        // where the loop for single sections reads it.
        int32_t at = 0;
        for (int32_t k = 0; k < 2; ++k) {
            if (!runs[k]) continue;
            lanes.sections[at][lanes.count] = &stages[k]->Sections[channel];
            lanes.memories[at++][lanes.count] = &stages[k]->Memories[channel];
        }
        lanes.data[lanes.count++] = buffers[i];
    }
    // Tested after the loop, so a gliding filter is still reported as false for an empty block.
    if (n <= 0) return true;
    if (both.count > 0)
        ::BiquadRunFloatLanesTwice(both.sections[0], both.memories[0], both.sections[1], both.memories[1], both.data,
                                   both.count, n);
    // A buffer index is entered in one group at most, so the order in which the groups run does
    // not matter.
    for (Lanes* lanes : {&firstOnly, &secondOnly})
        if (lanes->count > 0)
            ::BiquadRunFloatLanes(lanes->sections[0], lanes->memories[0], lanes->data, lanes->count, n);
    return true;
}

// The fields are frequency, type, Q and gain, and those left off at the end keep their defaults:
// "500;Notch;2" gives 500 Hz, type 9, Q 2 and the default -6 dB. An empty type field gives type 0,
// not the default 6.
void YReverbFilter::ParseParameters(YString text) {
    Frequency = std::max(text.ToDouble(), kMinFrequency);
    if (DropParameterField(text)) return;
    const YString name = FirstField(text);
    FilterType = name.IsEmpty() ? 0 : ReverbFilterTypeOf(name);
    if (DropParameterField(text)) return;
    Q = std::clamp(text.ToDouble(), kMinQ, kMaxQ);
    if (DropParameterField(text)) return;
    Gain = std::clamp(text.ToDouble(), -kMaxGainDb, kMaxGainDb);
}

void YReverbFilter::Bind(int32_t channel, YReverbEngineState& state) {
    const double rate = state.Record.SampleRate;
    GrowSections(channel);
    // The cap is applied here and not while parsing, since the rate is known only from the record.
    // Memories are left alone, so a running filter keeps its history through a new design.
    Sections[channel].Design(FilterType, Gain, std::min(Frequency, kNamedLimit * rate), rate, Q);
}

void YReverbFilterShelf::ParseParameters(YString text) { ReadTwoFields(text, FrequencySpread, QSpread); }

void YReverbFilterShelf::Bind(int32_t channel, YReverbEngineState& state) {
    const YReverbBuildRecord& r = state.Record;
    Active = High ? r.DampHighEnabled : r.DampLowEnabled;
    // The draws happen whether or not the shelf is on: they belong to the
    // draw order of the tree.
    double a = 1.0, b = 1.0;
    // exp(x ln 2) is 2^x: a spread of 1 octave and a draw of 0.5 multiply the frequency by about
    // 1.414. A zero spread takes no draw, and the frequency's draw comes before the Q's.
    if (std::fabs(FrequencySpread) >= kTolerance) a = std::exp(FrequencySpread * kLn2 * state.DrawSymmetric());
    if (std::fabs(QSpread) >= kTolerance) b = std::exp(QSpread * kLn2 * state.DrawSymmetric());
    // Bound (a clear binds again), the shelf stands as its switch; only a
    // take-over starts a glide. Off, it still has a section to take old's
    // design into should a take-over glide it out.
    GrowSections(channel);
    GrowReverbChannels(Shares, channel);
    Shares[channel].Hold(Active ? 1.0f : 0.0f);
    GrowReverbChannels(FromSections, channel);
    GrowReverbChannels(FromMemories, channel);
    GrowReverbChannels(Swaps, channel);
    Swaps[channel].Hold(1.0f);
    // Kept for TakeState, which runs later; a length below 1 means that neither a share nor a swap
    // glides.
    ShareLength = state.TakeOverGlide;
    Gliding = false;
    if (!Active) return;
    const double frequency = High ? r.DampHighFrequency : r.DampLowFrequency;
    // The 20 Hz floor is applied last and so wins over the cap. At 48000 Hz, 12000 Hz times a
    // factor of 2.2 would be 26400 Hz and becomes 23999.52 Hz.
    const double f = std::max(kMinShelfFrequency, std::min(a * frequency, kShelfLimit * r.SampleRate));
    Sections[channel].Design(High ? lh::dsp::kHighShelf : lh::dsp::kLowShelf, High ? r.DampHighGain : r.DampLowGain, f,
                             r.SampleRate, b * (High ? r.DampHighQ : r.DampLowQ));
}

// The base copies the histories first, because the steps after it clear or replace some of them.
// Then come the channels whose switch turned, and last those that stay in with a changed design.
void YReverbFilterShelf::TakeState(YReverbProcessor& old) {
    YReverbFilterBase::TakeState(old);
    auto& previous = static_cast<YReverbFilterShelf&>(old);
    // A shelf coming in starts from a cleared memory in place of a stale one. A shelf going out
    // borrows old's section, because Bind returned before designing one for it.
    Gliding = TakeReverbShares(
        Active, ShareLength, Shares, previous.Shares,
        [this](int32_t c) {
            if (c < Memories.GetCount()) Memories[c] = BiquadState{};
        },
        [this, &previous](int32_t c) {
            if (c < Sections.GetCount() && c < previous.Sections.GetCount()) Sections[c] = previous.Sections[c];
        });
    if (!Active || !previous.Active) return;
    const int32_t channels = std::min({Sections.GetCount(), previous.Sections.GetCount(), Swaps.GetCount(),
                                       previous.Swaps.GetCount(), Shares.GetCount()});
    for (int32_t c = 0; c < channels; ++c) {
        // A channel still gliding in or out does not swap designs as well, so ProcessChannel has
        // one fade to follow.
        if (Shares[c].Active()) continue;
        const YSmoothFade& oldSwap = previous.Swaps[c];
        // Example: design A is moving to B, B's weight is 0.3, and this filter is A again. The
        // swap then starts at 0.7 for A and heads for 1, with B as the design it leaves.
        const bool turnsBack = oldSwap.Active() && SameReverbDesign(Sections[c], previous.FromSections[c]);
        if (!TakeReverbSwap(!SameReverbDesign(Sections[c], previous.Sections[c]), turnsBack, ShareLength, Swaps[c],
                            oldSwap))
            continue;
        FromSections[c] = previous.Sections[c];
        FromMemories[c] = previous.Memories[c];
        // The base copied the history of the design now being left. The design returned to has
        // been running on in old's FromMemories, so it continues from there.
        if (turnsBack) Memories[c] = previous.FromMemories[c];
        Gliding = true;
    }
}

// During a glide the section runs through RunSection directly, because a shelf on its way out has
// Active false and the base would just copy the input.
void YReverbFilterShelf::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    const bool swapping = Gliding && channel < Swaps.GetCount() && Swaps[channel].Active();
    const bool sharing = Gliding && channel < Shares.GetCount() && Shares[channel].Active();
    if (!(swapping || sharing) || channel >= Sections.GetCount()) {
        YReverbFilterBase::ProcessChannel(channel, input, output, n);
        return;
    }
    // The output takes the share of the shelved signal and the rest of the
    // plain one (or of the design it swaps from), each history running on
    // throughout.
    YSmoothFade& share = swapping ? Swaps[channel] : Shares[channel];
    constexpr int32_t kPiece = 64;
    float plain[kPiece];
    // With a fade of 720 frames at 700, a block of 64 fades over 20 samples and leaves 44 to the
    // base.
    const int32_t gliding = std::min(n, share.length - share.done);
    for (int32_t t = 0; t < gliding; t += kPiece) {
        const int32_t m = std::min(gliding - t, kPiece);
        // The input is saved first because output may be the same buffer. When swapping, the old
        // design then overwrites this copy, so it has to run after the new one has read it.
        CopyReverbSamples(input + t, plain, m);
        RunSection(channel, plain, output + t, m);
        if (swapping) {
            exact::BiquadRunFloat(&FromSections[channel], &FromMemories[channel], plain, plain, m);
            lh::dsp::ScrubBiquadStates(&FromMemories[channel], 1);
        }
        // The fade's own position stays put until Advance after the loop, so t gives the piece's
        // offset within the block.
        share.CrossFade(plain, output + t, m, t);
    }
    if (gliding < n) YReverbFilterBase::ProcessChannel(channel, input + gliding, output + gliding, n - gliding);
    share.Advance(n);
    // Recomputed over all channels, so one channel's finished fade does not end another's. Once
    // none is active the filter may run in lanes again.
    Gliding = false;
    for (const YReverbShares* fades : {&Shares, &Swaps})
        for (const YSmoothFade& s : *fades) Gliding = Gliding || s.Active();
}

// A parsed frequency is at least 1, so the per-channel frequency draw happens when the default 0
// was left in place.
void YReverbFilterA::ParseParameters(YString text) { ReadTwoFields(text, Frequency, MaxQ); }

void YReverbFilterA::Setup(const YReverbBuildRecord&, YReverbDrawCounts& counts) {
    // Counted, though Bind takes none of them: the builder draws three
    // input coefficients per all-pass filter, which moves every later draw.
    counts.InputCoefficientCount += 3;
}

void YReverbFilterA::DrawFrequencyAndQ(YReverbEngineState& state, double& frequency, double& q) const {
    frequency = Frequency;
    if (std::fabs(frequency) < kTolerance) frequency = LogUniformFrequency(state.DrawUniform());
    const double u = state.DrawUniform();
    // Squaring the draw favours low values: with MaxQ 1, a draw of 0.5 gives 0.05 + 0.95 * 0.25 =
    // 0.2875, so half of the draws fall below that.
    q = kMinDrawnQ + (MaxQ - kMinDrawnQ) * u * u;
}

void YReverbFilterA::Bind(int32_t channel, YReverbEngineState& state) {
    Active = true;
    double f = 0.0, q = 0.0;
    DrawFrequencyAndQ(state, f, q);
    GrowSections(channel);
    const double rate = state.Record.SampleRate;
    // The cap matters for drawn frequencies too: at 32000 Hz a draw near 20 kHz is brought down to
    // 15968 Hz.
    Sections[channel].Design(lh::dsp::kAllPass, 0.0, std::min(f, kNamedLimit * rate), rate, q);
}

// Three fields of its own come first, then the base's two: depth, Q depth, rate, frequency,
// largest Q.
void YReverbFilterAMod::ParseParameters(YString text) {
    Depth = std::clamp(text.ToDouble(), -kMaxDepth, kMaxDepth);
    if (DropParameterField(text)) return;
    QDepth = std::clamp(text.ToDouble(), -kMaxDepth, kMaxDepth);
    if (DropParameterField(text)) return;
    Rate = std::clamp(text.ToDouble(), -kReverbMaxModulationRate, kReverbMaxModulationRate);
    // A flag and not a test of Rate, because 0 is a valid given rate that holds the sweep still,
    // while no rate means a drawn one.
    HasRate = true;
    if (DropParameterField(text)) return;
    YReverbFilterA::ParseParameters(text);
}

// No redesign is needed here: an offset of 0 makes the next ProcessChannel design the section
// before it runs a sample.
void YReverbFilterAMod::Reset() {
    YReverbFilterBase::Reset();
    for (double& phase : Phases) phase = 0.0;
    for (int32_t& offset : GridOffsets) offset = 0;
}

void YReverbFilterAMod::TakeState(YReverbProcessor& old) {
    YReverbFilterBase::TakeState(old);
    auto& previous = static_cast<YReverbFilterAMod&>(old);
    TakeReverbChannels(Phases, previous.Phases, [](double& phase, double& from) { phase = from; });
    TakeReverbChannels(GridOffsets, previous.GridOffsets, [](int32_t& offset, int32_t& from) { offset = from; });
    const int32_t count = std::min({Phases.GetCount(), Sections.GetCount(), BaseFrequencies.GetCount()});
    // Bind designed for this filter's own phase, and ProcessChannel redesigns at offset 0 alone.
    // Taken over at offset 20, the remaining 12 samples of the grid step would otherwise run the
    // wrong design.
    for (int32_t c = 0; c < count; ++c) Redesign(c);
}

void YReverbFilterAMod::Bind(int32_t channel, YReverbEngineState& state) {
    Active = true;
    SampleRate = state.Record.SampleRate;
    GrowReverbChannels(BaseFrequencies, channel);
    GrowReverbChannels(BaseQs, channel);
    DrawFrequencyAndQ(state, BaseFrequencies[channel], BaseQs[channel]);
    double rate = Rate;
    if (!HasRate) {
        const double u = state.DrawUniform();
        // Gives 0.1 to 1.1 Hz, slow rates being likelier: a draw of 0.5 gives 0.35 Hz. It is taken
        // after the draws for frequency and Q.
        rate = 0.1 + u * u;
    }
    GrowReverbChannels(Phases, channel);
    GrowReverbChannels(GridOffsets, channel);
    GrowReverbChannels(PhaseSteps, channel);
    PhaseSteps[channel] = rate * kTwoPi / SampleRate;
    GrowSections(channel);
    Redesign(channel);
}

// The factor is 2^(Depth * sine), so a depth of 1 sweeps a 1000 Hz base between 500 and 2000 Hz.
// One sine moves frequency and Q together, or against each other when the depths differ in sign.
// The memory is not touched, so the signal runs on through the change.
void YReverbFilterAMod::Redesign(int32_t channel) {
    const double s = ReverbSine(Phases[channel]) * kLn2;
    const double f = std::max(kMinShelfFrequency,
                              std::min(kShelfLimit * SampleRate, std::exp(Depth * s) * BaseFrequencies[channel]));
    const double q = std::max(kMinQ, std::min(kMaxSweptQ, std::exp(QDepth * s) * BaseQs[channel]));
    // This second cap takes effect only at rates so low that the 20 Hz floor lies above it.
    Sections[channel].Design(lh::dsp::kAllPass, 0.0, std::min(kSweepLimit * SampleRate, f), SampleRate, q);
}

void YReverbFilterAMod::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (channel >= Sections.GetCount() || channel >= Phases.GetCount()) {
        CopyReverbSamples(input, output, n);
        return;
    }
    double& phase = Phases[channel];
    int32_t& offset = GridOffsets[channel];
    for (int32_t done = 0; done < n;) {
        if (offset == 0) Redesign(channel);
        // Stops at the next grid point: from offset 20, a block of 50 runs as 12, 32 and 6 samples
        // and leaves the offset at 6.
        const int32_t m = std::min(n - done, kDesignGrid - offset);
        RunSection(channel, input + done, output + done, m);
        done += m;
        offset += m;
        if (offset == kDesignGrid) {
            // The phase moves a whole grid step at once, and only when the step is complete, so
            // Redesign sees the same phases however the blocks fall. The remainder keeps it within
            // one turn either way.
            phase = std::fmod(phase + kDesignGrid * PhaseSteps[channel], kTwoPi);
            offset = 0;
        }
    }
}
