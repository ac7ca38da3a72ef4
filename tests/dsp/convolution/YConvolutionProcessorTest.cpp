/*
 * Tests how YConvolutionProcessor swaps its impulse response while audio runs. Setup builds the
 * first response before it returns; RequestReload only notes the wish, a later Process call queues
 * the load, and once the new set is ready Process cross-fades to it. GainProcessor supplies
 * responses that act as a plain gain, so the output level tells which set is heard. Because
 * progress depends on Process being called, the tests keep running blocks while they wait for a
 * load.
 */
#include "dsp/convolution/YConvolutionProcessor.h"

#include "core/errors/YException.h"
#include "platform/Clock.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kResponseLength = 7000;  // three tiers, workers involved

// Convolves with a response that is an impulse of `gain` (so the expected
// output is easy to state) followed by a tiny tail that keeps every
// tier busy.
class GainProcessor : public YConvolutionProcessor {
public:
    // Atomic because a reload reads it away from the test's thread. A test sets it before Setup or
    // RequestReload, since the value is taken when the response is built.
    std::atomic<float> gain{1.0f};
    std::atomic<int32_t> failuresLeft{0};
    std::atomic<int32_t> builds{0};

    // The loader calls BuildResponse, which uses this class's members, so it has to be stopped
    // before they are destroyed; the base destructor would run too late.
    ~GainProcessor() override { StopLoader(); }

protected:
    void BuildResponse(YConvolutionSet& set) override {
        // Counted before the possible throw, so failed builds are included.
        builds.fetch_add(1);
        if (failuresLeft.load() > 0) {
            failuresLeft.fetch_sub(1);
            throw YException(YString(), "no response"_ys, 0);
        }
        std::vector<float> h(kResponseLength, 0.0f);
        h[0] = gain.load();
        for (int32_t c = 0; c < set.plans.GetCount(); ++c) set.plans[c]->Initialize(h.data(), kResponseLength);
    }
};

struct Stereo {
    // ptr is declared after the vectors and therefore initialised after them, when data() is
    // already valid. A copy would point into the original's samples.
    explicit Stereo(int32_t frames) : left(frames), right(frames), ptr{left.data(), right.data()} {}
    std::vector<float> left, right;
    float* ptr[2];
};

void Fill(Stereo& s, float value) {
    std::fill(s.left.begin(), s.left.end(), value);
    // The right channel is the negative of the left, so swapped or mixed channels show.
    std::fill(s.right.begin(), s.right.end(), -value);
}

// Runs blocks of ones until the processor is fading (the load finished).
void RunUntilFading(GainProcessor& p, int32_t frames) {
    Stereo buffer(frames);
    for (const lh::test::Deadline deadline; !deadline.Passed() && !p.IsFading();) {
        // Refilled for each block because Process works in place: otherwise the last output would
        // be the next input and the gain would build up.
        Fill(buffer, 1.0f);
        p.Process(buffer.ptr, buffer.ptr, frames);
        if (!p.IsFading()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(p.IsFading());
}

TEST(YConvolutionProcessor, WithoutReloadTheCurrentSetAloneIsHeard) {
    GainProcessor p;
    // Set before Setup, whose own build then picks it up; no reload takes place in this test.
    p.gain = 0.5f;
    p.Setup(2, 48000, true);
    Stereo in(256), out(256);
    Fill(in, 1.0f);
    for (int i = 0; i < 50; ++i) {
        p.Process(in.ptr, out.ptr, 256);
        for (int32_t j = 0; j < 256; ++j) {
            ASSERT_EQ(out.left[j], 0.5f);
            ASSERT_EQ(out.right[j], -0.5f);
        }
    }
}

TEST(YConvolutionProcessor, ReloadCrossFadesInPlaceToTheNewResponse) {
    GainProcessor p;
    p.gain = 0.5f;
    p.Setup(2, 48000, true);
    p.gain = 3.0f;
    p.RequestReload();
    RunUntilFading(p, 64);
    // The fade began in the block just run; in-place blocks of ones give the
    // equal-gain blend 0.5 g + 3 (1 - g), rising smoothly to 3 within 2400
    // samples. Had the new response convolved the old one's output, the blend
    // would head for 1.5 and then jump.
    const int32_t fadeLength = 2400;
    Stereo buffer(100);
    int32_t done = 0;
    float previous = -1.0f;  // none yet
    // 40 blocks of 100 are 4000 samples, enough to run past the fade of 2400.
    for (int i = 0; i < 40; ++i) {
        Fill(buffer, 1.0f);
        p.Process(buffer.ptr, buffer.ptr, 100);
        for (int32_t j = 0; j < 100; ++j) {
            if (previous >= 0) {
                ASSERT_GE(buffer.left[j], previous - 1e-5f);
                // The blend climbs 2.5 in all, from 0.5 to 3, so an even fade rises by about 0.001
                // a sample. A jump at either end of the fade would exceed this bound.
                ASSERT_LE(buffer.left[j] - previous, 2.5f / fadeLength + 1e-4f);
            }
            ASSERT_LE(buffer.left[j], 3.0f + 1e-5f);
            ASSERT_NEAR(buffer.right[j], -buffer.left[j], 1e-6f);
            previous = buffer.left[j];
        }
        done += 100;
    }
    EXPECT_FALSE(p.IsFading());
    EXPECT_GT(done, fadeLength);
    EXPECT_EQ(buffer.left[99], 3.0f);
}

TEST(YConvolutionProcessor, FadeEndsExactlyAtHighRatesWithTinyBlocks) {
    GainProcessor p;
    p.Setup(1, 384000, true);
    p.gain = 2.0f;
    p.RequestReload();
    RunUntilFading(p, 1);
    float in = 1.0f, out = 0.0f;
    float* pin = &in;
    float* pout = &out;
    int32_t samples = 0;
    // The cap ends the loop if the fade never does. A fade may last a twentieth of a second, 19200
    // samples at this rate.
    while (p.IsFading() && samples < 100000) {
        p.Process(&pin, &pout, 1);
        ++samples;
    }
    EXPECT_FALSE(p.IsFading());
    EXPECT_LE(samples, 384000 / 20);
    p.Process(&pin, &pout, 1);
    EXPECT_EQ(out, 2.0f);
}

TEST(YConvolutionProcessor, AFailedLoadDoesNotBlockLaterReloads) {
    GainProcessor p;
    p.Setup(1, 48000, true);
    // Set after Setup, so that the set-up build succeeds and the failure hits the reload.
    p.failuresLeft = 1;
    p.gain = 4.0f;
    p.RequestReload();
    float in[64], out[64];
    float* pin = in;
    float* pout = out;
    for (const lh::test::Deadline deadline; !deadline.Passed() && p.builds.load() < 2;) {
        std::fill(in, in + 64, 1.0f);
        p.Process(&pin, &pout, 64);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_EQ(p.builds.load(), 2);  // the failed one, after set-up's
    // The second build is counted before it throws, so the load may not have ended yet. Blocks
    // keep running until the processor has taken note of the failure.
    for (const lh::test::Deadline deadline; !deadline.Passed() && p.IsLoadQueued();) {
        p.Process(&pin, &pout, 64);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_FALSE(p.IsLoadQueued());
    EXPECT_FALSE(p.IsFading());  // nothing to fade to
    std::fill(in, in + 64, 1.0f);
    p.Process(&pin, &pout, 64);
    EXPECT_EQ(out[0], 1.0f);  // the old response stays
    p.RequestReload();
    RunUntilFading(p, 64);
    // Set-up's build, the failed one and the one that worked.
    EXPECT_EQ(p.builds.load(), 3);
}

TEST(YConvolutionProcessor, ReloadDuringAFadeWaitsForTheFadeToEnd) {
    GainProcessor p;
    p.Setup(1, 48000, true);
    p.gain = 2.0f;
    p.RequestReload();
    RunUntilFading(p, 64);
    p.RequestReload();
    float in[64] = {}, out[64];
    float* pin = in;
    float* pout = out;
    while (p.IsFading()) {
        // The request made during the fade is held back, and the first block after the fade takes
        // it up.
        EXPECT_FALSE(p.IsLoadQueued());
        p.Process(&pin, &pout, 64);
    }
    p.Process(&pin, &pout, 64);
    EXPECT_TRUE(p.IsLoadQueued() || p.IsFading());
}

TEST(YConvolutionProcessor, SetupDuringALoadWaitsAndSwapsWithoutFade) {
    GainProcessor p;
    p.Setup(1, 48000, true);
    p.gain = 5.0f;
    p.RequestReload();
    float in[64], out[64];
    float* pin = in;
    float* pout = out;
    std::fill(in, in + 64, 1.0f);
    p.Process(&pin, &pout, 64);  // queues the load
    // Setup has to deal with the load under way, and the next block then plays the new gain of 5
    // from its first sample, with no blend from the old gain of 1.
    p.Setup(1, 48000, true);
    EXPECT_FALSE(p.IsFading());
    EXPECT_FALSE(p.IsLoadQueued());
    p.Process(&pin, &pout, 64);
    EXPECT_EQ(out[0], 5.0f);
}

TEST(YConvolutionProcessor, SteadyAndFadingBlocksAllocateNothing) {
    GainProcessor p;
    p.Setup(2, 48000, true);
    Stereo buffer(512);
    for (int i = 0; i < 20; ++i) p.Process(buffer.ptr, buffer.ptr, 512);
    {
        // Confined to this block so that the reload below, whose BuildResponse allocates a vector,
        // is not counted.
        lh::test::AllocationCounter counter;
        for (int i = 0; i < 100; ++i) p.Process(buffer.ptr, buffer.ptr, 512);
        EXPECT_EQ(counter.Count(), 0);
    }
    p.gain = 2.0f;
    p.RequestReload();
    RunUntilFading(p, 512);
    // Started only once the fade is running, after the load has made its allocations.
    lh::test::AllocationCounter counter;
    while (p.IsFading()) p.Process(buffer.ptr, buffer.ptr, 512);
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace
