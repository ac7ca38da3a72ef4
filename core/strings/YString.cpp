/*
 * Implements strings whose text sits in one of three places: a borrowed 8-bit literal, the inline
 * array, or a reference-counted heap block. Reads work on any of them, but changes first go
 * through MakeWritable or Reserve, which move literal or shared text into private storage. The
 * pointers for literal and heap text overlay the inline array, so the order of reads and writes
 * matters whenever the kind changes.
 */
#include "core/strings/YString.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lh::detail {
namespace {

using BlockHeader = StringBlockHeader;
// The text begins right after this header; the 10 in BlockSizeFor and Capacity is these 8 bytes
// plus 2 for the terminating zero.
static_assert(sizeof(BlockHeader) == 8);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free);

char16_t* TextOf(BlockHeader* header) {
    return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(header) + sizeof(BlockHeader));
}

std::atomic_ref<int32_t> Refs(const char16_t* text) { return std::atomic_ref<int32_t>(HeaderOf(text)->refs); }

int32_t StringLength(const char* text) {
    const size_t n = std::strlen(text);
    // Checked while still size_t, since a huge length could wrap when narrowed to int32_t.
    if (n > static_cast<size_t>(YString::kMaxLength)) {
        throw std::bad_alloc();
    }
    return static_cast<int32_t>(n);
}

int32_t StringLength(const char16_t* text) {
    const char16_t* p = text;
    while (*p != 0) {
        ++p;
    }
    if (p - text > YString::kMaxLength) {
        throw std::bad_alloc();
    }
    return static_cast<int32_t>(p - text);
}

}  // namespace

int32_t CheckedLength(int32_t a, int32_t b) {
    // Added in 64 bits, so two large lengths cannot overflow before the limit is tested.
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > YString::kMaxLength) {
        throw std::bad_alloc();
    }
    return static_cast<int32_t>(sum);
}

char16_t* NewStringBlock(int32_t chars) {
    // The new text is uninitialised; the caller writes the characters and the terminator.
    const int32_t size = YString::BlockSizeFor(chars);
    void* memory = std::malloc(static_cast<size_t>(size));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    auto* header = static_cast<BlockHeader*>(memory);
    header->size = size;
    header->refs = 1;  // not yet shared: no other thread can see it
    return TextOf(header);
}

// Relaxed is enough here: the caller already holds a reference, so the block cannot vanish, and no
// other data is published by the count.
void AddStringRef(char16_t* text) noexcept { Refs(text).fetch_add(1, std::memory_order_relaxed); }

void ReleaseStringBlock(char16_t* text) noexcept {
    BlockHeader* header = HeaderOf(text);
    // acq_rel: the thread that frees must see every other owner's writes.
    if (Refs(text).fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::free(header);
    }
}

// Grows a private block (count 1) so that it holds n characters.
char16_t* GrowStringBlock(char16_t* text, int32_t n) {
    const int32_t size = YString::BlockSizeFor(n);
    if (HeaderOf(text)->size >= size) {
        return text;
    }
    // The block may move, so the caller must store the returned pointer. If realloc fails, the old
    // block stays valid and the string is unchanged.
    void* memory = std::realloc(HeaderOf(text), static_cast<size_t>(size));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    auto* header = static_cast<BlockHeader*>(memory);
    header->size = size;
    return TextOf(header);
}

int32_t StringBlockSize(const char16_t* text) { return HeaderOf(text)->size; }

int32_t StringRefCount(const char16_t* text) { return LoadRefs(text); }

void WidenChars(char16_t* dst, const char* src, int32_t count) noexcept {
    for (int32_t i = 0; i < count; ++i) {
        // Going through unsigned char keeps byte E9 as 00E9; a signed char would widen to FFE9.
        dst[i] = static_cast<unsigned char>(src[i]);
    }
}

void CopyChars(char16_t* dst, const char16_t* src, int32_t count) noexcept {
    if (count > 0) {
        std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(char16_t));
    }
}

void MoveChars(char16_t* dst, const char16_t* src, int32_t count) noexcept {
    if (count > 0) {
        // Source and target may overlap, as when Remove closes a gap, hence memmove instead of
        // memcpy.
        std::memmove(dst, src, static_cast<size_t>(count) * sizeof(char16_t));
    }
}

}  // namespace lh::detail

using namespace lh::detail;

template <int N>
YStringStorage<N>::YStringStorage(YStringStorage&& other) noexcept : YStringStorage() {
    *this = static_cast<YStringStorage&&>(other);
}

template <int N>
YStringStorage<N>& YStringStorage<N>::operator=(YStringStorage&& other) noexcept {
    if (&other == this) {
        return *this;
    }
    Release();
    length_ = other.length_;
    kind_ = other.kind_;
    if (kind_ == YStringKind::Inline) {
        // The extra character is the terminating zero.
        CopyChars(inline_, other.inline_, length_ + 1);
    } else if (kind_ == YStringKind::Heap) {
        // The reference passes over with the pointer, so the count does not change.
        heap_ = other.heap_;
    } else {
        narrow_ = other.narrow_;
    }
    // Not Clear, which would also release the block that now belongs to this string.
    other.SetEmpty();
    return *this;
}

template <int N>
int32_t YStringStorage<N>::RefCount() const {
    return kind_ == YStringKind::Heap ? StringRefCount(heap_) : 0;
}

template <int N>
int32_t YStringStorage<N>::BlockSize() const {
    return kind_ == YStringKind::Heap ? StringBlockSize(heap_) : 0;
}

template <int N>
int32_t YStringStorage<N>::Capacity() const {
    if (kind_ == YStringKind::Inline) {
        return N - 1;
    }
    // The inverse of BlockSizeFor: a 64-byte block holds (64 - 10) / 2 = 27 characters. A literal
    // reports 0 because it cannot be written in place.
    return kind_ == YStringKind::Heap ? (StringBlockSize(heap_) - 10) / 2 : 0;
}

template <int N>
int32_t YStringStorage<N>::BlockSizeFor(int32_t n) {
    if (n < 0 || n > kMaxLength) {
        throw std::bad_alloc();
    }
    // Two bytes per character plus header and terminator: 60 characters need 130 bytes before
    // rounding.
    return static_cast<int32_t>(SmearToPowerOfTwo(static_cast<uint32_t>(2 * n + 10)));
}

template <int N>
void YStringStorage<N>::Clear() {
    Release();
    SetEmpty();
}

template <int N>
void YStringStorage<N>::AssignLiteral(const char* text) {
    AssignLiteral(text, StringLength(text));
}

template <int N>
void YStringStorage<N>::AssignLiteral(const char* text, int32_t length) {
    Release();
    // Only the pointer is kept, so the text must outlive this string and whatever still borrows
    // it.
    narrow_ = text;
    kind_ = YStringKind::Literal;
    length_ = length;
}

template <int N>
void YStringStorage<N>::AssignNarrow(const char* text) {
    AssignNarrow(text, StringLength(text));
}

template <int N>
void YStringStorage<N>::AssignNarrow(const char* text, int32_t length) {
    // PrepareAssign drops the old text first, so the source must not lie in this string's own
    // storage.
    char16_t* dst = PrepareAssign(length);
    WidenChars(dst, text, length_);
}

template <int N>
void YStringStorage<N>::AssignChars(const char16_t* text, int32_t length) {
    char16_t* dst = PrepareAssign(length);
    CopyChars(dst, text, length_);
}

template <int N>
char16_t* YStringStorage<N>::PrepareAssign(int32_t length) {
    // Cleared before allocating: if NewStringBlock throws, the string is left empty but valid.
    Clear();
    if (length <= 0) {
        return inline_;
    }
    char16_t* dst = inline_;
    // One place is kept for the terminator: with N = 24, 23 characters stay inline and 24 go to
    // the heap.
    if (length > N - 1) {
        dst = NewStringBlock(length);
        heap_ = dst;
        kind_ = YStringKind::Heap;
    } else {
        kind_ = YStringKind::Inline;
    }
    dst[length] = 0;
    length_ = length;
    return dst;
}

template <int N>
void YStringStorage<N>::Rehome(int32_t room) {
    const int32_t length = length_;
    if (room < length) {
        room = length;
    }
    if (kind_ == YStringKind::Inline && room <= N - 1) {
        return;
    }
    // The source pointer overlays the inline storage: read it before writing.
    const char* narrow = kind_ == YStringKind::Literal ? narrow_ : nullptr;
    char16_t* oldBlock = kind_ == YStringKind::Heap ? heap_ : nullptr;
    char16_t* dst = inline_;
    char16_t* block = nullptr;
    if (room > N - 1) {
        // Allocated before any member changes, so a throw leaves the string as it was.
        block = NewStringBlock(room);
        dst = block;
    }
    if (narrow != nullptr) {
        WidenChars(dst, narrow, length);
    } else {
        // A short text in a shared block may move inline. That copy overwrites heap_, which is why
        // the block's address was saved in oldBlock.
        CopyChars(dst, kind_ == YStringKind::Inline ? inline_ : oldBlock, length);
    }
    dst[length] = 0;
    if (block != nullptr) {
        // Set only after the copy, because storing heap_ overwrites the start of the inline text.
        heap_ = block;
        kind_ = YStringKind::Heap;
    } else {
        kind_ = YStringKind::Inline;
    }
    if (oldBlock != nullptr) {
        // Released last: if this was the final reference, the block had to live until its text was
        // copied.
        ReleaseStringBlock(oldBlock);
    }
}

template <int N>
void YStringStorage<N>::MakeWritable() {
    // A count of 1 means this string is the sole owner, so writing in place cannot alter another
    // string.
    if (kind_ == YStringKind::Inline || (kind_ == YStringKind::Heap && StringRefCount(heap_) == 1)) {
        return;
    }
    Rehome(length_);
}

template <int N>
void YStringStorage<N>::ReserveSlow(int32_t n) {
    if (n < length_) {
        n = length_;
    }
    // Only a private block may be grown in place; realloc could move a shared one away from its
    // other owners.
    if (kind_ == YStringKind::Heap && StringRefCount(heap_) == 1) {
        heap_ = GrowStringBlock(heap_, n);
        return;
    }
    Rehome(n);
}

template <int N>
char16_t* YStringStorage<N>::WritableText() {
    MakeWritable();
    return Text16();
}

template <int N>
void YStringStorage<N>::SetLength(int32_t n) {
    MakeWritable();
    // Read after MakeWritable, since a literal's capacity would be 0. The length is clamped and
    // never grows the storage: with N = 24, asking an inline string for 40 gives 23. Characters
    // past the old length are whatever the storage held.
    const int32_t capacity = Capacity();
    if (n < 0) {
        n = 0;
    }
    if (n > capacity) {
        n = capacity;
    }
    Text16()[n] = 0;
    length_ = n;
}

template <int N>
void YStringStorage<N>::AppendChars(const char16_t* text, int32_t count) {
    if (count <= 0) {
        return;
    }
    // Text taken from this string's own storage must survive the growth.
    if (kind_ != YStringKind::Literal) {
        // Compared as integers, because ordering pointers into unrelated arrays is not defined.
        const auto address = reinterpret_cast<uintptr_t>(text);
        const auto own = reinterpret_cast<uintptr_t>(Text16());
        if (address >= own && address <= own + sizeof(char16_t) * static_cast<size_t>(length_)) {
            // Reserve may move or free the storage text points into, so the piece is copied out
            // first. The copy has storage of its own, so the nested call does not come back here.
            YStringStorage copy;
            copy.AssignChars(text, count);
            AppendChars(copy.Text16(), count);
            return;
        }
    }
    const int32_t length = CheckedLength(length_, count);
    Reserve(length);
    char16_t* t = Text16();
    CopyChars(t + length_, text, count);
    t[length] = 0;
    length_ = length;
}

template <int N>
void YStringStorage<N>::AppendNarrow(const char* text, int32_t count) {
    if (count <= 0) {
        return;
    }
    // A literal never moves, so text taken from our own literal stays valid.
    Reserve(CheckedLength(length_, count));
    AppendWidened(text, count);
}

template <int N>
void YStringStorage<N>::AppendWidened(const char* text, int32_t count) {
    // Expects writable storage with room for count more characters and the terminator; it checks
    // nothing itself.
    char16_t* t = Text16();
    WidenChars(t + length_, text, count);
    length_ += count;
    t[length_] = 0;
}

template <int N>
void YStringStorage<N>::AppendCharSlow(char16_t c) {
    Reserve(CheckedLength(length_, 1));
    char16_t* t = Text16();
    t[length_] = c;
    ++length_;
    t[length_] = 0;
}

template <int N>
void YStringStorage<N>::Remove(int32_t start, int32_t count) {
    if (start < 0) {
        return;
    }
    // Written as a subtraction so that a huge count cannot overflow. A start past the end makes
    // count negative, and the next test returns.
    if (count > length_ - start) {
        count = length_ - start;
    }
    if (count < 1) {
        return;
    }
    MakeWritable();
    char16_t* t = Text16();
    // The + 1 carries the terminator along: removing 2 at 1 from "abcdef" moves the 4 characters
    // "def" and zero, giving "adef".
    MoveChars(t + start, t + start + count, length_ - start - count + 1);
    length_ -= count;
}

// The member bodies exist only here, so a further inline size needs its own line in this list.
template class YStringStorage<60>;
template class YStringStorage<24>;
template class YStringStorage<4>;

YString YString::Literal(const char* text) {
    YString s;
    s.AssignLiteral(text);
    return s;
}

YString YString::Literal(const char* text, int32_t length) {
    YString s;
    s.AssignLiteral(text, length);
    return s;
}

YString YString::FromCString(const char* text) {
    YString s;
    // Copies the characters, unlike Literal, so the source may go away afterwards.
    s.AssignNarrow(text);
    return s;
}

YString YString::FromUtf16(const char16_t* text) { return FromUtf16(text, StringLength(text)); }

YString YString::FromUtf16(const char16_t* text, int32_t length) {
    YString s;
    s.AssignChars(text, length);
    return s;
}

void YString::AssignTiny(const YTinyString& other) { CopyFrom(other); }

void YString::AssignShort(const YShortString& other) { CopyFrom(other); }

YString YString::Mid(int32_t start, int32_t count) const {
    const bool fromStart = start <= 0;
    if (start < 0) {
        start = 0;
    }
    // Limits count to what remains: on 5 characters, Mid(3, 10) gives the last 2. A negative start
    // becomes 0 without shortening count, so Mid(-2, 3) gives the first 3.
    if (count > length_ - start) {
        count = length_ - start;
    }
    YString result;
    if (count < 1) {
        return result;
    }
    if (fromStart && count == length_) {
        result = *this;
    } else {
        result.AssignSlice(*this, start, count);
    }
    return result;
}

void YShortString::Assign(const YString& other) { CopyFrom(other); }

void YTinyString::Assign(const YString& other) { CopyFrom(other); }
