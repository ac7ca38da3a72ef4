/*
 * Sets up the modular hosts on top of YAudioPluginModular. The constructor copies each buildable
 * module type into the base's catalogue and keeps the type at the same index in entryTypes_, which
 * is how FindCatalogueEntry gets from a stored name to an entry. Block size and sleep are decided
 * by asking the slots' modules in turn.
 */
#include "plugin/product/YQuorraPlugin.h"

#include <algorithm>

#include "core/errors/YException.h"

YQuorraPlugin::YQuorraPlugin(const YPluginCreateInfo& info, int32_t lanes)
    : YAudioPluginModular(info, lanes), moduleCatalogue_(YModuleCatalogue::Flavour::kStandard) {
    sideChainName_ = "Sidechain"_ys;
    SetNameAndCategory("Quorra"_ys, YString());
    Options().multiParameterCount = kMultiParameterCount;
    Options().modulatorCount = kModulatorCount;
    SetGraphInputCount(2);
    inputBusCount_ = 2;
    // The modular host's catalogue holds the types this library builds;
    // look-ups go through the product's rules first.
    for (int32_t i = 0; i < moduleCatalogue_.GetCount(); ++i) {
        const YModuleType& type = moduleCatalogue_[i];
        // Skipped types make the indices of moduleCatalogue_ and of the base's catalogue drift
        // apart, so one cannot be used for the other.
        if (type.creator == nullptr) continue;
        CatalogueEntry entry;
        entry.name = type.name;
        // New slots are named after the display name ("Volume & Panorama 1").
        entry.shortName = type.displayName;
        entry.creator = type.creator;
        entry.inputCount = type.inputCount;
        entry.outputCount = type.outputCount;
        entry.flags = type.midiInput ? CatalogueEntry::kMIDIInput : 0;
        AddCatalogueEntry(entry);
        // Must stay paired with AddCatalogueEntry: an entry added without its type would shift
        // every later name to the wrong module.
        entryTypes_.Append(&type);
    }
}

YQuorraPlugin::~YQuorraPlugin() = default;

void YQuorraPlugin::CreateParameters() {
    if (Options().Has(0, 0)) {
        const YPluginSharedState& shared = SharedState();
        // Replaced before the base step runs, so that it sees the nested counts.
        Options().modulatorCount = shared.nestedModulatorCount;
        Options().multiParameterCount = shared.nestedMultiParameterCount;
    }
    YAudioPluginModular::CreateParameters();
}

void YQuorraPlugin::CreateModulation() {
    // Cleared first, so that a repeated call does not list the buses twice.
    inputBusNames_.Clear();
    inputBusNames_.Append("Input"_ys);
    if (GetInputBusCount() > 1) {
        inputBusNames_.Append(sideChainName_);
    }
    YAudioPluginModular::CreateModulation();
}

const YQuorraPlugin::CatalogueEntry* YQuorraPlugin::FindCatalogueEntry(const YString& name) const {
    const YModuleType* type = moduleCatalogue_.Find(name);
    if (type == nullptr) return nullptr;
    for (int32_t i = 0; i < entryTypes_.GetCount(); ++i) {
        // Compared by address, so the elements of moduleCatalogue_ must stay in place for as long
        // as the host lives.
        if (entryTypes_[i] == type) return &GetCatalogueEntry(i);
    }
    return nullptr;
}

void YQuorraPlugin::UpdateMaxBlockSize() {
    GuardedCall("YAudioPluginWithFX::UpdateMaxBlockSize", [this] {
        YAudioPluginModular::UpdateMaxBlockSize();
        int32_t frames = internalMaxBlockSize_;
        for (int32_t i = 0; i < GetSlotCount(); ++i) {
            frames = std::min(frames, GetSlot(i)->module->GetHostMaxBlockSize());
        }
        // Written only after the loop, so a module that throws midway leaves the base step's value
        // standing. With a base value of 1024 and modules asking for 512 and 256, the result is
        // 256.
        internalMaxBlockSize_ = std::max(frames, 1);
    });
}

bool YQuorraPlugin::CanSleep() const {
    for (int32_t i = 0; i < GetSlotCount(); ++i) {
        const Processor* slot = GetSlot(i);
        if (slot->TakesPart() && slot->IsEnabled() && !slot->module->IsBypassed() && !slot->module->CanSleep()) {
            return false;
        }
    }
    // A host without slots can sleep.
    return true;
}

void YQuorraPlugin::CollectPlugins(YArray<YAudioPlugin*>& plugins) {
    plugins.Append(this);
    for (int32_t i = 0; i < GetSlotCount(); ++i) {
        plugins.Append(GetSlot(i)->module);
    }
}

YQuorra1Plugin::YQuorra1Plugin(const YPluginCreateInfo& info) : YQuorraPlugin(info, kStandardLanes) {
    SetNameAndCategory("Quorra"_ys, YString());
    YPluginOptions& options = Options();
    options.midiControllerCount = kMIDIControllerCount;
    // The base constructor has already set its own smaller counts, so these lines have to follow
    // it. The names here mean this class's constants, 100 and 16, which hide the base's 32 and 4.
    options.multiParameterCount = kMultiParameterCount;
    options.multiParameterCountOverride = kMultiParameterOverride;
    options.modulatorCount = kModulatorCount;
    options.modulatorLimit = 2147483647;
    // Hosts see only the MultiParameters; "AuditionDifference" and "Sinc"
    // are offered as settings.
    options.Set(13, 3, true);
    options.Set(10, 7, true);
    options.Set(12, 6, true);
}
