// The dynamic equaliser's block processing: the cut pair, then every item
// in design order, static items through the section kernels and dynamic
// ones with gain sections that follow their detector sample by sample.
#include "dsp/dynamiceq/YDynamicEq.h"

#include "dsp/equalizer/YEqDynamicsRules.h"
#include "dsp/filters/YBiquadDesign.h"
#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorMath.h"
#include "platform/ipp/VectorStats.h"
#include "simd/kernels/KernelTable.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace lh::dsp {

namespace ipp = lh::platform::ipp;

namespace {

constexpr float kMinSaturation = 1e-8f;
constexpr float kThresholdActive = 1e-5f;
constexpr float kLogLevelFloor = 1e-15f;
// ln(10) / 40: a gain in dB to the amplitude 10^(dB/40) of a section.
constexpr float kDbToAmplitude = 0.057564627324851145f;
// Squares beyond this are a broken signal, not a level.
constexpr float kMaxPower = 1e10f;
// Below this magnitude an output is a denormal in the making.
constexpr float kOutputFloor = 1e-30f;
constexpr double kLimit = kDynamicEqOutputLimit;

// The saturation curve of the feedback memory: odd, a polynomial up to
// 2.65 and a line beyond, meeting there.
inline double Saturate(double y) {
    const double v = std::fabs(y);
    const double s = v < 2.65 ? ((((((0.006991251452063807 * v - 0.07531478194505326) * v + 0.3059115174837643) * v) -
                                   0.5168815521901706) *
                                      v +
                                  0.04239076087833382) *
                                     v +
                                 0.9987566805102688) *
                                    v
                              : 0.016643047382363805 * v + 0.9461024711289657;
    return std::copysign(s, y);
}

// NaN to 0, at most kMaxPower, then squared power values.
void SquareSafely(float* x, int32_t n) {
    const __m128 top = _mm_set1_ps(kMaxPower);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 u = _mm_loadu_ps(x + i);
        const __m128 v = _mm_mul_ps(u, u);
        const __m128 below = _mm_and_ps(v, _mm_cmplt_ps(v, top));
        _mm_storeu_ps(x + i, _mm_or_ps(below, _mm_and_ps(top, _mm_cmpge_ps(v, top))));
    }
    for (; i < n; ++i) {
        const float v = x[i] * x[i];
        x[i] = v < kMaxPower ? v : (v >= kMaxPower ? kMaxPower : 0.0f);
    }
}

// Scales levels by the working depth into dynamic gains (dB) and holds them
// to the limit: a cut no deeper than a negative limit, a boost no higher
// than a positive one (a NaN becomes the limit); then adds the item gain.
// Returns the block's extreme dynamic gain: its deepest cut or its highest
// boost, before the item gain. One pass, in the order of the three steps.
float ScaleLimitAndLift(float* x, int32_t n, float depth, float limit, float gain) {
    const bool cut = limit < 0.0f;
    const __m128 l = _mm_set1_ps(limit), k = _mm_set1_ps(depth), g = _mm_set1_ps(gain);
    __m128 e = _mm_set1_ps(cut ? 3.4e38f : -3.4e38f);
    int32_t i = 0;
    if (cut) {
        for (; i + 4 <= n; i += 4) {
            const __m128 v = _mm_max_ps(_mm_mul_ps(_mm_loadu_ps(x + i), k), l);
            _mm_storeu_ps(x + i, _mm_add_ps(v, g));
            e = _mm_min_ps(e, v);
        }
    } else {
        for (; i + 4 <= n; i += 4) {
            const __m128 v = _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(x + i), k), l);
            _mm_storeu_ps(x + i, _mm_add_ps(v, g));
            e = _mm_max_ps(e, v);
        }
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, e);
    float extreme = cut ? std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]))
                        : std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i) {
        const float u = x[i] * depth;
        const float v = cut ? (u > limit ? u : limit) : (u < limit ? u : limit);
        x[i] = v + gain;
        extreme = cut ? std::min(extreme, v) : std::max(extreme, v);
    }
    return extreme;
}

// What the separate steps of a plain linear or squared shape do, in one
// pass with the same operations on each value: the power (the level
// squared where `square`), less `term` and held at 0 from below where
// `thresholded`, then ScaleLimitAndLift's steps (with its extreme, four at
// a time in the same lanes, so the same value); with `exponents`, each
// gain times `scale` there as MulC_32f makes it (a scale of 0 gives 0).
// `peak` gets the largest level as PeakOf takes it, in the same lanes and
// order: the detector's block peak without a pass of its own. The choices
// are the form's, made once for a loop that asks nothing per value: at
// short blocks the tests and their branches were a sixth of the pass.
template <bool kSquare, bool kThresholded, bool kCut, bool kScaled>
float ShapeScaleLimitAndLiftOf(float* x, int32_t n, float term, float depth, float limit, float gain, float* exponents,
                               float scale, float& peak) {
    const bool zeroScale = scale == 0.0f;
    const __m128 l = _mm_set1_ps(limit), k = _mm_set1_ps(depth), g = _mm_set1_ps(gain);
    const __m128 t = _mm_set1_ps(-term), zero = _mm_setzero_ps(), c = _mm_set1_ps(scale);
    // A scale of 0 writes +0, as the product masked to nothing gives.
    const __m128 keep = zeroScale ? zero : _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128 e = _mm_set1_ps(kCut ? 3.4e38f : -3.4e38f), top = zero;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_loadu_ps(x + i);
        top = _mm_max_ps(v, top);
        if constexpr (kSquare) v = _mm_mul_ps(v, v);
        // max(0, v) keeps a NaN and -0, as the threshold step does.
        if constexpr (kThresholded) v = _mm_max_ps(zero, _mm_add_ps(v, t));
        v = _mm_mul_ps(v, k);
        v = kCut ? _mm_max_ps(v, l) : _mm_min_ps(v, l);
        const __m128 out = _mm_add_ps(v, g);
        _mm_storeu_ps(x + i, out);
        e = kCut ? _mm_min_ps(e, v) : _mm_max_ps(e, v);
        if constexpr (kScaled) _mm_storeu_ps(exponents + i, _mm_and_ps(_mm_mul_ps(out, c), keep));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, e);
    float extreme = kCut ? std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]))
                         : std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    _mm_store_ps(lanes, top);
    float largest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i) {
        float p = x[i];
        largest = p > largest ? p : largest;
        if constexpr (kSquare) p = p * p;
        if constexpr (kThresholded) {
            p = p + -term;
            p = p < 0.0f ? 0.0f : p;
        }
        const float u = p * depth;
        const float v = kCut ? (u > limit ? u : limit) : (u < limit ? u : limit);
        x[i] = v + gain;
        extreme = kCut ? std::min(extreme, v) : std::max(extreme, v);
        if constexpr (kScaled) exponents[i] = zeroScale ? 0.0f : x[i] * scale;
    }
    peak = largest;
    return extreme;
}

using ShapePass = float (*)(float*, int32_t, float, float, float, float, float*, float, float&);

template <int32_t kForm>
constexpr ShapePass kShapePassOf =
    ShapeScaleLimitAndLiftOf<(kForm & 1) != 0, (kForm & 2) != 0, (kForm & 4) != 0, (kForm & 8) != 0>;

template <int32_t... kForms>
constexpr std::array<ShapePass, sizeof...(kForms)> ShapePassTable(std::integer_sequence<int32_t, kForms...>) {
    return {kShapePassOf<kForms>...};
}

// Every form of the pass, by ShapePassForm.
constexpr std::array<ShapePass, 16> kShapePasses = ShapePassTable(std::make_integer_sequence<int32_t, 16>{});

// The form of the pass for its choices (a negative limit cuts).
int32_t ShapePassForm(bool square, bool thresholded, float limit, bool scaled) {
    return (square ? 1 : 0) | (thresholded ? 2 : 0) | (limit < 0.0f ? 4 : 0) | (scaled ? 8 : 0);
}

float ShapeScaleLimitAndLift(float* x, int32_t n, bool square, bool thresholded, float term, float depth, float limit,
                             float gain, float* exponents, float scale, float& peak) {
    return kShapePasses[ShapePassForm(square, thresholded, limit, exponents != nullptr)](x, n, term, depth, limit, gain,
                                                                                         exponents, scale, peak);
}

// Clamps to the output limit, turns NaN and the denormal range into 0.
// Four at a time: a NaN fails the magnitude test and is masked to +0, as
// the scalar form gives.
void CleanOutput(float* x, int32_t n) {
    const __m128 sign = _mm_set1_ps(-0.0f), floor = _mm_set1_ps(kOutputFloor);
    const __m128 high = _mm_set1_ps(kDynamicEqOutputLimit), low = _mm_set1_ps(-kDynamicEqOutputLimit);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        const __m128 keep = _mm_cmpge_ps(_mm_andnot_ps(sign, v), floor);
        _mm_storeu_ps(x + i, _mm_and_ps(keep, _mm_min_ps(_mm_max_ps(v, low), high)));
    }
    for (; i < n; ++i) {
        const float v = x[i];
        x[i] =
            std::fabs(v) >= kOutputFloor ? std::min(std::max(v, -kDynamicEqOutputLimit), kDynamicEqOutputLimit) : 0.0f;
    }
}

// The detector's level and windows, where the new design's windows are
// as long as the old one's. A release that follows the level goes on from
// the coefficient it had reached and its count to the next recompute: the
// new state's own starts at 0, a release that drops the level at once.
void CopyDetector(const YDetectorState& from, YDetectorState& to, bool releaseFollows) {
    to.level = from.level;
    if (releaseFollows) {
        to.releaseCoefficient = from.releaseCoefficient;
        to.releaseTimeCounter = from.releaseTimeCounter;
    }
    to.smoothingState = from.smoothingState;
    to.settleFloor = from.settleFloor;
    to.blockPeak = from.blockPeak;
    to.releaseTimeSamples = from.releaseTimeSamples;
    to.fallingLog = from.fallingLog;
    to.fallingLevel = from.fallingLevel;
    to.movingAverage.CopyStateFrom(from.movingAverage);
    const YSlidingMaximum& a = from.slidingMaximum;
    YSlidingMaximum& b = to.slidingMaximum;
    if (a.windowLength == b.windowLength && a.values.GetCount() == b.values.GetCount() &&
        a.tailMaxima.GetCount() == b.tailMaxima.GetCount()) {
        std::copy(a.values.begin(), a.values.end(), b.values.begin());
        std::copy(a.tailMaxima.begin(), a.tailMaxima.end(), b.tailMaxima.begin());
        b.writePosition = a.writePosition;
        b.runningMaximum = a.runningMaximum;
    }
}

void CopyDelay(const YEqItemChannelState& from, YEqItemChannelState& to) {
    if (from.delayLine.GetCount() != to.delayLine.GetCount()) return;
    std::copy(from.delayLine.begin(), from.delayLine.end(), to.delayLine.begin());
    to.delayPosition = from.delayPosition;
}

// The transient detector's windows and the level it last compared with,
// where the new design's windows are as long: started anew, it hears the
// running signal rise out of silence as a transient.
void CopyTransient(const YEqTransientState& from, YEqTransientState& to) {
    if (from.sumRing.GetCount() != to.sumRing.GetCount() || from.rmsRing.GetCount() != to.rmsRing.GetCount()) return;
    std::copy(from.sumRing.begin(), from.sumRing.end(), to.sumRing.begin());
    std::copy(from.rmsRing.begin(), from.rmsRing.end(), to.rmsRing.begin());
    to.sum = from.sum;
    to.rms = from.rms;
    to.previous = from.previous;
    to.sumPosition = from.sumPosition;
    to.rmsPosition = from.rmsPosition;
}

// Whether an item's gain follows its detector.
bool FollowsDetector(const YEqBandFilter& item) { return !item.fixed && item.dynamic; }

// An item's or copy's place in the chain, which runs by band and harmonic.
int32_t ChainKey(int32_t band, int32_t harmonic) { return (band + 1) * (kMaxEqHarmonics + 1) + harmonic; }
int32_t ChainKey(const YEqBandFilter& item) { return ChainKey(item.bandIndex, item.harmonic); }
int32_t ChainKey(const YEqLeavingItem& copy) { return ChainKey(copy.bandIndex, copy.harmonic); }

// Whether a copy of band and harmonic `key` still fading runs behind item
// `after`, from place `from` of the copies' order on.
bool HasCopyBeside(const YDynamicEqDesign& d, int32_t after, int32_t key, int32_t from) {
    for (int32_t r = from; r < d.leavingCount; ++r) {
        const YEqLeavingItem& copy = d.leavingItems[d.leavingOrder[r]];
        if (copy.after == after && ChainKey(copy) == key && copy.fade.Active()) return true;
    }
    return false;
}

// What every channel hears now, for the copies that hear it beside the item
// or copy about to run.
void KeepHeardBeside(YDynamicEqDesign& d, const float* const* out, int32_t n, int32_t channels) {
    for (int32_t c = 0; c < channels; ++c) ipp::Copy_32f(out[c], d.HeardBeside(c), n);
}

// Sections switched off, in place, while they fade out: a plain loop, as
// they run for a few blocks only.
void RunLeavingSections(const YEqLeavingSections& sections, BiquadState* states, float* data, int32_t n) {
    for (int32_t s = 0; s < sections.count; ++s) {
        const double* c = sections.coefficients[s];
        double y1 = states[s].y1, x1 = states[s].x1, y2 = states[s].y2, x2 = states[s].x2;
        for (int32_t i = 0; i < n; ++i) {
            const double x = data[i];
            const double y = c[0] * x + c[1] * y1 + c[2] * x1 + c[3] * y2 + c[4] * x2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            data[i] = static_cast<float>(y);
        }
        states[s] = BiquadState{y1, x1, y2, x2};
    }
    ScrubBiquadStates(states, sections.count);
}

// One cut of the pair on a channel while some fade runs: `src` through the
// cut heard (its own, or the one turned off while its fade lasts) into
// `out`, crossfaded with what it hears. False when no cut is heard and
// `out` is left as it was.
bool RunFadingCut(YEqCascade& cut, BiquadState* states, const YEqLeavingSections& leaving, BiquadState* leavingStates,
                  const YEqFade& fade, const float* src, float* out, float* dry, int32_t n) {
    const bool fades = fade.Active();
    if (cut.on == 0 && !fades) return false;
    if (fades) ipp::Copy_32f(src, dry, n);
    if (cut.on != 0) {
        BiquadCascadeFloat(cut.sections, states, cut.count, src, out, n, true);
    } else {
        if (src != out) ipp::Copy_32f(src, out, n);
        RunLeavingSections(leaving, leavingStates, out, n);
    }
    if (fades) fade.CrossFade(dry, out, n);
    return true;
}

// Short blocks: the wide cascade kernels spend more on starting their
// lanes than on the samples, so two channels run sample by sample side by
// side, which keeps two independent recursions in flight.
constexpr int32_t kShortBlock = 128;
constexpr int32_t kShortRunSections = 16;

// A section's memories from the two lanes of a stereo pair, scrubbed.
void StorePairStates(__m128d y1, __m128d x1, __m128d y2, __m128d x2, BiquadState& left, BiquadState& right) {
    alignas(16) double h[4][2];
    _mm_store_pd(h[0], y1);
    _mm_store_pd(h[1], x1);
    _mm_store_pd(h[2], y2);
    _mm_store_pd(h[3], x2);
    left = BiquadState{h[0][0], h[1][0], h[2][0], h[3][0]};
    right = BiquadState{h[0][1], h[1][1], h[2][1], h[3][1]};
    ScrubBiquadStates(&left, 1);
    ScrubBiquadStates(&right, 1);
}

// Sample by sample through every section with the two channels in the two
// lanes of one vector (SSE2, every x86-64), so that the sections'
// recursions overlap and each operation serves both channels. `step` takes
// the pair of inputs of sample i and `put` the pair of outputs. With
// `feedbackLast` a section adds its last output's term last, so that a
// lone section's recursion waits for one product and one sum a sample.
// A fixed count (1 to 5) keeps the sections' memories in registers: held in
// the stack, each sample's recursion would wait on a store and its load.
template <bool feedbackLast, int32_t fixedCount, class Take, class Put>
void RunSectionPairOf(YBiquad* const* sections, BiquadState* const* left, BiquadState* const* right,
                      int32_t runtimeCount, int32_t n, Take take, Put put) {
    const int32_t count = fixedCount > 0 ? fixedCount : runtimeCount;
    __m128d k[kShortRunSections][5];
    __m128d x1[kShortRunSections], x2[kShortRunSections], y1[kShortRunSections], y2[kShortRunSections];
    for (int32_t s = 0; s < count; ++s) {
        for (int32_t j = 0; j < 5; ++j) k[s][j] = _mm_set1_pd(sections[s]->coefficients[j]);
        x1[s] = _mm_set_pd(right[s]->x1, left[s]->x1);
        x2[s] = _mm_set_pd(right[s]->x2, left[s]->x2);
        y1[s] = _mm_set_pd(right[s]->y1, left[s]->y1);
        y2[s] = _mm_set_pd(right[s]->y2, left[s]->y2);
    }
    for (int32_t i = 0; i < n; ++i) {
        __m128d v = take(i);
        for (int32_t s = 0; s < count; ++s) {
            const __m128d* c = k[s];
            const __m128d t =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(c[0], v), _mm_mul_pd(c[2], x1[s])), _mm_mul_pd(c[4], x2[s]));
            const __m128d y = feedbackLast
                                  ? _mm_add_pd(_mm_add_pd(t, _mm_mul_pd(c[3], y2[s])), _mm_mul_pd(c[1], y1[s]))
                                  : _mm_add_pd(t, _mm_add_pd(_mm_mul_pd(c[1], y1[s]), _mm_mul_pd(c[3], y2[s])));
            x2[s] = x1[s];
            x1[s] = v;
            y2[s] = y1[s];
            y1[s] = y;
            v = y;
        }
        put(i, v);
    }
    for (int32_t s = 0; s < count; ++s) {
        StorePairStates(y1[s], x1[s], y2[s], x2[s], *left[s], *right[s]);
    }
}

template <bool feedbackLast, class Take, class Put>
void RunSectionPair(YBiquad* const* sections, BiquadState* const* left, BiquadState* const* right, int32_t count,
                    int32_t n, Take take, Put put) {
    switch (count) {
        case 1: RunSectionPairOf<feedbackLast, 1>(sections, left, right, 1, n, take, put); return;
        case 2: RunSectionPairOf<feedbackLast, 2>(sections, left, right, 2, n, take, put); return;
        case 3: RunSectionPairOf<feedbackLast, 3>(sections, left, right, 3, n, take, put); return;
        case 4: RunSectionPairOf<feedbackLast, 4>(sections, left, right, 4, n, take, put); return;
        case 5: RunSectionPairOf<feedbackLast, 5>(sections, left, right, 5, n, take, put); return;
        default: RunSectionPairOf<feedbackLast, 0>(sections, left, right, count, n, take, put); return;
    }
}

void RunStaticPair(YBiquad* const* sections, BiquadState* const* left, BiquadState* const* right, int32_t count,
                   float* a, float* b, int32_t n) {
    RunSectionPair<false>(
        sections, left, right, count, n, [&](int32_t i) { return _mm_set_pd(b[i], a[i]); },
        [&](int32_t i, __m128d v) {
            a[i] = static_cast<float>(_mm_cvtsd_f64(v));
            b[i] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
        });
}

// A stereo pair's detector list as the detector kernels take it: the
// sections' coefficients (laid out by the design) and the two channels'
// own section states, which the kernels read and write where they are.
struct LinkedDetector {
    const double* coefficients;
    BiquadState* left;
    BiquadState* right;
    int32_t count;

    explicit LinkedDetector(const YDynamicEqDesign::PairItem& item)
        : coefficients(item.detectorCoefficients),
          left(item.leftDetector),
          right(item.rightDetector),
          count(item.detectorCount) {}

    // A state is its four memories in the order the kernels take them.
    static_assert(sizeof(BiquadState) == 4 * sizeof(double));
    double* Left() const { return reinterpret_cast<double*>(left); }
    double* Right() const { return reinterpret_cast<double*>(right); }
    // After a kernel ran: a broken input leaves no poisoned memory behind.
    void Scrub() const {
        ScrubBiquadStates(left, count);
        ScrubBiquadStates(right, count);
    }
};

// Two channels' detector lists side by side, each output squared as
// SquareSafely squares it, and the two powers summed into `mix`: the
// linked detector signal of a stereo pair in one kernel.
void HearLinkedPair(const YDynamicEqDesign::PairItem& item, const float* a, const float* b, float* mix, int32_t n) {
    const LinkedDetector heard(item);
    DetectorPairPower(heard.coefficients, heard.Left(), heard.Right(), heard.count, a, b, mix, n, kMaxPower);
    heard.Scrub();
}

// A linked pair's one peaking section on the logarithms of its amplitudes
// in `exponents`, with `next` (or null) the next item, whose detector lists
// hear the section's output into `power`.
void RunPeakPair(const YDynamicEqDesign::PairItem& pair, const float* exponents, float* const* out, int32_t n,
                 const YDynamicEqDesign::PairItem* next, float* power) {
    // The kernel runs on the section states where they are and says when
    // they can need scrubbing: the next detector hears its held outputs, so
    // only the section's own memories ever can.
    double* l = reinterpret_cast<double*>(pair.leftSections);
    double* r = reinterpret_cast<double*>(pair.rightSections);
    bool held;
    if (next == nullptr) {
        held = PeakSectionPair(pair.cosW0, pair.alpha, exponents, l, r, out[0], out[1], n, kLimit, nullptr, nullptr,
                               nullptr, 0, nullptr, kMaxPower, true);
    } else {
        const LinkedDetector heard(*next);
        held = PeakSectionPair(pair.cosW0, pair.alpha, exponents, l, r, out[0], out[1], n, kLimit, heard.coefficients,
                               heard.Left(), heard.Right(), heard.count, power, kMaxPower, true);
    }
    if (held) {
        ScrubBiquadStates(pair.leftSections, 1);
        ScrubBiquadStates(pair.rightSections, 1);
    }
}

// A linked item's total, which both channels' sections end the block with.
void StorePairTotal(YDynamicEqDesign& d, int32_t index) {
    const float total = static_cast<float>(d.pairItems[index].left->lastTotal);
    std::atomic<float>* lastGains = d.lastGains.get() + index * d.channels;
    lastGains[0].store(total, std::memory_order_relaxed);
    lastGains[1].store(total, std::memory_order_relaxed);
}

// A dynamic item whose two channels' detector lists run as one pair.
bool HearsAsLinkedPair(const YEqBandFilter& item, int32_t channels) {
    return channels == 2 && !item.perChannel && !item.sideHighPassOn && !item.sideLowPassOn &&
           item.mode != kEqEntireSpectrum && item.detectorList.usedCount > 0 &&
           item.detectorList.usedCount <= kShortRunSections;
}

bool ChannelEnabled(const YEqBandFilter& item, int32_t channel) { return item.enables[channel & 1] != 0; }

// A section list on one channel, in place.
// The first section reads `in` (which may be `data`), the others run in
// place on `data`.
void RunList(YEqSectionList& list, BiquadState* states, const float* in, float* data, int32_t n, float saturation) {
    for (int32_t s = 0; s < list.usedCount; ++s) {
        YBiquad* section = &list[s].filter;
        const float* from = s == 0 ? in : data;
        if (saturation >= kMinSaturation) {
            BiquadRunFloatSaturated(section, states + s, from, data, n, static_cast<double>(saturation));
        } else {
            BiquadRunFloat(section, states + s, from, data, n);
        }
    }
}

}  // namespace

void EqGainSectionCoefficients(YBiquad& section, const float* amplitudes, double* const* c, int32_t n) {
    const double cw = section.cosW0, a = section.alpha;
    double *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3], *c4 = c[4];
    switch (section.type) {
        case kPeak: {
            // a0 = 1 + a / x, so with r = 1 / (x + a) every coefficient is a
            // product of x r or r: one division a sample. Two samples a
            // vector, with the scalar tail's operations in its order.
            const __m128d one = _mm_set1_pd(1.0), va = _mm_set1_pd(a), twoCw = _mm_set1_pd(2.0 * cw);
            const __m128d sign = _mm_set1_pd(-0.0);
            int32_t i = 0;
            for (; i + 2 <= n; i += 2) {
                // Two floats as one 64-bit load that asks no double's alignment.
                const __m128d x =
                    _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(amplitudes + i))));
                const __m128d r = _mm_div_pd(one, _mm_add_pd(x, va));
                const __m128d xr = _mm_mul_pd(x, r), ax = _mm_mul_pd(va, x);
                const __m128d k = _mm_mul_pd(twoCw, xr);
                _mm_storeu_pd(c0 + i, _mm_mul_pd(_mm_add_pd(one, ax), xr));
                _mm_storeu_pd(c1 + i, k);
                _mm_storeu_pd(c2 + i, _mm_xor_pd(k, sign));
                _mm_storeu_pd(c3 + i, _mm_xor_pd(_mm_mul_pd(_mm_sub_pd(x, va), r), sign));
                _mm_storeu_pd(c4 + i, _mm_mul_pd(_mm_sub_pd(one, ax), xr));
            }
            for (; i < n; ++i) {
                const double x = amplitudes[i];
                const double r = 1.0 / (x + a);
                const double xr = x * r, ax = a * x;
                c0[i] = (1.0 + ax) * xr;
                c1[i] = 2.0 * cw * xr;
                c2[i] = -(2.0 * cw * xr);
                c3[i] = -((x - a) * r);
                c4[i] = (1.0 - ax) * xr;
            }
            return;
        }
        case kLowShelf:
        case kHighShelf: {
            // The high shelf is the low shelf with the sign of cos w0 and of
            // the odd terms turned.
            const double k = section.type == kLowShelf ? 1.0 : -1.0;
            const double kcw = k * cw;
            for (int32_t i = 0; i < n; ++i) {
                const double x = amplitudes[i];
                const double rA = std::sqrt(x) * 2.0 * a;
                const double p = x + 1.0, m = x - 1.0;
                const double inv = 1.0 / (p + m * kcw + rA);
                c0[i] = x * (p - m * kcw + rA) * inv;
                c1[i] = 2.0 * k * (m + p * kcw) * inv;
                c2[i] = 2.0 * k * x * (m - p * kcw) * inv;
                c3[i] = -(p + m * kcw - rA) * inv;
                c4[i] = x * (p - m * kcw - rA) * inv;
            }
            return;
        }
        default:
            for (int32_t i = 0; i < n; ++i) {
                section.DesignSecondOrder(amplitudes[i]);
                for (int32_t k = 0; k < 5; ++k) c[k][i] = section.coefficients[k];
            }
            return;
    }
}

namespace {

// One channel through a section whose coefficients change every sample.
// The feedback of the last sample is added last, so that everything else
// is summed while it is still being made.
void RunVarying(const double* const* c, BiquadState& state, float* data, int32_t n, double drive) {
    const double *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3], *c4 = c[4];
    double y1 = state.y1, x1 = state.x1, y2 = state.y2, x2 = state.x2;
    for (int32_t i = 0; i < n; ++i) {
        const double x = data[i];
        double y = (c0[i] * x + c2[i] * x1 + c4[i] * x2 + c3[i] * y2) + c1[i] * y1;
        y = std::min(std::max(y, -kLimit), kLimit);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = drive > 0.0 ? y + drive * (Saturate(y) - y) : y;
        data[i] = static_cast<float>(y);
    }
    state = BiquadState{y1, x1, y2, x2};
    ScrubBiquadStates(&state, 1);
}

// Runs `run` on a stereo section's two memories as the pair kernels take
// them (y1, x1, y2, x2), then stores them back, scrubbed.
template <class Run>
void OnPairMemories(BiquadState& left, BiquadState& right, Run run) {
    double l[4] = {left.y1, left.x1, left.y2, left.x2};
    double r[4] = {right.y1, right.x1, right.y2, right.x2};
    run(l, r);
    left = BiquadState{l[0], l[1], l[2], l[3]};
    right = BiquadState{r[0], r[1], r[2], r[3]};
    ScrubBiquadStates(&left, 1);
    ScrubBiquadStates(&right, 1);
}

// Two channels through the same varying coefficients, one in each lane of
// a vector (without saturation): the rows' kernel, or without rows the
// peaking section's kernel that makes its coefficients as it runs.
void RunVaryingPair(const YBiquad& section, const double* const* rows, const float* amplitudes, BiquadState& left,
                    BiquadState& right, float* a, float* b, int32_t n) {
    OnPairMemories(left, right, [&](double* l, double* r) {
        if (rows == nullptr) {
            PeakSectionPair(section.cosW0, section.alpha, amplitudes, l, r, a, b, n, kLimit, nullptr, nullptr, nullptr,
                            0, nullptr, kMaxPower, false);
        } else {
            VaryingSectionPair(rows, l, r, a, b, n, kLimit);
        }
    });
}

// The list with its gain sections following `gains` (dB per sample);
// every channel of `data` runs the same coefficients. `work` holds six
// chunks of doubles: the amplitudes and the five coefficient rows. With
// `exponentsMade`, `amplitudes` already holds the first section's gains
// scaled for its exponential.
void RunModulated(YEqSectionList& list, BiquadState* const* states, float* const* data, int32_t channels, int32_t n,
                  const float* gains, float* amplitudes, double* work, float saturation, bool exponentsMade = false) {
    const double drive = saturation >= kMinSaturation ? saturation : 0.0;
    double* rows[5];
    for (int32_t k = 0; k < 5; ++k) rows[k] = work + k * kDynamicEqChunk;
    for (int32_t s = 0; s < list.usedCount; ++s) {
        YEqSection& section = list[s];
        YBiquad& filter = section.filter;
        if (!IsEqGainSectionType(filter.type)) {
            for (int32_t c = 0; c < channels; ++c) BiquadRunFloat(&filter, states[c] + s, data[c], data[c], n);
            continue;
        }
        // A weight of 0 shares the amplitudes of the section before.
        if (s == 0 || section.weight != 0.0) {
            if (s != 0 || !exponentsMade)
                ipp::MulC_32f(gains, static_cast<float>(section.weight) * kDbToAmplitude, amplitudes, n);
            VecExp(amplitudes, amplitudes, n);
        }
        if (channels == 2 && drive == 0.0 && filter.type == kPeak) {
            RunVaryingPair(filter, nullptr, amplitudes, states[0][s], states[1][s], data[0], data[1], n);
            continue;
        }
        EqGainSectionCoefficients(filter, amplitudes, rows, n);
        if (channels == 2 && drive == 0.0) {
            RunVaryingPair(filter, rows, amplitudes, states[0][s], states[1][s], data[0], data[1], n);
            continue;
        }
        for (int32_t c = 0; c < channels; ++c) RunVarying(rows, states[c][s], data[c], n, drive);
    }
}

// Starts a detector anew with the attack and release the design loaded:
// the reset zeroes them, and nothing on the audio thread loads them again.
void ResetDetectorKeepingTimes(const YDynamicsProcessor& processor, YDetectorState& detector) {
    const double attack = detector.attackCoefficient, release = detector.releaseCoefficient;
    processor.ResetDetectorState(detector);
    detector.attackCoefficient = attack;
    detector.releaseCoefficient = release;
}

// The detector's levels of a block; a level gone non-finite starts the
// detector anew. With `leavePeak` the caller takes the block peak in its
// own pass over the levels; the answer is whether it is to store it (a
// detector started anew keeps its peak of 0).
bool DetectLevelMended(YDynamicsProcessor& processor, YDetectorState& detector, float* buffer, int32_t n,
                       bool leavePeak = false) {
    if (leavePeak) {
        processor.DetectLevelLeavingPeak(detector, buffer, n);
    } else {
        processor.DetectLevel(detector, buffer, n);
    }
    if (std::isfinite(detector.level)) return true;
    ResetDetectorKeepingTimes(processor, detector);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// State hand-over

void YDynamicEqDesign::ClearStates(bool dynamicsToo) {
    for (YDynamicEqChannel* channel : states) {
        std::fill(std::begin(channel->highPass), std::end(channel->highPass), BiquadState{});
        std::fill(std::begin(channel->lowPass), std::end(channel->lowPass), BiquadState{});
        std::fill(std::begin(channel->leavingHighPass), std::end(channel->leavingHighPass), BiquadState{});
        std::fill(std::begin(channel->leavingLowPass), std::end(channel->leavingLowPass), BiquadState{});
        std::fill_n(channel->leavingItems.Data(), leavingCount * kMaxEqLeavingSections, BiquadState{});
        channel->heardLast = channel->heardBefore = 0.0;
        if (channel->listened != nullptr) {
            YEqItemChannelState& s = *channel->listened;
            std::fill(s.detectorSections.begin(), s.detectorSections.end(), BiquadState{});
            s.sideHighPass = s.sideLowPass = BiquadState{};
        }
        for (int32_t i = 0; i < itemCount; ++i) {
            YEqItemChannelState& s = *channel->items[i];
            std::fill(s.sections.begin(), s.sections.end(), BiquadState{});
            std::fill(s.detectorSections.begin(), s.detectorSections.end(), BiquadState{});
            s.sideHighPass = s.sideLowPass = BiquadState{};
            if (!dynamicsToo) continue;
            std::fill(s.delayLine.begin(), s.delayLine.end(), 0.0f);
            s.delayPosition = 0;
            if (items[i]->transientOn) s.transient.Clear();
            if (items[i]->processor) ResetDetectorKeepingTimes(*items[i]->processor, s.detector);
        }
    }
}

void YDynamicEqDesign::PreparePairItems() {
    if (channels < 2) return;
    pairItems.SetCount(itemCount);
    for (int32_t i = 0; i < itemCount; ++i) {
        YEqBandFilter& item = *items[i];
        PairItem& pair = pairItems[i];
        pair.linked = !item.fixed && item.dynamic && HearsAsLinkedPair(item, 2);
        pair.hearsOutput = !item.inputMeasurement && !item.sideChain;
        pair.left = states[0]->items[i];
        pair.right = states[1]->items[i];
        YEqSectionList& list = item.List(0);
        pair.onePeak = list.usedCount == 1 && list[0].filter.type == kPeak;
        pair.amplitudeScale = pair.onePeak ? static_cast<float>(list[0].weight) * kDbToAmplitude : 0.0f;
        pair.detectorCount = item.detectorList.usedCount;
        pair.item = &item;
        pair.firstSection = list.usedCount > 0 ? &list[0].filter : nullptr;
        pair.processor = item.processor.get();
        const bool amplitude = item.shape == kEqShapeSquared && !item.levelFactorOn && !item.transientOn;
        pair.onePass = pair.processor != nullptr && item.delay < 1 && !item.levelFactorOn && !item.transientOn &&
                       !item.gainShapeOn && (item.shape == kEqShapeLinear || amplitude);
        pair.squares = !amplitude;
        pair.thresholded = item.thresholdTerm > kThresholdActive;
        pair.term = item.thresholdTerm;
        pair.depth = static_cast<float>(item.depth);
        pair.limit = static_cast<float>(item.rawDepth);
        pair.gain = static_cast<float>(item.gain);
        pair.shapeForm = ShapePassForm(pair.squares, pair.thresholded, pair.limit, true);
        pair.itemGain = item.gain;
        // A list of no sections still hands the kernels a set array.
        pair.detectorFirst = pairDetectorCoefficients.GetCount();
        pairDetectorCoefficients.AppendRepeated(std::max(5 * item.detectorList.usedCount, 1), 0.0);
        for (int32_t s = 0; s < item.detectorList.usedCount; ++s)
            std::copy_n(item.detectorList[s].filter.coefficients, 5,
                        pairDetectorCoefficients.Data() + pair.detectorFirst + 5 * s);
        pair.leftSections = pair.left->sections.Data();
        pair.rightSections = pair.right->sections.Data();
        pair.leftDetector = pair.left->detectorSections.Data();
        pair.rightDetector = pair.right->detectorSections.Data();
        if (pair.onePeak) {
            pair.cosW0 = pair.firstSection->cosW0;
            pair.alpha = pair.firstSection->alpha;
        }
    }
    // The coefficients' array has stopped growing.
    for (PairItem& pair : pairItems) pair.detectorCoefficients = pairDetectorCoefficients.Data() + pair.detectorFirst;
    plainPairs = itemCount > 0 && (detectorListenItem < 0 || detectorListenItem >= itemCount);
    for (int32_t i = 0; i < itemCount && plainPairs; ++i) {
        const PairItem& pair = pairItems[i];
        plainPairs = pair.linked && pair.hearsOutput && pair.onePeak && pair.onePass && i != shownItem &&
                     ChannelEnabled(*pair.item, 0) && ChannelEnabled(*pair.item, 1);
    }
}

namespace {

// The last two samples of a signal at one place.
struct Heard {
    double last = 0.0;
    double before = 0.0;
};

Heard InputOf(const BiquadState& s) { return {s.x1, s.x2}; }
Heard OutputOf(const BiquadState& s) { return {s.y1, s.y2}; }

// Sections in a row that hear `in` and last gave out `out` start from
// them: the first section's input memories what it hears, every output
// memory (and every later section's input) what was given out, so that
// the next output sets off from the last one. A broken value would stay in
// the memories: silence stands in for it.
void PrimeSections(BiquadState* sections, int32_t count, Heard in, Heard out) {
    const auto finite = [](const Heard& h) { return std::isfinite(h.last) && std::isfinite(h.before); };
    if (!finite(in)) in = Heard{};
    if (!finite(out)) out = Heard{};
    for (int32_t s = 0; s < count; ++s) {
        const Heard& x = s == 0 ? in : out;
        sections[s] = BiquadState{out.last, x.last, out.before, x.before};
    }
}

// What an item or a copy last gave out on one channel: its sections'
// output, or while it fades, that crossfaded with what it heard, as the
// blocks gave it.
Heard GaveOut(const BiquadState* sections, int32_t count, const YEqFade& fade) {
    const Heard out = OutputOf(sections[count - 1]);
    if (!fade.Active()) return out;
    const Heard in = InputOf(sections[0]);
    const double last = fade.WeightAt(-1), before = fade.WeightAt(-2);
    return {in.last + last * (out.last - in.last), in.before + before * (out.before - in.before)};
}

// A filter switched on or off crossfades over this time: at once it steps
// by what it takes away or gives back, and its memories, primed as if it
// had passed the signal (or from silence), ring at its corner. Measured on
// a low sine, 10 ms leaves no step above the signal's own; running a new
// filter unheard first, as a warm start from a kept history of the
// signal would, gains less than lengthening the fade by as much.
constexpr double kFadeSeconds = 0.01;

int32_t SamplesOf(double seconds, double rate) {
    return std::max(1, static_cast<int32_t>(std::lround(seconds * rate)));
}

// A dynamic item whose detector starts from silence runs unheard until the
// detector has come near the level its input has: three attack times (a
// one-pole attack then stands within 5 % of it), its RMS window and its
// hold. Heard at once, its cut or boost would stand lifted in its fade-in
// and come down as the level rose. Held to a quarter of a second, so that a
// band switched on is heard soon whatever its attack.
constexpr double kMaxDetectorSettleSeconds = 0.25;

int32_t DetectorSettleSamples(const YDetectorSettings& settings, double rate) {
    const double seconds = 3.0 * settings.Attack + settings.RMSLength + settings.PeakHold;
    return std::isfinite(seconds) ? int32_t(std::lround(std::clamp(seconds, 0.0, kMaxDetectorSettleSeconds) * rate))
                                  : 0;
}

// The coefficients of sections switched off, for their fade out.
void CopySections(const YBiquad* const* from, int32_t count, YEqLeavingSections& to) {
    to.count = std::min(count, kMaxEqLeavingSections);
    for (int32_t s = 0; s < to.count; ++s) std::copy_n(from[s]->coefficients, 5, to.coefficients[s]);
}

// The gain sections of `to`, copied from `list`, at the total gain `db`
// instead of their set gain: what a dynamic item's sections last gave out,
// its detector's part too. Amplitudes as the modulated run makes them.
void DesignLeavingAtGain(const YEqSectionList& list, float db, YEqLeavingSections& to) {
    float amplitude = 1.0f;
    for (int32_t s = 0; s < to.count; ++s) {
        const YEqSection& section = list[s];
        if (!IsEqGainSectionType(section.filter.type)) continue;
        if (s == 0 || section.weight != 0.0)
            amplitude = std::exp(db * (static_cast<float>(section.weight) * kDbToAmplitude));
        YBiquad filter = section.filter;
        double* rows[5];
        for (int32_t k = 0; k < 5; ++k) rows[k] = &to.coefficients[s][k];
        EqGainSectionCoefficients(filter, &amplitude, rows, 1);
    }
}

void CopyCut(const YEqCascade& from, YEqLeavingSections& to) {
    const YBiquad* sections[kEqCascadeSections];
    for (int32_t s = 0; s < from.count; ++s) sections[s] = &from.sections[s];
    CopySections(sections, from.count, to);
}

// A cut's fade across a new design: one that stays on goes on with its
// fade, one turned on rises (from where a fade out had reached, with that
// cut's memories or, given another slope, set off from them), one turned
// off falls from where it was, and one fading out goes on fading.
void HandCutFadeOver(const YEqCascade& cut, YEqFade& fade, YEqLeavingSections& leaving, const YEqCascade& oldCut,
                     const YEqFade& oldFade, const YEqLeavingSections& oldLeaving, int32_t length) {
    if (cut.on != 0 && oldCut.on != 0) {
        fade = oldFade;
    } else if (cut.on != 0) {
        fade.Rise(oldFade.Active() ? oldFade.Weight() : 0.0f, length, oldFade.Slope());
    } else if (oldCut.on != 0) {
        CopyCut(oldCut, leaving);
        fade.Fall(oldFade.Weight(), length, oldFade.Slope());
    } else if (oldFade.Active()) {
        leaving = oldLeaving;
        fade = oldFade;
    }
}

// Whether designs `a` and `b` hear the same bands: all as set, or the same
// one alone, so that a band's items in each are the same band's at its
// settings then.
bool HearSameBands(const YDynamicEqDesign& a, const YDynamicEqDesign& b) {
    return (a.bandsAsSet && b.bandsAsSet) || (a.bandAlone >= 0 && a.bandAlone == b.bandAlone);
}

// Whether between `a` and `b` a band comes to be heard alone, or to be
// heard with the others again, or another band is heard alone, or the
// listening filter comes or goes: each item goes over from the one sound
// to the other. At once the output would jump from the whole equaliser to
// one band's region (or a point's) in a sample.
bool SwitchesAlone(const YDynamicEqDesign& a, const YDynamicEqDesign& b) {
    const auto hears = [](const YDynamicEqDesign& d) { return d.bandsAsSet || d.bandAlone >= 0 || d.listening; };
    return hears(a) && hears(b) && !HearSameBands(a, b) && !(a.listening && b.listening);
}

// Whether item `x` of design `a` and item `y` of design `b`, designing the
// same band and harmonic, sound alike but for their settings: of one type,
// and each heard alone or neither (heard alone, the band's region passes
// through a filter of another kind than its own).
bool SoundsAlike(const YEqBandFilter& x, const YDynamicEqDesign& a, const YEqBandFilter& y, const YDynamicEqDesign& b) {
    return x.code == y.code && (a.bandAlone >= 0) == (b.bandAlone >= 0);
}

// Whether copy `l` fading out sounds as item `x` of design `a` does.
bool CopySoundsAs(const YEqLeavingItem& l, const YEqBandFilter& x, const YDynamicEqDesign& a) {
    return l.code == x.code && l.alone == (a.bandAlone >= 0);
}

// Whether old item `was` of design `old` fades out as a copy where it sat,
// `now` its band's item in the new design `next` (none: the band is gone),
// which then fades in behind it. A pass item shapes the signal at every
// setting, so it fades out whenever its band leaves or takes another type.
// Any other fades out as a whole when its band becomes a pass type, a
// dynamic one at the gain it last gave out; and, between designs of the
// bands as they are set, when its band is switched off or given another
// type, or it is a harmonic switched off or beyond the band's count, where
// at once its gain would step; and whenever a band comes to be heard alone
// or with the others again, or the solo moves to another band, where at
// once the output would jump. Otherwise (a band gone flat, which its
// last design held at flat, a band heard alone) the new item starts from
// what the old one gave out (as would one with more sections than a copy
// holds, which no band designs).
bool LeavesAsACopy(const YEqBandFilter& was, const YEqBandFilter* now, const YDynamicEqDesign& old,
                   const YDynamicEqDesign& next) {
    if (now != nullptr && SoundsAlike(was, old, *now, next)) return false;
    if (IsEqPassDesignCode(was.code)) return true;
    if (now != nullptr && IsEqPassDesignCode(now->code)) return true;
    if (was.bandIndex >= kMaxEqBands || was.List(0).usedCount > kMaxEqLeavingSections) return false;
    // The listening filter (no band's) too.
    if (SwitchesAlone(old, next)) return true;
    if (was.bandIndex < 0 || !HearSameBands(old, next)) return false;
    return now != nullptr || was.harmonic > 0 || next.bandCodes[was.bandIndex] != was.code;
}

// Whether new item `now` of design `next` fades in although `old` has no
// item of its band and harmonic: a pass item always, any other when its
// band was switched off or of another type in `old` (a pass band made a
// peak brings in its harmonics), and any when the band heard alone changes.
bool EntersFading(const YEqBandFilter& now, const YDynamicEqDesign& old, const YDynamicEqDesign& next) {
    if (IsEqPassDesignCode(now.code)) return true;
    if (now.bandIndex >= kMaxEqBands) return false;
    if (SwitchesAlone(old, next)) return true;
    if (now.bandIndex < 0 || !HearSameBands(old, next)) return false;
    return old.bandCodes[now.bandIndex] != now.code;
}

// Whether `a` gives a channel what `b` gives it on the same signal: neither
// fading a filter in or out, the same cut pair and items, each item with
// the same settings and, where they do not follow a detector, the same
// sections.
bool GivesAlike(const YDynamicEqDesign& a, const YDynamicEqDesign& b) {
    if (a.fadingCuts || b.fadingCuts || a.fadingItems || b.fadingItems || a.itemCount != b.itemCount ||
        a.detectorListenItem != b.detectorListenItem)
        return false;
    const auto same = [](const YBiquad& x, const YBiquad& y) {
        return std::equal(x.coefficients, x.coefficients + 5, y.coefficients);
    };
    const auto sameCut = [&](const YEqCascade& x, const YEqCascade& y) {
        if (x.on != y.on || x.count != y.count) return false;
        for (int32_t s = 0; s < x.count; ++s)
            if (!same(x.sections[s], y.sections[s])) return false;
        return true;
    };
    if (!sameCut(a.highPass, b.highPass) || !sameCut(a.lowPass, b.lowPass)) return false;
    for (int32_t i = 0; i < a.itemCount; ++i) {
        const YEqBandFilter& x = *a.items[i];
        const YEqBandFilter& y = *b.items[i];
        const YEqSectionList& xs = x.List(0);
        const YEqSectionList& ys = y.List(0);
        if (x.bandIndex != y.bandIndex || x.harmonic != y.harmonic || x.code != y.code || x.fixed != y.fixed ||
            x.dynamic != y.dynamic || x.perChannel != y.perChannel || x.enables[0] != y.enables[0] ||
            x.enables[1] != y.enables[1] || x.gain != y.gain || x.depth != y.depth || x.rawDepth != y.rawDepth ||
            x.thresholdTerm != y.thresholdTerm || x.link != y.link || xs.usedCount != ys.usedCount)
            return false;
        // A dynamic item's sections follow its detector.
        if (!x.fixed && x.dynamic) continue;
        for (int32_t s = 0; s < xs.usedCount; ++s)
            if (!same(xs[s].filter, ys[s].filter)) return false;
    }
    return true;
}

}  // namespace

void YDynamicEqDesign::TakeChannelFrom(YDynamicEqDesign& old, const YEqItemIndex& oldItems, int32_t c) {
    YDynamicEqChannel& to = *states[c];
    YDynamicEqChannel& from = *old.states[c];
    // What the items heard first: the first running item's inputs, or
    // what the blocks kept.
    Heard heard{from.heardLast, from.heardBefore};
    for (int32_t j = 0; j < old.itemCount; ++j) {
        const YArray<BiquadState>& sections = from.items[j]->sections;
        if (!old.items[j]->RunsOn(c, old.channels) || sections.GetCount() == 0) continue;
        heard = InputOf(sections[0]);
        break;
    }
    to.heardLast = heard.last;
    to.heardBefore = heard.before;

    // The cut pair: the same sections go on with their memories; new
    // ones start from the signal at their place, which was the input,
    // the old high-pass's output, and what the items heard. A high-pass
    // turned on is the exception: its memories hold the low part of the
    // signal it takes away, which a signal passed unchanged lacks, and
    // started from it the high-pass swings at its corner with more than
    // it does from silence, where its first output is the input's.
    const Heard input = old.highPass.on != 0  ? InputOf(from.highPass[0])
                        : old.lowPass.on != 0 ? InputOf(from.lowPass[0])
                                              : heard;
    const Heard highPassed = old.highPass.on != 0 ? OutputOf(from.highPass[old.highPass.count - 1]) : input;
    if (highPass.count == old.highPass.count) {
        std::copy_n(from.highPass, kEqCascadeSections, to.highPass);
    } else if (highPass.on != 0 && old.highPass.on != 0) {
        PrimeSections(to.highPass, highPass.count, input, highPassed);
    }
    if (lowPass.count == old.lowPass.count) {
        std::copy_n(from.lowPass, kEqCascadeSections, to.lowPass);
    } else if (lowPass.on != 0) {
        PrimeSections(to.lowPass, lowPass.count, highPass.on != 0 ? highPassed : input, heard);
    }
    // A cut turned off fades out on its own memories; turned on again
    // while it fades, it takes them back, or given another slope sets
    // off from them, as a slope changed while it runs does.
    const auto leave = [&](const YEqCascade& cut, const YEqCascade& oldCut, const YEqFade& oldFade,
                           const YEqLeavingSections& oldLeaving, const BiquadState* was, const BiquadState* wasLeaving,
                           BiquadState* now, BiquadState* leaving) {
        if (cut.on == 0 && oldCut.on != 0) std::copy_n(was, kEqCascadeSections, leaving);
        if (oldCut.on == 0 && oldFade.Active()) {
            if (cut.on == 0) std::copy_n(wasLeaving, kEqCascadeSections, leaving);
            if (cut.on != 0 && oldLeaving.count == cut.count) std::copy_n(wasLeaving, kEqCascadeSections, now);
            if (cut.on != 0 && oldLeaving.count != cut.count && oldLeaving.count > 0)
                PrimeSections(now, cut.count, InputOf(wasLeaving[0]), OutputOf(wasLeaving[oldLeaving.count - 1]));
        }
    };
    leave(highPass, old.highPass, old.highPassFade, old.leavingHighPass, from.highPass, from.leavingHighPass,
          to.highPass, to.leavingHighPass);
    leave(lowPass, old.lowPass, old.lowPassFade, old.leavingLowPass, from.lowPass, from.leavingLowPass, to.lowPass,
          to.leavingLowPass);

    Heard at = heard;  // what the next item hears
    for (int32_t i = 0; i < itemCount; ++i) {
        const YEqBandFilter& a = *items[i];
        const int32_t j = oldItems.Find(a.bandIndex, a.harmonic);
        const YEqBandFilter* b = j >= 0 && SoundsAlike(*old.items[j], old, a, *this) ? old.items[j] : nullptr;
        // A dynamic band given another dynamic type goes on hearing the
        // level it had: started from silence, its detector would lift the
        // band's cut or boost at once and bring it back as it rises, heard
        // at once where the item takes back a copy of its type fading out.
        const bool hearsOn = b != nullptr || (j >= 0 && FollowsDetector(a) && FollowsDetector(*old.items[j]));
        YEqItemChannelState& state = *to.items[i];
        bool carried = false;
        if (hearsOn) {
            YEqItemChannelState& was = *from.items[j];
            carried =
                b != nullptr && state.sections.GetCount() == was.sections.GetCount() && b->RunsOn(c, old.channels);
            if (carried) std::copy(was.sections.begin(), was.sections.end(), state.sections.begin());
            if (state.detectorSections.GetCount() == was.detectorSections.GetCount())
                std::copy(was.detectorSections.begin(), was.detectorSections.end(), state.detectorSections.begin());
            state.sideHighPass = was.sideHighPass;
            state.sideLowPass = was.sideLowPass;
            CopyDetector(was.detector, state.detector, a.detectorSettings.ReleaseTimeMode != kReleaseManual);
            CopyDelay(was, state);
            CopyTransient(was.transient, state.transient);
            state.lastTotal = was.lastTotal;
            state.lastGiven = was.lastGiven;
            lastGains[i * channels + c].store(old.LastGain(j, c), std::memory_order_relaxed);
        }
        const int32_t count = state.sections.GetCount();
        if (count == 0 || !a.RunsOn(c, channels)) continue;
        if (carried) {
            at = GaveOut(state.sections.Data(), count, old.itemFades[j]);
        } else {
            // Empty memories on a running signal would step: the item
            // starts from what it hears and from what was given out at
            // its place, the output of the item it replaces (its band
            // given another type or order), else the signal as it is,
            // as if its sections had passed it unchanged, as a band
            // gliding up from flat does.
            const YArray<BiquadState>* replaced =
                j >= 0 && old.items[j]->RunsOn(c, old.channels) && from.items[j]->sections.GetCount() > 0
                    ? &from.items[j]->sections
                    : nullptr;
            if (replaced == nullptr) {
                PrimeSections(state.sections.Data(), count, at, at);
                continue;
            }
            // It hears what the one it replaces heard (behind any copy
            // fading out in front of it, beside that one's own copy fading
            // out) and sets off from its output: taking over its fade, the
            // two then give out alike.
            PrimeSections(state.sections.Data(), count, InputOf((*replaced)[0]),
                          OutputOf((*replaced)[replaced->GetCount() - 1]));
            at = GaveOut(replaced->Data(), replaced->GetCount(), old.itemFades[j]);
        }
    }
    if (to.listened != nullptr) {
        // The detector heard alone goes on as it was heard alone, or
        // sets off from its item's own memories.
        const YEqBandFilter& item = *items[detectorListenItem];
        const int32_t j = oldItems.Find(item.bandIndex, item.harmonic);
        const bool same =
            from.listened != nullptr && j >= 0 && j == old.detectorListenItem && old.items[j]->code == item.code;
        const YEqItemChannelState& source = same ? *from.listened : *to.items[detectorListenItem];
        YEqItemChannelState& listened = *to.listened;
        if (source.detectorSections.GetCount() == listened.detectorSections.GetCount())
            std::copy(source.detectorSections.begin(), source.detectorSections.end(),
                      listened.detectorSections.begin());
        listened.sideHighPass = source.sideHighPass;
        listened.sideLowPass = source.sideLowPass;
    }
}

void YDynamicEqDesign::TakeStateFrom(YDynamicEqDesign& old, const double* passedLast, const double* passedBefore,
                                     YDynamicEqDesign* dropped) {
    const int32_t shared = std::min(channels, old.channels);
    // By what an item designs, not where it sits: a band that came or went
    // before it must not hand it another item's memories, or none.
    const YEqItemIndex oldItems(&old);
    for (int32_t c = 0; c < shared; ++c) TakeChannelFrom(old, oldItems, c);

    // Channels the old design had no state for were passed unchanged: every
    // memory starts from that signal, and the channel fades from it to the
    // equaliser's output, so that neither the new sound nor the primed
    // memories' ringing steps in. Those a design before it dropped and still
    // fades out take that design's memories, which heard them all along:
    // filled from the signal they would ring against what it gives them.
    const YEqItemIndex droppedItems(dropped);
    for (int32_t c = shared; c < channels; ++c) {
        if (dropped != nullptr && c < dropped->channels) {
            TakeChannelFrom(*dropped, droppedItems, c);
        } else {
            PrimeChannel(c, passedLast[c], passedBefore[c]);
        }
    }

    const int32_t length = SamplesOf(kFadeSeconds, sampleRate);
    // Channels still fading in go on with their fades.
    fadingChannels = false;
    for (int32_t c = 0; c < channels; ++c) {
        if (c < old.channels) {
            channelFades[c] = old.channelFades[c];
        } else {
            channelFades[c].Rise(0.0f, length);
        }
        fadingChannels = fadingChannels || channelFades[c].Active();
    }
    HandCutFadeOver(highPass, highPassFade, leavingHighPass, old.highPass, old.highPassFade, old.leavingHighPass,
                    length);
    HandCutFadeOver(lowPass, lowPassFade, leavingLowPass, old.lowPass, old.lowPassFade, old.leavingLowPass, length);
    fadingCuts = highPassFade.Active() || lowPassFade.Active();
    // An item of a band switched on (a pass band, or any band between
    // designs of the bands as set, also a harmonic a retyped band brings
    // in), or whose band's old item fades out in front of it (a band given
    // another type), fades in: a peak or shelf taking a pass item's place
    // at once rings from memories primed as if it passed the signal
    // unchanged, and any band switched on at once steps by its gain. One that goes on with its state, or takes over
    // from another type of its band, goes on with its fade.
    fadingItems = false;
    const auto enters = [&](const YEqBandFilter& a, int32_t j) {
        return !(j >= 0 && !LeavesAsACopy(*old.items[j], &a, old, *this)) && (j >= 0 || EntersFading(a, old, *this));
    };
    // When the bands heard alone change, the items entering cross over
    // with those leaving at once: a dynamic one among them whose detector
    // starts from silence (back after another band's solo) holds the whole
    // crossing back until it has settled, the leaving copies sounding
    // meanwhile (TakeLeavingItemsFrom). Only from a design standing still:
    // a crossing under way goes on as it runs.
    crossingWait = 0;
    if (SwitchesAlone(old, *this) && !old.fadingItems) {
        for (int32_t i = 0; i < itemCount; ++i) {
            const YEqBandFilter& a = *items[i];
            const int32_t j = oldItems.Find(a.bandIndex, a.harmonic);
            if (enters(a, j) && FollowsDetector(a) && (j < 0 || !FollowsDetector(*old.items[j])))
                crossingWait = std::max(crossingWait, DetectorSettleSamples(a.detectorSettings, sampleRate));
        }
    }
    for (int32_t i = 0; i < itemCount; ++i) {
        const YEqBandFilter& a = *items[i];
        const int32_t j = oldItems.Find(a.bandIndex, a.harmonic);
        if (!enters(a, j)) {
            if (j >= 0) itemFades[i] = old.itemFades[j];
        } else {
            // A dynamic band switched on, or made dynamic from a pass type,
            // starts its detector from silence (TakeChannelFrom hands it
            // none): it waits for it, unheard, while the band sounds as it
            // did (the pass item's copy waits as long before it fades out,
            // TakeLeavingItemsFrom). Not where that copy was fading in
            // (a wait would corner its fade) nor when the bands heard
            // alone change, whose crossing the others make at once.
            const bool startsItsDetector = FollowsDetector(a) && !SwitchesAlone(old, *this) &&
                                           (j < 0 || (!FollowsDetector(*old.items[j]) && !old.itemFades[j].Active()));
            itemFades[i].StartAfter(
                startsItsDetector ? DetectorSettleSamples(a.detectorSettings, sampleRate) : crossingWait, 0.0f, 1.0f,
                length);
        }
        fadingItems = fadingItems || itemFades[i].Active();
    }
    TakeLeavingItemsFrom(old, oldItems, length);
    fadingItems = fadingItems || leavingCount > 0;
    // The copies on channels `old` lacked: a channel taken back takes the
    // memories of what the design fading it out runs of the copy's band and
    // type there, its item or a copy of its own, which heard the channel
    // all along; else they start, as its items did, from what the channel's
    // items heard. Left empty, a copy rings on the running signal: the
    // channel fading in gives that out, and a drop then leaves it at once.
    const auto droppedMemories = [&](const YEqLeavingItem& l, int32_t c) -> const BiquadState* {
        const int32_t j = droppedItems.Find(l.bandIndex, l.harmonic);
        if (j >= 0 && CopySoundsAs(l, *dropped->items[j], *dropped) &&
            dropped->items[j]->RunsOn(c, dropped->channels) &&
            dropped->states[c]->items[j]->sections.GetCount() == l.sections.count)
            return dropped->states[c]->items[j]->sections.Data();
        for (int32_t k = 0; k < dropped->leavingCount; ++k) {
            const YEqLeavingItem& d = dropped->leavingItems[k];
            if (d.bandIndex == l.bandIndex && d.harmonic == l.harmonic && d.code == l.code && d.alone == l.alone &&
                d.fade.Active() && d.enables[c & 1] != 0 && d.sections.count == l.sections.count)
                return dropped->states[c]->LeavingItem(k);
        }
        return nullptr;
    };
    for (int32_t c = shared; c < channels; ++c) {
        const bool back = dropped != nullptr && c < dropped->channels;
        const Heard heard{states[c]->heardLast, states[c]->heardBefore};
        for (int32_t k = 0; k < leavingCount; ++k) {
            const YEqLeavingItem& l = leavingItems[k];
            const BiquadState* from = back ? droppedMemories(l, c) : nullptr;
            if (from != nullptr) {
                std::copy_n(from, l.sections.count, states[c]->LeavingItem(k));
            } else {
                PrimeSections(states[c]->LeavingItem(k), l.sections.count, heard, heard);
            }
        }
    }
    // An item new at its place behind a copy fading out hears what the copy
    // gives out: set off from what the item before gave out, it would step
    // by what the copy still changes. Beside its band's item or other
    // copies, the copy adds to the signal they all hear what it changes, as
    // each of them does.
    int32_t* const front = itemPlaces.Data();
    for (int32_t c = 0; c < shared && leavingCount > 0; ++c) {
        // The copy that runs last in front of each item on the channel.
        std::fill_n(front, itemCount, -1);
        for (int32_t r = 0; r < leavingCount; ++r) {
            const int32_t k = leavingOrder[r];
            const YEqLeavingItem& l = leavingItems[k];
            if (l.after + 1 < itemCount && l.enables[c & 1] != 0 && l.sections.count > 0) front[l.after + 1] = k;
        }
        for (int32_t i = 0; i < itemCount; ++i) {
            YEqItemChannelState& state = *states[c]->items[i];
            const int32_t count = state.sections.GetCount();
            if (front[i] < 0 || takenBack[i] != 0 || count == 0 || !items[i]->RunsOn(c, channels)) continue;
            const int32_t j = oldItems.Find(items[i]->bandIndex, items[i]->harmonic);
            if (j >= 0 && old.items[j]->RunsOn(c, old.channels) && old.states[c]->items[j]->sections.GetCount() > 0)
                continue;
            const YEqLeavingItem& l = leavingItems[front[i]];
            const Heard heard = InputOf(states[c]->LeavingItem(front[i])[0]);
            Heard sum = heard;
            const auto add = [&](const BiquadState* sections, int32_t sectionCount, const YEqFade& fade) {
                const Heard in = InputOf(sections[0]), gave = GaveOut(sections, sectionCount, fade);
                sum.last += gave.last - in.last;
                sum.before += gave.before - in.before;
            };
            const int32_t key = ChainKey(l);
            const int32_t previous = i - 1;
            if (previous >= 0 && ChainKey(*items[previous]) == key && items[previous]->RunsOn(c, channels) &&
                states[c]->items[previous]->sections.GetCount() > 0) {
                const YArray<BiquadState>& sections = states[c]->items[previous]->sections;
                add(sections.Data(), sections.GetCount(), itemFades[previous]);
            }
            for (int32_t k = 0; k < leavingCount; ++k) {
                const YEqLeavingItem& m = leavingItems[k];
                if (m.after == previous && ChainKey(m) == key && m.enables[c & 1] != 0 && m.sections.count > 0)
                    add(states[c]->LeavingItem(k), m.sections.count, m.fade);
            }
            PrimeSections(state.sections.Data(), count, sum, sum);
        }
    }
}

void YDynamicEqDesign::PrimeChannel(int32_t c, double last, double before) {
    YDynamicEqChannel& to = *states[c];
    const Heard heard{last, before};
    to.heardLast = heard.last;
    to.heardBefore = heard.before;
    PrimeSections(to.highPass, highPass.count, heard, heard);
    PrimeSections(to.lowPass, lowPass.count, heard, heard);
    for (int32_t i = 0; i < itemCount; ++i) {
        YEqItemChannelState& state = *to.items[i];
        PrimeSections(state.sections.Data(), state.sections.GetCount(), heard, heard);
    }
}

void YDynamicEqDesign::RestartFrom(const double* last, const double* before) {
    // The detectors keep the level they had reached: started from silence,
    // a band's cut or boost would leave at once and come back as they rise.
    ClearStates(false);
    highPassFade = lowPassFade = YEqFade{};
    fadingCuts = false;
    for (YEqFade& fade : itemFades) fade = YEqFade{};
    leavingCount = ownLeavingCount = 0;
    fadingItems = false;
    const int32_t length = SamplesOf(kFadeSeconds, sampleRate);
    for (int32_t c = 0; c < channels; ++c) {
        PrimeChannel(c, last[c], before[c]);
        channelFades[c].Rise(0.0f, length);
    }
    fadingChannels = true;
}

void YDynamicEqDesign::TakeLeavingItemsFrom(YDynamicEqDesign& old, const YEqItemIndex& oldItems, int32_t length) {
    leavingCount = 0;
    const YEqItemIndex newItems(this);
    const int32_t shared = std::min(channels, old.channels);
    // Where each copy ran in the old design's chain: item j at (j + 1) m,
    // the copy at place r of its order behind item a (-1: first) at
    // (a + 1) m + 1 + r, between a and the item after it; copies of one band
    // and harmonic keep that order, so that what they add sums alike.
    const int32_t m = old.leavingCount + 2;
    const auto copyPlace = [&](int32_t r) { return (old.leavingItems[old.leavingOrder[r]].after + 1) * m + 1 + r; };
    int32_t* const sat = leavingPlaces.Data();
    // Those fading out go on, unless their band came back as it was (from
    // off, or from the type it took meanwhile, whose item then fades out in
    // its turn): then it takes their memories and rises from where they had
    // fallen to (once: a second copy of the band goes on fading), where,
    // coming in at once beside its own fading copy, it would be heard twice.
    // Back as another type or order, the band rises from nothing while its
    // copy goes on fading; so does a dynamic band back from a design whose
    // item of it followed no detector (off, or a pass band): a copy keeps
    // no detector, so the item's starts anew, and heard at once at the
    // copy's weight its cut or boost would leave in a sample.
    const auto hearsItsLevel = [&](int32_t i, int32_t j) {
        return !FollowsDetector(*items[i]) || (j >= 0 && FollowsDetector(*old.items[j]));
    };
    std::fill(takenBack.begin(), takenBack.end(), uint8_t(0));
    for (int32_t r = 0; r < old.leavingCount; ++r) {
        const int32_t k = old.leavingOrder[r];
        const YEqLeavingItem& was = old.leavingItems[k];
        if (!was.fade.Active()) continue;
        const int32_t i = newItems.Find(was.bandIndex, was.harmonic);
        const int32_t j = oldItems.Find(was.bandIndex, was.harmonic);
        if (i >= 0 && CopySoundsAs(was, *items[i], *this) && (j < 0 || !CopySoundsAs(was, *old.items[j], old)) &&
            items[i]->List(0).usedCount == was.sections.count && takenBack[i] == 0 && hearsItsLevel(i, j)) {
            for (int32_t c = 0; c < shared; ++c)
                std::copy_n(old.states[c]->LeavingItem(k), was.sections.count, states[c]->items[i]->sections.Data());
            itemFades[i].Rise(was.fade.Weight(), length, was.fade.Slope());
            takenBack[i] = 1;
            fadingItems = true;
            continue;
        }
        if (leavingCount == leavingCapacity) continue;
        YEqLeavingItem& l = leavingItems[leavingCount];
        l.sections = was.sections;
        std::copy_n(was.enables, 2, l.enables);
        l.bandIndex = was.bandIndex;
        l.harmonic = was.harmonic;
        l.code = was.code;
        l.alone = was.alone;
        sat[leavingCount] = copyPlace(r);
        l.fade = was.fade;
        l.own = -1;
        if (was.own >= 0 && ownLeavingCount < ownLeavingCapacity) {
            l.own = ownLeavingCount++;
            for (int32_t c = 0; c < channels; ++c)
                states[c]->ownLeaving[l.own] = c < shared ? old.states[c]->ownLeaving[was.own] : l.sections;
        }
        for (int32_t c = 0; c < shared; ++c)
            std::copy_n(old.states[c]->LeavingItem(k), was.sections.count, states[c]->LeavingItem(leavingCount));
        ++leavingCount;
    }
    // A pass item the new design lacks, or has as another type, any item
    // whose band became a pass type, and between designs of the bands as
    // set any item whose band was switched off or retyped, fades out where
    // it sat.
    for (int32_t j = 0; j < old.itemCount && leavingCount < leavingCapacity; ++j) {
        const YEqBandFilter& b = *old.items[j];
        const YEqFade& fade = old.itemFades[j];
        const float weight = fade.Weight();
        const int32_t i = newItems.Find(b.bandIndex, b.harmonic);
        if (!LeavesAsACopy(b, i >= 0 ? items[i] : nullptr, old, *this) || weight <= 0.0f) continue;
        YEqLeavingItem& l = leavingItems[leavingCount];
        const YEqSectionList& list = b.List(0);
        const YBiquad* sections[kMaxEqLeavingSections];
        const int32_t count = std::min(list.usedCount, kMaxEqLeavingSections);
        for (int32_t s = 0; s < count; ++s) sections[s] = &list[s].filter;
        CopySections(sections, count, l.sections);
        // A dynamic item made a pass band fades out from the gain it gave
        // out last, not from its set gain: what its detector added would
        // leave at once. Unlinked, each channel from its own.
        l.own = -1;
        if (!b.fixed && b.dynamic && !IsEqPassDesignCode(b.code)) {
            DesignLeavingAtGain(list, old.states[0]->items[j]->lastGiven, l.sections);
            if (HasOwnGains(b, old.channels) && ownLeavingCount < ownLeavingCapacity) {
                l.own = ownLeavingCount++;
                for (int32_t c = 0; c < channels; ++c) {
                    YEqLeavingSections& own = states[c]->ownLeaving[l.own];
                    own = l.sections;
                    const YEqSectionList& mine = b.List(c < shared ? c : 0);
                    if (c >= shared || mine.usedCount != own.count) continue;
                    for (int32_t s = 0; s < own.count; ++s)
                        std::copy_n(mine[s].filter.coefficients, 5, own.coefficients[s]);
                    DesignLeavingAtGain(mine, old.states[c]->items[j]->lastGiven, own);
                }
            }
        }
        std::copy_n(b.enables, 2, l.enables);
        l.bandIndex = b.bandIndex;
        l.harmonic = b.harmonic;
        l.code = b.code;
        l.alone = old.bandAlone >= 0;
        sat[leavingCount] = (j + 1) * m;
        l.fade.Fall(weight, length, fade.Slope());
        const int32_t wait = i >= 0 && itemFades[i].done < 0 ? -itemFades[i].done : crossingWait;
        if (wait > 0 && !fade.Active()) {
            // Its band's item, or the crossing, waits for a detector: the
            // band sounds as it did until that fades in, as the copy fades
            // out.
            l.fade.StartAfter(wait, weight, 0.0f, length);
        }
        for (int32_t c = 0; c < shared; ++c) {
            const YArray<BiquadState>& was = old.states[c]->items[j]->sections;
            std::copy_n(was.Data(), std::min(was.GetCount(), l.sections.count), states[c]->LeavingItem(leavingCount));
        }
        ++leavingCount;
    }
    // Each where its band's item runs, in the chain's order by band and
    // harmonic, which every design keeps: behind the items before that one,
    // and behind that one too, which hears the signal beside them.
    const auto before = [&](int32_t a, int32_t b) {
        const int32_t ka = ChainKey(leavingItems[a]), kb = ChainKey(leavingItems[b]);
        return ka != kb ? ka < kb : sat[a] < sat[b];
    };
    for (int32_t k = 0; k < leavingCount; ++k) {
        YEqLeavingItem& l = leavingItems[k];
        const int32_t key = ChainKey(l);
        int32_t low = 0, high = itemCount;
        while (low < high) {
            const int32_t mid = (low + high) / 2;
            if (ChainKey(*items[mid]) < key) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        l.after = low < itemCount && ChainKey(*items[low]) == key ? low : low - 1;
        int32_t r = k;
        for (; r > 0 && before(k, leavingOrder[r - 1]); --r) leavingOrder[r] = leavingOrder[r - 1];
        leavingOrder[r] = k;
    }
}

void YDynamicEq::TakePendingDesign() {
    if (pending_.load(std::memory_order_acquire) == nullptr) return;
    // The old set needs a free slot to retire into; without one the swap
    // waits for the next block rather than for the designer.
    if (current_ != nullptr) {
        bool free = false;
        for (std::atomic<YDynamicEqDesign*>& slot : retired_)
            free = free || slot.load(std::memory_order_acquire) == nullptr;
        if (!free) return;
    }
    YDynamicEqDesign* next = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr) return;
    if (current_ != nullptr) {
        next->TakeStateFrom(*current_, passedLast_, passedBefore_, dropping_);
        // A fade of dropped channels under way writes into the room the
        // running design holds: a design without the room takes it over.
        if (dropping_ != nullptr && next->droppedOutChannels < HeldChannels()) {
            std::swap(next->droppedOut, current_->droppedOut);
            std::swap(next->droppedOutChannels, current_->droppedOutChannels);
        }
        YDynamicEqDesign* retiring = KeepForDroppedChannels(*current_, *next);
        if (retiring != nullptr) Retire(retiring);
    }
    current_ = next;
    droppable_.store(next->itemCount + next->leavingCount, std::memory_order_release);
    droppableOwn_.store(next->ownGainItems + next->ownLeavingCount, std::memory_order_release);
    runningChannels_.store(next->channels, std::memory_order_release);
}

YDynamicEqDesign* YDynamicEq::KeepForDroppedChannels(YDynamicEqDesign& old, YDynamicEqDesign& next) {
    // Channels a design within faded out to the output that `next` takes on
    // again fade in there from what it gives them.
    for (int32_t l = 0; l < withinCount_; ++l)
        for (int32_t c = old.channels; c < next.channels; ++c)
            if (within_[l].feeds[c] == kToOutput) within_[l].feeds[c] = kToRunning;
    if (next.channels >= old.channels) return &old;
    const int32_t length = SamplesOf(kFadeSeconds, old.sampleRate);
    // A channel `old` had taken on, fading in from what the design fading it
    // out gives it, gives out its input crossfaded with `old`'s output by
    // v + (1 - v) w (v its fade in, w the fade out): the two designs give it
    // alike, as `old` took that one's memories. That weight, and its change
    // a sample.
    const auto joined = [&](int32_t c, float& weight, float& slope) {
        const YEqFade& in = old.channelFades[c];
        const YEqFade* out = dropping_ != nullptr && c < dropping_->channels ? &dropFades_[c] : nullptr;
        const float v = in.Weight(), w = out != nullptr && out->Active() ? out->Weight() : 0.0f;
        const float dw = out != nullptr && out->Active() ? out->Slope() : 0.0f;
        weight = v + (1.0f - v) * w;
        slope = in.Slope() * (1.0f - w) + (1.0f - v) * dw;
    };
    if (dropping_ != nullptr && (old.channels <= dropping_->channels || next.droppedOutChannels < old.channels ||
                                 !GivesAlike(old, *dropping_) || withinCount_ > 0)) {
        // A drop while one runs: the design fading out the first has these
        // channels too and has run on them all along, so they fade out on
        // it (beyond its channels, or without the room for `old`'s, they
        // switch at once). `old` retires. So also where `old` sounds
        // otherwise (another setting, a fade of its own): moved over to it,
        // the channels fading out would lose at once what that one gave.
        // Where `old` was still fading some of them in, and has the room,
        // all go on: see within_. Its channels beyond `old`'s stay on
        // `dropping_`.
        bool fadingIn = false;
        for (int32_t c = next.channels; c < old.channels && !fadingIn; ++c) fadingIn = old.channelFades[c].Active();
        // So also where `old` sounds otherwise on the channels it drops:
        // moved over to `dropping_` they would take at once what that one
        // gives, another setting's sound.
        const bool alike = GivesAlike(old, *dropping_);
        if ((fadingIn || !alike) && withinCount_ < kMaxWithin && (!alike || droppingFadesIn_) &&
            next.droppedOutChannels >= std::max(old.channels, HeldChannels())) {
            const int8_t place = int8_t(withinCount_);
            YWithin& w = within_[place];
            w.design = dropping_;
            w.fadesIn = droppingFadesIn_;
            for (int32_t c = 0; c < kMaxDynamicEqChannels; ++c) {
                w.fades[c] = dropFades_[c];
                w.feeds[c] = c < next.channels ? kToRunning : c < old.channels ? int8_t(place + 1) : kToOutput;
                dropFades_[c] = YEqFade{};
                if (c < next.channels || c >= old.channels) continue;
                dropFades_[c].Fall(1.0f, length);
                // `old` goes on fading in what it faded in from designs
                // within.
                for (int32_t l = 0; l < place; ++l)
                    if (within_[l].feeds[c] == kToRunning) within_[l].feeds[c] = int8_t(place + 1);
            }
            ++withinCount_;
            dropping_ = &old;
            dropFirst_ = next.channels;
            droppingFadesIn_ = true;
            return nullptr;
        }
        const int32_t end = std::min(old.channels, dropping_->channels);
        for (int32_t c = next.channels; c < end; ++c) {
            if (withinCount_ > 0 && c < dropFirst_) {
                // A channel `old` faded in from what a design within gives
                // it: `dropping_` goes on with that fade, heard whole as it
                // fades out; any other it fades out as `old` gave it.
                bool fromWithin = false;
                for (int32_t l = 0; l < withinCount_; ++l) {
                    YWithin& w = within_[l];
                    if (w.design == nullptr || w.feeds[c] != kToRunning || !w.fades[c].Active()) continue;
                    w.feeds[c] = int8_t(withinCount_);
                    fromWithin = true;
                }
                dropping_->channelFades[c] = fromWithin ? old.channelFades[c] : YEqFade{};
                if (fromWithin) {
                    dropFades_[c].Fall(1.0f, length);
                    continue;
                }
            }
            float weight, slope;
            joined(c, weight, slope);
            dropFades_[c].Fall(weight, length, slope);
        }
        dropFirst_ = std::min(dropFirst_, next.channels);
        return &old;
    }
    if (next.droppedOutChannels < old.channels) return &old;
    // The channels `next` drops fade out on `old`, from where they stood. A
    // drop while one runs on a design with fewer channels moves over to
    // `old`, which has them all: the channels the earlier one faded out for
    // `old` fade from what the two gave together, also those `next` keeps,
    // which fade in there from their input from then on.
    YDynamicEqDesign* const retiring = dropping_;
    for (int32_t c = next.channels; c < old.channels; ++c) {
        float weight, slope;
        joined(c, weight, slope);
        dropFades_[c].Fall(weight, length, slope);
    }
    if (retiring != nullptr) {
        for (int32_t c = dropFirst_; c < std::min(next.channels, retiring->channels); ++c) {
            if (!dropFades_[c].Active() || !next.channelFades[c].Active()) continue;
            float weight, slope;
            joined(c, weight, slope);
            next.channelFades[c].Rise(weight, length, slope);
            dropFades_[c] = YEqFade{};
        }
    }
    dropping_ = &old;
    dropFirst_ = next.channels;
    droppingFadesIn_ = false;
    return retiring;
}

bool YDynamicEq::Retire(YDynamicEqDesign*& design) {
    for (std::atomic<YDynamicEqDesign*>& slot : retired_) {
        if (slot.load(std::memory_order_acquire) != nullptr) continue;
        slot.store(design, std::memory_order_release);
        design = nullptr;
        return true;
    }
    return false;
}

int32_t YDynamicEq::HeldChannels() const {
    int32_t held = dropping_ != nullptr ? dropping_->channels : 0;
    for (int32_t l = 0; l < withinCount_; ++l)
        if (within_[l].design != nullptr) held = std::max(held, within_[l].design->channels);
    return held;
}

void YDynamicEq::KeepHeardIn(YDynamicEqDesign& d, const float* const* in, int32_t first, int32_t used, int32_t n) {
    for (int32_t c = first; c < used; ++c)
        if (d.channelFades[c].Active()) ipp::Copy_32f(in[c], d.fadeDry.Data() + (1 + c) * kDynamicEqChunk, n);
}

void YDynamicEq::FadeIn(YDynamicEqDesign& d, float* const* ran, int32_t first, int32_t used, int32_t n) {
    for (int32_t c = first; c < used; ++c) {
        YEqFade& fade = d.channelFades[c];
        if (!fade.Active()) continue;
        fade.CrossFade(d.fadeDry.Data() + (1 + c) * kDynamicEqChunk, ran[c], n);
        fade.Advance(n);
    }
}

void YDynamicEq::FadeWithin(int32_t level, const float* const* in, const float* const* sideChain, float* const* out,
                            int32_t n, int32_t channels) {
    YWithin& w = within_[level];
    if (w.design == nullptr) return;
    YDynamicEqDesign& d = *w.design;
    const int32_t used = std::min(channels, d.channels);
    bool fading = false;
    for (int32_t c = 0; c < used && !fading; ++c) fading = w.fades[c].Active();
    if (fading) {
        fading = false;
        float* ran[kMaxDynamicEqChannels];
        const int32_t stride = current_->droppedOutChannels;
        for (int32_t c = 0; c < used; ++c)
            ran[c] = current_->droppedOut.get() + ((1 + level) * stride + c) * kDynamicEqChunk;
        float* const trace = gainTrace;
        gainTrace = nullptr;
        ProcessChunk(d, in, sideChain, ran, n, used);
        gainTrace = trace;
        if (w.fadesIn) FadeIn(d, ran, 0, used, n);
        for (int32_t c = 0; c < used; ++c) {
            YEqFade& fade = w.fades[c];
            const int8_t to = w.feeds[c];
            YDynamicEqDesign* const taker = to == kToRunning        ? current_
                                            : to == withinCount_    ? dropping_
                                            : to >= 0 && to < level ? nullptr
                                            : to > level            ? within_[to].design
                                                                    : nullptr;
            if ((to >= 0 && taker == nullptr) || (taker != nullptr && !taker->channelFades[c].Active()))
                fade = YEqFade{};
            if (!fade.Active()) continue;
            float* const dry = taker != nullptr ? taker->fadeDry.Data() + (1 + c) * kDynamicEqChunk : out[c];
            fade.CrossFade(dry, ran[c], n);
            ipp::Copy_32f(ran[c], dry, n);
            fading = fade.Advance(n) || fading;
        }
    }
    if (fading || !Retire(w.design)) return;
    w = YWithin{};
    bool any = false;
    for (int32_t l = 0; l < withinCount_; ++l) any = any || within_[l].design != nullptr;
    if (!any) withinCount_ = 0;
}

void YDynamicEq::FadeDroppedChannels(const float* const* in, const float* const* sideChain, float* const* out,
                                     int32_t n, int32_t channels) {
    YDynamicEqDesign& d = *dropping_;
    const int32_t used = std::min(channels, d.channels);
    // Channels a newer design took on again fade in there from what this
    // one gives them, which the design then hears as their input.
    const int32_t taken = std::min(current_->channels, used);
    float* const heard = current_->fadeDry.Data() + kDynamicEqChunk;
    // Channels they took back fade in from their input, or what the designs
    // within give them, the oldest first.
    if (droppingFadesIn_) KeepHeardIn(d, in, dropFirst_, used, n);
    for (int32_t l = 0; l < withinCount_; ++l)
        if (within_[l].design != nullptr && within_[l].fadesIn)
            KeepHeardIn(*within_[l].design, in, 0, std::min(channels, within_[l].design->channels), n);
    for (int32_t l = 0; l < withinCount_; ++l) FadeWithin(l, in, sideChain, out, n, channels);
    bool fading = false;
    for (int32_t c = dropFirst_; c < used && !fading; ++c) fading = dropFades_[c].Active();
    if (fading) {
        fading = false;
        // The design runs on every channel it had, as it did, so that what
        // its detectors link stays as it was; only the dropped ones are heard.
        float* ran[kMaxDynamicEqChannels];
        for (int32_t c = 0; c < used; ++c) ran[c] = current_->droppedOut.get() + c * kDynamicEqChunk;
        // Its items are not the ones a gain trace is kept for.
        float* const trace = gainTrace;
        gainTrace = nullptr;
        ProcessChunk(d, in, sideChain, ran, n, used);
        gainTrace = trace;
        if (droppingFadesIn_) FadeIn(d, ran, dropFirst_, used, n);
        for (int32_t c = dropFirst_; c < used; ++c) {
            YEqFade& fade = dropFades_[c];
            if (c < taken && !current_->channelFades[c].Active()) fade = YEqFade{};
            if (!fade.Active()) continue;
            // `out` holds the input the channel passes, `heard` the input of
            // one taken on again.
            float* const dry = c < taken ? heard + c * kDynamicEqChunk : out[c];
            fade.CrossFade(dry, ran[c], n);
            ipp::Copy_32f(ran[c], dry, n);
            fading = fade.Advance(n) || fading;
        }
    }
    // It outlasts the designs within it, whose fades started before its own.
    if (fading || withinCount_ > 0) return;
    for (int32_t c = dropFirst_; c < d.channels; ++c) dropFades_[c] = YEqFade{};
    if (Retire(dropping_)) droppingFadesIn_ = false;
}

// ---------------------------------------------------------------------------
// Processing

void YDynamicEq::ProcessBlock(const float* const* in, const float* const* sideChain, float* const* out, int32_t n,
                              int32_t channels) {
    if (n <= 0 || channels <= 0) return;
    // A first design has no memories of an earlier moment to resume on.
    const bool ranBefore = current_ != nullptr;
    TakePendingDesign();
    // Nearly every block finds no request: a plain load spares it the
    // locked exchange.
    const uint32_t reset =
        resetRequest_.load(std::memory_order_acquire) == 0 ? 0u : resetRequest_.exchange(0, std::memory_order_acq_rel);
    if (current_ != nullptr && reset != 0) current_->ClearStates((reset & kResetDynamics) != 0);
    if (dropping_ != nullptr && reset != 0) dropping_->ClearStates((reset & kResetDynamics) != 0);
    for (int32_t l = 0; l < withinCount_ && reset != 0; ++l)
        if (within_[l].design != nullptr) within_[l].design->ClearStates((reset & kResetDynamics) != 0);
    if (reset & kResetDynamics) dynamicsStateValid_.store(false, std::memory_order_release);
    if (passedBy_) {
        passedBy_ = false;
        // Emptied by a reset, as one never run, it has no moment to resume
        // on and starts from silence as asked.
        if (ranBefore && reset == 0) {
            // What went by is not known: the signal held at its first sample.
            double last[kMaxDynamicEqChannels] = {};
            const int32_t known = std::min(channels, current_->channels);
            for (int32_t c = 0; c < known; ++c) last[c] = in[c][0];
            current_->RestartFrom(last, last);
            for (YEqFade& fade : dropFades_) fade = YEqFade{};
            for (YWithin& w : within_)
                for (YEqFade& fade : w.fades) fade = YEqFade{};
        }
    }

    const int32_t used = current_ == nullptr ? 0 : std::min(channels, current_->channels);
    for (int32_t c = used; c < channels; ++c) {
        if (in[c] != out[c]) ipp::Copy_32f(in[c], out[c], n);
        if (c >= kMaxDynamicEqChannels) continue;  // no design takes it on
        passedBefore_[c] = n >= 2 ? double(in[c][n - 2]) : passedLast_[c];
        passedLast_[c] = in[c][n - 1];
    }
    if (used == 0) return;

    const float* chunkIn[kMaxDynamicEqChannels];
    const float* chunkSide[kMaxDynamicEqChannels];
    float* chunkOut[kMaxDynamicEqChannels];
    // A design fading out channels the running one dropped hears them too.
    const int32_t reached = std::max(used, std::min(channels, HeldChannels()));
    for (int32_t done = 0; done < n; done += kDynamicEqChunk) {
        const int32_t m = std::min(kDynamicEqChunk, n - done);
        for (int32_t c = 0; c < reached; ++c) {
            chunkIn[c] = in[c] + done;
            chunkSide[c] = sideChain != nullptr && sideChain[c] != nullptr ? sideChain[c] + done : nullptr;
            chunkOut[c] = out[c] + done;
        }
        chunkStart_ = done;
        YDynamicEqDesign& d = *current_;
        // New channels fade in from their input.
        float* const heard = d.fadeDry.Data() + kDynamicEqChunk;
        if (d.fadingChannels)
            for (int32_t c = 0; c < used; ++c)
                if (d.channelFades[c].Active()) ipp::Copy_32f(chunkIn[c], heard + c * kDynamicEqChunk, m);
        // Before the running design, which may overwrite the input.
        if (dropping_ != nullptr) FadeDroppedChannels(chunkIn, chunkSide, chunkOut, m, channels);
        if (!d.fadingChannels) {
            ProcessChunk(d, chunkIn, chunkSide, chunkOut, m, used);
            continue;
        }
        ProcessChunk(d, chunkIn, chunkSide, chunkOut, m, used);
        bool fading = false;
        for (int32_t c = 0; c < d.channels; ++c) {
            YEqFade& fade = d.channelFades[c];
            if (!fade.Active()) continue;
            if (c < used) fade.CrossFade(heard + c * kDynamicEqChunk, chunkOut[c], m);
            fading = fade.Advance(m) || fading;
        }
        d.fadingChannels = fading;
    }
    dynamicsStateValid_.store(true, std::memory_order_release);
}

void YDynamicEq::ProcessChunk(YDynamicEqDesign& d, const float* const* in, const float* const* sideChain,
                              float* const* out, int32_t n, int32_t channels) {
    // The input as it came, for detectors that hear it after the output
    // has overwritten it.
    const float* inputCopy[kMaxDynamicEqChannels];
    for (int32_t c = 0; c < channels; ++c) {
        inputCopy[c] = in[c];
        if (d.anyMeasuresInput) {
            float* copy = d.scratch.Data() + c * kDynamicEqChunk;
            ipp::Copy_32f(in[c], copy, n);
            inputCopy[c] = copy;
        }
    }
    // A cut fading out is heard as a cut: its output is cleaned, or a broken
    // sample would ring on through the rest of the chunk.
    const bool cutsFade = d.fadingCuts;
    if (cutsFade) {
        float* dry = d.fadeDry.Data();
        for (int32_t c = 0; c < channels; ++c) {
            YDynamicEqChannel& state = *d.states[c];
            const float* src = in[c];
            if (RunFadingCut(d.highPass, state.highPass, d.leavingHighPass, state.leavingHighPass, d.highPassFade, src,
                             out[c], dry, n))
                src = out[c];
            if (!RunFadingCut(d.lowPass, state.lowPass, d.leavingLowPass, state.leavingLowPass, d.lowPassFade, src,
                              out[c], dry, n) &&
                src != out[c])
                ipp::Copy_32f(src, out[c], n);
        }
        const bool high = d.highPassFade.Advance(n), low = d.lowPassFade.Advance(n);
        d.fadingCuts = high || low;
    } else {
        for (int32_t c = 0; c < channels; ++c) {
            YDynamicEqChannel& state = *d.states[c];
            const float* src = in[c];
            if (d.highPass.on != 0) {
                BiquadCascadeFloat(d.highPass.sections, state.highPass, d.highPass.count, src, out[c], n, true);
                src = out[c];
            }
            if (d.lowPass.on != 0) {
                BiquadCascadeFloat(d.lowPass.sections, state.lowPass, d.lowPass.count, src, out[c], n, true);
            } else if (src != out[c]) {
                ipp::Copy_32f(src, out[c], n);
            }
        }
    }
    if (d.remembersHeard) {
        for (int32_t c = 0; c < channels; ++c) {
            YDynamicEqChannel& state = *d.states[c];
            state.heardBefore = n >= 2 ? double(out[c][n - 2]) : state.heardLast;
            state.heardLast = out[c][n - 1];
        }
    }
    if (d.itemCount == 0 && d.highPass.on == 0 && d.lowPass.on == 0 && !d.fadingItems && !cutsFade) return;

    const float saturation = this->saturation.load(std::memory_order_relaxed);
    if (d.detectorListenItem >= 0 && d.detectorListenItem < d.itemCount) {
        // The items run on as if heard, into buffers of their own, so that
        // their memories and detectors follow the signal: left stale they
        // would step when the detector is no longer heard alone. Past the
        // transient signal, which sits by the design's channels, not the
        // block's.
        float* ran[kMaxDynamicEqChannels];
        for (int32_t c = 0; c < channels; ++c) {
            ran[c] = d.scratch.Data() + (3 * d.channels + 1 + c) * kDynamicEqChunk;
            ipp::Copy_32f(out[c], ran[c], n);
        }
        ProcessItems(d, sideChain, inputCopy, ran, n, channels, saturation);
        const YEqBandFilter& item = *d.items[d.detectorListenItem];
        const float* sources[kMaxDynamicEqChannels];
        for (int32_t c = 0; c < channels; ++c)
            sources[c] = item.sideChain && sideChain[c] != nullptr ? sideChain[c]
                         : item.inputMeasurement                   ? inputCopy[c]
                                                                   : out[c];
        ListenToDetector(d, sources, out, n, channels);
    } else {
        ProcessItems(d, sideChain, inputCopy, out, n, channels, saturation);
    }
    if (d.fadingItems) {
        bool any = false;
        for (int32_t i = 0; i < d.itemCount; ++i) any = d.itemFades[i].Advance(n) || any;
        for (int32_t k = 0; k < d.leavingCount; ++k) any = d.leavingItems[k].fade.Advance(n) || any;
        d.fadingItems = any;
    }
    for (int32_t c = 0; c < channels; ++c) CleanOutput(out[c], n);
}

// In line in both its roads: on the common one a call of its own cost short
// blocks more than its set-up.
[[gnu::always_inline]] inline void YDynamicEq::ProcessItems(YDynamicEqDesign& d, const float* const* sideChain,
                                                            const float* const* inputCopy, float* const* out, int32_t n,
                                                            int32_t channels, float saturation) {
    const float* sources[kMaxDynamicEqChannels];
    heardAhead_ = nullptr;
    heardAheadItem_ = -1;
    // An item hears the output of the items before it unless it listens
    // to the side chain or to the input.
    const auto hearsOutput = [&](const YEqBandFilter& item) {
        if (item.inputMeasurement) return false;
        for (int32_t c = 0; c < channels; ++c)
            if (item.sideChain && sideChain[c] != nullptr) return false;
        return true;
    };
    if (d.plainPairs && channels == 2 && saturation < kMinSaturation && !d.fadingItems) {
        ProcessPlainPairs(d, out, n);
        return;
    }
    // Items fading out run behind the item they follow, which then cannot
    // hear the next item's detector for it.
    const bool leaving = d.fadingItems && d.leavingCount > 0;
    int32_t besideKey = -1;
    for (int32_t i = 0; i < d.itemCount; ++i) {
        if (leaving) RunLeavingItems(d, i - 1, out, n, channels, besideKey);
        YEqBandFilter& item = *d.items[i];
        // Its band's copies hear what it hears.
        if (leaving && HasCopyBeside(d, i, ChainKey(item), 0)) {
            KeepHeardBeside(d, out, n, channels);
            besideKey = ChainKey(item);
        }
        if (item.fixed || !item.dynamic) {
            if (d.shownItem >= i && d.shownItem < d.runEnd[i]) {
                shownLevel.store(0.0f, std::memory_order_relaxed);
                shownGain.store(0.0f, std::memory_order_relaxed);
            }
            if (saturation < kMinSaturation && !d.fadingItems) {
                // Static items in a row: one cascade per channel.
                const YDynamicEqDesign::StaticRun* pair = d.runs.Data() + i * d.channels;
                if (channels == 2 && n <= kShortBlock && pair[0].count == pair[1].count &&
                    pair[0].count <= kShortRunSections &&
                    d.runSections[pair[0].first] == d.runSections[pair[1].first]) {
                    RunStaticPair(d.runSections.Data() + pair[0].first, d.runStates.Data() + pair[0].first,
                                  d.runStates.Data() + pair[1].first, pair[0].count, out[0], out[1], n);
                    i = d.runEnd[i] - 1;
                    continue;
                }
                for (int32_t c = 0; c < channels; ++c) {
                    const YDynamicEqDesign::StaticRun& run = d.runs[i * d.channels + c];
                    if (run.count > 0)
                        BiquadCascadeFloatIndirect(d.runSections.Data() + run.first, d.runStates.Data() + run.first,
                                                   run.count, out[c], out[c], n, false);
                }
                i = d.runEnd[i] - 1;
                continue;
            }
            // One by one, an item switched on crossfaded in.
            const YEqFade* fade = d.fadingItems && d.itemFades[i].Active() ? &d.itemFades[i] : nullptr;
            for (int32_t c = 0; c < channels; ++c) {
                if (!ChannelEnabled(item, c)) continue;
                if (fade != nullptr) ipp::Copy_32f(out[c], d.fadeDry.Data(), n);
                RunList(item.List(0), d.states[c]->items[i]->sections.Data(), out[c], out[c], n, saturation);
                if (fade != nullptr) fade->CrossFade(d.fadeDry.Data(), out[c], n);
            }
            continue;
        }
        // An item that always hears the output before it needs no look
        // at the side chain or the input.
        const YDynamicEqDesign::PairItem* pairs = channels == 2 ? d.pairItems.Data() : nullptr;
        const bool heardOutput = pairs != nullptr && pairs[i].hearsOutput;
        for (int32_t c = 0; c < channels; ++c)
            sources[c] = heardOutput                                 ? out[c]
                         : item.sideChain && sideChain[c] != nullptr ? sideChain[c]
                         : item.inputMeasurement                     ? inputCopy[c]
                                                                     : out[c];
        // The next dynamic item's detector may hear this item's output as
        // it is made.
        const YDynamicEqDesign::PairItem* next = pairs != nullptr && i + 1 < d.itemCount ? pairs + i + 1 : nullptr;
        // A dynamic item taken back from its copy fading out rises from the
        // copy's weight, crossfaded on every channel it runs on.
        const YEqFade* fade = d.fadingItems && d.itemFades[i].Active() ? &d.itemFades[i] : nullptr;
        const bool hearNext = next != nullptr && next->linked && (next->hearsOutput || hearsOutput(*d.items[i + 1])) &&
                              saturation < kMinSaturation && !leaving && fade == nullptr;
        float* const dry = d.fadeDry.Data() + (1 + d.channels) * kDynamicEqChunk;
        if (fade != nullptr)
            for (int32_t c = 0; c < channels; ++c) ipp::Copy_32f(out[c], dry + c * kDynamicEqChunk, n);
        if (pairs != nullptr && pairs[i].linked) {
            ProcessLinkedPair(d, i, sources, out, n, hearNext);
        } else {
            ProcessDynamicItem(d, i, sources, out, n, channels, hearNext);
        }
        if (fade != nullptr)
            for (int32_t c = 0; c < channels; ++c) fade->CrossFade(dry + c * kDynamicEqChunk, out[c], n);
    }
    if (leaving) RunLeavingItems(d, d.itemCount - 1, out, n, channels, besideKey);
}

void YDynamicEq::RunLeavingItems(YDynamicEqDesign& d, int32_t after, float* const* out, int32_t n, int32_t channels,
                                 int32_t& besideKey) {
    float* dry = d.fadeDry.Data();
    for (int32_t r = 0; r < d.leavingCount; ++r) {
        const int32_t k = d.leavingOrder[r];
        YEqLeavingItem& item = d.leavingItems[k];
        if (item.after != after || !item.fade.Active()) continue;
        const int32_t key = ChainKey(item);
        const bool beside = key == besideKey;
        if (!beside && HasCopyBeside(d, after, key, r + 1)) {
            KeepHeardBeside(d, out, n, channels);
            besideKey = key;
        }
        for (int32_t c = 0; c < channels; ++c) {
            if (item.enables[c & 1] == 0) continue;
            const YEqLeavingSections& sections = item.own >= 0 ? d.states[c]->ownLeaving[item.own] : item.sections;
            if (beside) {
                const float* heard = d.HeardBeside(c);
                ipp::Copy_32f(heard, dry, n);
                RunLeavingSections(sections, d.states[c]->LeavingItem(k), dry, n);
                item.fade.AddCrossFaded(heard, dry, out[c], n);
                continue;
            }
            ipp::Copy_32f(out[c], dry, n);
            RunLeavingSections(sections, d.states[c]->LeavingItem(k), out[c], n);
            item.fade.CrossFade(dry, out[c], n);
        }
    }
}

const float* YDynamicEq::HearDetector(YDynamicEqDesign&, const YEqBandFilter& constItem, YEqItemChannelState& state,
                                      const float* source, float* buffer, int32_t n) {
    // The kernels keep their block tables in the sections; the item
    // belongs to the audio thread while its set is current.
    YEqBandFilter& item = const_cast<YEqBandFilter&>(constItem);
    const float* x = source;
    if (item.sideHighPassOn) {
        BiquadRunFloat(&item.sideHighPass, &state.sideHighPass, x, buffer, n);
        x = buffer;
    }
    if (item.sideLowPassOn) {
        BiquadRunFloat(&item.sideLowPass, &state.sideLowPass, x, buffer, n);
        x = buffer;
    }
    if (item.mode != kEqEntireSpectrum && item.detectorList.usedCount > 0) {
        RunList(item.detectorList, state.detectorSections.Data(), x, buffer, n, 0.0f);
    } else if (x != buffer) {
        ipp::Copy_32f(x, buffer, n);
    }
    return buffer;
}

void YDynamicEq::ListenToDetector(YDynamicEqDesign& d, const float* const* source, float* const* out, int32_t n,
                                  int32_t channels) {
    const int32_t index = d.detectorListenItem;
    const YEqBandFilter& item = *d.items[index];
    float* heard = d.scratch.Data() + channels * kDynamicEqChunk;
    float peak = 0.0f;
    for (int32_t c = 0; c < channels; ++c) {
        HearDetector(d, item, *d.states[c]->listened, source[c], heard, n);
        ipp::Copy_32f(heard, out[c], n);
        float channelPeak = 0.0f, low = 0.0f;
        ipp::MinMax_32f(heard, n, &low, &channelPeak);
        peak = std::max({peak, channelPeak, -low});
    }
    if (index == d.shownItem) shownLevel.store(peak, std::memory_order_relaxed);
}

YEqLinkWeights EqLinkWeights(double link, int32_t channels) {
    const double c = channels < 1 ? 1.0 : double(channels);
    return {2.0 * (1.0 - link + link / c), 2.0 * link / c};
}

void YDynamicEq::ProcessDynamicItem(YDynamicEqDesign& d, int32_t index, const float* const* source, float* const* out,
                                    int32_t n, int32_t channels, bool hearNext) {
    if (channels == 2 && d.pairItems[index].linked) {
        ProcessLinkedPair(d, index, source, out, n, hearNext);
        return;
    }
    YEqBandFilter& item = *d.items[index];
    float* detector[kMaxDynamicEqChannels];
    for (int32_t c = 0; c < channels; ++c) {
        detector[c] = d.scratch.Data() + (channels + c) * kDynamicEqChunk;
        HearDetector(d, item, *d.states[c]->items[index], source[c], detector[c], n);
        SquareSafely(detector[c], n);
    }
    const bool shown = index == d.shownItem;
    float* amplitudes = d.scratch.Data() + 3 * channels * kDynamicEqChunk;
    if (item.perChannel && channels >= 2) {
        const double v = item.link;
        const YEqLinkWeights weights = EqLinkWeights(v, channels);
        const double own = weights.own, other = weights.other;
        for (int32_t j = 0; j < channels; ++j) {
            if (channels == 2 && !ChannelEnabled(item, j)) continue;
            float* mix = d.scratch.Data() + (2 * channels + j) * kDynamicEqChunk;
            if (std::fabs(v) >= 1e-10) {
                std::fill(mix, mix + n, 0.0f);
                for (int32_t k = 0; k < channels; ++k) {
                    double w = k == j ? own : other;
                    if (item.linkGridEnabled && j < item.linkGrid.size && k < item.linkGrid.size) {
                        const double g = item.linkGrid.At(j, k);
                        w *= g * g;
                    }
                    VecAddScaled(mix, detector[k], n, static_cast<float>(w));
                }
            } else {
                ipp::MulC_32f(detector[j], 2.0f, mix, n);
            }
            YEqItemChannelState& state = *d.states[j]->items[index];
            ComputeGain(d, index, state, mix, n, shown && j == 0);
            d.lastGains[index * d.channels + j].store(static_cast<float>(state.lastTotal), std::memory_order_relaxed);
            BiquadState* states[1] = {state.sections.Data()};
            float* data[1] = {out[j]};
            RunModulated(item.List(j), states, data, 1, n, mix, amplitudes, d.amplitudes.Data(),
                         saturation.load(std::memory_order_relaxed));
        }
        return;
    }
    float* mix = d.scratch.Data() + 2 * channels * kDynamicEqChunk;
    ipp::Copy_32f(detector[0], mix, n);
    for (int32_t c = 1; c < channels; ++c) ipp::Add_32f_I(detector[c], mix, n);
    if (channels != 2) ipp::MulC_32f_I(EqLinkedPowerScale(channels), mix, n);
    YEqItemChannelState& state = *d.states[0]->items[index];
    ComputeGain(d, index, state, mix, n, shown);
    BiquadState* states[kMaxDynamicEqChannels];
    float* data[kMaxDynamicEqChannels];
    int32_t running = 0;
    for (int32_t c = 0; c < channels; ++c) {
        d.lastGains[index * d.channels + c].store(static_cast<float>(state.lastTotal), std::memory_order_relaxed);
        if (!ChannelEnabled(item, c)) continue;
        states[running] = d.states[c]->items[index]->sections.Data();
        data[running++] = out[c];
    }
    RunModulated(item.List(0), states, data, running, n, mix, amplitudes, d.amplitudes.Data(),
                 saturation.load(std::memory_order_relaxed));
}

void YDynamicEq::ProcessLinkedPair(YDynamicEqDesign& d, int32_t index, const float* const* source, float* const* out,
                                   int32_t n, bool hearNext) {
    const YDynamicEqDesign::PairItem& pair = d.pairItems[index];
    YEqBandFilter& item = *pair.item;
    YEqItemChannelState& left = *pair.left;
    YEqItemChannelState& right = *pair.right;
    // Two power buffers take turns: an item reads its own while it hears
    // into the other for the next.
    float* const scratch = d.scratch.Data();
    float* first = scratch + 4 * kDynamicEqChunk;
    float* mix = first;
    if (heardAheadItem_ == index) {
        mix = heardAhead_;
    } else {
        HearLinkedPair(pair, source[0], source[1], mix, n);
    }
    heardAheadItem_ = -1;
    float* amplitudes = scratch + 6 * kDynamicEqChunk;
    const bool onePeak = pair.onePeak;
    const float amplitudeScale = pair.amplitudeScale;
    float* exponents = onePeak ? amplitudes : nullptr;
    bool scaled = exponents != nullptr;
    if (pair.onePass && index != d.shownItem) {
        PairGain(pair, index, mix, n, exponents);
    } else {
        scaled = ComputeGain(d, index, left, mix, n, index == d.shownItem, exponents, amplitudeScale);
    }
    StorePairTotal(d, index);
    const float drive = saturation.load(std::memory_order_relaxed);
    if (onePeak && ChannelEnabled(item, 0) && ChannelEnabled(item, 1) && drive < kMinSaturation) {
        // The one peaking section, with hearNext the next item's detector on
        // its output.
        // The kernel takes the amplitudes' exponentials itself.
        if (!scaled) ipp::MulC_32f(mix, amplitudeScale, amplitudes, n);
        const YDynamicEqDesign::PairItem* next = hearNext ? &d.pairItems[index + 1] : nullptr;
        float* power = mix == first ? first + kDynamicEqChunk : first;
        RunPeakPair(pair, amplitudes, out, n, next, power);
        if (hearNext) {
            heardAhead_ = power;
            heardAheadItem_ = index + 1;
        }
        return;
    }
    BiquadState* states[2];
    float* data[2];
    int32_t running = 0;
    for (int32_t c = 0; c < 2; ++c) {
        if (!ChannelEnabled(item, c)) continue;
        states[running] = (c == 0 ? left : right).sections.Data();
        data[running++] = out[c];
    }
    RunModulated(item.List(0), states, data, running, n, mix, amplitudes, d.amplitudes.Data(), drive, scaled);
}

void YDynamicEq::ProcessPlainPairs(YDynamicEqDesign& d, float* const* out, int32_t n) {
    // Two power buffers take turns: an item reads its own while its peaking
    // section hears into the other for the next item.
    float* const scratch = d.scratch.Data();
    float* mix = scratch + 4 * kDynamicEqChunk;
    float* power = mix + kDynamicEqChunk;
    float* amplitudes = scratch + 6 * kDynamicEqChunk;
    const YDynamicEqDesign::PairItem* pairs = d.pairItems.Data();
    const int32_t count = d.itemCount;
    HearLinkedPair(pairs[0], out[0], out[1], mix, n);
    for (int32_t i = 0; i < count; ++i) {
        const YDynamicEqDesign::PairItem& pair = pairs[i];
        PairGain(pair, i, mix, n, amplitudes);
        StorePairTotal(d, i);
        RunPeakPair(pair, amplitudes, out, n, i + 1 < count ? pairs + i + 1 : nullptr, power);
        std::swap(mix, power);
    }
}

// In line in both its callers: at short blocks its call cost more than its
// own steps.
[[gnu::always_inline]] inline void YDynamicEq::PairGain(const YDynamicEqDesign::PairItem& pair, int32_t index,
                                                        float* buffer, int32_t n, float* exponents) {
    YEqItemChannelState& state = *pair.left;
    const bool keepPeak = DetectLevelMended(*pair.processor, state.detector, buffer, n, true);
    float peak;
    const float extreme = exponents != nullptr
                              ? kShapePasses[pair.shapeForm](buffer, n, pair.term, pair.depth, pair.limit, pair.gain,
                                                             exponents, pair.amplitudeScale, peak)
                              : ShapeScaleLimitAndLift(buffer, n, pair.squares, pair.thresholded, pair.term, pair.depth,
                                                       pair.limit, pair.gain, nullptr, pair.amplitudeScale, peak);
    if (keepPeak) state.detector.blockPeak = peak;
    state.lastTotal = extreme + pair.itemGain;
    state.lastGiven = buffer[n - 1];
    if (gainTrace != nullptr) ipp::Copy_32f(buffer, gainTrace + index * gainTraceStride + chunkStart_, n);
}

bool YDynamicEq::ComputeGain(YDynamicEqDesign& d, int32_t index, YEqItemChannelState& state, float* buffer, int32_t n,
                             bool shown, float* exponents, float scale) {
    YEqBandFilter& item = *d.items[index];
    if (item.delay >= 1) {
        float* line = state.delayLine.Data();
        const int32_t length = state.delayLine.GetCount();
        int32_t p = state.delayPosition;
        for (int32_t i = 0; i < n; ++i) {
            const float delayed = line[p];
            line[p] = buffer[i];
            buffer[i] = delayed;
            if (++p == length) p = 0;
        }
        state.delayPosition = p;
    }
    float* transient = d.scratch.Data() + 3 * d.channels * kDynamicEqChunk;
    if (item.transientOn) state.transient.Run(item.transientSetup, buffer, transient, n);
    // The detector answers in amplitude; the shapes work on power. The
    // squared shape takes the root of that power straight back, so with
    // nothing between it keeps the amplitude (the root of a rounded square
    // is the value itself).
    const bool amplitude = item.shape == kEqShapeSquared && !item.levelFactorOn && !item.transientOn;
    const float term = item.thresholdTerm;
    const bool onePass = !shown && !item.levelFactorOn && !item.transientOn && !item.gainShapeOn &&
                         (item.shape == kEqShapeLinear || amplitude);
    const bool keepPeak = DetectLevelMended(*item.processor, state.detector, buffer, n, onePass);
    if (onePass) {
        // The common shapes with nothing between: one pass.
        float peak;
        const float extreme = ShapeScaleLimitAndLift(buffer, n, !amplitude, term > kThresholdActive, term,
                                                     static_cast<float>(item.depth), static_cast<float>(item.rawDepth),
                                                     static_cast<float>(item.gain), exponents, scale, peak);
        if (keepPeak) state.detector.blockPeak = peak;
        state.lastTotal = extreme + item.gain;
        state.lastGiven = buffer[n - 1];
        if (gainTrace != nullptr && &state == d.states[0]->items[index])
            ipp::Copy_32f(buffer, gainTrace + index * gainTraceStride + chunkStart_, n);
        return exponents != nullptr;
    }
    if (!amplitude) ipp::Sqr_32f_I(buffer, n);
    if (item.levelFactorOn) ipp::MulC_32f_I(static_cast<float>(item.levelFactor), buffer, n);
    if (item.transientOn) {
        ipp::MulC_32f_I(1.0f - item.transient, buffer, n);
        VecAddScaled(buffer, transient, n, item.transient);
    }
    if (shown) {
        float peak = 0.0f;
        ipp::Max_32f(buffer, n, &peak);
        shownLevel.store(amplitude ? peak * peak : peak, std::memory_order_relaxed);
    }
    switch (item.shape) {
        case kEqShapeSquared:
            if (!amplitude) ipp::Sqrt_32f_I(buffer, n);
            [[fallthrough]];
        case kEqShapeLinear:
            if (term > kThresholdActive) {
                ipp::AddC_32f_I(-term, buffer, n);
                ipp::Threshold_LT_32f_I(buffer, n, 0.0f);
            }
            break;
        default:
            for (int32_t i = 0; i < n; ++i)
                buffer[i] = std::clamp((std::log(buffer[i] + kLogLevelFloor) - term) * (-1.0f / term), 0.0f, 1.0f);
            break;
    }
    if (item.gainShapeOn)
        for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<float>(item.gainShape.ValueAt(buffer[i]));
    const float extreme = ScaleLimitAndLift(buffer, n, static_cast<float>(item.depth),
                                            static_cast<float>(item.rawDepth), static_cast<float>(item.gain));
    if (shown) shownGain.store(extreme, std::memory_order_relaxed);
    state.lastTotal = extreme + item.gain;
    state.lastGiven = buffer[n - 1];
    if (gainTrace != nullptr && &state == d.states[0]->items[index])
        ipp::Copy_32f(buffer, gainTrace + index * gainTraceStride + chunkStart_, n);
    return false;
}

}  // namespace lh::dsp
