/*
 * Holds the table of creatable module types and resolves stored names to them. The constructor
 * fills the two name maps and then the entries, each pairing its names with a function that builds
 * the module. Find tries the entries directly and then follows the legacy map one translation at a
 * time, testing the entries after each. Replace is a separate single look-up whose result can be
 * passed on to Find. Returned type pointers refer to elements of entries_, so they are valid only
 * while the catalogue lives.
 */
#include "plugin/product/YModuleCatalogue.h"

#include <memory>

#include "core/strings/YStringCompare.h"
#include "dsp/modules/YCompander.h"
#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YProportion.h"
#include "dsp/modules/YWarmth.h"
#include "dsp/modules/YWidener.h"
#include "plugin/product/YQuorraPlugin.h"
#include "reverb/YReverbModule.h"

namespace {

// A module that uses the host's modulation makes no MultiParameters,
// modulators or controller links of its own and stores only its settings.
constexpr bool kHostModulation = true;
constexpr bool kOwnModulation = false;

template <typename Module, bool hostModulation>
YAudioPlugin* CreateModule(const YPluginCreateInfo& info) {
    // The unique_ptr frees the module if setting the option throws; release then hands ownership
    // to the caller.
    auto module = std::make_unique<Module>(info);
    if (hostModulation) {
        module->Options().Set(0, 0, true);
    }
    return module.release();
}

// A nested modular host; a constructor failure frees it and passes on.
template <int32_t lanes, bool hostModulation>
YAudioPlugin* CreateNestedHost(const YPluginCreateInfo& info) {
    // "Modular" and "ModularEx" both get 6 lanes and differ only in the option set below.
    auto host = std::make_unique<YQuorraPlugin>(info, lanes);
    if (hostModulation) {
        host->Options().Set(0, 0, true);
    }
    return host.release();
}

// The reverb engines' own MultiParameters: the product's controls reach
// each engine through them ("Param 1" to "Param 48"), whatever its settings
// link them to.
constexpr int32_t kReverbMultiParameters = 48;

// The host-modulation option stays unset here, so the engine keeps MultiParameters of its own, and
// their number is set before the caller sees the module.
YAudioPlugin* CreateReverbEngine(const YPluginCreateInfo& info) {
    auto module = std::make_unique<YReverbModule>(info);
    module->Options().multiParameterCount = kReverbMultiParameters;
    return module.release();
}

struct NamePair {
    const char* from;
    const char* to;
};

constexpr NamePair kLegacyNames[] = {
    {"AutoDynamicEq", "DynamicEq"},
    {"ChannelMatrix", "ChannelMtx"},
    {"FreeformAnalogEq", "FreeformAEq"},
    {"NoiseGenerator", "NoiseGen"},
    {"EqualizerLinearPhase", "EqualizerLP"},
    {"AutoEqualizer", "Equalizer"},
    {"AutoEq", "Equalizer"},
    {"AutoEqualizerLinearPhase", "EqualizerLP"},
    {"AutoEqLP", "EqualizerLP"},
};

constexpr NamePair kReplacements[] = {{"Limiter", "Saturator"}, {"Filter", "Equalizer"}};

// The length check makes this a whole-name match: "Ratio" (5) cannot equal "RatioMB" (7).
bool SameName(const YString& a, const YString& b) { return a.Length() == b.Length() && CompareNoCase(a, b) == 0; }

}  // namespace

// displayName falls back to the name member, which is already resolved because members initialise
// in declaration order; declaring displayName ahead of name in the struct would read a string not
// yet built.
YModuleType::YModuleType(const char* shortName_, const char* name_, const char* displayName_, const char* category_,
                         Creator creator_, int32_t inputCount_, int32_t outputCount_, bool midiInput_)
    : shortName(YString::Literal(shortName_)),
      name(YString::Literal(*name_ != 0 ? name_ : shortName_)),
      displayName(*displayName_ != 0 ? YString::Literal(displayName_) : name),
      category(YString::Literal(category_)),
      creator(creator_),
      inputCount(inputCount_),
      outputCount(outputCount_),
      midiInput(midiInput_) {}

YModuleCatalogue::YModuleCatalogue(Flavour flavour) : flavour_(flavour) {
    for (const NamePair& pair : kLegacyNames) {
        legacyNames_.Insert(YString::Literal(pair.from), YString::Literal(pair.to));
    }
    for (const NamePair& pair : kReplacements) {
        replacements_.Insert(YString::Literal(pair.from), YString::Literal(pair.to));
    }
    constexpr int32_t kAny = YModuleType::kVariableCount;
    // Takes the name before the short name, the reverse of the YModuleType constructor, and fixes
    // one output and no MIDI input for each entry.
    auto add = [this](const char* category, const char* name, const char* shortName, const char* displayName,
                      int32_t inputs, YModuleType::Creator creator) {
        entries_.Append(YModuleType(shortName, name, displayName, category, creator, inputs, 1, false));
    };
    add("Dynamics", "Dynamics", "Dynamics", "Dynamics", 2, CreateModule<YCompander, kHostModulation>);
    add("Dynamics", "DynamicsEx", "DynEx", "DynamicsEx", 2, CreateModule<YCompander, kOwnModulation>);
    add("Dynamics", "DynamicsMB", "DynMB", "DynamicsMB", 2, CreateModule<YCompanderMB, kOwnModulation>);
    add("Reverb & delay", "Vastra", "VastraS", "Vastra", 2, CreateReverbEngine);
    add("Distortion", "Saturator", "Saturator", "Saturator", 1, CreateModule<YWarmth, kHostModulation>);
    add("Distortion", "SaturatorMB", "SatMB", "SaturatorMB", 2, CreateModule<YWarmthMB, kOwnModulation>);
    add("Stereo", "StereoSpr", "St Spread", "StereoSpread", 1, CreateModule<YWidener, kHostModulation>);
    add("Building blocks", "Ratio", "Ratio", "Ratio", 2, CreateModule<YProportion, kHostModulation>);
    add("Building blocks", "RatioMB", "RatioMB", "RatioMB", 2, CreateModule<YProportionMB, kOwnModulation>);
    add("Building blocks", "RatioMulti", "RatioMulti", "RatioMulti", kAny,
        CreateModule<YProportionMulti, kHostModulation>);
    // Only the standard flavour is built: nothing in the product makes a
    // studio host, so both flavours nest standard hosts.
    add("Modular", "Modular", "Modular", "Modular", 2, CreateNestedHost<6, kHostModulation>);
    add("Modular", "Modular16", "Modular16", "Modular16", 2, CreateNestedHost<16, kHostModulation>);
    add("Modular", "Modular32", "Modular32", "Modular32", 2, CreateNestedHost<32, kHostModulation>);
    add("Modular", "ModularEx", "ModularEx", "ModularEx", 2, CreateNestedHost<6, kOwnModulation>);
    add("Utility", "VolPan", "VolPan", "Volume & Panorama", 1, CreateModule<YGainPan, kHostModulation>);
}

// Two passes, so a full name anywhere in the table beats a short or display name of an earlier
// entry. "DynEx" matches no name in the first pass and finds DynamicsEx by its short name in the
// second.
const YModuleType* YModuleCatalogue::FindExact(const YString& name) const {
    for (const YModuleType& entry : entries_) {
        if (SameName(name, entry.name)) {
            return &entry;
        }
    }
    for (const YModuleType& entry : entries_) {
        if (SameName(name, entry.shortName) || SameName(name, entry.displayName)) {
            return &entry;
        }
    }
    return nullptr;
}

const YModuleType* YModuleCatalogue::Find(const YString& name) const {
    if (const YModuleType* entry = FindExact(name)) {
        return entry;
    }
    // A translation chain is bounded: a map that leads back to the name, or
    // around any other cycle, ends with nothing found.
    YString candidate = name;
    // With legacy pairs X to Y and Y to X and neither in the table, a search for X goes to Y, then
    // back to X, and stops there. A cycle that never returns to the starting name ends at the
    // entry count instead.
    for (int32_t step = 0; step < entries_.GetCount(); ++step) {
        const YString* mapped = legacyNames_.Find(candidate);
        if (mapped == nullptr) {
            return nullptr;
        }
        candidate = *mapped;
        if (SameName(candidate, name)) {
            return nullptr;
        }
        if (const YModuleType* entry = FindExact(candidate)) {
            return entry;
        }
    }
    return nullptr;
}

// "Limiter" becomes "Saturator", which the table holds. There is one step only: the result is not
// looked up again.
YString YModuleCatalogue::Replace(const YString& name) const {
    const YString* mapped = replacements_.Find(name);
    return mapped != nullptr ? *mapped : name;
}
