#pragma once

#include <cstdint>

#include "core/strings/YString.h"

class YHashedString;
class YException;

// The "{0}" formatting language: a format string is parsed once, then the
// arguments are added in index order, each converted by the options of its
// own placeholder and inserted at its place in the result. Placeholders
// whose index lies outside the 32 slots are read and produce nothing, and an
// argument without a placeholder is dropped.
//
//   YString text = YFormatter("Could not open {0} ({1})."_ys).AddString(name).AddInt(code).Result();
class YFormatter {
public:
    static constexpr int32_t kSlotCount = 32;
    static constexpr uint8_t kFlagHex = 1;
    static constexpr uint8_t kFlagPlus = 2;
    static constexpr int8_t kDefaultPrecision = 4;

    struct Slot {
        int32_t insertPosition;  // -1 while no placeholder refers to the slot
        uint8_t flags;
        int8_t width;
        char fill;
        int8_t precision;
        uint8_t order;  // tie-break among slots at the same position
    };
    static constexpr Slot kDefaultSlot = {-1, 0, 0, ' ', kDefaultPrecision, 0};

    explicit YFormatter(const YString& format);
    // The formatter writes into its result in place, so it stays where it was
    // made.
    YFormatter(const YFormatter&) = delete;
    YFormatter& operator=(const YFormatter&) = delete;

    // Resets every slot and the result, then reads the format string. Throws
    // YException "Formatting string ends in an argument specification." when
    // a placeholder is not closed.
    void Parse(const YString& format);

    YFormatter& AddString(const YString& text);
    YFormatter& AddInt(int64_t value);
    YFormatter& AddUnsigned(uint64_t value);
    YFormatter& AddDouble(double value);
    YFormatter& AddHashedString(const YHashedString& name);

    const YString& Result() const { return result; }
    int32_t ArgumentCount() const { return argumentCount; }
    // The slot of argument index; slots beyond the argument count hold the
    // defaults.
    const Slot& GetSlot(int32_t index) const {
        return index >= 0 && index < argumentCount ? slots[index] : kDefaultSlot;
    }

private:
    // The slot that the next add operation fills, or null when its argument
    // has no place in the result.
    Slot* NextSlot();
    // Grows the result, whose text is length characters long, to hold
    // newLength; returns its writable text.
    char16_t* MakeRoom(int32_t newLength, int32_t length);
    // Appends n characters behind the first length; returns the new length.
    template <class C>
    int32_t AppendRun(const C* text, int32_t n, int32_t length);
    // Consumes the next argument: makes room for length characters at its
    // place, moves the later slots and returns the gap to fill, or null when
    // the argument has no place.
    char16_t* OpenGap(int32_t length);
    template <class C>
    YFormatter& InsertText(const C* text, int32_t length);
    YFormatter& InsertInteger(uint64_t magnitude, bool negative, bool plus);
    template <class C>
    void ParseChars(const C* text);
    template <class C>
    int32_t ParsePlaceholder(const C* text, int32_t pos, int32_t resultLength);

    // Only the first argumentCount slots are in use; the others are given
    // their defaults when the format string first reaches them, so a short
    // message does not pay for all 32.
    Slot slots[kSlotCount];
    YString result;
    int32_t argumentCount = 0;
    int32_t nextArgument = 0;
    // The result's private text and its room, kept between writes.
    char16_t* writable = nullptr;
    int32_t capacity = 0;
};

// Reads a placeholder index or an option number at pos of a zero-terminated
// text: an optional '-' and decimal digits within at most maxChars
// characters (0 when there are no digits). Advances pos past the characters
// read. Shared with the scanner.
template <class C>
[[gnu::always_inline]] inline int32_t ReadFormatNumber(const C* text, int32_t& pos, int32_t maxChars) {
    const int32_t end = pos + maxChars;
    bool negative = false;
    if (pos < end && text[pos] == '-') negative = true, ++pos;
    int32_t value = 0;
    while (pos < end && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + (text[pos++] - '0');
    return negative ? -value : value;
}

// An exception whose message is the formatter's result, for failures whose
// message carries arguments.
YException YExceptionFormatted(const YString& context, const YFormatter& formatter, int32_t code);

// The message thrown for a placeholder left open at the end of a pattern.
[[noreturn]] void ThrowUnterminatedSpecification();
