// The level detector of YDynamicsProcessor: smoothing, hold, attack and
// release, and the programme-dependent release time.
#include "dsp/dynamics/YDynamicsProcessor.h"

#include "platform/ipp/VectorMath.h"
#include "platform/ipp/VectorStats.h"
#include "simd/kernels/KernelTable.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace ipp = lh::platform::ipp;

namespace {

constexpr double kTiny = 1e-10;
constexpr double kLogOffset = 1e-15;
// The log laws run in chunks of this many samples, their logarithms on the
// stack.
constexpr int32_t kLogChunk = 256;
// Levels below this are 0: a linear release decays geometrically and would
// otherwise reach denormal floats after some thousands of silent samples.
constexpr double kLevelFlush = 1e-30;

using lh::simd::ReleaseTimeLaw;

double CoefficientOf(double samples) { return lh::simd::ReleaseCoefficientOf(samples); }

// Counts a call; true on every sixteenth, when the time is recomputed.
bool TimeIsDue(YDetectorState& state) {
    if (++state.releaseTimeCounter < kReleaseTimePeriod) return false;
    state.releaseTimeCounter = 0;
    return true;
}

// ln(x + 1e-15) of a chunk: the logarithm the laws compare and step with.
void OffsetLogs(const float* x, float* logs, int32_t m) { OffsetLevelLogs(x, logs, m, float(kLogOffset)); }

// The largest value, 0 for a block whose values are all below it; a NaN
// anywhere is passed over, as the level read ignores it.
float PeakOf(const float* b, int32_t n) {
    __m128 top = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) top = _mm_max_ps(_mm_loadu_ps(b + i), top);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, top);
    float peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i) peak = b[i] > peak ? b[i] : peak;
    return peak;
}

// A law on its due call, as the rise-and-fall kernel takes it in line.
template <ReleaseTimeLaw kLaw>
double ReleaseTimeOf(const YReleaseTimeParameters& r, YDetectorState& state, double coefficient, double y) {
    if (!TimeIsDue(state)) return coefficient;
    return lh::simd::NextReleaseCoefficient(kLaw, r, state.releaseTimeSamples, coefficient, y);
}

// The release time in samples that the automatic laws carry on from: the
// time they kept while they ran (the coefficient in force is its own), else
// the time of the coefficient another law left; 0 for none.
double ReleaseTimeOfCoefficient(double kept, double coefficient) {
    if (kept > 0 && CoefficientOf(kept) == coefficient) return kept;
    if (!(coefficient > 0 && coefficient < 1)) return 0;
    return -1 / std::log(coefficient);
}

}  // namespace

double ReleaseTimeFixed(const YReleaseTimeParameters&, YDetectorState& state, double coefficient, double) {
    TimeIsDue(state);
    return coefficient;
}

double ReleaseTimeAutomatic(const YReleaseTimeParameters& r, YDetectorState& state, double coefficient, double y) {
    return ReleaseTimeOf<ReleaseTimeLaw::Automatic>(r, state, coefficient, y);
}

double ReleaseTimeAutomaticFast(const YReleaseTimeParameters& r, YDetectorState& state, double coefficient, double y) {
    return ReleaseTimeOf<ReleaseTimeLaw::AutomaticFast>(r, state, coefficient, y);
}

double ReleaseTimeSquareRoot(const YReleaseTimeParameters& r, YDetectorState& state, double coefficient, double y) {
    return ReleaseTimeOf<ReleaseTimeLaw::SquareRoot>(r, state, coefficient, y);
}

double ReleaseTimeProportional(const YReleaseTimeParameters& r, YDetectorState& state, double coefficient, double y) {
    return ReleaseTimeOf<ReleaseTimeLaw::Proportional>(r, state, coefficient, y);
}

double ReleaseTimeProportionalFromZero(const YReleaseTimeParameters& r, YDetectorState& state, double coefficient,
                                       double y) {
    return ReleaseTimeOf<ReleaseTimeLaw::ProportionalFromZero>(r, state, coefficient, y);
}

YDynamicsProcessor::YDynamicsProcessor() { ResetCurves(); }

void YDynamicsProcessor::ResetCurves() {
    for (YEnvelope* curve : {&attackCurve_, &releaseCurve_}) {
        curve->FreePoints();
        curve->AdvanceChangeCounter();
        curve->MinY = 0;
        curve->MaxY = 4;
        curve->SetLine(1, 1);
    }
}

void YDynamicsProcessor::UpdateDetector(const YDetectorSettings& s) {
    DetectorCore& d = detector_;
    const double sr = s.SampleRate;
    d.sampleRate = sr;
    d.attackCoefficient = CoefficientOf(s.Attack * sr);
    d.floorLevel = s.FloorLevel;
    YReleaseTimeParameters& r = d.releaseParameters;
    r.minimumRelease = std::max({s.Attack, 0.001, s.ReleaseMin});
    r.release = s.Release;
    r.threshold = s.Threshold;
    r.sampleRate = sr;

    d.rmsLength = std::min(s.RMSLength * sr, double(YMovingAverage::kMaxLength));
    d.windowRMS = s.TrueRMS;
    d.smoothingOff = std::fabs(d.rmsLength) < kTiny;
    if (!d.smoothingOff && !s.TrueRMS) {
        d.feedback = std::exp(-1.0 / d.rmsLength);
        d.inputWeight = 1 - d.feedback;
    }
    const double hold = std::min(s.PeakHold * sr, double(YSlidingMaximum::kMaxLength - 1));
    d.holdDecay = CoefficientOf(hold);
    d.holdLength = static_cast<int32_t>(std::nearbyint(hold));
    d.trueHold = d.holdLength >= 2 && s.TrueHold;
    d.limit = s.LimitLevel;

    if (s.AttackMode == kDetectorModeCustom || s.AttackMode == kDetectorModeCustomLog) {
        attackSegments_.Build(attackCurve_, false, false);
    }
    if (s.ReleaseMode == kDetectorModeCustom || s.ReleaseMode == kDetectorModeCustomLog) {
        releaseSegments_.Build(releaseCurve_, false, false);
    }
    d.attack = AttackLawOf(s.AttackMode);
    d.release = ReleaseLawOf(s.ReleaseMode);
    d.rootMaximum = d.trueHold && d.windowRMS && !d.smoothingOff;
    d.linearRiseLogFall = d.attack.law == DetectorLawLinear && d.release.law == DetectorLawLog &&
                          !(d.limit && d.floorLevel <= 1e-5) && !(d.floorLevel > 1e-5);

    d.releaseTimeMode = s.ReleaseTimeMode;
    const double aboveRange = std::max(1 - s.Threshold, kTiny);
    switch (s.ReleaseTimeMode) {
        case kReleaseAutomatic:
        case kReleaseAutomaticFast:
            r.release *= sr;
            r.minimumRelease *= sr;
            r.upStep = kReleaseTimePeriod * s.AutoReleaseSpeed;
            r.downStep = -r.upStep;
            d.releaseTimeFunction =
                s.ReleaseTimeMode == kReleaseAutomatic ? ReleaseTimeAutomatic : ReleaseTimeAutomaticFast;
            d.releaseTimeLaw =
                s.ReleaseTimeMode == kReleaseAutomatic ? ReleaseTimeLaw::Automatic : ReleaseTimeLaw::AutomaticFast;
            break;
        case kReleaseLinear1:
            r.downStep = 1 / aboveRange;
            r.upStep = std::max(r.release - r.minimumRelease, 0.0);
            d.releaseTimeFunction = ReleaseTimeSquareRoot;
            d.releaseTimeLaw = ReleaseTimeLaw::SquareRoot;
            break;
        case kReleaseLinear2:
        case kReleaseOpto:
            r.downStep = s.ReleaseTimeMode == kReleaseLinear2 ? (r.release - r.minimumRelease) / aboveRange
                                                              : (r.minimumRelease - r.release) / aboveRange;
            if (s.ReleaseTimeMode == kReleaseOpto) r.minimumRelease = r.release;
            d.releaseTimeFunction =
                std::fabs(s.Threshold) >= kTiny ? ReleaseTimeProportional : ReleaseTimeProportionalFromZero;
            d.releaseTimeLaw =
                std::fabs(s.Threshold) >= kTiny ? ReleaseTimeLaw::Proportional : ReleaseTimeLaw::ProportionalFromZero;
            break;
        default:
            d.releaseTimeMode = kReleaseManual;
            d.releaseTimeFunction = ReleaseTimeFixed;
            d.releaseTimeLaw = ReleaseTimeLaw::Fixed;
            d.fixedReleaseCoefficient = CoefficientOf(s.Release * sr);
            break;
    }
}

void YDynamicsProcessor::ResetDetectorState(YDetectorState& st) const {
    st.settleFloor = -1.0;
    st.smoothingState = st.level = st.blockPeak = 0;
    st.fallingLog = 0;
    st.fallingLevel = -1.0;
    st.attackCoefficient = st.releaseCoefficient = st.releaseTimeSamples = 0;
    st.releaseTimeCounter = 0;
    st.movingAverage.Reset();
    st.slidingMaximum.Clear();
}

int32_t YDynamicsProcessor::ApplyToDetectorState(YDetectorState& st) {
    const DetectorCore& d = detector_;
    // A running state goes on with the release it has: new settings change
    // the law the release follows, not where it stands. Started afresh (a
    // release time of 0 is a release of 0 samples), the level would drop to
    // the input at once, a step of the gain. The sixteen-sample count runs
    // on too, so that settings moved before every short block still leave
    // the release time due. A state just reset has a count and a
    // coefficient of 0, so it starts from 0 as before.
    st.owner = this;
    st.attackCoefficient = d.attackCoefficient;
    if (!d.smoothingOff && d.windowRMS) st.movingAverage.SetLength(std::max(d.rmsLength, 1.0));
    if (d.trueHold) st.slidingMaximum.SetLength(uint32_t(d.holdLength + 1), false);
    if (d.releaseTimeMode == kReleaseAutomatic || d.releaseTimeMode == kReleaseAutomaticFast) {
        st.releaseTimeSamples = ReleaseTimeOfCoefficient(st.releaseTimeSamples, st.releaseCoefficient);
    }
    if (d.releaseTimeMode == kReleaseManual) st.releaseCoefficient = d.fixedReleaseCoefficient;
    return d.releaseTimeMode;
}

void YDynamicsProcessor::DetectLevel(YDetectorState& st, float* b, int32_t n) {
    if (n <= 0) return;
    DetectLevelLeavingPeak(st, b, n);
    st.blockPeak = PeakOf(b, n);
}

void YDynamicsProcessor::DetectLevelLeavingPeak(YDetectorState& st, float* b, int32_t n) {
    if (n <= 0) return;
    const DetectorCore& d = detector_;
    if (d.rootMaximum) {
        MovingRootMaximum(st.movingAverage, st.slidingMaximum, b, n);
    } else {
        Smooth(st, b, n);
        ipp::Sqrt_32f_I(b, n);
        if (d.trueHold) HoldExactly(st, b, n);
    }
    // The linear rise takes its logarithm only where a fall needs it.
    if (d.linearRiseLogFall) {
        LinearRiseLogFall(st, b, n);
    } else {
        AttackAndRelease(st, b, n);
    }
}

void YDynamicsProcessor::Smooth(YDetectorState& st, float* b, int32_t n) const {
    const DetectorCore& d = detector_;
    const bool decayingHold = !d.trueHold && d.holdLength >= 1;
    double y = st.smoothingState;
    if (!d.smoothingOff && !decayingHold) {
        if (d.windowRMS) {
            st.movingAverage.Process(b, b, n);
        } else {
            st.smoothingState = OnePoleRunFloat(b, b, n, d.inputWeight, d.feedback, st.smoothingState);
        }
        return;
    }
    if (!decayingHold) return;
    if (d.smoothingOff) {
        for (int32_t i = 0; i < n; ++i) b[i] = float(y = std::max(d.holdDecay * y, double(b[i])));
    } else if (d.windowRMS) {
        for (int32_t i = 0; i < n; ++i) {
            st.movingAverage.Push(b + i, 1);
            b[i] = float(y = std::max(std::max(d.holdDecay * y, 0.0), st.movingAverage.GetMean()));
        }
    } else {
        const float weight = float(d.inputWeight);
        for (int32_t i = 0; i < n; ++i) {
            const double x = b[i] * weight;
            b[i] = float(y = std::max(d.feedback * y + x, d.holdDecay * y));
        }
    }
    st.smoothingState = y;
}

void YDynamicsProcessor::HoldExactly(YDetectorState& st, float* b, int32_t n) const {
    YSlidingMaximum::Pass window(st.slidingMaximum);
    if (!window.Valid()) return;
    window.Run(b, n);
}

// Both laws logarithmic with a fixed release: the level lives in its
// logarithm, so the samples' steps run on logarithms alone and the levels
// come out of one vector exponential per chunk. "Rising" compares the
// logarithms (a flushed level of 0 rises for any positive input), which
// differs from comparing the levels only where the two coefficients give
// steps within rounding of each other.
void YDynamicsProcessor::LogLawAttackAndRelease(YDetectorState& st, float* b, int32_t n, double lambda) const {
    const double release = st.releaseCoefficient;
    const double flushLog = std::log(kLevelFlush);
    bool flushed = !(st.level >= kLevelFlush);
    float logs[kLogChunk];
    for (int32_t start = 0; start < n; start += kLogChunk) {
        const int32_t m = std::min(kLogChunk, n - start);
        float* x = b + start;
        OffsetLogs(x, logs, m);
        for (int32_t i = 0; i < m; ++i) {
            const double logIn = logs[i];
            const bool rising = flushed ? x[i] > 0 : lambda < logIn;
            lambda = logIn + (rising ? st.attackCoefficient : release) * (lambda - logIn);
            flushed = !(lambda >= flushLog);
            x[i] = float(lambda);
        }
        VecExp(x, x, m);
        for (int32_t i = 0; i < m; ++i) x[i] = x[i] >= float(kLevelFlush) ? x[i] : 0.0f;
        st.releaseTimeCounter = decltype(st.releaseTimeCounter)((st.releaseTimeCounter + m) % kReleaseTimePeriod);
    }
    const double y = std::exp(lambda);
    st.level = y >= kLevelFlush ? y : 0.0;
}

// Linear attack with logarithmic release (the "Fast" mode both ways, the
// detectors' default). A rising run steps the level itself, a falling run
// its logarithm alone, each as c v + (1 - c) target so that only one
// product and one sum wait for the last step; the other form is made only where a run turns, and
// the falling levels come out of one vector exponential per chunk. Falling
// runs test "rising" on the logarithms, which differs from comparing the
// levels only where input and level agree to the float logarithm's
// rounding, and both steps then land on the input.
// Inside DetectLevel, its one caller: a call and its register saves cost
// short blocks more than the steps they wrap.
[[gnu::always_inline]] inline void YDynamicsProcessor::LinearRiseLogFall(YDetectorState& st, float* b,
                                                                         int32_t n) const {
    const DetectorCore& d = detector_;
    // A block that ended falling left its logarithm: go on from it while
    // nobody has set the level since.
    const bool resumed = st.fallingLevel >= 0.0 && st.fallingLevel == st.level;
    lh::simd::RiseFallRun run{};
    run.level = st.level;
    run.logLevel = resumed ? st.fallingLog : 0.0;  // else taken when a falling run first needs it
    run.attack = st.attackCoefficient;
    run.release = st.releaseCoefficient;
    run.falling = resumed ? 1 : 0;
    run.logStale = resumed ? 0 : 1;
    int32_t counter = st.releaseTimeCounter;
    const bool fixedRelease = d.releaseTimeLaw == ReleaseTimeLaw::Fixed;
    lh::simd::RiseFallRelease timing{d.releaseTimeLaw, &d.releaseParameters, st.releaseTimeSamples, 0,
                                     kReleaseTimePeriod};
    float logs[kLogChunk];
    float fallen[kLogChunk];
    for (int32_t start = 0; start < n; start += kLogChunk) {
        const int32_t m = std::min(kLogChunk, n - start);
        float* x = b + start;
        OffsetLogs(x, logs, m);
        // The release never changes, or changes inside the run at each
        // sample at which its time is due: that sample's level picks the
        // next coefficient. The count goes on as the due samples keep it.
        timing.due = kReleaseTimePeriod - 1 - counter;  // the first due sample of the chunk
        const int32_t fell = LinearRiseLogFallRun(&run, x, logs, x, fallen, m, fixedRelease ? nullptr : &timing);
        counter = (counter + m) % kReleaseTimePeriod;
        if (fell == 0) continue;  // every level made as it rose
        TakeFallenLevels(x, fallen, m, float(kLevelFlush));
    }
    st.fallingLevel = -1.0;
    double p = run.level;
    if (run.falling != 0) {
        // The last output is the level in float; the logarithm carries on.
        p = b[n - 1];
        st.fallingLog = run.logLevel;
        st.fallingLevel = p;
    }
    st.level = p;
    st.releaseCoefficient = run.release;
    st.releaseTimeSamples = timing.time;
    st.releaseTimeCounter = decltype(st.releaseTimeCounter)(counter);
}

void YDynamicsProcessor::AttackAndRelease(YDetectorState& st, float* b, int32_t n) const {
    const DetectorCore& d = detector_;
    const bool anyLog = d.attack.logarithmic || d.release.logarithmic;
    const bool limit = d.limit && d.floorLevel <= 1e-5;
    const bool floor = d.floorLevel > 1e-5;
    st.fallingLevel = -1.0;  // the other laws keep no logarithm over
    double p = st.level;
    double lambda = std::log(p + kLogOffset);
    double release = st.releaseCoefficient;
    float logs[kLogChunk];
    if (d.attack.law == DetectorLawLog && d.release.law == DetectorLawLog && !limit && !floor &&
        d.releaseTimeFunction == ReleaseTimeFixed) {
        LogLawAttackAndRelease(st, b, n, lambda);
        return;
    }
    for (int32_t start = 0; start < n; start += kLogChunk) {
        const int32_t m = std::min(kLogChunk, n - start);
        float* x = b + start;
        if (anyLog) OffsetLogs(x, logs, m);
        for (int32_t i = 0; i < m; ++i) {
            const double in = x[i];
            const double logIn = anyLog ? logs[i] : 0.0;
            const bool rising = p < in;
            const YDetectorLawChoice& used = rising ? d.attack : d.release;
            double y = used.law(st, p, in, rising ? st.attackCoefficient : release, logIn, lambda);
            if (limit) y = std::min(y, 1.0);
            if (floor) y = std::max(y, d.floorLevel);
            if (!(y >= kLevelFlush)) y = 0;  // also a NaN from a poisoned input
            if (!used.logarithmic && anyLog) lambda = std::log(y + kLogOffset);
            release = d.releaseTimeFunction(d.releaseParameters, st, release, y);
            x[i] = float(y);
            p = y;
        }
    }
    st.level = p;
    st.releaseCoefficient = release;
}
