// The float cascade (double state) against a plain scalar loop, direct form
// II transposed, that runs each sample through every section
// (BiquadReference.inl), built twice: with the project's own flags and with
// -O3 -march=native and fused multiply-adds, the strongest a compiler makes of
// it here. Each reference is the fastest of its forms in every round: the
// loop with the section count read at run time and the same loop with the
// count known when compiled (2, 4, 10: every state then stays in a register,
// up to a fifth faster at 10 sections); in stereo each of those with both
// channels side by side in one loop (which the compiler may put into one
// register) and as the mono loop once per channel. Every build this machine runs, section pairing
// at the baseline and AVX2 levels, and the baseline's cascade section by
// section (the candidates the cascades' choices were measured against) are
// checked against the plain reference (the cascade tests' tolerance) before
// anything is timed; all run from the same warmed buffers in steady state.
//
// "avx2_blockspace" is a candidate for short blocks, not used by the
// cascades: the block state-space form of BlockStateSpace.h (each 32-sample
// block's outputs and end state as matrix products of its inputs and start
// state, weights made once per coefficient set; its state kept apart, not
// in the lanes), checked against the plain reference like every variant.
// The same form run on a lane cascade's own histories (its state the lanes'
// y1 and y2 rows, read and written back each call, the rest of a call and
// any block that could reach the limits through the lanes) measured no
// faster than the wavefront at 32 samples (mono four sections 0.9x, ten
// 1.0x) and slower from 128 on: its products per sample (about 10 vector
// multiply-adds a sample at four sections, 25 at ten) are no fewer than the
// wavefront's steps.
//
// "avx2_sectionblocks" (at 32 samples, four and ten sections) is another
// candidate not used by the cascades: each section's four-sample block
// form, block j of section k in round j + k (SectionBlocks.h), on the lane
// cascade's own histories, with every round known when compiled; its
// "_x_avx2" is its speed against the lane cascade in the same rounds. It
// runs fewer instructions than the wavefront at one channel (727 against
// 970 a call at four sections, 1,799 against 2,139 at ten) but measured no
// faster: the same at four sections, 0.85-0.91x at ten, 0.6-0.8x in
// stereo. Eight weight vectors and six broadcast inputs a section and block
// are more loads than the wavefront's steps make (its weights stay put in
// the lanes); run section after section, with weights in registers, each
// section's eight blocks wait on each other (0.7-0.8x), and broadcasts by
// permutes in registers spill (0.7-0.85x).
//
// Ours runs as its callers keep it: on a lane cascade record laid out once
// (YBiquadLaneCascade, histories in lanes; "baseline", "avx2", "avx512");
// "*_call" are the plain cascade calls, which lay out the sections and
// histories on every call, in the same rounds.
//
// Each point times all variants in alternating rounds (kRounds, each call
// repeated for about half a millisecond) and reports, per build, how many times
// faster than each reference it is: the median of the rounds and the range.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/simd/BiquadReference.h"
#include "bench/simd/BlockStateSpace.h"
#include "bench/simd/SectionBlocks.h"
#include "bench/support/AlternatingRounds.h"
#include "simd/biquad/YBiquad.h"
#include "simd/biquad/YBiquadLaneCascade.h"
#include "simd/kernels/KernelTable.h"

namespace {

constexpr int kRounds = 11;

// Low-passes and peaks of the audio-EQ cookbook at 48 kHz, as in an equaliser.
ReferenceSection Design(int k) {
    const double rate = 48000;
    ReferenceSection s{};
    double b[3], a[3];
    if (k % 2 == 0) {
        const double w = 2 * std::numbers::pi * (2000.0 + 1500.0 * k) / rate, cw = std::cos(w),
                     alpha = std::sin(w) / (2 * (0.6 + 0.05 * k));
        b[0] = (1 - cw) / 2, b[1] = 1 - cw, b[2] = (1 - cw) / 2, a[0] = 1 + alpha, a[1] = -2 * cw, a[2] = 1 - alpha;
    } else {
        const double A = std::pow(10.0, (k % 3 ? 6.0 : -9.0) / 40), w = 2 * std::numbers::pi * 300.0 * (k + 1) / rate,
                     cw = std::cos(w), alpha = std::sin(w) / (2 * (0.7 + 0.2 * k));
        b[0] = 1 + alpha * A, b[1] = -2 * cw, b[2] = 1 - alpha * A, a[0] = 1 + alpha / A, a[1] = -2 * cw,
        a[2] = 1 - alpha / A;
    }
    s = ReferenceSection{b[0] / a[0], b[1] / a[0], b[2] / a[0], a[1] / a[0], a[2] / a[0]};
    return s;
}

YBiquad ToSection(const ReferenceSection& r) {
    YBiquad s;
    const double c[5] = {r.b0, -r.a1, r.b1, -r.a2, r.b2};
    std::copy(c, c + 5, s.coefficients);
    s.dirty = 1;
    return s;
}

std::vector<float> Noise(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// One cascade with its histories for two channels, and buffers for a block.
struct Setup {
    int sections, block, channels;
    std::vector<ReferenceSection> reference;
    std::vector<ReferenceState> referenceStates;
    std::vector<YBiquad> ours;
    std::vector<BiquadState> left, right;
    std::vector<float> in[2], out[2];
    std::vector<double> scratch;
    // Ours as a caller keeps it: laid out when designed, histories in lanes.
    YBiquadLaneCascade lanes;
    YBiquadLaneHistory laneHistory;
    // The block state-space form (BlockStateSpace.h), its state per channel.
    BlockStateSpace space;
    // The section blocks (SectionBlocks.h), on the lane histories.
    SectionBlockColumns sectionBlocks;
    alignas(32) double spaceState[2][BlockStateSpace::kStatePad] = {};

    Setup(int s, int b, int c) : sections(s), block(b), channels(c), referenceStates(s), left(s), right(s) {
        for (int k = 0; k < s; ++k) {
            reference.push_back(Design(k));
            ours.push_back(ToSection(reference.back()));
        }
        lanes.Prepare(ours.data(), s, c);
        double coefficients[BlockStateSpace::kMaxSections][5];
        for (int k = 0; k < s && k < BlockStateSpace::kMaxSections; ++k)
            std::copy(ours[k].coefficients, ours[k].coefficients + 5, coefficients[k]);
        space.Prepare(coefficients, s);
        sectionBlocks.Prepare(lanes);
        for (int ch = 0; ch < 2; ++ch) in[ch] = Noise(b, 7 + ch), out[ch].assign(b, 0.0f);
        scratch.assign(b, 0.0);
    }
    void Reset() {
        referenceStates.assign(sections, ReferenceState{});
        left.assign(sections, BiquadState{});
        right.assign(sections, BiquadState{});
        laneHistory.Reset();
        for (double* st : spaceState) std::fill(st, st + BlockStateSpace::kStatePad, 0.0);
        for (YBiquad& s : ours) {
            delete s.pair;
            s.pair = nullptr;
        }
    }
};

struct Variant {
    std::string name;
    std::function<void(Setup&)> run;
    int32_t level = -1;  // forced before running; -1 for the references
};

void Stereo(Setup& s, void (*mono)(const ReferenceSection*, ReferenceState*, int32_t, const float*, float*, int32_t)) {
    // The mono loop on channel 0's state, then on a copy laid out for channel 1.
    std::vector<ReferenceState> second = s.referenceStates;
    for (ReferenceState& st : second) st.s1[0] = st.s1[1], st.s2[0] = st.s2[1];
    mono(s.reference.data(), s.referenceStates.data(), s.sections, s.in[0].data(), s.out[0].data(), s.block);
    mono(s.reference.data(), second.data(), s.sections, s.in[1].data(), s.out[1].data(), s.block);
    for (int k = 0; k < s.sections; ++k)
        s.referenceStates[k].s1[1] = second[k].s1[0], s.referenceStates[k].s2[1] = second[k].s2[0];
}

using MonoLoop = void (*)(const ReferenceSection*, ReferenceState*, int32_t, const float*, float*, int32_t);
using StereoLoop = void (*)(const ReferenceSection*, ReferenceState*, int32_t, const float*, const float*, float*,
                            float*, int32_t);

// One set of flags' reference forms; the first is the plain runtime-count
// loop every other variant is checked against.
void AddForms(std::vector<Variant>& to, const std::string& flags, int channels, MonoLoop mono, MonoLoop monoFixed,
              StereoLoop stereo, StereoLoop stereoFixed) {
    if (channels == 1) {
        for (const auto& [suffix, loop] : {std::pair{"", mono}, std::pair{"_fixed", monoFixed}})
            to.push_back({flags + suffix, [loop](Setup& s) {
                              loop(s.reference.data(), s.referenceStates.data(), s.sections, s.in[0].data(),
                                   s.out[0].data(), s.block);
                          }});
        return;
    }
    for (const auto& [suffix, loop] : {std::pair{"", stereo}, std::pair{"_fixed", stereoFixed}})
        to.push_back({flags + suffix, [loop](Setup& s) {
                          loop(s.reference.data(), s.referenceStates.data(), s.sections, s.in[0].data(), s.in[1].data(),
                               s.out[0].data(), s.out[1].data(), s.block);
                      }});
    for (const auto& [suffix, loop] : {std::pair{"_split", mono}, std::pair{"_fixed_split", monoFixed}})
        to.push_back({flags + suffix, [loop](Setup& s) { Stereo(s, loop); }});
}

// Plain forms first, then native ones, as many of each.
std::vector<Variant> References(int channels) {
    std::vector<Variant> v;
    AddForms(v, "plain", channels, &bench_plain::CascadeMono, &bench_plain::CascadeMonoFixed,
             &bench_plain::CascadeStereo, &bench_plain::CascadeStereoFixed);
    AddForms(v, "native", channels, &bench_native::CascadeMono, &bench_native::CascadeMonoFixed,
             &bench_native::CascadeStereo, &bench_native::CascadeStereoFixed);
    return v;
}

// Section pairing as the cascades used to run it, the measurement that keeps
// it out of them: each pair of sections as one fourth-order section through
// the pair kernel (its history packed in the two sections' records), a last
// odd section singly, in double over the block, one channel after the other.
void PairedChannel(Setup& s, BiquadState* states, const float* in, float* out) {
    std::copy(in, in + s.block, s.scratch.begin());
    double* data = s.scratch.data();
    int k = 0;
    for (; k + 1 < s.sections; k += 2) {
        BiquadState &a = states[k], &b = states[k + 1];
        BiquadPair* pair = s.ours[k].GetPairBlockCoefficients(&s.ours[k + 1], &a, &b);
        double h[8] = {a.x1, a.x2, b.x1, b.x2, a.y1, a.y2, b.y1, b.y2};
        FourthOrderRunInPlace(pair, h, data, s.block);
        a = BiquadState{h[4], h[0], h[5], h[1]};
        b = BiquadState{h[6], h[2], h[7], h[3]};
    }
    if (k < s.sections) BiquadRunDouble(&s.ours[k], &states[k], data, data, s.block);
    std::copy(data, data + s.block, out);
}

Variant Paired(const std::string& name, int32_t level) {
    return {name,
            [](Setup& s) {
                PairedChannel(s, s.left.data(), s.in[0].data(), s.out[0].data());
                if (s.channels == 2) PairedChannel(s, s.right.data(), s.in[1].data(), s.out[1].data());
            },
            level};
}

// The cascade call on the caller's lane record.
Variant Ours(const std::string& name, int32_t level) {
    return {name,
            [](Setup& s) {
                const float* in[2] = {s.in[0].data(), s.in[1].data()};
                float* out[2] = {s.out[0].data(), s.out[1].data()};
                BiquadLaneCascadeFloat(&s.lanes, &s.laneHistory, in, out, s.block);
            },
            level};
}

// The plain cascade calls, which lay out sections and histories every call.
Variant OursCall(const std::string& name, int32_t level, int channels) {
    if (channels == 1)
        return {name,
                [](Setup& s) {
                    BiquadCascadeFloat(s.ours.data(), s.left.data(), s.sections, s.in[0].data(), s.out[0].data(),
                                       s.block, false);
                },
                level};
    return {name,
            [](Setup& s) {
                BiquadCascadeFloatStereo(s.ours.data(), s.left.data(), s.right.data(), s.sections, s.in[0].data(),
                                         s.in[1].data(), s.out[0].data(), s.out[1].data(), s.block);
            },
            level};
}

// The baseline's cascade section by section, the candidate its wavefront is
// chosen against.
Variant BaselineSections(int channels) {
    if (channels == 1)
        return {"baseline_sections",
                [](Setup& s) {
                    lh::simd::baseline::BiquadSectionCascadeFloat(s.ours.data(), s.left.data(), s.sections,
                                                                  s.in[0].data(), s.out[0].data(), s.block);
                },
                kCpuLevelSse2};
    return {"baseline_sections",
            [](Setup& s) {
                lh::simd::baseline::BiquadSectionCascadeFloatStereo(s.ours.data(), s.left.data(), s.right.data(),
                                                                    s.sections, s.in[0].data(), s.in[1].data(),
                                                                    s.out[0].data(), s.out[1].data(), s.block);
            },
            kCpuLevelSse2};
}

// The block state-space form over the block, both channels together.
Variant BlockSpace() {
    return {"avx2_blockspace",
            [](Setup& s) {
                double* states[2] = {s.spaceState[0], s.spaceState[1]};
                const float* in[2] = {s.in[0].data(), s.in[1].data()};
                float* out[2] = {s.out[0].data(), s.out[1].data()};
                RunBlockStateSpace(s.space, states, in, out, s.channels, s.block);
            },
            kCpuLevelAvx2};
}

// The section blocks on the lane record's histories; a block that may reach
// the limits goes through the lane cascade, as a caller would run it.
Variant SectionBlocks() {
    return {"avx2_sectionblocks",
            [](Setup& s) {
                const float* in[2] = {s.in[0].data(), s.in[1].data()};
                float* out[2] = {s.out[0].data(), s.out[1].data()};
                s.laneHistory.Follow(s.lanes);
                if (!RunSectionBlocks(s.sectionBlocks, &s.laneHistory, in, out, s.channels, s.block))
                    BiquadLaneCascadeFloat(&s.lanes, &s.laneHistory, in, out, s.block);
            },
            kCpuLevelAvx2};
}

std::vector<Variant> OursAll(int sections, int block, int channels) {
    std::vector<Variant> v{Ours("baseline", kCpuLevelSse2), OursCall("baseline_call", kCpuLevelSse2, channels),
                           Paired("baseline_paired", kCpuLevelSse2), BaselineSections(channels)};
    const int32_t detected = DetectedCpuLevel();
    if (detected >= kCpuLevelAvx2) {
        v.push_back(Paired("avx2_paired", kCpuLevelAvx2));
        v.push_back(OursCall("avx2_call", kCpuLevelAvx2, channels));
        v.push_back(BlockSpace());
        if (SectionBlocksTake(sections, block)) v.push_back(SectionBlocks());
        v.push_back(Ours("avx2", kCpuLevelAvx2));
    }
    if (detected >= kCpuLevelAvx512) v.push_back(Ours("avx512", kCpuLevelAvx512));
    return v;
}

void Prepare(const Variant& v) {
    if (v.level >= 0) ForceKernelLevelForTesting(v.level);
}

// Runs four blocks from silence; returns both channels' outputs.
std::vector<float> Outputs(Setup& s, const Variant& v) {
    s.Reset();
    Prepare(v);
    std::vector<float> all;
    for (int b = 0; b < 4; ++b) {
        v.run(s);
        for (int ch = 0; ch < s.channels; ++ch) all.insert(all.end(), s.out[ch].begin(), s.out[ch].end());
    }
    return all;
}

// Timed on this thread's processor clock: on a shared machine the time
// other work holds the core stays out of a round, as wall time would not.
double SecondsPerCall(Setup& s, const Variant& v) {
    Prepare(v);
    v.run(s);
    int reps = 1;
    for (;;) {
        const double t0 = ThreadNanoseconds();
        for (int r = 0; r < reps; ++r) {
            v.run(s);
            benchmark::ClobberMemory();
        }
        const double t = (ThreadNanoseconds() - t0) * 1e-9;
        if (t > 0.0005) return t / reps;
        reps *= 2;
    }
}

void CascadeAgainstLoops(benchmark::State& state) {
    Setup s(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    const std::vector<Variant> refs = References(s.channels), ours = OursAll(s.sections, s.block, s.channels);
    const std::vector<float> expected = Outputs(s, refs[0]);
    for (const std::vector<Variant>* group : {&refs, &ours})
        for (const Variant& v : *group) {
            const std::vector<float> got = Outputs(s, v);
            for (size_t i = 0; i < expected.size(); ++i)
                if (!(std::fabs(got[i] - expected[i]) <= 2e-6 * (1 + std::fabs(expected[i])))) {
                    state.SkipWithError((v.name + " differs from the plain reference").c_str());
                    ForceKernelLevelForTesting(-1);
                    return;
                }
        }
    s.Reset();
    Prepare(ours.back());
    for (auto _ : state) {
        ours.back().run(s);
        benchmark::ClobberMemory();
    }
    // Alternating rounds: every variant once per round, the one that goes
    // first moving on by one each round, so that load from other processes,
    // which drifts, does not always fall on the same variants.
    std::vector<const Variant*> all;
    for (const std::vector<Variant>* group : {&refs, &ours})
        for (const Variant& v : *group) all.push_back(&v);
    std::vector<std::vector<double>> times(all.size());
    for (int round = 0; round < kRounds; ++round)
        for (size_t k = 0; k < all.size(); ++k) {
            const size_t i = (k + round) % all.size();
            times[i].push_back(SecondsPerCall(s, *all[i]));
        }
    ForceKernelLevelForTesting(-1);
    // A reference is the fastest of its forms in each round ("plain",
    // "native"); "plain_loop" and "native_loop" leave out the forms with the
    // count fixed, as the references were before those forms came in.
    const size_t forms = refs.size() / 2;
    std::vector<double> plain(kRounds), native(kRounds), plainLoop(kRounds), nativeLoop(kRounds);
    for (int r = 0; r < kRounds; ++r) {
        plain[r] = plainLoop[r] = times[0][r], native[r] = nativeLoop[r] = times[forms][r];
        for (size_t f = 1; f < forms; ++f) {
            plain[r] = std::min(plain[r], times[f][r]), native[r] = std::min(native[r], times[forms + f][r]);
            if (refs[f].name.find("_fixed") != std::string::npos) continue;
            plainLoop[r] = std::min(plainLoop[r], times[f][r]);
            nativeLoop[r] = std::min(nativeLoop[r], times[forms + f][r]);
        }
    }
    state.counters["plain_ns_per_sample"] = Median(plain) * 1e9 / s.block;
    state.counters["native_ns_per_sample"] = Median(native) * 1e9 / s.block;
    for (size_t o = 0; o < ours.size(); ++o) {
        const std::vector<double>& t = times[refs.size() + o];
        for (const auto& [refName, ref] :
             {std::pair{"plain", &plain}, std::pair{"native", &native}, std::pair{"plain_loop", &plainLoop},
              std::pair{"native_loop", &nativeLoop}}) {
            std::vector<double> ratio(kRounds);
            for (int r = 0; r < kRounds; ++r) ratio[r] = (*ref)[r] / t[r];
            const std::string key = ours[o].name + "_x_" + refName;
            state.counters[key] = Median(ratio);
            state.counters[key + "_lo"] = *std::min_element(ratio.begin(), ratio.end());
            state.counters[key + "_hi"] = *std::max_element(ratio.begin(), ratio.end());
        }
    }
    // The section blocks against the lane cascade they would stand in for,
    // round by round.
    for (size_t o = 0; o < ours.size(); ++o) {
        if (ours[o].name != "avx2_sectionblocks") continue;
        for (size_t a = 0; a < ours.size(); ++a) {
            if (ours[a].name != "avx2") continue;
            std::vector<double> ratio(kRounds);
            for (int r = 0; r < kRounds; ++r) ratio[r] = times[refs.size() + a][r] / times[refs.size() + o][r];
            state.counters["avx2_sectionblocks_x_avx2"] = Median(ratio);
            state.counters["avx2_sectionblocks_x_avx2_lo"] = *std::min_element(ratio.begin(), ratio.end());
            state.counters["avx2_sectionblocks_x_avx2_hi"] = *std::max_element(ratio.begin(), ratio.end());
        }
    }
    state.SetLabel("times faster than the reference: median of rounds, lo/hi range");
}

BENCHMARK(CascadeAgainstLoops)
    ->ArgsProduct({{2, 4, 10}, {32, 128, 512}, {1, 2}})
    ->ArgNames({"sections", "block", "channels"})
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
