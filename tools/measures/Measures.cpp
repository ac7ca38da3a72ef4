/*
 * Turns a rendered response into figures for decay, echo density, spectral flatness and channel
 * correlation, and makes noise that imitates a response. Decay times go from EnergyDecayCurve
 * through FitDecay, and DecayPoint searches the same curve. Density takes two steps:
 * EchoDensityProfile yields the readings and LeastEchoDensity searches them, so both must be given
 * the same rate and hop. The spectral functions each set up their own YFFT and read its packed
 * layout, with DC in element 0, Nyquist in element 1, then real and imaginary pairs. No state
 * outlives a call.
 */
#include "tools/measures/Measures.h"

#include "dsp/fft/YFFT.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace lh::measures {
namespace {

// Share of Gaussian samples beyond one standard deviation: erfc(1 / sqrt 2).
const double kGaussianShareBeyondSigma = std::erfc(1.0 / std::numbers::sqrt2);
constexpr double kT30Start = -5, kT30End = -35, kT20End = -25;
// Both limits are powers of two: one flatness measure rejects frame sizes outside them, the other
// doubles its size from the lower towards the upper.
constexpr int32_t kMinFrame = 16, kMaxFrame = 1 << 16;
// 120 dB under the mean power of a spectrum.
constexpr double kEmptyBand = 1e-12;

DecayFit DecayTime(std::span<const float> response, double sampleRate, double endDb) {
    const std::vector<double> curve = EnergyDecayCurve(response);
    return FitDecay(curve, sampleRate, kT30Start, endDb);
}

}  // namespace

std::vector<double> EnergyDecayCurve(std::span<const float> response) {
    std::vector<double> curve(response.size());
    double remaining = 0;
    // The decrement sits in the test, so the unsigned index stops after element 0 instead of
    // wrapping, and an empty response skips the loop.
    for (size_t i = response.size(); i-- > 0;) {
        remaining += double(response[i]) * response[i];
        curve[i] = remaining;
    }
    // Silent and empty responses leave here, before the division by the total.
    if (remaining <= 0) return {};
    // Trailing zero samples have no energy left and become minus infinity, which still compares as
    // below any level.
    for (double& v : curve) v = v > 0 ? 10 * std::log10(v / remaining) : -HUGE_VAL;
    return curve;
}

DecayFit FitDecay(std::span<const double> curveDb, double sampleRate, double startDb, double endDb) {
    DecayFit fit;
    const auto first = std::find_if(curveDb.begin(), curveDb.end(), [&](double v) { return v <= startDb; });
    // The search starts at `first`, so the range cannot run backwards. The value that ends it lies
    // outside the fit, which keeps minus infinity out of the sums.
    const auto below = std::find_if(first, curveDb.end(), [&](double v) { return v < endDb; });
    // A curve that never passes endDb, or leaves fewer than two points for a line, returns the
    // default invalid fit.
    if (below == curveDb.end() || below - first < 2) return fit;
    // Least squares in time (seconds) against level (dB), sums in double.
    double n = 0, st = 0, sy = 0, stt = 0, sty = 0, syy = 0;
    for (auto it = first; it != below; ++it) {
        // Time counts from the start of the curve, not of the fitted part, so the intercept is the
        // level at time 0.
        const double t = double(it - curveDb.begin()) / sampleRate, y = *it;
        n += 1, st += t, sy += y, stt += t * t, sty += t * y, syy += y * y;
    }
    // Sums about the means: the variation of time, of level, and of both together. The slope is
    // the last over the first.
    const double vt = stt - st * st / n, vy = syy - sy * sy / n, cty = sty - st * sy / n;
    if (vt <= 0) return fit;
    fit.slopeDbPerSecond = cty / vt;
    fit.interceptDb = (sy - fit.slopeDbPerSecond * st) / n;
    fit.correlation = vy > 0 ? cty / std::sqrt(vt * vy) : 0;
    fit.valid = fit.slopeDbPerSecond < 0;
    // A slope of -30 dB per second gives 2 s; a flat or rising line is invalid and gives 0.
    fit.seconds = fit.valid ? -60 / fit.slopeDbPerSecond : 0;
    return fit;
}

DecayFit ReverbTimeT30(std::span<const float> response, double sampleRate) {
    return DecayTime(response, sampleRate, kT30End);
}

DecayFit ReverbTimeT20(std::span<const float> response, double sampleRate) {
    return DecayTime(response, sampleRate, kT20End);
}

std::vector<double> EchoDensityProfile(std::span<const float> response, double sampleRate, double windowSeconds,
                                       int32_t hop) {
    const int64_t size = int64_t(response.size());
    // The window is 2 * half + 1 samples, odd so that it has a centre: 20 ms at 48 kHz gives half
    // = 480 and 961 samples.
    const int64_t half = std::max<int64_t>(1, std::llround(windowSeconds * sampleRate) / 2);
    hop = std::max(hop, 1);
    // Prefix sums of squares give each window's deviation in constant time.
    std::vector<double> energy(size + 1, 0.0);
    for (int64_t i = 0; i < size; ++i) energy[i + 1] = energy[i] + double(response[i]) * response[i];
    std::vector<double> profile;
    profile.reserve(size / hop + 1);
    for (int64_t centre = 0; centre < size; centre += hop) {
        const int64_t from = std::max<int64_t>(0, centre - half), to = std::min(size, centre + half + 1);
        // The deviation is taken about zero, without removing a mean. Dividing by to - from, not
        // the nominal width, keeps windows cut at the ends comparable with full ones.
        const double sigma = std::sqrt((energy[to] - energy[from]) / double(to - from));
        int64_t beyond = 0;
        // The comparison is strict, so a silent window, with sigma 0, counts nothing and reads 0.
        for (int64_t i = from; i < to; ++i) beyond += std::fabs(response[i]) > sigma;
        profile.push_back(double(beyond) / double(to - from) / kGaussianShareBeyondSigma);
    }
    return profile;
}

LeastDensity LeastEchoDensity(std::span<const double> profile, double sampleRate, int32_t hop, double fromSeconds,
                              double toSeconds) {
    LeastDensity least;
    hop = std::max(hop, 1);
    // Window centres on the span's ends count, whatever the rounding of
    // seconds into windows.
    constexpr double kSlack = 1e-9;
    // At 48 kHz and hop 32, 0.1 s is window 150. Should rounding make that a hair over 150, ceil
    // without the slack would skip to 151.
    const double first = std::ceil(std::max(fromSeconds, 0.0) * sampleRate / hop - kSlack);
    const double last = std::floor(toSeconds * sampleRate / hop + kSlack);
    for (size_t k = size_t(first); k < profile.size() && double(k) <= last; ++k) {
        // The first window in the span is taken whatever its value, as `at` is still negative;
        // after that only a smaller value replaces it, so the earliest of equal minima is kept.
        if (least.at < 0 || profile[k] < least.value) least = {profile[k], double(k) * hop / sampleRate};
    }
    return least;
}

double DecayPoint(std::span<const float> response, double sampleRate, double dropDb) {
    const std::vector<double> curve = EnergyDecayCurve(response);
    const auto below = std::find_if(curve.begin(), curve.end(), [&](double v) { return v < dropDb; });
    // A silent response has an empty curve, where nothing is found, so its full length is
    // returned.
    return double(below != curve.end() ? below - curve.begin() : int64_t(response.size())) / sampleRate;
}

std::vector<float> DiffuseNoiseLike(std::span<const float> response, uint64_t seed) {
    constexpr int32_t kSize = 2048, kHop = kSize / 4, kBins = kSize / 2, kSmooth = 16;
    const int64_t size = int64_t(response.size());
    std::vector<float> out(size_t(size), 0.0f), frame(kSize), window(kSize);
    for (int32_t i = 0; i < kSize; ++i) window[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kSize));
    std::vector<double> power(kBins + 1), prefix(kBins + 2);
    std::mt19937_64 draw(seed);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    YFFT fft;
    fft.SetSize(kSize);
    // Starting at -1536 puts four overlapping frames over sample 0, as over later samples; without
    // these early frames the onset would fade in.
    for (int64_t start = -kSize + kHop; start < size; start += kHop) {
        for (int32_t i = 0; i < kSize; ++i) {
            const int64_t at = start + i;
            frame[i] = at >= 0 && at < size ? response[size_t(at)] * window[i] : 0.0f;
        }
        fft.Forward(frame.data());
        power[0] = double(frame[0]) * frame[0];
        power[kBins] = double(frame[1]) * frame[1];
        for (int32_t k = 1; k < kBins; ++k)
            power[k] = double(frame[2 * k]) * frame[2 * k] + double(frame[2 * k + 1]) * frame[2 * k + 1];
        // Prefix sums give the mean over any run of bins from one subtraction.
        for (int32_t k = 0; k <= kBins; ++k) prefix[k + 1] = prefix[k] + power[k];
        // DC and Nyquist stay empty: a real line there has no phase to draw.
        frame[0] = frame[1] = 0.0f;
        for (int32_t k = 1; k < kBins; ++k) {
            // The range narrows at the edges to keep the empty DC and Nyquist bins out: k = 1
            // averages bins 1 to 17, an inner bin all 33.
            const int32_t lo = std::max(1, k - kSmooth), hi = std::min(kBins - 1, k + kSmooth);
            const double magnitude = std::sqrt((prefix[hi + 1] - prefix[lo]) / (hi - lo + 1));
            // One draw per bin and frame in a fixed order, so a seed repeats its noise exactly.
            const double p = phase(draw);
            frame[2 * k] = float(magnitude * std::cos(p));
            frame[2 * k + 1] = float(magnitude * std::sin(p));
        }
        fft.Inverse(frame.data());
        for (int32_t i = 0; i < kSize; ++i) {
            const int64_t at = start + i;
            // The window is applied a second time, because new phases no longer fade out at the
            // frame's edges and would click where frames join.
            if (at >= 0 && at < size) out[size_t(at)] += frame[i] * window[i];
        }
    }
    double want = 0, got = 0;
    for (int64_t i = 0; i < size; ++i) {
        want += double(response[size_t(i)]) * response[size_t(i)];
        got += double(out[size_t(i)]) * out[size_t(i)];
    }
    // One gain restores the response's energy and absorbs the scale of the windows and transforms.
    // Silence leaves `got` at 0 and the output at zeros.
    if (got > 0) {
        const float scale = float(std::sqrt(want / got));
        for (float& v : out) v *= scale;
    }
    return out;
}

double SpectralFlatness(std::span<const float> tail, int32_t frameSize) {
    // A power of two has a single bit set, so it shares none with the number below it: 1024 & 1023
    // is 0.
    if (frameSize < kMinFrame || frameSize > kMaxFrame || (frameSize & (frameSize - 1)) != 0) return 0;
    if (int64_t(tail.size()) < frameSize) return 0;
    const int32_t bins = frameSize / 2;
    std::vector<float> window(frameSize), frame(frameSize);
    for (int32_t i = 0; i < frameSize; ++i)
        window[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / frameSize));
    std::vector<double> power(bins, 0.0);
    YFFT fft;
    fft.SetSize(frameSize);
    // Samples after the last whole frame are not read.
    for (size_t start = 0; start + frameSize <= tail.size(); start += frameSize / 2) {
        for (int32_t i = 0; i < frameSize; ++i) frame[i] = tail[start + i] * window[i];
        fft.Forward(frame.data());
        for (int32_t k = 1; k < bins; ++k)
            power[k] += double(frame[2 * k]) * frame[2 * k] + double(frame[2 * k + 1]) * frame[2 * k + 1];
    }
    double logSum = 0, sum = 0;
    for (int32_t k = 1; k < bins; ++k) {
        // One empty bin makes the geometric mean 0, and its logarithm must not enter the sum.
        if (power[k] <= 0) return 0;
        logSum += std::log(power[k]);
        sum += power[k];
    }
    const double count = bins - 1;
    // The spectrum is summed over frames, never divided by their number: a common factor cancels
    // in this ratio.
    return std::exp(logSum / count) / (sum / count);
}

double DetrendedSpectralFlatness(std::span<const float> tail, int32_t trendBins) {
    if (trendBins < 1) return 0;
    int32_t size = kMinFrame;
    while (size * 2 <= kMaxFrame && size_t(size) * 2 <= tail.size()) size *= 2;
    const int32_t bins = size / 2;
    // Catches a tail under 16 samples, which the doubling loop cannot shrink to fit. With 32 trend
    // bins, at least 128 bins and so 256 samples are needed.
    if (size_t(size) > tail.size() || bins < 4 * trendBins) return 0;
    std::vector<float> frame(size);
    for (int32_t i = 0; i < size; ++i)
        frame[i] = tail[i] * float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / size));
    YFFT fft;
    fft.SetSize(size);
    fft.Forward(frame.data());
    std::vector<double> power(bins + 1, 0.0), prefix(bins + 2, 0.0);
    for (int32_t k = 1; k < bins; ++k)
        power[k] = double(frame[2 * k]) * frame[2 * k] + double(frame[2 * k + 1]) * frame[2 * k + 1];
    for (int32_t k = 0; k <= bins; ++k) prefix[k + 1] = prefix[k] + power[k];
    // Bins 120 dB under the mean hold nothing (a band filtered away, or
    // flushed to zero): they have no fine structure to judge.
    const double floor = prefix[bins + 1] / bins * kEmptyBand;
    double logSum = 0, sum = 0;
    int32_t count = 0;
    // These limits keep the whole trend window between DC and Nyquist: with 32 trend bins, k = 33
    // averages bins 1 to 65.
    for (int32_t k = trendBins + 1; k < bins - trendBins; ++k) {
        const double trend = (prefix[k + trendBins + 1] - prefix[k - trendBins]) / (2 * trendBins + 1);
        // For a silent tail both sides are 0, so every bin is skipped and the count stays 0.
        if (trend <= floor) continue;
        // A bin that rounded to nothing counts as a notch 120 dB deep.
        const double ratio = std::max(power[k], floor) / trend;
        logSum += std::log(ratio);
        sum += ratio;
        ++count;
    }
    return count > 0 ? std::exp(logSum / count) / (sum / count) : 0;
}

CrossCorrelation InterauralCrossCorrelation(std::span<const float> left, std::span<const float> right,
                                            double sampleRate, double maxLagSeconds) {
    const int64_t size = int64_t(std::min(left.size(), right.size()));
    double el = 0, er = 0;
    for (int64_t i = 0; i < size; ++i) el += double(left[i]) * left[i], er += double(right[i]) * right[i];
    CrossCorrelation best;
    if (el <= 0 || er <= 0) return best;
    const double norm = 1 / std::sqrt(el * er);
    // Capped at size - 1 so that at least one pair of samples overlaps at every lag; 1 ms at 48
    // kHz is 48 samples each way.
    const int64_t maxLag = std::min<int64_t>(std::llround(maxLagSeconds * sampleRate), size - 1);
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0;
        // The bounds keep i + lag inside the right channel: at lag -3 the sum starts at i = 3,
        // paired with right[0].
        for (int64_t i = std::max<int64_t>(0, -lag); i < std::min(size, size - lag); ++i)
            sum += double(left[i]) * right[i + lag];
        // Magnitudes are compared but the sign is stored, so an inverted copy gives -1. Equal
        // magnitudes keep the lag met first, the more negative one.
        if (std::fabs(sum * norm) > std::fabs(best.coefficient)) best = {sum * norm, int32_t(lag)};
    }
    return best;
}

}  // namespace lh::measures
