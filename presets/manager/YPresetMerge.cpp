/*
 * Merges a source preset tree into a destination, level by level, and returns how many presets it
 * brought in. MergePresetTrees indexes the destination's presets by a folded key, replaces or
 * appends the incoming ones, then recurses into folders of the same name and copies the others
 * whole. SetExchangeIndex marks the presets of such a copied folder. A nameless preset with
 * children met while matching, or a folder without a name, throws, and changes made up to then
 * stay in the destination.
 */
#include "presets/manager/YPresetMerge.h"

#include <string>
#include <unordered_map>

#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "presets/manager/YPresetTree.h"

namespace {

// Keys compare without regard to case or accents: the table holds them
// folded.
std::u16string FoldedKey(const YString& text) {
    // "Café" and "CAFE" both become "cafe" and so count as the same name.
    YString folded = text;
    folded.FoldAccents();
    folded.MakeLower();
    std::u16string key;
    key.reserve(size_t(folded.Length()));
    for (int32_t i = 0; i < folded.Length(); ++i) key.push_back(folded.CharAt(i));
    return key;
}

[[noreturn]] void ThrowNameless() { throw YException(YString(), "Cannot merge presets without names."_ys, 0); }

YString PresetKey(const YXmlNode& preset) {
    if (const YXmlAttribute* name = preset.GetAttributes().Find(kPresetNameKey)) return name->value.AsString();
    // Children are not part of any key, so such presets could not be told apart.
    if (preset.GetChildCount() != 0) ThrowNameless();
    const YXmlAttribute* compressed = preset.GetAttributes().Find(kCompressedKey);
    if (compressed != nullptr && compressed->value.ToInt() != 0 && !preset.GetValue().IsEmpty()) {
        return preset.GetValue().AsString();
    }
    YString key;
    for (const YXmlAttribute* a = preset.GetAttributes().First(); a != nullptr; a = a->next) {
        YString name;
        name.AssignShort(a->name.Text());
        // The merge itself writes this attribute; left in the key, a preset merged before would no
        // longer match its source.
        if (SameTextNoCase(name, "ExchangeIndex"_ys)) continue;
        // Attributes Gain=3 and Mode=1 give "Gain=3;Mode=1;" in stored order, so the same pairs in
        // another order make a different key.
        key += name;
        key += "="_ys;
        key += a->value.AsString();
        key += ";"_ys;
    }
    return key;
}

// The reader's required-attribute error for a folder without "Name"; the
// look-up changes nothing but the node's look-up cache.
YString RequiredFolderName(const YXmlNode& folder) {
    return const_cast<YXmlNode&>(folder).GetRequiredAttribute(kFolderNameKey).AsString();
}

}  // namespace

int32_t SetExchangeIndex(YXmlNode& folder, const YString& index) {
    int32_t count = 0;
    for (YXmlNode* child = folder.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (IsPresetElement(*child)) {
            child->SetAttribute(kExchangeIndexKey, YVariant::FromString(index));
            ++count;
        }
    }
    for (YXmlNode* child = folder.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (IsPresetFolder(*child)) count += SetExchangeIndex(*child, index);
    }
    return count;
}

int32_t MergePresetTrees(YXmlNode& destination, const YXmlNode& source, int32_t exchangeIndex, YPresetMergeMode mode) {
    std::unordered_map<std::u16string, YXmlNode*> presets;
    for (YXmlNode* child = destination.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        // Of several equal keys emplace keeps the first. The table is not extended below, so
        // incoming presets do not match one another.
        if (IsPresetElement(*child)) presets.emplace(FoldedKey(PresetKey(*child)), child);
    }
    int32_t count = 0;
    for (YXmlNode* incoming = source.GetFirstChild(); incoming != nullptr; incoming = incoming->GetNextSibling()) {
        if (!IsPresetElement(*incoming)) continue;
        const auto match = presets.find(FoldedKey(PresetKey(*incoming)));
        YXmlNode* target = nullptr;
        if (mode == YPresetMergeMode::Replace && match != presets.end()) {
            target = match->second;
            if (incoming->GetAttributes().Find(kCompressedKey) != nullptr) {
                // Only the content is taken over: the packed value replaces the children, while
                // the target's other attributes, its name among them, stay.
                target->ClearChildren();
                target->SetAttribute(kCompressedKey, YVariant()).SetInt8(1);
                target->GetValue() = incoming->GetValue();
            } else {
                target->Assign(*incoming);
            }
        } else {
            target = destination.AddSubItem(kPresetElement);
            target->Assign(*incoming);
        }
        // A negative index leaves whatever ExchangeIndex the element already carries.
        if (exchangeIndex >= 0) target->SetAttribute(kExchangeIndexKey, YVariant::FromInt(exchangeIndex));
        ++count;
    }
    std::unordered_map<std::u16string, YXmlNode*> folders;
    for (YXmlNode* child = destination.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (IsPresetFolder(*child)) folders.emplace(FoldedKey(RequiredFolderName(*child)), child);
    }
    for (YXmlNode* incoming = source.GetFirstChild(); incoming != nullptr; incoming = incoming->GetNextSibling()) {
        if (!IsPresetFolder(*incoming)) continue;
        const auto match = folders.find(FoldedKey(RequiredFolderName(*incoming)));
        if (match != folders.end()) {
            count += MergePresetTrees(*match->second, *incoming, exchangeIndex, mode);
            continue;
        }
        YXmlNode* copy = destination.AddSubItem(kFolderElement);
        copy->Assign(*incoming);
        // Both branches count the presets in the copied subtree: a source of 2 presets and a new
        // folder of 3 returns 5.
        count += exchangeIndex < 0 ? copy->CountSubItemsRecursive(kPresetElement)
                                   : SetExchangeIndex(*copy, IntToText(exchangeIndex, 10, 0, u' '));
    }
    return count;
}
