#pragma once
// A stored element from outside bytes (XML text or YBX) into a module's
// store walk, the way the state fuzz targets feed their modules.
#include <cstdint>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "plugin/core/YAudioPlugin.h"

namespace lh::test {

// Parses the bytes and loads the element into the module. False when the
// bytes are no element (nothing was loaded); a walk that refuses the
// element with a YException leaves the module as it was and counts as
// loaded.
inline bool LoadStateElement(YAudioPlugin& module, const uint8_t* data, size_t size, bool ybx) {
    YMemoryStream input;
    input.Attach(data, int64_t(size));
    YXmlNode element;
    try {
        if (ybx) {
            element.ReadYBX(input);
        } else {
            element.ParseText(input);
        }
    } catch (const YException&) {
        return false;
    }
    try {
        YStoreContext load{0, &element};
        module.Store(load);
    } catch (const YException&) {
        // Refused; the module goes on with what it has.
    }
    return true;
}

}  // namespace lh::test
