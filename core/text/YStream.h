#pragma once
// The byte-stream interface behind files, memory, compression and digests,
// the write buffer that sits in front of a stream, and the small helpers
// every stream user shares. It sits here, beside the UTF-8 helpers and the
// text codecs that read and write through it, so that text and variants
// need no stream implementation; the streams themselves are in io/streams.
#include <cstdint>

#include "core/strings/YString.h"

// ReadLine results.
enum : uint8_t {
    kLineRead = 0,     // a line ended by LF, or by the end of the data
    kLinePartial = 1,  // the buffer filled up; the next call continues the line
    kLineNoData = 2,   // the data ended before any character
};

// Seek origins.
enum : int32_t { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// A class overrides only what it supports; every other operation either
// builds on the ones it has or throws a "not implemented" YException that
// names the missing service, so a caller learns which capability is absent.
class YStream {
public:
    YStream() = default;
    YStream(const YStream&) = delete;
    YStream& operator=(const YStream&) = delete;
    virtual ~YStream() = default;

    virtual YStream* GetSubStream();
    virtual void Write(const void* data, int64_t size);
    virtual void WriteZeros(int64_t count);
    virtual int64_t Read(void* buffer, int64_t size);
    virtual uint8_t ReadLine(char* buffer, int64_t size);
    virtual void WriteString(const YString& text);
    virtual void WriteLine(const YString& text);
    // Streams that can position override this and return the new position;
    // the base skips forward by reading and returns the bytes skipped.
    virtual int64_t Seek(int64_t offset, int32_t origin);
    virtual int64_t GetPosition();
    virtual void Flush();
    virtual bool IsEnd();
    virtual void Truncate();
    virtual int64_t GetSize();
    virtual bool IsOpen();
};

// For streams over a block of memory: the clamped position that a Seek
// asks for (bad origins throw), and a read that copies from the block.
int64_t ClampedSeekTarget(int64_t offset, int32_t origin, int64_t position, int64_t size);
int64_t ReadFromBlock(const uint8_t* data, int64_t size, int64_t& position, void* buffer, int64_t want);

// Throws a YException with a fixed message; the stream family's one way of
// raising its own errors.
[[noreturn]] void ThrowStreamError(const char* message, int32_t code);
[[noreturn]] void ThrowStreamError(const YString& message, int32_t code);

[[noreturn]] void ThrowReadError();
[[noreturn]] void ThrowNoMoreData();

// Copies up to limit bytes in 64 KiB pieces; ends after the first short read.
int64_t CopyStream(YStream& source, YStream& target, int64_t limit);

// Reads one line, however long, widening each byte to a character. False
// only when the data had already ended.
bool ReadStreamLine(YStream& stream, YString& text);
YString ReadStreamLineOrThrow(YStream& stream);
// The rest of the stream as text (zero bytes become LF, control characters
// other than tab and LF dropped) or as upper-case hexadecimal digits.
YString ReadStreamText(YStream& stream, bool fromStart);
YString ReadStreamHex(YStream& stream, bool fromStart);

// Collects small writes and hands them to the stream in larger pieces. Call
// Flush at the end to learn of a failed write; the destructor sends what is
// still waiting but cannot report a failure.
class YStreamWriteBuffer {
public:
    YStreamWriteBuffer(YStream& stream, int64_t capacity);
    // Uses the caller's buffer, which must outlive this object.
    YStreamWriteBuffer(YStream& stream, uint8_t* buffer, int64_t capacity);
    ~YStreamWriteBuffer();
    YStreamWriteBuffer(const YStreamWriteBuffer&) = delete;
    YStreamWriteBuffer& operator=(const YStreamWriteBuffer&) = delete;

    void Write(const void* data, int64_t size);
    void WriteByte(uint8_t value);
    // Sends the waiting bytes to the stream.
    void Flush();
    YStream& GetStream() const { return *stream_; }

private:
    YStream* stream_;
    uint8_t* buffer_;
    int64_t capacity_;
    bool borrowed_;
    int32_t fill_ = 0;
};
