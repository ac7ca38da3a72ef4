/*
 * Walks XML text once from front to back and reports tags and texts to a handler as they are met.
 * Parse alternates between a run of text up to the next less-than sign and the mark-up behind it,
 * which ParseMarkup sorts into closing tags, declarations and elements. No stack of open elements
 * is kept, so matching closing tags to opening ones is left to the handler. The name and text
 * buffers are reused throughout, so a handler that wants to keep a string must take a copy. Syntax
 * errors leave by exception.
 */
#include "io/xml/YXmlEventParser.h"

#include <algorithm>

#include "core/strings/YStringCompare.h"
#include "core/text/YCodec.h"
#include "io/xml/YXmlEntities.h"

namespace {

// A refusal naming the offending character; the end of input reads as a
// space.
[[noreturn]] void Invalid(const char* format, char16_t c) {
    YString argument;
    argument.AppendChar(c == 0 ? u' ' : c);
    ThrowXmlContentError(format, argument);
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
    while (start < end && YXmlTokenizer::IsBlank(text.CharAt(start))) ++start;
    while (end > start && YXmlTokenizer::IsBlank(text.CharAt(end - 1))) --end;
    return start == 0 && end == text.Length() ? text : text.Mid(start, end - start);
}

}  // namespace

bool YXmlEventParser::Parse(YXmlEventHandler& handler, YXmlTokenizer& tokenizer) {
    const YXmlEntities entities;
    YString unescaped;
    bool any = false;
    for (;;) {
        // Blanks at the ends are trimmed before references are resolved, so
        // white space written as a reference survives.
        if (keepBlankEnds_)
            tokenizer.ReadText(u'<', text_);
        else
            tokenizer.ReadTrimmedText(u'<', text_);
        const bool references = HasAmpersand(text_);
        if (references) unescaped = entities.Unescape(text_);
        const YString& text = references ? unescaped : text_;
        if (!text.IsEmpty()) {
            // A stop asked for by OnText returns any, so it gives false if no mark-up came before;
            // input of plain text without tags also gives false.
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
            ThrowXmlContentError("Invalid closing element syntax. '{0}'", name_);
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
            // CDATA is passed on without resolving references, so &lt; inside stays four
            // characters, and its ends are trimmed whatever keepBlankEnds_ says. Sections with
            // another keyword are read to their end and dropped.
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
    // An empty token has no front or back to compute a slot from, and names over the inline length
    // stay out of the cache; both go through attributeName_.
    if (length == 0 || length > YShortString::kMaxInlineLength) {
        token_.AssignChars(token.data(), length);
        attributeName_.Set(token_);
        return attributeName_;
    }
    // The slot comes from the length and the two end characters: id gives 2 * 7 + 105 + 100 = 219,
    // slot 11. di lands there too, so the stored text is compared and a different name replaces
    // the old one. The returned reference therefore holds this name only until the next call.
    YHashedString& cached = names_[(length * 7 + token.front() + token.back()) % kCachedNames];
    const YShortString& text = cached.Text();
    const bool same =
        text.Length() == length && !text.IsNarrow() && SameXmlChars(token.data(), text.WideText(), length);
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
    // Counted at its length in the source: a value written &lt; counts 4, though one character is
    // stored.
    blocks_.CountValue(text_.Length());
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
    // A tag that ended in an exception or in an early stop leaves its attributes behind, and they
    // must not turn up in this one.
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
            // A self-closed element is reported twice, first as opened here and then as closed
            // after the loop, so a handler sees the same pair as for separate tags. The second
            // call gets the same list, without any entries the handler took out.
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
        // An instruction closed by a question mark is not reported to the handler; of its
        // attributes only encoding is used, to set the tokenizer's codec.
        for (const YXmlAttribute* a = pending_.GetAttributes().First(); a != nullptr; a = a->next) {
            if (CompareNoCase(a->name.Text(), YString::Literal("encoding")) == 0) {
                tokenizer.SetCodec(YCodec::Find(a->value.AsString()));
            }
        }
    }
    pending_.ClearAttributes();
    return stop;
}
