/*
 * Converts a state tree to chunk bytes and back, checking the size before parsing so that an
 * oversized chunk never reaches the tree loader.
 */
#include "plugin/state/YStateChunk.h"

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"

void WriteStateChunk(const YXmlNode& root, YStream& stream) { root.WriteYBX(stream, true); }

void ReadStateChunk(const void* data, int64_t size, YXmlNode& root) {
    root.Clear();
    if (data == nullptr || size <= 0) {
        throw YException("The plugin state is empty."_ys, YExceptionCode::InvalidData);
    }
    if (size > kMaxStateChunkBytes) {
        throw YException("The plugin state is too large."_ys, YExceptionCode::InvalidData);
    }
    YMemoryStream stream;
    stream.Attach(data, size);
    try {
        root.LoadFromStream(stream);
    } catch (...) {
        // Drops whatever part of the tree was built before the failure.
        root.Clear();
        throw;
    }
}

YString MakeStateRootName(const YString& name) {
    YString result;
    for (int32_t i = 0; i < name.Length(); ++i) {
        const char16_t c = name.CharAt(i);
        // Plain ranges keep ASCII only, so accented letters are dropped; a name with nothing to
        // keep gives just "settings".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            result += c;
        }
    }
    result += "settings"_ys;
    return result;
}
