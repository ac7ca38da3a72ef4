/*
 * Turns the text of a reverb algorithm into a tree of processors, and provides small readers for
 * the fields of parameter texts. ParseReverbAlgorithm strips the whitespace and starts ParseItems,
 * which comes back to itself through ParseChildList for a bracketed list and gets its processors
 * from Create. They share one Parse cursor, which moves forward except when a list is read again
 * for another copy. Errors leave as exceptions, so a new processor is held by a unique_ptr until
 * it is handed on.
 */
#include "dsp/reverbnet/YReverbParser.h"

#include "core/errors/YException.h"
#include "dsp/reverbnet/ProcessorTable.h"

#include <memory>

namespace {

// Enough for every keyword form; a longer keyword is unknown.
constexpr int32_t kLongestKeyword = 31;

YString Quoted(const char* before, const YString& inner, const char* after) {
    YString text = YString::FromCString(before);
    text += inner;
    text += YString::FromCString(after);
    return text;
}

[[noreturn]] void Fail(const YString& message) { throw YException(YString(), message, 0); }

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads a run of digits at pos, saturating just above the largest count
// so that no run can wrap back into the accepted range.
int32_t ReadCount(const YString& text, int32_t& pos) {
    int32_t value = 0;
    for (; pos < text.Length() && IsDigit(text.CharAt(pos)); ++pos) {
        // With a limit of 100, "1234567" stops growing at 123, which the caller rejects, while the
        // cursor still passes all the digits.
        if (value <= kReverbMaxCount) {
            value = value * 10 + (text.CharAt(pos) - '0');
        }
    }
    return value;
}

// The parse consumes the stripped text from the front through a cursor;
// a repeated child list is read again from its start for every copy.
struct Parse {
    // A reference, so the stripped text must outlive the parse and stay unchanged during it.
    const YString& text;
    int32_t pos;
    int32_t hashCount;
    int32_t created;

    bool AtEnd() const { return pos >= text.Length(); }
    char16_t Peek() const { return text.CharAt(pos); }
    YString Rest() const { return text.Mid(pos, text.Length() - pos); }
};

std::unique_ptr<YReverbProcessor> Create(Parse& parse, const YString& keyword) {
    // Tested for each processor because counts multiply through nested lists: 100 lists of 100
    // children would ask for 10,100.
    if (parse.created >= kReverbMaxProcessors) {
        Fail("Algorithm with more than 4096 processors cannot be accepted."_ys);
    }
    if (keyword.IsEmpty()) {
        ++parse.created;
        return std::make_unique<YReverbSerial>();
    }
    char16_t folded[kLongestKeyword];
    const YReverbKeywordRow* row = nullptr;
    // Keeps the copy within the buffer; a longer keyword leaves row null and fails as unknown
    // below.
    if (keyword.Length() <= kLongestKeyword) {
        for (int32_t i = 0; i < keyword.Length(); ++i) {
            folded[i] = keyword.CharAt(i);
        }
        row = FindReverbKeyword(folded, keyword.Length());
    }
    if (row == nullptr) {
        Fail(Quoted("Unknown processor '", keyword, "'."));
    }
    if (row->create == nullptr) {
        Fail(Quoted("Processor '", keyword, "' is not available in this build."));
    }
    ++parse.created;
    return std::unique_ptr<YReverbProcessor>(row->create());
}

YReverbProcessor* ParseItems(Parse& parse, YReverbProcessor* parent, int32_t depth);

// The child list that starts at the cursor's "[", into processor. Every
// copy but the last reads it from a saved position, so the text keeps it
// for the next copy.
void ParseChildList(Parse& parse, YReverbProcessor* processor, int32_t depth, bool keepText) {
    // Bounds the recursion, and with it the stack that a deeply nested text can use.
    if (depth + 1 > kReverbAlgorithmMaxDepth) {
        Fail("Algorithm nested deeper than 32 lists cannot be accepted."_ys);
    }
    const int32_t start = parse.pos;
    parse.pos = start + 1;
    ParseItems(parse, processor, depth + 1);
    if (keepText) {
        // Back to the "[": with a count of 3 the first two copies return here, and the third
        // leaves the cursor behind the list.
        parse.pos = start;
    }
}

// Reads items until the list's "]" or the end of the text and adds them to parent. Without a
// parent it returns the first processor it makes, which the caller then owns; otherwise the result
// is null.
YReverbProcessor* ParseItems(Parse& parse, YReverbProcessor* parent, int32_t depth) {
    for (;;) {
        if (parse.AtEnd()) {
            return nullptr;
        }
        const char16_t first = parse.Peek();
        if (first == ';') {
            ++parse.pos;
            continue;
        }
        if (first == ']') {
            ++parse.pos;
            return nullptr;
        }
        int32_t count = 1;
        if (IsDigit(first) || first == '#') {
            if (first == '#') {
                ++parse.pos;
                count = parse.hashCount;
            } else {
                count = ReadCount(parse.text, parse.pos);
            }
            // Without a parent only one processor can be returned, so further copies would have no
            // place.
            if (parent == nullptr && count >= 2) {
                Fail("Incorrect algorithm - multiply without parent processor."_ys);
            }
            if (count > kReverbMaxCount) {
                Fail("Count above 100 cannot be accepted."_ys);
            }
            if (parse.AtEnd()) {
                Fail("Unexpected end of the algorithm."_ys);
            }
        }

        YString keyword;
        // An item that starts with "[" keeps an empty keyword, for which Create makes a serial
        // processor.
        if (parse.Peek() != '[') {
            if (!IsLetter(parse.Peek())) {
                Fail(Quoted("Incorrect algorithm definition at '", parse.Rest(), "'."));
            }
            const int32_t start = parse.pos;
            while (!parse.AtEnd() && (IsLetter(parse.Peek()) || IsDigit(parse.Peek()))) {
                ++parse.pos;
            }
            keyword = parse.text.Mid(start, parse.pos - start);
        }

        YString parameters;
        if (!parse.AtEnd() && parse.Peek() == '(') {
            const int32_t start = ++parse.pos;
            // Counts nested parentheses, so "(a(b);c)" yields "a(b);c" and not "a(b". An unclosed
            // one takes the rest of the text.
            int32_t open = 1;
            for (; !parse.AtEnd(); ++parse.pos) {
                const char16_t c = parse.Peek();
                if (c == '(') {
                    ++open;
                } else if (c == ')' && --open == 0) {
                    break;
                }
            }
            parameters = parse.text.Mid(start, parse.pos - start);
            if (!parse.AtEnd()) {
                ++parse.pos;  // the closing ")"
            }
        }

        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<YReverbProcessor> processor = Create(parse, keyword);
            if (!parameters.IsEmpty()) {
                processor->ParseParameters(parameters);
            }
            YReverbProcessor* added = processor.get();
            if (parent != nullptr) {
                if (!parent->AddChild(added)) {
                    Fail(Quoted("Could not add '", keyword, "', parent doesn't accept subprocessors."));
                }
                // The parent has accepted the processor, so the unique_ptr lets go; added stays
                // valid for reading the child list below.
                processor.release();
            }
            if (!parse.AtEnd() && parse.Peek() == '[') {
                ParseChildList(parse, added, depth, i < count - 1);
            }
            if (parent == nullptr) {
                return processor.release();
            }
        }
    }
}

}  // namespace

YReverbProcessor* ParseReverbAlgorithm(YString text, int32_t hashCount) {
    // Measured before the whitespace is removed, so blanks count towards the limit.
    if (text.Length() > kReverbAlgorithmMaxLength) {
        Fail("Algorithm text longer than 16384 characters cannot be accepted."_ys);
    }
    text.RemoveWhitespace();
    if (text.IsEmpty()) {
        return nullptr;
    }
    Parse parse{text, 0, hashCount, 0};
    std::unique_ptr<YReverbProcessor> root;
    // A leading count needs a parent to multiply into, so the serial root is made first.
    if (IsDigit(parse.Peek()) || parse.Peek() == '#') {
        root = Create(parse, YString());
    } else {
        std::unique_ptr<YReverbProcessor> first(ParseItems(parse, nullptr, 1));
        // A text of one item returns that processor itself: "a[b;c]" gives a, while "a;b" gives a
        // serial root holding both.
        if (parse.AtEnd()) {
            return first.release();
        }
        root = Create(parse, YString());
        if (first != nullptr) {
            root->AddChild(first.get());
            first.release();
        }
    }
    ParseItems(parse, root.get(), 1);
    return root.release();
}

// Cuts the first field off and returns true when nothing is left to read: "a;b" becomes "b" with
// false, "a;" becomes empty with true, and "a" stays as it is with true.
bool DropParameterField(YString& text) {
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (text.CharAt(i) == ';') {
            text.Remove(0, i + 1);
            return text.IsEmpty();
        }
    }
    return true;
}

// Leaves text alone; the result is empty both without a ";" and with nothing after it.
YString ReverbFieldsAfterFirst(const YString& text) {
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (text.CharAt(i) == ';') {
            return text.Mid(i + 1, text.Length() - i - 1);
        }
    }
    return YString();
}

// The flag must fill the whole first field: for the flag x, "x" and "x;2" match but "xy" does not.
bool IsReverbFlagField(const YString& text, char16_t flag) {
    return text.Length() > 0 && text.CharAt(0) == flag && (text.Length() == 1 || text.CharAt(1) == ';');
}

// Reads leading digits with an optional minus and ignores what follows, so "12;5" gives 12. The
// result is clamped to low and high; without a digit it returns false and leaves value unchanged.
bool ReadReverbInteger(const YString& text, int32_t low, int32_t high, int32_t& value) {
    int32_t pos = 0;
    const bool negative = text.Length() > 0 && text.CharAt(0) == '-';
    if (negative) {
        pos = 1;
    }
    if (pos >= text.Length() || !IsDigit(text.CharAt(pos))) {
        return false;
    }
    int64_t magnitude = 0;
    for (; pos < text.Length() && IsDigit(text.CharAt(pos)); ++pos) {
        // Stops growing once past INT32_MAX, so the 64-bit magnitude cannot overflow and still
        // lands beyond any int32_t limit.
        if (magnitude <= INT32_MAX) {
            magnitude = magnitude * 10 + (text.CharAt(pos) - '0');
        }
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(signedValue < low ? low : signedValue > high ? high : signedValue);
    return true;
}
