#include "core/text/Utf8.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/text/AsciiScan.h"

namespace {

constexpr char16_t kBrokenSequence = 0x0001;
constexpr uint32_t kByteOrderMark = 0xFEFF;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
// Codes the encoder writes as one raw byte (their low 8 bits).
constexpr uint32_t kRawByteFirst = 0x10FE01;
constexpr uint32_t kRawByteLast = 0x10FEFF;

// True when a well-formed two-byte sequence starts at i.
inline bool TwoByteAt(const uint8_t* bytes, int64_t i, int64_t size) {
    return i + 1 < size && bytes[i] >= 0xC2 && bytes[i] <= 0xDF && (bytes[i + 1] & 0xC0) == 0x80;
}

// The two-byte forms of the units of block, all below 0x800, as 16-bit
// lanes whose low byte is the lead byte.
inline __m128i TwoByteForms(__m128i block) {
    const __m128i lead = _mm_srli_epi16(block, 6);
    const __m128i trail = _mm_slli_epi16(_mm_and_si128(block, _mm_set1_epi16(0x3F)), 8);
    return _mm_or_si128(_mm_or_si128(lead, trail), _mm_set1_epi16(short(0x80C0)));
}

// Sixteen units from 0x80 to 0x7FF as their 32 bytes at out.
inline void WriteTwoByte16(Units16 units, uint8_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), TwoByteForms(units.low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), TwoByteForms(units.high));
}

// The form of each unit below 0x800 in a 16-bit lane: the unit itself when
// it is ASCII, else its two bytes.
inline __m128i ShortForms(__m128i block) {
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(ascii, block), _mm_andnot_si128(ascii, TwoByteForms(block)));
}

// Bytes of a, except where mask is set: those of b.
inline __m128i Select(__m128i mask, __m128i b, __m128i a) {
    return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
}

// Sixteen units of which only the one at position `at` is not ASCII, and
// that one below 0x800, as their 17 bytes at out: the ASCII bytes packed,
// those after the two-byte unit one place later. The step is the same
// whichever unit it is, so a text with a rare accented letter does not
// wait for where it was found before going on.
inline void WriteOneTwoByte16(Units16 units, int at, uint32_t unit, uint8_t* out) {
    const __m128i packed = _mm_packus_epi16(units.low, units.high);
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const uint8_t lead = uint8_t(0xC0 | (unit >> 6)), trail = uint8_t(0x80 | (unit & 0x3F));
    __m128i bytes = Select(_mm_cmpgt_epi8(index, _mm_set1_epi8(char(at))), _mm_slli_si128(packed, 1), packed);
    bytes = Select(_mm_cmpeq_epi8(index, _mm_set1_epi8(char(at))), _mm_set1_epi8(char(lead)), bytes);
    bytes = Select(_mm_cmpeq_epi8(index, _mm_set1_epi8(char(at + 1))), _mm_set1_epi8(char(trail)), bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    out[16] = at == 15 ? trail : uint8_t(_mm_extract_epi16(units.high, 7));
}

// For four units below 0x800, indexed by a bit for each one that is ASCII:
// where the second, third and fourth start and the length of all four, one
// byte each.
constexpr auto kShortOffsets = [] {
    std::array<uint32_t, 16> table{};
    for (uint32_t ascii = 0; ascii < 16; ++ascii) {
        uint32_t offset = 0, packed = 0;
        for (int k = 0; k < 4; ++k) {
            offset += 2 - ((ascii >> k) & 1);
            packed |= offset << (8 * k);
        }
        table[ascii] = packed;
    }
    return table;
}();

// Sixteen units below 0x800, one or two bytes each (ascii has a bit for
// each one-byte unit). Every form is written as two bytes at a place looked
// up per four units, so text that mixes ASCII and another script costs no
// branch per unit and no chain of pointer steps; out needs room for 32
// bytes.
inline uint8_t* WriteShort16(Units16 units, unsigned ascii, uint8_t* out) {
    alignas(16) uint16_t forms[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(forms), ShortForms(units.low));
    _mm_store_si128(reinterpret_cast<__m128i*>(forms + 8), ShortForms(units.high));
    for (int g = 0; g < 16; g += 4) {
        const uint32_t offsets = kShortOffsets[(ascii >> g) & 15];
        std::memcpy(out, &forms[g], 2);
        std::memcpy(out + (offsets & 0xFF), &forms[g + 1], 2);
        std::memcpy(out + ((offsets >> 8) & 0xFF), &forms[g + 2], 2);
        std::memcpy(out + ((offsets >> 16) & 0xFF), &forms[g + 3], 2);
        out += offsets >> 24;
    }
    return out;
}

uint8_t* WriteCode(uint32_t code, uint8_t* out) {
    if (code < 0x80) {
        *out++ = uint8_t(code);
    } else if (code < 0x800) {
        *out++ = uint8_t(0xC0 | (code >> 6));
        *out++ = uint8_t(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = uint8_t(0xE0 | (code >> 12));
        *out++ = uint8_t(0x80 | ((code >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (code & 0x3F));
    } else if (code >= kRawByteFirst && code <= kRawByteLast) {
        // Plane-16 escape: lets a text carry a raw byte through the encoder.
        *out++ = uint8_t(code & 0xFF);
    } else {
        *out++ = uint8_t(0xF0 | (code >> 18));
        *out++ = uint8_t(0x80 | ((code >> 12) & 0x3F));
        *out++ = uint8_t(0x80 | ((code >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (code & 0x3F));
    }
    return out;
}

// Units from i up to end one at a time, pairing surrogates across calls
// through high (the pending high surrogate, 0 when none).
uint8_t* EncodeUnits(const char16_t* text, int64_t i, int64_t end, uint32_t& high, uint8_t* out) {
    for (; i < end; ++i) {
        const uint32_t c = text[i];
        const bool isHigh = c >= 0xD800 && c <= 0xDBFF;
        const bool isLow = c >= 0xDC00 && c <= 0xDFFF;
        if (high != 0) {
            if (isLow) out = WriteCode(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00), out);
            high = 0;  // anything else is dropped with the lone high surrogate
        } else if (isHigh) {
            high = c;
        } else if (!isLow) {
            out = WriteCode(c, out);
        }
    }
    return out;
}

}  // namespace

int YUtf8Decoder::Feed(uint8_t byte, char16_t* out) {
    if (pending == 0) {
        if (byte < 0x80) {
            out[0] = byte;
            return 1;
        }
        if (byte >= 0xC0 && byte <= 0xDF) {
            code = byte & 0x1Fu, pending = 1, minimum = 0x80;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            code = byte & 0x0Fu, pending = 2, minimum = 0x800;
        } else if (byte >= 0xF0 && byte <= 0xF7) {
            code = byte & 0x07u, pending = 3, minimum = 0x10000;
        }
        return 0;  // a sequence starts, or a stray byte is skipped
    }
    if ((byte & 0xC0) != 0x80) {
        pending = 0;
        out[0] = kBrokenSequence;
        return 1;
    }
    code = (code << 6) | (byte & 0x3Fu);
    if (--pending > 0) return 0;
    // Overlong forms would smuggle in characters (C0 80 is a NUL that cuts the
    // text short) and codes past U+10FFFF have no UTF-16 form.
    if (code < minimum || code > kLastCodePoint) {
        out[0] = kBrokenSequence;
        return 1;
    }
    if (code < 0x10000) {
        if (code == kByteOrderMark) return 0;
        out[0] = char16_t(code);
        return 1;
    }
    const uint32_t c = code - 0x10000;
    out[0] = char16_t(0xD800 + (c >> 10));
    out[1] = char16_t(0xDC00 + (c & 0x3FF));
    return 2;
}

int64_t DecodeUtf8Units(const uint8_t* bytes, int64_t size, char16_t* out) {
    YUtf8Decoder decoder;
    char16_t* const start = out;
    int64_t i = 0;
    while (i < size) {
        if (decoder.pending == 0) {
            if (size - i >= 16) {
                // Runs of plain ASCII go over 16 bytes at a time; the step does not
                // wait for the test of the block, so blocks overlap in the
                // processor. The ASCII prefix of the block that ends the run goes
                // over in one more step.
                unsigned stop = 0;
                __m128i block;
                while ((stop = AsciiStops16(block = LoadBytes16(bytes + i), 0)) == 0) {
                    WidenBytes16(block, out);
                    out += 16, i += 16;
                    if (size - i < 16) break;
                }
                if (stop == 0) continue;  // the run reached the last 16 bytes
                const int ascii = std::countr_zero(stop);
                WidenBytes16(block, out);
                out += ascii, i += ascii;
                if (ascii > 0) continue;
            }
            // Well-formed two- and three-byte sequences skip the state machine.
            // Runs of two-byte characters (Latin, Greek, Cyrillic, Hebrew, Arabic)
            // stay in their own loop.
            if (TwoByteAt(bytes, i, size)) {
                do {
                    *out++ = char16_t(((bytes[i] & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
                    i += 2;
                } while (TwoByteAt(bytes, i, size));
                continue;
            }
            const uint8_t b0 = bytes[i];
            if (b0 >= 0xE1 && b0 <= 0xEF && i + 2 < size && (bytes[i + 1] & 0xC0) == 0x80 &&
                (bytes[i + 2] & 0xC0) == 0x80) {
                const char16_t c = char16_t(((b0 & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
                if (c != kByteOrderMark) *out++ = c;
                i += 3;
                continue;
            }
        }
        const uint8_t b = bytes[i++];
        if (b == 0) break;
        out += decoder.Feed(b, out);
    }
    return out - start;
}

int64_t EncodeUtf8Units(const char16_t* text, int64_t n, uint8_t* out) {
    uint8_t* const start = out;
    uint32_t high = 0;
    int64_t i = 0;
    // Each step looks at a block of 16 units and takes the widest form that
    // holds for all of it: all ASCII, all two bytes, one two-byte unit among
    // ASCII, or one or two bytes each; these steps go on by 16 units whatever
    // the block held, so the next block's test never waits for this one's.
    // A block with a wider unit (CJK, surrogates) has its ASCII prefix packed
    // and goes over unit by unit from there.
    while (n - i >= 16) {
        if (high != 0) {
            out = EncodeUnits(text, i, i + 16, high, out);
            i += 16;
            continue;
        }
        Units16 units = LoadUnits16(text + i);
        bool ascii16 = UnitsBelow(_mm_or_si128(units.low, units.high), 0x80);
        for (; ascii16 && n - i >= 32; ascii16 = UnitsBelow(_mm_or_si128(units.low, units.high), 0x80)) {
            NarrowUnits16(units, out);
            out += 16, i += 16;
            units = LoadUnits16(text + i);
        }
        if (ascii16) {
            NarrowUnits16(units, out);
            out += 16, i += 16;
            continue;
        }
        const unsigned ascii = AsciiUnits16(units);
        const unsigned other = ~ascii & 0xFFFF;
        if (UnitsBelow(_mm_or_si128(units.low, units.high), 0x800)) {
            if (ascii == 0) {
                WriteTwoByte16(units, out);
                out += 32;
            } else if ((other & (other - 1)) == 0) {
                const int at = std::countr_zero(other);
                WriteOneTwoByte16(units, at, text[i + at], out);
                out += 17;
            } else {
                out = WriteShort16(units, ascii, out);
            }
            i += 16;
        } else if ((ascii & 1) != 0) {
            const int prefix = std::countr_one(ascii);
            NarrowUnits16(units, out);
            out += prefix, i += prefix;
        } else {
            out = EncodeUnits(text, i, i + 16, high, out);
            i += 16;
        }
    }
    out = EncodeUnits(text, i, n, high, out);
    return out - start;
}

int64_t EncodeUtf8Latin1(const uint8_t* text, int64_t n, uint8_t* out) {
    uint8_t* const start = out;
    for (int64_t i = 0; i < n; ++i) out = WriteCode(text[i], out);
    return out - start;
}

YString DecodeUtf8(const YByteBuffer& bytes) {
    YString text;
    // Each byte gives at most one unit, so the text can never be longer than
    // the bytes; beyond the longest string the rest is cut off.
    const int64_t size = bytes.size < YString::kMaxLength ? bytes.size : YString::kMaxLength;
    if (size <= 0 || bytes.data == nullptr || bytes.data[0] == 0) return text;
    text.Reserve(int32_t(size));
    const int64_t n = DecodeUtf8Units(bytes.data, size, text.WritableText());
    text.SetLength(int32_t(n));
    return text;
}

YByteBuffer EncodeUtf8(const YString& text, bool terminate) {
    YByteBuffer bytes;
    const int64_t length = text.Length();
    bytes.Resize(3 * length + 1);
    int64_t n = text.IsNarrow()
                    ? EncodeUtf8Latin1(reinterpret_cast<const uint8_t*>(text.NarrowText()), length, bytes.data)
                    : EncodeUtf8Units(text.WideText(), length, bytes.data);
    if (terminate) bytes.data[n++] = 0;
    bytes.Resize(n);
    return bytes;
}
