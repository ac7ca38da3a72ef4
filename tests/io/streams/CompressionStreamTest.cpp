// zlib and bzip2 filter streams, and their agreement with the plain libraries.
#include <bzlib.h>
#include <zlib.h>

#include <random>

#include "io/streams/YMemoryStream.h"
#include "io/streams/YZlibStream.h"
#include "tests/io/streams/StreamTestSupport.h"

namespace {

using lh::test::ExpectYException;
using lh::test::FakeStream;

// Builds repeatable text from seven words. The output of mt19937 is fixed by the C++ standard, and
// taking it modulo 7 avoids the library-dependent distributions, so a seed gives the same text on
// every platform.
std::string Sample(size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string text;
    static const char* const words[] = {"reverb ", "decay ", "hall ", "plate ", "room ", "echo ", "\n"};
    while (text.size() < size) text += words[random() % 7];
    // The last word may run past the requested size and is cut off here.
    text.resize(size);
    return text;
}

template <typename Stream>
std::string Compress(const std::string& data, size_t piece = SIZE_MAX, int32_t quality = 100, bool scramble = false) {
    YMemoryStream target;
    Stream stream;
    stream.Init(&target, true, quality);
    // The scramble mode is set after Init and before the first byte. For other stream types the
    // discarded branch is not instantiated, so they need no SetScramble.
    if constexpr (std::is_same_v<Stream, YZlibStream>) stream.SetScramble(scramble);
    // Piece must not be 0, or the loop would not advance. With the default SIZE_MAX everything
    // goes out in one write, and empty data makes no write at all.
    for (size_t at = 0; at < data.size(); at += piece)
        stream.Write(data.data() + at, static_cast<int64_t>(std::min(piece, data.size() - at)));
    // Writes out what the compressor still holds; the target is complete only after this.
    stream.Terminate();
    // The position counts bytes before compression, not those that reached the target.
    EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(data.size()));
    return std::string(reinterpret_cast<const char*>(target.GetData()), static_cast<size_t>(target.GetSize()));
}

template <typename Stream>
std::string Decompress(const std::string& compressed, bool scramble = false) {
    YMemoryStream source;
    source.Attach(compressed.data(), static_cast<int64_t>(compressed.size()));
    Stream stream;
    stream.Init(&source, false, 0);
    if constexpr (std::is_same_v<Stream, YZlibStream>) stream.SetScramble(scramble);
    std::string out;
    char buffer[3000];
    for (int64_t got; (got = stream.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
    // Reading 0 bytes must mean that the compressed stream reached its proper end, not merely that
    // input ran out.
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(out.size()));
    return out;
}

std::string ZlibCompressPlain(const std::string& data) {
    // The size goes in as the capacity, large enough for the worst case, and comes back as the
    // length used, to which the string is then trimmed.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        data.size(), 6),
              Z_OK);
    out.resize(size);
    return out;
}

std::string ZlibDecompressPlain(const std::string& data, size_t expected) {
    // The spare byte provides a real buffer even when 0 bytes are expected, and lets output that
    // is one byte too long show up as a mismatch in the caller.
    std::string out(expected + 1, '\0');
    uLongf size = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                         data.size()),
              Z_OK);
    out.resize(size);
    return out;
}

std::string Bzip2CompressPlain(const std::string& data) {
    // Allows for input that does not shrink: bzip2 asks for one percent plus 600 bytes on top of
    // the source length.
    unsigned size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    // The interface takes a non-const source pointer, hence the cast. The last three arguments are
    // block size 9, no messages and work factor 30.
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                       static_cast<unsigned>(data.size()), 9, 0, 30),
              BZ_OK);
    out.resize(size);
    return out;
}

std::string Bzip2DecompressPlain(const std::string& data, size_t expected) {
    unsigned size = static_cast<unsigned>(expected + 1);
    std::string out(size, '\0');
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &size, const_cast<char*>(data.data()),
                                         static_cast<unsigned>(data.size()), 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
}

TEST(CompressionQuality, MapsToLibraryLevels) {
    // The level steps up just above each multiple of ten, so 90 gives 8 and 91 gives 9. Values
    // outside 0 to 100 are clamped, and everything up to 10 gives level 0.
    const struct {
        int32_t quality;
        int32_t level;
    } cases[] = {{100, 9}, {91, 9}, {90, 8}, {55, 5}, {11, 1}, {10, 0}, {1, 0}, {0, 0}, {-20, 0}, {500, 9}};
    for (const auto& c : cases) EXPECT_EQ(CompressionLevelFromQuality(c.quality), c.level) << c.quality;
}

TEST(ZlibStream, RoundTripOfTenBytes) {
    const std::string data = "0123456789";
    const std::string packed = Compress<YZlibStream>(data);
    EXPECT_EQ(Decompress<YZlibStream>(packed), data);
}

TEST(ZlibStream, InteroperatesWithPlainZlibBothWays) {
    // Size 0 matters too: an empty input still has to produce a complete zlib stream that both
    // sides accept.
    for (size_t size : {0, 1, 5000, 200000}) {
        const std::string data = Sample(size, static_cast<unsigned>(size));
        // Writes of 777 bytes split the input unevenly; 5000 bytes take seven calls, the last with
        // 338.
        EXPECT_EQ(ZlibDecompressPlain(Compress<YZlibStream>(data, 777), size), data) << size;
        EXPECT_EQ(Decompress<YZlibStream>(ZlibCompressPlain(data)), data) << size;
    }
}

TEST(ZlibStream, ScrambledDataReadsBackUnchangedAndDiffersOnDisk) {
    std::string data;
    // The sizes lie on and around 4096, so writes end at 1, 4096, 8192 and 18192 bytes.
    for (size_t block : {1, 4095, 4096, 10000}) data += Sample(block, static_cast<unsigned>(block));
    YMemoryStream target;
    YZlibStream writer;
    writer.Init(&target, true, 100);
    writer.SetScramble(true);
    size_t at = 0;
    for (size_t block : {1, 4095, 4096, 10000}) {
        writer.Write(data.data() + at, static_cast<int64_t>(block));
        at += block;
    }
    writer.Terminate();
    const std::string scrambled(reinterpret_cast<const char*>(target.GetData()), static_cast<size_t>(target.GetSize()));
    EXPECT_NE(scrambled, Compress<YZlibStream>(data));
    // Reading asks for 3000 bytes at a time, unlike any of the writes, so unscrambling must not
    // depend on matching call sizes.
    EXPECT_EQ(Decompress<YZlibStream>(scrambled, true), data);
    // The setting is not detected from the data; a reader has to be told about it.
    EXPECT_THROW(Decompress<YZlibStream>(scrambled, false), YException);
}

TEST(ZlibStream, QualityZeroStoresWithoutCompressing) {
    const std::string data = Sample(10000);
    const std::string stored = Compress<YZlibStream>(data, SIZE_MAX, 0);
    // Level 0 copies the data into stored blocks, so the header, block headers and checksum make
    // the result longer than the input.
    EXPECT_GT(stored.size(), data.size());
    EXPECT_EQ(ZlibDecompressPlain(stored, data.size()), data);
}

TEST(ZlibStream, CorruptAndShortInputAreReported) {
    const std::string packed = Compress<YZlibStream>(Sample(50000));
    // Input that ends too early carries code 0, while input that is wrong carries 256, so callers
    // can tell the two apart.
    ExpectYException([&] { Decompress<YZlibStream>(packed.substr(0, packed.size() / 2)); },
                     "Source compressed stream has invalid content.", 0);
    ExpectYException([&] { Decompress<YZlibStream>("plain text, not zlib"); },
                     "Source compressed stream has invalid content.", 256);
    std::string flipped = packed;
    // XOR with a nonzero value is certain to change both bytes, whatever the compressor produced.
    flipped[flipped.size() / 2] ^= 0x55;
    flipped[flipped.size() / 2 + 1] ^= 0x55;
    ExpectYException([&] { Decompress<YZlibStream>(flipped); }, "Source compressed stream has invalid content.", 256);
}

// Reads a stream that inflates far beyond limit; the read must stop.
template <typename Stream>
void ExpectSizeLimitStopsReading(const std::string& packed, int64_t limit) {
    YMemoryStream source;
    source.Attach(packed.data(), static_cast<int64_t>(packed.size()));
    Stream stream;
    stream.Init(&source, false, 0);
    stream.SetSizeLimit(limit);
    std::vector<char> buffer(4096);
    ExpectYException(
        [&] {
            while (stream.Read(buffer.data(), 4096) > 0) {
            }
        },
        "Decompressed data exceeds the size limit.", 256);
}

TEST(ZlibStream, DecompressionStopsAtTheSizeLimit) {
    // Zeros pack so tightly that fewer than 1000 bytes unfold to 100000, twice the limit used
    // here.
    const std::string packed = Compress<YZlibStream>(std::string(100000, '\0'));
    EXPECT_LT(packed.size(), 1000u);
    ExpectSizeLimitStopsReading<YZlibStream>(packed, 50000);
    EXPECT_GE(kMaxDecompressedSize, int64_t(64) << 20);
}

TEST(ZlibStream, WriteFailuresPassOnAndLeaveTheWriterUnterminated) {
    // A target that refuses to write stands in for any failure downstream.
    YStream refuses;
    YZlibStream stream;
    stream.Init(&refuses, true, 100);
    // Large enough that packed output has to reach the target during Write instead of waiting for
    // Terminate.
    const std::string data = Sample(100000);
    ExpectYException([&] { stream.Write(data.data(), static_cast<int64_t>(data.size())); },
                     "Service \"write to stream\" is not implemented.", 1);
    // Not terminated: End refuses, destruction stays quiet.
    ExpectYException([&] { stream.End(); }, "ZLIB stream has not been terminated.", 256);
}

TEST(ZlibStream, ReinitialisingAnUnterminatedWriterFails) {
    YMemoryStream target;
    YZlibStream stream;
    stream.Init(&target, true, 100);
    stream.Write("abc", 3);
    // The refused call leaves the open writer as it was, which is why Terminate below still works.
    ExpectYException([&] { stream.Init(&target, true, 100); }, "ZLIB stream has not been terminated.", 256);
    stream.Terminate();
    // The second run is terminated without a single write, which is allowed.
    stream.Init(&target, true, 100);  // allowed after termination
    stream.Terminate();
}

TEST(ZlibStream, UnboundStreamRefusesWork) {
    YZlibStream stream;
    // A null target is accepted here; the error comes with the first real read or write.
    stream.Init(nullptr, true, 100);
    char byte = 0;
    ExpectYException([&] { stream.Write(&byte, 1); }, "ZLIB stream is not initialized for writing.", 256);
    ExpectYException([&] { stream.Read(&byte, 1); }, "ZLIB stream is not initialized for reading.", 256);
    // A request for zero bytes returns before the check for a bound stream, so it does not throw.
    EXPECT_EQ(stream.Read(&byte, 0), 0);
}

TEST(ZlibStream, OwnedStreamIsDeleted) {
    // Not deleted in this test: once SetOwnsStream is on, the compressing stream releases it when
    // it is destroyed at the end of the scope.
    auto* target = new YMemoryStream;
    YZlibStream stream;
    stream.Init(target, true, 100);
    stream.SetOwnsStream(true);
    stream.Write("x", 1);
    stream.Terminate();
    EXPECT_EQ(stream.GetSubStream(), target);
}  // the leak checker of the sanitizer build catches a miss

TEST(ZlibStream, ReadsSkipForwardThroughTheDefaultSeek) {
    const std::string data = Sample(20000);
    const std::string packed = Compress<YZlibStream>(data);
    YMemoryStream source;
    source.Attach(packed.data(), static_cast<int64_t>(packed.size()));
    YZlibStream stream;
    stream.Init(&source, false, 0);
    // Compressed data has no direct access, so going forward means unpacking and dropping 12345
    // bytes; the next read delivers bytes 12345 to 12354.
    stream.Seek(12345, kSeekStart);
    char buffer[10];
    ASSERT_EQ(stream.Read(buffer, 10), 10);
    EXPECT_EQ(std::string(buffer, 10), data.substr(12345, 10));
}

TEST(Bzip2Stream, RoundTripAndInteroperation) {
    // The seed is offset by 3, and 70000 bytes at 5000 per write make 14 calls. Size 0 covers a
    // bzip2 stream without any data.
    for (size_t size : {0, 10, 70000}) {
        const std::string data = Sample(size, static_cast<unsigned>(size + 3));
        const std::string packed = Compress<YBzip2Stream>(data, 5000);
        EXPECT_EQ(Decompress<YBzip2Stream>(packed), data) << size;
        EXPECT_EQ(Bzip2DecompressPlain(packed, size), data) << size;
        EXPECT_EQ(Decompress<YBzip2Stream>(Bzip2CompressPlain(data)), data) << size;
    }
}

TEST(Bzip2Stream, LowQualityCannotStart) {
    YMemoryStream target;
    YBzip2Stream stream;
    // Quality 10 maps to level 0. zlib takes that as "store", but bzip2 needs a block size from 1
    // to 9, so the library refuses to start.
    ExpectYException([&] { stream.Init(&target, true, 10); }, "Could not initialize deflating.", 257);
    // The failed Init leaves the object usable, and 11 is the lowest quality that maps to a valid
    // block size.
    stream.Init(&target, true, 11);  // block size 1
    stream.Write("abc", 3);
    stream.Terminate();
}

TEST(Bzip2Stream, CorruptAndShortInputAreReported) {
    const std::string packed = Compress<YBzip2Stream>(Sample(50000));
    // The same split of codes as for zlib: 0 for input that stops early, 256 for input that is not
    // bzip2.
    ExpectYException([&] { Decompress<YBzip2Stream>(packed.substr(0, packed.size() / 2)); },
                     "Source compressed stream has invalid content.", 0);
    ExpectYException([&] { Decompress<YBzip2Stream>("plain text, not bzip2"); },
                     "Source compressed stream has invalid content.", 256);
}

TEST(Bzip2Stream, UnterminatedWriterCannotEnd) {
    YMemoryStream target;
    YBzip2Stream stream;
    stream.Init(&target, true, 100);
    stream.Write("abc", 3);
    // End does not finish the data by itself, and after the error the destructor must still run
    // without throwing.
    ExpectYException([&] { stream.End(); }, "BZIP2 stream has not been terminated.", 256);
}

TEST(Bzip2Stream, DecompressionStopsAtTheSizeLimit) {
    // 200000 equal bytes against a limit of half that, so the limit is reached well before the
    // data ends.
    ExpectSizeLimitStopsReading<YBzip2Stream>(Compress<YBzip2Stream>(std::string(200000, 'a')), 100000);
}

}  // namespace
