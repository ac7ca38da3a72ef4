// Costs of the dynamic equaliser: ns per sample per channel, 48 kHz.
//
// BM_DynamicPeaks: five dynamic Peak bands on stereo noise in blocks of 32,
// 256 and 4096, against a reference written here that redesigns every gain
// section at every sample from scratch (pow, sin and cos, the textbook peak
// formulas, normalised by a0) and filters in double direct form I. The
// reference is handed the per-sample gains our detectors computed (it does
// no detection of its own), so it does strictly less work than ours.
//
// BM_StaticBands: five static bands (Peak, shelves) against a plain
// double direct-form-I cascade of the same designed coefficients, the
// faster in each round of two forms: the loop over the sections as stored
// and the same loop with the count known when compiled and the histories
// in locals (kept in registers). Both are checked against ours.
//
// Before timing, ours and the reference run the same noise from silence and
// must agree to 1e-4 of the peak (the run aborts otherwise); that run warms
// both alike. Then they alternate, the order swapping each round, and the
// medians of the rounds are reported with their ranges ("ratio" is
// reference / ours: how many times faster ours is). Times are the thread's
// processor time, so that a busy machine's waits do not count.
//
// BM_DynamicReport (no reference): five dynamic LowSlope bands, one band
// with sixteen harmonics, five dynamic peaks on eight channels with partial
// linking. BM_Design: one DesignFilters of five dynamic bands.
#include "bench/dsp/BenchSignals.h"
#include "bench/support/BenchCheck.h"
#include "dsp/dynamiceq/YDynamicEq.h"
#include "dsp/equalizer/YSideChainEq.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace lh::dsp;

constexpr double kRate = dspbench::kRate;
constexpr int32_t kSignal = dspbench::kRate;  // one second a round
constexpr int32_t kRounds = 9;
constexpr double kAgreement = 1e-4;  // of the peak
constexpr int32_t kBands = 5;
const double kFrequencies[kBands] = {120.0, 450.0, 1500.0, 4000.0, 9000.0};
constexpr double kWidth = 0.6;

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void Report(benchmark::State& st, const std::string& key, const Spread& s) {
    st.counters[key] = s.median;
    st.counters[key + "_lo"] = s.low;
    st.counters[key + "_hi"] = s.high;
}

using Signal = std::vector<std::vector<float>>;

const Signal& Noise(int32_t channels) {
    static std::vector<Signal> cache(17);
    Signal& s = cache[channels];
    if (s.empty())
        for (int32_t c = 0; c < channels; ++c) s.push_back(dspbench::Noise(kSignal, 1 + c));
    return s;
}

// Samples a round runs per channel: whole blocks only, so at block 4096 a
// round is 45056 samples, not the second's 48000.
int32_t SamplesRun(int32_t block) { return kSignal / block * block; }

// Runs one second of noise through `run` (inputs, outputs, offset, n).
using BlockRun = std::function<void(const float* const*, float* const*, int32_t, int32_t)>;

void RunSecondInto(const BlockRun& run, int32_t block, Signal& out) {
    const int32_t channels = static_cast<int32_t>(out.size());
    const Signal& noise = Noise(channels);
    std::vector<const float*> in(channels);
    std::vector<float*> to(channels);
    for (int32_t at = 0; at + block <= kSignal; at += block) {
        for (int32_t c = 0; c < channels; ++c) in[c] = noise[c].data() + at, to[c] = out[c].data() + at;
        run(in.data(), to.data(), at, block);
    }
}

Signal RunSecond(const BlockRun& run, int32_t block, int32_t channels) {
    Signal out(channels, std::vector<float>(kSignal));
    RunSecondInto(run, block, out);
    return out;
}

// This thread's processor time: on a shared machine the time the thread
// waits for a core is not the code's.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Each side writes into its own output, made and touched before timing:
// a fresh output every round would time the page faults of its first
// touch (the same for both sides, so it would only narrow the ratio).
double Seconds(const BlockRun& run, int32_t block, Signal& out) {
    const double start = ThreadSeconds();
    RunSecondInto(run, block, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    return ThreadSeconds() - start;
}

void CheckAgree(const Signal& a, const Signal& b, benchmark::State& st) {
    double peak = 0, difference = 0;
    for (size_t c = 0; c < a.size(); ++c)
        for (int32_t i = 0; i < kSignal; ++i) {
            // A NaN on either side fails the check.
            const double d = std::fabs(double{a[c][i]} - b[c][i]);
            peak = std::max(peak, std::fabs(double{b[c][i]}));
            difference = d <= difference ? difference : (std::isnan(d) ? 1e300 : d);
        }
    st.counters["difference"] = difference / peak;
    BenchCheck(peak > 0.0 && difference <= kAgreement * peak, "ours and the reference disagree");
}

// The reference's time in a round is that of the fastest of its forms.
void Compare(benchmark::State& st, const BlockRun& ours, const std::vector<const BlockRun*>& references,
             int32_t block) {
    std::vector<double> a, b, ratio;
    Signal oursOut(2, std::vector<float>(kSignal)), referenceOut(2, std::vector<float>(kSignal));
    for (auto _ : st) {
        for (int32_t round = 0; round < kRounds; ++round) {
            const auto fastestReference = [&] {
                double y = 1e300;
                for (const BlockRun* reference : references) y = std::min(y, Seconds(*reference, block, referenceOut));
                return y;
            };
            double x, y;
            if (round % 2 == 0) {
                x = Seconds(ours, block, oursOut);
                y = fastestReference();
            } else {
                y = fastestReference();
                x = Seconds(ours, block, oursOut);
            }
            a.push_back(x * 1e9 / (double(SamplesRun(block)) * 2));
            b.push_back(y * 1e9 / (double(SamplesRun(block)) * 2));
            ratio.push_back(y / x);
        }
        st.SetIterationTime(SpreadOf(a).median * SamplesRun(block) * 2 / 1e9);
    }
    Report(st, "ours_ns", SpreadOf(a));
    Report(st, "ref_ns", SpreadOf(b));
    Report(st, "ratio", SpreadOf(ratio));
}

std::unique_ptr<YDynamicEq> MakeEq(int32_t channels, int32_t type, double gain, double depth, double link = 1.0) {
    auto eq = std::make_unique<YDynamicEq>();
    eq->EnsureBands(kBands, true);
    eq->SetFormat(channels, kRate);
    for (int32_t b = 0; b < kBands; ++b) {
        YDynamicEqBand& band = eq->Band(b);
        band.enabled = 1;
        band.type = type;
        band.frequency = std::log10(kFrequencies[b]);
        band.gain = b % 2 == 0 ? gain : -gain;
        band.width = kWidth;
        band.Dynamics.Depth = depth;
        band.Dynamics.LinkChannels = link;
        band.CopyToApplied();
    }
    eq->DesignFilters();
    return eq;
}

// One textbook peak section, designed from scratch.
struct PeakSection {
    double f, q;
    double m[2][4] = {};  // per channel: x1, x2, y1, y2

    // b0, b1, b2, a1, a2, divided by a0.
    void Coefficients(double gainDb, double* c) const {
        const double A = std::pow(10.0, gainDb / 40.0);
        const double w0 = 2.0 * std::numbers::pi * f / kRate;
        const double sn = std::sin(w0), cs = std::cos(w0);
        const double alpha = sn / (2.0 * q);
        const double a0 = 1.0 + alpha / A;
        c[0] = (1.0 + alpha * A) / a0;
        c[1] = -2.0 * cs / a0;
        c[2] = (1.0 - alpha * A) / a0;
        c[3] = -2.0 * cs / a0;
        c[4] = (1.0 - alpha / A) / a0;
    }
};

inline double DirectFormI(const double* b, double* m, double x) {
    // b: b0, b1, b2, a1, a2 (y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2)
    const double y = b[0] * x + b[1] * m[0] + b[2] * m[1] - b[3] * m[2] - b[4] * m[3];
    m[1] = m[0], m[0] = x, m[3] = m[2], m[2] = y;
    return y;
}

void BM_DynamicPeaks(benchmark::State& st) {
    const int32_t block = static_cast<int32_t>(st.range(0));
    auto eq = MakeEq(2, 0, 0.0, -9.0);
    auto traced = MakeEq(2, 0, 0.0, -9.0);
    const YDynamicEqDesign& design = *traced->GetLatestDesign();
    std::vector<PeakSection> sections(kBands);
    for (int32_t i = 0; i < kBands; ++i)
        sections[i] = PeakSection{design.items[i]->List(0)[0].filter.frequency, YSideChainEq::BandQ(kWidth)};

    // The gains our detectors produce over the second, and our output.
    std::vector<float> gains(size_t(kBands) * kSignal);
    traced->gainTraceStride = kSignal;
    const Signal oursTraced = RunSecond(
        [&](const float* const* in, float* const* out, int32_t at, int32_t n) {
            traced->gainTrace = gains.data() + at;
            traced->ProcessBlock(in, nullptr, out, n, 2);
        },
        block, 2);

    const BlockRun ours = [&](const float* const* in, float* const* out, int32_t, int32_t n) {
        eq->ProcessBlock(in, nullptr, out, n, 2);
    };
    const BlockRun reference = [&](const float* const* in, float* const* out, int32_t at, int32_t n) {
        for (int32_t c = 0; c < 2; ++c) std::copy(in[c], in[c] + n, out[c]);
        for (int32_t s = 0; s < kBands; ++s) {
            PeakSection& section = sections[s];
            const float* g = gains.data() + size_t(s) * kSignal + at;
            for (int32_t i = 0; i < n; ++i) {
                double b[5];
                section.Coefficients(g[i], b);
                for (int32_t ch = 0; ch < 2; ++ch)
                    out[ch][i] = static_cast<float>(DirectFormI(b, section.m[ch], out[ch][i]));
            }
        }
    };
    CheckAgree(oursTraced, RunSecond(reference, block, 2), st);
    st.counters["lowest_gain_db"] = *std::min_element(gains.begin(), gains.end());
    for (PeakSection& s : sections) std::fill(&s.m[0][0], &s.m[0][0] + 8, 0.0);
    Compare(st, ours, {&reference}, block);
}
BENCHMARK(BM_DynamicPeaks)->Arg(32)->Arg(256)->Arg(4096)->ArgName("block")->Iterations(1)->UseManualTime();

void BM_StaticBands(benchmark::State& st) {
    const int32_t block = static_cast<int32_t>(st.range(0));
    auto eq = MakeEq(2, 0, 6.0, 0.0);
    eq->Band(0).type = 6;  // LowShelf
    eq->Band(4).type = 7;  // HighShelf
    eq->CopyBandsToApplied();
    eq->DesignFilters();
    const YDynamicEqDesign& design = *eq->GetLatestDesign();
    struct Section {
        double b[5];
        double m[2][4];
    };
    std::vector<Section> cascade;
    for (int32_t i = 0; i < design.itemCount; ++i) {
        const double* c = design.items[i]->List(0)[0].filter.coefficients;  // b0, -a1, b1, -a2, b2
        cascade.push_back(Section{{c[0], c[2], c[4], -c[1], -c[3]}, {}});
    }
    BenchCheck(cascade.size() == size_t(kBands), "five static items");
    const BlockRun ours = [&](const float* const* in, float* const* out, int32_t, int32_t n) {
        eq->ProcessBlock(in, nullptr, out, n, 2);
    };
    const BlockRun reference = [&](const float* const* in, float* const* out, int32_t, int32_t n) {
        for (int32_t ch = 0; ch < 2; ++ch)
            for (int32_t i = 0; i < n; ++i) {
                double x = in[ch][i];
                for (Section& s : cascade) x = DirectFormI(s.b, s.m[ch], x);
                out[ch][i] = static_cast<float>(x);
            }
    };
    // The same cascade with its count known when compiled, every history
    // in a local array the compiler keeps in registers instead of storing
    // and reloading it each sample: 7-20% faster than the loop above.
    const BlockRun fixedCount = [&](const float* const* in, float* const* out, int32_t, int32_t n) {
        for (int32_t ch = 0; ch < 2; ++ch) {
            double b[kBands][5], m[kBands][4];
            for (int32_t k = 0; k < kBands; ++k) {
                std::copy_n(cascade[k].b, 5, b[k]);
                std::copy_n(cascade[k].m[ch], 4, m[k]);
            }
            for (int32_t i = 0; i < n; ++i) {
                double x = in[ch][i];
                for (int32_t k = 0; k < kBands; ++k) x = DirectFormI(b[k], m[k], x);
                out[ch][i] = static_cast<float>(x);
            }
            for (int32_t k = 0; k < kBands; ++k) std::copy_n(m[k], 4, cascade[k].m[ch]);
        }
    };
    const Signal oursFromSilence = RunSecond(ours, block, 2);
    CheckAgree(oursFromSilence, RunSecond(reference, block, 2), st);
    for (Section& s : cascade) std::fill(&s.m[0][0], &s.m[0][0] + 8, 0.0);
    CheckAgree(oursFromSilence, RunSecond(fixedCount, block, 2), st);
    Compare(st, ours, {&reference, &fixedCount}, block);
}
BENCHMARK(BM_StaticBands)->Arg(32)->Arg(256)->Arg(4096)->ArgName("block")->Iterations(1)->UseManualTime();

void Time(benchmark::State& st, YDynamicEq& eq, int32_t channels, int32_t block) {
    const BlockRun run = [&](const float* const* in, float* const* out, int32_t, int32_t n) {
        eq.ProcessBlock(in, nullptr, out, n, channels);
    };
    Signal out(channels, std::vector<float>(kSignal));
    Seconds(run, block, out);  // warm
    std::vector<double> ns;
    for (auto _ : st) {
        for (int32_t round = 0; round < kRounds; ++round)
            ns.push_back(Seconds(run, block, out) * 1e9 / (double(SamplesRun(block)) * channels));
        st.SetIterationTime(SpreadOf(ns).median * SamplesRun(block) * channels / 1e9);
    }
    Report(st, "ours_ns", SpreadOf(ns));
    st.counters["items"] = eq.GetLatestDesign()->itemCount;
}

void BM_DynamicReport(benchmark::State& st) {
    const int32_t which = static_cast<int32_t>(st.range(0));
    const int32_t block = 256;
    if (which == 0) {
        auto eq = MakeEq(2, 8, 3.0, -6.0);  // LowSlope
        Time(st, *eq, 2, block);
    } else if (which == 1) {
        auto eq = MakeEq(2, 0, 3.0, -6.0);
        for (int32_t b = 1; b < kBands; ++b) eq->Band(b).enabled = 0;
        eq->Band(0).frequency = std::log10(60.0);
        eq->Band(0).harmonicDecay = 0.95;
        eq->Band(0).stretched = 1;
        eq->Band(0).CopyToApplied();
        eq->DesignFilters();
        Time(st, *eq, 2, block);
    } else {
        auto eq = MakeEq(8, 0, 0.0, -6.0, 0.5);
        Time(st, *eq, 8, block);
    }
}
BENCHMARK(BM_DynamicReport)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("lowslope5_harmonics16_linked8")
    ->Iterations(1)
    ->UseManualTime();

void BM_Design(benchmark::State& st) {
    auto eq = MakeEq(2, 0, 3.0, -6.0);
    for (auto _ : st) {
        eq->DesignFilters();
        eq->CollectRetired();
    }
}
BENCHMARK(BM_Design)->Unit(benchmark::kMicrosecond);

}  // namespace
