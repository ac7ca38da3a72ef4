#include "fuzz/ImageReaderFuzz.h"
#include "graphics/image/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadImageBytes(data, size, [](YBitmap& bitmap, YStream& stream) { DecodeYIMG(bitmap, stream); });
    // The film-strip codings over the same bytes: a strip of 8 columns.
    ReadImageBytes(data, size, [size](YBitmap& bitmap, YStream& stream) {
        bitmap.SetSize({8, int32_t(size % 64) + 1});
        bitmap.DecodeFrameDeltas(int32_t(size % 5));
        bitmap.ReadFrameAlphaDeltas(int32_t(size % 3), stream);
    });
    return 0;
}
