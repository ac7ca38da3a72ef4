/*
 * Hashes keywords into a table with as many slots as there are names. Build tries prefix lengths,
 * gives the first name of a home slot that slot, and links the rest through slots that are
 * nobody's home. Find then walks one chain, and must hash with the prefix and slot count Build
 * used.
 */
#include "core/text/YKeywordTable.h"

#include <climits>
#include <cstring>

#include "core/strings/YStringCompare.h"

namespace {

int32_t LongestName(const char* const* names, int32_t count) {
    int32_t longest = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto n = static_cast<int32_t>(std::strlen(names[i]));
        if (n > longest) longest = n;
    }
    return longest;
}

}  // namespace

YKeywordTable::YKeywordTable(const char* const* names, int32_t count) : names_(names), count_(count) { Build(); }

// Mixes the low byte of each folded character, sign-extended, with its position: one character of
// code 49 gives 1 ^ (49 * 5) = 244, slot 4 of 10. Empty text hashes to 1 % slots; slots must not
// be 0.
uint32_t YKeywordTable::SlotOf(const YString& text, int32_t prefix, int32_t slots) {
    uint32_t h = 1;
    const int32_t n = text.Length() < prefix ? text.Length() : prefix;
    for (int32_t k = 1; k <= n; ++k) {
        const auto folded = static_cast<int8_t>(FoldCase(text.CharAt(k - 1)) & 0xFF);
        h ^= static_cast<uint32_t>(static_cast<int32_t>(folded) * (k + 4));
    }
    return h % static_cast<uint32_t>(slots);
}

void YKeywordTable::Build() {
    if (count_ <= 0) return;
    YArray<int32_t> homes;
    homes.SetCount(count_);
    YArray<int32_t> perSlot;
    perSlot.SetCount(count_);
    // The prefix length: the first with at most two names in any slot, else
    // the one of least collisions weighed by the fullest slot.
    int32_t best = INT_MAX, chosen = 0;
    const int32_t longest = LongestName(names_, count_);
    for (int32_t length = 1; length <= longest; ++length) {
        for (int32_t& c : perSlot) c = 0;
        for (int32_t i = 0; i < count_; ++i) ++perSlot[SlotOf(YString::Literal(names_[i]), length, count_)];
        int64_t collisions = 0, fullest = 0;
        for (int32_t c : perSlot) {
            collisions += c > 1 ? c - 1 : 0;
            fullest = c > fullest ? c : fullest;
        }
        // Two slots of three names give 4 collisions * 3 = 12. Once stored as best at length 1,
        // length 4 needs a cost below 8 to win.
        const int64_t cost = collisions * fullest;
        if (cost + length < best) {
            if (fullest < 3) {
                chosen = length;
                break;
            }
            best = static_cast<int32_t>(cost + length / 4);
            chosen = length;
        }
    }
    prefix_ = chosen > 0 ? chosen : 1;
    slots_.SetCount(count_);
    for (Slot& s : slots_) s = {-1, count_};
    YArray<bool> isHome;
    isHome.SetCount(count_);
    for (int32_t i = 0; i < count_; ++i) {
        homes[i] = static_cast<int32_t>(SlotOf(YString::Literal(names_[i]), prefix_, count_));
        isHome[homes[i]] = true;
        if (slots_[homes[i]].index < 0) slots_[homes[i]].index = i;
    }
    int32_t spare = 0;
    // Names beyond the first of a slot need as many places as there are non-home slots, so the
    // spares suffice. Inserting right behind the home makes names 0, 3, 5 chain as 0, 5, 3.
    for (int32_t i = 0; i < count_; ++i) {
        if (slots_[homes[i]].index == i) continue;
        while (spare < count_ && (isHome[spare] || slots_[spare].index >= 0)) ++spare;
        if (spare >= count_) break;  // more names than slots cannot happen here
        Slot& home = slots_[homes[i]];
        slots_[spare] = {i, home.next};
        home.next = spare;
        ++spare;
    }
}

int32_t YKeywordTable::Find(const YString& text) const {
    if (count_ <= 0) return -1;
    for (int32_t s = static_cast<int32_t>(SlotOf(text, prefix_, count_)); s < count_; s = slots_[s].next) {
        const int32_t index = slots_[s].index;
        if (index >= 0 && text.CompareNoCase(0, YString::Literal(names_[index]), 0, kCompareAll) == 0) return index;
    }
    return -1;
}
