// The two configuration files: the process-wide options and the product's
// settings with its editor design.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/errors/YException.h"
#include "io/xml/YXmlNode.h"
#include "plugin/state/YPluginConfiguration.h"
#include "tests/plugin/state/StatePlugin.h"
#include "tests/support/TempFolder.h"

using namespace lh::test;

namespace {

// The temporary stream is closed at the end of the statement, so the whole text is in the file
// before a reader opens it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Starts from freshly made options at each call, so nothing carries over from a file read earlier.
YPluginGlobalOptions ReadOptions(const std::string& path) {
    YXmlNode tree;
    LoadConfigurationFile(Text(path.c_str()), tree);
    YPluginGlobalOptions options;
    ReadPluginGlobalOptions(tree, options);
    return options;
}

TEST(PluginConfiguration, MissingOrBrokenFilesGiveTheDefaults) {
    TempFolder folder;
    // The element is never closed, so parsing fails after the ACM attribute. The checks below
    // expect acm to be 0, which shows that nothing is kept from the part already read.
    WriteFile(folder.Join("broken.xml"), "<Configuration ACM=\"1\"");
    for (const char* name : {"missing.xml", "broken.xml"}) {
        YXmlNode tree;
        LoadConfigurationFile(Text(folder.Join(name).c_str()), tree);
        // Even a failed load leaves a usable tree: a root with the standard name and no
        // attributes.
        EXPECT_EQ(Narrow(tree.GetName()), "Configuration");
        EXPECT_EQ(tree.GetAttributeCount(), 0);
        const YPluginGlobalOptions o = ReadOptions(folder.Join(name));
        EXPECT_EQ(o.acm, 0);
        EXPECT_EQ(o.surround, 0);
        EXPECT_EQ(o.ambisonics, 0);
        EXPECT_EQ(o.confirmationEnabled, 1);
        EXPECT_EQ(o.defaultColorsByType, 1);
        EXPECT_EQ(o.allowStyleChangeToFit, 1);
    }
}

TEST(PluginConfiguration, OptionsKeepTheirLowByteAndIgnoreLetterCase) {
    TempFolder folder;
    const std::string path = folder.Join("YPluginConfiguration.xml");
    WriteFile(path,
              "<Anything acm=\"256\" AMBISONICS=\"257\" Surround=\"255\" ConfirmationEnabled=\"0\" "
              "AllowStyleChangeToFit=\"0\"/>");
    // The low byte decides: 256 is 0x100 and gives 0, 257 is 0x101 and gives 1, and 255 stays as
    // it is. The root's name "Anything" does not matter, and the colour option, absent from the
    // file, keeps its default of 1.
    const YPluginGlobalOptions o = ReadOptions(path);
    EXPECT_EQ(o.acm, 0);  // 256 is off
    EXPECT_EQ(o.ambisonics, 1);
    EXPECT_EQ(o.surround, 255);
    EXPECT_EQ(o.confirmationEnabled, 0);
    EXPECT_EQ(o.defaultColorsByType, 1);
    EXPECT_EQ(o.allowStyleChangeToFit, 0);
}

// The process-wide Ambisonics option lifts plug-ins of more than two
// channels to 64.
TEST(PluginConfiguration, AmbisonicsRaisesTheChannelMaximumAboveStereo) {
    TempFolder folder;
    const std::string path = folder.Join("YPluginConfiguration.xml");
    WriteFile(path, "<Configuration Ambisonics=\"1\"/>");
    // Replaces options shared by the whole process, so both plug-ins have to be initialised before
    // the next Reread.
    YProcessGlobalOptions::Reread(Text(path.c_str()));
    StatePlugin eight(4, 8);
    eight.Initialize();
    StatePlugin stereo(4, 2);
    stereo.Initialize();
    // A missing file brings the defaults back, which also keeps the option from leaking into later
    // tests. The two plug-ins already initialised keep the maximum they were given.
    YProcessGlobalOptions::Reread(Text(folder.Join("missing.xml").c_str()));
    EXPECT_EQ(eight.Options().maxChannels, 64);
    EXPECT_EQ(stereo.Options().maxChannels, 2);
    // Initialised with the option off again, so its own maximum of 8 stands.
    StatePlugin later(4, 8);
    later.Initialize();
    EXPECT_EQ(later.Options().maxChannels, 8);
}

TEST(PluginConfiguration, SavingDropsBandDefaultsAndKeepsTheRest) {
    TempFolder folder;
    const YString path = Text(folder.Join("GlobalConfiguration.xml").c_str());
    YXmlNode tree(Text("Old"));
    tree.SetAttribute("GUI"_yh, YVariant::FromInt(5));
    tree.SetAttribute("Other"_yh, YVariant::FromString(Text("kept")));
    tree.AddSubItem(Text("BandPluginDefaultSettings"));
    tree.AddSubItem(Text("Window"))->SetAttribute("x"_yh, YVariant::FromInt(3));
    // A second entry in other letter case: both have to go, which leaves "Window" as the only
    // child.
    tree.AddSubItem(Text("bandplugindefaultsettings"));
    SaveGlobalConfigurationFile(tree, path);
    YXmlNode loaded;
    LoadConfigurationFile(path, loaded);
    EXPECT_EQ(Narrow(loaded.GetName()), "Configuration");
    EXPECT_EQ(loaded.GetChildCount(), 1);
    ASSERT_NE(loaded.FindSubItem(Text("Window")), nullptr);
    EXPECT_EQ(Narrow(loaded.GetAttributeText("Other"_yh, YString())), "kept");
    ASSERT_TRUE(loaded.HasAttribute("GUI"_yh));
    // GetAttribute takes no name here; it reads the attribute the HasAttribute call just before
    // has found, so the two have to stay together. The stored 5 with 2 designs gives 5 mod 2,
    // which is 1.
    EXPECT_EQ(SelectEditorDesign(loaded.GetAttribute().ToInt(), 2), 1);
    // A folder that does not exist: the save fails and says so.
    EXPECT_THROW(SaveGlobalConfigurationFile(tree, Text(folder.Join("no/such/folder/x.xml").c_str())), YException);
}

// The index wraps around the number of designs, and a negative remainder is lifted by that number:
// -1 of 3 gives 2, and INT32_MIN of 3 leaves -2 and gives 1. A count of zero or less gives 0,
// which also avoids dividing by zero.
TEST(PluginConfiguration, TheDesignIndexIsNeverNegative) {
    const struct {
        int32_t gui, count, design;
    } cases[] = {{5, 2, 1}, {0, 1, 0}, {-1, 3, 2}, {-6, 3, 0}, {7, 0, 0}, {7, -2, 0}, {INT32_MIN, 3, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(SelectEditorDesign(c.gui, c.count), c.design) << c.gui << " of " << c.count;
    }
}

}  // namespace
