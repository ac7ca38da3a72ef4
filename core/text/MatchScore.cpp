#include "core/text/MatchScore.h"

#include <algorithm>

#include "core/strings/YStringCompare.h"

namespace {

constexpr int64_t kAllMatched = 2147483647;
constexpr int64_t kRunWeight = 128;

// Characters from 192 on count as their base letter; case matters.
char16_t ExactFold(char16_t c) { return c >= 192 ? FoldAccentedChar(c) : c; }

bool ExactlyEqual(const YString& a, const YString& b) {
    if (a.Length() != b.Length()) return false;
    for (int32_t k = 0; k < a.Length(); ++k) {
        if (ExactFold(a.CharAt(k)) != ExactFold(b.CharAt(k))) return false;
    }
    return true;
}

bool LooselyEqual(const YString& a, const YString& b) { return CompareNoCase(a, b) == 0; }

int32_t CommonPrefix(const YString& a, const YString& b) {
    const int32_t n = std::min(a.Length(), b.Length());
    int32_t k = 0;
    while (k < n && a.CharAt(k) == b.CharAt(k)) ++k;
    return k;
}

int32_t CountExactlyFound(const YStringArray& words, const YStringArray& other) {
    int32_t found = 0;
    for (const YString& w : words) {
        for (const YString& o : other) {
            if (ExactlyEqual(w, o)) {
                ++found;
                break;
            }
        }
    }
    return found;
}

}  // namespace

// The walk keeps i and j in step: after a run starting at (i, j) it moves
// on to (i + 1, j + 1), so the later words of a run also count as runs of
// their own ("low gain" against "Low Gain x" scores 65536 + 16384). It stops
// at the end of either list.
int32_t MatchScore(const YStringArray& words, const YStringArray& other) {
    const int32_t n = words.GetCount();
    const int32_t m = other.GetCount();
    const int32_t e = CountExactlyFound(words, other);
    if (e >= n || e >= m) {
        return int32_t(kAllMatched - std::max(std::abs(int64_t(m) - e), std::abs(int64_t(n) - e)));
    }
    int64_t score = 0;
    for (int32_t i = 0, j = 0; i < n && j < m; ++i, ++j) {
        if (!LooselyEqual(words[i], other[j])) {
            score += CommonPrefix(words[i], other[j]);
            continue;
        }
        int64_t run = 1;
        while (i + run < n && j + run < m && LooselyEqual(words[i + run], other[j + run])) ++run;
        score += (kRunWeight * run) * (kRunWeight * run);
    }
    // Only lists of hundreds of matching words get here; they stay below the
    // score of lists that match completely.
    return int32_t(std::min(score, kAllMatched - 1));
}
