#pragma once
// Runs one load of outside bytes: refusals are YExceptions and expected;
// anything else (a crash, a sanitizer report, another exception) is a fault.
// A successful load must give a tree that writes as text and whose YBX
// form is stable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"

inline std::string YbxBytes(const YXmlNode& tree) {
    YMemoryStream out;
    tree.WriteYBX(out, false);
    return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

inline void ReadYbxBytes(YXmlNode& tree, const std::string& bytes) {
    YMemoryStream in;
    in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    tree.ReadYBX(in);
}

// The settings tree the input holds (XML text or YBX); false when the
// loader refuses it.
inline bool LoadFuzzTree(const uint8_t* data, size_t size, YXmlNode& tree) {
    YMemoryStream input;
    input.Attach(data, static_cast<int64_t>(size));
    try {
        tree.LoadFromStream(input);
    } catch (const YException&) {
        return false;
    }
    return true;
}

template <typename Load>
void FuzzXmlLoad(const uint8_t* data, size_t size, Load&& load) {
    YMemoryStream input;
    input.Attach(data, static_cast<int64_t>(size));
    YXmlNode tree;
    try {
        load(tree, input);
    } catch (const YException&) {
        return;
    }
    // YBX narrows wide names and ends texts at a zero character; after one
    // pass through it a tree must read back byte for byte.
    YXmlNode once;
    ReadYbxBytes(once, YbxBytes(tree));
    const std::string first = YbxBytes(once);
    YXmlNode twice;
    ReadYbxBytes(twice, first);
    if (YbxBytes(twice) != first) {
        std::abort();
    }
    YMemoryStream text;
    tree.WriteText(text, false, false);
}
