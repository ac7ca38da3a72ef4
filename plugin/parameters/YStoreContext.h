#pragma once
// The argument of every bidirectional store walk: one function per class
// both writes and reads a settings tree, and this record says which way the
// walk goes and how item keys are spelled.
#include <cstdint>

#include "io/xml/YXmlNode.h"

struct YStoreContext {
    // Bit 0: the walk writes the tree (clear: it reads it).
    static constexpr uint8_t kStoring = 0x01;
    // Bit 1: item keys are "#" and the id; trees without the marker were
    // written with "parameter" and the id.
    static constexpr uint8_t kHashKeys = 0x02;
    // Bit 0 of a root element's mode bits: the tree holds a preset, so items
    // that are not stored in presets stay out of it in both directions.
    static constexpr uint8_t kPresetMark = 0x01;

    uint8_t flags = 0;
    YXmlNode* node = nullptr;

    bool IsStoring() const { return (flags & kStoring) != 0; }
    bool HasHashKeys() const { return (flags & kHashKeys) != 0; }
    // Whether the root of the node's tree carries the preset mark.
    bool IsPresetTree() const {
        const YXmlNode* root = node;
        while (root != nullptr && root->GetParent() != nullptr) {
            root = root->GetParent();
        }
        return root != nullptr && (root->GetModeBits() & kPresetMark) != 0;
    }
    // A context for a child element, walking the same way with the same keys.
    YStoreContext ForChild(YXmlNode* child) const {
        return YStoreContext{uint8_t(flags & (kStoring | kHashKeys)), child};
    }
};
