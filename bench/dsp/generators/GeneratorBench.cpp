// A signal generator's rebuild in the four configurations an owner serves on
// its processing thread, each timed against one 8192-point forward and
// inverse real FFT of our IPP layer (the yardstick the rebuild's own FFT
// work is made of), in alternating rounds on one thread. Before timing, the
// FFT pair must give its input back and each rebuild a finite table within
// -1..1. Counters: ns per call of both, and x_fft, the rebuild's time over
// the FFT pair's (median; the label gives the range over the rounds).
#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "dsp/fft/YFFT.h"
#include "dsp/generators/YSignalGenerator.h"
#include "tests/dsp/generators/RebuildConfigurations.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kN = kGeneratorTableSize;
constexpr int kRounds = 15;

class FFTPair {
public:
    FFTPair() : data_(kN) {
        fft_.SetSize(kN);
        for (int32_t i = 0; i < kN; ++i) data_[i] = static_cast<float>(std::sin(0.01 * i) + 0.3 * std::cos(0.7 * i));
        const std::vector<float> input = data_;
        Run();
        double worst = 0;
        for (int32_t i = 0; i < kN; ++i) worst = std::max(worst, std::fabs(double(data_[i]) - input[i]));
        BenchCheck(worst < 1e-5, "forward and inverse FFT give the input back");
    }
    void Run() {
        fft_.Forward(data_.data());
        fft_.Inverse(data_.data());
    }

private:
    YFFT fft_;
    std::vector<float> data_;
};

void BM_Regenerate(benchmark::State& state, int configuration) {
    const RebuildConfiguration c = RebuildConfigurations()[configuration];
    FFTPair reference;
    YSignalGenerator g;
    c.configure(g);
    const auto rebuild = [&] {
        if (c.recomputesHarmonics) g.HarmonicsStale.store(true);
        g.Regenerate();
    };
    rebuild();
    for (int32_t i = -1; i < kN + 2; ++i)
        BenchCheck(std::isfinite(g.TableAt(i)) && std::fabs(g.TableAt(i)) <= 1, "the table is finite and in range");
    std::vector<TimedCandidate> candidates{{[&] { reference.Run(); }, {}}, {rebuild, {}}};
    TimeAlternatingRounds(state, candidates, 1, kRounds);
    std::vector<double> ratio(kRounds);
    for (int r = 0; r < kRounds; ++r) ratio[r] = candidates[1].nsPerSample[r] / candidates[0].nsPerSample[r];
    state.counters["ns_fft"] = Median(candidates[0].nsPerSample);
    state.counters["ns_regen"] = Median(candidates[1].nsPerSample);
    state.counters["x_fft"] = Median(ratio);
    char label[64];
    std::snprintf(label, sizeof label, "x_fft %.3f..%.3f", *std::min_element(ratio.begin(), ratio.end()),
                  *std::max_element(ratio.begin(), ratio.end()));
    state.SetLabel(label);
}

BENCHMARK_CAPTURE(BM_Regenerate, default_shape, 0)->Iterations(50);
BENCHMARK_CAPTURE(BM_Regenerate, every_transform_smoothing_1, 1)->Iterations(50);
BENCHMARK_CAPTURE(BM_Regenerate, harmonics_recomputed, 2)->Iterations(50);
BENCHMARK_CAPTURE(BM_Regenerate, harmonics_256, 3)->Iterations(50);

}  // namespace
