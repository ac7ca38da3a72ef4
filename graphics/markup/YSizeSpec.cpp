/*
 * Turns the text of a size attribute into a kind and a number, and later into a length the layout
 * can use. Parse picks the kind from the first character and, after digits, from the presence of
 * '%'. Resolve then brings the number to device units through the drawer's metric or scale, or
 * takes a percentage of the parent's length. Resolve is const, so one parsed spec can be resolved
 * again for another drawer or length.
 */
#include "graphics/markup/YSizeSpec.h"

#include <algorithm>

#include "core/text/YKeywordTable.h"
#include "graphics/draw/YDrawer.h"

namespace {

// A name's position here is the number Resolve hands to GetStdMetric, so reordering the entries
// changes which metric a name gives.
constexpr const char* kNamedSizes[YSizeSpec::kNamedSizeCount] = {
    "XSpaceInYContent",
    "YSpaceInYContent",
    "XBorderInYContent",
    "YBorderInYContent",
    "DefLayoutSpace",
    "DefGridLayoutSpace",
    "ScrollerLayoutSpace",
    "LabelSpace",
    "DefaultListBoxItemHeight",
    "ListBoxItemCheckBoxSize",
    "DefaultTreeItemHeight",
    "TreeItemCheckBoxSize",
    "TabSetLeftSize",
    "TabSetRightSize",
    "TabSetOverlapSize",
    "MenuBarLeftSize",
    "MenuBarRightSize",
    "MenuBarOverlapSize",
    "MaxStdIconSizeX",
    "MaxStdIconSizeY",
    "MaxStdBitmapSizeX",
    "MaxStdBitmapSizeY",
    "HSplitterSize",
    "VSplitterSize",
    "WindowBorderSizeX",
    "WindowBorderSizeY",
    "NoColor2ForTextAndShapes",
    "AutoColorInvertLimit",
    "AutoColorInvertPhysical",
    "BarMeterLineSize",
    "BarMeterAlpha",
    "BarMeterBackgroundAlpha",
    "BarMeterColorize",
    "BarMeterMinLightness",
    "SelectorGradient",
    "SelectorAlpha",
    "ValueButtonAlpha",
    "ValueButtonColorize",
    "GraphGridAlpha",
    "GraphGridSmallAlpha",
    "GraphUnitsAlpha",
    "PointGraphAlpha",
    "PointGraphAxisAlpha",
    "UnitAlphaValueButton",
    "UnitAlphaSwitcher",
    "UnitAlphaTracker",
    "UnitAlphaProgressBar",
    "UnitColorizeValueButton",
    "UnitColorizeSwitcher",
    "UnitColorizeTracker",
};

// Digits beyond this many add nothing that a size could use; stopping
// there keeps the value inside int32.
constexpr int32_t kMaxSizeDigits = 9;

}  // namespace

const YKeywordTable& GetNamedSizeTable() {
    static const YKeywordTable table(kNamedSizes);
    return table;
}

void YSizeSpec::Parse(const YString& text) {
    if (text.IsEmpty()) {
        kind = kPixels;
        value = 0;
        return;
    }
    const char16_t first = text.CharAt(0);
    if (first >= u'0' && first <= u'9') {
        int32_t v = 0;
        // "12px" stops at 'p' and gives 12; "12.5%" stops at the point and gives 12 percent.
        for (int32_t i = 0; i < text.Length() && i < kMaxSizeDigits; ++i) {
            const char16_t c = text.CharAt(i);
            if (c < u'0' || c > u'9') break;
            v = v * 10 + (c - u'0');
        }
        value = v;
        kind = kPixels;
        for (int32_t i = 0; i < text.Length(); ++i) {
            if (text.CharAt(i) == u'%') kind = kPercent;
        }
        return;
    }
    const int32_t found = GetNamedSizeTable().Find(text);
    kind = kNamed;
    namedIndex = found >= 0 ? found : 0;
}

bool YSizeSpec::Resolve(YDrawer& drawer, const int32_t* available, bool horizontal, int32_t& out) const {
    if (!IsSet()) return false;
    if (kind == kPercent) {
        if (available == nullptr) return false;
        // The product is formed in 64 bits because a value of up to nine digits times the length
        // can pass int32; 50 percent of 301 gives 150.
        out = static_cast<int32_t>(int64_t(value) * *available / 100);
        return true;
    }
    const int32_t size =
        kind == kNamed ? drawer.GetStdMetric(namedIndex) : (horizontal ? drawer.ScaleX(value) : drawer.ScaleY(value));
    // A size of 32 in a length of 20 gives 20.
    out = available != nullptr ? std::min(*available, size) : size;
    return true;
}
