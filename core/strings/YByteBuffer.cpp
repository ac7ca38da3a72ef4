/*
 * Manages a byte block that is either owned through malloc and free or merely borrowed, with the
 * borrowed flag deciding whether Free releases it. Moves hand over pointer and flag together, and
 * Resize always ends with an owned block.
 */
#include "core/strings/YByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

YByteBuffer::YByteBuffer(YByteBuffer&& other) noexcept : data(other.data), size(other.size), borrowed(other.borrowed) {
    // Emptying the source leaves one owner; otherwise both destructors would free the same block.
    other.data = nullptr;
    other.size = 0;
    other.borrowed = false;
}

YByteBuffer& YByteBuffer::operator=(YByteBuffer&& other) noexcept {
    if (&other != this) {
        Free();
        data = other.data;
        size = other.size;
        borrowed = other.borrowed;
        other.data = nullptr;
        other.size = 0;
        other.borrowed = false;
    }
    return *this;
}

void YByteBuffer::Free() noexcept {
    if (!borrowed) {
        std::free(data);
    }
    data = nullptr;
    size = 0;
    borrowed = false;
}

void YByteBuffer::Borrow(const void* bytes, int64_t count) noexcept {
    // Because the owned block goes first, bytes must not point into it.
    Free();
    data = static_cast<uint8_t*>(const_cast<void*>(bytes));
    size = count;
    borrowed = true;
}

void YByteBuffer::Resize(int64_t count) {
    if (count < 0) {
        count = 0;
    }
    // realloc(p, 0) may free p; keep a block of at least one byte.
    const size_t bytes = count > 0 ? static_cast<size_t>(count) : 1;
    if (borrowed) {
        auto* block = static_cast<uint8_t*>(std::malloc(bytes));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        // Copies the smaller size: 10 borrowed bytes resized to 16 keep 10 and leave 6
        // uninitialised.
        if (data != nullptr && size > 0) {
            std::memcpy(block, data, static_cast<size_t>(size < count ? size : count));
        }
        data = block;
        borrowed = false;
    } else {
        auto* block = static_cast<uint8_t*>(std::realloc(data, bytes));
        // On failure realloc leaves the old block alive, and data still points at it.
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        data = block;
    }
    size = count;
}
