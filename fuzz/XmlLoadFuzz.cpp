#include "fuzz/XmlFuzzSupport.h"

// All five stored forms: compressed and plain YBX, compressed and plain
// text, and the "$" line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzXmlLoad(data, size, [](YXmlNode& tree, YStream& input) { tree.LoadFromStream(input); });
    return 0;
}
