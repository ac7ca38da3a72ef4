#pragma once
// Runs one load of outside bytes: refusals are YExceptions and expected;
// anything else (a crash, a sanitizer report, another exception) is a fault.
// A successful load must give a tree that writes and reads back equal.
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"

// YBX keeps 8-bit names only, so trees with wider names do not read back
// equal by design.
inline bool HasOnlyNarrowNames(const YXmlNode& tree) {
    bool narrow = true;
    const auto check = [&](const auto& name) {
        for (int32_t i = 0; i < name.Length(); ++i) narrow = narrow && name.CharAt(i) < 256;
    };
    WalkXmlTree(
        tree,
        [&](const YXmlNode& node, int32_t) {
            check(node.GetName());
            for (const YXmlAttribute* a = node.GetAttributes().First(); a != nullptr; a = a->next) check(a->name.Text());
        },
        [](const YXmlNode&, int32_t) {});
    return narrow;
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
    YMemoryStream ybx;
    tree.WriteYBX(ybx, false);
    ybx.Seek(0, kSeekStart);
    YXmlNode back;
    back.ReadYBX(ybx);
    if (HasOnlyNarrowNames(tree) && back.Compare(tree) != 0) {
        std::abort();
    }
    YMemoryStream text;
    tree.WriteText(text, false, false);
}
