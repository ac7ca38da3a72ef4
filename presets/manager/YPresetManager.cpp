#include "presets/manager/YPresetManager.h"

namespace {

const YHashedString kCurrentPresetID("CurrentPresetID"_ys);
const YHashedString kCurrentPresetName("CurrentPresetName"_ys);
const YString kIDSeparator("~"_ys);

}  // namespace

void YCurrentPreset::Store(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (!ID.IsEmpty()) node.SetAttribute(kCurrentPresetID, YVariant::FromString(ID));
        return;
    }
    ID = node.GetAttributeText(kCurrentPresetID, YString());
    if (node.HasAttribute(kCurrentPresetName)) {
        node.GetAttribute().GetString(Name);
        return;
    }
    const int32_t last = ID.FindLastNoCase(kIDSeparator, ID.Length());
    Name = last >= 0 ? ID.Mid(last + 1, ID.Length() - last - 1) : ID;
}

void YPresetManager::SetTarget(YStorable* target, const YString& typeName, void* userData, const YString* presetFile) {
    target_ = target;
    typeName_ = typeName;
    userData_ = userData;
    presetFile_ = presetFile != nullptr ? *presetFile : YString();
}

bool YPresetManager::ApplyPreset(YXmlNode& preset) {
    if (target_ == nullptr || !target_->LoadPreset(preset)) return false;
    FirePresetApplied(0);
    return true;
}

void YPresetManager::FinishRandomize() {
    if (target_ != nullptr) target_->OnPresetRandomized();
    FirePresetApplied(1);
}

void YPresetManager::FirePresetApplied(int64_t value) {
    YValueEventPayload payload;
    payload.sender = this;
    payload.value = value;
    PresetApplied.ExecuteImmediately(&payload);
}
