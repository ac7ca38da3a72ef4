/*
 * Places n names in a chained hash table held in two caller-owned arrays: slot maps a slot to a
 * name index, and next links slots into chains that end at the value n. Build first picks how many
 * leading characters to hash, then fills both arrays. Find walks one chain and needs the same
 * names, n and prefix length that Build worked with, since both take the hash modulo n.
 */
#include "core/containers/YNameList.h"

#include "core/containers/YArray.h"
#include "core/strings/YStringCompare.h"

#include <cstring>

namespace {

// The signed 8-bit code of a character: A-Z folded, low byte kept.
int32_t HashCode(uint32_t c) { return static_cast<int8_t>(static_cast<uint8_t>(FoldCase(c) & 0xFF)); }

// Weighting by position makes order count: "12" hashes to 472 and "21" to 477. Empty text gives 1.
template <typename CharAt>
uint32_t HashPrefix(int32_t length, int32_t prefixLength, CharAt charAt) {
    const int32_t n = length < prefixLength ? length : prefixLength;
    uint32_t h = 1;
    for (int32_t i = 0; i < n; ++i) {
        h ^= static_cast<uint32_t>(HashCode(charAt(i)) * (i + 5));
    }
    return h;
}

// Null counts as empty, so the hash loop never reads through a null name.
int32_t NameLength(const char* name) { return name != nullptr ? static_cast<int32_t>(std::strlen(name)) : 0; }

}  // namespace

void YNameListTable::ThrowIndexOutOfRange() { lh::detail::ThrowIndexOutOfRange(); }

uint32_t YNameListTable::Hash(const YString& text, int32_t prefixLength) {
    return HashPrefix(text.Length(), prefixLength, [&text](int32_t i) { return text.CharAt(i); });
}

uint32_t YNameListTable::Hash(const char* name, int32_t prefixLength) {
    return HashPrefix(NameLength(name), prefixLength,
                      [name](int32_t i) { return static_cast<unsigned char>(name[i]); });
}

int32_t YNameListTable::Build(const char* const* names, int32_t n, int32_t* slot, int32_t* next) {
    int32_t longest = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t length = NameLength(names[i]);
        longest = length > longest ? length : longest;
    }
    YArray<int32_t> home;
    home.SetCount(n);
    YArray<int32_t> load;
    load.SetCount(n);

    // The shortest prefix whose fullest slot holds at most two names, if
    // its score beats the best so far; else the best-scoring prefix, where
    // a remembered score counts a quarter of its length.
    int32_t prefixLength = 1;
    if (longest >= 1) {
        int32_t best = 2147483647;
        int32_t fallback = 1;
        int32_t chosen = 0;
        for (int32_t length = 1; length <= longest && chosen == 0; ++length) {
            for (int32_t& c : load) {
                c = 0;
            }
            for (int32_t i = 0; i < n; ++i) {
                ++load[static_cast<int32_t>(Hash(names[i], length) % static_cast<uint32_t>(n))];
            }
            int32_t maxLoad = 0;
            // Ends as the number of names beyond the first in their slots: loads 2, 0, 1 with n =
            // 3 give -3 + 2 + 1 + 1 = 1, so the cost is 1 * 2 = 2.
            int32_t spill = -n;
            for (int32_t c : load) {
                maxLoad = c > maxLoad ? c : maxLoad;
                spill += c > 1 ? c : 1;
            }
            const int32_t cost = spill * maxLoad;
            if (cost + length < best && maxLoad <= 2) {
                chosen = length;
            } else if (cost + length < best) {
                fallback = length;
                // Cost 12 at length 4 is remembered as 13, so length 5 must cost less than 8 to
                // win.
                best = cost + length / 4;
            }
        }
        prefixLength = chosen != 0 ? chosen : fallback;
    }

    // Pass 1: names take their home slot while it is free. Pass 2: the rest
    // take the next free slot and join their home slot's chain behind it.
    YArray<bool> occupied;
    occupied.SetCount(n);
    for (int32_t i = 0; i < n; ++i) {
        next[i] = n;
        home[i] = static_cast<int32_t>(Hash(names[i], prefixLength) % static_cast<uint32_t>(n));
    }
    YArray<bool> placed;
    placed.SetCount(n);
    // Homes are claimed before any overflow is placed, so an overflow name never takes a slot that
    // is another name's home.
    for (int32_t i = 0; i < n; ++i) {
        if (!occupied[home[i]]) {
            slot[home[i]] = i;
            occupied[home[i]] = true;
            placed[i] = true;
        }
    }
    int32_t cursor = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (placed[i]) {
            continue;
        }
        // Stays in range: there are as many slots as names, so an unplaced name implies a free
        // slot, and slots behind the cursor are all taken.
        while (occupied[cursor]) {
            ++cursor;
        }
        slot[cursor] = i;
        occupied[cursor] = true;
        // The old successor is taken over before the home slot is redirected; the other order
        // would link the slot to itself. Three names with home 1 give the chain 1, 2, 0, then 3 as
        // the end.
        next[cursor] = next[home[i]];
        next[home[i]] = cursor;
        ++cursor;
    }
    return prefixLength;
}

int32_t YNameListTable::Find(const YString& text, const char* const* names, int32_t n, const int32_t* slot,
                             const int32_t* next, int32_t prefixLength) {
    // When no name has this home, the slot holds another chain's overflow; the walk then compares
    // a few foreign names and still ends at n.
    for (int32_t s = static_cast<int32_t>(Hash(text, prefixLength) % static_cast<uint32_t>(n)); s != n; s = next[s]) {
        const char* name = names[slot[s]];
        if (name == nullptr) {
            continue;
        }
        const int32_t order =
            text.IsNarrow() ? CompareNoCase(text.NarrowText(), name) : CompareNoCase(text.WideText(), name);
        if (order == 0) {
            return slot[s];
        }
    }
    return -1;
}
