#pragma once
// The preset manager of one preset target (a plug-in, a modulator's signal
// generator, an envelope): which object its presets hold the settings of,
// the record of the preset applied last, and the event that tells the
// target's owner a preset or random settings have just been applied.
#include "core/concurrency/YEvent.h"
#include "core/strings/YString.h"
#include "plugin/parameters/YStorable.h"
#include "plugin/parameters/YStoreContext.h"

// The preset applied last: its ID (its path among the presets, "~" between
// the parts) and its name.
struct YCurrentPreset {
    // Storing writes "CurrentPresetID" when there is an ID. Loading reads
    // it (absent: empty) and the name from "CurrentPresetName", else from
    // the ID's part after its last "~". set-up thread; allocates.
    void Store(YStoreContext& context);

    YString ID;
    YString Name;
};

class YPresetManager : public YTrackedObject {
public:
    YPresetManager() = default;
    YPresetManager(const YPresetManager&) = delete;
    YPresetManager& operator=(const YPresetManager&) = delete;

    // The object whose settings the presets hold, the type name its presets
    // are filed under ("YSignalGenerator", "YADSR"), the owner's data and a
    // preset file of its own (null: none). set-up thread; allocates.
    void SetTarget(YStorable* target, const YString& typeName, void* userData, const YString* presetFile);

    // Loads a preset element into the target and, when the target took it,
    // fires PresetApplied at once. set-up thread; allocates.
    bool ApplyPreset(YXmlNode& preset);
    // Ends a randomization whose random settings are in the target: calls
    // the target's after-randomize hook, then fires PresetApplied.
    // set-up thread; allocates.
    void FinishRandomize();

    YStorable* GetTarget() const { return target_; }
    const YString& GetTypeName() const { return typeName_; }
    void* GetUserData() const { return userData_; }
    const YString& GetPresetFile() const { return presetFile_; }

    YCurrentPreset Current;
    // Payload sender: this manager; value: 0 after a preset, 1 after random
    // settings.
    YValueEvent PresetApplied;

private:
    void FirePresetApplied(int64_t value);

    YStorable* target_ = nullptr;
    YString typeName_;
    void* userData_ = nullptr;
    YString presetFile_;
};
