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
    // The stream's own size cap, as every reader of outside bytes meets it.
    Stream stream;
    try {
        stream.Init(&source, false, 0);
        static uint8_t buffer[65536];
        while (stream.Read(buffer, sizeof buffer) > 0) {
        }
    } catch (const YException&) {
    }
}
