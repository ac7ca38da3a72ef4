/*
 * Checks the built-in resource blocks first as raw trees, then through YPluginDefinition, and
 * lastly through ReadFeatureSwitches, which copies a definition's settings into a
 * YPluginSharedState. Most tests either load a built-in block or fill an empty definition by hand
 * with SetAttributes, then read it back through the typed readers. Tests share no state apart from
 * the constant resource blocks, so each builds its own definition. The expected names, counts and
 * values mirror the built-in data, so a change to that data has to be matched here.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/product/YFeatureSwitches.h"
#include "plugin/product/YPluginDefinition.h"
#include "resources/YBuiltinResources.h"

namespace {

YString S(const char* text) { return YString::Literal(text); }

// A definition whose root holds the given attributes, as the built-in one
// would after loading.
void SetAttributes(YPluginDefinition& definition,
                   std::initializer_list<std::pair<const char*, const char*>> attributes) {
    for (const auto& [name, value] : attributes) {
        // Values are given as text, so a number such as "-3" has to be converted on its way to the
        // typed readers.
        definition.Tree().SetAttribute(YHashedString(S(name)), YVariant::FromString(S(value)));
    }
}

}  // namespace

// The blocks are our writer's compressed YBX: loading one and writing it
// again gives the same bytes, so the build step and the loader agree.
TEST(BuiltinResources, BlocksAreOurCompressedYbxAndLoad) {
    for (const YBuiltinResource* resource : {&kBuiltinPluginDefinition, &kBuiltinDefaultConfiguration}) {
        // A zlib stream opens with a two-byte header, so a usable block is longer than 2; the
        // assertion also guards the read of data[0] below.
        ASSERT_GT(resource->size, 2);
        EXPECT_EQ(resource->data[0], 0x78) << "zlib header";
        YMemoryStream in;
        in.Attach(resource->data, resource->size);
        YXmlNode tree;
        tree.LoadFromStream(in);
        YMemoryStream again;
        tree.WriteYBX(again, true);
        ASSERT_EQ(again.GetSize(), resource->size);
        // Both strings are built with an explicit length, because compressed data may hold zero
        // bytes that would end a C string early.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.GetData()), size_t(again.GetSize())),
                  std::string(reinterpret_cast<const char*>(resource->data), size_t(resource->size)));
    }
}

// The chain: one nested 16-lane host named "Reverb" holding the fifteen
// modules, and the sixteen controls beside it.
TEST(BuiltinResources, DefaultConfigurationHoldsTheReverbChain) {
    YMemoryStream in;
    in.Attach(kBuiltinDefaultConfiguration.data, kBuiltinDefaultConfiguration.size);
    YXmlNode tree;
    tree.LoadFromStream(in);
    EXPECT_EQ(tree.GetName(), S("Quorrasettings"));
    const YXmlNode* plugins = tree.FindSubItem(S("Plugins"));
    ASSERT_NE(plugins, nullptr);
    // With exactly one child, GetFirstChild below can only return the host that the test means to
    // inspect.
    ASSERT_EQ(plugins->GetChildCount(), 1);
    const YXmlNode* reverb = plugins->GetFirstChild();
    // The second argument is the fallback for a missing attribute; it differs from the expected
    // name, so an absent attribute fails the check.
    EXPECT_EQ(reverb->GetAttributeText(YHashedString(S("Name")), YString()), S("Modular16"));
    EXPECT_EQ(reverb->GetAttributeText(YHashedString(S("FullName")), YString()), S("Reverb"));
    const YXmlNode* settings = reverb->FindSubItem(S("PluginSettings"));
    ASSERT_NE(settings, nullptr);
    const YXmlNode* modules = settings->FindSubItem(S("Plugins"));
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->GetChildCount(), 15);
    const YXmlNode* controls = tree.FindSubItem(S("MultiParameters"));
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->GetChildCount(), 16);
}

TEST(PluginDefinition, BuiltinDefinitionNamesTheProductAndItsCounts) {
    YPluginDefinition definition;
    definition.Load(kBuiltinPluginDefinition);
    EXPECT_EQ(definition.Tree().GetName(), S("plugin"));
    EXPECT_EQ(definition.ReadText("name", YString()), S("Lanternhall"));
    EXPECT_EQ(definition.ReadText("company", YString()), S("Veltrane"));
    struct Count {
        const char* name;
        int32_t value;
    };
    for (const Count& c : {Count{"publicmulti", 16}, Count{"multi", 16}, Count{"mod", 0}, Count{"midi", 0},
                           Count{"sidechain", 0}, Count{"maxoversampling", 0}, Count{"smartinterpolation", 256},
                           Count{"presetfolders", 1}, Count{"GUICount", 2}, Count{"VastraModulators", 1}}) {
        // The fallback -99 is none of the expected values. With a fallback of 0, a missing "mod"
        // or "midi" would pass as if the definition held it.
        EXPECT_EQ(definition.ReadInt(c.name, -99), c.value) << c.name;
    }
    EXPECT_EQ(definition.ReadPublicMultiSetting(), 16);
    EXPECT_TRUE(definition.ReadPresetFoldersSetting());
}

TEST(PluginDefinition, FreshDefinitionHasOneSuffixWithInitNames) {
    YPluginDefinition definition;
    ASSERT_EQ(definition.GetPresetSlotCount(), 1);
    // Taken by reference, so the slot count is asserted first; kA and kB then index the slot's
    // folder and name arrays.
    YPluginDefinition::PresetSlot& slot = definition.GetPresetSlot(0);
    EXPECT_TRUE(slot.suffix.IsEmpty());
    for (int32_t ab : {YPluginDefinition::kA, YPluginDefinition::kB}) {
        EXPECT_TRUE(slot.folder[ab].IsEmpty());
        EXPECT_EQ(slot.name[ab], S("INIT"));
    }
    EXPECT_EQ(definition.abIndex, YPluginDefinition::kA);
    EXPECT_EQ(definition.switchA, 1);
    EXPECT_EQ(definition.switchB, 0);
    definition.abIndex = YPluginDefinition::kB;
    // Setting abIndex does not move the switches by itself: this call derives them from it, giving
    // 1 and 0 for kA, 0 and 1 for kB. Code that changes abIndex has to call it before the switches
    // are read.
    definition.SyncABSwitches();
    EXPECT_EQ(definition.switchA, 0);
    EXPECT_EQ(definition.switchB, 1);
}

TEST(PluginDefinition, AbsentSettingsTakeTheirDefaults) {
    const YPluginDefinition bare;
    EXPECT_EQ(bare.ReadPublicMultiSetting(), 0);
    // Preset folders are on unless the definition says otherwise: a missing attribute reads as
    // true, and the explicit "0" below turns them off.
    EXPECT_TRUE(bare.ReadPresetFoldersSetting());
    YPluginDefinition off;
    SetAttributes(off, {{"presetfolders", "0"}, {"publicmulti", "-3"}});
    EXPECT_FALSE(off.ReadPresetFoldersSetting());
    // A negative count is raised to 0, so "-3" reads the same as no setting at all.
    EXPECT_EQ(off.ReadPublicMultiSetting(), 0);
}

// A block that does not load leaves the tree that was there.
TEST(PluginDefinition, FailedLoadKeepsTheTree) {
    YPluginDefinition definition;
    definition.Load(kBuiltinPluginDefinition);
    // The first two bytes form a valid zlib header, so the header alone gives no reason to refuse
    // the block. The data after it breaks off inside the length fields of a stored block, so the
    // failure comes while unpacking.
    const uint8_t broken[] = {0x78, 0x9c, 0x01, 0x02, 0x03};
    EXPECT_THROW(definition.Load(YBuiltinResource{broken, sizeof(broken)}), YException);
    EXPECT_EQ(definition.ReadText("name", YString()), S("Lanternhall"));
}

TEST(FeatureSwitches, BuiltinDefinitionSetsOnlyTheReverbModulators) {
    YPluginDefinition definition;
    definition.Load(kBuiltinPluginDefinition);
    YPluginSharedState shared;
    ReadFeatureSwitches(shared, definition);
    EXPECT_EQ(shared.values[1], 1);  // reverb modulators
    EXPECT_EQ(shared.values[0], 0);
    // An empty definition gives 1 here as well, as the rereading test below shows, so 1 is the
    // resting value of this count and not a sign of an extra setting.
    EXPECT_EQ(shared.nestedModulatorCount, 1);
    EXPECT_EQ(shared.nestedMultiParameterCount, 0);
    for (uint8_t s : shared.switches6) EXPECT_EQ(s, 0);
    for (uint8_t s : shared.switches8) EXPECT_EQ(s, 0);
    for (uint8_t s : shared.switches3) EXPECT_EQ(s, 0);
}

// Values are kept at the field's width (2 stays 2, 258 becomes 2), and a
// second read resets what the definition no longer holds.
TEST(FeatureSwitches, FieldsTakeTheirWidthAndRereadingResets) {
    YPluginDefinition definition;
    SetAttributes(definition, {{"VastraAutomateTaps", "2"},
                               {"VastraAutomateMPRanges", "258"},
                               {"OscAutomateStepSequencer", "1"},
                               {"TransformerAutomateShapes", "3"},
                               {"ModularExMods", "5"},
                               {"ModularExMPs", "7"},
                               {"KestrilModulators", "300"}});
    YPluginSharedState shared;
    ReadFeatureSwitches(shared, definition);
    EXPECT_EQ(shared.switches8[3], 2);
    // The switches are single bytes, so 258 keeps its low eight bits: 258 - 256 = 2.
    EXPECT_EQ(shared.switches8[4], 2);
    EXPECT_EQ(shared.switches6[0], 1);
    EXPECT_EQ(shared.switches3[2], 3);
    EXPECT_EQ(shared.nestedModulatorCount, 5);
    EXPECT_EQ(shared.nestedMultiParameterCount, 7);
    // This field is wider than a byte, where 300 would have become 44.
    EXPECT_EQ(shared.values[0], 300);
    // The same shared state is read again from an empty definition, so anything left from the
    // first read would show. Fields return to their defaults, which is 0 for the switches but 1
    // for nestedModulatorCount.
    ReadFeatureSwitches(shared, YPluginDefinition());
    EXPECT_EQ(shared.switches8[3], 0);
    EXPECT_EQ(shared.switches6[0], 0);
    EXPECT_EQ(shared.nestedModulatorCount, 1);
    EXPECT_EQ(shared.values[0], 0);
}
