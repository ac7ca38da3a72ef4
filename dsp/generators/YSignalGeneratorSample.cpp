// Waveforms from recorded audio: a custom sample stretched to one period,
// and the analysis that cuts single periods out of a loaded sample at upward
// level crossings, averages them and measures their harmonics.
#include "core/errors/YException.h"
#include "core/text/ValueText.h"
#include "core/text/YFormatter.h"
#include "dsp/generators/YSignalGenerator.h"
#include "dsp/pitch/YPitchDetector.h"
#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorStats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ipp = lh::platform::ipp;

namespace {

constexpr int32_t kN = kGeneratorTableSize;

// The loaded sample as the analysis needs it, copied out under the lock.
struct AnalysisInput {
    std::vector<float> samples;  // channel 0
    double rate = 0;
    double position = 0;
    double averaging = 0;
    int32_t mode = 0;
};

// The pitch of the range, in Hz, or -1 when the detector found none.
double DetectPitch(const float* x, int32_t count, double rate) {
    if (!(rate >= 1)) return -1;
    YPitchAnalyzer analyzer;
    analyzer.Overlap = 0.875;
    analyzer.Detector.MinFrequency = 20;
    const auto wanted = static_cast<int32_t>(std::nearbyint(0.08533333333333333 * rate));
    int32_t size = wanted;
    if (wanted >= 3) {
        int32_t p = 1;
        while (p < wanted) p <<= 1;
        size = wanted - p / 2 <= p - wanted ? p / 2 : p;
    }
    analyzer.FrameSize = std::min(size, kMaxFFTFrameSize);
    analyzer.Detector.SampleRate = rate;
    analyzer.Setup();
    const auto second = static_cast<int64_t>(std::nearbyint(rate));
    const auto fed = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(second, count), kN));
    analyzer.Feed(x, std::min(fed, count));
    return analyzer.Detector.Pitch;
}

struct Periods {
    int32_t length = 0;  // samples of the last period taken
    int32_t count = 0;
};

// Cuts periods from x (count samples) at the crossings of the first upward
// zero crossing's level and adds them, stretched to one table, into acc.
Periods AccumulatePeriods(float* acc, const float* x, int32_t count, double period, const AnalysisInput& in) {
    Periods result;
    const int32_t n = static_cast<int32_t>(std::min(std::floor(period), static_cast<double>(kN)));
    int32_t m = 1;
    while (m < count && !(x[m - 1] < 0 && 0 <= x[m])) ++m;
    // A period shorter than three samples cannot advance the cut.
    if (m >= count || n < 3) return result;
    const float level = x[m];
    std::vector<float> one(kN);
    std::vector<float> stretched;
    for (double v = in.averaging; v > 0.1; v -= 1) {
        if (m + n - 1 >= count) {
            result.length = n - 2;
            break;
        }
        int32_t p = m + n - 2;
        while (p < count - 1 && !(x[p - 1] < level && level <= x[p])) ++p;
        if (p >= count - 1) {
            result.length = p - m;
            break;
        }
        const int32_t length = p - m;
        if (in.mode == 0) {
            stretched.assign(x + m, x + p);
            stretched.resize(std::max(length, kN));
            StretchLinear(stretched.data(), length);
            std::copy(stretched.begin(), stretched.begin() + kN, one.begin());
        } else {
            // Both accurate modes fit a whole number of source samples: the
            // measured length, or the period the pitch gives.
            const double fitted = in.mode == 1 ? length : period;
            ResampleCatmullRom(x + m, length, one.data(), fitted / (kN - 1));
        }
        const float weight = v >= 1 ? 1.0f : static_cast<float>(v);
        for (int32_t i = 0; i < kN; ++i) acc[i] += weight * one[i];
        m = p;
        ++result.count;
        result.length = length;
    }
    return result;
}

}  // namespace

void StretchLinear(float* values, int32_t n) {
    if (n == kN || n <= 0) return;
    if (n == 1) {
        std::fill(values, values + kN, values[0]);
        return;
    }
    const double step = (n - 1) / static_cast<double>(kN - 1);
    const auto at = [&](int32_t i) {
        const double pos = i * step;
        const int32_t j = std::min(static_cast<int32_t>(pos), n - 2);
        return static_cast<float>(values[j] + (pos - j) * (values[j + 1] - values[j]));
    };
    const float last = values[n - 1];
    if (n < kN) {
        // Lengthening reads below the value it writes: from the end down.
        for (int32_t i = kN - 2; i >= 1; --i) values[i] = at(i);
    } else {
        for (int32_t i = 1; i <= kN - 2; ++i) values[i] = at(i);
    }
    values[kN - 1] = last;
}

void ResampleCatmullRom(const float* source, int32_t n, float* destination, double step) {
    if (n <= 0) {
        std::fill(destination, destination + kN, 0.0f);
        return;
    }
    const auto wrap = [n](int64_t k) { return static_cast<int32_t>(((k % n) + n) % n); };
    for (int32_t i = 0; i < kN; ++i) {
        const double x = i * step;
        const double floor = std::floor(x);
        const auto k = static_cast<int64_t>(floor);
        const double t = x - floor;
        const double p0 = source[wrap(k - 1)], p1 = source[wrap(k)], p2 = source[wrap(k + 1)], p3 = source[wrap(k + 2)];
        destination[i] = static_cast<float>(p1 + t * (p2 - p0) / 2 + t * t * (p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3) +
                                            t * t * t * (1.5 * (p1 - p2) + 0.5 * (p3 - p0)));
    }
}

void YSignalGenerator::SetCustomSample(YSampleBuffer& sample) {
    if (sample.Frames < 1 || sample.ChannelCount < 1) {
        throw YException("The specified sample is empty."_ys);
    }
    sample.Stretch(kN, true, false);
    {
        YScopedLock lock;
        lock.AcquireOptional(LockPtr);
        std::memcpy(CustomTable, sample.GetChannel(0), sizeof CustomTable);
        float peak = 0;
        ipp::MaxAbs_32f(CustomTable, kN, &peak);
        if (peak > 1) ipp::MulC_32f_I(1.0f / peak, CustomTable, kN);
        CustomSample = true;
    }
    RequestRegeneration(false);
}

void YSignalGenerator::ClearCustomSample() {
    CustomSample = false;
    RequestRegeneration(false);
}

void YSignalGenerator::AnalyzeSample() {
    // The analysis runs on a copy: the lock may be the plug-in's, and the
    // pitch search over a second of audio must not hold up its blocks.
    AnalysisInput in;
    {
        YScopedLock lock;
        lock.AcquireOptional(LockPtr);
        if (LoadedSample.Frames >= kN && LoadedSample.ChannelCount >= 1) {
            const float* channel = LoadedSample.GetChannel(0);
            in.samples.assign(channel, channel + LoadedSample.Frames);
        }
        in.rate = LoadedSample.SampleRate;
        in.position = SamplePosition;
        in.averaging = SampleAveraging;
        in.mode = DetectionMode;
    }
    const auto fail = [this](const char* message) {
        YScopedLock lock;
        lock.AcquireOptional(LockPtr);
        AnalysisMessage = YString::FromCString(message);
        SampleAvailable = false;
    };
    const auto frames = static_cast<int32_t>(in.samples.size());
    if (frames < kN) return fail("Sample was not loaded or is too short.");
    const double position = std::isfinite(in.position) ? std::clamp(in.position, 0.0, 1.0) : 0.0;
    const int32_t start = std::max(0, std::min(frames - 2 * kN, static_cast<int32_t>(frames * position)));
    const float* x = in.samples.data() + start;
    const int32_t count = frames - start;
    const double pitch = DetectPitch(x, count, in.rate);
    if (!(pitch > 10)) return fail("Unable to detect the sample pitch.");

    std::vector<float> acc(kN, 0.0f);
    const double period = in.rate / pitch;
    const Periods periods = AccumulatePeriods(acc.data(), x, count, period, in);
    float peak = 0;
    ipp::MaxAbs_32f(acc.data(), kN, &peak);
    if (peak > 0.0001f) ipp::MulC_32f_I(1.0f / peak, acc.data(), kN);

    YScopedLock lock;
    lock.AcquireOptional(LockPtr);
    ExtractedPeriod.Setup(1, in.rate, kN, false);
    std::memcpy(ExtractedPeriod.GetChannel(0), acc.data(), sizeof(float) * kN);
    TableToHarmonics(acc.data(), SampleMagnitudes, SamplePhases);
    AnalysisMessage = YFormatter(
                          "Sample was analyzed successfully.\nDetected pitch {0} Hz ({4}), length of a period {1} "
                          "samples ({2}), analyzed {3}"_ys)
                          .AddDouble(pitch)
                          .AddInt(periods.length)
                          .AddString(FormatTimeMs(periods.length / in.rate))
                          .AddString(FormatTimeMs(static_cast<double>(periods.length) * periods.count / in.rate))
                          .AddString(FormatCents(pitch))
                          .Result();
    SampleAvailable = true;
}
