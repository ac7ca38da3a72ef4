#pragma once
// Named images decoded on first use: image entries, the registries that
// hold them by name, and image sets (the sizes of one picture, of which the
// one that fits a requested size is drawn).
//
// One process-wide registry holds the built-in images (registered once per
// process when the product first builds its editor); each style keeps a
// registry for the images of its folder and for adjusted variants. GUI
// thread; no locks.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/containers/YStringMap.h"
#include "core/strings/YString.h"
#include "graphics/image/YBitmap.h"
#include "graphics/image/YImageAdjustments.h"

class YImageEntry {
public:
    YImageEntry() = default;
    YImageEntry(const YImageEntry&) = delete;
    YImageEntry& operator=(const YImageEntry&) = delete;

    // The bitmap, decoded on first use; a failed decode is not tried again
    // (later calls return what the failure left). Throws "Error loading
    // image from a copy.", "Error loading image from a data storage." or
    // "Error loading image <path>.".
    YBitmap& GetBitmap();
    // Fills a new entry from a file of a style's image folder: other
    // formats load at once; a yimg file (or a name without extension, for
    // which the yimg file is looked for, else the png one) only has its size
    // read until it is drawn.
    void LoadFile(const YString& path, const YImageAdjustments& adjustments);

    bool loaded = false;
    YImageEntry* source = nullptr;  // not owned: the entry a variant copies
    YString path;
    const uint8_t* data = nullptr;  // built-in YIMG bytes, not owned
    int32_t dataSize = 0;
    YImageAdjustments adjustments;
    YBitmap bitmap;  // its size is valid from registration on
};

// Entries by name, compared without regard to case or accents. A style's
// registry owns its entries; the process-wide one keeps them for the life
// of the process.
class YImageRegistry {
public:
    YImageRegistry() = default;
    ~YImageRegistry();
    YImageRegistry(const YImageRegistry&) = delete;
    YImageRegistry& operator=(const YImageRegistry&) = delete;

    // Callers add a name only after Find missed it.
    void Add(const YString& name, YImageEntry* entry) { table_.Add(name, entry); }
    YImageEntry* Find(const YString& name) const { return table_.Find(name); }
    int32_t GetEntryCount() const { return table_.GetEntryCount(); }

private:
    YObjectTable<YImageEntry> table_;
};

// The registry of the built-in images.
YImageRegistry& GetBuiltinImageRegistry();
// Registers a block of YIMG bytes under a name, reading only its size.
void RegisterBuiltinImage(YImageRegistry& registry, const YString& name, const uint8_t* data, int32_t size);

class YImageSet {
public:
    // The highest sibling number LoadNumbered goes to.
    static constexpr int32_t kMaxSiblingNumber = 63;

    YImageSet() = default;
    ~YImageSet();
    YImageSet(const YImageSet&) = delete;
    YImageSet& operator=(const YImageSet&) = delete;

    // Puts the entry for the name (or its adjusted variant) first; false
    // when it cannot be found or loaded. A name that would leave the image
    // folder (absolute, or with a ".." part) is not looked for there.
    bool LoadImage(const YString& name, YImageRegistry* styleRegistry, const YImageAdjustments& adjustments,
                   const YString& imageFolder);
    // The picture and its numbered siblings (smaller renderings): "knob"
    // goes on with "knob2", "knob5" with "knob6", up to kMaxSiblingNumber.
    void LoadNumbered(const YString& name, YImageRegistry* styleRegistry, const YImageAdjustments& adjustments,
                      const YString& imageFolder);
    // The bitmap to draw for a requested size; with allowHalf the smallest
    // picture may give a half-size copy, made once and kept. The set must
    // not be empty.
    YBitmap& GetForSize(int32_t requested, bool allowHalf);
    void InsertAt(int32_t index, YImageEntry* entry, bool owned);

    int32_t GetCount() const { return entries_.GetCount(); }
    YImageEntry* GetEntry(int32_t index) const { return entries_[index]; }

private:
    YArray<YImageEntry*, 4> entries_;
    YArray<YImageEntry*, 4> owned_;
};

// Whether an image name stays inside the folder it is joined to: not
// absolute, no drive or backslash, no "." or ".." part.
bool IsImageNameInsideFolder(const YString& name);
