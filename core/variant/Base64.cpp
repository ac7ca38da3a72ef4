// The byte-to-text forms of variants: the framework's base64 ('-' as digit
// 63) and the hexadecimal form older files hold.
#include <cstring>
#include <memory>

#include "core/strings/YStringCompare.h"
#include "core/variant/YVariant.h"
#include "core/text/YStream.h"

namespace {

// A character's position here is its digit value, and DigitValue spells out the same mapping as
// ranges, so the two must change together.
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
// Pieces of 192 bytes: a multiple of 3, so padding only ever ends the text.
constexpr int32_t kEncodePiece = 192;

// 0..63 for a digit, -1 for a character that ends the data.
int DigitValue(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'-') return 63;
    return -1;
}

int64_t DecodeHex(YStream& stream, const YString& text) {
    // An odd last character has no partner and is ignored: five characters make two pairs, so two
    // bytes are written.
    const int32_t pairs = text.Length() / 2;
    for (int32_t i = 0; i < pairs; ++i) {
        const auto byte =
            static_cast<uint8_t>(HexDigitValue(text.CharAt(2 * i)) * 16 + HexDigitValue(text.CharAt(2 * i + 1)));
        stream.Write(&byte, 1);
    }
    return pairs;
}

int64_t DecodeBase64(YStream& stream, const YString& text, int32_t start) {
    const int64_t n = text.Length() - start;
    // Four digits yield three bytes and a rest of two or three digits at most two more, so
    // rounding up to whole groups leaves enough room: n = 5 reserves 9 bytes.
    std::unique_ptr<uint8_t[]> work(new uint8_t[static_cast<size_t>((n + 3) / 4 * 3 + 3)]);
    int64_t out = 0;
    uint32_t group = 0;
    int digits = 0;
    for (int32_t i = start; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        if (c == u'\n') {
            continue;
        }
        // '=' gets its own code because it ends the data normally: the digits gathered so far
        // still become bytes below, while a stranger discards them.
        const int value = c == u'=' ? -2 : DigitValue(c);
        if (value == -1) {
            // A stranger stops at once: the incomplete group is dropped.
            digits = 0;
            break;
        }
        if (value == -2) {
            break;
        }
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++digits == 4) {
            work[out++] = static_cast<uint8_t>(group >> 16);
            work[out++] = static_cast<uint8_t>(group >> 8);
            work[out++] = static_cast<uint8_t>(group);
            group = 0;
            digits = 0;
        }
    }
    // Two digits hold 12 bits, 4 of them spare, and three hold 18, 2 of them spare. "TWE" makes
    // group 79236, which gives byte 77 by >> 10 and 97 by >> 2. A single leftover digit is too
    // short for a byte and yields nothing.
    if (digits == 2) {
        work[out++] = static_cast<uint8_t>(group >> 4);
    } else if (digits == 3) {
        work[out++] = static_cast<uint8_t>(group >> 10);
        work[out++] = static_cast<uint8_t>(group >> 2);
    }
    if (out > 0) {
        stream.Write(work.get(), out);
    }
    return out;
}

}  // namespace

// Writes no terminating zero, so callers go by the returned count. out needs four characters for
// each started group of three bytes.
int32_t Base64Encode(const uint8_t* bytes, int32_t n, char* out) {
    int32_t w = 0;
    int32_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t g = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out[w++] = kDigits[g >> 18];
        out[w++] = kDigits[(g >> 12) & 63];
        out[w++] = kDigits[(g >> 6) & 63];
        out[w++] = kDigits[g & 63];
    }
    // The lone byte 77 gives digits 19 and 16, hence "TQ==".
    if (n - i == 1) {
        out[w++] = kDigits[bytes[i] >> 2];
        out[w++] = kDigits[(bytes[i] & 3) << 4];
        out[w++] = '=';
        out[w++] = '=';
    } else if (n - i == 2) {
        out[w++] = kDigits[bytes[i] >> 2];
        out[w++] = kDigits[((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)];
        out[w++] = kDigits[(bytes[i + 1] & 15) << 2];
        out[w++] = '=';
    }
    return w;
}

YString& StreamToBase64Text(YStream& stream, YString& result, bool fromStart, bool withPrefix) {
    if (fromStart) {
        stream.Seek(0, kSeekStart);
    }
    result.Clear();
    if (withPrefix) {
        result.AppendChar(u'$');
    }
    uint8_t piece[kEncodePiece];
    char text[kEncodePiece / 3 * 4];
    for (;;) {
        // Padding stays at the end only while each read but the last brings a multiple of 3 bytes.
        const int64_t got = stream.Read(piece, kEncodePiece);
        if (got <= 0) {
            break;
        }
        const int32_t count = Base64Encode(piece, static_cast<int32_t>(got), text);
        result.AppendNarrow(text, count);
    }
    return result;
}

int64_t DecodeTextToStream(YStream& stream, const YString& text, bool expectPrefix) {
    if (text.IsEmpty()) {
        return 0;
    }
    // With expectPrefix the first character decides: '$' means base64 from the next character on,
    // anything else means hexadecimal. Without it the whole text is base64.
    if (expectPrefix && text.CharAt(0) != u'$') {
        return DecodeHex(stream, text);
    }
    return DecodeBase64(stream, text, expectPrefix ? 1 : 0);
}
