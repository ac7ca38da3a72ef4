// The resource library and the large resource library over outside bytes:
// only YException may come out, and every entry that loads can be read.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/errors/YException.h"
#include "io/resources/YLargeResourceLibrary.h"
#include "io/resources/YResourceLibrary.h"

namespace {

// Overwrites one buffer until Read returns zero or less. The bytes are dropped, since only the act
// of reading them matters.
void ReadToEnd(YStream& stream) {
    uint8_t buffer[4096];
    while (stream.Read(buffer, sizeof buffer) > 0) {
    }
}

// A single try covers the load and all the reads, so the first entry that throws ends the run,
// unlike in LoadLargeLibrary.
void LoadResourceLibrary(const uint8_t* data, size_t size) {
    YMemoryStream stream;
    stream.Attach(data, static_cast<int64_t>(size));
    YResourceLibrary library;
    try {
        library.LoadFromStream(stream);
        for (int32_t i = 0; i < library.GetResourceCount(); ++i) {
            ReadToEnd(library.GetResource(i).OpenStream());
        }
    } catch (const YException&) {
    }
}

void LoadLargeLibrary(const uint8_t* data, size_t size) {
    YMemoryStream stream;
    stream.Attach(data, static_cast<int64_t>(size));
    YLargeResourceLibrary library;
    try {
        library.Read(stream);
        for (YXmlNode* element = library.GetFirstChild(); element; element = element->GetNextSibling()) {
            // Each entry has its own try, so one that is refused does not keep its later siblings
            // from being opened.
            try {
                std::unique_ptr<YLargeResourceEntry> entry(library.OpenEntry(*element));
                ReadToEnd(entry->GetStream());
            } catch (const YException&) {
            }
        }
    } catch (const YException&) {
    }
}

}  // namespace

// The first byte picks the reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without this check data[0] would be read out of bounds and size - 1 would wrap around.
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        LoadResourceLibrary(data + 1, size - 1);
    } else {
        LoadLargeLibrary(data + 1, size - 1);
    }
    return 0;
}
