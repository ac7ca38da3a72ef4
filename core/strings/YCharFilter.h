#pragma once
// A character class handed to the code that edits values: what may be
// typed, with a one-byte kind code that travels with the filter.
#include <cstdint>

class YCharFilter {
public:
    virtual ~YCharFilter() = default;
    virtual bool Accepts(char16_t c) const = 0;
    virtual uint8_t GetKind() const = 0;

    // The four shared filters.
    static const YCharFilter& AnyChar();           // everything, kind 23
    static const YCharFilter& LettersAndDigits();  // 0-9 A-Z a-z, kind 3
    static const YCharFilter& SignedInteger();     // - and 0-9, kind 2
    static const YCharFilter& DecimalNumber();     // , - . and 0-9, kind 6
};
