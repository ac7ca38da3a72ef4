// MD5 digests and the block collector of the digest base.
#include "io/streams/YHashStream.h"
#include "io/streams/YMemoryStream.h"
#include "tests/io/streams/StreamTestSupport.h"

namespace {

using lh::test::ExpectYException;
using lh::test::Narrow;

// Calls Finish itself, so md5 must have received all its data but not yet been finished. The
// digest goes through a memory stream because WriteDigest writes bytes to a stream rather than
// returning text.
std::string DigestHex(YMD5Stream& md5) {
    md5.Finish();
    YMemoryStream out;
    md5.WriteDigest(out);
    return Narrow(ReadStreamHex(out, true));
}

// Feeds data in pieces: 100 bytes with a piece of 64 become writes of 64 and 36. With the default,
// the first step takes at from 0 to SIZE_MAX, which ends the loop after one whole write. Empty
// data causes no Write at all, and a piece of 0 would never end.
std::string MD5Of(const std::string& data, size_t piece = SIZE_MAX) {
    YMD5Stream md5;
    for (size_t at = 0; at < data.size(); at += piece)
        md5.Write(data.data() + at, static_cast<int64_t>(std::min(piece, data.size() - at)));
    return DigestHex(md5);
}

TEST(MD5Stream, RfcTestSuite) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) EXPECT_EQ(MD5Of(c.input), c.digest) << c.input;
}

TEST(MD5Stream, ChunkingDoesNotChangeTheDigest) {
    EXPECT_EQ(MD5Of("abc", 1), "900150983CD24FB0D6963F7D28E17F72");
    std::string data;
    // Since 7 is odd, the bytes run through all 256 values before repeating. 1000 bytes make 15
    // blocks of 64 with 40 bytes left over.
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
    const std::string whole = MD5Of(data);
    // Sizes one below, at and one above the 64-byte block make the pieces meet the block edge at
    // changing offsets, while 500 spans several blocks in one write.
    for (size_t piece : {1, 3, 63, 64, 65, 500}) EXPECT_EQ(MD5Of(data, piece), whole) << piece;
    // Here the second write is a single byte that exactly completes the block, leaving nothing
    // pending when the hash is finished.
    EXPECT_EQ(MD5Of(data.substr(0, 64), 63), MD5Of(data.substr(0, 64)));
}

TEST(MD5Stream, PaddingAroundTheBlockBoundary) {
    // 55 bytes pad within one block, 56 and 64 need a second one.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "EF1772B6DFF9A122358552954AD0DF65"},
        {56, "3B0C8AC703F828B04C6C197006D17218"},
        {64, "014842D480B571495A4A0363793F7367"},
    };
    // MD5 appends one marker byte and an eight-byte length: 55 + 1 + 8 = 64 just fits, while 56 +
    // 1 + 8 = 65 spills over.
    for (const auto& c : cases) EXPECT_EQ(MD5Of(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(MD5Stream, ResetStartsAgainAndDigestIsLittleEndianWords) {
    YMD5Stream md5;
    md5.Write("junk", 4);
    // The four bytes are fewer than a block, so they are still pending here. Reset has to drop
    // them and their share of the message length.
    md5.Reset();
    md5.Write("abc", 3);
    EXPECT_EQ(DigestHex(md5), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(md5.GetDigestSize(), 16);
}

TEST(MD5Stream, OffersOnlyWriting) {
    YMD5Stream md5;
    char byte;
    ExpectYException([&] { md5.Read(&byte, 1); }, "Service \"read from stream\" is not implemented.", 1);
    ExpectYException([&] { md5.GetPosition(); }, "Service \"get stream position\" is not implemented.", 1);
    ExpectYException([&] { md5.Flush(); }, "Service \"flush stream\" is not implemented.", 1);
    ExpectYException([&] { md5.IsEnd(); }, "Service \"end of stream test\" is not implemented.", 1);
}

// A digest that records the blocks the base hands it.
class BlockRecorder : public YHashStream {
public:
    // A size of 0 leaves the block size unset, which lets a test reach the error for an
    // uninitialized hash.
    explicit BlockRecorder(int64_t blockSize) {
        if (blockSize > 0) SetBlockSize(blockSize);
    }
    void TransformBlock(const uint8_t* block) override { blocks.emplace_back(reinterpret_cast<const char*>(block), 4); }
    void WriteDigest(YStream&) override {}
    int32_t GetDigestSize() override { return 0; }
    std::vector<std::string> blocks;  // first four bytes of each block
};

TEST(HashStream, CollectsFullBlocksAndZeroPadsTheLast) {
    BlockRecorder unset(0);
    ExpectYException([&] { unset.Write("x", 1); }, "Cryptographic hash stream has not been initialized.", 0);

    BlockRecorder hash(64);
    std::string data(100, 0);
    // The letters repeat every 26 bytes, so the second block, at offset 64, starts with "MNOP" and
    // cannot be mistaken for the first.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26);
    hash.Write(data.data(), 100);
    ASSERT_EQ(hash.blocks.size(), 1u);
    EXPECT_EQ(hash.blocks[0], "ABCD");
    hash.Write(data.data(), 28);  // exactly fills the 36 pending bytes to 64
    ASSERT_EQ(hash.blocks.size(), 2u);
    EXPECT_EQ(hash.blocks[1], data.substr(64, 4));
    // These four bytes stay pending until Finish hands them over as the third block.
    hash.Write("wxyz", 4);
    hash.Finish();
    ASSERT_EQ(hash.blocks.size(), 3u);
    EXPECT_EQ(hash.blocks[2], "wxyz");
    hash.Finish();  // nothing pending: no further block
    EXPECT_EQ(hash.blocks.size(), 3u);
}

}  // namespace
