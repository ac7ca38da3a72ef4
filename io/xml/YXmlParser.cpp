#include "io/xml/YXmlParser.h"

#include "core/errors/YException.h"
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "core/strings/YStringCompare.h"
#include "core/text/Utf8.h"
#include "core/text/YCodePage.h"
#include "core/text/YCodec.h"
#include "core/text/YFormatter.h"
#include "io/streams/YMemoryStream.h"
#include "core/text/YStream.h"

namespace {

constexpr YXmlEntities::Entry kEntries[] = {
    {u'&', "amp"}, {u'<', "lt"}, {u'>', "gt"}, {u'\'', "apos"}, {u'"', "quot"}, {u'\n', "#10"},
};
constexpr int32_t kEntryCount = 6;

// Parser errors: code 256, "Invalid file contents. " and the detail with
// the offending text in place of {0}.
[[noreturn]] void Invalid(const char* format, const YString& argument) {
    YFormatter text{YString::Literal(format)};
    text.AddString(argument);
    ThrowInvalidXmlContents(text.Result());
}

[[noreturn]] void Invalid(const char* format, char16_t c) {
    YString argument;
    argument.AppendChar(c == 0 ? u' ' : c);
    Invalid(format, argument);
}

[[noreturn]] void NoEndingDelimiter() {
    ThrowInvalidXmlContents(YString::Literal("No ending delimiter found."));
}

bool IsBlankChar(char16_t c) {
    return c <= 32;
}

// Names are short: a plain loop compares them faster than a library call.
bool SameChars(const char16_t* a, const char16_t* b, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

bool SameText(const YString& a, const YString& b) {
    if (a.Length() != b.Length()) return false;
    if (a.IsNarrow() || b.IsNarrow()) return a.Equals(b);
    return SameChars(a.WideText(), b.WideText(), a.Length());
}

// Empties a text that is read into again and again; private storage is
// kept for the next text.
void ClearKeepingRoom(YString& text) {
    if (text.IsEmpty()) return;
    if (text.Kind() == YStringKind::Inline) {
        text.SetLength(0);
    } else {
        text.Clear();
    }
}

inline bool HasAmpersand(const YString& text) {
    if (text.IsNarrow()) {
        const char* bytes = text.NarrowText();
        return std::find(bytes, bytes + text.Length(), '&') != bytes + text.Length();
    }
    const char16_t* chars = text.WideText();
    return std::find(chars, chars + text.Length(), u'&') != chars + text.Length();
}

YString TrimBlanks(const YString& text) {
    int32_t start = 0;
    int32_t end = text.Length();
    while (start < end && IsBlankChar(text.CharAt(start))) ++start;
    while (end > start && IsBlankChar(text.CharAt(end - 1))) --end;
    return start == 0 && end == text.Length() ? text : text.Mid(start, end - start);
}

// Whether name (an entry name) follows text at position, compared over the
// name's length with accents and case folded.
bool EntryNameAt(const YString& text, int32_t position, const char* name) {
    for (int32_t k = 0; name[k] != 0; ++k) {
        if (position + k >= text.Length()) {
            return false;
        }
        const uint32_t a = FoldCase(FoldAccentedChar(text.CharAt(position + k)));
        if (a != FoldCase(static_cast<unsigned char>(name[k]))) {
            return false;
        }
    }
    return true;
}

// "#N;" at position with N a decimal code of white space (1 to 32); returns
// the code and sets length to the characters after the ampersand, or -1.
int32_t WhiteSpaceReference(const YString& text, int32_t position, int32_t& length) {
    const int32_t n = text.Length();
    if (position >= n || text.CharAt(position) != u'#') return -1;
    int32_t value = 0;
    int32_t i = position + 1;
    for (; i < n && i < position + 4 && text.CharAt(i) >= u'0' && text.CharAt(i) <= u'9'; ++i) {
        value = value * 10 + (text.CharAt(i) - u'0');
    }
    // Code 0 stays a reference: no stored form keeps a zero character.
    if (i == position + 1 || i >= n || text.CharAt(i) != u';' || value < 1 || value > 32) return -1;
    length = i + 1 - position;
    return value;
}

void AppendNumericReference(YString& out, char16_t c) {
    char text[8] = {'&', '#'};
    int32_t k = 2;
    if (c >= 10) text[k++] = static_cast<char>('0' + c / 10);
    text[k++] = static_cast<char>('0' + c % 10);
    text[k++] = ';';
    out.AppendNarrow(text, k);
}

}  // namespace

// ---- entities ----

struct YXmlEntities::Table {
    uint8_t flags[256] = {};
    YString replacement[256];
};

YXmlEntities::YXmlEntities() = default;

YXmlEntities::~YXmlEntities() {
    delete table_;
}

const YXmlEntities::Entry* YXmlEntities::Entries() {
    return kEntries;
}

int32_t YXmlEntities::EntryCount() {
    return kEntryCount;
}

void YXmlEntities::BuildTable() {
    if (table_ != nullptr) return;
    table_ = new Table;
    for (const Entry& e : kEntries) {
        table_->flags[e.character] = 1;
        YString reference = YString::Literal("&");
        reference += YString::Literal(e.name);
        reference += u';';
        table_->replacement[e.character] = reference;
    }
}

YString YXmlEntities::Escape(const YString& text) const {
    if (table_ == nullptr) {
        YString result = text;
        for (const Entry& e : kEntries) {
            YString reference = YString::Literal("&");
            reference += YString::Literal(e.name);
            reference += u';';
            result.ReplaceChar(e.character, reference);
        }
        return result;
    }
    return EscapeWith(text, kEntitiesOnly);
}

YString YXmlEntities::EscapeForWriter(const YString& text, bool elementValue) const {
    return EscapeWith(text, elementValue ? kElementValue : kAttributeValue);
}

YString YXmlEntities::EscapeWith(const YString& text, int32_t mode) const {
    const int32_t n = text.Length();
    const bool elementValue = mode == kElementValue;
    // Whether a character must change: the entities, control characters
    // other than a tab in attributes, and blanks of values that folding
    // would lose.
    const auto needs = [&](int32_t i) {
        const char16_t c = text.CharAt(i);
        if (c < 256 && table_->flags[c]) return 1;
        if (mode == kEntitiesOnly) return 0;
        if (c < 32 && (elementValue || c != u'\t')) return 2;
        if (c == u' ' && elementValue &&
            (i == 0 || i == n - 1 || IsBlankChar(text.CharAt(i - 1)) || IsBlankChar(text.CharAt(i + 1)))) {
            return 2;
        }
        return 0;
    };
    int32_t i = 0;
    while (i < n && needs(i) == 0) ++i;
    if (i == n) return text;
    YString result = text.Mid(0, i);
    for (; i < n; ++i) {
        const char16_t c = text.CharAt(i);
        switch (needs(i)) {
            case 1: result += table_->replacement[c]; break;
            case 2: AppendNumericReference(result, c); break;
            default: result.AppendChar(c); break;
        }
    }
    return result;
}

YString YXmlEntities::Unescape(const YString& text) const {
    int32_t amp = -1;
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (text.CharAt(i) == u'&') {
            amp = i;
            break;
        }
    }
    if (amp < 0) return text;
    YString result = text.Mid(0, amp);
    const int32_t n = text.Length();
    for (int32_t i = amp; i < n;) {
        const char16_t c = text.CharAt(i);
        if (c != u'&') {
            result.AppendChar(c);
            ++i;
            continue;
        }
        int32_t length = 0;
        const int32_t code = WhiteSpaceReference(text, i + 1, length);
        if (code >= 0) {
            result.AppendChar(static_cast<char16_t>(code));
            i += 1 + length;
            continue;
        }
        const Entry* match = nullptr;
        for (const Entry& e : kEntries) {
            if (EntryNameAt(text, i + 1, e.name)) {
                match = &e;
                break;
            }
        }
        if (match == nullptr) {
            result.AppendChar(c);
            ++i;
            continue;
        }
        result.AppendChar(match->character);
        // The ampersand, the name and the semicolon of a well-formed reference.
        i += 1 + static_cast<int32_t>(std::char_traits<char>::length(match->name)) + 1;
    }
    return result;
}

YString EscapeXmlText(const YString& text) {
    static const YXmlEntities* entities = [] {
        auto* e = new YXmlEntities;
        e->BuildTable();
        return e;
    }();
    return entities->Escape(text);
}


// ---- line decoding ----

namespace {

// Bytes read from the stream at a time, and the characters decoded ahead
// in one go.
constexpr int64_t kReadChunk = 64 * 1024;
constexpr size_t kDecodeAhead = 16 * 1024;
// The byte window never grows past this: a single line of more bytes is
// refused as too large, whatever the stream says of its size.
constexpr int64_t kMaxLineBytes = 2 * kMaxXmlInputSize + 2;

// Decoded characters; grows by doubling, writes go straight to the end.
// Writers reserve room first: push_back does not check.
class DecodedText {
public:
    char16_t* data() { return data_.get(); }
    size_t size() const { return size_; }
    void resize(size_t n) { size_ = n; }
    void clear() { size_ = 0; }
    void push_back(char16_t c) { data_[size_++] = c; }
    void Reserve(size_t n) {
        if (n <= capacity_) return;
        size_t capacity = capacity_ == 0 ? 1024 : capacity_;
        while (capacity < n) capacity *= 2;
        std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
        std::copy(data_.get(), data_.get() + size_, grown.get());
        data_ = std::move(grown);
        capacity_ = capacity;
    }

private:
    std::unique_ptr<char16_t[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Puts one decoded character of a line: NUL and line feed are never kept,
// carriage returns are dropped.
inline void PutLineChar(DecodedText& out, char16_t c) {
    if (c != 0 && c != u'\n' && c != u'\r') out.push_back(c);
}

// Each decoder appends the characters of the line starting at p to out,
// which has room for one character per byte and one more, and returns the
// byte after the line's end, or null when end came first.

template <typename Decode>
const uint8_t* DecodeByteLine(const uint8_t* p, const uint8_t* end, DecodedText& out, Decode decode) {
    while (p < end) {
        const char16_t c = decode(*p++);
        if (c == 0 || c == u'\n') return p;
        PutLineChar(out, c);
    }
    return nullptr;
}

// A byte that breaks a sequence is dropped with it; a line end that breaks
// one leaves the mark of a broken sequence.
const uint8_t* DecodeUtf8Line(const uint8_t* p, const uint8_t* end, DecodedText& out) {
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
const uint8_t* DecodeUtf16Line(const uint8_t* p, const uint8_t* end, DecodedText& out) {
    while (end - p >= 2) {
        const char16_t u = char16_t(p[0] | (p[1] << 8));
        p += 2;
        if (u == 0 || u == u'\n') return p;
        PutLineChar(out, u);
    }
    return nullptr;
}

// The first byte from p on that is not plain ASCII (NUL, line feed, or 128
// and up), or end; returns is set when a carriage return comes before it.
// Plain bytes decode to themselves in UTF-8 and in every 8-bit codec.
const uint8_t* ScanPlain(const uint8_t* p, const uint8_t* end, bool& returns) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int stop = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, lf))) |
                         _mm_movemask_epi8(v);
        const int cut = stop == 0 ? 0xFFFF : (1 << std::countr_zero(unsigned(stop))) - 1;
        returns |= (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) & cut) != 0;
        if (stop != 0) return p + std::countr_zero(unsigned(stop));
        p += 16;
    }
    while (p < end && *p != 0 && *p != '\n' && *p < 0x80) returns |= *p++ == '\r';
    return p;
}

void WidenPlain(const uint8_t* p, const uint8_t* end, char16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 16; p += 16, out += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
    }
    while (p < end) *out++ = *p++;
}

// A line of plain ASCII (carriage returns dropped), the common case of
// every codec but UTF-16; null when the line holds anything else or does
// not end before end.
const uint8_t* DecodePlainLine(const uint8_t* p, const uint8_t* end, DecodedText& out) {
    bool returns = false;
    const uint8_t* q = ScanPlain(p, end, returns);
    if (q == end || (*q != '\n' && *q != 0)) return nullptr;
    out.Reserve(out.size() + size_t(q - p));
    if (!returns) {
        WidenPlain(p, q, out.data() + out.size());
        out.resize(out.size() + size_t(q - p));
    } else {
        for (const uint8_t* r = p; r < q; ++r) {
            if (*r != '\r') out.push_back(*r);
        }
    }
    return q + 1;
}

}  // namespace

// The stream's bytes not yet decoded (in a window that keeps the bytes of
// every line decoded ahead, so that a codec change can decode them again)
// and the decoded lines.
struct YXmlTokenizer::Source {
    struct Line {
        int64_t nextByte;   // window offset where the following line starts
        int64_t charsRead;  // characters read up to and with this line
    };

    explicit Source(YStream& s) : stream(&s) {}

    // Reads more of the stream into the window, making room when it is
    // full; false when the stream has ended.
    bool ReadMore();
    // Drops the bytes before begin.
    void Compact();
    // Appends the line at begin to text; the offset after it, or -1 when
    // more bytes are needed (or, at the end of the stream, none are left).
    int64_t DecodeLine(const YCodec& codec);
    int64_t DecodeLineWithCodec(const YCodec& codec);

    YStream* stream;
    std::vector<uint8_t> bytes;
    int64_t begin = 0;
    int64_t end = 0;
    bool ended = false;
    DecodedText text;
    std::vector<Line> lines;
    int64_t charsRead = 0;
};

bool YXmlTokenizer::Source::ReadMore() {
    if (ended) return false;
    if (end == int64_t(bytes.size())) {
        if (int64_t(bytes.size()) >= kMaxLineBytes) {
            ThrowInvalidXmlContents(YString::Literal("The text is too large."));
        }
        bytes.resize(bytes.empty() ? size_t(kReadChunk) : 2 * bytes.size());
    }
    while (end < int64_t(bytes.size())) {
        const int64_t n = stream->Read(bytes.data() + end, int64_t(bytes.size()) - end);
        if (n < 1) {
            ended = true;
            break;
        }
        end += n;
    }
    return true;
}

void YXmlTokenizer::Source::Compact() {
    if (begin == 0) return;
    std::copy(bytes.begin() + begin, bytes.begin() + end, bytes.begin());
    end -= begin;
    begin = 0;
}

int64_t YXmlTokenizer::Source::DecodeLine(const YCodec& codec) {
    const uint8_t* p = bytes.data() + begin;
    const uint8_t* e = bytes.data() + end;
    const uint8_t* next = nullptr;
    const bool utf8 = &codec == &YCodec::Utf8();
    const bool bytesAsCodes = &codec == &YCodec::Ascii();
    const auto* pageCodec =
        utf8 || bytesAsCodes ? nullptr : dynamic_cast<const YCodePageCodec*>(&codec);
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
    text.Reserve(text.size() + size_t(e - p) + 1);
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
int64_t YXmlTokenizer::Source::DecodeLineWithCodec(const YCodec& codec) {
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

// ---- tokenizer ----

// 1 blank (codes 0 to 32), 2 special (! " / < = >), 0 name character.
const uint8_t YXmlTokenizer::kClass[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0,
};
YXmlTokenizer::YXmlTokenizer(YStream& stream, YCodec& codec) : source_(new Source(stream)), codec_(&codec) {
    source_->bytes.resize(size_t(kReadChunk));
    source_->text.Reserve(kDecodeAhead + 1024);
    if (!DecodeLines()) end_ = true;
}

YXmlTokenizer::YXmlTokenizer(const YString& text) : line_(text) {
    length_ = line_.Length();
    if (length_ == 0) return;
    if (line_.IsNarrow()) line_.MakeWritable();
    wide_ = line_.WideText();
}

YXmlTokenizer::~YXmlTokenizer() = default;

bool YXmlTokenizer::DecodeLines() {
    Source& s = *source_;
    s.text.clear();
    s.lines.clear();
    s.Compact();
    if (s.end < int64_t(s.bytes.size()) / 2) s.ReadMore();
    while (s.text.size() < kDecodeAhead) {
        const size_t mark = s.text.size();
        if (!s.lines.empty()) {
            s.text.Reserve(s.text.size() + 1);
            s.text.push_back(u'\n');
        }
        const size_t lineStart = s.text.size();
        const int64_t next = s.DecodeLine(*codec_);
        if (next < 0) {
            s.text.resize(mark);
            // A line that does not fit the window yet: with lines decoded,
            // it waits for the next round; otherwise the window grows.
            if (!s.lines.empty() || !s.ReadMore()) break;
            continue;
        }
        // The input cap counts each line and its line end, from the second
        // line on, when the reader comes to the line.
        const int64_t chars = s.charsRead + int64_t(s.text.size() - lineStart) + 1;
        if (chars > kMaxXmlInputSize && s.charsRead > 0) {
            if (!s.lines.empty()) {
                s.text.resize(mark);
                break;
            }
            ThrowInvalidXmlContents(YString::Literal("The text is too large."));
        }
        s.charsRead = chars;
        s.begin = next;
        s.lines.push_back({next, chars});
    }
    if (s.lines.empty()) return false;
    wide_ = s.text.data();
    length_ = int32_t(s.text.size());
    position_ = 0;
    return true;
}

// The lines decoded ahead past the declaration's line are decoded again
// with the new codec.
void YXmlTokenizer::SetCodec(YCodec& codec) {
    if (&codec == codec_) return;
    codec_ = &codec;
    if (source_ == nullptr || length_ == 0) return;
    Source& s = *source_;
    size_t line = 0;
    for (int32_t i = 0; i + 1 < position_; ++i) line += wide_[i] == u'\n';
    if (line + 1 >= s.lines.size()) return;
    int32_t cut = position_;
    while (cut < length_ && wide_[cut] != u'\n') ++cut;
    length_ = cut;
    s.text.resize(size_t(cut));
    s.begin = s.lines[line].nextByte;
    s.charsRead = s.lines[line].charsRead;
    s.lines.resize(line + 1);
}

bool YXmlTokenizer::Refill() {
    while (position_ >= length_) {
        if (end_ || source_ == nullptr || !DecodeLines()) {
            end_ = true;
            return false;
        }
    }
    return true;
}

bool YXmlTokenizer::FillPastLineEnds() {
    while (Fill()) {
        if (!IsLineSeparator(position_)) return true;
        ++position_;
    }
    return false;
}

void YXmlTokenizer::SkipBlanksAcrossLines() {
    while (Refill()) {
        while (position_ < length_ && IsBlank(Peek())) ++position_;
        if (position_ < length_) return;
    }
}

char16_t YXmlTokenizer::NextChar() {
    if (!FillPastLineEnds()) return 0;
    return wide_[position_++];
}

void YXmlTokenizer::NextToken(YString& token) {
    const std::u16string_view view = NextTokenView();
    token.AssignChars(view.data(), int32_t(view.size()));
}

YString YXmlTokenizer::NextToken() {
    YString token;
    NextToken(token);
    return token;
}

// Every run of blanks (line ends included) becomes one space; with trim, a
// run before the first word or after the last leaves nothing.
void YXmlTokenizer::FoldingRead(char16_t delimiter, bool mustFind, bool trim, YString& result) {
    ClearKeepingRoom(result);
    if (!FillPastLineEnds()) return;
    const bool ends = !trim;
    for (;;) {
        bool skipped = false;
        for (;;) {
            while (position_ < length_ && IsBlank(Peek())) {
                ++position_;
                skipped = true;
            }
            if (position_ < length_) break;
            if (!Fill()) {
                if (mustFind) NoEndingDelimiter();
                if (skipped && ends) result.AppendChar(u' ');
                return;
            }
            skipped = true;
        }
        if (Peek() == delimiter) {
            ++position_;
            if (skipped && ends) result.AppendChar(u' ');
            return;
        }
        if (!result.IsEmpty() || (skipped && ends)) result.AppendChar(u' ');
        // Words parted by single spaces read as they stand: one piece.
        const int32_t start = position_;
        for (int32_t p = position_; p < length_ && wide_[p] != delimiter; ++p) {
            if (IsBlank(wide_[p])) {
                if (wide_[p] != u' ' || p + 1 >= length_ || IsBlank(wide_[p + 1]) || wide_[p + 1] == delimiter) break;
            } else {
                position_ = p + 1;
            }
        }
        AppendRun(result, start, position_ - start);
        if (position_ < length_ && Peek() == delimiter) {
            ++position_;
            return;
        }
    }
}

void YXmlTokenizer::ReadText(char16_t delimiter, YString& result) {
    FoldingRead(delimiter, false, false, result);
}


YString YXmlTokenizer::ReadText(char16_t delimiter) {
    YString result;
    ReadText(delimiter, result);
    return result;
}

// Without folding, the line ends between decoded lines are left out, as
// lines are joined with nothing between them.
void YXmlTokenizer::ReadUntil(char16_t delimiter, bool fold, YString& result) {
    if (fold) {
        FoldingRead(delimiter, true, false, result);
        return;
    }
    ClearKeepingRoom(result);
    if (!FillPastLineEnds()) return;
    // Most values end on the line they start on and are taken in one piece.
    int32_t end = position_;
    while (end < length_ && wide_[end] != delimiter && !IsLineSeparator(end)) ++end;
    if (end < length_ && wide_[end] == delimiter) {
        result.AssignChars(wide_ + position_, end - position_);
        position_ = end + 1;
        return;
    }
    for (;;) {
        if (!Fill()) NoEndingDelimiter();
        const int32_t start = position_;
        while (position_ < length_ && Peek() != delimiter && !IsLineSeparator(position_)) ++position_;
        AppendRun(result, start, position_ - start);
        if (position_ < length_) {
            const bool found = Peek() == delimiter;
            ++position_;
            if (found) return;
        }
    }
}

YString YXmlTokenizer::ReadUntil(char16_t delimiter, bool fold) {
    YString result;
    ReadUntil(delimiter, fold, result);
    return result;
}

YString YXmlTokenizer::ReadUntilString(const YString& delimiter) {
    YString result;
    if (!FillPastLineEnds()) return result;
    for (;;) {
        SkipBlanks();
        if (!Fill()) NoEndingDelimiter();
        const int32_t start = position_;
        while (position_ < length_ && !IsBlank(Peek())) ++position_;
        YString word;
        AppendRun(word, start, position_ - start);
        const int32_t found = word.FindNoCase(delimiter, 0);
        if (found >= 0) {
            position_ = start + found + delimiter.Length();
            if (found > 0) {
                if (!result.IsEmpty()) result.AppendChar(u' ');
                result += word.Mid(0, found);
            }
            return result;
        }
        if (!result.IsEmpty()) result.AppendChar(u' ');
        result += word;
    }
}

// ---- event parser ----

bool YXmlEventParser::Parse(YXmlEventHandler& handler, YXmlTokenizer& tokenizer) {
    const YXmlEntities entities;
    YString unescaped;
    bool any = false;
    for (;;) {
        // Blanks at the ends are trimmed before references are resolved, so
        // white space written as a reference survives.
        tokenizer.ReadTrimmedText(u'<', text_);
        const bool references = HasAmpersand(text_);
        if (references) unescaped = entities.Unescape(text_);
        const YString& text = references ? unescaped : text_;
        if (!text.IsEmpty()) {
            if (handler.OnText(text) || tokenizer.IsEnd()) return any;
        } else if (tokenizer.IsEnd()) {
            return any;
        }
        any = true;
        if (ParseMarkup(handler, tokenizer)) return true;
    }
}

bool YXmlEventParser::ParseMarkup(YXmlEventHandler& handler, YXmlTokenizer& tokenizer) {
    const char16_t c = tokenizer.NextSpecial();
    if (c == u'/') {
        tokenizer.NextToken(name_);
        if (tokenizer.NextSpecial() != u'>') {
            Invalid("Invalid closing element syntax. '{0}'", name_);
        }
        YXmlAttributeList none;
        return handler.OnTag(name_, none, true);
    }
    if (c == u'!') {
        ParseDeclaration(handler, tokenizer);
        return false;
    }
    if (c == 0) {
        return ParseElement(handler, tokenizer);
    }
    return false;
}

void YXmlEventParser::ParseDeclaration(YXmlEventHandler& handler, YXmlTokenizer& tokenizer) {
    tokenizer.SkipBlanks();
    const char16_t d = tokenizer.NextChar();
    if (d == u'[') {
        const YString keyword = tokenizer.ReadText(u'[');
        const YString content = tokenizer.ReadUntilString(YString::Literal("]]>"));
        if (CompareNoCase(keyword, YString::Literal("CDATA")) == 0) {
            const YString trimmed = TrimBlanks(content);
            if (!trimmed.IsEmpty()) handler.OnText(trimmed);
        }
    } else if (d == u'-') {
        tokenizer.ReadUntilString(YString::Literal("-->"));
    } else {
        tokenizer.ReadUntil(u'>', true);
    }
}

const YHashedString& YXmlEventParser::AttributeName(std::u16string_view token) {
    const auto length = int32_t(token.size());
    if (length == 0 || length > YShortString::kMaxInlineLength) {
        token_.AssignChars(token.data(), length);
        attributeName_.Set(token_);
        return attributeName_;
    }
    YHashedString& cached = names_[(length * 7 + token.front() + token.back()) % kCachedNames];
    const YShortString& text = cached.Text();
    const bool same = text.Length() == length && !text.IsNarrow() && SameChars(token.data(), text.WideText(), length);
    if (!same) {
        token_.AssignChars(token.data(), length);
        cached.Set(token_);
    }
    return cached;
}

bool YXmlEventParser::ParseAttribute(YXmlTokenizer& tokenizer) {
    const std::u16string_view token = tokenizer.NextTokenView();
    if (token.size() == 1 && token[0] == u'?') {
        const char16_t s = tokenizer.NextSpecial();
        if (s != u'>') Invalid("Invalid special element sequence. '{0}'", s);
        return false;
    }
    const YHashedString& name = AttributeName(token);
    const char16_t equals = tokenizer.NextSpecial();
    if (equals != u'=') Invalid("Invalid character found where attribute was expected. '{0}'", equals);
    tokenizer.SkipBlanks();
    const char16_t first = tokenizer.IsEnd() ? 0 : tokenizer.NextSpecial();
    if (first == u'"') {
        tokenizer.ReadUntil(u'"', false, text_);
    } else {
        tokenizer.NextToken(text_);
    }
    YXmlAttribute* entry = blocks_.AddAttribute(pending_, name);
    static const YXmlEntities entities;
    if (HasAmpersand(text_)) {
        entry->value.SetString(entities.Unescape(text_));
    } else {
        entry->value.SetString(text_);
    }
    return true;
}

bool YXmlEventParser::ParseElement(YXmlEventHandler& handler, YXmlTokenizer& tokenizer) {
    tokenizer.NextToken(name_);
    if (name_.IsEmpty()) Invalid("No element name found. '{0}'", u' ');
    pending_.ClearAttributes();
    bool selfClosed = false;
    bool complete = false;
    while (!complete) {
        tokenizer.SkipBlanks();
        const char16_t s = tokenizer.NextSpecial();
        if (s == 0) {
            if (tokenizer.IsEnd()) Invalid("Special character found where attribute was expected. '{0}'", u' ');
            if (!ParseAttribute(tokenizer)) selfClosed = complete = true;
            continue;
        }
        if (s == u'/') {
            const char16_t close = tokenizer.NextSpecial();
            if (close != u'>') Invalid("Invalid element finishing sequence. '{0}'", close);
            if (handler.OnTag(name_, pending_.GetAttributes(), false)) return true;
            selfClosed = true;
        } else if (s != u'>') {
            Invalid("Special character found where attribute was expected. '{0}'", s);
        }
        complete = true;
    }
    bool stop = false;
    if (name_.CharAt(0) != u'?') {
        stop = handler.OnTag(name_, pending_.GetAttributes(), selfClosed);
    } else {
        for (const YXmlAttribute* a = pending_.GetAttributes().First(); a != nullptr; a = a->next) {
            if (CompareNoCase(a->name.Text(), YString::Literal("encoding")) == 0) {
                tokenizer.SetCodec(YCodec::Find(a->value.AsString()));
            }
        }
    }
    pending_.ClearAttributes();
    return stop;
}

// ---- tree builder ----

bool YXmlTreeBuilder::OnTag(const YString& name, YXmlAttributeList& attributes, bool closing) {
    if (!closing) {
        if (current_ == nullptr) {
            root_->SetName(name);
            current_ = root_;
            started_ = true;
        } else {
            if (++depth_ > kMaxXmlDepth) {
                ThrowInvalidXmlContents(YString::Literal("Elements are nested too deeply."));
            }
            current_ = blocks_.AddChild(*current_, name);
        }
        current_->GetAttributes().TakeAll(attributes);
        return false;
    }
    if (current_ == nullptr) {
        ThrowInvalidXmlContents(YString::Literal("Closing element without an open element."));
    }
    if (!SameText(name, current_->GetName()) && CompareNoCase(name, current_->GetName()) != 0) {
        ThrowInvalidXmlContents(YString::Literal("Invalid closing element name."));
    }
    if (current_ == root_) {
        current_ = nullptr;
        return true;
    }
    current_ = current_->GetParent();
    --depth_;
    return false;
}

bool YXmlTreeBuilder::OnText(const YString& text) {
    // The parser hands over text already trimmed of the blanks it read, so
    // white space written as references at the ends is kept.
    if (text.IsEmpty()) return false;
    if (current_ == nullptr) {
        YFormatter message{YString::Literal("Text outside of any element. '{0}'")};
        message.AddString(text.Mid(0, 32));
        throw YException(message.Result(), YExceptionCode::General);
    }
    YVariant& value = current_->GetValue();
    if (!value.IsEmpty()) value.AppendText(YString::Literal(" "));
    value.AppendText(text);
    return false;
}

// ---- whole documents ----

void YXmlNode::ParseText(YStream& stream) {
    CheckXmlInputSize(stream);
    YXmlNode tree;
    YXmlTokenizer tokenizer(stream, YCodec::Find(YString::Literal("utf-8")));
    YXmlTreeBuilder builder(tree);
    YXmlEventParser parser;
    if (!parser.Parse(builder, tokenizer)) {
        throw YException(YString::Literal("Error parsing a XML file."), YExceptionCode::General);
    }
    if (!builder.HasStarted()) {
        throw YException(YString::Literal("The XML does not contain any elements."), YExceptionCode::General);
    }
    if (builder.HasOpenElement()) {
        // A document cut off inside its elements is refused rather than
        // handed on as if it were whole.
        ThrowInvalidXmlContents(YString::Literal("The document ends inside an element."));
    }
    Clear();
    SwapContent(tree);
}
