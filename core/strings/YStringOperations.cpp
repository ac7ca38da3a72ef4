// The editing, searching, splitting, joining and conversion operations of
// YString; storage itself lives in YString.cpp.
#include "core/strings/YCharFilter.h"
#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"
#include "core/strings/YStringCompare.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool IsBlank(char16_t c) { return c <= 32; }

// Keeps the characters for which keep(c) holds, in order.
template <typename Keep>
void KeepWhere(YString& s, Keep keep) {
    char16_t* t = s.WritableText();
    // kept never runs ahead of i, so the text is packed in place and no unread character is
    // overwritten: dropping the blank of "a b" moves b from index 2 to 1 and leaves length 2.
    int32_t kept = 0;
    for (int32_t i = 0; i < s.Length(); ++i) {
        if (keep(t[i])) {
            t[kept++] = t[i];
        }
    }
    s.SetLength(kept);
}

// Rewrites every character through map(c).
template <typename Text, typename Map>
void MapChars(Text& s, Map map) {
    char16_t* t = s.WritableText();
    for (int32_t i = 0; i < s.Length(); ++i) {
        t[i] = map(t[i]);
    }
}

// Pattern at position p of text, A-Z folded on both sides.
bool MatchesNoCase(const YString& text, int32_t p, const YString& pattern) {
    // There is no bounds check here, so p + pattern.Length() must not exceed the text's length;
    // FindNoCase and FindLastNoCase limit p for that. An empty pattern matches at once. Accents
    // are not folded, unlike in the CompareNoCase family.
    for (int32_t i = 0; i < pattern.Length(); ++i) {
        if (FoldCase(text.CharAt(p + i)) != FoldCase(pattern.CharAt(i))) {
            return false;
        }
    }
    return true;
}

// Appends the pieces between separators without clearing array first. A separator met at the start
// of a piece yields an empty string, while the one that ends a piece is skipped with it: "a,,b"
// gives "a", "", "b", and "a," gives just "a". An empty text appends nothing.
template <typename IsSeparator>
void SplitWhere(const YString& s, YStringArray& array, IsSeparator isSeparator) {
    const int32_t n = s.Length();
    int32_t p = 0;
    while (p < n) {
        while (p < n && isSeparator(s.CharAt(p))) {
            array.Append(YString());
            ++p;
        }
        if (p >= n) {
            return;
        }
        int32_t q = p + 1;
        while (q < n && !isSeparator(s.CharAt(q))) {
            ++q;
        }
        array.Append(s.Mid(p, q - p));
        p = q + 1;
    }
}

bool IsBlankOrDigit(char16_t c) { return IsBlank(c) || (c >= '0' && c <= '9'); }

// Replaces every from by to; an empty text stays as it is (literal or not).
template <typename Text>
int32_t TranslateChars(Text& s, char16_t from, char16_t to) {
    if (s.Length() == 0) {
        return 0;
    }
    int32_t count = 0;
    MapChars(s, [&](char16_t c) {
        if (c != from) {
            return c;
        }
        ++count;
        return to;
    });
    return count;
}

// Removes the leading characters for which drop(c) holds.
template <typename Drop>
void TrimLeftWhere(YString& s, Drop drop) {
    s.MakeWritable();
    int32_t first = 0;
    while (first < s.Length() && drop(s.CharAt(first))) {
        ++first;
    }
    s.Remove(0, first);
}

// Removes the trailing characters for which drop(c) holds.
template <typename Drop>
void TrimRightWhere(YString& s, Drop drop) {
    s.MakeWritable();
    int32_t end = s.Length();
    while (end > 0 && drop(s.CharAt(end - 1))) {
        --end;
    }
    s.SetLength(end);
}

// A position past the end becomes length itself, the place of the terminator, so CompareFrom then
// compares an empty text: 9 in a text of 5 gives 5, and -3 gives 0.
int32_t ClampStart(int32_t start, int32_t length) { return start < 0 ? 0 : start > length ? length : start; }

// A comparison family over the texts from the two (clamped) positions.
template <typename Family>
int32_t CompareFrom(const YString& a, int32_t start, const YString& b, int32_t otherStart, int32_t count,
                    Family family) {
    // Clamping has to come before the pointer arithmetic below. count goes on as the family's
    // limit, and the terminator ends a text that is shorter than that.
    start = ClampStart(start, a.Length());
    otherStart = ClampStart(otherStart, b.Length());
    if (a.IsNarrow()) {
        return b.IsNarrow() ? family(a.NarrowText() + start, b.NarrowText() + otherStart, count)
                            : family(a.NarrowText() + start, b.WideText() + otherStart, count);
    }
    return b.IsNarrow() ? family(a.WideText() + start, b.NarrowText() + otherStart, count)
                        : family(a.WideText() + start, b.WideText() + otherStart, count);
}

// The longest leading decimal number, as plain ASCII for from_chars.
constexpr int32_t kMaxNumberChars = 400;

}  // namespace

void YString::MakeLower() {
    MapChars(*this, [](char16_t c) { return static_cast<char16_t>(FoldCase(c)); });
}

void YString::FoldAccents() { MapChars(*this, FoldAccentedChar); }

int32_t YString::TranslateChar(char16_t from, char16_t to) { return TranslateChars(*this, from, to); }

int32_t YShortString::TranslateChar(char16_t from, char16_t to) { return TranslateChars(*this, from, to); }

void YString::TrimLeft() { TrimLeftWhere(*this, IsBlank); }

void YString::TrimRight() { TrimRightWhere(*this, IsBlank); }

void YString::TrimLeftDigits() { TrimLeftWhere(*this, IsBlankOrDigit); }

void YString::TrimRightDigits() { TrimRightWhere(*this, IsBlankOrDigit); }

void YString::RemoveWhitespace() {
    KeepWhere(*this, [](char16_t c) { return !IsBlank(c); });
}

void YString::RemoveControlChars() {
    KeepWhere(*this, [](char16_t c) { return c == 0 || c >= 32 || c == '\t' || c == '\n'; });
}

void YString::KeepLettersAndDigits() { KeepCharsIf(YCharFilter::LettersAndDigits()); }

void YString::KeepCharsIf(const YCharFilter& filter) {
    KeepWhere(*this, [&filter](char16_t c) { return filter.Accepts(c); });
}

int32_t YString::FindNoCase(const YString& pattern, int32_t start) const {
    if (start < 0) {
        start = 0;
    }
    // With a pattern longer than the text the bound is negative and the result is -1. An empty
    // pattern is found at start unless start is past the end.
    for (int32_t p = start; p <= length_ - pattern.Length(); ++p) {
        if (MatchesNoCase(*this, p, pattern)) {
            return p;
        }
    }
    return -1;
}

int32_t YString::FindLastNoCase(const YString& pattern, int32_t start) const {
    // The last position where the whole pattern still fits. It is negative for a pattern longer
    // than the text, which skips the loop and gives -1, as a negative start does.
    if (start > length_ - pattern.Length()) {
        start = length_ - pattern.Length();
    }
    for (int32_t p = start; p >= 0; --p) {
        if (MatchesNoCase(*this, p, pattern)) {
            return p;
        }
    }
    return -1;
}

int32_t YString::ReplaceChar(char16_t c, const YString& text) {
    YString single;
    single.AppendChar(c);
    const YString insert(text);  // text may be this string itself
    int32_t count = 0;
    // The search goes on behind the inserted text, so replacing 'a' by "aa" comes to an end: "aba"
    // becomes "aaba", then "aabaa", with a count of 2. FindNoCase ignores the case of A-Z, so 'a'
    // also replaces an 'A'.
    for (int32_t p = FindNoCase(single, 0); p >= 0; p = FindNoCase(single, p + insert.Length())) {
        Replace(p, 1, insert);
        ++count;
    }
    return count;
}

void YString::Split(char16_t separator, YStringArray& array) const {
    SplitWhere(*this, array, [separator](char16_t c) { return c == separator; });
}

void YString::SplitAtWhitespace(YStringArray& array) const { SplitWhere(*this, array, IsBlank); }

int32_t YString::CompareNoCase(int32_t start, const YString& other, int32_t otherStart, int32_t count) const {
    return CompareFrom(*this, start, other, otherStart, count,
                       [](auto x, auto y, int32_t n) { return ::CompareNoCase(x, y, n); });
}

int32_t YString::CompareNoAccent(int32_t start, const YString& other, int32_t otherStart, int32_t count) const {
    return CompareFrom(*this, start, other, otherStart, count,
                       [](auto x, auto y, int32_t n) { return ::CompareNoAccent(x, y, n); });
}

// Copies the leading number into buffer as ASCII and lets from_chars parse that. " -1,5e+2x" skips
// the space, fills the buffer with "-1.5e+2", stops at x and gives -150. Text without a number at
// its start gives 0.
double YString::ToDouble() const {
    int32_t p = 0;
    while (p < length_ && (CharAt(p) == ' ' || (CharAt(p) >= 9 && CharAt(p) <= 13))) {
        ++p;
    }
    char buffer[kMaxNumberChars + 1];
    int32_t n = 0;
    // from_chars accepts a leading minus but no plus, so a plus is skipped and not stored.
    if (p < length_ && (CharAt(p) == '+' || CharAt(p) == '-')) {
        if (CharAt(p) == '-') {
            buffer[n++] = '-';
        }
        ++p;
    }
    // Only digits, a point (a comma counts as one) and an exponent; from_chars
    // then takes the longest valid prefix and ignores the rest.
    const int32_t first = n;
    for (; p < length_ && n < kMaxNumberChars; ++p) {
        const char16_t c = CharAt(p);
        // After the leading sign, another counts only right behind the e of an exponent, so "1-2"
        // stops at the minus and gives 1.
        const bool sign = (c == '+' || c == '-') && n > first && (buffer[n - 1] == 'e' || buffer[n - 1] == 'E');
        if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || c == 'e' || c == 'E' || sign)) {
            break;
        }
        buffer[n++] = c == ',' ? '.' : static_cast<char>(c);
    }
    // first is 1 after a stored minus, otherwise 0. Nothing collected, or a start with e as in
    // "e5", is no number.
    if (n == first || (buffer[first] != '.' && (buffer[first] < '0' || buffer[first] > '9'))) {
        return 0.0;
    }
    double value = 0.0;
    const auto result = std::from_chars(buffer, buffer + n, value);
    if (result.ec == std::errc::invalid_argument) {
        return 0.0;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone: a negative exponent underflowed
        // to zero, anything else overflowed to infinity.
        const char* exponent = std::find_if(static_cast<const char*>(buffer) + first, result.ptr,
                                            [](char c) { return c == 'e' || c == 'E'; });
        // Comparing exponent + 1 with the end keeps exponent[1] inside the parsed part when no e
        // was found. "1e-999" gives 0 and "-1e999" negative infinity.
        const bool underflow = exponent + 1 < result.ptr && exponent[1] == '-';
        return std::copysign(underflow ? 0.0 : HUGE_VAL, first > 0 ? -1.0 : 1.0);
    }
    return value;
}

YByteBuffer YString::ToNarrowBuffer(bool terminate) const {
    YByteBuffer buffer;
    const int64_t size = length_ + (terminate ? 1 : 0);
    // A literal is already 8-bit, so nothing is converted. With terminate, size takes in the byte
    // at narrow_[length_], which therefore has to be zero.
    if (kind_ == YStringKind::Literal) {
        buffer.Borrow(narrow_, size);
        return buffer;
    }
    buffer.Resize(size);
    CopyNarrowTo(reinterpret_cast<char*>(buffer.data));
    if (terminate) {
        buffer.data[length_] = 0;
    }
    return buffer;
}

void YString::CopyNarrowTo(char* out) const {
    if (kind_ == YStringKind::Literal) {
        std::memcpy(out, narrow_, size_t(length_));
        return;
    }
    const char16_t* t = WideText();
    for (int32_t i = 0; i < length_; ++i) {
        // Codes below 256 keep their value, accents included; higher ones are folded first, so
        // 0x0101 comes out as 'a'. One that has no base letter loses its upper byte: 0x4E2D
        // becomes 0x2D.
        const char16_t c = t[i] < 256 ? t[i] : FoldAccentedChar(t[i]);
        out[i] = static_cast<char>(c & 0xFF);
    }
}

YByteBuffer YString::ToWideBuffer(bool terminate) const {
    YByteBuffer buffer;
    // In bytes, two for each character. The cast comes before the sum so that neither the added
    // terminator nor the doubling can overflow 32 bits.
    const int64_t size = 2 * (static_cast<int64_t>(length_) + (terminate ? 1 : 0));
    if (kind_ != YStringKind::Literal) {
        buffer.Borrow(WideText(), size);
        return buffer;
    }
    buffer.Resize(size);
    auto* t = reinterpret_cast<char16_t*>(buffer.data);
    lh::detail::WidenChars(t, narrow_, length_);
    if (terminate) {
        t[length_] = 0;
    }
    return buffer;
}

YString JoinStrings(const YStringArray& array, const YString& separator) {
    // Summed in 64 bits and checked before the cast for Reserve, so a total above kMaxLength
    // throws before anything is appended. Three entries count two separators.
    int64_t total = 0;
    for (int32_t i = 0; i < array.GetCount(); ++i) {
        total += array[i].Length() + (i > 0 ? separator.Length() : 0);
    }
    YString result;
    if (total > YString::kMaxLength) {
        throw std::bad_alloc();
    }
    result.Reserve(static_cast<int32_t>(total));
    for (int32_t i = 0; i < array.GetCount(); ++i) {
        if (i > 0) {
            result.Append(separator);
        }
        result.Append(array[i]);
    }
    if (result.IsEmpty()) {
        result.Clear();
    }
    return result;
}

YString ConcatStrings(const YStringArray& array) { return JoinStrings(array, YString()); }

YString JoinWithDash(const YString& first, const YString& second) {
    if (second.IsEmpty()) {
        return first;
    }
    if (first.IsEmpty()) {
        return second;
    }
    YString result(first);
    const int32_t n = first.Length();
    // A first text that already ends in "- " gets no second dash: "A - " and "B" give "A - B", the
    // same as "A" and "B". The test n >= 2 keeps both indexes from going negative.
    if (!(n >= 2 && first.CharAt(n - 2) == '-' && first.CharAt(n - 1) == ' ')) {
        result.Append(" - "_ys);
    }
    result.Append(second);
    return result;
}
