/*
 * Converts text to and from its XML form with one list of six characters and their reference
 * names. Escaping comes in three modes that share one scan; the writer's modes add numeric
 * references for white space, and Unescape resolves both kinds again. Lookup by character goes
 * through a table that BuildTable makes on request: Escape works without it, EscapeForWriter must
 * not be called before it exists, and Unescape does not use it.
 */
#include "io/xml/YXmlEntities.h"

#include <string>

#include "core/strings/YStringCompare.h"
#include "io/xml/YXmlTokenizer.h"

namespace {

// The ampersand has to stay first: Escape without a table replaces the characters one after
// another, and a later ampersand pass would turn a fresh &lt; into &amp;lt;. Characters must be
// below 256, as they index the table, and kEntryCount must match the number of rows.
constexpr YXmlEntities::Entry kEntries[] = {
    {u'&', "amp"}, {u'<', "lt"}, {u'>', "gt"}, {u'\'', "apos"}, {u'"', "quot"}, {u'\n', "#10"},
};
constexpr int32_t kEntryCount = 6;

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
    // At most three digits are read, so value cannot overflow: #032; gives 32 with length 5, while
    // #1234; stops at the 4 where a semicolon is needed and is refused.
    for (; i < n && i < position + 4 && text.CharAt(i) >= u'0' && text.CharAt(i) <= u'9'; ++i) {
        value = value * 10 + (text.CharAt(i) - u'0');
    }
    // Code 0 stays a reference: no stored form keeps a zero character.
    if (i == position + 1 || i >= n || text.CharAt(i) != u';' || value < 1 || value > 32) return -1;
    length = i + 1 - position;
    return value;
}

void AppendNumericReference(YString& out, char16_t c) {
    // Writes two digits at most, enough for the codes up to 32 that EscapeWith passes: 9 becomes
    // &#9; and 32 becomes &#32;.
    char text[8] = {'&', '#'};
    int32_t k = 2;
    if (c >= 10) text[k++] = static_cast<char>('0' + c / 10);
    text[k++] = static_cast<char>('0' + c % 10);
    text[k++] = ';';
    out.AppendNarrow(text, k);
}

}  // namespace

struct YXmlEntities::Table {
    uint8_t flags[256] = {};
    YString replacement[256];
};

YXmlEntities::YXmlEntities() = default;

YXmlEntities::~YXmlEntities() { delete table_; }

const YXmlEntities::Entry* YXmlEntities::Entries() { return kEntries; }

int32_t YXmlEntities::EntryCount() { return kEntryCount; }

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
        // 1 asks for the entry's reference, 2 for a numeric one. The entries come first, so a
        // newline takes its reference from the table in every mode. Neighbours are looked up in
        // the source text, so two blanks in a row are both replaced: in an element value, a and b
        // parted by two blanks become a&#32;&#32;b, while a single blank between them stays.
        const char16_t c = text.CharAt(i);
        if (c < 256 && table_->flags[c]) return 1;
        if (mode == kEntitiesOnly) return 0;
        if (c < 32 && (elementValue || c != u'\t')) return 2;
        if (c == u' ' && elementValue &&
            (i == 0 || i == n - 1 || YXmlTokenizer::IsBlank(text.CharAt(i - 1)) ||
             YXmlTokenizer::IsBlank(text.CharAt(i + 1)))) {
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
        // Tried before the entry names, so &#10; is settled here. For &#32; length is 4, and i
        // moves on by 5.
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
        // The character goes straight to the result and is not looked at again, so &amp;lt; yields
        // &lt; and not a bare less-than sign.
        result.AppendChar(match->character);
        // The ampersand, the name and the semicolon of a well-formed reference.
        i += 1 + static_cast<int32_t>(std::char_traits<char>::length(match->name)) + 1;
    }
    return result;
}

YString EscapeXmlText(const YString& text) {
    // Built on first use, once even with several threads calling, and never deleted, so it can
    // still be used while other static objects are destroyed.
    static const YXmlEntities* entities = [] {
        auto* e = new YXmlEntities;
        e->BuildTable();
        return e;
    }();
    return entities->Escape(text);
}
