/*
 * Saves and loads the frequency areas drawn on a graph, together with the layer's display
 * settings, as an XML tree. The same Store methods serve both directions, and the context's
 * IsStoring() decides which one runs. The layer takes its lock, hands each area a child context on
 * its own Item node, and the area in turn gives its two frequency limits a child node each.
 */
#include "dsp/equalizer/YGraphAreaLayer.h"

#include "core/strings/YHashedString.h"
#include "core/text/Colors.h"
#include "core/variant/YVariant.h"
#include "io/xml/YXmlIterator.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/state/YStateKeys.h"

#include <algorithm>

namespace lh::dsp {

namespace {

constexpr double kAreaFrequency = 2.6434526764861874;  // log10 440
// These are log10 of 20 and of 20000 Hz.
constexpr double kLowestLogFrequency = 1.3010299956639813;
constexpr double kHighestLogFrequency = 4.301029995663981;
// Steps are in decades, so they are ratios in Hz: a fine step is about 0.17 %, a coarse one about
// 1.7 %.
constexpr double kFineStep = 0.00075;
constexpr double kCoarseStep = 0.0075;
// The list item's state bytes of a new area.
constexpr uint8_t kNewAreaState[4] = {1, 0, 0, 1};

void StoreFrequency(YStoreContext& context, const char* name, YValue& value) {
    YStoreContext child = context.ForChild(context.node->GetOrAddSubItem(YString::Literal(name)));
    value.Store(child);
}

}  // namespace

YLogFrequencyValue::YLogFrequencyValue(double defaultValue, double min, double max)
    : YValue(YValueCell<double>(defaultValue), min, max) {
    SetDefault(defaultValue);
    SetIncrements(kFineStep, kCoarseStep);
    SetId("value"_ys);
}

YString YLogFrequencyValue::FormatValue() const { return FormatLogFrequency(Get()); }

// Both limits start at 440 Hz, so a new area has no width until one of them is moved.
YGraphArea::YGraphArea()
    : Name("Undefined"_ys),
      Min(kAreaFrequency, kLowestLogFrequency, kHighestLogFrequency),
      Max(kAreaFrequency, kLowestLogFrequency, kHighestLogFrequency) {
    SetFlags(1);
    for (int32_t i = 0; i < 4; ++i) SetStateByte(i, kNewAreaState[i]);
}

void YGraphArea::Store(YStoreContext& context) {
    // The limits are handled before the branch because their Store works in both directions.
    StoreFrequency(context, "Min", Min);
    StoreFrequency(context, "Max", Max);
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        node.SetAttribute("Color"_yh, YVariant::FromString(ColorToHexText(Color)));
        node.SetAttribute("Enabled"_yh, YVariant::FromInt(GetFlags()));
        node.SetAttribute("Row"_yh, YVariant::FromInt(Row));
        node.SetAttribute("Height"_yh, YVariant::FromInt(Height));
        node.SetAttribute("Name"_yh, YVariant::FromString(Name));
        return;
    }
    Color = HexTextToColor(node.GetAttributeText("Color"_yh, YString()));
    SetFlags(uint8_t(node.HasAttribute("Enabled"_yh) ? node.GetAttribute().ToInt() : 1));
    // GetAttribute() without a name reads the attribute that HasAttribute has just found, so no
    // other lookup may come between them. A missing Row, Height or Name keeps its present value,
    // while out-of-range numbers are clamped.
    if (node.HasAttribute("Row"_yh)) Row = std::clamp(node.GetAttribute().ToInt(), 0, kMaxGraphAreaRows - 1);
    if (node.HasAttribute("Height"_yh)) Height = std::clamp(node.GetAttribute().ToInt(), 1, kMaxGraphAreaRows);
    if (node.HasAttribute("Name"_yh)) Name = node.GetAttribute().AsString();
}

void YGraphAreaLayer::StoreItems(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // Items left from an earlier store of the same tree would come back
        // as extra areas at the next load.
        node.RemoveSubItems("Item"_ys);
        for (YGraphArea* area : areas) {
            YStoreContext child = context.ForChild(node.AddSubItem("Item"_ys));
            area->Store(child);
        }
        return;
    }
    // Loading replaces the present areas instead of adding to them.
    areas.Clear();
    YXmlSubItemIterator items;
    items.Begin(&node, "Item"_ys);
    // The count is tested before Next(), so items beyond kMaxGraphAreas are ignored and a large
    // tree cannot grow the list without bound.
    while (areas.GetCount() < kMaxGraphAreas && items.Next()) {
        YGraphArea* area = areas.Append(new YGraphArea());
        YStoreContext child = context.ForChild(items.GetCurrent());
        area->Store(child);
    }
}

void YGraphAreaLayer::Store(YStoreContext& context) {
    // Held across the items and the settings, so that code taking the same lock never sees a
    // half-loaded layer. StoreItems takes no lock itself and relies on this one.
    YScopedLock guard(lock);
    StoreItems(context);
    StoreIntKeyInRange(context, "RowHeight"_yh, RowHeight, kDefaultRowHeight, 1, kMaxGraphAreaRowHeight);
    StoreBoolKey(context, "FromTop"_yh, FromTop, false);
    StoreBoolKey(context, "InvertRows"_yh, InvertRows, false);
    StoreBoolKey(context, "MaximizeRows"_yh, MaximizeRows, false);
    StoreDoubleKeyInRange(context, "Alpha"_yh, Alpha, kDefaultAlpha, 0.0, 1.0);
    StoreDoubleKeyInRange(context, "BorderAlpha"_yh, BorderAlpha, kDefaultBorderAlpha, 0.0, 1.0);
}

}  // namespace lh::dsp
