#pragma once
// Helpers for tests that look at YString texts.
#include "core/strings/YString.h"

#include <ostream>
#include <string>

namespace lh::test {

// The text as std::u16string, whatever the storage kind.
inline std::u16string Text(const YString& s) {
    std::u16string out;
    for (int32_t i = 0; i < s.Length(); ++i) {
        out += s.CharAt(i);
    }
    return out;
}

// The text's low bytes: for messages and other ASCII texts.
inline std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) {
        out += static_cast<char>(s.CharAt(i));
    }
    return out;
}

inline YString Wide(const std::u16string& text) {
    return YString::FromUtf16(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace lh::test

// Lets gtest print strings in failure messages.
inline void PrintTo(const YString& s, std::ostream* os) {
    *os << '"';
    for (int32_t i = 0; i < s.Length(); ++i) {
        const char16_t c = s.CharAt(i);
        if (c >= 32 && c < 127) {
            *os << static_cast<char>(c);
        } else {
            *os << "\\u" << std::hex << static_cast<int>(c) << std::dec;
        }
    }
    *os << '"';
}
