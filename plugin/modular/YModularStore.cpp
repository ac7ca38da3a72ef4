// The settings of the modular graph and of its slots: one walk each way.
// Loaded settings are outside input: every count, index and mask is cut to
// the host's lanes and caps before it sizes or indexes anything, and a
// failing load leaves an empty graph with a line in the load report.
#include <algorithm>
#include <cmath>

#include "core/errors/YException.h"
#include "plugin/modular/YAudioPluginModular.h"
#include "plugin/state/YStateKeys.h"

namespace {

// The first string is taken by value, so appending to it leaves the caller's copy as it was.
YString Joined(YString first, const YString& second) {
    first += second;
    return first;
}

bool SameNoCase(const YString& a, const YString& b) {
    return a.Length() == b.Length() && a.CompareNoCase(0, b, 0, b.Length()) == 0;
}

// With always set, the value is written even when empty, and a load that lacks the key keeps the
// present value. Otherwise an empty value is left out and a missing key loads as empty, so both
// directions agree.
void StoreTextKey(YStoreContext& context, const YHashedString& key, YString& value, bool always) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (always || !value.IsEmpty()) {
            node.SetAttribute(key, YVariant::FromString(value));
        }
    } else if (node.HasAttribute(key)) {
        // GetAttribute() takes no key: it reads the attribute that the HasAttribute call just
        // before it found. Another lookup on this node between the two would change what is read.
        value = node.GetAttribute().AsString();
    } else if (!always) {
        value = YString();
    }
}

// A value equal to the default is not written, so storing and loading must be given the same
// default. The lane masks pass through here: one with bit 63 set is written as a negative number,
// and the cast on loading restores the same bits.
void StoreInt64Key(YStoreContext& context, const YHashedString& key, uint64_t& value, uint64_t defaultValue) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (value != defaultValue) {
            node.SetAttribute(key, YVariant::FromInt64(int64_t(value)));
        }
    } else {
        value = node.HasAttribute(key) ? uint64_t(node.GetAttribute().ToInt64()) : defaultValue;
    }
}

// At most limit comma-separated pieces are kept.
void CutToPieces(YString& text, int32_t limit) {
    // With limit 2, "1,2,3" passes its first comma at pieces = 2 and is cut at the second, where
    // pieces reaches 3, leaving "1,2". The first piece is kept whatever the limit.
    int32_t pieces = 1;
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (text.CharAt(i) == u',' && ++pieces > limit) {
            text = text.Mid(0, i);
            return;
        }
    }
}

// Removes every occurrence of word, in any case.
void RemoveWord(YString& text, const YString& word) {
    for (int32_t at = text.FindNoCase(word, 0); at >= 0; at = text.FindNoCase(word, at)) {
        // The length given for the tail is more than can be left, which stands for "the rest".
        // Each pass shortens the text, and the search goes on from the cut.
        text = Joined(text.Mid(0, at), text.Mid(at + word.Length(), text.Length()));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The host's section

void YAudioPluginModular::StoreBusEnabled(uint8_t& flag, YStoreContext& context) {
    StoreBoolKey(context, "Enabled"_yh, flag, true);
}

void YAudioPluginModular::Store(YStoreContext& context) {
    ClearModulationLinksForLoad(context);
    if (context.IsStoring()) {
        for (int32_t j = 0; j < busCount_; ++j) {
            YXmlNode* output = context.node->GetOrAddSubItem(MakeIndexedName("Output"_ys, j));
            YStoreContext child = context.ForChild(output);
            StoreBusEnabled(busEnabled_[j], child);
            // An output with nothing to say leaves no node behind. LoadModernLayout reads a
            // missing output as enabled, so that must stay the meaning of an empty one.
            if (output->GetAttributeCount() == 0 && output->GetChildCount() == 0) {
                output->Remove();
            }
        }
        YXmlNode* plugins = context.node->GetOrAddSubItem("Plugins"_ys);
        // GetOrAddSubItem may return the list of an earlier store. Without emptying it, the
        // modules would be appended a second time.
        plugins->Clear();
        for (int32_t y = 0; y < rowCount_; ++y) {
            for (int32_t x = 0; x < busCount_; ++x) {
                if (Processor* slot = GetSlotAt(x, y)) {
                    YXmlNode* element = plugins->AddSubItem("Plugin"_ys);
                    element->SetAttribute("X"_yh, YVariant::FromInt(x));
                    element->SetAttribute("Y"_yh, YVariant::FromInt(y));
                    YStoreContext child = context.ForChild(element);
                    slot->Store(child);
                }
            }
        }
    } else {
        LoadGraph(context);
    }
    // The base settings follow the graph in both directions, so on a load they are read when the
    // modules already exist.
    YAudioPlugin::Store(context);
}

// Replaces the whole graph from the node. A layout is checked first, then the old graph is
// destroyed and the new one built. An exception after that point empties the graph again, while
// one from the check leaves the old graph in place. Either way the exception ends here as a load
// message and does not reach Store.
void YAudioPluginModular::LoadGraph(YStoreContext& context) {
    YXmlNode* parent = context.node;
    // The layout may sit one level down, in "band0". That node is taken as the parent only if it
    // holds a "Plugins" list itself; otherwise the search stays at the top.
    if (parent->FindSubItem("Plugins"_ys) == nullptr) {
        YXmlNode* band = parent->FindSubItem("band0"_ys);
        if (band != nullptr && band->FindSubItem("Plugins"_ys) != nullptr) {
            parent = band;
        }
    }
    // A tree under the foreign root name counts as foreign unless this plug-in is the foreign
    // product itself. It then goes through the single-module import even if it has a "Plugins"
    // list.
    const bool foreign = !foreignRootName_.IsEmpty() && SameNoCase(parent->GetName(), foreignRootName_) &&
                         !SameNoCase(GetName(), foreignProductName_);
    const bool modern = parent->FindSubItem("Plugins"_ys) != nullptr && !foreign;
    YString error;
    bool destroyed = false;
    try {
        if (modern) {
            // A tree that cannot be placed is refused before the graph goes.
            CheckSlotElements(*parent->FindSubItem("Plugins"_ys));
        }
        // Set before the first destructive step, so that an exception from the event or from
        // DestroyGraph itself also leads to the clean-up and the re-routing below.
        destroyed = true;
        FireSlotEvent(beforeLoadEvent_);
        DestroyGraph();
        YStoreContext inner = context.ForChild(parent);
        if (modern) {
            LoadModernLayout(*parent, inner);
        } else {
            // Reported for every tree without a usable layout, also when the import below finds a
            // module for it.
            AddLoadMessage("Modular with incorrect settings."_ys);
            for (uint8_t& flag : busEnabled_) {
                flag = 1;
            }
            ImportSingleModule(*parent, inner);
        }
    } catch (const YException& e) {
        error = e.Message();
        if (destroyed) {
            DestroyGraph();
        }
    }
    // These steps run for a complete graph and for an emptied one alike, since the old routing no
    // longer fits either. Names are made unique before the event tells others about the modules.
    if (destroyed) {
        MakeSlotNamesUnique();
        FireSlotEvent(modulesChangedEvent_);
        RebuildRouting(true);
        RelistHostsAbove();
    }
    if (!error.IsEmpty()) {
        AddLoadMessage(error);
    }
}

// Relies on GetRequiredAttribute throwing when an attribute is missing. Only presence is tested: a
// cell outside the grid or an unknown name passes, and LoadModernLayout later skips just that
// module.
void YAudioPluginModular::CheckSlotElements(YXmlNode& plugins) {
    for (YXmlNode* element = plugins.GetFirstChild(); element != nullptr; element = element->GetNextSibling()) {
        if (SameNoCase(element->GetName(), "Plugin"_ys)) {
            element->GetRequiredAttribute("X"_yh);
            element->GetRequiredAttribute("Y"_yh);
            element->GetRequiredAttribute("Name"_yh);
        }
    }
}

// The parent must have a "Plugins" node, which is used below without a test; LoadGraph calls this
// only when it has found one.
void YAudioPluginModular::LoadModernLayout(YXmlNode& parent, YStoreContext& context) {
    for (int32_t j = 0; j < busCount_; ++j) {
        YXmlNode* output = parent.FindSubItem(MakeIndexedName("Output"_ys, j));
        if (output != nullptr) {
            YStoreContext child = context.ForChild(output);
            StoreBusEnabled(busEnabled_[j], child);
        } else {
            busEnabled_[j] = 1;
        }
    }
    YXmlNode* plugins = parent.FindSubItem("Plugins"_ys);
    // Each element builds a module: a tree cannot ask for more builds than
    // the grid has cells.
    const int32_t limit = busCount_ * rowCount_;
    int32_t seen = 0;
    for (YXmlNode* element = plugins->GetFirstChild(); element != nullptr; element = element->GetNextSibling()) {
        if (!SameNoCase(element->GetName(), "Plugin"_ys)) {
            continue;
        }
        // Skipped modules count too, since the count goes up before the cell and name are looked
        // at. On 2 buses and 3 rows the limit is 6, and the seventh "Plugin" element ends the
        // loop.
        if (++seen > limit) {
            AddLoadMessage("Modular with more modules than cells; the rest are ignored."_ys);
            break;
        }
        const int32_t x = element->GetRequiredAttribute("X"_yh).ToInt();
        const int32_t y = element->GetRequiredAttribute("Y"_yh).ToInt();
        const YString name = element->GetRequiredAttribute("Name"_yh).AsString();
        if (x < 0 || x >= busCount_ || y < 0 || y >= rowCount_) {
            AddLoadMessage(Joined("Module outside the grid: "_ys, name));
            continue;
        }
        const CatalogueEntry* entry = FindCatalogueEntry(name);
        if (entry == nullptr) {
            AddLoadMessage(Joined("Module not found: "_ys, name));
            continue;
        }
        // The slot has to exist before its settings can be read into it. If that read throws, the
        // catch in LoadGraph removes this slot together with those built before it.
        Processor* slot = CreateSlot(Position{x, y}, *entry, false);
        YStoreContext child = context.ForChild(element);
        slot->Store(child);
    }
}

// Builds one module from settings that are not a modular layout, guessing its type from the name
// of the outermost node. For example "YMultiBandLimiterSettings" loses its "Y", then "MultiBand",
// then "Settings", and the remaining "Limiter" is looked up as "Saturator". A name with no
// catalogue entry leaves the graph empty.
void YAudioPluginModular::ImportSingleModule(YXmlNode& parent, YStoreContext& context) {
    const YXmlNode* root = &parent;
    while (root->GetParent() != nullptr) {
        root = root->GetParent();
    }
    YString name = root->GetName();
    if (name.Length() > 0 && name.CharAt(0) == u'Y') {
        name = name.Mid(1, name.Length());
    }
    // The root carries this plug-in's own name, so there is no other module to import, and the
    // graph stays empty. The first character of the own name is dropped to match the "Y" cut from
    // the root's.
    const YString own = GetName();
    if (own.Length() > 0 && SameNoCase(name, own.Mid(1, own.Length()))) {
        return;
    }
    RemoveWord(name, "MultiBand"_ys);
    RemoveWord(name, "settings"_ys);
    // Tested after "settings" is gone, because "MB" is recognised only at the end:
    // "FilterMBsettings" first becomes "FilterMB" and then "Filter".
    if (name.Length() >= 2 && SameNoCase(name.Mid(name.Length() - 2, 2), "MB"_ys)) {
        name = name.Mid(0, name.Length() - 2);
    }
    if (SameNoCase(name, "Limiter"_ys)) {
        name = "Saturator"_ys;
    } else if (SameNoCase(name, "Filter"_ys)) {
        name = "Equalizer"_ys;
    }
    const CatalogueEntry* entry = FindCatalogueEntry(name);
    if (entry == nullptr) {
        return;
    }
    // The module goes to the first bus in the second row, or in row 0 when the grid has a single
    // row.
    Processor* slot = CreateSlot(Position{0, std::min(1, rowCount_ - 1)}, *entry, false);
    slot->module->StorePartial(context);
    // The second input of a two-input module is fed from the last bus: with 8 buses, index 7.
    if (entry->inputCount == 2 && slot->inputIndex.GetCount() > 1) {
        slot->inputIndex[1] = busCount_ - 1;
    }
}

// Of two slots with the same full name, the one earlier in the list keeps it. The later one gets a
// new name made from its type label, not from the duplicate.
void YAudioPluginModular::MakeSlotNamesUnique() {
    for (int32_t j = 1; j < slots_.GetCount(); ++j) {
        for (int32_t i = 0; i < j; ++i) {
            if (slots_[j]->fullName == slots_[i]->fullName) {
                slots_[j]->fullName = MakeUniqueName(slots_[j]->typeLabel);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// One slot

void YModularSlot::Store(YStoreContext& context) {
    const bool storing = context.IsStoring();
    YXmlNode& node = *context.node;
    const int32_t lanes = host->GetBusCount();

    StoreTextKey(context, "Name"_yh, name, true);
    // The label is not stored on its own: it follows the name in both directions.
    typeLabel = name;
    StoreTextKey(context, "FullName"_yh, fullName, true);
    uint8_t on = enabled_.IsOn() ? 1 : 0;
    StoreBoolKey(context, "Enabled"_yh, on, true);
    StoreBoolKey(context, "Mute"_yh, mute, false);
    StoreBoolKey(context, "DWB"_yh, dwb, false);
    StoreIntKeyInRange(context, "BankCount"_yh, bankCount, 1, 1, kMaxBanks);
    StoreIntKey(context, "CurrentBank"_yh, currentBank, 0);
    StoreTextKey(context, "BankUpdateMP"_yh, bankUpdateMP, false);
    StoreIntKey(context, "BankUpdateLevel"_yh, bankUpdateLevel, 0);
    if (!storing) {
        // Switched without notification: the host re-routes after the load.
        *enabled_.GetTarget() = on;
        CutToPieces(bankUpdateMP, kMaxBankUpdateNumbers);
        // A yes/no form of the level that this code reads but does not write. Where present it
        // overrides "BankUpdateLevel": true gives the outermost level, false gives 0.
        if (node.HasAttribute("BankUpdateRoot"_yh)) {
            bankUpdateLevel = node.GetAttribute().ToBool() ? kOutermostLevel : 0;
        }
    }
    // Has to come after the bank count is read and before StoreBanks, which indexes the banks up
    // to that count.
    UpdateBanks(true);
    int32_t selected = bank_.Value().Get();
    StoreIntKey(context, "Bank"_yh, selected, 0);
    if (!storing) {
        *bank_.Value().GetTarget() = selected;
    }
    StoreBanks(context);
    StoreRouting(context);
    StoreMIDI(context);
    StoreModule(context);
    (void)lanes;
}

void YModularSlot::StoreBanks(YStoreContext& context) {
    YXmlNode& node = *context.node;
    for (int32_t i = 0; i < bankCount; ++i) {
        const YString key = MakeIndexedName("Bank"_ys, i);
        if (context.IsStoring()) {
            YXmlNode* child = node.AddSubItem(key);
            // The bank's tree is copied whole. The name is set after the copy, so that the node
            // carries the key a load looks for.
            child->Assign(*banks[i]);
            child->SetName(key);
        } else if (YXmlNode* child = node.FindSubItem(key)) {
            banks[i]->Assign(*child);
        } else {
            // A bank missing from the settings is emptied, so nothing it held before the load
            // survives.
            banks[i]->Clear();
        }
    }
}

void YModularSlot::StoreRouting(YStoreContext& context) {
    const bool storing = context.IsStoring();
    const int32_t lanes = host->GetBusCount();
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for 64 lanes and more.
    // With 8 lanes the mask is 0xFF.
    const uint64_t laneMask = lanes >= 64 ? ~uint64_t(0) : (uint64_t(1) << lanes) - 1;
    // A negative count in the catalogue entry marks a module whose number of inputs can vary. Only
    // then is the count part of the settings; a fixed one is taken from the entry below.
    if (entry->inputCount < 0) {
        StoreIntKey(context, "InputCount"_yh, inputCount, 2);
    }
    StoreInt64Key(context, "MaskIn"_yh, maskIn, 1);
    StoreInt64Key(context, "MaskInSteal"_yh, maskInSteal, 0);
    if (!storing) {
        inputCount = entry->inputCount < 0 ? std::clamp(inputCount, 0, lanes) : std::min(entry->inputCount, lanes);
        maskIn &= laneMask;
        // Only a lane that is taken in can be stolen, so this must follow the cut of maskIn. With
        // maskIn 0101 and a steal mask of 0110, 0100 remains.
        maskInSteal &= maskIn;
    }
    for (int32_t k = 0; k < std::min(inputCount, lanes); ++k) {
        StoreIntKey(context, YHashedString(MakeIndexedName("InputIndex"_ys, k)), inputIndex[k], -1);
        StoreBoolKey(context, YHashedString(MakeIndexedName("InputSteal"_ys, k)), inputSteal[k], false);
        // An index past the last lane becomes -1, the same as a missing key, rather than being
        // moved to another lane the user did not choose.
        if (!storing && inputIndex[k] >= lanes) {
            inputIndex[k] = -1;
        }
    }
    if (entry->outputCount < 0) {
        StoreIntKey(context, "OutputCount"_yh, outputCount, 2);
    }
    StoreInt64Key(context, "MaskOut"_yh, maskOut, 1);
    if (!storing) {
        // For a module with a fixed number of outputs no count was read, so this limits the one
        // the slot already had.
        outputCount = std::clamp(outputCount, 0, lanes);
        maskOut &= laneMask;
    }
    for (int32_t k = 0; k < outputCount; ++k) {
        // A missing key gives lane 0 here, unlike the inputs, where it gives -1. An index past the
        // last lane still becomes -1.
        StoreIntKey(context, YHashedString(MakeIndexedName("OutputIndex"_ys, k)), outputIndex[k], 0);
        if (!storing && outputIndex[k] >= lanes) {
            outputIndex[k] = -1;
        }
    }
    StoreIntKey(context, "FeedbackChannel"_yh, feedbackChannel, kNoFeedback);
    // A channel out of range turns feedback off instead of being pulled to the nearest valid
    // channel.
    if (!storing && (feedbackChannel < 0 || feedbackChannel > kLastFeedbackChannel)) {
        feedbackChannel = kNoFeedback;
    }
    StoreDoubleKey(context, "FeedbackGain"_yh, feedbackGain, 1.0);
}

void YModularSlot::StoreMIDI(YStoreContext& context) {
    StoreBoolKey(context, "EnableMIDIInput"_yh, enableMIDIInput, false);
    StoreIntKeyInRange(context, "MIDIChannel"_yh, midiChannel, 0, 0, 16);
    StoreIntKeyInRange(context, "NoteMin"_yh, noteMin, 0, 0, 127);
    StoreIntKeyInRange(context, "NoteMax"_yh, noteMax, 127, 0, 127);
    // The module's own field, kept with its slot.
    int32_t phaseIndex = module->GetSynchronizePhaseIndex();
    StoreIntKey(context, "SynchronizePhaseIndex"_yh, phaseIndex, -1);
    // Also runs while storing, where it hands the module back the value just read from it.
    module->SetSynchronizePhaseIndex(phaseIndex);
    StoreTextKey(context, "Notes"_yh, notes, false);
    StoreBoolKey(context, "TNoteOn"_yh, tNoteOn, true);
    StoreBoolKey(context, "TNoteOff"_yh, tNoteOff, false);
    StoreBoolKey(context, "TSustainOn"_yh, tSustainOn, false);
    StoreBoolKey(context, "TSustainOff"_yh, tSustainOff, false);
    StoreBoolKey(context, "TCCOn"_yh, tCCOn, false);
    StoreBoolKey(context, "TCCOff"_yh, tCCOff, false);
    StoreIntKeyInRange(context, "TCC"_yh, tCC, 66, 0, 127);
    StoreDoubleKey(context, "TProbability"_yh, tProbability, 1.0);
    StoreDoubleKey(context, "TVOIncPerSec"_yh, tVOIncPerSec, -0.1);
    StoreBoolKey(context, "TVOOverride"_yh, tVOOverride, false);
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // Source 0 is not written, and a load without the key gives 0. The others are saved by
        // name, so the names in the table are part of the stored format while their positions are
        // not.
        if (tVOBy > 0 && tVOBy < kVelocitySources) {
            node.SetAttribute("TVOBy"_yh, YVariant::FromString(YString::Literal(kVelocitySourceNames[tVOBy])));
        }
    } else {
        // Reset first, so that a missing key or an unknown name ends as 0 and not as the slot's
        // earlier source.
        tVOBy = 0;
        if (node.HasAttribute("TVOBy"_yh)) {
            const YString text = node.GetAttribute().AsString();
            for (int32_t i = 1; i < kVelocitySources; ++i) {
                if (SameNoCase(text, YString::Literal(kVelocitySourceNames[i]))) {
                    tVOBy = i;
                }
            }
        }
    }
}

void YModularSlot::StoreModule(YStoreContext& context) {
    YXmlNode& node = *context.node;
    StoreBoolKey(context, "Renamed"_yh, renamed, false);
    if (module == nullptr) {
        return;
    }
    if (context.IsStoring()) {
        YXmlNode* settings = node.AddSubItem("PluginSettings"_ys);
        YStoreContext child = context.ForChild(settings);
        module->StoreChildState(child);
        // An empty settings node is dropped; the load makes up for it with an empty node of its
        // own.
        if (settings->GetAttributeCount() == 0 && settings->GetChildCount() == 0) {
            settings->Remove();
        }
        return;
    }
    // Stands in for a missing settings node, so that the module still runs its load and does not
    // simply keep its old state. It is declared ahead of the context that may point to it, and so
    // outlives it.
    YXmlNode empty("PluginSettings"_ys);
    YXmlNode* settings = node.FindSubItem("PluginSettings"_ys);
    YStoreContext child = context.ForChild(settings != nullptr ? settings : &empty);
    module->StoreChildState(child);
    // A bypass kept on the slot's own node is read after the module's state and therefore wins
    // over what that state set.
    if (node.HasAttribute("Bypass"_yh)) {
        *module->BypassItem().GetTarget() = node.GetAttribute().ToBool() ? 1 : 0;
    }
}
