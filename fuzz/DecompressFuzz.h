#pragma once
// Reads compressed bytes through a decompressing stream to the end; only
// YException may come out.
#include <cstddef>
#include <cstdint>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"

template <typename Stream>
void DecompressAll(const uint8_t* data, size_t size) {
    YMemoryStream source;
    source.Attach(data, static_cast<int64_t>(size));
    Stream stream;
    // Keeps runs short; the limit itself is tested by the unit tests.
    stream.SetSizeLimit(int64_t(16) << 20);
    try {
        stream.Init(&source, false, 0);
        uint8_t buffer[1000];
        while (stream.Read(buffer, sizeof buffer) > 0) {
        }
    } catch (const YException&) {
    }
}
