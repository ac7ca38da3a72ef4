// The analyzer's feeding against a reference analysis of the same work
// (AnalyzerReference.h). Before timing, each benchmark checks that the
// reference's average equals ours.
#include "bench/dsp/BenchSignals.h"
#include "bench/dsp/analyzer/AnalyzerReference.h"
#include "bench/support/AlternatingRounds.h"
#include "dsp/analyzer/YSpectrumAnalyzer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

using benchref::kN;
constexpr int32_t kBlock = 512;
constexpr int32_t kSeconds = 2;

// The default initialisers make the noise, so a static const Stereo pays for it once, however
// often the library calls the benchmark to settle its iteration count.
struct Stereo {
    std::vector<float> left = dspbench::Noise(dspbench::kRate * kSeconds, 1);
    std::vector<float> right = dspbench::Noise(dspbench::kRate * kSeconds, 2);
};

void SetUpAnalyzer(YSpectrumAnalyzer& a, double rate, bool super) {
    a.AnalyzerChannelMode = kAnalyzerLeftAndRight;
    a.SuperResolution = super;
    a.EnableWhenHidden = true;
    a.Setup(rate, true);
}

// Feeds whole blocks only: of the 96000 samples per channel, 187 blocks (95744 samples) go in and
// the last 256 are left out. The reference loops use the same bound, so both sides see the same
// samples.
void FeedAnalyzer(YSpectrumAnalyzer& a, const Stereo& s) {
    for (size_t at = 0; at + kBlock <= s.left.size(); at += kBlock) {
        const float* channels[2] = {s.left.data() + at, s.right.data() + at};
        a.FeedOutput(channels, kBlock, 2);
    }
}

// Runs only the left channel through the reference and compares it with the first collector's
// level 0. The reference averages 14 frames; a different count on either side would average other
// frames and fail the check.
void CheckEqual(const Stereo& s) {
    YSpectrumAnalyzer a;
    SetUpAnalyzer(a, dspbench::kRate, false);
    FeedAnalyzer(a, s);
    benchref::ReferenceChannel r(14);
    for (size_t at = 0; at + kBlock <= s.left.size(); at += kBlock) r.Feed(s.left.data() + at, kBlock);
    const std::vector<float> expected = r.Average();
    std::vector<float> ours(kN / 2);
    a.Collectors[0].Levels[0].curves[0]->GetResult(ours.data());
    for (int32_t k = 0; k < kN / 2; ++k) {
        // The values are natural logarithms of magnitudes. The tolerance is absolute near zero and
        // grows with the value: 0.001 at 0, 0.01 at -9.
        if (std::abs(expected[k] - ours[k]) > 1e-3f * (1 + std::abs(expected[k]))) {
            std::fprintf(stderr, "reference and analyzer differ at bin %d: %g, %g\n", k, expected[k], ours[k]);
            std::abort();
        }
    }
}

void BM_AnalyzerLeftAndRight(benchmark::State& state) {
    static const Stereo s;
    CheckEqual(s);
    YSpectrumAnalyzer a;
    SetUpAnalyzer(a, dspbench::kRate, false);
    // An untimed pass first, so that the timed passes start with the averaging history already
    // filled.
    FeedAnalyzer(a, s);
    for (auto _ : state) FeedAnalyzer(a, s);
    // The library multiplies this by the iterations and divides by the time, giving seconds of
    // audio handled per second: 100 iterations in 0.5 s report 400.
    state.counters["audio_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnalyzerLeftAndRight)->Unit(benchmark::kMillisecond);

void BM_ReferenceLeftAndRight(benchmark::State& state) {
    static const Stereo s;
    benchref::ReferenceChannel left(14), right(14);
    const auto feed = [&] {
        for (size_t at = 0; at + kBlock <= s.left.size(); at += kBlock) {
            left.Feed(s.left.data() + at, kBlock);
            right.Feed(s.right.data() + at, kBlock);
        }
    };
    feed();  // warmed as the analyzer is
    for (auto _ : state) feed();
    state.counters["audio_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReferenceLeftAndRight)->Unit(benchmark::kMillisecond);

// The goal's figure: the analyzer's processor time per second of audio over
// the reference's, both fed the same two seconds in alternating rounds on
// the thread's clock (x_analyzer: the analyzer's cost in references).
void BM_LeftAndRightCostRatio(benchmark::State& state) {
    static const Stereo s;
    CheckEqual(s);
    YSpectrumAnalyzer a;
    SetUpAnalyzer(a, dspbench::kRate, false);
    benchref::ReferenceChannel left(14), right(14);
    const auto reference = [&] {
        for (size_t at = 0; at + kBlock <= s.left.size(); at += kBlock) {
            left.Feed(s.left.data() + at, kBlock);
            right.Feed(s.right.data() + at, kBlock);
        }
    };
    TimeCostRatio(
        state, reference, [&] { FeedAnalyzer(a, s); }, dspbench::kRate * kSeconds, 41, "analyzer");
}
BENCHMARK(BM_LeftAndRightCostRatio)->Iterations(1);

void BM_AnalyzerSuperResolution(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    static const Stereo s;
    YSpectrumAnalyzer a;
    SetUpAnalyzer(a, rate, true);
    FeedAnalyzer(a, s);
    for (auto _ : state) FeedAnalyzer(a, s);
    // The sample count is fixed, so a higher rate means less audio: at 192000 the same 96000
    // samples last 0.5 s, not 2.
    state.counters["audio_s"] =
        benchmark::Counter(kSeconds * dspbench::kRate / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnalyzerSuperResolution)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The multi-resolution display spectrum computed the plain way: the same
// steps as the analyzer (curve copy, exp, mapping, log over the level's own
// points, level lift, crossfade, sum, exp) with scalar libm calls, built
// with -O3.
void PlainMultiResolution(YSpectrumAnalyzer& a, float* out) {
    const int32_t m = a.FFTSize() / 2;
    std::vector<float> values(static_cast<size_t>(m)), band(kSpectrumPoints);
    std::fill(out, out + kSpectrumPoints, 0.0f);
    const int32_t* b = YSpectrumAnalyzerCore::kCrossfade;
    for (int32_t i = 0; i < kSpectrumLevels; ++i) {
        a.Collectors[0].Levels[i].curves[0]->GetResult(values.data());
        // The curve holds logarithms; the mapping below works on magnitudes.
        for (float& v : values) v = std::exp(v);
        const YSpectrumMapping& map = a.BandMappings[i];
        std::fill(band.begin(), band.end(), 0.0f);
        float* dst = band.data() + YSpectrumAnalyzerCore::kBandStart[i];
        for (int32_t p = 0; p < map.Points; ++p) {
            const float pos = map.BinPositions[p];
            // Dense points lie between neighbouring bins and are interpolated in the logarithm:
            // halfway between magnitudes 1 and 4 gives 2, not 2.5. The 1e-15 keeps the logarithm
            // of an empty bin finite.
            if (p < map.DenseCount) {
                const int32_t d = static_cast<int32_t>(pos);
                const float x = pos - d;
                const float e = std::log(values[d] + 1e-15f), f = std::log(values[d + 1] + 1e-15f);
                dst[p] = std::exp(e + x * (f - e));
            } else {
                // Sparse points take the largest bin from the previous position up to, but not
                // including, this one, so a narrow peak between two points still shows. Positions
                // 100.2 and 103.7 cover bins 100, 101 and 102.
                const int32_t u = static_cast<int32_t>(map.BinPositions[p - 1]), v = static_cast<int32_t>(pos);
                float top = 0;
                for (int32_t k = u; k < v; ++k) top = std::max(top, values[k]);
                dst[p] = top;
            }
        }
        // From here the band is logarithmic again. The floor keeps points left at zero finite, at
        // about -23. Band ends are inclusive.
        for (int32_t p = YSpectrumAnalyzerCore::kBandStart[i]; p <= YSpectrumAnalyzerCore::kBandEnd[i]; ++p)
            band[p] = std::log(std::max(band[p], 1e-10f));
        // Adding to a logarithm is a gain: level 2 is raised by 0.632, a factor of about 1.88. The
        // lift comes before the crossfade, so it is faded along with the level.
        for (int32_t p = YSpectrumAnalyzerCore::kBandStart[i]; p <= YSpectrumAnalyzerCore::kBandEnd[i]; ++p)
            band[p] += (i > 0 ? 0.31622776f * i : 0.0f);
        // Fades this level in over the points where level i + 1 fades out. Both use the same n and
        // start, so their weights add up to 1: with n = 4 this level gets 0, 0.25, 0.5, 0.75 and
        // the next 1, 0.75, 0.5, 0.25. Changing one loop alone would leave a step or a bump in the
        // sum.
        if (i <= 3) {
            const int32_t n = b[i + 1] - b[i + 2] + 1;
            for (int32_t j = 0; j < n; ++j) band[b[i + 2] + j] *= static_cast<float>(j) / n;
        }
        if (i >= 1) {
            const int32_t n = b[i] - b[i + 1] + 1;
            for (int32_t j = 0; j < n; ++j) band[b[i + 1] + j] *= 1.0f - static_cast<float>(j) / n;
        }
        // Summing weighted logarithms makes the overlap a weighted geometric mean once the final
        // exp is taken.
        for (int32_t p = YSpectrumAnalyzerCore::kBandStart[i]; p <= YSpectrumAnalyzerCore::kBandEnd[i]; ++p)
            out[p] += band[p];
    }
    for (int32_t p = 0; p < kSpectrumPoints; ++p) out[p] = std::exp(out[p]);
}

// Both display benchmarks share this one analyzer, fed on the first call only, so they read the
// same curves and neither times the feeding.
YSpectrumAnalyzer& FedSuperResolution() {
    static YSpectrumAnalyzer a;
    static bool fed = false;
    if (!fed) {
        static const Stereo s;
        SetUpAnalyzer(a, dspbench::kRate, true);
        FeedAnalyzer(a, s);
        fed = true;
    }
    return a;
}

void BM_GetSpectrumMultiResolution(benchmark::State& state) {
    YSpectrumAnalyzer& a = FedSuperResolution();
    std::vector<float> ours(kSpectrumPoints), plain(kSpectrumPoints);
    a.GetSpectrum(a.Collectors[0], ours.data(), 0, 0);
    PlainMultiResolution(a, plain.data());
    // The plain version interpolates linearly only: compare where both agree
    // on the shape, within 1 dB.
    for (int32_t p = 0; p < kSpectrumPoints; ++p) {
        // The small offset keeps the ratio defined when a point is zero, and two zeros count as 0
        // dB. A ratio of 1.13 is 1.06 dB and aborts.
        if (std::abs(20 * std::log10((ours[p] + 1e-12f) / (plain[p] + 1e-12f))) > 1.0f) {
            std::fprintf(stderr, "display spectra differ at point %d: %g, %g\n", p, ours[p], plain[p]);
            std::abort();
        }
    }
    for (auto _ : state) {
        a.GetSpectrum(a.Collectors[0], ours.data(), 0, 0);
        // Makes the compiler treat the result as used, so the work is not dropped.
        benchmark::DoNotOptimize(ours.data());
    }
}
BENCHMARK(BM_GetSpectrumMultiResolution);

void BM_GetSpectrumPlain(benchmark::State& state) {
    YSpectrumAnalyzer& a = FedSuperResolution();
    std::vector<float> plain(kSpectrumPoints);
    for (auto _ : state) {
        PlainMultiResolution(a, plain.data());
        benchmark::DoNotOptimize(plain.data());
    }
}
BENCHMARK(BM_GetSpectrumPlain);

}  // namespace
