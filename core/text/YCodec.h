#pragma once

#include <cstdint>

#include "core/strings/YString.h"

class YStream;
class YStreamWriteBuffer;
struct YCodePage;

// The input of YCodec::ReadLine: a byte buffer in front of a stream,
// refilled with YStream::Read whenever it runs empty. A read that delivers
// nothing is the end of the stream.
struct YStreamReadBuffer {
    YStream* stream = nullptr;
    uint8_t* buffer = nullptr;
    int64_t size = 0;
    bool borrowed = false;
    int32_t count = 0;
    int32_t position = 0;

    // An owned buffer of capacity bytes (the XML reader uses 1024).
    YStreamReadBuffer(YStream& source, int32_t capacity);
    // The caller's buffer, which must outlive this object.
    YStreamReadBuffer(YStream& source, uint8_t* bytes, int32_t capacity);
    ~YStreamReadBuffer();
    YStreamReadBuffer(const YStreamReadBuffer&) = delete;
    YStreamReadBuffer& operator=(const YStreamReadBuffer&) = delete;

    // The next byte; false at the end of the stream.
    bool NextByte(uint8_t& byte);
    // The next two bytes as a little-endian unit; a byte left over at the end
    // of the buffer moves to its start before the refill. False at the end.
    bool NextUnit(char16_t& unit);
};

// Converts between YString and one byte encoding, for whole buffers and
// line by line over streams, and knows the encoding's byte-order mark.
// Codecs hold no state of their own and are shared by all threads; users
// never free them.
class YCodec {
public:
    YCodec(const YCodec&) = delete;
    YCodec& operator=(const YCodec&) = delete;

    // The codec of an encoding name: "" is the 8-bit codec, "utf8"/"utf-8"
    // and "utf16"/"utf-16" (any case) the Unicode ones, and every name of the
    // 28 code pages their codec. Throws YException "No codec found for
    // encoding {0}." for any other name.
    static YCodec& Find(const YString& name);
    static YCodec& Ascii();
    static YCodec& Utf8();
    static YCodec& Utf16();

    virtual YString GetName() const = 0;
    // The text of the bytes; decoding ends at the first NUL character.
    virtual YString Decode(const YByteBuffer& bytes) const = 0;
    // The bytes of the text in a new owned block; with terminate a NUL in the
    // encoding's width is added and counted.
    virtual YByteBuffer Encode(const YString& text, bool terminate) const = 0;
    // Checks / writes the byte-order mark; only UTF-16 has one here.
    virtual void ReadHeader(YStream& stream) const;
    virtual void WriteHeader(YStream& stream) const;
    // Empties line and reads one line: NUL or LF ends it, CR is dropped.
    // False only when the stream ended before any character of the line.
    virtual bool ReadLine(YStreamReadBuffer& input, YString& line) const = 0;
    // Appends the encoded text; no terminator, no line end.
    virtual void WriteText(YStreamWriteBuffer& output, const YString& text) const = 0;
    // The text and a line feed (no carriage return).
    virtual void WriteLine(YStreamWriteBuffer& output, const YString& text) const;

protected:
    YCodec() = default;
    ~YCodec() = default;
};

// One codec per code page, reading and writing through its YCodePage.
class YCodePageCodec final : public YCodec {
public:
    explicit constexpr YCodePageCodec(YCodePage& page) : page_(&page) {}

    YString GetName() const override;
    YString Decode(const YByteBuffer& bytes) const override;
    YByteBuffer Encode(const YString& text, bool terminate) const override;
    bool ReadLine(YStreamReadBuffer& input, YString& line) const override;
    void WriteText(YStreamWriteBuffer& output, const YString& text) const override;

    YCodePage& GetPage() const { return *page_; }

private:
    YCodePage* page_;
};
