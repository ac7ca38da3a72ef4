#pragma once

#include <atomic>
#include <cstdint>

#include "core/containers/YArray.h"

// Reverse table of a code page: character to byte, in 32 buckets chosen by
// the character's low five bits, each a short sorted array searched by
// bisection. Empty until the first insertion.
class YCharByteMap {
public:
    struct Pair {
        uint16_t character;
        uint8_t byte;
    };
    using Bucket = YArray<Pair, 4>;
    static constexpr int32_t kBuckets = 32;

    constexpr YCharByteMap() = default;
    ~YCharByteMap() { Clear(); }
    YCharByteMap(const YCharByteMap&) = delete;
    YCharByteMap& operator=(const YCharByteMap&) = delete;

    // Adds the pair at its sorted place; a character already present keeps
    // its first byte.
    void Insert(uint16_t character, uint8_t byte);
    // The byte of character; false when the map has none.
    bool Find(uint16_t character, uint8_t& byte) const;
    // Frees the buckets; the map is empty again.
    void Clear() noexcept;

    bool IsEmpty() const { return bucketCount == 0; }
    int32_t GetPairCount() const { return pairCount; }

private:
    Bucket* buckets = nullptr;
    int32_t bucketCapacity = 0;
    int32_t bucketCount = 0;
    int32_t mask = kBuckets - 1;
    int32_t pairCount = 0;
};

// One single-byte code page: the names it answers to, the characters of the
// bytes 0x80 to 0xFF (U+FFFD where the code page defines none) and the
// reverse table, built on the first encoding. The 28 records are generated
// by scripts/gen-codepages into YCodePageTables.cpp.
struct YCodePage {
    static constexpr int32_t kCount = 28;
    static constexpr int32_t kNameSlots = 7;
    static constexpr char16_t kUndefined = 0xFFFD;

    const char* names[kNameSlots];
    char16_t upper[128];
    YCharByteMap reverse;
    std::atomic<bool> reverseBuilt = false;

    static YCodePage sPages[kCount];

    const char* GetName() const { return names[0]; }
    // The character of a byte; 0 stays 0 (the end of a text).
    char16_t DecodeByte(uint8_t byte) const { return byte < 0x80 ? char16_t(byte) : upper[byte - 0x80]; }
    // The byte of a character; false when the code page cannot write it.
    bool EncodeChar(char16_t c, uint8_t& byte);

    // Empties every reverse table (at shutdown); the next encoding builds its
    // table again.
    static void ClearReverseTables();

private:
    void BuildReverse();
};
