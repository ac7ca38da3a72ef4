/*
 * Converts between YString and the standard strings, so that tests can compare and print them.
 */
#pragma once
// Text helpers of the parameter tests.
#include <string>

#include "core/strings/YString.h"

namespace lh::test {

inline std::string Narrow(const YString& text) {
    std::string out;
    for (int32_t i = 0; i < text.Length(); ++i) {
        // The cast keeps one byte per character, enough for plain ASCII texts.
        out += char(text.CharAt(i));
    }
    return out;
}

inline YString Text(const char* text) { return YString::FromCString(text); }

inline YString TextOf(const YTinyString& tiny) {
    YString text;
    text.AssignTiny(tiny);
    return text;
}

}  // namespace lh::test
