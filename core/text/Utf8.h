#pragma once

#include <cstdint>

#include "core/strings/YString.h"

// Incremental UTF-8 decoder: the one state machine behind DecodeUtf8 and the
// UTF-8 codec's line reader, which sees its bytes a buffer at a time.
struct YUtf8Decoder {
    uint32_t code = 0;
    uint32_t minimum = 0;  // smallest code the sequence may carry; below it is overlong
    int32_t pending = 0;   // continuation bytes still expected

    // Feeds one byte (never 0) and writes the 0, 1 or 2 UTF-16 units it
    // completes to out; returns their number. Broken, overlong and
    // out-of-range sequences give U+0001; the byte-order mark gives nothing.
    int Feed(uint8_t byte, char16_t* out);
};

// Decodes size bytes (up to the first zero byte) into out, which has room for
// size units; returns the number of units written.
int64_t DecodeUtf8Units(const uint8_t* bytes, int64_t size, char16_t* out);

// Encodes n UTF-16 units into out, which has room for 3 * n bytes; returns
// the number of bytes written. Lone surrogates are dropped.
int64_t EncodeUtf8Units(const char16_t* text, int64_t n, uint8_t* out);

// The same for text whose characters are the byte values 0 to 255 (a
// borrowed 8-bit literal); out needs room for 2 * n bytes.
int64_t EncodeUtf8Latin1(const uint8_t* text, int64_t n, uint8_t* out);

// The text of UTF-8 bytes; decoding ends at the first zero byte.
YString DecodeUtf8(const YByteBuffer& bytes);

// The UTF-8 bytes of text in a new owned block; with terminate a zero byte is
// added and counted in the size.
YByteBuffer EncodeUtf8(const YString& text, bool terminate);
