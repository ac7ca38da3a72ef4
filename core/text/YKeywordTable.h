#pragma once
// A fixed list of keywords looked up by text: the index of the keyword
// equal to a text (case and accents ignored, whole words), or -1. The slots
// are hashed over a prefix of the text whose length the table picks when it
// is built, so that few keywords share a slot; colliding keywords are
// chained into the slots no keyword hashes to.
//
// Tables are built once, in the constructor (make them function-local
// statics: their thread-safe initialisation is the only lock), and only
// read afterwards, from any thread.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"

class YKeywordTable {
public:
    // names must outlive the table (string literals).
    YKeywordTable(const char* const* names, int32_t count);
    template <int32_t N>
    explicit YKeywordTable(const char* const (&names)[N]) : YKeywordTable(names, N) {}
    YKeywordTable(const YKeywordTable&) = delete;
    YKeywordTable& operator=(const YKeywordTable&) = delete;

    int32_t Find(const YString& text) const;
    int32_t GetCount() const { return count_; }
    const char* GetName(int32_t index) const { return names_[index]; }
    // The prefix length the build chose.
    int32_t GetPrefixLength() const { return prefix_; }
    // The slot a text hashes to over its first prefix characters.
    static uint32_t SlotOf(const YString& text, int32_t prefix, int32_t slots);

private:
    struct Slot {
        int32_t index;  // keyword in this slot, -1 when none
        int32_t next;   // next slot of the chain, count_ at the end
    };
    void Build();

    const char* const* names_;
    int32_t count_;
    int32_t prefix_ = 1;
    YArray<Slot> slots_;
};
