#pragma once
// The framework's text type: UTF-16 code units with a signed 32-bit length,
// kept in one of three storage kinds so that the common cases cost nothing:
//   Literal  a borrowed, zero-terminated 8-bit literal (bytes are codes 0..255),
//   Inline   an inline buffer inside the object,
//   Heap     a reference-counted heap block shared between copies.
// Any operation that changes characters first makes the text private and
// 16-bit (MakeWritable), so shared blocks and literals are never written.
//
// YString, YShortString and YTinyString are one layout with different inline
// capacities; their heap blocks are interchangeable.
#include "core/strings/YByteBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The one shared empty literal that every empty string points at.
inline constexpr char kYEmptyLiteral[1] = {0};

enum class YStringKind : int32_t { Literal = 0, Inline = 1, Heap = 2 };

// Block helpers shared by the family (YString.cpp).
namespace lh::detail {
char16_t* NewStringBlock(int32_t chars);
void AddStringRef(char16_t* text) noexcept;
void ReleaseStringBlock(char16_t* text) noexcept;
void WidenChars(char16_t* dst, const char* src, int32_t count) noexcept;
void CopyChars(char16_t* dst, const char16_t* src, int32_t count) noexcept;
void MoveChars(char16_t* dst, const char16_t* src, int32_t count) noexcept;
// a + b as a string length; throws std::bad_alloc beyond the largest string.
int32_t CheckedLength(int32_t a, int32_t b);

// Heap block header: the whole block's size in bytes and the reference
// count, which is only ever touched atomically. The text follows it.
struct StringBlockHeader {
    int32_t size;
    int32_t refs;
};

inline StringBlockHeader* HeaderOf(const char16_t* text) noexcept {
    return reinterpret_cast<StringBlockHeader*>(const_cast<char*>(reinterpret_cast<const char*>(text)) -
                                                sizeof(StringBlockHeader));
}

inline int32_t LoadRefs(const char16_t* text) noexcept {
    return std::atomic_ref<int32_t>(HeaderOf(text)->refs).load(std::memory_order_acquire);
}

// True when a block is private (count 1) and holds n characters.
inline bool HasPrivateRoom(const char16_t* text, int32_t n) noexcept {
    return 2 * static_cast<int64_t>(n) + 10 <= HeaderOf(text)->size && LoadRefs(text) == 1;
}

// Smallest power of two not below s (s >= 1): s - 1 smeared into every
// lower bit, plus 1. Shared by string blocks and array capacities.
constexpr uint32_t SmearToPowerOfTwo(uint32_t s) {
    s -= 1;
    s |= s >> 1;
    s |= s >> 2;
    s |= s >> 4;
    s |= s >> 8;
    s |= s >> 16;
    return s + 1;
}
}  // namespace lh::detail

// Storage and the storage-level operations shared by the whole family.
// N counts 16-bit units including the terminator.
template <int N>
class YStringStorage {
public:
    static constexpr int32_t kInlineUnits = N;
    static constexpr int32_t kMaxInlineLength = N - 1;
    // Blocks never exceed 2^30 bytes (8 header bytes and the terminator).
    static constexpr int32_t kMaxLength = 536870907;

    constexpr YStringStorage() noexcept : length_(0), kind_(YStringKind::Literal), narrow_(kYEmptyLiteral) {}
    YStringStorage(const YStringStorage& other) : YStringStorage() { CopyFrom(other); }
    YStringStorage(YStringStorage&& other) noexcept;
    YStringStorage& operator=(const YStringStorage& other) {
        CopyFrom(other);
        return *this;
    }
    YStringStorage& operator=(YStringStorage&& other) noexcept;
    ~YStringStorage() { Release(); }

    int32_t Length() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    YStringKind Kind() const { return kind_; }
    bool IsNarrow() const { return kind_ == YStringKind::Literal; }

    // The character at index (0 <= index <= Length(); index Length() gives
    // the terminator), whatever the storage kind.
    char16_t CharAt(int32_t index) const {
        return kind_ == YStringKind::Literal ? static_cast<char16_t>(static_cast<unsigned char>(narrow_[index]))
                                             : WideText()[index];
    }
    // The literal's bytes; only for the Literal kind.
    const char* NarrowText() const { return narrow_; }
    // The 16-bit text; only for the Inline and Heap kinds.
    const char16_t* WideText() const { return kind_ == YStringKind::Inline ? inline_ : heap_; }

    // Heap-block facts (0 for the other kinds): shown to tests and benchmarks.
    int32_t RefCount() const;
    int32_t BlockSize() const;
    // Characters the private storage holds without growing (0 for a literal).
    int32_t Capacity() const;

    // Smallest power-of-two block size holding n characters, header and
    // terminator included.
    static int32_t BlockSizeFor(int32_t n);

    // Resets to the empty literal, releasing any heap text.
    void Clear();
    // Borrows a zero-terminated 8-bit text that must outlive the string.
    void AssignLiteral(const char* text);
    void AssignLiteral(const char* text, int32_t length);
    // Private 16-bit copies of outside text.
    void AssignNarrow(const char* text);
    void AssignNarrow(const char* text, int32_t length);
    void AssignChars(const char16_t* text, int32_t length);

    // Copy by the family's rule: literals stay borrowed, texts that fit go
    // inline, longer heap texts share the block, longer inline texts get a
    // new block.
    template <int M>
    void CopyFrom(const YStringStorage<M>& other);

    void MakeWritable();
    void Reserve(int32_t n) {
        if ((kind_ == YStringKind::Inline && n <= N - 1) ||
            (kind_ == YStringKind::Heap && lh::detail::HasPrivateRoom(heap_, n))) {
            return;
        }
        ReserveSlow(n);
    }
    // The private text, made writable first; room for Capacity() characters.
    char16_t* WritableText();
    // For writers that filled WritableText() directly: sets the length and
    // writes the terminator. 0 <= n <= Capacity().
    void SetLength(int32_t n);

    template <int M>
    void Append(const YStringStorage<M>& other);
    void AppendChars(const char16_t* text, int32_t count);
    void AppendNarrow(const char* text, int32_t count);
    void AppendChar(char16_t c) {
        // The common cases, room in private storage, stay inline.
        if (kind_ == YStringKind::Inline && length_ < N - 1) {
            inline_[length_] = c;
            inline_[++length_] = 0;
        } else if (kind_ == YStringKind::Heap && lh::detail::HasPrivateRoom(heap_, length_ + 1)) {
            heap_[length_] = c;
            heap_[++length_] = 0;
        } else {
            AppendCharSlow(c);
        }
    }

    void Remove(int32_t start, int32_t count);
    template <int M>
    void Replace(int32_t start, int32_t count, const YStringStorage<M>& text);

    // Exact, character by character; an 8-bit literal equals the 16-bit text
    // with the same codes.
    template <int M>
    bool Equals(const YStringStorage<M>& other) const;

protected:
    template <int M>
    friend class YStringStorage;

    const char16_t* Text16() const { return kind_ == YStringKind::Inline ? inline_ : heap_; }
    char16_t* Text16() { return kind_ == YStringKind::Inline ? inline_ : heap_; }
    void Release() noexcept {
        if (kind_ == YStringKind::Heap) {
            lh::detail::ReleaseStringBlock(heap_);
        }
    }
    void AppendCharSlow(char16_t c);
    void ReserveSlow(int32_t n);
    void SetEmpty() noexcept {
        length_ = 0;
        kind_ = YStringKind::Literal;
        narrow_ = kYEmptyLiteral;
    }
    // Moves the text into new private storage with room for `room` chars.
    void Rehome(int32_t room);
    void AppendWidened(const char* text, int32_t count);
    // Clears, then makes private storage of `length` characters (terminated)
    // for the caller to fill; an empty length leaves the empty literal.
    char16_t* PrepareAssign(int32_t length);
    // Copies count characters of other from start into this empty string.
    template <int M>
    void AssignSlice(const YStringStorage<M>& other, int32_t start, int32_t count);

    int32_t length_;
    YStringKind kind_;
    union {
        const char* narrow_;
        char16_t* heap_;
        char16_t inline_[N];
    };
};

template <int N>
template <int M>
void YStringStorage<N>::CopyFrom(const YStringStorage<M>& other) {
    if (static_cast<const void*>(&other) == static_cast<const void*>(this)) {
        return;
    }
    Release();
    SetEmpty();
    if (other.kind_ == YStringKind::Literal) {
        narrow_ = other.narrow_;
        length_ = other.length_;
        return;
    }
    const int32_t length = other.length_;
    if (length <= N - 1) {
        lh::detail::CopyChars(inline_, other.Text16(), length);
        inline_[length] = 0;
        kind_ = YStringKind::Inline;
    } else if (other.kind_ == YStringKind::Heap) {
        lh::detail::AddStringRef(other.heap_);
        heap_ = other.heap_;
        kind_ = YStringKind::Heap;
    } else {
        char16_t* block = lh::detail::NewStringBlock(length);
        lh::detail::CopyChars(block, other.inline_, length);
        block[length] = 0;
        heap_ = block;
        kind_ = YStringKind::Heap;
    }
    length_ = length;
}

template <int N>
template <int M>
void YStringStorage<N>::Append(const YStringStorage<M>& other) {
    if (other.length_ == 0) {
        return;
    }
    if (static_cast<const void*>(&other) == static_cast<const void*>(this)) {
        YStringStorage<M> copy(other);
        Append(copy);
        return;
    }
    if (other.kind_ == YStringKind::Literal) {
        AppendNarrow(other.narrow_, other.length_);
    } else {
        AppendChars(other.Text16(), other.length_);
    }
}

template <int N>
template <int M>
void YStringStorage<N>::Replace(int32_t start, int32_t count, const YStringStorage<M>& text) {
    if (static_cast<const void*>(&text) == static_cast<const void*>(this)) {
        YStringStorage<M> copy(text);
        Replace(start, count, copy);
        return;
    }
    Remove(start, count);
    if (start < 0) {
        start = 0;
    }
    if (start > length_) {
        start = length_;
    }
    const int32_t add = text.length_;
    Reserve(lh::detail::CheckedLength(length_, add));
    char16_t* t = Text16();
    // Tail (with terminator) up by the inserted length, then the gap.
    lh::detail::MoveChars(t + start + add, t + start, length_ - start + 1);
    if (text.kind_ == YStringKind::Literal) {
        lh::detail::WidenChars(t + start, text.narrow_, add);
    } else {
        lh::detail::CopyChars(t + start, text.Text16(), add);
    }
    length_ += add;
}

template <int N>
template <int M>
bool YStringStorage<N>::Equals(const YStringStorage<M>& other) const {
    if (length_ != other.length_) {
        return false;
    }
    if (kind_ != YStringKind::Literal && other.kind_ != YStringKind::Literal) {
        return std::memcmp(Text16(), other.Text16(), sizeof(char16_t) * static_cast<size_t>(length_)) == 0;
    }
    if (kind_ == YStringKind::Literal && other.kind_ == YStringKind::Literal) {
        return std::memcmp(narrow_, other.narrow_, static_cast<size_t>(length_)) == 0;
    }
    for (int32_t i = 0; i < length_; ++i) {
        if (CharAt(i) != other.CharAt(i)) {
            return false;
        }
    }
    return true;
}

template <int N>
template <int M>
void YStringStorage<N>::AssignSlice(const YStringStorage<M>& other, int32_t start, int32_t count) {
    if (other.kind_ == YStringKind::Literal) {
        AssignNarrow(other.narrow_ + start, count);
    } else {
        AssignChars(other.Text16() + start, count);
    }
}

extern template class YStringStorage<60>;
extern template class YStringStorage<24>;
extern template class YStringStorage<4>;

class YTinyString;
class YShortString;
class YStringArray;
class YCharFilter;

class YString : public YStringStorage<60> {
public:
    YString() noexcept = default;
    YString(const YString&) = default;
    YString(YString&&) noexcept = default;
    YString& operator=(const YString&) = default;
    YString& operator=(YString&&) noexcept = default;

    // A borrowed literal; the text must outlive every copy.
    static YString Literal(const char* text);
    static YString Literal(const char* text, int32_t length);
    // Private copies.
    static YString FromCString(const char* text);
    static YString FromUtf16(const char16_t* text);
    static YString FromUtf16(const char16_t* text, int32_t length);

    void Assign(const YString& other) { *this = other; }
    void AssignTiny(const YTinyString& other);
    void AssignShort(const YShortString& other);

    YString Mid(int32_t start, int32_t count) const;

    // In-place editing. Each makes the text private first (also when
    // nothing changes), keeps the order of what stays and never shrinks the
    // storage.
    void MakeLower();
    void FoldAccents();
    // Returns how many characters were replaced; an empty string is left
    // as it is.
    int32_t TranslateChar(char16_t from, char16_t to);
    // Whitespace here is every code 0 to 32.
    void TrimLeft();
    void TrimRight();
    // As TrimLeft and TrimRight, and digits go too: " 12 Gain 3" loses
    // " 12 " on the left, "Gain 3 " loses " 3 " on the right.
    void TrimLeftDigits();
    void TrimRightDigits();
    void RemoveWhitespace();
    // Removes codes 1 to 31 except tab and line feed.
    void RemoveControlChars();
    void KeepLettersAndDigits();
    void KeepCharsIf(const YCharFilter& filter);

    // Searches with A-Z folded on both sides; -1 when nothing is found. A
    // negative start counts as 0.
    int32_t FindNoCase(const YString& pattern, int32_t start) const;
    // The last match at or before start (cut to length - pattern length).
    int32_t FindLastNoCase(const YString& pattern, int32_t start) const;
    // Replaces every occurrence of c (either case for a letter) by text;
    // the inserted text is never searched. Returns the count.
    int32_t ReplaceChar(char16_t c, const YString& text);

    // Appends the pieces between separators to array: 'a,,b' gives 'a', '',
    // 'b'; a separator at the very end adds no empty piece.
    void Split(char16_t separator, YStringArray& array) const;
    void SplitAtWhitespace(YStringArray& array) const;

    // Up to count characters from start against other from otherStart,
    // accent and case folded (NoCase) or accent folded only (NoAccent).
    int32_t CompareNoCase(int32_t start, const YString& other, int32_t otherStart, int32_t count) const;
    int32_t CompareNoAccent(int32_t start, const YString& other, int32_t otherStart, int32_t count) const;

    // The leading decimal number (commas count as full stops); 0 when none.
    // Locale-free.
    double ToDouble() const;

    // The text as 8-bit bytes: a literal is borrowed, a 16-bit text copied
    // (codes above 255 through FoldAccentedChar, then their low byte).
    YByteBuffer ToNarrowBuffer(bool terminate) const;
    // The same bytes written to out (Length() of them, no terminator).
    void CopyNarrowTo(char* out) const;
    // The text as UTF-16: a 16-bit text is borrowed (the string must stay
    // alive and unchanged while the buffer is used), a literal widened.
    // Sizes are in bytes.
    YByteBuffer ToWideBuffer(bool terminate) const;

    YString& operator+=(const YString& other) {
        Append(other);
        return *this;
    }
    YString& operator+=(char16_t c) {
        AppendChar(c);
        return *this;
    }
    friend bool operator==(const YString& a, const YString& b) { return a.Equals(b); }
};

// The array's strings with separator between each two; empty for none.
YString JoinStrings(const YStringArray& array, const YString& separator);
YString ConcatStrings(const YStringArray& array);
// "first - second" for display names made of a group and an item; no second
// hyphen when first already ends with "- ".
YString JoinWithDash(const YString& first, const YString& second);

// A borrowed literal carrying its length: "Index out of range."_ys.
inline YString operator""_ys(const char* text, std::size_t length) {
    return YString::Literal(text, static_cast<int32_t>(length));
}

class YShortString : public YStringStorage<24> {
public:
    YShortString() noexcept = default;
    YShortString(const YShortString&) = default;
    YShortString(YShortString&&) noexcept = default;
    YShortString& operator=(const YShortString&) = default;
    YShortString& operator=(YShortString&&) noexcept = default;

    void Assign(const YString& other);
    void Copy(const YShortString& other) { *this = other; }
    // As YString::TranslateChar.
    int32_t TranslateChar(char16_t from, char16_t to);
};

class YTinyString : public YStringStorage<4> {
public:
    YTinyString() noexcept = default;
    YTinyString(const YTinyString&) = default;
    YTinyString(YTinyString&&) noexcept = default;
    YTinyString& operator=(const YTinyString&) = default;
    YTinyString& operator=(YTinyString&&) noexcept = default;

    void Assign(const YString& other);
    void Copy(const YTinyString& other) { *this = other; }
};

static_assert(sizeof(YString) == 128);
static_assert(sizeof(YShortString) == 56);
static_assert(sizeof(YTinyString) == 16);
