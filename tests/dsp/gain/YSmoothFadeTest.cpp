// The smooth fade's weights made a chunk at a time (the vector kernels of
// every processor level) against the cubic the fade is defined by: every
// fade of the product reads one or the other, and a glide's samples must
// not depend on the processor beyond the last bits of a double, nor at all
// on where a block cut the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/gain/YLevelGlide.h"
#include "dsp/gain/YSmoothFade.h"
#include "simd/kernels/KernelTable.h"

namespace {

// How far a fading weight may lie from the exact cubic before its
// narrowing, in parts of the fade's scale (|from| + |rise| + |lean|): a
// few units in the last place of a double, far below a float's. A weight
// made in float, or with its index's fraction t rounded to float, lies
// some 1e-8 of the scale off.
constexpr double kWeightTolerance = 1e-12;

// Whether `got`, the weight p samples into the fade, is the cubic's there:
// before and after the fading stretch exactly WeightAt's (the fade stands
// at `from`, or has arrived at `to`); within it, the exact cubic (in long
// double) within the tolerance and the float's own rounding.
bool IsTheCurve(const YSmoothFade& fade, int32_t p, float got) {
    if (p <= 0 || p >= fade.length) {
        return std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(fade.WeightAt(p - fade.done));
    }
    // The curve's constants as the fade makes them (its rise a float).
    const YSmoothFade::Curve curve{fade};
    const long double from = curve.from, rise = curve.rise, lean = curve.lean;
    const long double t = (long double)(p) / fade.length, u = 1.0L - t;
    const long double exact = from + rise * t * t * (3.0L - 2.0L * t) + lean * t * u * u;
    const double scale = double(std::fabs(from) + std::fabs(rise) + std::fabs(lean));
    const float nearest = float(exact);
    const double halfUlp = 0.5 * double(std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest));
    return std::fabs((long double)(got)-exact) <= halfUlp + kWeightTolerance * scale;
}

// Weights against the cubic on chunks of `chunk` samples from `done` until
// past the end, a stereo pair's chunks (ApplyPair) against each input
// sample times the chunk's weight bit for bit, and the weight and slope a
// turn takes at each chunk's start; the number of samples that differ. A
// chunk's weights are the same bits wherever a chunk starts: `whole`, the
// weights of the fade made in one chunk from sample 0, holds them.
int64_t CountDiffering(YSmoothFade fade, int32_t chunk, const std::vector<float>& whole) {
    std::vector<float> w(size_t(chunk) + 2);
    // The pair's inputs, and its outputs with guards either side.
    std::vector<float> x[2], y[2];
    for (int32_t c = 0; c < 2; ++c) {
        x[c].resize(size_t(chunk));
        y[c].resize(size_t(chunk) + 2);
        for (int32_t i = 0; i < chunk; ++i) x[c][size_t(i)] = 0.37f * float((i * 7 + c * 3) % 11) - 1.1f;
    }
    int64_t differing = 0;
    const int32_t end = fade.length + chunk + 1;
    for (int32_t at = 0; fade.done + at < end; at += chunk) {
        // Guards either side catch a write outside the chunk.
        w.front() = w.back() = -7.0f;
        fade.Weights(w.data() + 1, at, chunk);
        for (int32_t i = 0; i < chunk; ++i) {
            const int32_t p = fade.done + at + i;
            const float got = w[size_t(i) + 1];
            differing += !IsTheCurve(fade, p, got);
            if (p >= 0 && size_t(p) < whole.size()) {
                differing += std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(whole[size_t(p)]);
            }
        }
        differing += w.front() != -7.0f || w.back() != -7.0f;
        // The pair reads its weights from the chunk's start: a fade
        // advanced to it.
        YSmoothFade here = fade;
        here.done += at;
        // Where a fade turns back from here, its weight and slope made
        // together: inside the fade, the cubic's weight, and its change to
        // the next within the two weights' last bits of Slope's; at its
        // ends, Weight's and Slope's.
        const YSmoothFade::Turn turn = here.WeightAndSlope();
        if (here.done > 0 && here.done + 1 < here.length) {
            differing += !IsTheCurve(here, here.done, turn.weight);
            const float larger = std::max(std::fabs(here.WeightAt(0)), std::fabs(here.WeightAt(1)));
            differing += std::fabs(turn.slope - here.Slope()) > 2.0f * (std::nextafter(larger, INFINITY) - larger);
        } else {
            differing += std::bit_cast<uint32_t>(turn.weight) != std::bit_cast<uint32_t>(here.Weight());
            differing += std::bit_cast<uint32_t>(turn.slope) != std::bit_cast<uint32_t>(here.Slope());
        }
        for (int32_t c = 0; c < 2; ++c) y[c].front() = y[c].back() = -7.0f;
        here.ApplyPair(x[0].data(), x[1].data(), y[0].data() + 1, y[1].data() + 1, chunk);
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < chunk; ++i) {
                const float want = x[c][size_t(i)] * w[size_t(i) + 1];
                differing += std::bit_cast<uint32_t>(y[c][size_t(i) + 1]) != std::bit_cast<uint32_t>(want);
            }
            differing += y[c].front() != -7.0f || y[c].back() != -7.0f;
        }
    }
    return differing;
}

TEST(SmoothFadeWeights, AChunkOfWeightsIsTheCurveWhereverTheChunkStarts) {
    struct Case {
        const char* name;
        float from, to, slope;
        int32_t wait;  // samples held before it sets off (StartAfter)
    };
    const Case cases[] = {
        {"rise", 0.0f, 1.0f, 0.0f, 0},
        {"fall", 1.0f, 0.0f, 0.0f, 0},
        {"level move", 0.5011872f, 0.5623413f, 0.0f, 0},
        {"turned back with its slope", 0.73f, 0.1f, 0.0031f, 0},
        {"turned back against it", 0.2f, 0.9f, -0.0047f, 0},
        {"after a wait", 1.0f, 0.25f, 0.0f, 37},
        // A start the cubic cannot give at p = 0 (it gives +0).
        {"from minus zero", -0.0f, 0.5f, 0.0f, 0},
        // Through zero between levels so large that the middle of an even
        // length (t = 1/2, a weight of exactly 0) cancels them: a quotient
        // an ulp off there leaves a weight far from 0.
        {"through zero from the largest levels", 1e38f, -1e38f, 0.0f, 0},
    };
    // Every length to 1100 (the glides of 5 and 10 ms at rates to 96 kHz
    // and the block-long ones), and a few long fades.
    std::vector<int32_t> lengths;
    for (int32_t n = 1; n <= 1100; ++n) lengths.push_back(n);
    for (int32_t n : {4095, 4096, 48000, 96001, 1 << 20}) lengths.push_back(n);
    for (int32_t level : {kCpuLevelSse42, kCpuLevelAvx2, kCpuLevelAvx512}) {
        if (ForceKernelLevelForTesting(level) != level) continue;
        SCOPED_TRACE(::testing::Message() << "level " << level);
        for (const Case& c : cases) {
            for (int32_t length : lengths) {
                YSmoothFade fade;
                if (c.wait > 0) {
                    fade.StartAfter(c.wait, c.from, c.to, length);
                } else {
                    fade.Start(c.from, c.to, length, c.slope);
                }
                // The whole fade in one chunk, from before its start.
                const int32_t lead = c.wait;
                std::vector<float> whole(size_t(lead + length));
                fade.Weights(whole.data(), 0, lead + length);
                whole.erase(whole.begin(), whole.begin() + lead);
                // Chunks of a sample, odd ones, a vector's and the glide's piece.
                const int32_t longest = length > 4096 ? 256 : 1;
                for (int32_t chunk : {1, 7, 61, 64, 256}) {
                    if (chunk < longest) continue;
                    ASSERT_EQ(CountDiffering(fade, chunk, whole), 0)
                        << c.name << ", length " << length << ", chunk " << chunk;
                }
                // Part of the way in, as a fade advanced by blocks stands.
                fade.done = length / 3;
                ASSERT_EQ(CountDiffering(fade, 61, whole), 0) << c.name << ", length " << length << " from a third";
            }
        }
    }
    ForceKernelLevelForTesting(-1);
}

// A glide's channels times its weights, set or added, in place or not, at
// every level: each sample is the input times its weight as the glide's
// Weights give it, rounded once (and once more for the sum), whatever the
// build.
TEST(SmoothFadeWeights, AGlideScalesEachChannelByItsWeightAtEveryLevel) {
    YLevelGlide glide;
    glide.level.Start(0.8f, 0.3f, 240, 0.0017f);
    glide.level.done = 5;
    constexpr int32_t kCount = 301;  // past the glide's end and its 256-sample piece
    for (int32_t level : {kCpuLevelSse42, kCpuLevelAvx2, kCpuLevelAvx512}) {
        if (ForceKernelLevelForTesting(level) != level) continue;
        for (bool accumulate : {false, true}) {
            for (bool inPlace : {false, true}) {
                std::vector<float> x[2], y[2];
                for (int32_t c = 0; c < 2; ++c) {
                    x[c].resize(kCount);
                    y[c].resize(kCount);
                    for (int32_t i = 0; i < kCount; ++i) {
                        x[c][size_t(i)] = 0.37f * float((i * 7 + c * 3) % 11) - 1.1f;
                        y[c][size_t(i)] = inPlace ? x[c][size_t(i)] : 0.01f * float(i % 5);
                    }
                }
                const float* in[2] = {inPlace ? y[0].data() : x[0].data(), inPlace ? y[1].data() : x[1].data()};
                float* out[2] = {y[0].data(), y[1].data()};
                const std::vector<float> before[2] = {y[0], y[1]};
                glide.ApplyChannels(in, out, 2, kCount, accumulate);
                std::vector<float> weights(kCount);
                glide.level.Weights(weights.data(), 0, kCount);
                for (int32_t c = 0; c < 2; ++c) {
                    for (int32_t i = 0; i < kCount; ++i) {
                        const float product = x[c][size_t(i)] * weights[size_t(i)];
                        const float want = accumulate ? before[c][size_t(i)] + product : product;
                        ASSERT_EQ(std::bit_cast<uint32_t>(y[c][size_t(i)]), std::bit_cast<uint32_t>(want))
                            << "level " << level << ", accumulate " << accumulate << ", in place " << inPlace
                            << ", channel " << c << ", sample " << i;
                    }
                }
            }
        }
    }
    ForceKernelLevelForTesting(-1);
}

TEST(SmoothFadeWeights, AFadeNotUnderWayStandsAtItsWeight) {
    YSmoothFade fade;
    fade.Hold(0.375f);
    float w[5] = {};
    fade.Weights(w, 0, 5);
    for (float x : w) EXPECT_EQ(x, 0.375f);
}

}  // namespace
