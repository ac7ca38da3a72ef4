/*
 * Turns framework failures into text for the platform layer and platform text back into YString.
 * Log lines and warning texts pass through ToUtf8 on their way out, while the system's error
 * description comes back through FromUtf8. The reporting functions that are noexcept do their
 * conversion inside the try block, because building a string can itself throw.
 */
#include "core/errors/YException.h"

#include "platform/Errors.h"

#include <string>
#include <string_view>

namespace {

// The platform layer speaks UTF-8. These two small converters keep error
// reporting free of the codec machinery, which itself reports through here.
void AppendUtf8(std::string& out, uint32_t code) {
    // Each branch stores six bits per trailing byte and the rest in the lead byte: U+20AC takes
    // the third branch and gives E2 82 AC.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string ToUtf8(const YString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.Length()));
    for (int32_t i = 0; i < text.Length(); ++i) {
        uint32_t code = text.CharAt(i);
        const uint32_t next = text.CharAt(i + 1);
        if (code >= 0xD800 && code < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra ++i skips the low half, which would otherwise be seen again as a lone
            // surrogate.
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            // A half without its partner has no UTF-8 form, so the replacement character stands in
            // for it.
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

// Well-formed sequences decode; any other byte becomes U+FFFD.
YString FromUtf8(std::string_view bytes) {
    YString out;
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
        uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // The last trailing byte, at i + extra, must lie inside the input before the loop below
        // reads it.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < bytes.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            ok = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        // Two-byte forms need no minimum, since the leads C0 and C1 that could spell ASCII in two
        // bytes already gave -1.
        const uint32_t minimum = extra == 3 ? 0x10000 : extra == 2 ? 0x800 : 0;
        // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the Unicode range
        // (F4 90 80 80 gives 0x110000) and encoded surrogates (ED A0 80 gives 0xD800).
        ok = ok && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000);
        if (!ok) {
            out.AppendChar(u'\uFFFD');
            // Only one byte is skipped, so a valid character right after a broken sequence is
            // still decoded; a cut-off E2 82 at the end gives two U+FFFD.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out.AppendChar(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.AppendChar(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.AppendChar(static_cast<char16_t>(code));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

}  // namespace

YException::YException(const YString& context, const YString& message, int32_t code)
    : context_(context), message_(message), code_(code) {}

YException::YException(const YString& context, const YString& message, YExceptionCode code)
    : YException(context, message, static_cast<int32_t>(code)) {}

YException::YException(const YString& message, YExceptionCode code)
    : YException(YString(), message, static_cast<int32_t>(code)) {}

YException::~YException() = default;

void LogMessage(const YString& text) noexcept {
    try {
        lh::platform::LogMessage(ToUtf8(text));
    } catch (...) {
        // The log is best effort: nothing may escape it.
    }
}

YString GetLastErrorText() {
    const std::string text = lh::platform::GetLastErrorText();
    if (text == lh::platform::kNoErrorDescription) {
        return "No error description available."_ys;
    }
    return FromUtf8(text);
}

void ShowWarningMessage(const YString& text) noexcept {
    try {
        lh::platform::ShowWarningMessage(ToUtf8(text));
    } catch (...) {
        // A box that cannot be shown must not turn into a second failure.
    }
}

bool IsWarningBoxOpen() { return lh::platform::WarningBoxOpen(); }

void ReportSystemException(const char* where) noexcept {
    try {
        YString line = "SYSTEM EXCEPTION! "_ys;
        // Literal borrows where, which need only stay valid during this call, as LogMessage
        // converts the line before returning.
        line.Append(YString::Literal(where));
        LogMessage(line);
    } catch (...) {
        // Reporting must not throw out of a catch-all handler.
    }
}
