// Choosing a reader by extension, the fallback chain and the messages of
// files that no reader takes.
#include <random>
#include <string>
#include <vector>

#include "io/audio/LoadAudioFile.h"
#include "io/audio/YWaveReader.h"
#include "tests/io/audio/AudioTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using lh::test::ExpectYException;
using lh::test::FixturePath;
using lh::test::Narrow;
using lh::test::ReadFileBytes;

YString Path(const std::string& path) { return YString::FromCString(path.c_str()); }

TEST(LoadAudioFile, ExtensionOfAPath) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/samples/Kick.WAV", "WAV"},
        {"kick.wav.flac", "flac"},
        {"/a.b/kick", ""},
        {"C:\\Samples\\loop.aifc", "aifc"},
        {"noext", ""},
        {"trailing.", ""},
        // The name starts behind the last backslash when there is one.
        {"/x.y\\take", ""},
    };
    // Only the last dot of the file name counts, the case is kept, and a dot in a folder name does
    // not make an extension. A name that ends in its dot gives an empty extension, just like a
    // name without one.
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(GetAudioFileExtension(YString::Literal(c.path))), c.extension) << c.path;
    }
}

// GoogleTest builds a new fixture object for each test, so each one gets its own folder member.
class LoadAudioFileOnDisk : public ::testing::Test {
protected:
    // Copies a fixture under another name.
    std::string Copy(const std::string& fixture, const std::string& name) {
        // The content comes from the fixture and the extension from the new name, so a test can
        // pair the two freely, even where they contradict each other.
        const std::string path = folder.Join(name);
        lh::test::WriteFileBytes(path, ReadFileBytes(FixturePath(fixture)));
        return path;
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder.Join(name);
        lh::test::WriteFileBytes(path, bytes);
        return path;
    }
    lh::test::TempFolder folder;
};

TEST_F(LoadAudioFileOnDisk, KnownAndUnknownExtensionsLoad) {
    const struct {
        const char* fixture;
        const char* name;
        int channels;
    } cases[] = {
        {"wav-i16-2ch.wav", "Kick.WAV", 2},     {"aifc-i16-2ch.aifc", "loop.AIFC", 2},
        {"aiff-i24-1ch.aif", "pad.aiff", 1},    {"flac-i16-2ch.flac", "kick.wav.flac", 2},
        {"mp3-2ch.mp3", "song.Mp3", 2},         {"yaf-2ch.yaf", "take.YAF", 2},
        {"wav-f32-6ch.wav", "no-extension", 6}, {"aiff-i16-2ch.aiff", "renamed.bin", 2},
        {"yaf-2ch.yaf", "yaf-without-name", 2}, {"flac-i24-6ch.flac", "flac.data", 6},
        {"mp3-1ch.mp3", "clip.mpeg", 1},        {"mp3-2ch.mp3", "clip.MPG", 2},
    };
    // Mixed-case extensions have to find their reader, and names such as "renamed.bin" have to be
    // recognised by content. The channel counts of 1, 2 and 6 help to show that the right audio
    // arrived.
    for (const auto& c : cases) {
        YSampleBuffer buffer;
        LoadAudioFile(buffer, Path(Copy(c.fixture, c.name)));
        EXPECT_EQ(buffer.ChannelCount, c.channels) << c.name;
        EXPECT_GT(buffer.Frames, 0) << c.name;
    }
}

TEST_F(LoadAudioFileOnDisk, WavKeepsItsExtraChunks) {
    YSampleBuffer buffer;
    LoadAudioFile(buffer, Path(Copy("wav-i16-2ch.wav", "a.wav")));
    // Must stop the test on null, as the next line dereferences the pointer. Chunks being present
    // does not mean that sampler data is: HasSampler tells that separately.
    ASSERT_NE(buffer.Chunks, nullptr);
    EXPECT_FALSE(buffer.Chunks->HasSampler);
}

TEST_F(LoadAudioFileOnDisk, FilesNoReaderTakes) {
    // Two data bytes are less than one stereo 16-bit frame, which takes four, so the header is
    // valid but the file holds 0 frames.
    const std::vector<uint8_t> noFrames = lh::test::MakeWav(1, 2, 44100, 16, {1, 2});
    // A megabyte of noise holds frame syncs that libmad alone would decode.
    std::vector<uint8_t> randomBytes(size_t{1} << 20);
    // The standard fixes the output of mt19937 for a given seed, so the noise is the same on every
    // run and platform.
    std::mt19937 random(1);
    for (uint8_t& byte : randomBytes) byte = static_cast<uint8_t>(random());
    // A 52-byte file laid out like a WAV header, but with RF64 in place of RIFF.
    const std::vector<uint8_t> rf64 = lh::test::ByteWriter().Text("RF64").LE(0, 4).Text("WAVE").Zeros(40).bytes;
    const struct {
        std::string path;
        std::string message;
        int code;
    } cases[] = {
        // Only "mpg" and "mpeg" reach the MP3 reader in the fallback chain.
        {Copy("mp3-2ch.mp3", "song"), "Unknown audio format " + folder.Join("song") + ".", 0},
        {Write("take.rf64", rf64), "Unknown audio format " + folder.Join("take.rf64") + ".", 0},
        {Write("silence", noFrames), "Empty audio file.", 0},
        {Write("silence.wav", noFrames), "Empty audio file.", 0},
        // A known extension over undecodable data is not a successful load.
        {Write("noise.mp3", std::vector<uint8_t>(3000, 0x55)), "Empty audio file.", 0},
        {Write("random.mp3", randomBytes), "Empty audio file.", 0},
        {Write("random.mpg", randomBytes), "Empty audio file.", 0},
        {Write("junk.wav", std::vector<uint8_t>(30, 1)),
         "Invalid file contents. The stream is not a RIFF standard file.", 256},
        {folder.Join("missing"), "Unknown audio format " + folder.Join("missing") + ".", 0},
    };
    // The message depends on how far a load gets. When nothing accepts the file, the error is the
    // unknown format with the full path. When a reader accepts it but finds no frames, it is the
    // empty file error, with or without an extension. "junk.wav" shows the WAV reader's own error
    // and its code 256 passing through unchanged.
    for (const auto& c : cases) {
        YSampleBuffer buffer;
        ExpectYException([&] { LoadAudioFile(buffer, Path(c.path)); }, c.message, c.code);
    }
}

// Counterpart of the "missing" case above: with a known extension the failure to open the file is
// reported, and not an unknown format.
TEST_F(LoadAudioFileOnDisk, MissingFileWithAKnownExtensionGivesTheOpenError) {
    YSampleBuffer buffer;
    try {
        LoadAudioFile(buffer, Path(folder.Join("missing.wav")));
        ADD_FAILURE();
    } catch (const YException& e) {
        // Only the start of the message is compared. Searching backwards from position 0 can match
        // nowhere else, so a result of 0 means that the text begins with the prefix.
        EXPECT_EQ(Narrow(e.Message()).rfind("File \"", 0), 0u) << Narrow(e.Message());
    }
}

}  // namespace
