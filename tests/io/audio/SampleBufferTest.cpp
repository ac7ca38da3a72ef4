// The sample buffer: sizes, guard samples, borrowed views and ownership.
#include <cstdint>
#include <vector>

#include "tests/io/audio/AudioTestSupport.h"

namespace {

TEST(SampleBuffer, NewBufferDefaults) {
    YSampleBuffer buffer;
    EXPECT_EQ(buffer.Frames, 0);
    EXPECT_EQ(buffer.SampleRate, 48000.0);
    EXPECT_EQ(buffer.BitsPerSample, 32);
    EXPECT_TRUE(buffer.IsFloatFormat());
    EXPECT_FALSE(buffer.IsBorrowed());
    EXPECT_EQ(buffer.Gain, 0.0f);
    EXPECT_EQ(buffer.Chunks, nullptr);
    EXPECT_EQ(buffer.FileName.Length(), 0);
}

TEST(SampleBuffer, ChannelsAreAlignedWithZeroGuards) {
    YSampleBuffer buffer;
    buffer.Resize(3, 5);
    ASSERT_EQ(buffer.Channels.GetCount(), 3);
    for (int c = 0; c < 3; ++c) {
        const float* samples = buffer.Channels[c];
        // The aligned address is that of the guard in front, so the first real sample lies one
        // float, 4 bytes, past a 32-byte boundary. Code that wants aligned access must start from
        // samples - 1.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(samples - 1) % 32, 0u);
        EXPECT_EQ(buffer.ChannelAllocations[c], samples - 1);
        EXPECT_EQ(samples[-1], 0.0f);
        // With 5 frames, index 5 is the first guard behind the audio, and index 7 shows that the
        // zeros reach at least three samples past the end. AllocatedFrames below counts the 5
        // frames without any guards.
        EXPECT_EQ(samples[5], 0.0f);
        EXPECT_EQ(samples[7], 0.0f);
    }
    EXPECT_EQ(buffer.AllocatedFrames, 5);
}

TEST(SampleBuffer, ResizeKeepsSamplesOnlyForTheSameSize) {
    YSampleBuffer buffer;
    buffer.Resize(2, 4);
    buffer.Channels[1][3] = 0.25f;
    float* before = buffer.Channels[1];
    // An unchanged size leaves both memory and samples alone, so a caller that needs silence
    // cannot rely on Resize to provide it.
    buffer.Resize(2, 4);
    EXPECT_EQ(buffer.Channels[1], before);
    EXPECT_EQ(buffer.Channels[1][3], 0.25f);
    buffer.Resize(2, 5);
    EXPECT_EQ(buffer.Frames, 5);
    // Without channels the list is empty, even though a frame count is given.
    buffer.Resize(0, 5);
    EXPECT_EQ(buffer.Channels.GetCount(), 0);
}

TEST(SampleBuffer, SetupKeepsSamplesWithinTheRateTolerance) {
    YSampleBuffer buffer;
    buffer.Setup(1, 44100.0, 8, true);
    buffer.Channels[0][2] = 0.5f;
    float* before = buffer.Channels[0];
    // Doubles near 44100 lie about 7.3e-12 apart, so this rate really is a different value, by
    // about seven steps. It still counts as the same rate, and the samples stay.
    buffer.Setup(1, 44100.0 + 5e-11, 8, false);
    EXPECT_EQ(buffer.Channels[0], before);
    EXPECT_EQ(buffer.Channels[0][2], 0.5f);
    // With true as the last argument the samples are zeroed even though nothing else has changed;
    // the call above passed false and kept them.
    buffer.Setup(1, 44100.0, 8, true);
    EXPECT_EQ(buffer.Channels[0][2], 0.0f);
    buffer.Setup(1, 44101.0, 8, false);
    EXPECT_EQ(buffer.SampleRate, 44101.0);
}

TEST(SampleBuffer, ClearKeepsNameRateAndDepthAndIsSafeTwice) {
    YSampleBuffer buffer;
    buffer.Setup(2, 96000.0, 16, true);
    buffer.BitsPerSample = 24;
    buffer.FileName = YString::Literal("take.wav");
    buffer.Clear();
    // The second call finds a buffer that is already empty and must change nothing.
    buffer.Clear();
    EXPECT_EQ(buffer.Frames, 0);
    EXPECT_EQ(buffer.SampleRate, 96000.0);
    EXPECT_EQ(buffer.BitsPerSample, 24);
    EXPECT_EQ(lh::test::Narrow(buffer.FileName), "take.wav");
    // The old channel count survives; the same count with 0 frames still
    // leaves every channel pointer valid.
    buffer.Resize(2, 0);
    ASSERT_EQ(buffer.Channels.GetCount(), 2);
    EXPECT_NE(buffer.Channels[1], nullptr);
}

TEST(SampleBuffer, AttachedOutsideArraysSurviveTheBuffer) {
    std::vector<float> left(10, 1.0f), right(10, 2.0f);
    {
        YSampleBuffer buffer;
        float* pointers[] = {left.data(), right.data()};
        // Two channels of 8 frames, starting 2 samples into each array: 2 + 8 = 10 uses the arrays
        // exactly to their end. Frame 0 of the view is therefore left[2].
        buffer.AttachChannels(pointers, 2, 8, 2);
        EXPECT_TRUE(buffer.IsBorrowed());
        EXPECT_EQ(buffer.Channels[1], right.data() + 2);
        EXPECT_EQ(buffer.Frames, 8);
        buffer.Channels[0][0] = 3.0f;
    }
    EXPECT_EQ(left[2], 3.0f);  // written through; the arrays are still ours
}

TEST(SampleBuffer, AttachBufferLimitsTheView) {
    YSampleBuffer source;
    source.Setup(2, 22050.0, 100, true);
    source.FileName = YString::Literal("loop.wav");
    const struct {
        int32_t maxFrames, offset, frames, start;
    } cases[] = {
        {40, 0, 40, 0},       // the maximum
        {1000, 30, 70, 30},   // the rest after the offset
        {1000, 150, 0, 100},  // an offset past the end: an empty view
        {10, -5, 10, 0},      // a negative offset starts at frame 0
    };
    // The offset is held between 0 and the source's 100 frames, and the view gets what remains, up
    // to the maximum. Offset 30 leaves 70 frames; offset 150 becomes 100 and leaves none, with the
    // channel pointers just behind the last frame.
    for (const auto& c : cases) {
        YSampleBuffer view;
        view.AttachBuffer(source, c.maxFrames, c.offset);
        EXPECT_EQ(view.Frames, c.frames) << c.offset;
        EXPECT_EQ(view.Channels[1], source.Channels[1] + c.start);
        EXPECT_EQ(view.SampleRate, 22050.0);
        EXPECT_EQ(lh::test::Narrow(view.FileName), "loop.wav");
        EXPECT_TRUE(view.IsBorrowed());
    }
}

TEST(SampleBuffer, OwnershipHandedOverThroughAViewAndDetach) {
    YSampleBuffer result;
    {
        YSampleBuffer work;
        work.Resize(1, 4);
        work.Channels[0][3] = 0.75f;
        // The order matters from here on. The view takes over the pointers first, while work still
        // has them.
        result.AttachBuffer(work, work.Frames, 0);
        // Makes work let go of the memory before its scope ends; otherwise its destructor would
        // free the samples that result points to.
        work.DetachChannels();
        // Clearing the borrowed bit turns result from a view into the owner. Without it nobody
        // would free the memory. The cast is there because ~ yields an int.
        result.Flags &= static_cast<uint8_t>(~kSampleBorrowed);
        EXPECT_EQ(work.Frames, 0);
        EXPECT_FALSE(work.IsBorrowed());
    }
    // The memory outlived its first owner and is freed by the new one (the
    // sanitizer build checks that it is freed once).
    EXPECT_EQ(result.Channels[0][3], 0.75f);
}

}  // namespace
