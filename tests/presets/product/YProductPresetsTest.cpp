// The product's ".preset" files: their format, stepping in path order,
// folders and names that stay inside the presets folder, the factory
// presets of a new folder, and the A/B slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dsp/modulation/YMultiParameter.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/product/CustomPlugin.h"
#include "presets/manager/YPresetManager.h"
#include "presets/product/YProductPresets.h"
#include "tests/presets/manager/PresetTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using presets_test::Text;
using presets_test::Y;

YPluginCreateInfo ProductInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Lanternhall");
    info.category = YString::Literal("Reverb");
    return info;
}

// Runs the product presets on a real plug-in, with the user and factory folders redirected to
// temporary ones so that no test touches the presets of the machine it runs on.
class ProductPresets : public ::testing::Test {
protected:
    // The plug-in must exist before presets is bound to it. Initialisation follows the order in
    // which the members are declared, not this list.
    ProductPresets() : plugin(CreateCustomPlugin(ProductInfo())), presets(*plugin) {
        host.AttachPlugin(plugin, YString::Literal("Lanternhall"));
        presets.SetBaseFolders(Y(documents.Path()), Y(factory.Path()));
    }
    std::string Folder() const { return documents.Join("Veltrane/Lanternhall"); }
    // Writes a minimal preset that sets the first control to 0.5, creating the folders in its
    // path. The unnamed stream closes at the end of its statement, so the file is complete on
    // return.
    void Touch(const std::string& relative) {
        fs::create_directories(fs::path(Folder() + "/" + relative).parent_path());
        std::ofstream(Folder() + "/" + relative) << "<preset 1=\"0.5\"/>";
    }
    // Indices count from 0 here but from 1 in the files: Multi(0) belongs to attribute "1".
    double Multi(int32_t i) const { return plugin->GetMultiParameter(i)->GetCompactValue(); }
    void SetMulti(int32_t i, double v) { plugin->GetMultiParameter(i)->ApplyCompactValue(v, false); }
    // Gives "folder/name", or the name alone in the root, to compare folder and name in one go.
    std::string Current() {
        const YString folder = presets.GetCurrentPresetFolder(YString());
        return (folder.IsEmpty() ? "" : Text(folder) + "/") + Text(presets.GetCurrentPresetName(YString()));
    }

    lh::test::TempFolder documents;
    lh::test::TempFolder factory;
    YAudioPluginInterface host;
    CustomPlugin* plugin;  // owned by the host adapter
    // Declared after host and thus destroyed before it, while the plug-in that host owns is still
    // alive.
    YProductPresets presets;
};

TEST_F(ProductPresets, APresetFileHoldsNumberedValuesAndAnEmptyPresetsElement) {
    SetMulti(0, 0.25);
    SetMulti(15, 1.0);
    presets.SavePresetFile(YString(), "Mine"_ys, YString());
    EXPECT_EQ(Current(), "Mine");
    YXmlNode saved;
    saved.LoadFromFile(Y(Folder() + "/Mine.preset"));
    EXPECT_EQ(Text(saved.GetName()), "preset");
    // All sixteen values are written, including the fourteen this test never set.
    for (int32_t i = 1; i <= 16; ++i) {
        EXPECT_TRUE(saved.HasAttribute(YHashedString(Y(std::to_string(i))))) << i;
    }
    EXPECT_EQ(saved.GetAttributeText("1"_yh, YString()), "0.25"_ys);
    YXmlNode* banks = saved.FindSubItem("Presets"_ys);
    ASSERT_NE(banks, nullptr);
    EXPECT_EQ(banks->GetChildCount(), 0);

    // Changed after saving, so the load has something to restore. It finds the file through the
    // current name, which the save set to "Mine".
    SetMulti(0, 0.75);
    presets.LoadPresetFile(YString());
    EXPECT_EQ(Multi(0), 0.25);
    EXPECT_EQ(Multi(15), 1.0);
}

// Files in the root come before those in folders, and numbers compare by value, so 2 precedes 10.
// "@Late/Tail" is never visited: a folder starting with "@" is left out, while an "@" inside a
// file name does no harm.
TEST_F(ProductPresets, StepsInPathOrderAndWraps) {
    for (const char* file : {"Preset 10.preset", "Soft.preset", "Preset 2.preset", "Halls/Big.preset",
                             "@Late/Tail.preset", "Hall @ Night.preset"}) {
        Touch(file);
    }
    std::vector<std::string> visited;
    for (int32_t i = 0; i < 5; ++i) {
        presets.StepPreset(+1, YString());
        visited.push_back(Current());
    }
    // The current "INIT" is not listed: the first step loads the first.
    EXPECT_EQ(visited, (std::vector<std::string>{"Hall @ Night", "Preset 2", "Preset 10", "Soft", "Halls/Big"}));
    presets.StepPreset(+1, YString());
    EXPECT_EQ(Current(), "Hall @ Night") << "wraps forwards";
    // The current preset is the first of the list again, so one step back must land on the last.
    presets.StepPreset(-1, YString());
    EXPECT_EQ(Current(), "Halls/Big") << "and backwards";
}

TEST(PresetPaths, CompareFilesFirstThenNaturally) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Soft.preset", "Halls/Big.preset", -1},
        {"Preset 2.preset", "Preset 10.preset", -1},
        {"a/x.preset", "B/x.preset", -1},
        {"soft.preset", "SOFT.preset", 0},
    };
    for (const auto& c : cases) {
        const int32_t r = YProductPresets::ComparePresetPaths(Y(c.a), Y(c.b));
        // Reduces the result to -1, 0 or 1, because only its sign counts: -7 gives 0 - 1 = -1. The
        // swapped call below must give the opposite sign, which sorting depends on.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
        const int32_t back = YProductPresets::ComparePresetPaths(Y(c.b), Y(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " " << c.a;
    }
}

// Upper case applies to the folder as well as the name, and the separator goes away together with
// an empty folder.
TEST(PresetDisplay, ShowsTheFolderOnlyWhenAskedAndNotEmpty) {
    const struct {
        const char* folder;
        bool show;
        bool upper;
        const char* text;
    } cases[] = {
        {"Halls", true, false, "Halls / Big"},
        {"", true, false, "Big"},
        {"Halls", true, true, "HALLS / BIG"},
        {"Halls", false, false, "Big"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(YProductPresets::DisplayText(Y(c.folder), "Big"_ys, c.show, c.upper)), c.text);
    }
}

TEST_F(ProductPresets, FoldersAndNamesFromOutsideNeverLeaveThePresetsFolder) {
    std::ofstream(documents.Join("outside.preset")) << "<preset 1=\"0.9\"/>";
    const struct {
        const char* folder;
        const char* name;
    } bad[] = {{"..", "outside"}, {"../..", "x"}, {"", "../outside"}, {"/tmp", "x"}, {"a//b", "x"},
               {"", ""},          {"", "a/b"},    {"", "..\\x"},      {"x/", "y"}};
    for (const auto& c : bad) {
        // The getters return references, so a bad folder or name can be put in place directly.
        // Loading must therefore check them itself, even when they never came through a save.
        presets.GetCurrentPresetFolder(YString()) = Y(c.folder);
        presets.GetCurrentPresetName(YString()) = Y(c.name);
        EXPECT_THROW(presets.LoadPresetFile(YString()), YException) << c.folder << " " << c.name;
        EXPECT_THROW(presets.SavePresetFile(Y(c.folder), Y(c.name), YString()), YException);
    }
    EXPECT_NE(Multi(0), 0.9);
    // The rules must still allow nested folders, and names with spaces and "@".
    EXPECT_TRUE(YProductPresets::IsSafePresetFolder("Halls/Large"_ys));
    EXPECT_TRUE(YProductPresets::IsSafePresetName("Hall @ Night"_ys));
}

TEST_F(ProductPresets, DeclaredIdsGetTheirMultiParametersAndSubBanksStayInside) {
    YXmlNode* declared = plugin->Definition().Tree().AddSubItem("presetid"_ys);
    declared->SetAttribute("name"_yh, YVariant::FromString("Early Reflections"_ys));
    // Numbers count from 1 and are stored from 0. The blank token is dropped, so 2, 4 and x give
    // three entries: 1, 3 and -1.
    declared->GetValue().SetString(" 2, ,4,x"_ys);
    presets.LoadPresetIds();
    // The first declared id gets index 1, and the lookup ignores case. An unknown id throws.
    ASSERT_EQ(presets.FindPresetId("early reflections"_ys), 1);
    const YArray<int32_t, 0>& multis = plugin->Definition().GetPresetSlot(1).multiParameters;
    ASSERT_EQ(multis.GetCount(), 3);
    EXPECT_EQ(multis[0], 1);
    EXPECT_EQ(multis[1], 3);
    EXPECT_EQ(multis[2], -1) << "a token without digits reads as 0, which names no MultiParameter";
    EXPECT_THROW(presets.FindPresetId("Late"_ys), YException);

    // Every id has its own current name. Saving the main preset stores this one in an element
    // named after the id without its space.
    presets.GetCurrentPresetName("Early Reflections"_ys) = "Wide"_ys;
    presets.SavePresetFile(YString(), "Main"_ys, YString());
    YXmlNode saved;
    saved.LoadFromFile(Y(Folder() + "/Main.preset"));
    YXmlNode* bank = saved.FindSubItem("Presets"_ys)->FindSubItem("EarlyReflections"_ys);
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->GetAttributeText("name"_yh, YString()) == "Wide"_ys);

    // A shared preset naming a sub-bank preset outside its folder.
    std::ofstream(Folder() + "/Shared.preset")
        << "<preset 1=\"0.5\"><Presets><EarlyReflections name=\"../../x\">..</EarlyReflections></Presets></preset>";
    // Makes the load below read the shared file.
    presets.GetCurrentPresetName(YString()) = "Shared"_ys;
    presets.LoadPresetFile(YString());
    // The sub-bank's unusable name does not fail the whole load; that bank alone falls back to
    // "INIT" with no folder.
    EXPECT_EQ(Text(presets.GetCurrentPresetName("Early Reflections"_ys)), "INIT");
    EXPECT_TRUE(presets.GetCurrentPresetFolder("Early Reflections"_ys).IsEmpty());

    YXmlNode* broken = plugin->Definition().Tree().AddSubItem("presetid"_ys);
    broken->SetAttribute("name"_yh, YVariant::FromString("Late"_ys));
    // An id that refers to a module which doesn't exist makes LoadPresetIds throw.
    broken->SetAttribute("Modules"_yh, YVariant::FromString("Nowhere"_ys));
    EXPECT_THROW(presets.LoadPresetIds(), YException);
}

// A continuous control ("Length"): the Mode snaps to its banks.
TEST_F(ProductPresets, NewPresetReplacesOnlyWhenAsked) {
    SetMulti(2, 0.1);
    EXPECT_TRUE(presets.NewPreset(YString(), "Keep"_ys, YString(), false));
    SetMulti(2, 0.6);
    // An existing file without leave to replace it is reported by the return value, not by an
    // exception. The load that follows brings back 0.1, so the file was not touched.
    EXPECT_FALSE(presets.NewPreset(YString(), "Keep"_ys, YString(), false));
    presets.LoadPresetFile(YString());
    EXPECT_EQ(Multi(2), 0.1) << "the existing preset was kept";
    SetMulti(2, 0.6);
    EXPECT_TRUE(presets.NewPreset(YString(), "Keep"_ys, YString(), true));
    presets.LoadPresetFile(YString());
    EXPECT_EQ(Multi(2), 0.6);
    // CreateFolder applies the same limit as loading and saving, yet makes nested folders in one
    // call.
    EXPECT_THROW(presets.CreateFolder(YString(), "../up"_ys), YException);
    presets.CreateFolder(YString(), "Halls/Large"_ys);
    YStringArray folders;
    presets.ListFolders(YString(), folders);
    EXPECT_GE(folders.GetCount(), 1);
}

TEST_F(ProductPresets, ANewFolderStartsWithTheFactoryPresets) {
    // Stands in for presets installed with the product, next to the ones built into it.
    fs::create_directories(factory.Join("Veltrane/Lanternhall/Installed"));
    std::ofstream(factory.Join("Veltrane/Lanternhall/Installed/Plate.preset")) << "<preset 1=\"0.3\"/>";
    YStringArray names;
    // Nothing has used the presets folder before this call, so listing is what fills it, from both
    // factory sources.
    presets.ListPresets(YString(), "Halls"_ys, names);
    EXPECT_GE(names.GetCount(), 1) << "carried factory presets";
    EXPECT_TRUE(fs::exists(Folder() + "/Installed/Plate.preset")) << "installed factory presets";
    EXPECT_TRUE(fs::exists(Folder() + "/Small Room.preset"));
    presets.GetCurrentPresetName(YString()) = "Small Room"_ys;
    presets.LoadPresetFile(YString());
    // Room is the fourth of nine Modes, so its index 3 over 8 steps gives 0.375.
    EXPECT_EQ(Multi(0), 0.375);  // Mode: Room
}

// The id has to be resolved before an undo step is recorded; otherwise a failed load would leave a
// step that undoes nothing.
TEST_F(ProductPresets, AnUnknownIdLeavesNoUndoStep) {
    YXmlNode tree("preset"_ys);
    const int32_t before = plugin->GetUndoList().GetCount();
    EXPECT_THROW(presets.LoadSettingsFromPreset(tree, "Nope"_ys), YException);
    EXPECT_EQ(plugin->GetUndoList().GetCount(), before);
}

// Slot B has no values of its own until the first switch, so it takes over the 0.4 from A. From
// then on each slot keeps its own: A holds 0.4 and B 0.8.
TEST_F(ProductPresets, TheFirstSwitchKeepsTheValuesAndCopyMakesBothSlotsEqual) {
    SetMulti(3, 0.4);
    presets.ToggleSlot();
    EXPECT_EQ(plugin->Definition().abIndex, YPluginDefinition::kB);
    EXPECT_EQ(plugin->Definition().switchB, 1);
    EXPECT_EQ(Multi(3), 0.4);
    SetMulti(3, 0.8);
    presets.ToggleSlot();
    EXPECT_EQ(Multi(3), 0.4) << "A as it was";
    presets.ToggleSlot();
    EXPECT_EQ(Multi(3), 0.8) << "B as it was";
    presets.GetCurrentPresetName(YString()) = "Bright"_ys;
    // Copies the current slot, B, over A. The switch to A then shows 0.8 and the name "Bright", so
    // the preset name travels with the values.
    presets.CopySlot();
    presets.ToggleSlot();
    EXPECT_EQ(Multi(3), 0.8);
    EXPECT_EQ(Current(), "Bright");
}

}  // namespace
