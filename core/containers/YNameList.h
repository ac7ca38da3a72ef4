#pragma once
// A fixed list of N constant names (the choices of an enumerated setting)
// that turns a name back into its index. Matching ignores A-Z case and
// accents; a text not in the list gives -1, which callers replace by a
// default of their own. A small chained hash table over a prefix of each
// name is built on the first search and never changes afterwards.
#include "core/strings/YString.h"

#include <cstdint>
#include <mutex>

// The list-length independent part: hashing, building and searching.
class YNameListTable {
public:
    // Hash of a text over its first prefixLength characters, as a home slot.
    static uint32_t Hash(const YString& text, int32_t prefixLength);
    static uint32_t Hash(const char* name, int32_t prefixLength);

protected:
    [[noreturn]] static void ThrowIndexOutOfRange();
    // Fills slot, next (n entries each) and returns the prefix length.
    static int32_t Build(const char* const* names, int32_t n, int32_t* slot, int32_t* next);
    static int32_t Find(const YString& text, const char* const* names, int32_t n, const int32_t* slot,
                        const int32_t* next, int32_t prefixLength);
};

template <int N>
class YNameList : private YNameListTable {
    static_assert(N >= 1);

public:
    // names: N zero-terminated texts in index order (a null entry has no
    // text and matches nothing). The list neither copies nor owns them.
    explicit YNameList(const char* const (&names)[N]) : names_(names) {}
    YNameList(const YNameList&) = delete;
    YNameList& operator=(const YNameList&) = delete;

    // The index of the name equal to text, or -1. Safe on several threads,
    // also for the first call, which builds the table.
    int32_t Find(const YString& text) const {
        EnsureBuilt();
        return YNameListTable::Find(text, names_, N, slot_, next_, prefixLength_);
    }

    // The name that a setting with this index is written as. A bad index
    // (such as the -1 of a failed Find) throws "Index out of range." rather
    // than reading outside the list; an entry without text gives "".
    const char* NameAt(int32_t index) const {
        if (index < 0 || index >= N) {
            ThrowIndexOutOfRange();
        }
        return names_[index] != nullptr ? names_[index] : "";
    }
    // The built table: the number of leading characters hashed; slot[s],
    // the index of the name in slot s; next[s], the slot after s on its
    // chain, or N.
    int32_t PrefixLength() const {
        EnsureBuilt();
        return prefixLength_;
    }
    int32_t SlotAt(int32_t s) const {
        EnsureBuilt();
        return slot_[s];
    }
    int32_t NextAt(int32_t s) const {
        EnsureBuilt();
        return next_[s];
    }

private:
    void EnsureBuilt() const {
        std::call_once(built_, [this] { prefixLength_ = Build(names_, N, slot_, next_); });
    }

    const char* const* names_;
    mutable std::once_flag built_;
    mutable int32_t slot_[N] = {};
    mutable int32_t next_[N] = {};
    mutable int32_t prefixLength_ = 0;
};
