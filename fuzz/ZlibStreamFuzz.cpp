/*
 * Runs the bytes through the zlib stream by way of DecompressAll.
 */
#include "fuzz/DecompressFuzz.h"
#include "io/streams/YZlibStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecompressAll<YZlibStream>(data, size);
    return 0;
}
