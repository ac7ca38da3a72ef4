#pragma once
// Builders of test images and image files: pixel patterns, JPEG and YIMG
// blobs made in memory, and streams that fail on demand.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/strings/YString.h"
#include "core/text/YStream.h"
#include "graphics/image/YBitmap.h"

namespace lh::test {

using Bytes = std::vector<uint8_t>;

// Deterministic pixels with every channel varying (alpha included unless
// opaque).
void FillPattern(YBitmap& bitmap, uint32_t seed, bool opaque);
YBitmap MakePattern(int32_t width, int32_t height, uint32_t seed, bool opaque);
// Same size, both 32-bit, same pixels.
bool SamePixels(const YBitmap& a, const YBitmap& b);
// A one-row bitmap of these colours.
YBitmap RowOf(std::initializer_list<YColor> colors);

// Runs read over a memory stream on the bytes.
void ReadFrom(const Bytes& bytes, const std::function<void(YStream&)>& read);
// The message of the YException the action throws, or "(no exception)".
std::string MessageOf(const std::function<void()>& action);

// A baseline JPEG of the bitmap's colours (quality 100), or of grey levels.
Bytes EncodeJpeg(const YBitmap& bitmap, int quality = 100);
Bytes EncodeGreyJpeg(const std::vector<uint8_t>& levels, int width, int height);

Bytes Deflate(const uint8_t* data, size_t size);
void AppendLE32(Bytes& out, int32_t value);

struct YimgHeaderFields {
    int32_t width = 0;
    int32_t height = 0;
    int32_t alphaRows = 0;
    int32_t type = 0;
    int32_t size1 = 0;
    int32_t size2 = 0;
};
Bytes MakeYimgHeader(const YimgHeaderFields& fields);
// Type 0 of the bitmap's pixels.
Bytes MakeYimgType0(const YBitmap& bitmap);
// Type 2: the colours as JPEG, the alpha plane (already delta coded as the
// caller wants it) deflated.
Bytes MakeYimgType2(const YBitmap& colours, const std::vector<uint8_t>& storedAlpha, int32_t alphaRows,
                    int32_t headerWidth, int32_t headerHeight);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
std::string Fixture(const char* name);
YString ToYString(const std::string& text);
std::string ToStd(const YString& text);

// Reads from a block and throws a YException once the read position would
// pass failAt.
class FailingStream : public YStream {
public:
    FailingStream(Bytes bytes, int64_t failAt) : bytes_(std::move(bytes)), failAt_(failAt) {}
    int64_t Read(void* buffer, int64_t size) override;
    int64_t GetPosition() override { return position_; }

private:
    Bytes bytes_;
    int64_t failAt_;
    int64_t position_ = 0;
};

}  // namespace lh::test
