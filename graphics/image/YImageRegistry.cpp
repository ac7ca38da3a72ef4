/*
 * Resolves image names to entries and puts off decoding where it can until a picture is drawn.
 * LoadImage asks the style's registry, then the built-in one, then the image folder, and makes a
 * separate variant entry for active adjustments; LoadNumbered repeats this for a series, and
 * GetForSize picks from the set by width, for which an undecoded entry's size is enough. Sets
 * borrow registry entries and delete only those inserted as owned, so the registries must outlive
 * the drawing. A variant needs its source entry until it is first decoded.
 */
#include "graphics/image/YImageRegistry.h"

#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "core/text/YFormatter.h"
#include "graphics/image/ImageFiles.h"
#include "io/files/YFile.h"
#include "io/streams/YFileStream.h"
#include "io/streams/YMemoryStream.h"

namespace {

bool EqualsNoCase(const YString& a, const char* literal) {
    const YString b = YString::Literal(literal);
    return a.Length() == b.Length() && a.CompareNoCase(0, b, 0, 2147483647) == 0;
}

// The smallest width worth drawing; narrower pictures are chosen only as
// the last resort.
constexpr int32_t kMinChosenWidth = 8;
// A picture this much narrower than asked still serves.
constexpr int32_t kWidthSlack = 2;

}  // namespace

YBitmap& YImageEntry::GetBitmap() {
    if (loaded) return bitmap;
    loaded = true;  // a broken image fails once, not at every paint
    // Clears the size noted at registration, so when a variant's source throws, later calls return
    // a bitmap of size 0.
    bitmap.SetSizeWithoutPixels({0, 0});
    try {
        if (source != nullptr) {
            const YBitmap& from = source->GetBitmap();
            bitmap.Free();
            bitmap.CopyFrom(from);
        } else if (data != nullptr) {
            YMemoryStream stream;
            stream.Attach(data, dataSize);
            DecodeYIMG(bitmap, stream);
        } else {
            YFileStream file(path, kFileRead);
            DecodeYIMG(bitmap, file);
        }
        // A variant recolours its own copy, so the source entry keeps its colours for other
        // variants.
        bitmap.ApplyAdjustments(adjustments);
    } catch (const YException&) {
        if (source != nullptr) throw YException(YString::Literal("Error loading image from a copy."));
        if (data != nullptr) throw YException(YString::Literal("Error loading image from a data storage."));
        YFormatter message(YString::Literal("Error loading image {0}."));
        message.AddString(path);
        throw YException(message.Result());
    }
    return bitmap;
}

void YImageEntry::LoadFile(const YString& filePath, const YImageAdjustments& with) {
    const YString extension = YFile::GetExtension(filePath);
    adjustments = with;
    path = filePath;
    if (!extension.IsEmpty() && !EqualsNoCase(extension, "yimg")) {
        LoadImageFile(bitmap, path);
        bitmap.ApplyAdjustments(adjustments);
        // Keeps GetBitmap from reading the path as YIMG and applying the adjustments again.
        loaded = true;
        return;
    }
    if (extension.IsEmpty()) path += YString::Literal(".yimg");
    if (YFile::Exists(path)) {
        YFileStream file(path, kFileRead);
        ReadYIMGSize(bitmap, file);
        return;
    }
    // A missing yimg file gives way to the png of the same name: knob tries knob.yimg, then
    // knob.png. An explicit knob.yimg falls back the same way.
    path = YFile::ChangeExtension(path, YString::Literal("png"));
    LoadImageFile(bitmap, path);
    bitmap.ApplyAdjustments(adjustments);
    loaded = true;
}

YImageRegistry::~YImageRegistry() { table_.ClearBuckets(false, true); }

YImageRegistry& GetBuiltinImageRegistry() {
    static YImageRegistry registry;
    return registry;
}

void RegisterBuiltinImage(YImageRegistry& registry, const YString& name, const uint8_t* data, int32_t size) {
    auto* entry = new YImageEntry;
    try {
        // The bytes are not copied and are read again at the first GetBitmap, so the block must
        // outlive that call.
        entry->data = data;
        entry->dataSize = size;
        YMemoryStream stream;
        stream.Attach(data, size);
        ReadYIMGSize(entry->bitmap, stream);
        registry.Add(name, entry);
    } catch (...) {
        delete entry;
        throw;
    }
}

bool IsImageNameInsideFolder(const YString& name) {
    if (name.IsEmpty() || name.CharAt(0) == u'/') return false;
    if (name.Length() >= 2 && name.CharAt(1) == u':') return false;  // a drive
    int32_t segmentStart = 0;
    for (int32_t i = 0; i <= name.Length(); ++i) {
        // The extra slash past the end closes the last part, so a trailing .. is caught too. Only
        // a part of exactly two dots is refused here: a/.. fails, a..b passes.
        const char16_t c = i < name.Length() ? name.CharAt(i) : u'/';
        if (c == u'\\') return false;
        if (c != u'/') continue;
        if (i - segmentStart == 2 && name.CharAt(segmentStart) == u'.' && name.CharAt(segmentStart + 1) == u'.') {
            return false;
        }
        segmentStart = i + 1;
    }
    return true;
}

YImageSet::~YImageSet() {
    for (YImageEntry* entry : owned_) delete entry;
}

void YImageSet::InsertAt(int32_t index, YImageEntry* entry, bool owned) {
    entries_.InsertAt(index, entry);
    if (owned) owned_.Append(entry);
}

bool YImageSet::LoadImage(const YString& name, YImageRegistry* styleRegistry, const YImageAdjustments& adjustments,
                          const YString& imageFolder) {
    YImageEntry* entry = styleRegistry != nullptr ? styleRegistry->Find(name) : nullptr;
    if (entry == nullptr) entry = GetBuiltinImageRegistry().Find(name);
    if (entry == nullptr) {
        // A loaded entry needs a registry to own it, so without a style registry the folder is not
        // tried.
        if (styleRegistry == nullptr || imageFolder.IsEmpty() || !IsImageNameInsideFolder(name)) return false;
        auto* loaded = new YImageEntry;
        try {
            loaded->LoadFile(YFile::JoinPath(imageFolder, name), YImageAdjustments());
        } catch (const YException&) {
            delete loaded;
            return false;
        }
        styleRegistry->Add(name, loaded);
        entry = loaded;
    }
    if (styleRegistry != nullptr && adjustments.IsActive()) {
        YString variantName = name;
        variantName += u'#';
        variantName += adjustments.GetKey();
        YImageEntry* variant = styleRegistry->Find(variantName);
        if (variant == nullptr) variant = GetBuiltinImageRegistry().Find(variantName);
        if (variant == nullptr) {
            variant = new YImageEntry;
            variant->source = entry;
            variant->adjustments = adjustments;
            // With the size set now, GetForSize can weigh the variant without decoding it.
            variant->bitmap.SetSizeWithoutPixels(entry->bitmap.GetSize());
            styleRegistry->Add(variantName, variant);
        }
        entry = variant;
    }
    // Each picture goes in front of the earlier ones, so a series numbered from large to small
    // ends up in the rising widths that GetForSize expects.
    InsertAt(0, entry, false);
    return true;
}

void YImageSet::LoadNumbered(const YString& name, YImageRegistry* styleRegistry, const YImageAdjustments& adjustments,
                             const YString& imageFolder) {
    if (name.IsEmpty() || !LoadImage(name, styleRegistry, adjustments, imageFolder)) return;
    // Trailing digits number the picture; the first character never counts.
    int32_t digits = name.Length();
    while (digits > 1 && name.CharAt(digits - 1) >= u'0' && name.CharAt(digits - 1) <= u'9') --digits;
    int64_t next = 2;
    if (digits < name.Length()) {
        // The loop stops once the number passes kMaxSiblingNumber, so a long run of digits cannot
        // overflow. knob5 gives next = 6; knob99 gives 100, and no sibling is tried.
        next = 0;
        for (int32_t i = digits; i < name.Length() && next <= kMaxSiblingNumber; ++i)
            next = next * 10 + (name.CharAt(i) - u'0');
        ++next;
    }
    const YString base = name.Mid(0, digits);
    for (int64_t k = next; k <= kMaxSiblingNumber; ++k) {
        YString sibling = base;
        sibling += IntToText(k, 10, 0, u' ');
        if (!LoadImage(sibling, styleRegistry, adjustments, imageFolder)) break;
    }
}

YBitmap& YImageSet::GetForSize(int32_t requested, bool allowHalf) {
    const int32_t count = entries_.GetCount();
    int32_t chosen = count - 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t width = entries_[i]->bitmap.GetWidth();
        if (width < kMinChosenWidth) continue;
        // With widths 32, 64 and 128, a request of 65 takes 64, as 64 + 2 covers it, and 67 takes
        // 128. The last entry is accepted even when it is too narrow.
        if (int64_t(width) + kWidthSlack < requested && i != count - 1) continue;
        chosen = i;
        break;
    }
    YImageEntry* entry = entries_[chosen];
    const YSize size = entry->bitmap.GetSize();
    // Each call halves at most once. A first picture of 64 by 64 and a request of 30 give a 32 by
    // 32 copy; the next such call picks that copy, and 16 + 2 < 30 ends the halving.
    if (allowHalf && chosen == 0 && size.width % 2 == 0 && size.height % 2 == 0 &&
        int64_t(size.width / 2) + kWidthSlack >= requested) {
        const YBitmap& full = entry->GetBitmap();
        auto* half = new YImageEntry;
        try {
            half->bitmap.HalveFrom(full);
        } catch (...) {
            delete half;
            throw;
        }
        // Without this, GetBitmap would drop the pixels and try to open an empty path.
        half->loaded = true;
        InsertAt(0, half, true);
        entry = half;
    }
    return entry->GetBitmap();
}
