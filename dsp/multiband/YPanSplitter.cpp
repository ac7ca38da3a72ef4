/*
 * Splits stereo blocks by weighting samples, with no filter and no delay. Setup turns the
 * positions into two normalised weight sets and keeps the old ones, so that ExtractBand can glide
 * between them in a band's next block. ContinueFrom arranges the same glide between two splitters
 * and has to follow Setup, which would otherwise overwrite the starting weights it copies.
 */
#include "dsp/multiband/YPanSplitter.h"

#include <algorithm>
#include <cmath>

namespace {

// The share of the bands together: Panorama passes each channel whole,
// Mid/Side halves mid and side so that m + s and m - s give L and R back.
constexpr double kPanoramaSum = 1.0;
constexpr double kMidSideSum = 0.5;

void Normalise(YArray<double, YPanSplitter::kMaxBands>& weights, double total) {
    double sum = 0;
    for (double w : weights) sum += w;
    const double scale = sum > 0 ? total / sum : 0.0;
    for (double& w : weights) w *= scale;
}

}  // namespace

void YPanSplitter::Setup(int32_t n, const double* positions, bool midSide) {
    n = std::clamp(n, 1, kMaxBands);
    for (auto* array : {&First, &Second, &PreviousFirst, &PreviousSecond}) array->SetCount(n);
    Ramp.SetCount(n);
    // Old weights can serve as a start only for the same number of bands. After Reset the count is
    // 0, which the clamped n never equals.
    const bool ramp = n == BandCount;
    for (int32_t b = 0; b < n; ++b) {
        Ramp[b] = ramp ? 1 : 0;
        PreviousFirst[b] = First[b];
        PreviousSecond[b] = Second[b];
    }
    BandCount = n;
    MidSide = midSide;
    for (int32_t b = 0; b < n; ++b) {
        const double low = b == 0 ? 0.0 : std::clamp(positions[b - 1], 0.0, 1.0);
        const double high = b == n - 1 ? 1.0 : std::clamp(positions[b], 0.0, 1.0);
        // Two bands split at 0.5 get 1 and 0.5 here, then 0.667 and 0.333 once scaled to a sum of
        // 1; Second gets the mirror image.
        First[b] = 1.0 - low;
        Second[b] = high;
    }
    const double total = midSide ? kMidSideSum : kPanoramaSum;
    Normalise(First, total);
    Normalise(Second, total);
}

void YPanSplitter::ExtractBand(int32_t band, const float* left, const float* right, float* outLeft, float* outRight,
                               int32_t count) {
    if (band < 0 || band >= BandCount || count <= 0) return;
    double f = First[band], s = Second[band], df = 0, ds = 0;
    if (Ramp[band] != 0) {
        // The glide is spent in this one block, whatever its length. It ends one step short of the
        // new weight, which the next block uses exactly.
        Ramp[band] = 0;
        df = (First[band] - PreviousFirst[band]) / count;
        ds = (Second[band] - PreviousSecond[band]) / count;
        f = PreviousFirst[band];
        s = PreviousSecond[band];
    }
    for (int32_t i = 0; i < count; ++i) {
        const double a = f + df * i, c = s + ds * i;
        // Both inputs are read before either output is written, so the block can be processed in
        // place.
        const double l = left[i], r = right[i];
        if (MidSide) {
            const double mid = (l + r) * a, side = (l - r) * c;
            outLeft[i] = static_cast<float>(mid + side);
            outRight[i] = static_cast<float>(mid - side);
        } else {
            outLeft[i] = static_cast<float>(l * a);
            outRight[i] = static_cast<float>(r * c);
        }
    }
}

void YPanSplitter::ScaleOther(const float* input, float* output, int32_t count) const {
    const float scale = BandCount > 0 ? 1.0f / static_cast<float>(BandCount) : 1.0f;
    for (int32_t i = 0; i < count; ++i) output[i] = input[i] * scale;
}

void YPanSplitter::ContinueFrom(const YPanSplitter& running) {
    // Panorama and Mid/Side weights apply to different signals, so no glide can join them.
    if (running.BandCount != BandCount || running.MidSide != MidSide) return;
    for (int32_t b = 0; b < BandCount; ++b) {
        // A glide the running splitter has not started yet starts from its
        // previous weights: those are what the band last heard.
        const bool pending = running.Ramp[b] != 0;
        PreviousFirst[b] = pending ? running.PreviousFirst[b] : running.First[b];
        PreviousSecond[b] = pending ? running.PreviousSecond[b] : running.Second[b];
        Ramp[b] = 1;
    }
}
