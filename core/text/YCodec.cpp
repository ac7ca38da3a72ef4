/*
 * Implements the text codecs: 8-bit characters, UTF-8, UTF-16 and one codec per code page, all
 * reached through YCodec::Find or the static accessors. Whole buffers go through Decode and
 * Encode; streams go through ReadLine, which pulls bytes or units from a YStreamReadBuffer into a
 * LineBuilder, and WriteText, which feeds a YStreamWriteBuffer. The codecs for one byte per
 * character share the templates ReadByteLine, EncodeBytes and DecodeBytes, differing in the
 * conversion they pass in. The codecs are global objects handed out by reference.
 */
#include "core/text/YCodec.h"

#include <array>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/errors/YException.h"
#include "core/strings/YStringCompare.h"
#include "core/text/Utf8.h"
#include "core/text/YCodePage.h"
#include "core/text/YFormatter.h"
#include "core/text/YStream.h"

namespace {

// Characters gathered before each append to the YString, so that the string does not have to grow
// for every single one.
constexpr int32_t kLineChunk = 64;

// Collects the characters of a line kLineChunk at a time and applies the
// line rules: NUL or LF ends the line, CR is dropped.
class LineBuilder {
public:
    explicit LineBuilder(YString& line) : line_(line) { line_.Clear(); }
    // The last, partly filled chunk reaches the line only here. A ReadLine must therefore let its
    // builder go out of scope before anyone looks at the line, which returning from it does.
    ~LineBuilder() { Flush(); }
    LineBuilder(const LineBuilder&) = delete;
    LineBuilder& operator=(const LineBuilder&) = delete;

    // True when c ended the line.
    bool Put(char16_t c) {
        if (c == 0 || c == u'\n') return true;
        if (c == u'\r') return false;
        // A full chunk is flushed only when a further character arrives, so count_ is below
        // kLineChunk whenever units_ is written.
        if (count_ == kLineChunk) Flush();
        units_[count_++] = c;
        return false;
    }

private:
    void Flush() {
        if (count_ > 0) line_.AppendChars(units_, count_);
        count_ = 0;
    }

    YString& line_;
    char16_t units_[kLineChunk];
    int32_t count_ = 0;
};

// The line reader of the codecs whose characters come one per byte.
template <class Decode>
bool ReadByteLine(YStreamReadBuffer& input, YString& line, Decode decode) {
    LineBuilder builder(line);
    uint8_t byte = 0;
    // Tells an empty line from the end of the stream. For "a\n\nb" the calls give "a", "" and "b"
    // with true, the last without a line feed, and then false.
    bool any = false;
    while (input.NextByte(byte)) {
        any = true;
        if (builder.Put(decode(byte))) return true;
    }
    return any;
}

// A new owned block of one byte per character (plus the terminator).
template <class ByteOf>
YByteBuffer EncodeBytes(const YString& text, bool terminate, ByteOf byteOf) {
    // Sized for the largest possible result and trimmed at the end, because characters that byteOf
    // refuses are left out. Three characters with one refused and a terminator reserve 4 bytes and
    // keep 3.
    YByteBuffer bytes;
    bytes.Resize(int64_t(text.Length()) + 1);
    int64_t n = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        uint8_t b = 0;
        if (byteOf(text.CharAt(i), b)) bytes.data[n++] = b;
    }
    if (terminate) bytes.data[n++] = 0;
    bytes.Resize(n);
    return bytes;
}

// The text of bytes decoded one per byte, up to the first that gives NUL.
template <class Decode>
YString DecodeBytes(const YByteBuffer& bytes, Decode decode) {
    YString text;
    // Each byte gives at most one character, so the byte count, capped at the longest YString, is
    // enough room for the whole result.
    const int64_t size = bytes.size < YString::kMaxLength ? bytes.size : YString::kMaxLength;
    if (size <= 0 || bytes.data == nullptr) return text;
    text.Reserve(int32_t(size));
    char16_t* out = text.WritableText();
    int32_t n = 0;
    for (int64_t i = 0; i < size; ++i) {
        const char16_t c = decode(bytes.data[i]);
        if (c == 0) break;
        out[n++] = c;
    }
    // The characters were written straight into the reserved text; this sets the real length,
    // which is shorter than size when a NUL ended the loop.
    text.SetLength(n);
    return text;
}

// Both must end together: "latin" fails against "latin1" inside the loop when a runs out, and
// "latin12" fails at the final test, where i is 6 and the length 7.
bool EqualsIgnoringAsciiCase(const YString& a, const char* b) {
    int32_t i = 0;
    for (; b[i] != 0; ++i) {
        if (i >= a.Length() || FoldCase(a.CharAt(i)) != FoldCase(uint8_t(b[i]))) return false;
    }
    return i == a.Length();
}

}  // namespace

// ---- the three built-in codecs ------------------------------------------

// Bytes are the characters 0 to 255.
class YAsciiCodec final : public YCodec {
public:
    YString GetName() const override { return "ascii"_ys; }
    YString Decode(const YByteBuffer& bytes) const override {
        return DecodeBytes(bytes, [](uint8_t b) { return char16_t(b); });
    }
    // Characters above 255 become their base letter where the accent table
    // has one, else their low byte.
    YByteBuffer Encode(const YString& text, bool terminate) const override {
        YByteBuffer bytes = text.ToNarrowBuffer(terminate);
        if (bytes.borrowed) bytes.Resize(bytes.size);  // always a copy of its own
        return bytes;
    }
    bool ReadLine(YStreamReadBuffer& input, YString& line) const override {
        return ReadByteLine(input, line, [](uint8_t b) { return char16_t(b); });
    }
    void WriteText(YStreamWriteBuffer& output, const YString& text) const override {
        for (int32_t i = 0; i < text.Length(); ++i) output.WriteByte(uint8_t(text.CharAt(i)));
    }
};

class YUtf8Codec final : public YCodec {
public:
    YString GetName() const override { return "utf8"_ys; }
    YString Decode(const YByteBuffer& bytes) const override { return DecodeUtf8(bytes); }
    YByteBuffer Encode(const YString& text, bool terminate) const override { return EncodeUtf8(text, terminate); }
    bool ReadLine(YStreamReadBuffer& input, YString& line) const override;
    void WriteText(YStreamWriteBuffer& output, const YString& text) const override {
        YByteBuffer bytes = EncodeUtf8(text, false);
        output.Write(bytes.data, bytes.size);
    }
};

// A NUL or LF byte that breaks a sequence still ends the line; other
// breaking bytes are dropped as in DecodeUtf8.
bool YUtf8Codec::ReadLine(YStreamReadBuffer& input, YString& line) const {
    LineBuilder builder(line);
    YUtf8Decoder decoder;
    uint8_t byte = 0;
    bool any = false;
    while (input.NextByte(byte)) {
        any = true;
        // Line ends are recognised on the raw byte, before the decoder sees it, so an unfinished
        // sequence cannot swallow them.
        if (byte == 0 || byte == '\n') {
            // A sequence cut short by the line end leaves the character U+0001 in the line. One
            // cut short by the end of the stream leaves nothing.
            if (decoder.pending > 0) builder.Put(0x0001);
            return true;
        }
        // One byte can complete up to two units, as a character beyond U+FFFF needs a surrogate
        // pair in UTF-16.
        char16_t units[2];
        const int n = decoder.Feed(byte, units);
        for (int k = 0; k < n; ++k) builder.Put(units[k]);
    }
    return any;
}

// Little-endian 16-bit units.
class YUtf16Codec final : public YCodec {
public:
    YString GetName() const override { return "utf16"_ys; }
    YString Decode(const YByteBuffer& bytes) const override;
    YByteBuffer Encode(const YString& text, bool terminate) const override;
    void ReadHeader(YStream& stream) const override;
    void WriteHeader(YStream& stream) const override;
    bool ReadLine(YStreamReadBuffer& input, YString& line) const override;
    void WriteText(YStreamWriteBuffer& output, const YString& text) const override {
        for (int32_t i = 0; i < text.Length(); ++i) {
            const char16_t c = text.CharAt(i);
            output.WriteByte(uint8_t(c & 0xFF));
            output.WriteByte(uint8_t(c >> 8));
        }
    }
};

YString YUtf16Codec::Decode(const YByteBuffer& bytes) const {
    YString text;
    // Halving the size ignores an odd last byte: 5 bytes give 2 units.
    const int64_t units = bytes.size / 2 < YString::kMaxLength ? bytes.size / 2 : YString::kMaxLength;
    if (units <= 0 || bytes.data == nullptr) return text;
    text.Reserve(int32_t(units));
    char16_t* out = text.WritableText();
    int32_t n = 0;
    for (int64_t i = 0; i < units; ++i) {
        // The low byte comes first, so the bytes AC 20 become 0x20AC. Surrogates are copied as
        // they are, without checking that they form pairs.
        const char16_t c = char16_t(bytes.data[2 * i] | (bytes.data[2 * i + 1] << 8));
        if (c == 0) break;
        out[n++] = c;
    }
    text.SetLength(n);
    return text;
}

YByteBuffer YUtf16Codec::Encode(const YString& text, bool terminate) const {
    YByteBuffer bytes;
    // The terminator is a whole unit: two characters with terminate take 6 bytes, the last two of
    // them zero.
    const int64_t units = int64_t(text.Length()) + (terminate ? 1 : 0);
    bytes.Resize(2 * units);
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        bytes.data[2 * i] = uint8_t(c & 0xFF);
        bytes.data[2 * i + 1] = uint8_t(c >> 8);
    }
    if (terminate) bytes.data[2 * text.Length()] = bytes.data[2 * text.Length() + 1] = 0;
    return bytes;
}

// Consumes exactly two bytes and throws when either is missing or different; the mark is not
// optional here. It reads from the stream itself, so it must run before a YStreamReadBuffer on the
// same stream has read ahead.
void YUtf16Codec::ReadHeader(YStream& stream) const {
    for (const uint8_t expected : {uint8_t(0xFF), uint8_t(0xFE)}) {
        uint8_t byte = 0;
        if (stream.Read(&byte, 1) != 1) ThrowReadError();
        if (byte != expected) throw YException(YString(), "Invalid UTF8 header."_ys, YExceptionCode::General);
    }
}

// U+FEFF as a little-endian unit, which is what ReadHeader expects.
void YUtf16Codec::WriteHeader(YStream& stream) const {
    const uint8_t ff = 0xFF, fe = 0xFE;
    stream.Write(&ff, 1);
    stream.Write(&fe, 1);
}

// A single byte left at the end of the stream is no unit and is dropped; if it is all there was,
// the result is false.
bool YUtf16Codec::ReadLine(YStreamReadBuffer& input, YString& line) const {
    LineBuilder builder(line);
    char16_t unit = 0;
    bool any = false;
    while (input.NextUnit(unit)) {
        any = true;
        if (builder.Put(unit)) return true;
    }
    return any;
}

// ---- code pages -------------------------------------------------------------

YString YCodePageCodec::GetName() const { return YString::Literal(page_->GetName()); }

YString YCodePageCodec::Decode(const YByteBuffer& bytes) const {
    const YCodePage& page = *page_;
    return DecodeBytes(bytes, [&page](uint8_t b) { return page.DecodeByte(b); });
}

YByteBuffer YCodePageCodec::Encode(const YString& text, bool terminate) const {
    // Not const, unlike in Decode, because EncodeChar may have to build the page's reverse table
    // first.
    YCodePage& page = *page_;
    return EncodeBytes(text, terminate, [&page](char16_t c, uint8_t& b) { return page.EncodeChar(c, b); });
}

bool YCodePageCodec::ReadLine(YStreamReadBuffer& input, YString& line) const {
    const YCodePage& page = *page_;
    return ReadByteLine(input, line, [&page](uint8_t b) { return page.DecodeByte(b); });
}

void YCodePageCodec::WriteText(YStreamWriteBuffer& output, const YString& text) const {
    for (int32_t i = 0; i < text.Length(); ++i) {
        uint8_t b = 0;
        if (page_->EncodeChar(text.CharAt(i), b)) output.WriteByte(b);
    }
}

namespace {

YAsciiCodec gAscii;
YUtf8Codec gUtf8;
YUtf16Codec gUtf16;

// Codecs cannot be copied or assigned, so the array cannot be filled in a loop; the index pack
// constructs every element in place.
template <size_t... I>
constexpr auto MakeCodePageCodecs(std::index_sequence<I...>) {
    return std::array<YCodePageCodec, sizeof...(I)>{YCodePageCodec(YCodePage::sPages[I])...};
}

// Each codec holds only the address of its page record, a constant, so constinit can guarantee
// that the array is ready before any dynamic initialisation runs, whatever the order of the source
// files.
constinit std::array<YCodePageCodec, YCodePage::kCount> gCodePageCodecs =
    MakeCodePageCodecs(std::make_index_sequence<YCodePage::kCount>());

}  // namespace

// ---- the codec interface ----------------------------------------------------

YCodec& YCodec::Ascii() { return gAscii; }
YCodec& YCodec::Utf8() { return gUtf8; }
YCodec& YCodec::Utf16() { return gUtf16; }

// The Unicode names are tested before the code pages and would win over a page that listed the
// same name. Among the pages the first match in table order is taken.
YCodec& YCodec::Find(const YString& name) {
    if (name.IsEmpty()) return gAscii;
    if (CompareNoCase(name, "utf8"_ys) == 0 || CompareNoCase(name, "utf-8"_ys) == 0) return gUtf8;
    if (CompareNoCase(name, "utf16"_ys) == 0 || CompareNoCase(name, "utf-16"_ys) == 0) return gUtf16;
    // Code-page names are keys that ignore the case of A to Z only.
    for (YCodePageCodec& codec : gCodePageCodecs) {
        for (const char* n : codec.GetPage().names) {
            // A page with fewer names than slots has null entries; they are skipped and do not end
            // the search.
            if (n != nullptr && EqualsIgnoringAsciiCase(name, n)) return codec;
        }
    }
    YFormatter message("No codec found for encoding {0}."_ys);
    message.AddString(name);
    throw YExceptionFormatted(YString(), message, 0);
}

// The default for encodings without a mark: nothing is read, so the stream stays where it was.
void YCodec::ReadHeader(YStream&) const {}

void YCodec::WriteHeader(YStream&) const {}

// The line feed is appended to a copy and goes through the codec's own WriteText, which gives it
// the width of the encoding: the single byte 0A in UTF-8, but 0A 00 in UTF-16.
void YCodec::WriteLine(YStreamWriteBuffer& output, const YString& text) const {
    YString copy = text;
    copy.AppendChar(u'\n');
    WriteText(output, copy);
}

// ---- the read buffer --------------------------------------------------------

YStreamReadBuffer::YStreamReadBuffer(YStream& source, int32_t capacity)
    : stream(&source), size(capacity > 2 ? capacity : 2) {
    // The size is at least 2 because NextUnit needs both bytes of a unit in the buffer at once.
    // The block comes from malloc and must go back through free.
    buffer = static_cast<uint8_t*>(std::malloc(size_t(size)));
    if (buffer == nullptr) throw std::bad_alloc();
}

// The capacity is taken as given, without raising it to 2; a buffer meant for NextUnit has to be
// that large. The destructor leaves the bytes to the caller.
YStreamReadBuffer::YStreamReadBuffer(YStream& source, uint8_t* bytes, int32_t capacity)
    : stream(&source), buffer(bytes), size(capacity), borrowed(true) {}

YStreamReadBuffer::~YStreamReadBuffer() {
    if (!borrowed) std::free(buffer);
}

bool YStreamReadBuffer::NextByte(uint8_t& byte) {
    if (position >= count) {
        const int64_t n = stream->Read(buffer, size);
        if (n < 1) {
            // Leaves the buffer in its empty state, so a further call asks the stream again
            // instead of returning old bytes.
            count = position = 0;
            return false;
        }
        count = int32_t(n);
        position = 0;
    }
    byte = buffer[position++];
    return true;
}

bool YStreamReadBuffer::NextUnit(char16_t& unit) {
    // A loop, since a read may deliver a single byte. If 5 bytes arrive, two units are taken, the
    // byte at position 4 moves to 0 and the refill goes in behind it from index 1.
    while (count - position < 2) {
        const int32_t left = count - position;
        if (left == 1) buffer[0] = buffer[position];
        const int64_t n = stream->Read(buffer + left, size - left);
        // Set even when the read delivered nothing, so that a leftover byte stays counted in the
        // buffer.
        count = left + int32_t(n > 0 ? n : 0);
        position = 0;
        if (n < 1) return false;
    }
    unit = char16_t(buffer[position] | (buffer[position + 1] << 8));
    position += 2;
    return true;
}
