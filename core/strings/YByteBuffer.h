#pragma once
// A block of bytes handed out by text conversions and carried by variants:
// either borrowed (memory that already holds the bytes and must outlive the
// record) or owned (from the general heap, freed with the record).
#include <cstdint>

struct YByteBuffer {
    uint8_t* data = nullptr;
    int64_t size = 0;
    bool borrowed = false;

    YByteBuffer() noexcept = default;
    YByteBuffer(const YByteBuffer&) = delete;
    YByteBuffer& operator=(const YByteBuffer&) = delete;
    YByteBuffer(YByteBuffer&& other) noexcept;
    YByteBuffer& operator=(YByteBuffer&& other) noexcept;
    ~YByteBuffer() { Free(); }

    // Frees an owned block. The record is left empty, so a second Free (or
    // the destructor after an explicit Free) does nothing.
    void Free() noexcept;
    // Points at memory the record does not own, freeing an owned block first.
    void Borrow(const void* bytes, int64_t count) noexcept;
    // An owned block of count bytes: an owned block is reallocated (content
    // kept), a borrowed one is copied into a new block first. Throws
    // std::bad_alloc when memory runs out; the record is then unchanged.
    void Resize(int64_t count);
};
