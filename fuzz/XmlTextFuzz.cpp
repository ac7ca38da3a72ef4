/*
 * Sends the bytes straight to the XML text parser, under FuzzXmlLoad's checks.
 */
#include "fuzz/XmlFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzXmlLoad(data, size, [](YXmlNode& tree, YStream& input) { tree.ParseText(input); });
    return 0;
}
