// The state walk of YAudioPlugin: one function per part of the state that
// writes it into the settings tree or reads it back, by the context's
// storing bit, so that both directions can never disagree on a key.
#include <algorithm>
#include <cmath>

#include "core/errors/YException.h"
#include "io/xml/YXmlNode.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/state/YStateKeys.h"

namespace {

// The controller slots' numbers when nothing is stored: modulation wheel,
// breath, expression, then the unassigned source.
constexpr int32_t kDefaultControllerSlots[YAudioPlugin::kMIDIControllerSlots] = {
    1, 2, 11, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135};
// The last controller-like source number: 0-127 controllers, 128 channel
// aftertouch, 129 pitch bend.
constexpr int32_t kLastDirectSource = 129;
// The processing options' defaults are the values a new plug-in starts
// with, so that a new plug-in writes none of them and a state without them
// loads what a new plug-in has.
int32_t DefaultModulationBlockSize() {
    // A default-constructed YPluginSharedState is built once, on the first call, just to read its
    // initial value; later calls return the kept number. Changing the member's initialiser
    // therefore changes the stored default with it.
    static const int32_t size = YPluginSharedState().modulationBlockSize;
    return size;
}
int32_t DefaultOfflineModulationBlockSize() {
    static const int32_t size = YPluginSharedState().offlineModulationBlockSize;
    return size;
}
constexpr bool kDefaultParallelization = YAudioPlugin::GlobalOptions().parallelization != 0;
// The highest ordinary channel mode; the two above it are multichannel.
constexpr int32_t kLastStereoMode = 10;

// An element's own value is not looked at, so this test suits only elements that keep their data
// in attributes or children. The compact form's "MP" element, which holds a value, is not passed
// through it.
bool IsEmptyElement(const YXmlNode& node) { return node.GetAttributeCount() == 0 && node.GetChildCount() == 0; }

// GetOrAddSubItem adds a missing element on load as well as on storing, so the sections call this
// last to leave no bare element in the tree. The pointer is not to be used afterwards.
void RemoveIfEmpty(YXmlNode* node) {
    if (node != nullptr && IsEmptyElement(*node)) {
        node->Remove();
    }
}

// A MultiParameter or modulator element is written with the storing bit
// alone, and read with the keys of the tree.
YStoreContext SectionContext(const YStoreContext& context, YXmlNode* child) {
    return context.IsStoring() ? YStoreContext{YStoreContext::kStoring, child} : context.ForChild(child);
}

// One object of a numbered section: stored when keep says so, loaded when
// its element exists, reset when it does not.
template <class Object, class Keep, class StoreBody>
void StoreNumberedObjects(YStoreContext& context, YXmlNode& element, const char* prefix, YArray<Object*>& objects,
                          Keep keep, StoreBody store) {
    const YString base = YString::Literal(prefix);
    for (int32_t k = 0; k < objects.GetCount(); ++k) {
        Object* object = objects[k];
        const YString name = MakeIndexedName(base, k);
        if (context.IsStoring()) {
            // An object that is not kept writes nothing, and the missing element is what makes a
            // later load reset it. The number in the name is the object's position k, so gaps
            // between stored objects do no harm.
            if (keep(*object)) {
                // The section is walked twice, settings first and targets second. Get-or-add lets
                // the second walk add to the element the first one made.
                YStoreContext section = SectionContext(context, element.GetOrAddSubItem(name));
                store(*object, section);
            }
        } else if (YXmlNode* child = element.FindSubItem(name)) {
            YStoreContext section = SectionContext(context, child);
            store(*object, section);
        } else {
            object->CreateParameters();
        }
    }
}

// A modulator's links and switch sit in its "ParameterListPreset";
// states written before that held the links on the modulator's element.
void StoreModulatorTargets(YAudioPlugin::YLFO& modulator, YStoreContext& section) {
    // Only a load can take the old road: it needs a "Parameter" child directly on the modulator's
    // element and no "ParameterListPreset". If both are there, the newer form wins. Storing goes
    // on to the newer form in each case.
    if (!section.IsStoring() && section.node->FindSubItem("ParameterListPreset"_ys) == nullptr &&
        section.node->FindSubItem("Parameter"_ys) != nullptr) {
        modulator.StoreTargets(section);
        return;
    }
    modulator.StoreParameterListPreset(section);
}

}  // namespace

// Keeps a failure inside one section: the body's exception ends here, the failure is counted, and
// the walk goes on with the next section. What the body had read or written before it threw stays.
// A YException is only counted; other exceptions are logged with the label too.
template <typename Body>
void YAudioPlugin::RunStoreSection(const char* label, Body&& body) {
    try {
        body();
    } catch (const YException&) {
        ++storeFailures_;
    } catch (...) {
        ++storeFailures_;
        YString text = "SYSTEM EXCEPTION! "_ys;
        text += YString::Literal(label);
        LogMessage(text);
    }
}

// ---------------------------------------------------------------------------
// The walk

void YAudioPlugin::StorePartial(YStoreContext& context) {
    // The choice is by option, not by what the tree holds. StoreCompact itself turns back to Store
    // when a loaded tree has no "MP" element, so a full state still loads here.
    if (options_.Has(8, 6)) {
        StoreCompact(context);
    } else {
        Store(context);
    }
}

// The order matters: links are cleared before anything is read, settings of the MultiParameters
// and modulators come before the parameter list is renewed, and their targets come after it. With
// option (0, 0) set, the version, both modulation sections, the controllers, the arp and the locks
// are left out, while the base part, global options and processing options still run.
void YAudioPlugin::Store(YStoreContext& context) {
    const bool storing = context.IsStoring();
    const bool nested = options_.Has(0, 0);
    try {
        YStorable::Store(context);
        ClearModulationLinksForLoad(context);
        if (!nested) {
            if (storing) {
                context.node->SetAttribute("Version"_yh, YVariant::FromInt(kStateVersion));
            } else {
                // GetAttribute() without a key reads the attribute that HasAttribute has just
                // found, so no other lookup on the node may come between the two. A tree without
                // the key counts as version 0.
                SharedState().loadedStateVersion =
                    context.node->HasAttribute("Version"_yh) ? context.node->GetAttribute().ToInt() : 0;
            }
        }
        // Loading a preset therefore leaves the global options, channel mode and oversampling
        // among them, as the user has them.
        if (!context.IsPresetTree()) {
            StoreGlobal(context);
        }
        if (!nested) {
            // First of two passes. The targets wait for the second one, so that they are handled
            // against the parameter list as the loaded settings leave it.
            StoreMultiParameterSection(context, false);
            StoreModulatorSection(context, false);
            if (storing) {
                UpdateParameterList(false);
            } else {
                RebuildAfterModulationLoad();
            }
            StoreMultiParameterSection(context, true);
            StoreModulatorSection(context, true);
            RunStoreSection("YAudioPlugin::StoreControllers", [&] { StoreControllers(context); });
            if (arp_ != nullptr) {
                RunStoreSection("YAudioPlugin::StoreArp", [&] {
                    YXmlNode* element = context.node->GetOrAddSubItem("Arp"_ys);
                    YStoreContext section = context.ForChild(element);
                    arp_->Store(section, true);
                    RemoveIfEmpty(element);
                });
            }
            if (lockList_ != nullptr) {
                RunStoreSection("YAudioPlugin::StoreParamLock", [&] {
                    // A preset does not bring its own locks: the existing list stays and only
                    // looks its targets up again, since the parameter list was renewed above.
                    if (!storing && context.IsPresetTree()) {
                        lockList_->ResolveTargets();
                        return;
                    }
                    YXmlNode* element = context.node->GetOrAddSubItem("ParamLock"_ys);
                    YStoreContext section = context.ForChild(element);
                    lockList_->Store(section);
                    RemoveIfEmpty(element);
                });
            }
        }
        StoreProcessingOptions(context);
    } catch (...) {
        // A load that stops part-way still leaves a plug-in set up for what
        // it holds now.
        if (!storing) {
            SetUpAfterLoad();
        }
        // Failures inside RunStoreSection do not get this far; those from the steps outside it,
        // such as the base class's part, do, and the caller must still learn of them.
        throw;
    }
    if (!storing) {
        SetUpAfterLoad();
    }
}

void YAudioPlugin::ClearModulationLinksForLoad(YStoreContext& context) {
    if (context.IsStoring()) {
        return;
    }
    for (YMultiParameter* multi : multiParameters_) {
        multi->ClearLinks();
    }
    for (YLFO* modulator : modulators_) {
        modulator->ClearLinks();
    }
    // When controllers are kept out of presets, a preset load leaves the controller links alone. A
    // load that is not from a preset tree resets them whatever that setting says. The note links
    // below are reset in both cases.
    if (!(context.IsPresetTree() && controllersOutOfPresets_ != 0)) {
        for (YMIDIControllerLink* link : controllerLinks_) {
            link->Reset();
        }
    }
    for (YMIDINoteLink* link : noteLinks_) {
        link->Reset();
    }
}

void YAudioPlugin::StoreMultiParameterSection(YStoreContext& context, bool targets) {
    if (multiParameters_.GetCount() == 0) {
        return;
    }
    YXmlNode* element = context.node->GetOrAddSubItem("MultiParameters"_ys);
    RunStoreSection(
        targets ? "YAudioPlugin::StoreMultiParameters parameters" : "YAudioPlugin::StoreMultiParameters settings", [&] {
            StoreNumberedObjects(
                context, *element, "MultiParameter", multiParameters_,
                [](const YMultiParameter& m) { return m.IsInUse(); },
                [targets](YMultiParameter& m, YStoreContext& section) {
                    if (targets) {
                        m.StoreTargets(section);
                    } else {
                        m.StoreSettings(section);
                    }
                });
        });
    // The settings pass stops here and leaves even an empty element in place, as the targets pass
    // comes back to it. Clean-up and controller registration wait until both passes are done.
    if (!targets) {
        return;
    }
    RemoveIfEmpty(element);
    // Two loops on purpose: all objects drop their controllers before the first one registers, so
    // no new registration meets one left from before. This runs after storing as well as after
    // loading.
    for (YMultiParameter* multi : multiParameters_) {
        multi->ClearControllers();
    }
    for (YMultiParameter* multi : multiParameters_) {
        multi->RegisterControllers();
    }
}

void YAudioPlugin::StoreModulatorSection(YStoreContext& context, bool targets) {
    if (modulators_.GetCount() == 0) {
        return;
    }
    YXmlNode* element = context.node->GetOrAddSubItem("LFOs"_ys);
    RunStoreSection(targets ? "YAudioPlugin::StoreLFO parameters" : "YAudioPlugin::StoreLFO settings", [&] {
        StoreNumberedObjects(
            context, *element, "LFO", modulators_, [](const YLFO& m) { return m.HasEnabledTarget(); },
            [targets](YLFO& m, YStoreContext& section) {
                if (targets) {
                    StoreModulatorTargets(m, section);
                } else {
                    m.StoreSettings(section);
                }
            });
    });
    // Must come before the empty check. With the modulators switched off and none in use, the
    // "Enabled" attribute is all the element holds, and it alone keeps the element in the tree.
    // The call runs in both passes, which is harmless as it gives the same result twice.
    StoreModulatorsEnabled(context, *element);
    RemoveIfEmpty(element);
}

void YAudioPlugin::StoreModulatorsEnabled(YStoreContext& context, YXmlNode& element) {
    if (context.IsStoring()) {
        // Only "off" is written. A missing attribute, or an element that the load has just added,
        // reads as "on".
        if (modulatorsOn_ == 0) {
            YVariant off;
            off.SetInt8(0);
            element.SetAttribute("Enabled"_yh, off);
        }
    } else {
        // The condition groups as (missing or true) ? 1 : 0. The short circuit also keeps
        // GetAttribute() from being called when no attribute was found.
        modulatorsOn_ = !element.HasAttribute("Enabled"_yh) || element.GetAttribute().ToBool() ? 1 : 0;
        NoteUpkeep();
    }
}

void YAudioPlugin::RebuildAfterModulationLoad() {
    // The new records would take the loaded values as sent, and the host
    // would never hear them: they keep what their items' records had.
    struct Sent {
        const YParameterItem* item;
        double value;
    };
    YArray<Sent> sent;
    sent.SetCapacity(GetParameterCount());
    for (int32_t i = 0; i < GetParameterCount(); ++i) {
        sent.Append(Sent{GetParameter(i).item, GetLastSentValue(i)});
    }
    BeforeModulationRebuild();
    YValueEventPayload payload;
    payload.sender = this;
    // CreateModulationParameters (final here) only clears the list, so the
    // list is made again in place: a load that changed nothing in it (every
    // module of a loaded configuration) keeps the records already connected.
    RelistParameters(false);
    // Listeners run on the new list but before the sent values are put back below, so during this
    // event the records do not yet hold them.
    Event(kEventAfterRebuild).ExecuteImmediately(&payload);
    for (int32_t i = 0; i < sent.GetCount(); ++i) {
        // Records usually come back in their order; others are looked up.
        const bool same = i < GetParameterCount() && GetParameter(i).item == sent[i].item;
        const int32_t index = same ? i : FindParameterOfItem(sent[i].item);
        // An item that is no longer in the list gives a negative index, and its value is dropped.
        // Items are matched by address only, so they are not read through the old pointers here.
        if (index >= 0) {
            SetLastSentValue(index, sent[i].value);
        }
    }
}

void YAudioPlugin::SetUpAfterLoad() {
    // The flag is raised before UpdateSetup so that this call already finds it; fetch_or leaves
    // other pending flags as they are.
    updateFlags_.fetch_or(kUpdateSetupChanged);
    NoteUpkeep();
    UpdateSetup();
}

// ---------------------------------------------------------------------------
// The compact form: the MultiParameters' values as one binary value

void YAudioPlugin::StoreCompact(YStoreContext& context) {
    const bool storing = context.IsStoring();
    // The decision comes before anything is read, so the full walk starts on an untouched plug-in.
    // Storing has no such way back and goes on to write "MP".
    if (!storing && context.node->FindSubItem("MP"_ys) == nullptr) {
        Store(context);
        return;
    }
    YStorable::StoreMarker(context);
    if (!context.IsPresetTree()) {
        StoreGlobal(context);
    }
    StoreProcessingOptions(context);
    YXmlNode* element = context.node->GetOrAddSubItem("MP"_ys);
    const int32_t count = multiParameters_.GetCount();
    YArray<double> values;
    values.SetCount(count);
    if (storing) {
        for (int32_t k = 0; k < count; ++k) {
            values[k] = multiParameters_[k]->GetCompactValue();
        }
        // One double per MultiParameter in list order, without names: 8 of them give 64 bytes.
        // Position is the only link between value and object, so reordering the list changes what
        // a stored state means.
        element->SetBinaryValue(values.Data(), int64_t(count) * int64_t(sizeof(double)), true);
        return;
    }
    // An element without a value gives nothing to apply; a short one fails
    // before anything is applied.
    if (count > 0 && !element->GetValue().IsEmpty()) {
        element->GetBinaryValue(values.Data(), count * int32_t(sizeof(double)), true, YXmlNode::kBinaryStrict);
        const bool preset = context.IsPresetTree();
        for (int32_t k = 0; k < count; ++k) {
            // A NaN or infinite entry is passed over and its MultiParameter keeps the value it
            // has; the entries after it are still applied.
            if (std::isfinite(values[k])) {
                multiParameters_[k]->ApplyCompactValue(values[k], preset);
            }
        }
    }
    SetUpAfterLoad();
}

// ---------------------------------------------------------------------------
// Global options

void YAudioPlugin::StoreGlobal(YStoreContext& context) {
    RunStoreSection("YAudioPlugin::StoreGlobal", [&] {
        StoreChannelMode(context);
        if (options_.Has(10, 4)) {
            // Loading goes through a local copy, so that the new state takes effect by way of
            // SetBypass instead of being written straight into bypassOn_. HQUpsampling below
            // follows the same pattern.
            uint8_t bypass = bypassOn_;
            StoreBoolKey(context, "Bypass"_yh, bypass, false);
            if (!context.IsStoring()) {
                SetBypass(int8_t(bypass));
            }
            StoreBoolKey(context, "SmartBypass"_yh, globals_.smartBypass, true);
        }
        StoreIntKeyInRange(context, "MaxLFOBlockSizeOffline"_yh, SharedState().offlineModulationBlockSize,
                           DefaultOfflineModulationBlockSize(), 1, kMaxModulationBlockSize);
        StoreBoolKey(context, "RandomizerCompensation"_yh, globals_.randomizerCompensation, true);
        if (options_.Has(10, 5)) {
            StoreBoolKey(context, "AGC"_yh, globals_.agc, false);
        }
        if (options_.Has(10, 6)) {
            StoreBoolKey(context, "Limiter"_yh, globals_.limiter, false);
        }
        if (options_.Has(10, 7)) {
            StoreBoolKey(context, "AuditionDifference"_yh, globals_.auditionDifference, false);
        }
        StoreBoolKey(context, "EnableLatencyReporting"_yh, globals_.enableLatencyReporting, true);
        StoreBoolKey(context, "SleepOnSilence"_yh, globals_.sleepOnSilence, true);
        StoreOversamplingItem(context, "Upsampling"_yh, oversamplingNormal_);
        StoreOversamplingItem(context, "UpsamplingOffline"_yh, oversamplingOffline_);
        uint8_t hq = hqOn_;
        StoreBoolKey(context, "HQUpsampling"_yh, hq, true);
        if (!context.IsStoring()) {
            hq_.SetNormalizedQuiet(hq != 0 ? 1.0 : 0.0);
            // Comes after both oversampling items and the HQ switch are loaded, so the factor is
            // worked out once from the complete set.
            UpdateOversamplingFactor();
        }
        StoreMIDIAssignments(context);
        if (!context.IsStoring()) {
            // The option bytes and surround settings loaded in place.
            NoteUpkeep();
        }
    });
}

void YAudioPlugin::StoreChannelMode(YStoreContext& context) {
    YXmlNode& node = *context.node;
    // The default depends on whether the plug-in is attached, and a mode equal to it is not
    // written. An unattached plug-in in mode 0 stores no key and loads 0 again.
    const int32_t defaultMode = IsAttached() ? kChildChannelMode : 0;
    if (context.IsStoring()) {
        if (channelMode_ != defaultMode) {
            node.SetAttribute("ChannelMode"_yh,
                              YVariant::FromString(YString::Literal(GetChannelModeName(channelMode_))));
        }
    } else {
        channelMode_ =
            node.HasAttribute("ChannelMode"_yh) ? FindChannelMode(node.GetAttribute().AsString()) : defaultMode;
    }
    // Tested after the mode has been loaded, so it is the loaded mode that decides whether
    // surround settings are read. Modes 0 to 10 skip them.
    if (channelMode_ > kLastStereoMode) {
        surround_.Store(context);
    }
    // This key is only read, not written, in this function. Where it is present it overrides
    // "ChannelMode": non-zero gives kChildChannelMode, zero gives mode 0.
    if (!context.IsStoring() && node.HasAttribute("EnableSurroundProcessing"_yh)) {
        channelMode_ = node.GetAttribute().ToInt() != 0 ? kChildChannelMode : 0;
    }
    // Mode 11 on an unattached plug-in with maxChannels 2, for example, falls back to 0. The check
    // runs when storing too, but after the key has been written.
    if (!IsAttached() && channelMode_ > kLastStereoMode && options_.maxChannels < 3) {
        channelMode_ = 0;
    }
}

void YAudioPlugin::StoreOversamplingItem(YStoreContext& context, const YHashedString& key, YEnumParameterItem& item) {
    YEnumValue& value = item.Value();
    if (context.IsStoring()) {
        // The factor itself is written, not its index, so stored states do not depend on the
        // table's order. Index 0 is left out, and a load takes the missing key as factor 1.
        const int32_t index = std::clamp(value.Get(), 0, kFactorCount - 1);
        if (index != 0) {
            context.node->SetAttribute(key, YVariant::FromInt(kFactors[index]));
        }
        return;
    }
    const int32_t factor = context.node->HasAttribute(key) ? context.node->GetAttribute().ToInt() : 1;
    const int32_t index = FactorToIndex(factor);
    if (index != value.Get()) {
        value.SetIndex(index);
    }
    // Done even when the index did not change, so the loaded value is marked and announced in
    // either case.
    value.MarkChanged();
    item.AnnounceValue(false, false, true);
}

// ---------------------------------------------------------------------------
// Processing options and MIDI controller slots

void YAudioPlugin::StoreProcessingOptions(YStoreContext& context) {
    const bool storing = context.IsStoring();
    // One-sided on purpose: these keys are written into preset trees too, but a preset load skips
    // them and keeps the current block size and parallelization.
    if (storing || !context.IsPresetTree()) {
        StoreIntKeyInRange(context, "MaxLFOBlockSize"_yh, SharedState().modulationBlockSize,
                           DefaultModulationBlockSize(), 1, kMaxModulationBlockSize);
        if (options_.Has(7, 4)) {
            StoreBoolKey(context, "Parallelization"_yh, globals_.parallelization, kDefaultParallelization);
        }
    }
    StoreBoolKey(context, "SampleAccurateEvents"_yh, sampleAccurateEvents_, true);
    if (!IsAttached() && (inputBusCount_ == 0 || options_.Has(0, 1))) {
        StoreBoolKey(context, "MIDIThru"_yh, midiThru_, false);
    }
    if (options_.Has(12, 7)) {
        StoreBoolKey(context, "Sinc"_yh, SharedState().sinc, false);
    }
    if (options_.Has(12, 6) && !options_.Has(5, 3)) {
        uint8_t& phase = SharedState().synchronizePhase;
        // Unlike the keys above, this one has no default: it is written whatever its value, and a
        // load without it leaves the current setting alone.
        if (storing) {
            YVariant flag;
            flag.SetInt8(phase != 0 ? 1 : 0);
            context.node->SetAttribute("SynchronizePhase"_yh, flag);
        } else if (context.node->HasAttribute("SynchronizePhase"_yh)) {
            phase = context.node->GetAttribute().ToBool() ? 1 : 0;
        }
    }
    if (!storing) {
        NoteUpkeep();
    }
}

void YAudioPlugin::StoreMIDIAssignments(YStoreContext& context) {
    // Keys count from 1 and the arrays from 0: n = 1 is slot 0 with default 1, and n = 4 is slot 3
    // with default 135.
    for (int32_t n = 1; n <= kMIDIControllerSlots; ++n) {
        const YHashedString key(MakeIndexedName("MC"_ys, n));
        StoreIntKey(context, key, midiControllerSlots_[n - 1], kDefaultControllerSlots[n - 1]);
    }
    if (!options_.Has(5, 0)) {
        return;
    }
    for (int32_t n = 1; n <= kMIDIControllerSlots; ++n) {
        const YHashedString key(MakeIndexedName("MCmpe"_ys, n));
        StoreBoolKey(context, key, midiControllerMPE_[n - 1], false);
    }
}

// Turns a source number into a direct one (0 to 129) or -1. Source 74 returns 74. With the default
// slots, kSlotSourceBase + 2 gives 11, while kSlotSourceBase + 3 holds 135, which is past 129, and
// gives -1. A slot is followed once only, so a slot cannot point to another slot.
int32_t YAudioPlugin::ResolveMIDISource(int32_t source) const {
    if (source >= 0 && source <= kLastDirectSource) {
        return source;
    }
    const int32_t slot = source - kSlotSourceBase;
    if (slot < 0 || slot >= kMIDIControllerSlots) {
        return -1;
    }
    const int32_t number = midiControllerSlots_[slot];
    return number >= 0 && number <= kLastDirectSource ? number : -1;
}
