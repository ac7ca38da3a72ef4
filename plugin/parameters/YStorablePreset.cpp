// The preset-target side of YStorable: what a preset manager asks of the
// object whose settings its presets hold.
#include "plugin/parameters/YStorable.h"

namespace {

const YHashedString kPresetName("name"_ys);
const YHashedString kPresetInfo("info"_ys);

}  // namespace

YString YStorable::GetPresetCaption(YXmlNode& node) { return node.GetAttributeText(kPresetName, "Unnamed preset"_ys); }

bool YStorable::SavePresetHeader(YXmlNode& node, const YString* name, const YString* info) {
    if (name == nullptr) return false;
    node.SetAttribute(kPresetName, YVariant::FromString(*name));
    if (info != nullptr) node.SetAttribute(kPresetInfo, YVariant::FromString(*info));
    return true;
}

bool YStorable::StorePreset(YXmlNode& node, const YString* name, const YString* info) {
    if (!SavePresetHeader(node, name, info)) return false;
    YStoreContext context{YStoreContext::kStoring, &node};
    Store(context);
    return true;
}

bool YStorable::LoadPreset(YXmlNode& node) {
    YStoreContext context{0, &node};
    Store(context);
    return true;
}
