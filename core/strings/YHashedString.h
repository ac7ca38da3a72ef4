#pragma once
// The name key of settings, XML names and parameter look-ups: a text with
// its 32-bit hash (Jenkins one-at-a-time, A-Z folded), so that searches
// compare one integer first and the text only when the integers agree.
#include "core/strings/YString.h"

#include <cstddef>
#include <cstdint>

namespace lh::detail {

constexpr uint32_t HashStep(uint32_t h, uint32_t c) {
    if (c >= 'A' && c <= 'Z') {
        c += 32;
    }
    h += c;
    h += h << 10;
    h ^= h >> 6;
    return h;
}

constexpr uint32_t HashFinish(uint32_t h) {
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// A string literal as a template argument, for keys hashed at compile time.
template <size_t K>
struct HashedLiteral {
    char text[K];
    constexpr HashedLiteral(const char (&s)[K]) {
        for (size_t i = 0; i < K; ++i) {
            text[i] = s[i];
        }
    }
};

}  // namespace lh::detail

// The hash of a text; 8-bit characters enter as their byte values, so a text
// hashes the same in every storage kind. The empty text hashes to 0.
constexpr uint32_t HashName(const char* text, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        h = lh::detail::HashStep(h, static_cast<unsigned char>(text[i]));
    }
    return lh::detail::HashFinish(h);
}
constexpr uint32_t HashName(const char16_t* text, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        h = lh::detail::HashStep(h, text[i]);
    }
    return lh::detail::HashFinish(h);
}
template <int N>
uint32_t HashName(const YStringStorage<N>& text) {
    const auto n = static_cast<size_t>(text.Length());
    return text.IsNarrow() ? HashName(text.NarrowText(), n) : HashName(text.WideText(), n);
}

class YHashedString {
public:
    YHashedString() noexcept = default;
    explicit YHashedString(const YString& text) { Set(text); }

    // A key written in the program: borrows the literal and takes the hash
    // computed when the program was built (see operator""_yh).
    static YHashedString Constant(const char* literal, int32_t length, uint32_t hash);

    void Set(const YString& text);
    void Set(const YShortString& text);
    // Borrows a zero-terminated 8-bit text that must outlive the key.
    void FromText(const char* text);

    uint32_t Hash() const { return hash_; }
    const YShortString& Text() const { return text_; }

    // 0 when equal (same hash and texts equal by CompareNoCase); callers
    // use only whether the result is 0.
    int32_t Compare(const YHashedString& other) const;
    friend bool operator==(const YHashedString& a, const YHashedString& b) { return a.Compare(b) == 0; }

private:
    uint32_t hash_ = 0;
    YShortString text_;
};

// "name"_yh: a constant key whose hash is computed by the compiler.
template <lh::detail::HashedLiteral S>
YHashedString operator""_yh() {
    static constexpr uint32_t kHash = HashName(S.text, sizeof(S.text) - 1);
    return YHashedString::Constant(S.text, static_cast<int32_t>(sizeof(S.text) - 1), kHash);
}
