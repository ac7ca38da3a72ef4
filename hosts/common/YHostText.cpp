/*
 * Moves text between the library's 16-bit strings and the 8-bit, zero-terminated buffers of hosts,
 * one byte per character both ways. ShortenText fits a name to a limit: it splits it into words,
 * lowers a common cut length until the summed lengths fit, and only then joins the pieces.
 */
#include "hosts/common/YHostText.h"

#include <cstring>

#include "core/strings/YStringArray.h"

namespace lh::hosts {

void CopyToHostBuffer(const YString& text, char* buffer, int32_t bytes) {
    if (buffer == nullptr || bytes <= 0) {
        return;
    }
    const int32_t count = text.Length() < bytes - 1 ? text.Length() : bytes - 1;
    for (int32_t i = 0; i < count; ++i) {
        const char16_t c = text.CharAt(i);
        buffer[i] = c > 255 ? '?' : char(uint8_t(c));
    }
    buffer[count] = 0;
}

void CopyToHostBuffer(const char* text, char* buffer, int32_t bytes) {
    if (buffer == nullptr || bytes <= 0) {
        return;
    }
    // The search for the end stops at bytes - 1, so a longer text is cut and the zero still has
    // room.
    const size_t length = text == nullptr ? 0 : strnlen(text, size_t(bytes - 1));
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
}

YString WidenHostText(const char* text) {
    YString result;
    for (const char* p = text; p != nullptr && *p != 0; ++p) {
        // Without the step through uint8_t, a signed char holding 0xE9 would widen to 0xFFE9
        // instead of 0x00E9.
        result += char16_t(uint8_t(*p));
    }
    return result;
}

namespace {

void SplitNameWords(const YString& text, YStringArray& words) {
    YString word;
    // Runs one step past the end, where a 0 acts as a separator and flushes the last word.
    for (int32_t i = 0; i <= text.Length(); ++i) {
        const char16_t c = i < text.Length() ? text.CharAt(i) : char16_t(0);
        if (c > 32) {
            word += (word.IsEmpty() && c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
        } else if (!word.IsEmpty()) {
            words.Append(word);
            word = YString();
        }
    }
}

YString JoinCut(const YStringArray& words, int32_t each) {
    YString result;
    for (int32_t i = 0; i < words.GetCount(); ++i) {
        const YString& w = words[i];
        result += w.Length() <= each ? w : w.Mid(0, each);
    }
    return result;
}

int32_t SumCut(const YStringArray& words, int32_t each) {
    int32_t sum = 0;
    for (int32_t i = 0; i < words.GetCount(); ++i) {
        sum += words[i].Length() < each ? words[i].Length() : each;
    }
    return sum;
}

}  // namespace

YString ShortenText(const YString& text, int32_t limit) {
    if (text.Length() <= limit) {
        return text;
    }
    YStringArray words;
    SplitNameWords(text, words);
    int32_t longest = 0;
    for (int32_t i = 0; i < words.GetCount(); ++i) {
        longest = words[i].Length() > longest ? words[i].Length() : longest;
    }
    int32_t n = longest;
    // "Early Reflections Level Left" with limit 16: cut at 11 gives 25, at 5 gives 19, at 4 gives
    // 16, so the result is "EarlReflLeveLeft".
    while (SumCut(words, n) > limit) {
        if (n < 2) {
            const YString initials = JoinCut(words, 1);
            // With more words than limit, even the initials are too long and the last ones drop
            // out.
            return initials.Length() <= limit ? initials : initials.Mid(0, limit);
        }
        --n;
    }
    return JoinCut(words, n);
}

}  // namespace lh::hosts
