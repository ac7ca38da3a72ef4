/*
 * Wraps the definition's XML tree with typed attribute reads that fall back to a default, and
 * keeps the list of preset slots. Load fills the tree that the readers query; before it they find
 * no attributes.
 */
#include "plugin/product/YPluginDefinition.h"

#include "core/strings/YHashedString.h"
#include "io/streams/YMemoryStream.h"

namespace {

const YXmlAttribute* FindAttribute(const YXmlNode& tree, const char* name) {
    return tree.GetAttributes().Find(YHashedString(YString::Literal(name)));
}

}  // namespace

YPluginDefinition::YPluginDefinition() {
    tree_.SetName(YString::Literal("plugin"));
    // The empty suffix guarantees that slot 0 exists before any other is added.
    AddPresetIdSuffix(YString());
}

void YPluginDefinition::Load(const YBuiltinResource& resource) {
    YMemoryStream stream;
    stream.Attach(resource.data, resource.size);
    tree_.LoadFromStream(stream);
}

bool YPluginDefinition::Has(const char* name) const { return FindAttribute(tree_, name) != nullptr; }

int32_t YPluginDefinition::ReadInt(const char* name, int32_t fallback) const {
    const YXmlAttribute* attribute = FindAttribute(tree_, name);
    // The fallback covers absence only: an attribute present as 0 returns 0.
    return attribute != nullptr ? attribute->value.ToInt() : fallback;
}

YString YPluginDefinition::ReadText(const char* name, const YString& fallback) const {
    const YXmlAttribute* attribute = FindAttribute(tree_, name);
    if (attribute == nullptr) {
        return fallback;
    }
    YString text;
    attribute->value.ToString(text);
    return text;
}

int32_t YPluginDefinition::ReadPublicMultiSetting() const {
    const int32_t count = ReadInt("publicmulti", 0);
    // A negative setting such as -3 counts as 0; no upper limit is applied here.
    return count < 0 ? 0 : count;
}

void YPluginDefinition::AddPresetIdSuffix(const YString& suffix) {
    PresetSlot slot;
    slot.suffix = suffix;
    slot.name[kA] = YString::Literal("INIT");
    slot.name[kB] = YString::Literal("INIT");
    presetSlots_.Append(std::move(slot));
}
