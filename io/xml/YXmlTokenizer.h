#pragma once
// The tokenizer of XML text: it takes text line by line (many lines
// decoded at once) and cuts it into names, special characters and runs of
// text. The dialect is small and forgiving: attribute values with or
// without double quotes, white space in text folded, and an encoding
// declaration switches the text codec for the lines after it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/strings/YString.h"
#include "core/text/YCodec.h"

class YStream;
class YXmlLineDecoder;

// Names are short: a plain loop compares them faster than a library call.
inline bool SameXmlChars(const char16_t* a, const char16_t* b, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

class YXmlTokenizer {
public:
    // Reads stream line by line through codec (which an encoding
    // declaration may replace for the lines after its own). Lines are
    // decoded ahead, joined by line feeds that read as line ends.
    YXmlTokenizer(YStream& stream, YCodec& codec);
    // Reads a text held in memory; its end is the end of input.
    explicit YXmlTokenizer(const YString& text);
    ~YXmlTokenizer();
    YXmlTokenizer(const YXmlTokenizer&) = delete;
    YXmlTokenizer& operator=(const YXmlTokenizer&) = delete;

    YString NextToken();
    char16_t NextSpecial() {
        SkipBlanks();
        if (!Fill()) return 0;
        const char16_t c = Peek();
        if (!IsSpecial(c)) return 0;
        ++position_;
        return c;
    }
    YString ReadText(char16_t delimiter);
    YString ReadUntil(char16_t delimiter, bool fold);
    YString ReadUntilString(const YString& delimiter);
    // The same reads into a text the caller keeps, so that its storage
    // serves one read after another.
    void NextToken(YString& token);
    // The same token as characters of the tokenizer's buffer, valid until
    // the next read.
    std::u16string_view NextTokenView() {
        SkipBlanks();
        if (!Fill()) return {};
        const int32_t start = position_;
        if (IsSpecial(Peek())) return {wide_ + start, 1};
        int32_t p = start + 1;
        while (p < length_ && IsNameChar(wide_[p])) ++p;
        position_ = p < length_ && IsBlank(wide_[p]) ? p + 1 : p;
        return {wide_ + start, size_t(p - start)};
    }
    void ReadText(char16_t delimiter, YString& result);
    // As ReadText, without the space a leading or trailing run of blanks
    // leaves: the text trimmed of blanks at both ends.
    void ReadTrimmedText(char16_t delimiter, YString& result) {
        // Mostly there are only blanks before the delimiter.
        int32_t p = position_;
        while (p < length_ && IsBlank(wide_[p])) ++p;
        if (p < length_ && wide_[p] == delimiter && result.IsEmpty()) {
            position_ = p + 1;
            return;
        }
        FoldingRead(delimiter, false, true, result);
    }
    void ReadUntil(char16_t delimiter, bool fold, YString& result);
    void SkipBlanks() {
        while (position_ < length_ && IsBlank(Peek())) ++position_;
        if (position_ >= length_) SkipBlanksAcrossLines();
    }
    // The next character, consumed; 0 at the end of input.
    char16_t NextChar();
    void SetCodec(YCodec& codec);
    bool IsEnd() const { return end_; }

    static bool IsBlank(char16_t c) { return c <= 32; }
    static bool IsSpecial(char16_t c) { return c < 256 && c > 32 && kClass[c] == 2; }
    static bool IsNameChar(char16_t c) { return c > 255 || kClass[c] == 0; }

private:
    static const uint8_t kClass[256];

    // Makes position point at an unread character, decoding lines as
    // needed; false at the end of input.
    bool Fill() { return position_ < length_ || Refill(); }
    bool Refill();
    // Fill, also moving past line ends at position: a read that starts at
    // the end of a line goes on at the next line that holds anything, and
    // the line ends passed on the way count for nothing.
    bool FillPastLineEnds();
    void SkipBlanksAcrossLines();
    // Decodes the next lines of a stream into one text, each line after
    // the first behind a line feed, which reads as a line end; false when
    // the stream has no more lines.
    bool DecodeLines();
    // Whether c at index is a line end put between decoded lines.
    bool IsLineSeparator(int32_t index) const { return source_ != nullptr && wide_[index] == u'\n'; }
    char16_t Peek() const { return wide_[position_]; }
    void AppendRun(YString& out, int32_t start, int32_t count) const { out.AppendChars(wide_ + start, count); }
    void FoldingRead(char16_t delimiter, bool mustFind, bool trim, YString& result);

    std::unique_ptr<YXmlLineDecoder> source_;
    YCodec* codec_ = nullptr;
    YString line_;
    const char16_t* wide_ = u"";
    int32_t length_ = 0;
    int32_t position_ = 0;
    bool end_ = false;
};
