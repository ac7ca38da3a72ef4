/*
 * Checks how the plug-in is described to an AAX host: the channel layouts it offers, the stem
 * format code of each, and the fields and properties of each component. Layouts and stem formats
 * are tested alone first, then YAAXDescribeEffect runs over hand-made information and writes into
 * a recording TestEffect. The registration tests go the whole way instead, from the product
 * factory to the description and to the registered procedures. The layout offset ties the parts
 * together: it selects nothing by itself but is added to the identifiers of each component.
 */
#include <gtest/gtest.h>

#include "hosts/common/YPluginIdentity.h"
#include "tests/hosts/aax/TestHost.h"

namespace {

using namespace lh::test;

// The call returns how many rows it wrote, and only those are read. A row is represented by its
// offset, which is also what tells the identifiers of two layouts apart.
std::vector<int32_t> OffsetsOf(int32_t m, int32_t M) {
    YAAXLayout layouts[kAAXLayoutRows];
    const int32_t n = YAAXLayouts(m, M, layouts, kAAXLayoutRows);
    std::vector<int32_t> offsets;
    for (int32_t i = 0; i < n; ++i) {
        offsets.push_back(layouts[i].offset);
    }
    return offsets;
}

TEST(AaxLayouts, RowsFollowTheMinimumAndChannelCounts) {
    struct Case {
        int32_t m, M;
        std::vector<int32_t> offsets;
    };
    // The minimum is held against the output: with m = 2 the mono row 0 goes, but row 1, mono to
    // stereo, stays. Row 36, four ambisonic channels, is there even with m = 9, yet it is missing
    // from {2, 8}, which ends at row 35. A minimum above the channel count leaves no row.
    const Case cases[] = {
        {1, 2, {0, 1, 2}},
        {1, 1, {0}},
        {2, 8, {1, 2, 5, 9, 14, 20, 27, 35}},
        {1, 16, {0, 1, 2, 5, 9, 14, 20, 27, 35, 36, 37, 38}},
        {9, 16, {36, 37, 38}},
        // The 16-channel row needs 16 channels: the walk stops before it.
        {1, 12, {0, 1, 2, 5, 9, 14, 20, 27, 35, 36, 37}},
        {9, 9, {36, 37}},
        {3, 2, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OffsetsOf(c.m, c.M), c.offsets) << "m " << c.m << " M " << c.M;
    }
}

TEST(AaxLayouts, StemFormatsFollowTheTable) {
    struct Case {
        int32_t channels;
        bool ambisonic;
        aax::StemFormat code;
    };
    // The low 16 bits of each code are the channel count: 0x130010 ends in 0x10, which is 16. Four
    // channels have a plain and an ambisonic code, while nine have only an ambisonic one, so plain
    // nine gives kStemNone just as ten or zero channels do.
    const Case cases[] = {{1, false, 0x1},           {2, false, 0x10002},         {3, false, 0x20003},
                          {4, false, 0x40004},       {4, true, 0xE0004},          {5, false, 0x50005},
                          {6, false, 0x60006},       {7, false, 0xB0007},         {8, false, 0xC0008},
                          {9, true, 0x120009},       {16, true, 0x130010},        {9, false, aax::kStemNone},
                          {2, true, aax::kStemNone}, {10, false, aax::kStemNone}, {0, false, aax::kStemNone}};
    for (const Case& c : cases) {
        EXPECT_EQ(YAAXStemFormat(c.channels, c.ambisonic), c.code) << c.channels << " " << c.ambisonic;
    }
}

// The channel range is fixed at 1 to 2, which gives the three layouts with offsets 0, 1 and 2. A
// test that wants more raises channelCount afterwards.
YAAXPluginInformation Info(int32_t inputs, int32_t outputs, bool midiIn, bool midiOut) {
    YAAXPluginInformation info;
    info.inputBusCount = inputs;
    info.outputBusCount = outputs;
    info.minimumChannelCount = 1;
    info.channelCount = 2;
    info.receivesMIDI = midiIn ? 1 : 0;
    info.sendsMIDI = midiOut ? 1 : 0;
    return info;
}

TEST(AaxDescription, FieldsFollowBusesAndMIDIAbilities) {
    struct Case {
        YAAXPluginInformation info;
        std::vector<std::string> fields;
    };
    // The order of the fields counts as well. A second input bus adds the side-chain, each output
    // bus after the first adds a stem ahead of the length, and MIDI nodes come last. Fields keep
    // their numbers when others are absent: the output is 2 without a side-chain, and the outgoing
    // node is 6 without an incoming one.
    const Case cases[] = {
        {Info(1, 1, false, false), {"in 0", "out 2", "length 3", "port 4 4 1", "private 7 8"}},
        {Info(2, 1, false, false), {"in 0", "sidechain 1", "out 2", "length 3", "port 4 4 1", "private 7 8"}},
        {Info(1, 3, false, false),
         {"in 0", "out 2", "stem Output 2 0x10002", "stem Output 3 0x10002", "length 3", "port 4 4 1", "private 7 8"}},
        {Info(1, 1, true, true),
         {"in 0", "out 2", "length 3", "port 4 4 1", "private 7 8", "midi 5 in Lanternhall 0xffff",
          "midi 6 out Lanternhall Out 0xffff"}},
        {Info(1, 1, false, true),
         {"in 0", "out 2", "length 3", "port 4 4 1", "private 7 8", "midi 6 out Lanternhall Out 0xffff"}},
    };
    for (const Case& c : cases) {
        TestEffect effect;
        YAAXDescribeEffect(effect, c.info);
        ASSERT_EQ(effect.components.size(), 3u);
        for (const TestComponent* component : effect.components) {
            EXPECT_EQ(component->fields, c.fields);
            EXPECT_EQ(component->process, &YAAXProcessCallback);
        }
    }
}

TEST(AaxDescription, PropertyMapsCarryIdentifiersAndStemsPerLayout) {
    TestEffect effect;
    YAAXPluginInformation info = Info(1, 1, false, false);
    // Sixteen channels with a minimum of one bring in the twelve rows listed for {1, 16} above.
    info.channelCount = 16;
    YAAXDescribeEffect(effect, info);
    EXPECT_EQ(effect.name, "Lanternhall");
    EXPECT_EQ(effect.category, aax::kCategoryReverb);
    EXPECT_EQ(effect.procs.size(), 2u);
    ASSERT_EQ(effect.components.size(), 12u);
    struct Row {
        int32_t component;
        int64_t input, output, offset;
    };
    // The first number is the component's place in the list, the last its offset. They part after
    // place 2: places 3 to 7 hold offsets 5, 9, 14, 20 and 27, so component 8 has offset 35.
    const Row rows[] = {
        {0, 0x1, 0x1, 0},          {1, 0x1, 0x10002, 1},         {2, 0x10002, 0x10002, 2},    {8, 0xC0008, 0xC0008, 35},
        {9, 0xE0004, 0xE0004, 36}, {10, 0x120009, 0x120009, 37}, {11, 0x130010, 0x130010, 38}};
    for (const Row& r : rows) {
        const auto& p = effect.components[r.component]->properties->values;
        EXPECT_EQ(p.at(aax::kPropertyManufacturerId), lh::hosts::PackFourChars("Veln"));
        EXPECT_EQ(p.at(aax::kPropertyProductId), lh::hosts::PackFourChars("LnHl"));
        EXPECT_EQ(p.at(aax::kPropertyCanBypass), 1);
        EXPECT_EQ(p.at(aax::kPropertyUsesClientGUI), 1);
        EXPECT_EQ(p.at(aax::kPropertySupportsSaveRestore), 1);
        EXPECT_EQ(p.at(aax::kPropertyInputStemFormat), r.input) << r.component;
        EXPECT_EQ(p.at(aax::kPropertyOutputStemFormat), r.output) << r.component;
        // The offset is added to the packed identifier, so every layout has its own. Renumbering
        // the offsets would give an existing layout a different identifier, and a host would no
        // longer recognize it.
        EXPECT_EQ(p.at(aax::kPropertyNativeId), lh::hosts::PackFourChars("Veln") + r.offset) << r.component;
        EXPECT_EQ(p.at(aax::kPropertyAudioSuiteId), 0x350D0A19 + r.offset) << r.component;
    }
}

TEST(AaxDescription, LayoutsWithoutAComponentDescriptorAreLeftOut) {
    TestEffect effect;
    // Without descriptors there is nowhere to put a layout, but the description still goes on and
    // names the effect.
    effect.refuseComponents = true;
    YAAXDescribeEffect(effect, Info(1, 1, false, false));
    EXPECT_TRUE(effect.components.empty());
    EXPECT_EQ(effect.name, "Lanternhall");
}

struct AaxRegistration : AaxInstance {};

TEST_F(AaxRegistration, TheRoutineDescribesTheProductFromATemporaryPlugin) {
    // The factory must be in place before the descriptions are asked for, since the product's
    // facts are read from a plug-in it makes.
    lh::hosts::SetProductFactory(&CreateStandInPlugin);
    TestCollection collection;
    ASSERT_EQ(YAAXGetEffectDescriptions(&collection), aax::kSuccess);
    EXPECT_EQ(collection.effectId, "Lanternhall");
    EXPECT_EQ(collection.manufacturer, "Veltrane");
    EXPECT_EQ(collection.package, "Lanternhall");
    EXPECT_EQ(collection.version, 0x20900u);
    // The stand-in is stereo with a minimum of two channels.
    EXPECT_EQ(collection.effect.components.size(), 2u);

    YAAXPluginInformation info;
    YAAXDispatchGetPluginInformation("Lanternhall", "Reverb", &info);
    EXPECT_EQ(info.minimumChannelCount, YStandInPlugin::kChannels);
    EXPECT_EQ(info.outputBusCount, 1);

    TestCollection refusing;
    // A collection that refuses gets the same answer as a null one.
    refusing.refuse = true;
    EXPECT_EQ(YAAXGetEffectDescriptions(&refusing), aax::kErrorNullObject);
    EXPECT_EQ(YAAXGetEffectDescriptions(nullptr), aax::kErrorNullObject);
}

TEST_F(AaxRegistration, TheRegisteredProceduresMakeAnInstanceAndAGUI) {
    lh::hosts::SetProductFactory(&CreateStandInPlugin);
    TestEffect effect;
    YAAXDescribeEffect(effect, Info(1, 1, false, false));
    // The procedures are registered without their types, so these casts must match the real
    // signatures exactly; a call through any other function type is undefined. The caller owns
    // what they return, hence the unique_ptr below.
    auto create = reinterpret_cast<YAudioPluginAAXAdapter* (*)()>(effect.procs.at(aax::kProcCreateEffectParameters));
    auto createGUI = reinterpret_cast<YAAXGUI* (*)()>(effect.procs.at(aax::kProcCreateGUI));
    std::unique_ptr<YAudioPluginAAXAdapter> instance(create());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetHostName().Length(), 8);
    std::unique_ptr<YAAXGUI> view(createGUI());
    EXPECT_NE(view, nullptr);
}

}  // namespace
