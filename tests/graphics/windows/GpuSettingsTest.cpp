/*
 * Loads and saves the GPU switches through XML files in a temporary folder and checks the values
 * that result. The switches are static and shared by the whole process, so the fixture resets them
 * around each test. Two sets of initial values must be kept apart: start values hold while no
 * readable file exists, and defaults fill in for attributes that a readable file lacks. Saving
 * compares with the defaults, so a start value that differs from its default is written out.
 */
#include "graphics/windows/YGpuSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/strings/YHashedString.h"
#include "dsp/shaping/YWaveShaper.h"
#include "graphics/windows/YWindowRules.h"
#include "io/xml/YXmlNode.h"
#include "tests/support/TempFolder.h"

namespace {

// Each test starts and ends with the switches at their start values.
class GpuSettingsTest : public ::testing::Test {
protected:
    // Resetting here guards against switches changed earlier in the process, and resetting in the
    // destructor keeps this test's values from leaking into others.
    GpuSettingsTest() { YGpuSettings::ResetToStartValues(); }
    ~GpuSettingsTest() override { YGpuSettings::ResetToStartValues(); }

    YString PathOf(const char* name) const { return YString::FromCString(folder_.Join(name).c_str()); }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a test loads it.
    void Write(const char* name, const char* text) const { std::ofstream(folder_.Join(name)) << text; }
    std::string Read(const char* name) const {
        std::stringstream text;
        text << std::ifstream(folder_.Join(name)).rdbuf();
        return text.str();
    }

    lh::test::TempFolder folder_;
};

TEST_F(GpuSettingsTest, MissingFileKeepsTheStartValues) {
    LoadGpuSettings(PathOf("GPU.xml"));
    EXPECT_EQ(YGpuSettings::enable, 2);
    EXPECT_FALSE(YGpuSettings::enablePluginKeyboardInput);
    EXPECT_EQ(YGpuSettings::sampleMaxMemory, 10000);
    EXPECT_TRUE(YGpuSettings::SampleRoot().IsEmpty());
    // The period is in milliseconds: 1000 / 40 frames per second = 25.
    EXPECT_EQ(TimerPeriodFromFps(YGpuSettings::fps), 25);
}

TEST_F(GpuSettingsTest, BrokenFileKeepsTheStartValues) {
    // The text breaks off after a complete Enable="0". That value must not get through: either the
    // whole file is applied or nothing.
    Write("GPU.xml", "<GPU Enable=\"0\" FPS=");
    LoadGpuSettings(PathOf("GPU.xml"));
    EXPECT_EQ(YGpuSettings::enable, 2);
    EXPECT_EQ(YGpuSettings::fps, 40);
}

TEST_F(GpuSettingsTest, EmptyElementGivesTheDefaults) {
    Write("GPU.xml", "<GPU/>");
    LoadGpuSettings(PathOf("GPU.xml"));
    // The default is 1 where the start value is 2. Likewise the keyboard switch goes from false to
    // true and the memory limit from 10000 to 4000, so a readable but empty element does change
    // the settings.
    EXPECT_EQ(YGpuSettings::enable, 1);
    EXPECT_TRUE(YGpuSettings::enablePluginKeyboardInput);
    EXPECT_EQ(YGpuSettings::sampleMaxMemory, 4000);
    EXPECT_EQ(YGpuSettings::SampleRoot(), YGpuSettings::DefaultSampleFolder());
}

TEST_F(GpuSettingsTest, LoadsEveryKind) {
    // The root element is called Other on purpose: its attributes are read whatever its name.
    Write("GPU.xml",
          "<Other Enable=\"0\" FPS=\"100\" TabletMode=\"1\" SaturationAntialiasing=\"0\" DisableYBX=\"1\" "
          "SampleRoot=\"/no/such/folder\"/>");
    LoadGpuSettings(PathOf("GPU.xml"));
    EXPECT_EQ(YGpuSettings::enable, 0);
    EXPECT_EQ(TimerPeriodFromFps(YGpuSettings::fps), 10);
    EXPECT_TRUE(YGpuSettings::tabletMode);
    EXPECT_FALSE(GetSaturationAntialiasing());
    EXPECT_TRUE(IsYBXDisabled());
    EXPECT_EQ(YGpuSettings::SampleRoot(), YGpuSettings::DefaultSampleFolder());  // a missing folder is replaced
}

TEST_F(GpuSettingsTest, SaveWritesOnlyChangedKeysAndKeepsUnknownOnes) {
    Write("GPU.xml", "<GPU Mine=\"kept\" Enable=\"0\"/>");
    LoadGpuSettings(PathOf("GPU.xml"));
    // 2 is the start value but not the default, which is 1, so the key still has to be written.
    YGpuSettings::enable = 2;  // the menu's "GPU acceleration" switched back on
    SaveGpuSettings(PathOf("GPU.xml"));

    YXmlNode saved;
    saved.LoadFromFile(PathOf("GPU.xml"));
    // HasAttribute also selects the attribute it finds, and GetAttribute without arguments returns
    // that one. The check must therefore come directly before the read, here and for Enable below.
    ASSERT_TRUE(saved.HasAttribute("Mine"_yh));
    YString mine;
    saved.GetAttribute().GetString(mine);
    EXPECT_EQ(mine, "kept"_ys);
    ASSERT_TRUE(saved.HasAttribute("Enable"_yh));
    EXPECT_EQ(saved.GetAttribute().ToInt(), 2);
    // Only Mine and Enable are left, because loading the file had set the other switches to their
    // defaults.
    EXPECT_EQ(saved.GetAttributeCount(), 2);  // every other switch at its default
}

TEST_F(GpuSettingsTest, SaveFromScratchFollowsFileOrderAndReadsBack) {
    // This file does not exist, so the start values stay in force and the save has several values
    // that differ from the defaults.
    LoadGpuSettings(PathOf("none.xml"));
    YGpuSettings::tabletMode = true;
    SaveGpuSettings(PathOf("GPU.xml"));
    std::string text = Read("GPU.xml");
    // Start values that differ from the defaults are written, in table order.
    EXPECT_LT(text.find("Enable"), text.find("EnablePluginKeyboardInput"));
    EXPECT_LT(text.find("SampleMaxMemory"), text.find("TabletMode"));

    // Without this reset the checks would pass on values still in memory. A key left out of the
    // file would come back as its default, such as 1 for enable, and be noticed.
    YGpuSettings::ResetToStartValues();
    LoadGpuSettings(PathOf("GPU.xml"));
    EXPECT_EQ(YGpuSettings::enable, 2);
    EXPECT_FALSE(YGpuSettings::enablePluginKeyboardInput);
    EXPECT_EQ(YGpuSettings::sampleMaxMemory, 10000);
    EXPECT_TRUE(YGpuSettings::tabletMode);
}

}  // namespace
