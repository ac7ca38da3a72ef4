#pragma once
// Named, coloured frequency areas that an equaliser graph shows in rows
// beside its bands, and the layer that holds them with its row settings.
// Only the data and its settings tree live here; the drawing comes with the
// graph views.
#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "gui/controls/YGraph.h"
#include "gui/controls/YListItem.h"
#include "plugin/parameters/YStoreContext.h"
#include "plugin/parameters/YValue.h"

#include <cstdint>

namespace lh::dsp {

// Caps on a loaded tree: a view has no use for more areas or rows, and a
// preset must not make the drawing loop over millions of them.
inline constexpr int32_t kMaxGraphAreas = 256;
inline constexpr int32_t kMaxGraphAreaRows = 64;
inline constexpr int32_t kMaxGraphAreaRowHeight = 1000;

// A frequency kept as its base-10 logarithm, shown in Hz or kHz.
class YLogFrequencyValue : public YValue {
public:
    YLogFrequencyValue(double defaultValue, double min, double max);
    YString FormatValue() const override;
};

class YGraphArea : public YListItem {
public:
    static constexpr uint32_t kDefaultColor = 0x64FF0000;  // red, alpha 0x64

    YGraphArea();

    YString Name;
    YLogFrequencyValue Min;
    YLogFrequencyValue Max;
    uint32_t Color = kDefaultColor;
    int32_t Row = 0;
    int32_t Height = 1;

    YString GetCaption() const override { return Name; }
    YString GetText() const override { return Name; }
    bool IsEntry() const override { return true; }
    bool IsShown() const { return GetFlags() != 0; }

    // One "Item" element. set-up thread; allocates.
    void Store(YStoreContext& context);
};

class YGraphAreaLayer : public YGraph {
public:
    static constexpr int32_t kDefaultRowHeight = 20;
    static constexpr double kDefaultAlpha = 0.5;
    static constexpr double kDefaultBorderAlpha = 1.0;

    YOwnedPointerArray<YGraphArea> areas;
    YCriticalSection lock;  // held while the areas are stored, loaded or drawn
    int32_t RowHeight = kDefaultRowHeight;
    uint8_t FromTop = 0;
    uint8_t InvertRows = 0;
    uint8_t MaximizeRows = 1;
    double Alpha = kDefaultAlpha;
    double BorderAlpha = kDefaultBorderAlpha;

    // The "Areas" element. Storing replaces the element's "Item" children,
    // so a tree stored twice holds each area once; loading replaces the
    // whole list and keeps at most kMaxGraphAreas. Takes the layer's lock.
    // set-up thread; allocates; may wait for a drawing of the areas.
    void Store(YStoreContext& context) override;

private:
    void StoreItems(YStoreContext& context);
};

}  // namespace lh::dsp
