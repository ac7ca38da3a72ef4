/*
 * Moves the surround settings between memory and the context's element, one call serving both
 * directions as IsStoring tells. The per-channel arrays must have their size before a load, which
 * fills the slots there are and never resizes them.
 */
#include "plugin/state/YSurroundSettings.h"

#include "io/xml/YXmlNode.h"
#include "plugin/state/YStateKeys.h"

namespace {

void StoreEnabledChannels(YStoreContext& context, YArray<uint8_t, 0, YArrayAligned>& enabled) {
    YXmlNode& node = *context.node;
    const auto key = "SurroundChannelsEnable"_yh;
    const int32_t n = enabled.GetCount();
    if (context.IsStoring()) {
        bool all = true;
        YString text;
        for (int32_t i = 0; i < n; ++i) {
            all = all && enabled[i] != 0;
            text += enabled[i] != 0 ? u'1' : u'0';
        }
        // With every channel on, or no channels at all, no key is written, and a load takes its
        // absence as all on. Three channels with the middle one off give "101".
        if (!all) {
            node.SetAttribute(key, YVariant::FromString(text));
        }
        return;
    }
    if (!node.HasAttribute(key)) {
        for (int32_t i = 0; i < n; ++i) {
            enabled[i] = 1;
        }
        return;
    }
    // Channels past the text keep what they had.
    const YString text = node.GetAttribute().AsString();
    for (int32_t i = 0; i < n && i < text.Length(); ++i) {
        enabled[i] = text.CharAt(i) != u'0' ? 1 : 0;
    }
}

}  // namespace

void YSurroundSettings::Store(YStoreContext& context) {
    StoreEnabledChannels(context, enabled);
    StoreIntKeyInRange(context, "AmbisonicsOrder"_yh, ambisonicsOrder, 0, 0, kCustomOrder);
    StoreIntKeyInRange(context, "AmbisonicsCustomChannels"_yh, customChannels, kDefaultCustomChannels, 1,
                       kMaxCustomChannels);
    YXmlNode* element = context.node->GetOrAddSubItem("SurroundVolume"_ys);
    YStoreContext section = context.ForChild(element);
    StoreIndexedValues(section, volumes.Data(), volumes.GetCount(), "Channel"_ys, 0, 1.0);
    // GetOrAddSubItem makes the element even when nothing is stored or found, so an empty one is
    // taken out again.
    if (element->GetAttributeCount() == 0 && element->GetChildCount() == 0) {
        element->Remove();
    }
}
