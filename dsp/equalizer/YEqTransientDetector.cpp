/*
 * Averages the incoming power over one moving window, averages that again over a second, and
 * reports how fast the result grows as a fraction of a limit. Configure must run before Prepare,
 * which sizes the rings; Run takes its window lengths from those rings, so new lengths need
 * another Prepare.
 */
#include "dsp/equalizer/YEqTransientDetector.h"

#include <algorithm>
#include <cmath>

namespace lh::dsp {

namespace {

constexpr double kReferenceRate = 44100.0;
constexpr double kMinSumWindow = 0.01;  // s
constexpr double kSilentLevel = 1e-20;

// The rise per sample of the windowed level that a transient of window T
// produces at most, fitted over T.
double TransientLimit(double t) {
    // The limit shrinks as the window grows: about 0.0076 at 10 ms and 0.0017 at 100 ms.
    const double t2 = t * t;
    return ((6571.60321045 * t2 + 1110.73858786) * t2 + 9.19609538838) * t2 + 0.01040297688 +
           t * ((-4340.17949486 * t2 - 139.423931897) * t2 - 0.354776623542);
}

double Push(YArray<float>& ring, int32_t& position, double& sum, double value) {
    sum += value - ring[position];
    ring[position] = static_cast<float>(value);
    if (++position == ring.GetCount()) position = 0;
    return sum;
}

}  // namespace

void YEqTransientSetup::Configure(double rate, double time) {
    rateFactor = rate / kReferenceRate;
    // At 48 kHz a time of 5 ms gives 480 and 240 samples. The minimum of 1 keeps Run from dividing
    // by an empty ring's length.
    sumLength = std::max(1, static_cast<int32_t>(std::max(time, kMinSumWindow) * rate));
    rmsLength = std::max(1, static_cast<int32_t>(time * rate));
    limit = TransientLimit(time);
}

void YEqTransientState::Prepare(const YEqTransientSetup& setup) {
    sumRing.SetCount(setup.sumLength);
    rmsRing.SetCount(setup.rmsLength);
    // The positions must restart, as they could lie past the end of a shortened ring.
    Clear();
}

void YEqTransientState::Clear() {
    std::fill(sumRing.begin(), sumRing.end(), 0.0f);
    std::fill(rmsRing.begin(), rmsRing.end(), 0.0f);
    sum = rms = previous = 0.0;
    sumPosition = rmsPosition = 0;
}

void YEqTransientState::Run(const YEqTransientSetup& setup, const float* x, float* out, int32_t n) {
    const double sumScale = 1.0 / sumRing.GetCount();
    const double rmsScale = 1.0 / rmsRing.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        const double mean = Push(sumRing, sumPosition, sum, x[i]) * sumScale;
        const double level = Push(rmsRing, rmsPosition, rms, mean) * rmsScale;
        double rise = 0.0;
        if (previous > kSilentLevel && level > previous) {
            const double u = level / previous;
            // With rateFactor 1 and limit 0.002, a level going from 1 to 1.001 gives 0.5.
            rise = std::min((u - 1.0) * setup.rateFactor, setup.limit) / setup.limit;
        }
        previous = level;
        out[i] = static_cast<float>(rise);
    }
    // Running sums drift with rounding; a non-finite input must not stay.
    if (!std::isfinite(sum) || !std::isfinite(rms)) Clear();
}

}  // namespace lh::dsp
