#pragma once
// Write-only streams that compute a digest of everything written to them.
#include <cstdint>

#include "core/text/YStream.h"

// Collects written bytes into blocks of the digest's block size and hands
// each full block to the derived class.
class YHashStream : public YStream {
public:
    YHashStream() = default;
    ~YHashStream() override;

    void Write(const void* data, int64_t size) override;

    virtual void Reset();
    // Pads the pending bytes of the last block with zeros and transforms it.
    virtual void Finish();
    virtual void WriteDigest(YStream& target) = 0;
    virtual int32_t GetDigestSize() = 0;
    virtual void TransformBlock(const uint8_t* block);

protected:
    // Derived classes that use the base's blocking call this once.
    void SetBlockSize(int64_t size);

private:
    int64_t blockSize_ = 0;
    int64_t pending_ = 0;
    uint8_t* block_ = nullptr;
};

// MD5 as RFC 1321 defines it. An integrity check against accidental damage,
// not a security measure.
class YMD5Stream : public YHashStream {
public:
    YMD5Stream();

    void Write(const void* data, int64_t size) override;
    void Reset() override;
    void Finish() override;
    void WriteDigest(YStream& target) override;
    int32_t GetDigestSize() override { return 16; }

private:
    uint32_t bitCountLow_ = 0;
    uint32_t bitCountHigh_ = 0;
    uint8_t block_[64] = {};
    uint32_t state_[4] = {};
};

// The MD5 compression function over one 64-byte block.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);
