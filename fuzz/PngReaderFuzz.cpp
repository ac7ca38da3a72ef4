/*
 * Runs ReadPNG on the raw input; ReadImageBytes then checks the bitmap.
 */
#include "fuzz/ImageReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadImageBytes(data, size, [](YBitmap& bitmap, YStream& stream) { bitmap.ReadPNG(stream); });
    return 0;
}
