#pragma once
// Helpers shared by the stream tests: exception checks, text conversion and
// small fake streams that record what they are asked to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/errors/YException.h"
#include "core/strings/YString.h"
#include "tests/core/strings/YStringTestSupport.h"
#include "io/streams/YMemoryStream.h"
#include "core/text/YStream.h"
#include "io/streams/YZlibStream.h"

namespace lh::test {

inline std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// bytes compressed whole into one zlib stream.
inline std::string Deflate(const std::string& bytes) {
    YMemoryStream out;
    YZlibStream zlib;
    zlib.Init(&out, true, 100);
    zlib.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    zlib.Terminate();
    return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

inline std::string Repeat(const std::string& piece, int64_t count) {
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) out += piece;
    return out;
}

// A zlib stream of prefix and then count copies of piece, never ended,
// made in no time however large it inflates: each part is flushed with the
// compressor's memory reset, so every copy of piece compresses to the same
// bytes and is compressed once.
inline std::string InflatingBomb(const std::string& prefix, const std::string& piece, int64_t count) {
    z_stream z{};
    deflateInit(&z, 1);
    const auto flushed = [&z](const std::string& part) {
        std::string out(part.size() + 1024, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        z.avail_in = static_cast<uInt>(part.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    const std::string head = flushed(prefix);
    const std::string body = flushed(piece);
    deflateEnd(&z);
    return head + Repeat(body, count);
}

// Runs f and checks that it throws a YException with this message and code.
template <typename F>
void ExpectYException(F&& f, const std::string& message, int32_t code) {
    try {
        f();
        ADD_FAILURE() << "expected YException \"" << message << "\"";
    } catch (const YException& e) {
        EXPECT_EQ(Narrow(e.Message()), message);
        EXPECT_EQ(e.Code(), code);
    }
}

// Reads from a byte vector, handing out at most `piece` bytes per call, and
// records the size of every write.
class FakeStream : public YStream {
public:
    explicit FakeStream(std::string data = {}, int64_t piece = INT64_MAX) : data_(std::move(data)), piece_(piece) {}

    int64_t Read(void* buffer, int64_t size) override {
        const int64_t count = std::min({size, piece_, static_cast<int64_t>(data_.size()) - position_});
        if (count <= 0) return 0;
        std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(count));
        position_ += count;
        reads.push_back(count);
        return count;
    }
    void Write(const void* data, int64_t size) override {
        written.append(static_cast<const char*>(data), static_cast<size_t>(size));
        writes.push_back(size);
    }
    int64_t GetPosition() override { return position_; }
    int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }

    std::string written;
    std::vector<int64_t> writes;
    std::vector<int64_t> reads;

private:
    std::string data_;
    int64_t piece_;
    int64_t position_ = 0;
};

}  // namespace lh::test
