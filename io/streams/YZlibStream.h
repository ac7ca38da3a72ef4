#pragma once
// Filter streams that put zlib or bzip2 between a caller and another stream:
// writes are compressed into the target, reads decompressed from the source.
#include <cstdint>

#include "core/text/YStream.h"

// Decompression stops with an error beyond this many bytes, so that a small
// hostile input cannot inflate without bound.
inline constexpr int64_t kMaxDecompressedSize = int64_t(256) << 20;

// Maps the framework's quality 0..100 to a library level 0..9.
int32_t CompressionLevelFromQuality(int32_t quality);

// What the zlib and bzip2 streams share: the bound stream, the count of
// uncompressed bytes and the end of the compressed data.
class YCompressionStream : public YStream {
public:
    YStream* GetSubStream() override { return stream_; }
    int64_t GetPosition() override { return total_; }
    void Flush() override { stream_->Flush(); }
    bool IsEnd() override { return ended_; }

    void SetSizeLimit(int64_t limit) { sizeLimit_ = limit; }
    // Whether a read has put out any byte since Init: the source was taken
    // for compressed data, so a later refusal is about that data, not a sign
    // that the source holds some other form.
    bool HasProduced() const { return produced_; }

protected:
    void Bind(YStream* stream, bool compressing);
    [[noreturn]] static void ThrowStartFailure(bool compressing);
    // Checks that the stream is bound for this direction.
    void CheckBound(const void* state, bool forWriting, const char* library) const;
    // Accounts for produced bytes of a read; true when the read should
    // return now (the data ended or the caller's buffer is full).
    bool FinishRead(int64_t produced, bool dataEnded, bool bufferFull);

    bool compressing_ = false;
    YStream* stream_ = nullptr;
    int64_t total_ = 0;
    bool ended_ = false;
    bool produced_ = false;
    int64_t sizeLimit_ = kMaxDecompressedSize;
};

class YZlibStream : public YCompressionStream {
public:
    YZlibStream() = default;
    ~YZlibStream() override;

    // Binds the stream; a compressing stream that was bound before must
    // have been terminated.
    void Init(YStream* stream, bool compressing, int32_t quality);
    // Writes the end of the compressed data; call once after the last Write.
    virtual void Terminate();
    void End();

    void Write(const void* data, int64_t size) override;
    int64_t Read(void* buffer, int64_t size) override;

    void SetOwnsStream(bool owns) { ownsStream_ = owns; }
    // Passes every compressed chunk through the SIMD kernels' byte
    // scrambler, in both directions.
    void SetScramble(bool scramble) { scramble_ = scramble; }

private:
    void DeflateInto(int flush);
    void SendCompressed(int64_t count);
    void FillInput();
    void ReleaseState() noexcept;

    struct z_stream_s* zlib_ = nullptr;
    uint8_t scrambleState_ = 0;
    uint8_t input_[4096];
    uint8_t output_[4096];
    bool ownsStream_ = false;
    bool scramble_ = false;
};

// Never owns its stream.
class YBzip2Stream : public YCompressionStream {
public:
    YBzip2Stream() = default;
    ~YBzip2Stream() override;

    void Init(YStream* stream, bool compressing, int32_t quality);
    virtual void End();
    virtual void Terminate();

    void Write(const void* data, int64_t size) override;
    int64_t Read(void* buffer, int64_t size) override;

private:
    void ReleaseState() noexcept;

    void* bzip2_ = nullptr;  // bzip2's stream record
    uint8_t input_[4096];
    uint8_t output_[16384];
};
