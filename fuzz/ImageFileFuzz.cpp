// The loader by extension: the first byte picks the extension, the rest is
// the file. One file per process, in the temporary folder.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/errors/YException.h"
#include "fuzz/ImageReaderFuzz.h"
#include "graphics/image/ImageFiles.h"

namespace {

const char* const kExtensions[] = {".png", ".yimg", ".jpg", ".JPEG", ".tga", "", ".bmp", ".x/pic"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* extension = kExtensions[data[0] % (sizeof(kExtensions) / sizeof(kExtensions[0]))];
    const std::string path = "/tmp/lh-image-file-fuzz-" + std::to_string(getpid()) + extension;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    YBitmap bitmap;
    try {
        LoadImageFile(bitmap, YString::FromCString(path.c_str()));
    } catch (const YException&) {
    }
    CheckWholeBitmap(bitmap);
    std::remove(path.c_str());
    return 0;
}
