#pragma once
// Objective measures of a reverberator's output, shared by the tests, the
// engine and the render tool: decay times from the Schroeder energy decay
// curve, the normalised echo density profile, the spectral flatness of a
// tail and the interaural cross-correlation of a pair of channels.
//
// These run on whole rendered responses after the fact; they allocate and
// are meant for the set-up thread, a test or a tool, never the audio thread.
#include <cstdint>
#include <span>
#include <vector>

namespace lh::measures {

// Level of the energy still to come, in dB relative to the whole response's
// energy: 10 log10(sum of x^2 from t to the end / total). The first value is
// 0 dB; a silent response gives an empty curve. Summed backwards in double
// precision so the late part keeps its digits.
// set-up thread; allocates.
std::vector<double> EnergyDecayCurve(std::span<const float> response);

struct DecayFit {
    bool valid = false;           // the curve reached the lower end of the range
    double seconds = 0;           // time to fall by 60 dB on the fitted line
    double slopeDbPerSecond = 0;  // of the least-squares line (negative for a decay)
    double interceptDb = 0;       // the line's level at time 0
    double correlation = 0;       // of the fitted samples with the line (-1 for a clean decay)
};

// Fits a straight line by least squares to the part of the curve between
// `startDb` and `endDb` (both below 0, start above end) and extrapolates the
// line's slope to a 60 dB fall. The fit covers the samples from the first
// one at or below startDb up to the last one at or above endDb.
// set-up thread; allocates nothing.
DecayFit FitDecay(std::span<const double> curveDb, double sampleRate, double startDb, double endDb);

// T30 (-5 to -35 dB) and T20 (-5 to -25 dB) of an impulse response. The
// backward integration assumes the response ends in silence: render it
// until it has fallen well past the fitted range (60 dB or more), or the
// missing energy bends the curve's end downwards.
// set-up thread; allocates.
DecayFit ReverbTimeT30(std::span<const float> response, double sampleRate);
DecayFit ReverbTimeT20(std::span<const float> response, double sampleRate);

// Normalised echo density profile: for a window of `windowSeconds` centred
// on each sample, the share of the window's samples whose magnitude exceeds
// the window's standard deviation, divided by that share for Gaussian noise
// (erfc(1/sqrt 2) = 0.3173). About 1 once the response is as dense as noise,
// near 0 while it is a few sparse echoes. Windows are cut at the ends. One
// value every `hop` samples: value i belongs to the window centred on
// sample i x hop.
// set-up thread; allocates.
std::vector<double> EchoDensityProfile(std::span<const float> response, double sampleRate, double windowSeconds = 0.02,
                                       int32_t hop = 32);

// The least value of an echo density profile (hop samples apart, as
// EchoDensityProfile gives it) over the windows centred from `fromSeconds`
// up to `toSeconds`, and where it falls. `at` is negative when no window
// lies in the span.
struct LeastDensity {
    double value = 0;
    double at = -1;  // seconds
};
// set-up thread; allocates nothing.
LeastDensity LeastEchoDensity(std::span<const double> profile, double sampleRate, int32_t hop, double fromSeconds,
                              double toSeconds);

// Where a response's energy decay curve first falls below `dropDb` (a
// negative level), in seconds; the response's length when it never does.
// set-up thread; allocates.
double DecayPoint(std::span<const float> response, double sampleRate, double dropDb = -60);

// Gaussian noise with a response's smooth time-frequency envelope: what a
// perfectly diffuse response of the same decay and colour would be. Each
// Hann frame of 2048 samples (hop 512) keeps its power spectrum smoothed
// over 33 bins (about 770 Hz at 48 kHz, so ringing modes and the ripple of
// sparse echoes do not survive), takes phases drawn from `seed`, and the
// frames add back to a signal of the response's length and energy.
// The echo density measure reads such noise below 1 by chance, the more
// the darker it is: a low-passed window holds fewer independent samples.
// Comparing a response with many of these tells sparseness from that.
// set-up thread; allocates.
std::vector<float> DiffuseNoiseLike(std::span<const float> response, uint64_t seed);

// Spectral flatness of a tail: the geometric mean of its averaged power
// spectrum divided by the arithmetic mean, over the bins strictly between
// DC and Nyquist. The spectrum averages Hann-windowed frames of `frameSize`
// samples (a power of two, 16 to 65536) overlapping by half, so white noise
// gives close to 1 and a pure tone close to 0. Returns 0 when the tail is
// shorter than one frame or silent.
// set-up thread; allocates.
double SpectralFlatness(std::span<const float> tail, int32_t frameSize = 1024);

// Spectral flatness of a tail's detrended spectrum: one Hann-windowed
// transform of the whole tail (its largest power-of-two start), each bin's
// power divided by the mean of the bins around it (trendBins on each side),
// then the geometric over the arithmetic mean of those ratios. The smooth
// shape (dampening, filters, the decay's tilt) divides out; what stays is
// the fine structure, where ringing modes stand out. White noise gives
// about exp(-Euler's constant) = 0.56 (each bin's power is exponentially
// distributed), a tail with strong resonances much less. Bins where the
// trend lies 120 dB under the mean hold nothing and are left out. Returns
// 0 when the tail has fewer than 4 x trendBins bins or is silent.
// set-up thread; allocates.
double DetrendedSpectralFlatness(std::span<const float> tail, int32_t trendBins = 32);

struct CrossCorrelation {
    double coefficient = 0;  // at the lag of the largest magnitude, signed
    int32_t lag = 0;         // samples by which the right channel trails the left
};

// Interaural cross-correlation: the normalised cross-correlation
// sum l[t] r[t + lag] / sqrt(sum l^2 sum r^2) over lags within
// +-maxLagSeconds (1 ms by custom), taking the lag of the largest magnitude.
// Both channels are cut to the shorter length; a silent channel gives 0.
// set-up thread; allocates nothing.
CrossCorrelation InterauralCrossCorrelation(std::span<const float> left, std::span<const float> right,
                                            double sampleRate, double maxLagSeconds = 0.001);

}  // namespace lh::measures
