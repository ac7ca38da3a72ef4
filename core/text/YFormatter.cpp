#include "core/text/YFormatter.h"

#include <cstring>

#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "core/text/NumberText.h"

namespace {

constexpr int32_t kIndexChars = 3;
// Room the result gets on its first write: all of the inline storage.
constexpr int32_t kInitialRoom = 59;
constexpr int32_t kOptionChars = 2;
// Values at or below this count as zero for the explicit plus sign.
constexpr double kPlusThreshold = 1e-10;

char16_t Unit(char c) { return char16_t(uint8_t(c)); }
char16_t Unit(char16_t c) { return c; }

// Character moves for the short texts a formatter handles; a plain loop
// beats a call into memmove at these sizes.
void MoveUp(char16_t* t, int32_t from, int32_t count, int32_t by) {
    for (int32_t k = from + count - 1; k >= from; --k) t[k + by] = t[k];
}
template <class C>
void CopyIn(char16_t* dst, const C* src, int32_t count) {
    for (int32_t k = 0; k < count; ++k) dst[k] = Unit(src[k]);
}

}  // namespace

void ThrowUnterminatedSpecification() {
    throw YException(YString(), "Formatting string ends in an argument specification."_ys, YExceptionCode::General);
}

YFormatter::YFormatter(const YString& format) {
    if (format.IsNarrow()) {
        ParseChars(format.NarrowText());
    } else {
        ParseChars(format.WideText());
    }
}

void YFormatter::Parse(const YString& format) {
    if (&format == &result) {
        const YString copy = format;  // the result is emptied below
        return Parse(copy);
    }
    result.Clear();
    writable = nullptr;
    capacity = 0;
    argumentCount = 0;
    nextArgument = 0;
    if (format.IsNarrow()) {
        ParseChars(format.NarrowText());
    } else {
        ParseChars(format.WideText());
    }
}

// Walks the format text up to its first NUL; C is char (a borrowed 8-bit
// literal, bytes are the characters 0 to 255) or char16_t.
template <class C>
void YFormatter::ParseChars(const C* text) {
    // The result's length is kept here while the literal runs go in and is
    // written back once at the end.
    int32_t length = result.Length();
    int32_t pos = 0;
    for (;;) {
        // Plain text up to the next brace or the end goes in as one run.
        const int32_t start = pos;
        while (text[pos] != 0 && text[pos] != '{' && text[pos] != '}') ++pos;
        length = AppendRun(text + start, pos - start, length);
        const char16_t c = Unit(text[pos]);
        const char16_t next = c == 0 ? 0 : Unit(text[pos + 1]);
        if (c == 0 || (c == u'}' && next == 0)) break;  // the end, or a lone closing brace at the end
        if (c == u'{' && next != u'{') {
            pos = ParsePlaceholder(text, pos + 1, length);
        } else {
            length = AppendRun(&next, 1, length);  // "{{" is a brace, "}c" stands for c
            pos += 2;
        }
    }
    if (capacity > 0) result.SetLength(length);
}

// Reads one specification from pos (just behind '{'); returns the position
// behind its closing '}'. Indices outside the slot table are read and
// skipped, so no argument ever lands there.
template <class C>
int32_t YFormatter::ParsePlaceholder(const C* text, int32_t pos, int32_t resultLength) {
    const int32_t index = ReadFormatNumber(text, pos, kIndexChars);
    const bool inTable = index >= 0 && index < kSlotCount;
    if (inTable) {
        while (argumentCount <= index) slots[argumentCount++] = kDefaultSlot;
    }
    // The options are gathered in a copy and stored once at the closing brace.
    Slot slot = inTable ? slots[index] : kDefaultSlot;
    slot.insertPosition = resultLength;
    for (int32_t k = 0; k < argumentCount; ++k) {
        if (k != index && slots[k].insertPosition == resultLength) ++slot.order;
    }
    for (;;) {
        const char16_t c = Unit(text[pos++]);
        switch (c) {
            case 0: ThrowUnterminatedSpecification();
            case u'}':
                if (inTable) slots[index] = slot;
                return pos;
            case u' ':
            case u'0':
                slot.fill = char(c);
                slot.width = int8_t(ReadFormatNumber(text, pos, kOptionChars));
                break;
            case u'.': slot.precision = int8_t(ReadFormatNumber(text, pos, kOptionChars)); break;
            case u'+': slot.flags |= kFlagPlus; break;
            case u'x': slot.flags |= kFlagHex; break;
            default: break;  // separators such as ';' and ':'
        }
    }
}

inline char16_t* YFormatter::MakeRoom(int32_t newLength, int32_t length) {
    if (newLength > capacity) {
        if (capacity > 0) result.SetLength(length);  // so that growing keeps the text
        result.Reserve(newLength < kInitialRoom ? kInitialRoom : newLength);
        writable = result.WritableText();
        capacity = result.Capacity();
    }
    return writable;
}

template <class C>
int32_t YFormatter::AppendRun(const C* text, int32_t n, int32_t length) {
    if (n <= 0) return length;
    CopyIn(MakeRoom(lh::detail::CheckedLength(length, n), length) + length, text, n);
    return length + n;
}

inline YFormatter::Slot* YFormatter::NextSlot() {
    const int32_t k = nextArgument;
    if (k >= argumentCount || slots[k].insertPosition < 0) return nullptr;
    return &slots[k];
}

inline char16_t* YFormatter::OpenGap(int32_t length) {
    Slot* slot = NextSlot();
    ++nextArgument;
    if (slot == nullptr || length <= 0) return nullptr;
    const int32_t p = slot->insertPosition;
    const int32_t oldLength = result.Length();
    char16_t* t = MakeRoom(lh::detail::CheckedLength(oldLength, length), oldLength);
    MoveUp(t, p, oldLength - p, length);
    result.SetLength(oldLength + length);
    for (int32_t k = nextArgument; k < argumentCount; ++k) {
        Slot& other = slots[k];
        if (other.insertPosition > p || (other.insertPosition == p && other.order > slot->order)) {
            other.insertPosition += length;
        }
    }
    return t + p;
}

template <class C>
YFormatter& YFormatter::InsertText(const C* text, int32_t length) {
    if (char16_t* gap = OpenGap(length)) CopyIn(gap, text, length);
    return *this;
}

YFormatter& YFormatter::InsertInteger(uint64_t magnitude, bool negative, bool plus) {
    const Slot* slot = NextSlot();
    if (slot == nullptr) return InsertText("", 0);
    const int32_t base = (slot->flags & kFlagHex) ? 16 : 10;
    const int32_t width = slot->width;
    const char16_t fill = char16_t(uint8_t(slot->fill));
    plus = plus && (slot->flags & kFlagPlus);
    const int32_t length = IntTextLength(magnitude, negative, base, width) + (plus ? 1 : 0);
    if (char16_t* gap = OpenGap(length)) {
        if (plus) *gap++ = u'+';
        WriteIntText(gap, magnitude, negative, base, width, fill);
    }
    return *this;
}

YFormatter& YFormatter::AddString(const YString& text) {
    if (&text == &result) {
        const YString copy = text;  // inserting moves the result's own text
        return AddString(copy);
    }
    if (text.IsNarrow()) return InsertText(text.NarrowText(), text.Length());
    return InsertText(text.WideText(), text.Length());
}

YFormatter& YFormatter::AddInt(int64_t value) {
    const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    return InsertInteger(magnitude, value<0, value> 0);
}

YFormatter& YFormatter::AddUnsigned(uint64_t value) { return InsertInteger(value, false, value != 0); }

YFormatter& YFormatter::AddDouble(double value) {
    const Slot* slot = NextSlot();
    if (slot == nullptr) return InsertText("", 0);
    char buffer[kDoubleTextCapacity + 1];
    int32_t n = 0;
    if ((slot->flags & kFlagPlus) && value > kPlusThreshold) buffer[n++] = '+';
    n += WriteDoubleText(buffer + n, value, slot->precision);
    return InsertText(buffer, n);
}

YFormatter& YFormatter::AddHashedString(const YHashedString& name) {
    const YShortString& text = name.Text();
    if (text.IsNarrow()) return InsertText(text.NarrowText(), text.Length());
    return InsertText(text.WideText(), text.Length());
}

YException YExceptionFormatted(const YString& context, const YFormatter& formatter, int32_t code) {
    return YException(context, formatter.Result(), code);
}
