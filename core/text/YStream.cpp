/*
 * Supplies the base behaviour of a byte stream, the helpers that read lines, text, hex digits or
 * copies through it, and a write buffer. Base operations either throw an error naming the service
 * or are built on the virtual Read and Write, so a stream that overrides those two also gets zero
 * filling, line input and output, and forward skipping. The helpers keep no state between calls;
 * what they consume shows only in the stream's position. The write buffer holds bytes back until
 * they no longer fit, so they reach the stream late but in order.
 */
#include "core/text/YStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/errors/YException.h"
#include "core/text/Utf8.h"

namespace {

constexpr int64_t kZeroPiece = 1024;
constexpr int64_t kSkipPiece = 1024;
constexpr int64_t kCopyPiece = 65536;
// Includes the terminating zero, so one ReadLine call delivers at most 255 characters.
constexpr int64_t kLinePiece = 256;
constexpr int64_t kTextPiece = 256;
constexpr int64_t kHexPiece = 128;

// Appends bytes up to the first zero, each as the character of that code.
void AppendBytes(YString& text, const char* bytes, int64_t count) {
    // Going through uint8_t keeps bytes from 128 up positive: 0xE9 becomes character 0x00E9, not
    // 0xFFE9 where char is signed.
    for (int64_t i = 0; i < count && bytes[i] != 0; ++i)
        text.AppendChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[i])));
}

}  // namespace

void ThrowStreamError(const char* message, int32_t code) {
    throw YException(YString(), YString::Literal(message), code);
}

void ThrowStreamError(const YString& message, int32_t code) { throw YException(YString(), message, code); }

void ThrowReadError() { ThrowStreamError("Could not read the required data from stream.", 256); }

void ThrowNoMoreData() { ThrowStreamError("No more data in source stream.", 256); }

// With size 100, offset -10 from the end gives 90, and +10 is cut back to 100. The size must not
// be negative, since std::clamp needs ordered bounds.
int64_t ClampedSeekTarget(int64_t offset, int32_t origin, int64_t position, int64_t size) {
    int64_t target;
    switch (origin) {
        case kSeekStart: target = offset; break;
        case kSeekCurrent: target = position + offset; break;
        case kSeekEnd: target = size + offset; break;
        default: ThrowStreamError("Invalid seek origin.", 2);
    }
    return std::clamp<int64_t>(target, 0, size);
}

// Near the end the read is short: size 10, position 8 and want 5 copy 2 bytes and leave position
// at 10. At or past the end it returns 0 and position stays put.
int64_t ReadFromBlock(const uint8_t* data, int64_t size, int64_t& position, void* buffer, int64_t want) {
    if (want < 0) ThrowStreamError("Trying to read a block of negative size.", 0);
    const int64_t count = std::min(want, size - position);
    if (count <= 0) return 0;
    std::memcpy(buffer, data + position, static_cast<size_t>(count));
    position += count;
    return count;
}

YStream* YStream::GetSubStream() { ThrowStreamError("Service \"return substream\" is not implemented.", 1); }

void YStream::Write(const void*, int64_t) { ThrowStreamError("Service \"write to stream\" is not implemented.", 1); }

// Sends 2500 zeros as 1024, 1024 and 452 through the virtual Write; a count of zero or less writes
// nothing.
void YStream::WriteZeros(int64_t count) {
    static constexpr uint8_t zeros[kZeroPiece] = {};
    while (count > 0) {
        const int64_t piece = std::min(count, kZeroPiece);
        Write(zeros, piece);
        count -= piece;
    }
}

int64_t YStream::Read(void*, int64_t) { ThrowStreamError("Service \"read from stream\" is not implemented.", 1); }

// Reads byte by byte so that nothing behind the line end is consumed. CR is dropped wherever it
// stands, and a zero byte ends a line like LF. The size must be at least 1 for the terminator, and
// at least 2 for any progress.
uint8_t YStream::ReadLine(char* buffer, int64_t size) {
    int64_t stored = 0;
    for (;;) {
        // Tested before reading, so no byte is taken that has no room. With size 4, "abc" plus LF
        // returns kLinePartial first; the next call finds the LF and returns an empty kLineRead.
        if (stored + 1 >= size) {
            buffer[stored] = 0;
            return kLinePartial;
        }
        char c;
        if (Read(&c, 1) < 1) {
            buffer[stored] = 0;
            return stored == 0 ? kLineNoData : kLineRead;
        }
        if (c == '\r') continue;
        if (c == '\n' || c == 0) {
            buffer[stored] = 0;
            return kLineRead;
        }
        buffer[stored++] = c;
    }
}

// Narrow text goes out byte for byte, other text as UTF-8; no terminator or length is written.
void YStream::WriteString(const YString& text) {
    if (text.IsNarrow()) {
        Write(text.NarrowText(), text.Length());
        return;
    }
    const YByteBuffer bytes = EncodeUtf8(text, false);
    Write(bytes.data, bytes.size);
}

void YStream::WriteLine(const YString& text) {
    WriteString(text);
    static constexpr char crlf[2] = {'\r', '\n'};
    Write(crlf, 2);
}

// From the start or the end the distance needs GetPosition, and for the end GetSize too, which
// throw unless overridden; only kSeekCurrent works with Read alone. From position 100, seeking to
// 300 returns 200, the bytes skipped.
int64_t YStream::Seek(int64_t offset, int32_t origin) {
    int64_t distance;
    switch (origin) {
        case kSeekCurrent: distance = offset; break;
        case kSeekStart: distance = offset - GetPosition(); break;
        case kSeekEnd: distance = offset + GetSize() - GetPosition(); break;
        default: ThrowStreamError("Invalid seek origin.", 2);
    }
    if (distance < 0) ThrowStreamError("Service \"backward seek in a stream\" is not implemented.", 1);
    uint8_t scratch[kSkipPiece];
    int64_t skipped = 0;
    while (distance > 0) {
        const int64_t piece = std::min(distance, kSkipPiece);
        const int64_t got = Read(scratch, piece);
        skipped += std::max<int64_t>(got, 0);
        // A short read is taken as the end of the data, so the result can be less than the
        // distance asked for.
        if (got < piece) break;
        distance -= piece;
    }
    return skipped;
}

int64_t YStream::GetPosition() { ThrowStreamError("Service \"get stream position\" is not implemented.", 1); }

void YStream::Flush() { ThrowStreamError("Service \"flush stream\" is not implemented.", 1); }

bool YStream::IsEnd() { ThrowStreamError("Service \"end of stream test\" is not implemented.", 1); }

void YStream::Truncate() { ThrowStreamError("Service \"truncate stream\" is not implemented.", 1); }

int64_t YStream::GetSize() { ThrowStreamError("Service \"stream size detection\" is not implemented.", 1); }

bool YStream::IsOpen() { return true; }

int64_t CopyStream(YStream& source, YStream& target, int64_t limit) {
    auto buffer = std::make_unique<uint8_t[]>(kCopyPiece);
    int64_t copied = 0;
    while (limit > 0) {
        const int64_t got = source.Read(buffer.get(), std::min(limit, kCopyPiece));
        if (got > 0) {
            target.Write(buffer.get(), got);
            copied += got;
            limit -= got;
        }
        // Also ends the loop after a last piece cut by the limit: 100000 bytes go as 65536 and
        // 34464. The caller compares the result with the limit to notice missing data.
        if (got != kCopyPiece) break;
    }
    return copied;
}

bool ReadStreamLine(YStream& stream, YString& text) {
    text = YString();
    char piece[kLinePiece];
    uint8_t status;
    do {
        status = stream.ReadLine(piece, kLinePiece);
        AppendBytes(text, piece, kLinePiece);
    } while (status == kLinePartial);
    // When the data ends exactly after a full piece, the last call reports kLineNoData although
    // text already holds 255 characters; the length test keeps that line.
    return !(status == kLineNoData && text.Length() == 0);
}

YString ReadStreamLineOrThrow(YStream& stream) {
    YString text;
    if (!ReadStreamLine(stream, text)) ThrowStreamError("Could not load a line from stream.", 256);
    return text;
}

YString ReadStreamText(YStream& stream, bool fromStart) {
    if (fromStart) stream.Seek(0, kSeekStart);
    YString text;
    char piece[kTextPiece];
    for (;;) {
        // Short reads do not end this loop, only a result below 1 does.
        const int64_t got = stream.Read(piece, kTextPiece);
        if (got < 1) break;
        for (int64_t i = 0; i < got; ++i) {
            // Zero bytes become line feeds; other control characters except
            // tab and LF are dropped (CR among them).
            const auto c = static_cast<char16_t>(piece[i] == 0 ? '\n' : static_cast<uint8_t>(piece[i]));
            if (c >= 32 || c == '\t' || c == '\n') text.AppendChar(c);
        }
    }
    return text;
}

YString ReadStreamHex(YStream& stream, bool fromStart) {
    static constexpr char digits[] = "0123456789ABCDEF";
    if (fromStart) stream.Seek(0, kSeekStart);
    YString text;
    uint8_t piece[kHexPiece];
    for (;;) {
        const int64_t got = stream.Read(piece, kHexPiece);
        if (got < 1) break;
        for (int64_t i = 0; i < got; ++i) {
            // High half first, so byte 0x3F becomes "3F"; the unsigned piece keeps both digit
            // indices within 0 to 15.
            text.AppendChar(static_cast<char16_t>(digits[piece[i] >> 4]));
            text.AppendChar(static_cast<char16_t>(digits[piece[i] & 15]));
        }
    }
    return text;
}

YStreamWriteBuffer::YStreamWriteBuffer(YStream& stream, int64_t capacity)
    : stream_(&stream), buffer_(new uint8_t[capacity]), capacity_(capacity), borrowed_(false) {}

YStreamWriteBuffer::YStreamWriteBuffer(YStream& stream, uint8_t* buffer, int64_t capacity)
    : stream_(&stream), buffer_(buffer), capacity_(capacity), borrowed_(true) {}

// The stream must still exist here if bytes are waiting, because they are sent before an owned
// buffer is freed.
YStreamWriteBuffer::~YStreamWriteBuffer() {
    try {
        Flush();
    } catch (...) {
        // A destructor cannot report; callers that need to know call Flush.
    }
    if (!borrowed_) delete[] buffer_;
}

// A block that does not fit bypasses the buffer: with capacity 256 and 200 bytes waiting, writing
// 100 sends the 200, then the 100 directly. Flushing first keeps the byte order. A block that
// fills the buffer exactly stays waiting.
void YStreamWriteBuffer::Write(const void* data, int64_t size) {
    if (size <= 0) return;
    if (fill_ + size <= capacity_) {
        std::memcpy(buffer_ + fill_, data, static_cast<size_t>(size));
        fill_ += static_cast<int32_t>(size);
        return;
    }
    Flush();
    stream_->Write(data, size);
}

void YStreamWriteBuffer::WriteByte(uint8_t value) {
    if (fill_ < capacity_) {
        buffer_[fill_++] = value;
        return;
    }
    // With the buffer full, this flushes it and sends the one byte straight on; later bytes
    // collect again from the front.
    Write(&value, 1);
}

void YStreamWriteBuffer::Flush() {
    if (fill_ == 0) return;
    const int32_t waiting = fill_;
    // Emptied before the write, so if the stream throws, neither a later Flush nor the destructor
    // sends the same bytes twice; they are given up. The stream's own Flush is not called.
    fill_ = 0;
    stream_->Write(buffer_, waiting);
}
