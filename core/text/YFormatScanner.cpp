/*
 * Takes an input text apart along a pattern with placeholders such as "{0}:{1}", the counterpart
 * of YFormatter. The constructor runs the whole match and stores the text of each placeholder
 * under its index in fields. The Read methods then convert those texts one after another, with
 * readIndex moving on through the table; the order of reading thus follows the indices, not the
 * places in the pattern.
 */
#include "core/text/YFormatScanner.h"

#include "core/text/YFormatter.h"

namespace {

constexpr int32_t kIndexChars = 3;

// NUL counts as blank as well. Loops over blanks must test for the end of the text themselves,
// while MatchPlaceholder makes use of it.
bool IsBlank(char16_t c) { return c <= 32; }

// The value of c as a digit of base 10 or 16, or -1.
int32_t DigitValue(char16_t c, bool hex) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (!hex) return -1;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Skips an optional '-' and a run of digits.
int32_t SkipNumber(const YString& s, int32_t pos) {
    if (s.CharAt(pos) == u'-') ++pos;
    while (DigitValue(s.CharAt(pos), false) >= 0) ++pos;
    return pos;
}

}  // namespace

YFormatScanner::YFormatScanner(const YString& pattern, const YString& inputText) : input(inputText) { Match(pattern); }

// Stops without an error at the first mismatch or when either text ends; what was captured until
// then stays. For "{0}:{1}" and "12:34" field 0 gets "12", the colon is matched as a literal and
// field 1 gets "34".
void YFormatScanner::Match(const YString& pattern) {
    int32_t b = 0;
    int32_t i = 0;
    while (pattern.CharAt(b) != 0 && input.CharAt(i) != 0) {
        const char16_t c = pattern.CharAt(b);
        const char16_t next = pattern.CharAt(b + 1);
        if (c == u'{' && next != u'{') {
            b = MatchPlaceholder(pattern, b + 1, i);
            continue;
        }
        char16_t literal = c;
        // A doubled brace stands for one literal brace, so the second is compared and both are
        // passed over in the pattern.
        if (c == u'{' || c == u'}') {
            if (next == 0) return;  // a lone closing brace ends the pattern
            literal = next;
            ++b;
        }
        ++b;
        if (!IsBlank(literal)) {
            if (input.CharAt(i) != literal) return;
            ++i;
            continue;
        }
        // One blank in the pattern matches any run of white space in the input.
        if (!IsBlank(input.CharAt(i))) return;
        while (pattern.CharAt(b) != 0 && IsBlank(pattern.CharAt(b))) ++b;
        while (input.CharAt(i) != 0 && IsBlank(input.CharAt(i))) ++i;
        if (input.CharAt(i) == 0) return;
    }
}

// Reads the placeholder at b (just behind '{') and captures its text from
// input position i. Indices outside the field table capture nothing.
int32_t YFormatScanner::MatchPlaceholder(const YString& pattern, int32_t b, int32_t& i) {
    const int32_t index = pattern.IsNarrow() ? ReadFormatNumber(pattern.NarrowText(), b, kIndexChars)
                                             : ReadFormatNumber(pattern.WideText(), b, kIndexChars);
    const bool inTable = index >= 0 && index < kFieldCount;
    // Counts every placeholder reached, even one outside the table, whereas fieldCount is the
    // highest index plus one: "{2}" alone makes it 3.
    ++matchedCount;
    if (inTable && index + 1 > fieldCount) fieldCount = index + 1;
    uint8_t flags = 0;
    for (;;) {
        const char16_t c = pattern.CharAt(b++);
        if (c == 0) ThrowUnterminatedSpecification();
        if (c == u'}') break;
        if (c == u'x') flags |= kFlagHex;
        if (c == u'+') flags |= kFlagPlus;
        // Numbers inside the specification have no effect on reading; only the flags for 'x' and
        // '+' are kept.
        if (c == u' ' || c == u'0' || c == u'.') b = SkipNumber(pattern, b);
    }
    // The character behind the placeholder ends the capture and stays in the input for Match to
    // compare. At the end of the pattern it is NUL, which IsBlank accepts, so the last field runs
    // to the next white space.
    const char16_t stop = pattern.CharAt(b);
    const int32_t start = i;
    for (char16_t c = input.CharAt(i); c != 0; c = input.CharAt(++i)) {
        if (IsBlank(stop) ? IsBlank(c) : c == stop) break;
    }
    if (inTable) {
        // When an index occurs twice, the flags add up but the later text replaces the earlier
        // one.
        fields[index].flags |= flags;
        fields[index].text = input.Mid(start, i - start);
    }
    return b;
}

// Reads up to the first character that is no digit, so "12px" gives 12. Without any digit the
// result is false and value is untouched, except that a '-' alone reads as 0.
bool YFormatScanner::ReadInteger(int64_t& value) {
    const Field& field = fields[readIndex];
    const bool hex = (field.flags & kFlagHex) != 0;
    int32_t pos = 0;
    const bool negative = field.text.CharAt(0) == u'-';
    // The formatter writes a '+' before positive numbers of "{+0}" fields;
    // its own texts must read back.
    const bool plus = field.text.CharAt(0) == u'+';
    if (negative || plus) ++pos;
    if (DigitValue(field.text.CharAt(pos), hex) < 0 && !negative) return false;
    // Unsigned, so that the lowest int64_t can be read: its magnitude 2^63 fits here, and 0 -
    // magnitude wraps to the right bit pattern. In a hex field "-1A" gives 1 * 16 + 10 = 26,
    // negated to -26.
    uint64_t magnitude = 0;
    for (int32_t d = DigitValue(field.text.CharAt(pos), hex); d >= 0; d = DigitValue(field.text.CharAt(++pos), hex)) {
        magnitude = magnitude * (hex ? 16 : 10) + uint64_t(d);
    }
    value = int64_t(negative ? 0 - magnitude : magnitude);
    return true;
}

YFormatScanner& YFormatScanner::ReadInt64(int64_t& out) {
    if (!CanRead()) return *this;
    int64_t value = 0;
    // The result is not used: a text without digits reads as 0 and the field still counts as read.
    ReadInteger(value);
    out = value;
    ++readIndex;
    return *this;
}

template <class T>
YFormatScanner& YFormatScanner::ReadNarrowInteger(T& out) {
    if (!CanRead()) return *this;
    int64_t value = 0;
    if (!ReadInteger(value)) {
        out = 0;
        // A failed field sets out to 0, lowers matchedCount to this field's index and leaves
        // readIndex where it is.
        matchedCount = readIndex;
        return *this;
    }
    // Keeps the low bits without a range check: 300 read as int8_t gives 44.
    out = T(value);
    ++readIndex;
    return *this;
}

YFormatScanner& YFormatScanner::ReadInt(int32_t& out) { return ReadNarrowInteger(out); }
YFormatScanner& YFormatScanner::ReadShort(int16_t& out) { return ReadNarrowInteger(out); }
YFormatScanner& YFormatScanner::ReadChar(int8_t& out) { return ReadNarrowInteger(out); }

YFormatScanner& YFormatScanner::ReadDouble(double& out) {
    if (!CanRead()) return *this;
    out = fields[readIndex].text.ToDouble();
    ++readIndex;
    return *this;
}

YFormatScanner& YFormatScanner::ReadFloat(float& out) {
    double value = 0;
    const int32_t before = readIndex;
    ReadDouble(value);
    // An unchanged readIndex means that ReadDouble had no field to read; out then keeps its old
    // value, as in the other Read methods.
    if (readIndex != before) out = float(value);
    return *this;
}
