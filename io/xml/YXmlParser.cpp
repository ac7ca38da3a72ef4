#include "io/xml/YXmlParser.h"

#include "core/errors/YException.h"
#include "core/strings/YStringCompare.h"
#include "core/text/YCodec.h"
#include "core/text/YFormatter.h"
#include "io/streams/YStream.h"

namespace {

constexpr YXmlEntities::Entry kEntries[] = {
    {u'&', "amp"}, {u'<', "lt"}, {u'>', "gt"}, {u'\'', "apos"}, {u'"', "quot"}, {u'\n', "#10"},
};
constexpr int32_t kEntryCount = 6;
constexpr int32_t kLineBufferSize = 1024;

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

// ---- tokenizer ----

// 1 blank (codes 0 to 32), 2 special (! " / < = >), 0 name character.
const uint8_t YXmlTokenizer::kClass[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0,
};

// A line that lies whole in the read buffer and holds only ASCII without
// carriage returns reads the same in UTF-8 and in every 8-bit code page; it
// is widened straight from the buffer. Anything else goes through the codec.
bool YXmlTokenizer::ReadLine(YString& line) {
    YStreamReadBuffer& in = *source_;
    if (codec_ == &YCodec::Utf8() && in.position < in.count) {
        const uint8_t* start = in.buffer + in.position;
        const uint8_t* end = in.buffer + in.count;
        const uint8_t* p = start;
        uint8_t any = 0;
        while (p < end && *p != '\n' && *p != 0 && *p != '\r') {
            any |= *p++;
        }
        if (p < end && *p != '\r' && any < 0x80) {
            line.Clear();
            line.AppendNarrow(reinterpret_cast<const char*>(start), static_cast<int32_t>(p - start));
            in.position = static_cast<int32_t>(p + 1 - in.buffer);
            return true;
        }
    }
    return codec_->ReadLine(in, line);
}

YXmlTokenizer::YXmlTokenizer(YStream& stream, YCodec& codec)
    : source_(new YStreamReadBuffer(stream, kLineBufferSize)), codec_(&codec) {
    YString line;
    if (ReadLine(line)) {
        charsRead_ = line.Length() + 1;
        LoadLine(line);
    } else {
        end_ = true;
    }
}

YXmlTokenizer::YXmlTokenizer(const YString& text) {
    LoadLine(text);
}

YXmlTokenizer::~YXmlTokenizer() = default;

void YXmlTokenizer::SetCodec(YCodec& codec) {
    codec_ = &codec;
}

void YXmlTokenizer::LoadLine(const YString& line) {
    line_ = line;
    length_ = line_.Length();
    position_ = 0;
    if (length_ == 0) {
        wide_ = u"";
        return;
    }
    if (line_.IsNarrow()) {
        line_.MakeWritable();
    }
    wide_ = line_.WideText();
}

bool YXmlTokenizer::Fill() {
    while (position_ >= length_) {
        if (end_ || source_ == nullptr) {
            end_ = true;
            return false;
        }
        YString line;
        if (!ReadLine(line)) {
            end_ = true;
            return false;
        }
        charsRead_ += line.Length() + 1;
        if (charsRead_ > kMaxXmlInputSize) {
            ThrowInvalidXmlContents(YString::Literal("The text is too large."));
        }
        LoadLine(line);
        lineBreak_ = true;
    }
    return true;
}

void YXmlTokenizer::SkipBlanks() {
    for (;;) {
        while (position_ < length_ && IsBlank(Peek())) ++position_;
        if (position_ < length_ || !Fill()) return;
    }
}

char16_t YXmlTokenizer::NextChar() {
    if (!Fill()) return 0;
    return wide_[position_++];
}

YString YXmlTokenizer::NextToken() {
    SkipBlanks();
    YString token;
    if (!Fill()) return token;
    const char16_t c = Peek();
    if (IsSpecial(c)) {
        token.AppendChar(c);
        return token;
    }
    const int32_t start = position_;
    while (position_ < length_ && !IsBlank(Peek()) && !IsSpecial(Peek())) ++position_;
    AppendRun(token, start, position_ - start);
    if (position_ < length_ && IsBlank(Peek())) ++position_;
    return token;
}

char16_t YXmlTokenizer::NextSpecial() {
    SkipBlanks();
    if (!Fill()) return 0;
    const char16_t c = Peek();
    if (!IsSpecial(c)) return 0;
    ++position_;
    return c;
}

YString YXmlTokenizer::FoldingRead(char16_t delimiter, bool mustFind) {
    YString result;
    if (!Fill()) return result;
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
                if (skipped) result.AppendChar(u' ');
                return result;
            }
            skipped = true;
        }
        if (Peek() == delimiter) {
            ++position_;
            if (skipped) result.AppendChar(u' ');
            return result;
        }
        if (skipped || !result.IsEmpty()) result.AppendChar(u' ');
        const int32_t start = position_;
        while (position_ < length_ && !IsBlank(Peek()) && Peek() != delimiter) ++position_;
        AppendRun(result, start, position_ - start);
        if (position_ < length_ && Peek() == delimiter) {
            ++position_;
            return result;
        }
    }
}

YString YXmlTokenizer::ReadText(char16_t delimiter) {
    return FoldingRead(delimiter, false);
}

YString YXmlTokenizer::ReadUntil(char16_t delimiter, bool fold) {
    if (fold) return FoldingRead(delimiter, true);
    YString result;
    if (!Fill()) return result;
    for (;;) {
        if (!Fill()) NoEndingDelimiter();
        const int32_t start = position_;
        while (position_ < length_ && Peek() != delimiter) ++position_;
        AppendRun(result, start, position_ - start);
        if (position_ < length_) {
            ++position_;
            return result;
        }
    }
}

YString YXmlTokenizer::ReadUntilString(const YString& delimiter) {
    YString result;
    if (!Fill()) return result;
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
    bool any = false;
    for (;;) {
        // Blanks at the ends are trimmed before references are resolved, so
        // white space written as a reference survives.
        const YString text = entities.Unescape(TrimBlanks(tokenizer.ReadText(u'<')));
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
        const YString name = tokenizer.NextToken();
        if (tokenizer.NextSpecial() != u'>') {
            Invalid("Invalid closing element syntax. '{0}'", name);
        }
        YXmlAttributeList none;
        return handler.OnTag(name, none, true);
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

bool YXmlEventParser::ParseAttribute(YXmlTokenizer& tokenizer) {
    const YString name = tokenizer.NextToken();
    if (name.Length() == 1 && name.CharAt(0) == u'?') {
        const char16_t s = tokenizer.NextSpecial();
        if (s != u'>') Invalid("Invalid special element sequence. '{0}'", s);
        return false;
    }
    const char16_t equals = tokenizer.NextSpecial();
    if (equals != u'=') Invalid("Invalid character found where attribute was expected. '{0}'", equals);
    tokenizer.SkipBlanks();
    YString value;
    const char16_t first = tokenizer.IsEnd() ? 0 : tokenizer.NextSpecial();
    if (first == u'"') {
        value = tokenizer.ReadUntil(u'"', false);
    } else {
        value = tokenizer.NextToken();
    }
    auto* entry = new YXmlAttribute;
    pending_.Append(entry);
    entry->name.Set(name);
    static const YXmlEntities entities;
    entry->value.SetString(entities.Unescape(value));
    return true;
}

bool YXmlEventParser::ParseElement(YXmlEventHandler& handler, YXmlTokenizer& tokenizer) {
    const YString name = tokenizer.NextToken();
    if (name.IsEmpty()) Invalid("No element name found. '{0}'", u' ');
    pending_.Clear();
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
            if (handler.OnTag(name, pending_, false)) return true;
            selfClosed = true;
        } else if (s != u'>') {
            Invalid("Special character found where attribute was expected. '{0}'", s);
        }
        complete = true;
    }
    bool stop = false;
    if (name.CharAt(0) != u'?') {
        stop = handler.OnTag(name, pending_, selfClosed);
    } else {
        for (const YXmlAttribute* a = pending_.First(); a != nullptr; a = a->next) {
            if (CompareNoCase(a->name.Text(), YString::Literal("encoding")) == 0) {
                tokenizer.SetCodec(YCodec::Find(a->value.AsString()));
            }
        }
    }
    pending_.Clear();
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
            current_ = current_->AddSubItem(name);
        }
        current_->GetAttributes().TakeAll(attributes);
        return false;
    }
    if (current_ == nullptr) {
        ThrowInvalidXmlContents(YString::Literal("Closing element without an open element."));
    }
    if (CompareNoCase(name, current_->GetName()) != 0) {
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
