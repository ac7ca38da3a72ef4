/*
 * Checks the module catalogue in its standard flavour against a table written out by hand: the
 * order and contents of the entries, the modules their creators make, and the ways a name leads to
 * an entry. Look-up results are compared as positions, so the expected numbers in the tests are
 * rows of kEntries counted from 0, and a row inserted or moved there shifts them. The steps on a
 * name's path are also tried apart: FindExact by itself, Replace ahead of Find, and the legacy
 * name translation within Find.
 */
#include <gtest/gtest.h>

#include <memory>

#include "plugin/core/YAudioPlugin.h"
#include "plugin/product/YModuleCatalogue.h"

namespace {

YString S(const char* text) { return YString::Literal(text); }

// The index of the entry a name finds, -1 for none.
int32_t IndexOf(const YModuleCatalogue& catalogue, const YModuleType* entry) {
    for (int32_t i = 0; i < catalogue.GetCount(); ++i) {
        // Compares addresses, not contents, so the entry has to come from this same catalogue. A
        // null pointer matches no element and gives -1, which is how the tests expect a failed
        // Find.
        if (&catalogue[i] == entry) return i;
    }
    return -1;
}

// The first five fields are compared with the catalogue entry itself; hostModulation is compared
// with an option of the module that the entry's creator makes.
struct EntryRow {
    const char* category;
    const char* name;
    const char* shortName;
    const char* displayName;
    int32_t inputs;
    bool hostModulation;
};

// The row number is the expected index: Dynamics is 0, StereoSpr 6 and VolPan 14.
const EntryRow kEntries[] = {
    {"Dynamics", "Dynamics", "Dynamics", "Dynamics", 2, true},
    {"Dynamics", "DynamicsEx", "DynEx", "DynamicsEx", 2, false},
    {"Dynamics", "DynamicsMB", "DynMB", "DynamicsMB", 2, false},
    {"Reverb & delay", "Vastra", "VastraS", "Vastra", 2, false},
    {"Distortion", "Saturator", "Saturator", "Saturator", 1, true},
    {"Distortion", "SaturatorMB", "SatMB", "SaturatorMB", 2, false},
    {"Stereo", "StereoSpr", "St Spread", "StereoSpread", 1, true},
    {"Building blocks", "Ratio", "Ratio", "Ratio", 2, true},
    {"Building blocks", "RatioMB", "RatioMB", "RatioMB", 2, false},
    {"Building blocks", "RatioMulti", "RatioMulti", "RatioMulti", -1, true},
    {"Modular", "Modular", "Modular", "Modular", 2, true},
    {"Modular", "Modular16", "Modular16", "Modular16", 2, true},
    {"Modular", "Modular32", "Modular32", "Modular32", 2, true},
    {"Modular", "ModularEx", "ModularEx", "ModularEx", 2, false},
    {"Utility", "VolPan", "VolPan", "Volume & Panorama", 1, true},
};

}  // namespace

TEST(ModuleCatalogue, EntriesInTheirFixedOrderWithOneOutputAndNoMIDI) {
    const YModuleCatalogue catalogue(YModuleCatalogue::Flavour::kStandard);
    // Has to stop the test on a mismatch, because the loop below indexes kEntries by catalogue
    // position and a longer catalogue would read past the table.
    ASSERT_EQ(catalogue.GetCount(), int32_t(std::size(kEntries)));
    for (int32_t i = 0; i < catalogue.GetCount(); ++i) {
        SCOPED_TRACE(kEntries[i].name);
        const YModuleType& e = catalogue[i];
        EXPECT_EQ(e.category, S(kEntries[i].category));
        EXPECT_EQ(e.name, S(kEntries[i].name));
        EXPECT_EQ(e.shortName, S(kEntries[i].shortName));
        EXPECT_EQ(e.displayName, S(kEntries[i].displayName));
        EXPECT_EQ(e.inputCount, kEntries[i].inputs);
        EXPECT_EQ(e.outputCount, 1);
        EXPECT_FALSE(e.midiInput);
    }
}

// Every module this library builds is made with the entry's modulation
// choice; the caller owns what the creator returns.
TEST(ModuleCatalogue, CreatorsMakeModulesWithTheEntrysModulationChoice) {
    const YModuleCatalogue catalogue(YModuleCatalogue::Flavour::kStandard);
    for (int32_t i = 0; i < catalogue.GetCount(); ++i) {
        // An entry without a creator has no module to ask, so its hostModulation value is not
        // compared.
        if (catalogue[i].creator == nullptr) continue;
        SCOPED_TRACE(kEntries[i].name);
        // Owns the module for one pass, so it is deleted even when the assertion below leaves the
        // test early.
        std::unique_ptr<YAudioPlugin> module(catalogue[i].creator(YPluginCreateInfo{}));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->Options().Has(0, 0), kEntries[i].hostModulation);
    }
}

TEST(ModuleCatalogue, EmptyNamesFallBackToTheShorterOnes) {
    const YModuleType both("Short", "", "", "Cat", nullptr, 1, 1, false);
    EXPECT_EQ(both.name, S("Short"));
    EXPECT_EQ(both.displayName, S("Short"));
    // With a name given, the empty display name takes "Name" and not the shorter "Short".
    const YModuleType display("Short", "Name", "", "Cat", nullptr, 1, 1, false);
    EXPECT_EQ(display.displayName, S("Name"));
}

TEST(ModuleCatalogue, LookUpsMatchWholeNamesOnly) {
    const YModuleCatalogue catalogue(YModuleCatalogue::Flavour::kStandard);
    struct Case {
        const char* name;
        int32_t index;
    };
    // Letter case is ignored but blanks count: "dYnAmIcS" finds row 0 while "Dynamics " finds
    // nothing. The short, display and plain names of row 6 all lead to 6, and the empty name leads
    // nowhere.
    const Case cases[] = {
        {"Dynamics", 0},
        {"dYnAmIcS", 0},
        {"DYNAMICS", 0},
        {"Dynamic", -1},
        {"Dynamics ", -1},
        {" Dynamics", -1},
        {"DynEx", 1},
        {"dynex", 1},
        {"Volume & Panorama", 14},
        {"St Spread", 6},
        {"StereoSpread", 6},
        {"StereoSpr", 6},
        {"VastraS", 3},
        {"Vastra", 3},
        {"SatMB", 5},
        {"", -1},
        {"AutoEq", -1},
        {"AutoEqualizer", -1},
        {"AutoEqLP", -1},
        {"EqualizerLinearPhase", -1},
        {"ChannelMatrix", -1},
        {"Limiter", -1},
    };
    // The quotes in the failure text make leading and trailing blanks visible.
    for (const Case& c : cases) {
        EXPECT_EQ(IndexOf(catalogue, catalogue.Find(S(c.name))), c.index) << '"' << c.name << '"';
    }
}

// A name that is one entry's name wins over a later entry's short or
// display name.
TEST(ModuleCatalogue, NamesWinOverShortAndDisplayNames) {
    const YModuleCatalogue catalogue(YModuleCatalogue::Flavour::kStandard);
    EXPECT_EQ(IndexOf(catalogue, catalogue.FindExact(S("Ratio"))), 7);
    EXPECT_EQ(IndexOf(catalogue, catalogue.FindExact(S("Modular"))), 10);
}

TEST(ModuleCatalogue, ReplacementsApplyBeforeTheLookUp) {
    const YModuleCatalogue catalogue(YModuleCatalogue::Flavour::kStandard);
    EXPECT_EQ(catalogue.Replace(S("Limiter")), S("Saturator"));
    EXPECT_EQ(catalogue.Replace(S("limiter")), S("Saturator"));
    // Find alone gives -1 for "Limiter", as the table of look-ups above shows, so the replacement
    // has to come first: "Limiter" becomes "Saturator", which is row 4.
    EXPECT_EQ(IndexOf(catalogue, catalogue.Find(catalogue.Replace(S("Limiter")))), 4);
    EXPECT_EQ(catalogue.Replace(S("Filter")), S("Equalizer"));
    // A replacement may name something this flavour has no entry for, so the result of Find still
    // needs a null check.
    EXPECT_EQ(catalogue.Find(catalogue.Replace(S("Filter"))), nullptr);
    EXPECT_EQ(catalogue.Replace(S("Ratio")), S("Ratio"));
}

// Translation chains end: one leading back to the name stops there, one
// around another cycle stops after as many steps as there are entries, and
// one that reaches an entry finds it.
TEST(ModuleCatalogue, LegacyNameChainsAreBounded) {
    YModuleCatalogue catalogue(YModuleCatalogue::Flavour::kStandard);
    YStringMap& legacy = catalogue.LegacyNames();
    legacy.Insert(S("Alpha"), S("Beta"));
    legacy.Insert(S("Beta"), S("Alpha"));
    // "Start" enters the cycle of LoopA and LoopB and is never met again, so a check for the
    // starting name alone would not end this chain; the step limit does.
    legacy.Insert(S("Start"), S("LoopA"));
    legacy.Insert(S("LoopA"), S("LoopB"));
    legacy.Insert(S("LoopB"), S("LoopA"));
    // Two translations lead to "St Spread", which is the short name of row 6, so a chain may end
    // at a short name as well.
    legacy.Insert(S("Oldest"), S("Older"));
    legacy.Insert(S("Older"), S("St Spread"));
    EXPECT_EQ(catalogue.Find(S("Alpha")), nullptr);
    EXPECT_EQ(catalogue.Find(S("Start")), nullptr);
    EXPECT_EQ(IndexOf(catalogue, catalogue.Find(S("Oldest"))), 6);
}
