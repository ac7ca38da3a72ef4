#pragma once
// Streams that need no file: a growable byte buffer (or a view of an
// outside buffer), and a window of fixed size onto another stream.
#include <cstdint>

#include "core/strings/YByteBuffer.h"
#include "core/text/YStream.h"

class YMemoryStream : public YStream {
public:
    YMemoryStream() = default;
    ~YMemoryStream() override;

    void Write(const void* data, int64_t size) override;
    int64_t Read(void* buffer, int64_t size) override;
    uint8_t ReadLine(char* buffer, int64_t size) override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override { return position_; }
    void Flush() override {}
    bool IsEnd() override { return position_ >= size_; }
    int64_t GetSize() override { return size_; }

    // Reads an outside buffer without copying it; the caller keeps it alive.
    // A write first moves the bytes into a buffer of the stream's own, so
    // the outside buffer is never changed, reallocated or freed.
    void Attach(const void* buffer, int64_t size);
    // As Attach, but writes go into the outside buffer while they fit in
    // its size; only a write that needs more room moves to an own buffer.
    void AttachWritable(void* buffer, int64_t size);
    void Clear();
    // Hands the bytes over (an owned buffer cut to the size); leaves the
    // stream empty.
    YByteBuffer TakeBuffer();

    const uint8_t* GetData() const { return data_; }
    int64_t GetCapacity() const { return capacity_; }
    bool IsBorrowed() const { return borrowed_; }

private:
    void Reserve(int64_t end);
    void MoveToOwnBuffer(int64_t capacity);

    uint8_t* data_ = nullptr;
    int64_t capacity_ = 0;
    bool borrowed_ = false;
    bool writable_ = false;  // a borrowed buffer that may be written in place
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// Lets a decoder see exactly the bytes of one embedded block, or refuses
// output beyond a fixed size.
class YSizeStream : public YStream {
public:
    YSizeStream(YStream* source, int64_t size, bool seekable, bool ownsSource);
    ~YSizeStream() override;

    YStream* GetSubStream() override { return source_; }
    void Write(const void* data, int64_t size) override;
    int64_t Read(void* buffer, int64_t size) override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override { return position_; }
    void Flush() override { source_->Flush(); }
    bool IsEnd() override { return position_ == size_; }
    int64_t GetSize() override { return size_; }
    bool IsOpen() override { return source_ != nullptr; }

private:
    YStream* source_;
    bool ownsSource_;
    bool seekable_;
    int64_t start_ = 0;
    int64_t position_ = 0;
    int64_t size_;
};
