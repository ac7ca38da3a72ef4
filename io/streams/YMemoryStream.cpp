/*
 * Serves stream calls from memory or from a bounded part of another stream. The memory stream
 * reads its bytes where they lie, while writes pass through Reserve, which decides whether to stay
 * in place, grow, or first move to an owned buffer. The borrowed_ and writable_ flags steer that
 * choice, and borrowed_ also tells whether the stream frees the bytes. The size stream keeps its
 * own position within the window and forwards calls to its source, cutting reads at the limit and
 * throwing on writes beyond it.
 */
#include "io/streams/YMemoryStream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The smallest power of two that is at least n (n itself below 3).
int64_t RoundUpToPowerOfTwo(int64_t n) {
    return n < 3 ? n : static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(n)));
}

}  // namespace

YMemoryStream::~YMemoryStream() { Clear(); }

void YMemoryStream::Clear() {
    if (!borrowed_) std::free(data_);
    data_ = nullptr;
    capacity_ = size_ = position_ = 0;
    borrowed_ = writable_ = false;
}

void YMemoryStream::Attach(const void* buffer, int64_t size) {
    Clear();
    data_ = static_cast<uint8_t*>(const_cast<void*>(buffer));
    capacity_ = size_ = size;
    borrowed_ = true;
}

void YMemoryStream::AttachWritable(void* buffer, int64_t size) {
    Attach(buffer, size);
    writable_ = true;
}

// Called only while the buffer is borrowed, which is why the old pointer is dropped without being
// freed. The capacity must be at least size_, since that many bytes are copied.
void YMemoryStream::MoveToOwnBuffer(int64_t capacity) {
    auto* fresh = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(capacity, 1))));
    if (!fresh) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(fresh, data_, static_cast<size_t>(size_));
    data_ = fresh;
    capacity_ = capacity;
    borrowed_ = writable_ = false;
}

void YMemoryStream::Reserve(int64_t end) {
    if (borrowed_ && !writable_) {
        MoveToOwnBuffer(std::max(end, capacity_));
        return;
    }
    if (end <= capacity_) return;
    // The first allocation takes exactly what is asked, later ones round up: writing 100 bytes
    // gives a capacity of 100, and one byte more gives 128.
    const int64_t capacity = capacity_ == 0 ? end : std::max(RoundUpToPowerOfTwo(end), capacity_);
    if (borrowed_) {
        MoveToOwnBuffer(capacity);
        return;
    }
    // On failure realloc leaves the old block alive, and data_ still points to it for Clear to
    // free.
    auto* grown = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(capacity)));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
}

void YMemoryStream::Write(const void* data, int64_t size) {
    if (size < 0) ThrowStreamError("Trying to write a block of negative size.", 0);
    if (size == 0) return;
    Reserve(std::max(size_, position_ + size));
    std::memcpy(data_ + position_, data, static_cast<size_t>(size));
    position_ += size;
    size_ = std::max(size_, position_);
}

int64_t YMemoryStream::Read(void* buffer, int64_t size) { return ReadFromBlock(data_, size_, position_, buffer, size); }

uint8_t YMemoryStream::ReadLine(char* buffer, int64_t size) {
    if (size < 0) ThrowStreamError("Trying to read a string of negative size.", 0);
    if (size == 0) return kLinePartial;  // no room even for the terminator
    int64_t stored = 0;
    if (position_ >= size_) {
        buffer[0] = 0;
        return kLineNoData;
    }
    while (position_ < size_) {
        // The room check comes before a byte is taken, so a long line loses nothing: with size 4,
        // "abcdef" is read as "abc", partial, and then as "def".
        if (stored + 1 >= size) {
            buffer[stored] = 0;
            return kLinePartial;
        }
        const char c = static_cast<char>(data_[position_++]);
        if (c == '\r') continue;
        if (c == '\n') break;
        buffer[stored++] = c;
    }
    buffer[stored] = 0;
    return kLineRead;
}

int64_t YMemoryStream::Seek(int64_t offset, int32_t origin) {
    position_ = ClampedSeekTarget(offset, origin, position_, size_);
    return position_;
}

YByteBuffer YMemoryStream::TakeBuffer() {
    YByteBuffer result;
    if (!borrowed_ && data_ && size_ > 0 && size_ < capacity_) {
        // A failed shrink is no error; the larger block is still valid and is handed over instead.
        if (auto* exact = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(size_)))) data_ = exact;
    }
    result.data = data_;
    result.size = size_;
    result.borrowed = borrowed_;
    // The fields are reset by hand because Clear would free the bytes just handed over.
    data_ = nullptr;
    capacity_ = size_ = position_ = 0;
    borrowed_ = writable_ = false;
    return result;
}

YSizeStream::YSizeStream(YStream* source, int64_t size, bool seekable, bool ownsSource)
    : source_(source), ownsSource_(ownsSource), seekable_(seekable), size_(size) {
    if (seekable_ && source_) start_ = source_->GetPosition();
}

YSizeStream::~YSizeStream() {
    if (ownsSource_) delete source_;
}

void YSizeStream::Write(const void* data, int64_t size) {
    // The part that fits is written before the exception: at position 8 of 10, writing 5 bytes
    // passes 2 on and then throws.
    const int64_t room = std::min(size, size_ - position_);
    if (room > 0) {
        source_->Write(data, room);
        position_ += room;
    }
    if (size > room) ThrowStreamError("The stream cannot be written, because its size is out of range.", 256);
}

int64_t YSizeStream::Read(void* buffer, int64_t size) {
    const int64_t room = std::min(size, size_ - position_);
    if (room <= 0) return 0;
    const int64_t got = source_->Read(buffer, room);
    if (got > 0) position_ += got;
    return got;
}

int64_t YSizeStream::Seek(int64_t offset, int32_t origin) {
    if (!seekable_) {
        if (offset != position_) ThrowStreamError("Seeking operation is forbidden for the size-stream.", 256);
        return position_;
    }
    position_ = ClampedSeekTarget(offset, origin, position_, size_);
    // Window position 0 lies at start_, where the source stood at construction.
    source_->Seek(start_ + position_, kSeekStart);
    return position_;
}
