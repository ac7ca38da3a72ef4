/*
 * Builds stateless character filters from a predicate and a kind code, both fixed as template
 * arguments. Each accessor returns one shared object, created at its first call, so callers hold a
 * reference and never delete it.
 */
#include "core/strings/YCharFilter.h"

namespace {

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

// One filter per predicate and kind code.
template <bool (*Predicate)(char16_t), uint8_t Kind>
class PredicateFilter final : public YCharFilter {
public:
    bool Accepts(char16_t c) const override { return Predicate(c); }
    uint8_t GetKind() const override { return Kind; }
};

bool AnyCharacter(char16_t) { return true; }
bool LetterOrDigit(char16_t c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Judges one character without its position, so a text such as "5--3" passes character by
// character; the number's form must be checked elsewhere.
bool IntegerChar(char16_t c) { return IsDigit(c) || c == '-'; }
bool DecimalChar(char16_t c) { return IsDigit(c) || c == ',' || c == '-' || c == '.'; }

}  // namespace

const YCharFilter& YCharFilter::AnyChar() {
    static const PredicateFilter<AnyCharacter, 23> filter;
    return filter;
}

const YCharFilter& YCharFilter::LettersAndDigits() {
    static const PredicateFilter<LetterOrDigit, 3> filter;
    return filter;
}

const YCharFilter& YCharFilter::SignedInteger() {
    static const PredicateFilter<IntegerChar, 2> filter;
    return filter;
}

const YCharFilter& YCharFilter::DecimalNumber() {
    static const PredicateFilter<DecimalChar, 6> filter;
    return filter;
}
