#pragma once
// The line decoder under the XML text reader: it reads a stream's bytes in a
// window, cuts them into lines and decodes many lines at once through the
// text codec, joined by line feeds that read as line ends. The bytes of the
// lines decoded ahead stay in the window, so that an encoding declaration
// can have them decoded again with its codec.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

class YCodec;
class YStream;

// A block of plain items that grows in place where the allocator can (a
// large block is moved by remapping its pages, not by copying), so that
// growing to the input cap never holds the old and the new block at once.
// Throws std::bad_alloc when memory runs out; the block is then unchanged.
template <typename T>
class YXmlGrowingBlock {
public:
    YXmlGrowingBlock() = default;
    ~YXmlGrowingBlock() { std::free(data_); }
    YXmlGrowingBlock(const YXmlGrowingBlock&) = delete;
    YXmlGrowingBlock& operator=(const YXmlGrowingBlock&) = delete;

    T* data() const { return data_; }
    size_t capacity() const { return capacity_; }
    void Resize(size_t capacity) {
        void* grown = std::realloc(data_, capacity * sizeof(T));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

private:
    T* data_ = nullptr;
    size_t capacity_ = 0;
};

// Decoded characters; grows by doubling, writes go straight to the end.
// Writers reserve room first: push_back does not check.
class YXmlDecodedText {
public:
    char16_t* data() { return block_.data(); }
    size_t size() const { return size_; }
    void resize(size_t n) { size_ = n; }
    void clear() { size_ = 0; }
    void push_back(char16_t c) { block_.data()[size_++] = c; }
    void Reserve(size_t n) {
        if (n <= block_.capacity()) return;
        size_t capacity = block_.capacity() == 0 ? 1024 : block_.capacity();
        while (capacity < n) capacity *= 2;
        block_.Resize(capacity);
    }

private:
    YXmlGrowingBlock<char16_t> block_;
    size_t size_ = 0;
};

class YXmlLineDecoder {
public:
    explicit YXmlLineDecoder(YStream& stream);
    YXmlLineDecoder(const YXmlLineDecoder&) = delete;
    YXmlLineDecoder& operator=(const YXmlLineDecoder&) = delete;

    // Decodes the next lines through codec into the text, each line after
    // the first behind a line feed; false when the stream has no more
    // lines. The text read before is dropped.
    bool DecodeLines(const YCodec& codec);
    char16_t* Text() { return text.data(); }
    int32_t Length() const { return int32_t(text.size()); }
    // Drops the lines decoded after the one that holds position, so that the
    // next DecodeLines decodes them again; returns the text's length after.
    int32_t DropLinesAfter(int32_t position);

private:
    struct Line {
        int64_t nextByte;   // window offset where the following line starts
        int64_t charsRead;  // characters read up to and with this line
    };

    // Reads more of the stream into the window, making room when it is
    // full; false when the stream has ended.
    bool ReadMore();
    // Drops the bytes before begin.
    void Compact();
    // Appends the line at begin to text; the offset after it, or -1 when
    // more bytes are needed (or, at the end of the stream, none are left).
    int64_t DecodeLine(const YCodec& codec);
    int64_t DecodeLineWithCodec(const YCodec& codec);

    YStream* stream;
    // The window: bytes from begin to end are read and not yet decoded.
    YXmlGrowingBlock<uint8_t> bytes;
    int64_t begin = 0;
    int64_t end = 0;
    bool ended = false;
    YXmlDecodedText text;
    std::vector<Line> lines;
    int64_t charsRead = 0;
};
