/*
 * Moves a plug-in's settings to and from one tree node, using the same functions both ways with
 * the context's storing bit choosing the direction. StoreProductSettings drives the walk, and each
 * helper handles one key or one group of keys. The snapshots must have been sized with
 * SizeABSnapshots beforehand, since saving and loading both use the arrays at the length they
 * have. The A/B index is settled before the snapshots, because capturing and applying work on the
 * side it selects.
 */
#include "plugin/product/YProductSettings.h"

#include <algorithm>
#include <cstdlib>

#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "core/text/NumberText.h"
#include "dsp/modulation/YModulation.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/parameters/YStoreContext.h"
#include "plugin/product/YPluginDefinition.h"

namespace {

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }
YHashedString Key(const char* stem, const YString& suffix) {
    YString name = YString::Literal(stem);
    name += suffix;
    return YHashedString(name);
}

// An integer that is written only when non-zero and reads as 0 when absent.
int32_t StoreInt(YStoreContext& context, const YHashedString& key, int32_t value) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (value != 0) node.SetAttribute(key, YVariant::FromInt(value));
        return value;
    }
    const YXmlAttribute* attribute = node.GetAttributes().Find(key);
    return attribute != nullptr ? attribute->value.ToInt() : 0;
}

// A text that is written only when not empty and reads as empty when absent.
void StoreText(YStoreContext& context, const YHashedString& key, YString& text) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (!text.IsEmpty()) node.SetAttribute(key, YVariant::FromString(text));
        return;
    }
    const YXmlAttribute* attribute = node.GetAttributes().Find(key);
    // Cleared first, so that an absent key replaces whatever text an earlier load left in the
    // slot.
    text = YString();
    if (attribute != nullptr) attribute->value.ToString(text);
}

// Reads a signed decimal number at text.CharAt(i), moving i past it.
bool ReadNumber(const YString& text, int32_t& i, int64_t& value) {
    const int32_t n = text.Length();
    while (i < n && text.CharAt(i) == ' ') ++i;
    bool negative = false;
    if (i < n && (text.CharAt(i) == '-' || text.CharAt(i) == '+')) negative = text.CharAt(i++) == '-';
    const int32_t start = i;
    value = 0;
    while (i < n && text.CharAt(i) >= '0' && text.CharAt(i) <= '9') {
        // The cap of 2^40 keeps the next multiplication by ten far inside int64_t however many
        // digits follow. The caller cuts the result to a much smaller range anyway.
        value = std::min<int64_t>(value * 10 + (text.CharAt(i++) - '0'), int64_t(1) << 40);
    }
    if (negative) value = -value;
    // A sign or blanks without a digit do not count as a number; i may have moved even then.
    return i > start;
}

// Writes the outputs only after both numbers were read, which lets ParseEditorSize try a second
// separator after a failure. Blanks are skipped before a number but not before the separator, so
// "800, 600" is read and "800 ,600" is not. Text after the second number is ignored.
bool ScanPair(const YString& text, char16_t separator, int32_t& width, int32_t& height) {
    int32_t i = 0;
    int64_t w = 0, h = 0;
    if (!ReadNumber(text, i, w) || i >= text.Length() || text.CharAt(i) != separator) return false;
    ++i;
    if (!ReadNumber(text, i, h)) return false;
    // Clamped while still 64 bits wide, so narrowing cannot wrap: "-5,20000" gives 0 and 16384.
    width = int32_t(std::clamp<int64_t>(w, 0, kMaxEditorSide));
    height = int32_t(std::clamp<int64_t>(h, 0, kMaxEditorSide));
    return true;
}

void StoreEditorSize(YAudioPlugin& plugin, YStoreContext& context) {
    const YHashedString key = Key("EditorSize2");
    if (context.IsStoring()) {
        YString text = IntToText(plugin.GetStoredEditorWidth(), 10, 0, u' ');
        text += ","_ys;
        text += IntToText(plugin.GetStoredEditorHeight(), 10, 0, u' ');
        context.node->SetAttribute(key, YVariant::FromString(text));
        return;
    }
    const YXmlAttribute* attribute = context.node->GetAttributes().Find(key);
    // Without the key the plug-in keeps the size it already holds.
    if (attribute == nullptr) return;
    YString text;
    attribute->value.ToString(text);
    // These stay 0 when the text parses in neither form, and the plug-in is then given 0 by 0.
    int32_t width = 0, height = 0;
    ParseEditorSize(text, width, height);
    plugin.SetStoredEditorSize(width, height);
}

// The slot's suffix is part of each key, so two slots must not share one. While the folder setting
// is off, the folder keys are neither written nor read and the slots keep the folders they hold.
void StorePresetSlots(YPluginDefinition& definition, YStoreContext& context) {
    const bool folders = definition.ReadPresetFoldersSetting();
    for (int32_t i = 0; i < definition.GetPresetSlotCount(); ++i) {
        YPluginDefinition::PresetSlot& slot = definition.GetPresetSlot(i);
        if (folders) {
            StoreText(context, Key("PresetFolderA", slot.suffix), slot.folder[YPluginDefinition::kA]);
            StoreText(context, Key("PresetFolderB", slot.suffix), slot.folder[YPluginDefinition::kB]);
        }
        StoreText(context, Key("PresetNameA", slot.suffix), slot.name[YPluginDefinition::kA]);
        StoreText(context, Key("PresetNameB", slot.suffix), slot.name[YPluginDefinition::kB]);
    }
}

// Child "a" and "b": each snapshot's doubles, compressed. A short block
// on loading gives the entries it lacks the MultiParameters' default, 0
// (the published MultiParameters start at 0 until a configuration sets
// them).
void StoreSnapshots(YPluginDefinition& definition, YStoreContext& context) {
    const char* names[2] = {"a", "b"};
    for (int32_t ab = 0; ab < 2; ++ab) {
        YArray<double, 0>& snapshot = definition.snapshots[ab];
        YXmlNode* child = context.node->GetOrAddSubItem(YString::Literal(names[ab]));
        const int32_t bytes = snapshot.GetCount() * int32_t(sizeof(double));
        if (context.IsStoring()) {
            child->SetBinaryValue(snapshot.Data(), bytes, true);
            continue;
        }
        const int64_t read = child->GetBinaryValue(snapshot.Data(), bytes, true, YXmlNode::kBinaryLenient);
        const int32_t published = std::min(definition.ReadPublicMultiSetting(), snapshot.GetCount());
        // Only whole doubles count as read: 20 bytes cover entries 0 and 1, so zeroing starts at
        // entry 2 and also replaces the half-read one.
        for (int32_t i = int32_t(read / int64_t(sizeof(double))); i < published; ++i) {
            snapshot[i] = 0.0;
        }
    }
}

}  // namespace

int32_t OversamplingIndexLimit(int32_t maxOversampling) {
    if (maxOversampling < 2) return 0;
    int32_t index = 1;
    // For 16, h runs through 16, 8 and 4 and stops at 2; three rounds on top of the starting 1
    // give 4. The halving drops remainders, so 7 becomes 3 after one round and gives 2.
    for (int32_t h = maxOversampling; h > 3 && index < kMaxOversamplingIndex; h /= 2) ++index;
    return index;
}

bool ParseEditorSize(const YString& text, int32_t& width, int32_t& height) {
    return ScanPair(text, ',', width, height) || ScanPair(text, ';', width, height);
}

void SizeABSnapshots(YPluginDefinition& definition) {
    for (YArray<double, 0>& snapshot : definition.snapshots) {
        snapshot.SetCount(definition.ReadPublicMultiSetting());
        // Entries that survived the resize are zeroed too, so calling this discards earlier
        // snapshots.
        for (double& value : snapshot) value = 0.0;
    }
}

void CaptureABSnapshot(const YAudioPlugin& plugin, YPluginDefinition& definition) {
    // abIndex must be 0 or 1, as the other side is found by subtracting it from 1.
    const int32_t current = definition.abIndex;
    for (int32_t ab : {current, 1 - current}) {
        // Once the flag is set, the other side holds values of its own, and copying the live ones
        // over it would lose them.
        if (ab != current && definition.snapshotsInitialised != 0) continue;
        YArray<double, 0>& snapshot = definition.snapshots[ab];
        // The snapshot and the plug-in's parameters are sized separately, so the loop stops at the
        // shorter of the two.
        const int32_t count = std::min(snapshot.GetCount(), plugin.GetMultiParameterCount());
        for (int32_t i = 0; i < count; ++i) snapshot[i] = plugin.GetMultiParameter(i)->GetCompactValue();
    }
}

// Values go back in the compact form that CaptureABSnapshot took them in; the two functions must
// keep using the same form.
void ApplyABSnapshot(YAudioPlugin& plugin, const YPluginDefinition& definition) {
    const YArray<double, 0>& snapshot = definition.snapshots[definition.abIndex];
    const int32_t count = std::min(snapshot.GetCount(), plugin.GetMultiParameterCount());
    for (int32_t i = 0; i < count; ++i) plugin.GetMultiParameter(i)->ApplyCompactValue(snapshot[i], false);
}

void StoreProductSettings(YAudioPlugin& plugin, YPluginDefinition& definition, YStoreContext& context,
                          const YLoadMessageSink& sink) noexcept {
    const bool storing = context.IsStoring();
    // Each key runs on its own: one that fails to load is reported and the
    // keys after it still load.
    const auto step = [&](auto&& body) {
        // The enclosing function is noexcept, so an exception that left a step would end the
        // process.
        try {
            body();
        } catch (const YException& e) {
            if (!storing && sink.add != nullptr) sink.add(sink.context, e.Message());
        } catch (...) {
            ReportSystemException("CustomPlugin::Store");
        }
    };
    step([&] {
        const int32_t bypass = StoreInt(context, Key("Bypass"), plugin.IsBypassed() ? 1 : 0);
        if (!storing) plugin.SetBypass(int8_t(bypass != 0));
    });
    step([&] {
        const int32_t index = StoreInt(context, Key("Oversampling"), definition.oversamplingIndex);
        // The index is cut to the definition's limit before it becomes a shift count; index 3
        // gives a factor of 8. This runs on saving too, where it sets the factor again from the
        // current index.
        definition.oversamplingIndex = std::clamp(index, 0, definition.maxOversamplingIndex);
        plugin.SetOversamplingFactor(1 << definition.oversamplingIndex);
    });
    step([&] {
        const int32_t ab = StoreInt(context, Key("AB"), definition.abIndex);
        // Any non-zero number selects B, and an absent key, read as 0, selects A.
        definition.abIndex = ab != 0 ? YPluginDefinition::kB : YPluginDefinition::kA;
        definition.SyncABSwitches();
    });
    if (definition.resizableEditor != 0) step([&] { StoreEditorSize(plugin, context); });
    step([&] { StorePresetSlots(definition, context); });
    const bool presetTree = context.IsPresetTree();
    for (YPluginDefinition::StoreModule& record : definition.storeModules) {
        // A module not meant for presets is skipped in both directions, so loading a preset leaves
        // its settings as they are.
        if (record.module == nullptr || (record.storedInPresets == 0 && presetTree)) continue;
        step([&] {
            // Each module gets a child element named by its record, which keeps its keys apart
            // from the product's own.
            YStoreContext child = context.ForChild(context.node->GetOrAddSubItem(record.name));
            record.module->Store(child);
        });
    }
    // Saving captures first, so that the tree holds the live values; loading must fill the
    // snapshots before one is applied. Both sides are loaded, but only the selected one reaches
    // the parameters.
    step([&] {
        if (storing) CaptureABSnapshot(plugin, definition);
        StoreSnapshots(definition, context);
        if (!storing) ApplyABSnapshot(plugin, definition);
    });
    // Set after either direction, even when a step failed; from here on a capture touches the
    // current side only.
    definition.snapshotsInitialised = 1;
}
