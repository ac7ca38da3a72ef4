// The smooth fade's weights made a chunk at a time (the vector kernels of
// every processor level) against the weight of each sample alone: every
// fade of the product reads one or the other, and a glide's samples must
// not depend on which, on the processor, or on where a block cut the fade.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "dsp/gain/YLevelGlide.h"
#include "dsp/gain/YSmoothFade.h"
#include "simd/kernels/KernelTable.h"

namespace {

// Weights against WeightAt on chunks of `chunk` samples from `done` until
// past the end, bit for bit; the number of samples that differ.
int64_t CountDiffering(YSmoothFade fade, int32_t chunk) {
    std::vector<float> w(size_t(chunk) + 2);
    int64_t differing = 0;
    const int32_t end = fade.length + chunk + 1;
    for (int32_t at = 0; fade.done + at < end; at += chunk) {
        // Guards either side catch a write outside the chunk.
        w.front() = w.back() = -7.0f;
        fade.Weights(w.data() + 1, at, chunk);
        for (int32_t i = 0; i < chunk; ++i) {
            differing += std::bit_cast<uint32_t>(w[size_t(i) + 1]) != std::bit_cast<uint32_t>(fade.WeightAt(at + i));
        }
        differing += w.front() != -7.0f || w.back() != -7.0f;
    }
    return differing;
}

TEST(SmoothFadeWeights, AChunkOfWeightsIsEachSampleWeightBitForBit) {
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
                // Chunks of a sample, odd ones, a vector's and the glide's piece.
                const int32_t longest = length > 4096 ? 256 : 1;
                for (int32_t chunk : {1, 7, 61, 64, 256}) {
                    if (chunk < longest) continue;
                    ASSERT_EQ(CountDiffering(fade, chunk), 0) << c.name << ", length " << length << ", chunk " << chunk;
                }
                // Part of the way in, as a fade advanced by blocks stands.
                fade.done = length / 3;
                ASSERT_EQ(CountDiffering(fade, 61), 0) << c.name << ", length " << length << " from a third";
            }
        }
    }
    ForceKernelLevelForTesting(-1);
}

// A glide's channels times its weights, set or added, in place or not, at
// every level: each sample is the input times WeightAt, rounded once (and
// once more for the sum), whatever the build.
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
                for (int32_t c = 0; c < 2; ++c) {
                    for (int32_t i = 0; i < kCount; ++i) {
                        const float product = x[c][size_t(i)] * glide.level.WeightAt(i);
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
