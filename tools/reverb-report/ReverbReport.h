#pragma once
// The measures of one rendered impulse response, as the reverb report
// prints and plots them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class YSampleBuffer;

namespace lh::report {

// Octave band centres of the per-band decay times.
inline constexpr std::array<double, 7> kOctaveCentres = {125, 250, 500, 1000, 2000, 4000, 8000};
// Where the late part starts for the tail's flatness and the IACC.
inline constexpr double kLateStartSeconds = 0.08;
// The tail's flatness looks at this much after the late start at most.
inline constexpr double kFlatnessSeconds = 1.0;
// Normalised echo density the response counts as dense from.
inline constexpr double kDenseEchoDensity = 0.9;
// The least echo density is looked for from here until the decay curve has
// fallen 60 dB.
inline constexpr double kLeastDensityFromSeconds = 0.1;

struct ResponseMeasures {
    std::string name;
    double seconds = 0;  // length of the response
    // Decay times in seconds; negative where the fit found no decay range.
    double t30 = -1;
    double edt = -1;
    std::array<double, kOctaveCentres.size()> octaveT30{};
    double denseSeconds = -1;    // first time the echo density reaches 0.9
    double leastDensity = 0;     // the least echo density from 100 ms until -60 dB
    double leastDensityAt = -1;  // where it falls (seconds); negative when the span is empty
    double flatness = 0;         // of the tail's detrended spectrum: about 0.56 for noise, less when it rings
    double iacc = 0;             // after the late start; 0 for a mono response
    double peakDb = -200;        // dBFS over every channel
    double rmsDb = -200;
    std::vector<double> decayDb;  // broadband energy decay curve, one value a millisecond
};

// Measures a response (left channel for the mono measures; the first two
// for the IACC). set-up thread; allocates.
ResponseMeasures MeasureResponse(const YSampleBuffer& response, const std::string& name);

// One octave band of x: two second-order band-pass sections in a row
// (about -12 dB an octave away). set-up thread; allocates.
std::vector<float> OctaveBand(const float* x, int64_t frames, double centre, double rate);

// The table header and one row per response, fixed columns.
std::string FormatHeader();
std::string FormatRow(const ResponseMeasures& m);

}  // namespace lh::report
