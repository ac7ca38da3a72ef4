#pragma once
// The preset manager of one preset target (a plug-in, a modulator's signal
// generator, an envelope): which object its presets hold the settings of,
// the preset file of its type with the tree read from it, stepping and
// random picks through the presets, the randomizer that mixes presets, the
// clipboard exchange of settings, the record of the preset applied last,
// and the event that tells the target's owner a preset or random settings
// have just been applied.
//
// Every operation runs on the GUI thread and takes no lock: the tree is the
// manager's own. Several instances (or processes) may share one preset
// file; a file changed by another is reread at the next operation (its
// size and last-write time are compared), and the last writer wins.
#include <cstdint>

#include "core/concurrency/YEvent.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "core/text/YDateTime.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStorable.h"
#include "plugin/parameters/YStoreContext.h"
#include "presets/manager/YPresetUserInterface.h"

// Caps on a preset file read from outside (files are shared between
// instances, products and machines): its size on disk, the presets it may
// hold and the nesting of its folders. A file past a cap is refused.
inline constexpr int64_t kMaxPresetFileBytes = int64_t(64) << 20;
inline constexpr int32_t kMaxPresetsPerFile = 200000;
inline constexpr int32_t kMaxPresetFolderDepth = 64;
// Shared attributes are "SharedAttribute0" .. "SharedAttribute99".
inline constexpr int32_t kMaxSharedAttributes = 100;

// Mark of a randomized tree's root, beside YStoreContext::kPresetMark.
inline constexpr uint8_t kRandomPresetMark = 0x02;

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

using YPresetList = YArray<YXmlNode*>;

class YPresetManager : public YTrackedObject {
public:
    // PresetApplied's values.
    static constexpr int64_t kPresetLoaded = 0;
    static constexpr int64_t kRandomized = 1;
    static constexpr int64_t kRandomPresetLoaded = 2;

    YPresetManager();
    ~YPresetManager() override;
    YPresetManager(const YPresetManager&) = delete;
    YPresetManager& operator=(const YPresetManager&) = delete;

    // The object whose settings the presets hold, the type name its presets
    // are filed under ("YSignalGenerator", "YADSR"), the owner's data and a
    // preset file of its own (null: none). A changed type or file (letter
    // case aside) empties the tree so that the next operation reads the
    // file. GUI thread; allocates.
    void SetTarget(YStorable* target, const YString& typeName, void* userData, const YString* presetFile);
    // The folders the preset files lie in (empty: the vendor's per-user and
    // machine-wide folders). GUI thread.
    void SetFolders(const YString& userFolder, const YString& globalFolder);
    void SetUserInterface(YPresetUserInterface* ui) { ui_ = ui; }
    // The suffix of the randomizer's weight attribute ("Probability" + it).
    void SetProbabilitySuffix(const YString& suffix) { probabilitySuffix_ = suffix; }

    YStorable* GetTarget() const { return target_; }
    const YString& GetTypeName() const { return typeName_; }
    void* GetUserData() const { return userData_; }
    const YString& GetPresetFile() const { return presetFile_; }
    // Whether there is a preset file at all (a type name or an explicit file).
    bool HasPresetFile() const { return !typeName_.IsEmpty() || !presetFile_.IsEmpty(); }

    // ---- The preset file ----
    // type + ".presets", type + "presets.xml".
    YString GetPresetFileName() const;
    YString GetLegacyFileName() const;
    // The legacy file in the user folder; empty with an explicit file.
    YString GetLegacyFilePath() const;
    // The explicit file, else the preset file in the user (or global) folder.
    YString GetPresetFilePath(bool global) const;
    // Brings the tree up to date with the file: nothing when its size and
    // time are those of the last read. A missing user file reads the legacy
    // file, else the global one. A file of plain presets is written back
    // once compressed. An existing file that cannot be read leaves an empty
    // tree and is recorded (GetReadError): saves then refuse to write over
    // it. GUI thread; allocates; file access.
    void LoadPresets();
    // Rereads the file whatever its size and time; no legacy or global file.
    void ReloadPresets();
    // Compresses the tree and writes it to the file (a temporary file
    // renamed over it). Throws YException on a write failure, and without
    // writing when the file exists but its last read failed.
    void SavePresets();
    // Records the file's size (-1: unreadable) and last-write time; false
    // when the time could not be read.
    bool UpdateFileCache();
    // The error of the last read of an existing file; empty after a good one.
    const YString& GetReadError() const { return readError_; }
    // The preset tree (format: "Directory" folders with "Name", "preset"
    // elements) as read by the last LoadPresets.
    // The tree for changes: taking it drops the list Previous and Next step
    // through, which is collected again at the next step.
    YXmlNode& GetTree() {
        steppingListValid_ = false;
        return tree_;
    }
    const YString& GetFilePath() const { return filePath_; }

    // Flattens the "ONLINE EXCHANGE" folder and compresses every named
    // plain preset; stops with 0 at a nameless preset with content. Returns
    // the number of changes (0: nothing to save).
    static int32_t CompressPresets(YXmlNode& tree);
    // The preset's settings into target: a compressed preset's content is
    // unpacked (its load error passes), any other is copied.
    static void ExpandPreset(const YXmlNode& preset, YXmlNode& target);
    // "SharedAttribute0", "1", ... from the preset, else its folder, onto
    // target, up to the first number neither has.
    static void CopySharedAttributes(const YXmlNode& preset, YXmlNode& target);

    // ---- Presets in the tree ----
    // Appends the presets below element: each folder's own presets, then
    // its sub-folders in name order. At the top level the randomizer
    // folders are left out.
    static void CollectPresets(YXmlNode& element, YPresetList& list, bool topLevel);
    // The list position of the preset an ID names, or -1.
    static int32_t FindPresetIndex(YXmlNode& tree, const YPresetList& list, const YString& id);
    // "Folder~Sub~Name" for a named preset, "~position" for a nameless one.
    static YString GetPresetID(YXmlNode& preset, const YPresetList& list);

    // Loads a preset element (expanded, with its shared attributes, marked
    // as a preset) into the target and, when the target took it, fires
    // PresetApplied. A target's YException counts as refusal.
    bool ApplyPreset(YXmlNode& preset);
    // Previous (-1) and Next (+1) among the collected presets, wrapping;
    // false without presets.
    bool StepPreset(int32_t step);
    // A random preset other than the current one (up to 10 draws).
    bool LoadRandomPreset();
    // The index-th preset directly under the root, expanded, into out.
    // Throws "Preset hasn't been found." past the end.
    void GetRootPresetContent(int32_t index, YXmlNode& out);
    // Makes preset the current one (ID and name) and refreshes the caption.
    void MakeCurrentPreset(YXmlNode& preset);

    // Mixes presets of the randomizer folders (else of all presets) into
    // new settings for the target, leaving no preset current.
    void Randomize();
    // Ends a randomization whose random settings are in the target: calls
    // the target's after-randomize hook, then fires PresetApplied.
    void FinishRandomize();

    // The target's settings to the clipboard: "$" + base64 of compressed
    // YBX, or readable XML text while Alt is held. False without a preset
    // file, a user interface or on any failure.
    bool ClipboardCopy();
    // Clipboard text (any stored form) into the target; an empty clipboard
    // or text that holds no settings changes nothing and gives false.
    bool ClipboardPaste();

    // The current preset's name, else the window title.
    YString GetPresetButtonCaption() const;
    void UpdatePresetButtonCaption();

    YCurrentPreset Current;
    YString WindowTitle;
    bool ShowNameOnButton = true;
    // Payload sender: this manager; value: kPresetLoaded, kRandomized or
    // kRandomPresetLoaded.
    YValueEvent PresetApplied;

private:
    void FirePresetApplied(int64_t value);
    // Reads path into the tree; throws and leaves the tree as it was.
    void ReadFile(const YString& path);
    void ReadAndCompress(const YString& path);
    // The user file into the tree (with fallBack a missing one reads the
    // legacy or global file), then the mark and the cache.
    void ReadUserFile(bool fallBack);
    void ReadFallbackFile();
    // LoadPresets, then the presets Previous, Next and Random step through
    // (null when there are none). The list is kept until the tree is read,
    // saved or handed out for changes.
    const YPresetList* CollectForStepping();
    // Loads preset, one of the stepped-through list, and makes it current.
    bool LoadChosen(int32_t index, const YPresetList& list);
    YString UserFolder() const;
    YString GlobalFolder() const;

    YStorable* target_ = nullptr;
    YString typeName_;
    void* userData_ = nullptr;
    YString presetFile_;
    YString userFolder_;
    YString globalFolder_;
    YString probabilitySuffix_;
    YPresetUserInterface* ui_ = nullptr;

    YXmlNode tree_;
    YString filePath_;
    YDateTime cachedTime_;
    int64_t cachedSize_ = 0;
    YString readError_;
    YPresetList steppingList_;
    bool steppingListValid_ = false;
    // Each collection of the list gets a new number; the position of the
    // preset made current from it is kept with the number and its ID, so a
    // step from it needs no search.
    uint64_t steppingGeneration_ = 0;
    uint64_t chosenGeneration_ = 0;
    int32_t chosenIndex_ = -1;
    YString chosenID_;
};
