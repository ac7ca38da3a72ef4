#include "io/xml/YXmlLineDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/text/AsciiScan.h"
#include "core/text/Utf8.h"
#include "core/text/YCodePage.h"
#include "core/text/YCodec.h"
#include "io/streams/YMemoryStream.h"
#include "core/text/YStream.h"
#include "io/xml/YXmlNode.h"

namespace {

// Bytes read from the stream at a time, and the characters decoded ahead
// in one go.
constexpr int64_t kReadChunk = 64 * 1024;
constexpr size_t kDecodeAhead = 16 * 1024;
// The byte window never grows past this: a single line of more bytes is
// refused as too large, whatever the stream says of its size. A whole input
// within the cap fits, with room for the read that finds the stream's end;
// a refused line costs about the cap's memory, not more.
constexpr int64_t kMaxWindowBytes = kMaxXmlInputSize + kReadChunk;

// Puts one decoded character of a line: NUL and line feed are never kept,
// carriage returns are dropped.
inline void PutLineChar(YXmlDecodedText& out, char16_t c) {
    if (c != 0 && c != u'\n' && c != u'\r') out.push_back(c);
}

// Each decoder appends the characters of the line starting at p to out,
// which has room for one character per byte and one more, and returns the
// byte after the line's end, or null when end came first.

template <typename Decode>
const uint8_t* DecodeByteLine(const uint8_t* p, const uint8_t* end, YXmlDecodedText& out, Decode decode) {
    while (p < end) {
        const char16_t c = decode(*p++);
        if (c == 0 || c == u'\n') return p;
        PutLineChar(out, c);
    }
    return nullptr;
}

// A byte that breaks a sequence is dropped with it; a line end that breaks
// one leaves the mark of a broken sequence.
const uint8_t* DecodeUtf8Line(const uint8_t* p, const uint8_t* end, YXmlDecodedText& out) {
    YUtf8Decoder decoder;
    while (p < end) {
        const uint8_t b = *p++;
        if (b == 0 || b == '\n') {
            if (decoder.pending > 0) out.push_back(0x0001);
            return p;
        }
        char16_t units[2];
        const int n = decoder.Feed(b, units);
        for (int k = 0; k < n; ++k) PutLineChar(out, units[k]);
    }
    return nullptr;
}

// Little-endian units from p on; an odd byte at the end is no unit.
const uint8_t* DecodeUtf16Line(const uint8_t* p, const uint8_t* end, YXmlDecodedText& out) {
    while (end - p >= 2) {
        const char16_t u = char16_t(p[0] | (p[1] << 8));
        p += 2;
        if (u == 0 || u == u'\n') return p;
        PutLineChar(out, u);
    }
    return nullptr;
}

// The first zero byte or line feed from p on, or null when neither comes
// before end. In UTF-8 and every 8-bit codec these bytes end a line,
// whatever comes before them.
const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
    const auto* feed = static_cast<const uint8_t*>(std::memchr(p, '\n', size_t(end - p)));
    const uint8_t* stop = feed != nullptr ? feed : end;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(stop - p)));
    return zero != nullptr ? zero : feed;
}

// A line of plain ASCII (carriage returns dropped), the common case of
// every codec but UTF-16; null when the line holds anything else or does
// not end before end.
const uint8_t* DecodePlainLine(const uint8_t* p, const uint8_t* end, YXmlDecodedText& out) {
    bool returns = false;
    // Plain bytes decode to themselves in UTF-8 and in every 8-bit codec;
    // the run stops at NUL, line feed or a byte of 128 and up.
    const uint8_t* q = FindAsciiStop(p, end, '\n', '\r', returns);
    if (q == end || (*q != '\n' && *q != 0)) return nullptr;
    out.Reserve(out.size() + size_t(q - p));
    if (!returns) {
        WidenBytes(p, q, out.data() + out.size());
        out.resize(out.size() + size_t(q - p));
    } else {
        for (const uint8_t* r = p; r < q; ++r) {
            if (*r != '\r') out.push_back(*r);
        }
    }
    return q + 1;
}

}  // namespace

YXmlLineDecoder::YXmlLineDecoder(YStream& s) : stream(&s) {
    bytes.Resize(size_t(kReadChunk));
    text.Reserve(kDecodeAhead + 1024);
}

bool YXmlLineDecoder::ReadMore() {
    if (ended) return false;
    const auto size = int64_t(bytes.capacity());
    if (end == size) {
        if (size >= kMaxWindowBytes) {
            ThrowXmlContentError("The text is too large.");
        }
        bytes.Resize(size_t(std::min(2 * size, kMaxWindowBytes)));
    }
    while (end < int64_t(bytes.capacity())) {
        const int64_t n = stream->Read(bytes.data() + end, int64_t(bytes.capacity()) - end);
        if (n < 1) {
            ended = true;
            break;
        }
        end += n;
    }
    return true;
}

void YXmlLineDecoder::Compact() {
    if (begin == 0) return;
    std::memmove(bytes.data(), bytes.data() + begin, size_t(end - begin));
    end -= begin;
    begin = 0;
}

int64_t YXmlLineDecoder::DecodeLine(const YCodec& codec) {
    const uint8_t* p = bytes.data() + begin;
    const uint8_t* e = bytes.data() + end;
    const uint8_t* next = nullptr;
    const bool utf8 = &codec == &YCodec::Utf8();
    const bool bytesAsCodes = &codec == &YCodec::Ascii();
    const auto* pageCodec = utf8 || bytesAsCodes ? nullptr : dynamic_cast<const YCodePageCodec*>(&codec);
    if (&codec == &YCodec::Utf16()) {
        text.Reserve(text.size() + size_t(e - p) / 2 + 1);
        next = DecodeUtf16Line(p, e, text);
        // At the end of the stream the units left are the last line; an odd
        // byte stays unread, as a later 8-bit codec would still see it.
        if (next == nullptr && ended && e - p >= 2) next = e - ((e - p) & 1);
        return next == nullptr ? -1 : next - bytes.data();
    }
    if (!utf8 && !bytesAsCodes && pageCodec == nullptr) return DecodeLineWithCodec(codec);
    next = DecodePlainLine(p, e, text);
    if (next != nullptr) return next - bytes.data();
    // A line not yet ended in the window waits for more bytes undecoded:
    // decoding it at every growth of the window would hold twice its bytes
    // in characters.
    const uint8_t* lineEnd = FindLineEnd(p, e);
    if (lineEnd == nullptr && !ended) return -1;
    text.Reserve(text.size() + size_t((lineEnd != nullptr ? lineEnd : e) - p) + 1);
    if (utf8) {
        next = DecodeUtf8Line(p, e, text);
    } else if (pageCodec != nullptr) {
        const YCodePage& page = pageCodec->GetPage();
        next = DecodeByteLine(p, e, text, [&page](uint8_t b) { return page.DecodeByte(b); });
    } else {
        next = DecodeByteLine(p, e, text, [](uint8_t b) { return char16_t(b); });
    }
    if (next == nullptr && ended && p < e) next = e;
    return next == nullptr ? -1 : next - bytes.data();
}

// Any other codec reads its line itself, from the whole rest of the stream.
int64_t YXmlLineDecoder::DecodeLineWithCodec(const YCodec& codec) {
    while (ReadMore()) {
    }
    YMemoryStream nothing;
    YStreamReadBuffer input(nothing, bytes.data() + begin, int32_t(end - begin));
    input.count = int32_t(end - begin);
    YString line;
    if (!codec.ReadLine(input, line)) return -1;
    text.Reserve(text.size() + size_t(line.Length()));
    for (int32_t i = 0; i < line.Length(); ++i) text.push_back(line.CharAt(i));
    // A line cut by the end of the stream leaves the buffer emptied.
    return input.position > 0 ? begin + input.position : end;
}

bool YXmlLineDecoder::DecodeLines(const YCodec& codec) {
    text.clear();
    lines.clear();
    Compact();
    if (end < int64_t(bytes.capacity()) / 2) ReadMore();
    while (text.size() < kDecodeAhead) {
        const size_t mark = text.size();
        if (!lines.empty()) {
            text.Reserve(text.size() + 1);
            text.push_back(u'\n');
        }
        const size_t lineStart = text.size();
        const int64_t next = DecodeLine(codec);
        if (next < 0) {
            text.resize(mark);
            // A line that does not fit the window yet: with lines decoded,
            // it waits for the next round; otherwise the window grows.
            if (!lines.empty() || !ReadMore()) break;
            continue;
        }
        // The input cap counts each line and its line end, from the second
        // line on, when the reader comes to the line.
        const int64_t chars = charsRead + int64_t(text.size() - lineStart) + 1;
        if (chars > kMaxXmlInputSize && charsRead > 0) {
            if (!lines.empty()) {
                text.resize(mark);
                break;
            }
            ThrowXmlContentError("The text is too large.");
        }
        charsRead = chars;
        begin = next;
        lines.push_back({next, chars});
    }
    return !lines.empty();
}

int32_t YXmlLineDecoder::DropLinesAfter(int32_t position) {
    const char16_t* wide = text.data();
    const auto length = int32_t(text.size());
    size_t line = 0;
    for (int32_t i = 0; i + 1 < position; ++i) line += wide[i] == u'\n';
    if (line + 1 >= lines.size()) return length;
    int32_t cut = position;
    while (cut < length && wide[cut] != u'\n') ++cut;
    text.resize(size_t(cut));
    begin = lines[line].nextByte;
    charsRead = lines[line].charsRead;
    lines.resize(line + 1);
    return cut;
}
