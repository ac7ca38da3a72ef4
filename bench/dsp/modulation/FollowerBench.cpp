// The follower's level chain, stereo at 48 kHz in blocks of 32 and 512:
// band-pass (high-pass 100 Hz, low-pass 5 kHz), mean power, transient
// blend ("Enhanced", modulation 0.5), level detector. Ours is the analysis
// stage; the reference is a plain scalar loop in this file doing the same
// per sample (direct-form biquads in double, the transient windows' running
// sums, logf/expf for the blend). Both hand the power to the same level
// detector, which is one component of the dynamics library, so the ratio
// compares everything around it. Both are built with -O3. Each round is
// timed on the thread's CPU clock. Before timing, the two level traces must
// agree within 1e-3 relative.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "dsp/modulation/YLFOAnalysisStage.h"
#include "dsp/filters/YBiquadDesign.h"
#include "simd/biquad/YBiquad.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kChannels = 2;
constexpr double kLowEdge = 100.0;
constexpr double kHighEdge = 5000.0;
constexpr double kQ = 0.7071067811865476;
constexpr double kTransient = 0.5;
constexpr int32_t kSignalLength = 1 << 15;

YLFODetectorSettings Detector() {
    YLFODetectorSettings s;
    s.attack = 0.01;
    s.release = 0.1;
    s.rmsLength = 0.01;
    return s;
}

YLFOLevelRequest Request() {
    YLFOLevelRequest r;
    r.lowEdge = kLowEdge;
    r.highEdge = kHighEdge;
    r.q = kQ;
    r.transientModulation = kTransient;
    r.transientMode = kTransientEnhanced;
    return r;
}

// A plain scalar follower chain.
class PlainFollower {
public:
    PlainFollower() {
        lowPass_.Design(lh::dsp::kLowPass, 0.0, kHighEdge, kRate, kQ);
        highPass_.Design(lh::dsp::kHighPass, 0.0, kLowEdge, kRate, kQ);
        ring1_.assign(size_t(0.05 * kRate), 0.0f);
        ring2_.assign(size_t(0.05 * kRate), 0.0f);
        gain_ = kRate / YTransientDetector::kReferenceRate;
        ceiling_ = YTransientDetector::Ceiling(YTransientDetector::kWindow);
        YDetectorSettings s;
        const YLFODetectorSettings d = Detector();
        s.SampleRate = kRate;
        s.Attack = d.attack;
        s.Release = d.release;
        s.RMSLength = d.rmsLength;
        detector_.UpdateDetector(s);
        detector_.ResetDetectorState(state_);
        detector_.ApplyToDetectorState(state_);
    }

    void Run(const float* const* in, int32_t m, float* out) {
        for (int32_t i = 0; i < m; ++i) {
            double power = 0.0;
            for (int32_t c = 0; c < kChannels; ++c) {
                const float x = float(Step(highPass_, high_[c], float(Step(lowPass_, low_[c], in[c][i]))));
                power += double(x) * x;
            }
            const float p = float(power) * (1.0f / kChannels);
            const float d = std::max(p * Transient(p), YLFOAnalysisStage::kPowerFloor);
            const float q = std::max(p, YLFOAnalysisStage::kPowerFloor);
            out[i] = std::exp(float(1.0 - kTransient) * std::log(q) + float(kTransient) * std::log(d));
        }
        detector_.DetectLevel(state_, out, m);
        for (int32_t i = 0; i < m; ++i) out[i] *= out[i];
    }

private:
    static double Step(const YBiquad& b, BiquadState& s, double x) {
        const double* k = b.coefficients;
        const double y = k[0] * x + k[2] * s.x1 + k[4] * s.x2 + k[1] * s.y1 + k[3] * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }

    float Transient(float x) {
        const size_t n = ring1_.size();
        sum1_ = x + (sum1_ - ring1_[i1_]);
        ring1_[i1_] = x;
        i1_ = i1_ + 1 == n ? 0 : i1_ + 1;
        const float s = float(std::sqrt(std::max(sum1_ / double(n), 0.0)));
        const double before = std::max(sum2_ / double(n), 1e-8);
        sum2_ = s + (sum2_ - ring2_[i2_]);
        ring2_[i2_] = s;
        i2_ = i2_ + 1 == n ? 0 : i2_ + 1;
        const double after = std::max(sum2_ / double(n), 1e-8);
        const double u = after > before ? after / before : before / after;
        return float(std::min(gain_ * (u - 1.0), ceiling_) / ceiling_);
    }

    YBiquad lowPass_;
    YBiquad highPass_;
    BiquadState low_[kChannels];
    BiquadState high_[kChannels];
    std::vector<float> ring1_;
    std::vector<float> ring2_;
    size_t i1_ = 0;
    size_t i2_ = 0;
    double sum1_ = 0.0;
    double sum2_ = 0.0;
    double gain_ = 1.0;
    double ceiling_ = 1.0;
    YDynamicsProcessor detector_;
    YDetectorState state_;
};

// Stereo test audio: a tone with bursts, so transients come and go.
std::vector<std::vector<float>> Audio() {
    std::vector<std::vector<float>> audio(kChannels, std::vector<float>(kSignalLength));
    for (int32_t i = 0; i < kSignalLength; ++i) {
        const double burst = (i / 3000) % 2 == 0 ? 1.0 : 0.1;
        audio[0][size_t(i)] = float(burst * 0.5 * std::sin(0.05 * i));
        audio[1][size_t(i)] = float(burst * 0.4 * std::sin(0.031 * i + 1.0));
    }
    return audio;
}

void CheckEqual(const std::vector<std::vector<float>>& audio, int32_t block) {
    YLFOAnalysisStage ours(kRate, kChannels, block);
    ours.ApplyDetectorSettings(Detector());
    PlainFollower plain;
    std::vector<float> expected(static_cast<size_t>(block));
    const YLFOLevelRequest request = Request();
    for (int32_t done = 0; done + block <= kSignalLength; done += block) {
        const float* in[kChannels] = {audio[0].data() + done, audio[1].data() + done};
        double level = 0.0;
        ours.DetectLevel(in, block, kChannels, request, level);
        plain.Run(in, block, expected.data());
        for (int32_t i = 0; i < block; ++i) {
            const double a = ours.GetResult()[i];
            const double b = expected[size_t(i)];
            BenchCheck(std::fabs(a - b) <= 1e-3 * std::max(std::fabs(b), 1e-6), "the stage equals the plain chain");
        }
    }
}

void BM_FollowerChain(benchmark::State& state) {
    const int32_t block = int32_t(state.range(0));
    const std::vector<std::vector<float>> audio = Audio();
    CheckEqual(audio, block);
    YLFOAnalysisStage ours(kRate, kChannels, block);
    ours.ApplyDetectorSettings(Detector());
    PlainFollower plain;
    std::vector<float> out(static_cast<size_t>(block));
    const YLFOLevelRequest request = Request();
    int32_t oursAt = 0;
    int32_t plainAt = 0;
    auto next = [&](int32_t& at) {
        at = at + 2 * block > kSignalLength ? 0 : at + block;
        return at;
    };
    std::vector<TimedCandidate> candidates(2);
    candidates[0].run = [&] {
        const int32_t at = next(plainAt);
        const float* in[kChannels] = {audio[0].data() + at, audio[1].data() + at};
        plain.Run(in, block, out.data());
        benchmark::DoNotOptimize(out.data());
    };
    candidates[1].run = [&] {
        const int32_t at = next(oursAt);
        const float* in[kChannels] = {audio[0].data() + at, audio[1].data() + at};
        double level = 0.0;
        ours.DetectLevel(in, block, kChannels, request, level);
        benchmark::DoNotOptimize(level);
    };
    for (auto _ : state) candidates.back().run();
    TimeOnThreadClock(candidates, block * kChannels, 41, std::max(1, 16384 / block));
    std::vector<double> speedup;
    for (size_t r = 0; r < candidates[0].nsPerSample.size(); ++r) {
        speedup.push_back(candidates[0].nsPerSample[r] / candidates[1].nsPerSample[r]);
    }
    state.counters["ns_plain"] = Median(candidates[0].nsPerSample);
    state.counters["ns_ours"] = Median(candidates[1].nsPerSample);
    state.counters["x_plain"] = Median(speedup);
    char label[96];
    std::snprintf(label, sizeof label, "ns per channel-sample; x_plain %.2f..%.2f",
                  *std::min_element(speedup.begin(), speedup.end()), *std::max_element(speedup.begin(), speedup.end()));
    state.SetLabel(label);
}
BENCHMARK(BM_FollowerChain)->Arg(32)->Arg(512)->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
