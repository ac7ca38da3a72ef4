#pragma once
// Helpers that turn framework strings into standard ones, so expectations
// read as plain literals and failures print readably.
#include <string>

#include "core/strings/YString.h"
#include "tests/core/strings/YStringTestSupport.h"

namespace lh::test {

// The text as UTF-8 (surrogate pairs joined), for comparison with literals.
template <int N>
std::string Utf8Of(const YStringStorage<N>& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) {
        uint32_t c = s.CharAt(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.Length()) {
            const uint32_t low = s.CharAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace lh::test

#include <clocale>
#include <cstdlib>

#include "tests/support/TempFolder.h"

namespace lh::test {

// Switches LC_NUMERIC to a locale whose decimal point is a comma: an
// installed one when there is one, else one compiled from the system's
// locale sources into a temporary folder. False when neither works.
inline bool SelectCommaLocale() {
    auto hasComma = [](const char* name) {
        return std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',';
    };
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (hasComma(name)) return true;
    }
    static TempFolder folder;
    static const bool built = [] {
        const std::string command = "localedef -i de_DE -f UTF-8 '" + folder.Join("de_DE.UTF-8") + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 && setenv("LOCPATH", folder.Path().c_str(), 1) == 0;
    }();
    if (built && hasComma("de_DE.UTF-8")) return true;
    std::setlocale(LC_NUMERIC, "C");
    return false;
}

// Puts LC_NUMERIC back to "C" when a test ends.
struct CLocaleRestorer {
    ~CLocaleRestorer() { std::setlocale(LC_NUMERIC, "C"); }
};

}  // namespace lh::test
