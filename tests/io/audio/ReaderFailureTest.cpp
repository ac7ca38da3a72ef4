// The audio readers under memory failure: with each allocation of a load
// made to fail in turn, the load either completes as usual or throws a
// YException, and leaves the buffer empty or consistent (every frame it
// reports readable), usable for the next load; ASan builds check that
// nothing leaks on the way out.
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "io/audio/LoadAudioFile.h"
#include "tests/io/audio/AudioTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TempFolder.h"

namespace {

using lh::test::FixturePath;

// The checks run inside the stepped attempt, so they allocate nothing unless
// they fail (an allocation of theirs would be the one made to fail).
void ExpectSameAudio(const YSampleBuffer& buffer, const YSampleBuffer& reference, int64_t step) {
    ASSERT_EQ(buffer.ChannelCount, reference.ChannelCount) << "step " << step;
    ASSERT_EQ(buffer.Frames, reference.Frames) << "step " << step;
    EXPECT_EQ(buffer.SampleRate, reference.SampleRate) << "step " << step;
    for (int c = 0; c < reference.ChannelCount; ++c) {
        EXPECT_EQ(std::memcmp(buffer.Channels[c], reference.Channels[c], sizeof(float) * size_t(reference.Frames)), 0)
            << "step " << step << " channel " << c;
    }
}

// What a failed load may leave: no frames, or frames that every channel
// holds.
void ExpectConsistent(const YSampleBuffer& buffer, int64_t step) {
    if (buffer.Frames == 0) return;
    ASSERT_EQ(buffer.Channels.GetCount(), buffer.ChannelCount) << "step " << step;
    ASSERT_LE(buffer.Frames, buffer.AllocatedFrames) << "step " << step;
    for (int c = 0; c < buffer.ChannelCount; ++c) {
        ASSERT_NE(buffer.Channels[c], nullptr) << "step " << step << " channel " << c;
        volatile float edges = buffer.Channels[c][0] + buffer.Channels[c][buffer.Frames - 1];
        (void)edges;
    }
}

TEST(AudioReadersUnderMemoryFailure, LoadCompletesOrFailsCleanly) {
    lh::test::TempFolder folder;
    const struct {
        const char* fixture;
        const char* name;  // the extension picks the reader; none tries each
    } cases[] = {
        {"wav-i16-2ch.wav", "a.wav"},  {"aiff-i24-1ch.aif", "a.aif"},   {"aifc-f32-2ch.aifc", "a.aifc"},
        {"yaf-2ch.yaf", "a.yaf"},      {"flac-i16-2ch.flac", "a.flac"}, {"mp3-2ch.mp3", "a.mp3"},
        {"flac-i24-6ch.flac", "flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Join(c.name);
        lh::test::WriteFileBytes(path, lh::test::ReadFileBytes(FixturePath(c.fixture)));
        const YString name = YString::FromCString(path.c_str());
        YSampleBuffer reference;
        LoadAudioFile(reference, name);
        // One buffer through all steps: each load starts from what the one
        // before left, other audio at first.
        YSampleBuffer buffer;
        buffer.Resize(3, 100);
        int64_t failures = 0;
        const int64_t steps = lh::test::ForEachAllocationFailure([&](int64_t step) {
            try {
                LoadAudioFile(buffer, name);
            } catch (const YException&) {
                ++failures;
                ExpectConsistent(buffer, step);
                return;
            }
            ExpectSameAudio(buffer, reference, step);
        });
        EXPECT_GT(steps, 0);
        EXPECT_GT(failures, 0);
        // The last step saw no failure; a fresh load still gives the audio.
        LoadAudioFile(buffer, name);
        ExpectSameAudio(buffer, reference, steps + 1);
    }
}

}  // namespace
