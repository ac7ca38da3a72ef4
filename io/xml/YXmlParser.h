#pragma once
// Reading XML text: the entity table of the six references the framework
// knows, a tokenizer that takes text line by line (many lines decoded at
// once) and cuts it into names, special characters and runs of text, an event parser that reports
// tags and texts to a handler, and the handler that builds a YXmlNode tree.
// The dialect is small and forgiving: attribute values with or without
// double quotes, white space in text folded, and an encoding declaration
// switches the text codec for the lines after it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/strings/YString.h"
#include "core/text/YCodec.h"
#include "io/xml/YXmlNode.h"

class YStream;

class YXmlEntities {
public:
    struct Entry {
        char16_t character;
        const char* name;
    };

    YXmlEntities();
    ~YXmlEntities();
    YXmlEntities(const YXmlEntities&) = delete;
    YXmlEntities& operator=(const YXmlEntities&) = delete;

    // Builds the 256-entry lookup table used by Escape.
    void BuildTable();
    // Every character with an entry becomes its reference.
    YString Escape(const YString& text) const;
    // The six references become their characters (names compared without
    // case or accents); any other reference stays as it is, except the
    // numeric references of white-space characters (codes 1 to 32), which
    // the writer uses for white space the text form would otherwise fold.
    YString Unescape(const YString& text) const;

    // The escaping the writer applies: Escape, and for white space that
    // would not read back (control characters, and in element values blanks
    // at the ends or next to other blanks) a numeric reference.
    YString EscapeForWriter(const YString& text, bool elementValue) const;

    static const Entry* Entries();
    static int32_t EntryCount();

private:
    enum : int32_t { kEntitiesOnly = 0, kAttributeValue = 1, kElementValue = 2 };
    YString EscapeWith(const YString& text, int32_t mode) const;

    struct Table;
    Table* table_ = nullptr;
};

// The escaped text, through the process-wide entity table.
YString EscapeXmlText(const YString& text);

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
    static bool IsSpecial(char16_t c) {
        return c < 256 && c > 32 && kClass[c] == 2;
    }
    static bool IsNameChar(char16_t c) { return c > 255 || kClass[c] == 0; }

private:
    static const uint8_t kClass[256];
    struct Source;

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

    std::unique_ptr<Source> source_;
    YCodec* codec_ = nullptr;
    YString line_;
    const char16_t* wide_ = u"";
    int32_t length_ = 0;
    int32_t position_ = 0;
    bool end_ = false;
};

class YXmlEventHandler {
public:
    virtual ~YXmlEventHandler() = default;
    // The handler may take entries out of attributes; true stops the parse.
    virtual bool OnTag(const YString& name, YXmlAttributeList& attributes, bool closing) = 0;
    virtual bool OnText(const YString& text) = 0;
};

class YXmlEventParser {
public:
    // True when a tag handler stopped the parse, or when any mark-up was
    // handled before the input ended; false when there was none.
    bool Parse(YXmlEventHandler& handler, YXmlTokenizer& tokenizer);

private:
    // Handles what follows '<'; true when the handler asked to stop.
    bool ParseMarkup(YXmlEventHandler& handler, YXmlTokenizer& tokenizer);
    bool ParseElement(YXmlEventHandler& handler, YXmlTokenizer& tokenizer);
    void ParseDeclaration(YXmlEventHandler& handler, YXmlTokenizer& tokenizer);
    // Reads one attribute into the pending list; false when the tag turned
    // out to be a closed processing instruction.
    bool ParseAttribute(YXmlTokenizer& tokenizer);
    // The hashed name of an attribute; names met before come from a small
    // cache, neither copied again nor hashed again.
    const YHashedString& AttributeName(std::u16string_view token);

    // Holds the attributes of the tag being read, made from pool blocks
    // taken in runs.
    YXmlNode pending_;
    YXmlTreeBlocks blocks_;
    YHashedString attributeName_;
    static constexpr int32_t kCachedNames = 16;
    YHashedString names_[kCachedNames];
    // Texts reused from one tag or text to the next.
    YString name_;
    YString token_;
    YString text_;
};

// Builds a tree under root. Closing tags must match the open element,
// nesting is capped, and text outside the root element is refused.
class YXmlTreeBuilder : public YXmlEventHandler {
public:
    explicit YXmlTreeBuilder(YXmlNode& root) : root_(&root) {}
    bool OnTag(const YString& name, YXmlAttributeList& attributes, bool closing) override;
    bool OnText(const YString& text) override;

    bool HasOpenElement() const { return current_ != nullptr; }
    bool HasStarted() const { return started_; }

private:
    YXmlNode* root_;
    YXmlNode* current_ = nullptr;
    YXmlTreeBlocks blocks_;
    int32_t depth_ = 0;
    bool started_ = false;
};
