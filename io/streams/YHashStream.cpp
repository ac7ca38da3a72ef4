/*
 * Cuts a byte stream, written in pieces of any length, into fixed blocks and folds them into a
 * digest. The base class does this with a heap block whose size a derived class sets, and passes
 * full blocks to TransformBlock. The MD5 class overrides writing altogether: it keeps its own
 * 64-byte block, derives the fill level from its bit count and calls MD5Transform directly, so the
 * base's block stays unused. Callers write, call Finish once and then WriteDigest; Reset starts a
 * new digest.
 */
#include "io/streams/YHashStream.h"

#include <algorithm>
#include <cstring>

YHashStream::~YHashStream() { delete[] block_; }

void YHashStream::SetBlockSize(int64_t size) {
    delete[] block_;
    block_ = new uint8_t[size];
    blockSize_ = size;
    pending_ = 0;
}

// Leaves fewer than blockSize_ bytes pending. With blocks of 16, 10 bytes pending and 25 arriving,
// 6 complete the first block, 16 form the next and 3 stay pending. Data that exactly fills the
// block is transformed at once and leaves 0.
void YHashStream::Write(const void* data, int64_t size) {
    if (blockSize_ <= 0) ThrowStreamError("Cryptographic hash stream has not been initialized.", 0);
    if (size <= 0) return;
    auto* bytes = static_cast<const uint8_t*>(data);
    const int64_t room = blockSize_ - pending_;
    if (size < room) {
        std::memcpy(block_ + pending_, bytes, static_cast<size_t>(size));
        pending_ += size;
        return;
    }
    std::memcpy(block_ + pending_, bytes, static_cast<size_t>(room));
    TransformBlock(block_);
    bytes += room;
    size -= room;
    for (; size >= blockSize_; bytes += blockSize_, size -= blockSize_) {
        std::memcpy(block_, bytes, static_cast<size_t>(blockSize_));
        TransformBlock(block_);
    }
    std::memcpy(block_, bytes, static_cast<size_t>(size));
    pending_ = size;
}

void YHashStream::Reset() { pending_ = 0; }

void YHashStream::Finish() {
    if (pending_ == 0) return;
    std::memset(block_ + pending_, 0, static_cast<size_t>(blockSize_ - pending_));
    TransformBlock(block_);
    pending_ = 0;
}

void YHashStream::TransformBlock(const uint8_t*) {}

namespace {

constexpr uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-step left rotations of the four rounds.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32)
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must be 1 to 31, since a shift by 32 is undefined; the rotations in kShifts run from 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembling by shifts makes the result independent of the machine's byte order. Each byte is
// widened first, or a top byte of 0x80 or more would shift into the sign bit of an int.
inline uint32_t LoadLittleEndian(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

namespace {

// One round of 16 steps; F is the round's mixing function, and message word
// i of the round is (first + stride * i) mod 16.
template <int Round, typename F>
inline void MD5Round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x, F f) {
    constexpr int first[4] = {0, 1, 5, 0};
    constexpr int stride[4] = {1, 5, 3, 7};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        // Rounds count from 0: round 1 takes words 1, 6, 11, 0 and so on, with the mask as the
        // modulo.
        const uint32_t word = x[(first[Round] + stride[Round] * i) & 15];
        const uint32_t rotated = RotateLeft(a + f(b, c, d) + kSine[Round * 16 + i] + word, kShifts[Round][i & 3]);
        // The four values move round by one place in each step. Four steps complete the circle, so
        // after 16 each name is back in its role for the next round.
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
}

}  // namespace

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLittleEndian(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    MD5Round<0>(a, b, c, d, x, [](uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); });
    MD5Round<1>(a, b, c, d, x, [](uint32_t b, uint32_t c, uint32_t d) { return c ^ (d & (b ^ c)); });
    MD5Round<2>(a, b, c, d, x, [](uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; });
    MD5Round<3>(a, b, c, d, x, [](uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); });
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

YMD5Stream::YMD5Stream() { Reset(); }

void YMD5Stream::Reset() {
    YHashStream::Reset();
    bitCountLow_ = bitCountHigh_ = 0;
    std::memcpy(state_, kInitialState, sizeof state_);
}

void YMD5Stream::Write(const void* data, int64_t size) {
    if (size <= 0) return;
    auto* bytes = static_cast<const uint8_t*>(data);
    // The byte count modulo 64 is the fill of block_, so no separate counter is kept. It must be
    // read before the bit count is advanced below.
    int64_t index = (bitCountLow_ >> 3) & 63;
    const uint64_t bits = (uint64_t(bitCountHigh_) << 32 | bitCountLow_) + (uint64_t(size) << 3);
    bitCountLow_ = static_cast<uint32_t>(bits);
    bitCountHigh_ = static_cast<uint32_t>(bits >> 32);
    while (size > 0) {
        const int64_t take = std::min<int64_t>(size, 64 - index);
        std::memcpy(block_ + index, bytes, static_cast<size_t>(take));
        index += take;
        bytes += take;
        size -= take;
        if (index == 64) {
            MD5Transform(state_, block_);
            index = 0;
        }
    }
}

void YMD5Stream::Finish() {
    uint8_t count[8];
    // The length is saved before padding, because Write counts the padding bytes too.
    for (int i = 0; i < 4; ++i) {
        count[i] = static_cast<uint8_t>(bitCountLow_ >> (8 * i));
        count[4 + i] = static_cast<uint8_t>(bitCountHigh_ >> (8 * i));
    }
    static constexpr uint8_t padding[64] = {0x80};
    const uint32_t index = (bitCountLow_ >> 3) & 63;
    // Padding stops 8 bytes short of a block boundary to leave room for the length. With 55 bytes
    // in the block, 1 is enough (55 + 1 + 8 = 64); with 56 it takes 64 and a second block (56 + 64
    // + 8 = 128). The 0x80 byte is thus added in either case.
    Write(padding, index < 56 ? 56 - index : 120 - index);
    Write(count, 8);
}

void YMD5Stream::WriteDigest(YStream& target) {
    uint8_t digest[16];
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) digest[4 * w + i] = static_cast<uint8_t>(state_[w] >> (8 * i));
    target.Write(digest, 16);
}
