#pragma once
// The module types a modular host of this product can create, with the
// rules by which a stored module name finds its type: first the names, then
// the short and display names, then the names of older versions. Filled by
// the constructor and read-only afterwards, so look-ups take no lock.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/containers/YStringMap.h"
#include "core/strings/YString.h"
#include "plugin/core/YPluginOptions.h"

class YAudioPlugin;

struct YModuleType {
    // Returns a new module, owned by the caller; throws what its
    // constructor throws (having freed it).
    using Creator = YAudioPlugin* (*)(const YPluginCreateInfo& info);
    static constexpr int32_t kVariableCount = -1;

    // An empty name takes the short name; an empty display name then takes
    // the name.
    YModuleType(const char* shortName, const char* name, const char* displayName, const char* category, Creator creator,
                int32_t inputCount, int32_t outputCount, bool midiInput);

    YString shortName;    // a second-pass key; new slots' type label
    YString name;         // the key a slot is stored under, the first-pass key
    YString displayName;  // a second-pass key; new slots' names derive from it
    YString category;
    // Null when this library has no such module: a load reports the slot
    // and goes on.
    Creator creator;
    int32_t inputCount;   // 1, 2 or kVariableCount
    int32_t outputCount;  // negative: variable, stored per slot
    bool midiInput;       // the slot's initial "EnableMIDIInput"
};

class YModuleCatalogue {
public:
    // Which nested modular host the "Modular" types make; the product's own
    // host is standard.
    enum class Flavour : uint8_t { kStandard, kStudio };

    // The legacy names and replacements, then the entries in their fixed
    // order. set-up thread; allocates.
    explicit YModuleCatalogue(Flavour flavour);

    // The first entry whose name equals name as a whole (case and accents
    // ignored), else the first whose short or display name does; null when
    // none does.
    const YModuleType* FindExact(const YString& name) const;
    // FindExact, then through the legacy names (at most GetCount()
    // translations, stopping when a translation leads back to name).
    const YModuleType* Find(const YString& name) const;
    // A settings form that held a single module names its type through the
    // replacement map first; names without a replacement come back as they
    // are.
    YString Replace(const YString& name) const;

    int32_t GetCount() const { return entries_.GetCount(); }
    const YModuleType& operator[](int32_t index) const { return entries_[index]; }
    Flavour GetFlavour() const { return flavour_; }

    // For tests of the translation rules.
    YStringMap& LegacyNames() { return legacyNames_; }

private:
    Flavour flavour_;
    YStringMap legacyNames_;
    YStringMap replacements_;
    YArray<YModuleType, 0> entries_;
};
