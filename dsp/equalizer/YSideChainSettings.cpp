/*
 * Runs one detector channel through a chain of optional stages and designs the filters they use.
 * ProcessChannel takes the signal through the loudness cascades, the range filters, the equaliser,
 * the three-phase envelope and the gain, with the histories kept in the caller's channel state so
 * that channels share one set of coefficients. SetSampleRate has to run before processing, since
 * it designs the fixed filters; UpdateFilters must follow a change to the range values. Equaliser
 * changes reach the audio through a pending flag that RunEq picks up when it can take the model's
 * lock without waiting.
 */
#include "dsp/equalizer/YSideChainSettings.h"

#include "core/strings/YHashedString.h"
#include "dsp/filters/YBiquadDesign.h"
#include "dsp/gain/YAutoGain.h"
#include "io/xml/YXmlNode.h"
#include "platform/ipp/Vector.h"
#include "plugin/state/YStateKeys.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>

namespace lh::dsp {

namespace ipp = lh::platform::ipp;

namespace {

// Bounds the stack use of RunThreePhase: three float buffers of this length take 12 KB.
constexpr int32_t kStackSamples = 1024;
// A range corner within this of its default means no filter.
constexpr double kCornerTolerance = 1.0;
// Corners above this share of the rate leave a range filter off.
constexpr double kRangeRateShare = 0.499;
constexpr double kUnityTolerance = 1e-10;
constexpr double kMaxLoadedGain = kMaxSideChainGain;
// The three-phase stage: the two all-pass chains are 90 degrees apart, so
// these sums of their scaled outputs sample the envelope at four phases.
constexpr float kHalfRoot = 0.70710677f;
// Half of kHalfRoot. It scales the four rectified phases so that a sine of amplitude 1 reads
// between about 0.854 and 0.924, with far less ripple than a single rectified signal, which swings
// from 0 to 1.
constexpr float kFourPhaseScale = 0.35355338f;

// The loudness prefilter: type, Q, log10 frequency, gain.
struct PrefilterRow {
    int32_t type;
    double q;
    double logFrequency;
    double gainDb;
};
// The corners lie near 94, 22, 1371 and 6397 Hz. The sections run in this order, and the array
// length must stay equal to kPrefilterSections.
constexpr PrefilterRow kPrefilter[kPrefilterSections] = {{kHighPass, 0.273167, 1.973123, 0.0},
                                                         {kLowShelf, 0.457839, 1.347759, -17.494531},
                                                         {kPeak, 2.248291, 3.137128, -3.0},
                                                         {kHighShelf, 0.41, 3.805944, 13.152}};

// With a first coefficient of 1 and the rest 0, the output equals the input, so the cascade can
// keep its fixed number of sections.
void MakePassThrough(YBiquad& section) {
    std::fill(std::begin(section.coefficients), std::end(section.coefficients), 0.0);
    section.coefficients[0] = 1.0;
    section.dirty = 1;
}

void StoreFlag(YStoreContext& context, const YHashedString& key, uint8_t& value) {
    StoreBoolKey(context, key, value, false);
}

}  // namespace

YSideChainSettings::YSideChainSettings() {
    Reset();
    LayOutCascades();
}

// The kernels run these lane layouts and not the section arrays, so this must be called after
// every design of prefilter_ or weighting_.
void YSideChainSettings::LayOutCascades() {
    prefilterLanes_.Prepare(prefilter_, prefilterCount_, 1);
    weightingLanes_.Prepare(weighting_, weightingCount_, 1);
}

YSideChainSettings::~YSideChainSettings() = default;

// Touches the stored keys only. The range filters and their active flags stay as last designed
// until UpdateFilters runs.
void YSideChainSettings::Reset() {
    EnabledSideChain = 0;
    SideChainMinF = kDefaultMinF;
    SideChainMaxF = kDefaultMaxF;
    SideChainResonance = kDefaultResonance;
    SideChainMaxQ = kDefaultMaxQ;
    SideChainGain = 1.0;
    DynamicsPsychoAcousticPrefiltering = 0;
    DynamicsPsychoAcousticPrefilteringITU1770 = 0;
    ThreePhaseFiltering = 0;
    SideChainEqEnabled = 0;
}

void YSideChainSettings::Init(YStorable* owner) {
    Reset();
    SideChainEq.owner = owner;
    SideChainEq.bandCount = kSideChainBands;
    // Parameter items are built only when there are too few, so calling Init again keeps the
    // existing ones. The owner and band count are set first because Build is handed the model.
    if (SideChainEq.bandItems.sets.GetCount() < kSideChainBands) SideChainEq.bandItems.Build(&SideChainEq, YString());
    SideChainEq.SetupBands(false);
    SideChainEq.parallel = 0;
    // Forgets the rate; SetSampleRate is needed before the channel is processed.
    sampleRate_ = 0.0;
}

void YSideChainSettings::Store(YStoreContext& context, bool storeRange) {
    StoreFlag(context, "EnabledSideChain"_yh, EnabledSideChain);
    // Without storeRange the corners, Qs and gain keep their values, on a load as well.
    if (storeRange) {
        StoreDoubleKeyInRange(context, "SideChainMinF"_yh, SideChainMinF, kDefaultMinF, kMinSideChainFrequency,
                              kMaxSideChainFrequency);
        StoreDoubleKeyInRange(context, "SideChainMaxF"_yh, SideChainMaxF, kDefaultMaxF, kMinSideChainFrequency,
                              kMaxSideChainFrequency);
        StoreDoubleKeyInRange(context, "SideChainResonance"_yh, SideChainResonance, kDefaultResonance, kMinSideChainQ,
                              kMaxSideChainQ);
        StoreDoubleKeyInRange(context, "SideChainMaxQ"_yh, SideChainMaxQ, kDefaultMaxQ, kMinSideChainQ, kMaxSideChainQ);
        StoreDoubleKeyInRange(context, "SideChainGain"_yh, SideChainGain, 1.0, 0.0, kMaxLoadedGain);
    }
    StoreFlag(context, "DynamicsPsychoAcousticPrefiltering"_yh, DynamicsPsychoAcousticPrefiltering);
    StoreFlag(context, "DynamicsPsychoAcousticPrefilteringITU1770"_yh, DynamicsPsychoAcousticPrefilteringITU1770);
    StoreFlag(context, "ThreePhaseFiltering"_yh, ThreePhaseFiltering);
    StoreFlag(context, "SideChainEqEnabled"_yh, SideChainEqEnabled);
    // Tests the flag that the line above may just have loaded, so the order matters. With the
    // equaliser off, nothing is written for it, and a load leaves the model in memory as it was.
    if (SideChainEqEnabled != 0) {
        YStoreContext eq = context.ForChild(context.node->GetOrAddSubItem("SideChainEq"_ys));
        SideChainEq.StoreGraph(eq);
    }
}

void YSideChainSettings::SetSampleRate(double rate) {
    sampleRate_ = rate;
    // The negated test also turns away a NaN rate.
    if (!(rate >= 1.0)) return;
    for (int32_t i = 0; i < kPrefilterSections; ++i) {
        const PrefilterRow& row = kPrefilter[i];
        const double f = std::pow(10.0, row.logFrequency);
        // A corner above Nyquist cannot be designed. At 11025 Hz the limit is 5512.5 Hz, so only
        // the last row, near 6397 Hz, becomes a pass-through.
        if (f > 0.5 * rate) {
            MakePassThrough(prefilter_[i]);
        } else {
            prefilter_[i].Design(row.type, row.gainDb, f, rate, row.q);
        }
    }
    DesignLoudnessWeighting(weighting_, rate);
    LayOutCascades();
    // Takes no rate, so the phase network has the same coefficients at every sample rate.
    DesignAllPassNetwork(allPass_, 0);
    SideChainEq.SetFormat(1, rate);
    UpdateFilters(rate);
}

void YSideChainSettings::UpdateFilters(double rate) {
    sampleRate_ = rate;
    // Both filters start as off and are switched on again only if they are needed, so a disabled
    // side chain or a corner back at its default drops them.
    lowPassActive_ = 0;
    highPassActive_ = 0;
    if (EnabledSideChain == 0) return;
    // At 48 kHz the limit is 23952 Hz: a corner of 8000 is designed, 24000 leaves the filter off,
    // and 19999.5 counts as the default. A NaN corner fails the second comparison and also stays
    // off.
    if (!(std::fabs(SideChainMaxF - kDefaultMaxF) < kCornerTolerance) && SideChainMaxF <= kRangeRateShare * rate) {
        lowPassActive_ = 1;
        lowPass_.Design(kLowPass, 0.0, SideChainMaxF, rate, SideChainResonance);
    }
    if (!(std::fabs(kDefaultMinF - SideChainMinF) < kCornerTolerance) && SideChainMinF <= kRangeRateShare * rate) {
        highPassActive_ = 1;
        highPass_.Design(kHighPass, 0.0, SideChainMinF, rate, SideChainMaxQ);
    }
}

void YSideChainSettings::DesignEq() {
    // Reserving first means the design finds its entries in place and does not have to grow the
    // list.
    SideChainEq.ReserveSections();
    SideChainEq.DesignFilters();
}

bool YSideChainSettings::IsActive() const {
    return DynamicsPsychoAcousticPrefiltering != 0 || DynamicsPsychoAcousticPrefilteringITU1770 != 0 ||
           ThreePhaseFiltering != 0 || SideChainEqEnabled != 0 || lowPassActive_ != 0 || highPassActive_ != 0 ||
           std::fabs(SideChainGain) >= kUnityTolerance;
}

void YSideChainSettings::PrepareChannelState(YSideChainChannelState& state) {
    SideChainEq.ReserveSections();
    // Existing histories are kept, so this can be called again after the equaliser has grown.
    if (!state.eq) state.eq = std::make_unique<YEqChannelState>();
    state.eq->Reserve(SideChainEq.GetMaxSectionCount());
}

void YSideChainSettings::ClearChannelState(YSideChainChannelState& state) const {
    state.lowPass = BiquadState{};
    state.highPass = BiquadState{};
    // Clears the equaliser histories without freeing them, so the next block needs no allocation.
    if (state.eq) state.eq->Clear();
    state.prefilter.Reset();
    state.weighting.Reset();
    std::fill(std::begin(state.allPass), std::end(state.allPass), BiquadState{});
}

void YSideChainSettings::RunEq(YSideChainChannelState& state, const float* src, float* dst, int32_t n) {
    if (!state.eq) PrepareChannelState(state);
    YSideChainEq& eq = SideChainEq;
    // The GUI may hold the model while it loads or edits it; the design
    // then waits for the next block instead of the audio thread waiting.
    if (eq.IsDesignPending() && eq.lock.Lock(false)) {
        // Taken only once the lock is held, so a failed attempt leaves the request standing for a
        // later block. It is cleared before the design, so a request raised during it is not lost.
        eq.TakeDesignPending();
        // DesignFilters takes the same lock again, which relies on the lock being re-entrant for
        // its owner.
        eq.DesignFilters();
        eq.lock.Unlock();
    }
    // Runs with the previous sections when the redesign had to be put off.
    eq.ProcessChannel(0, *state.eq, src, dst, n);
}

void YSideChainSettings::RunThreePhase(YSideChainChannelState& state, const float* src, float* dst, int32_t n) {
    alignas(32) float u[kStackSamples];
    alignas(32) float t[kStackSamples];
    alignas(32) float o[kStackSamples];
    for (int32_t done = 0; done < n; done += kStackSamples) {
        // A block of 2500 samples runs as 1024, 1024 and 452; the filter histories carry over
        // between the pieces.
        const int32_t m = std::min(kStackSamples, n - done);
        const float* in = src + done;
        float* out = dst + done;
        // Odd sections form chain t and even ones chain u. Both read the input before anything is
        // written to out, so src and dst may be the same buffer.
        BiquadRunFloat(&allPass_[1], &state.allPass[1], in, t, m);
        BiquadRunFloat(&allPass_[0], &state.allPass[0], in, u, m);
        for (int32_t k = 1; k < 4; ++k) {
            BiquadRunFloat(&allPass_[2 * k + 1], &state.allPass[2 * k + 1], t, t, m);
            BiquadRunFloat(&allPass_[2 * k], &state.allPass[2 * k], u, u, m);
        }
        // First (u + t) and then (u - t), each scaled by kHalfRoot, give the two phases halfway
        // between the chains; u and t themselves supply the other two.
        ipp::MulC_32f(u, kHalfRoot, o, m);
        VecAddScaled(o, t, m, kHalfRoot);
        ipp::Abs_32f(o, out, m);
        ipp::MulC_32f(u, kHalfRoot, o, m);
        VecAddScaled(o, t, m, -kHalfRoot);
        ipp::Abs_32f_I(o, m);
        ipp::Add_32f_I(o, out, m);
        ipp::Abs_32f(u, o, m);
        ipp::Add_32f_I(o, out, m);
        ipp::Abs_32f(t, o, m);
        ipp::Add_32f_I(o, out, m);
        ipp::MulC_32f_I(kFourPhaseScale, out, m);
    }
}

void YSideChainSettings::ProcessChannel(YSideChainChannelState& state, const float* src, float* dst, int32_t n,
                                        bool threePhaseAllowed) {
    if (n <= 0) return;
    // Points at the latest result: src until a stage has run, dst from then on. Later stages work
    // in place, and src is not written unless it is also dst.
    const float* current = src;
    if (DynamicsPsychoAcousticPrefiltering != 0) {
        BiquadLaneCascadeFloat(&prefilterLanes_, &state.prefilter, &current, &dst, n);
        current = dst;
    }
    if (DynamicsPsychoAcousticPrefilteringITU1770 != 0) {
        BiquadLaneCascadeFloat(&weightingLanes_, &state.weighting, &current, &dst, n);
        current = dst;
    }
    if (lowPassActive_ != 0) {
        BiquadRunFloat(&lowPass_, &state.lowPass, current, dst, n);
        current = dst;
    }
    if (highPassActive_ != 0) {
        BiquadRunFloat(&highPass_, &state.highPass, current, dst, n);
        current = dst;
    }
    if (SideChainEqEnabled != 0) {
        RunEq(state, current, dst, n);
        current = dst;
    }
    // Comes after all the filters because its output is a rectified envelope, not a signal that
    // could still be filtered by frequency.
    if (threePhaseAllowed && ThreePhaseFiltering != 0) {
        RunThreePhase(state, current, dst, n);
        current = dst;
    }
    // Also serves as the copy to dst when no stage has run. At unity gain the branch below copies,
    // and only if the result is not in dst yet.
    if (std::fabs(SideChainGain - 1.0) >= kUnityTolerance) {
        ipp::MulC_32f(current, float(SideChainGain), dst, n);
    } else if (current != dst) {
        ipp::Move_32f(current, dst, n);
    }
    // A non-finite detector sample must not hold the filters for good.
    ScrubBiquadStates(&state.lowPass, 1);
    ScrubBiquadStates(&state.highPass, 1);
    // (the lane cascades leave their histories scrubbed)
    ScrubBiquadStates(state.allPass, kAllPassSections);
    // Only histories of sections in use are checked, and a channel that never ran the equaliser
    // may have none.
    if (state.eq) ScrubBiquadStates(state.eq->bandStates.Data(), state.eq->activeCount);
}

}  // namespace lh::dsp
