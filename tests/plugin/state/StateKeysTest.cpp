// The key rules of the state: surround settings, indexed values, channel
// mode names, the chunk's root name and its read caps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "io/xml/YXmlNode.h"
#include "plugin/state/YStateChunk.h"
#include "plugin/state/YStateKeys.h"
#include "plugin/state/YSurroundSettings.h"
#include "tests/plugin/parameters/TestText.h"

using lh::test::Narrow;
using lh::test::Text;

namespace {

// Gives the state that the tests below treat as the default: eight channels, all enabled at volume
// 1.0. Each test then changes single entries, so whatever a store writes comes from that change.
YSurroundSettings EightChannels() {
    YSurroundSettings s;
    s.enabled.SetCount(8);
    s.enabledCopy.SetCount(8);
    s.volumes.SetCount(8);
    for (int32_t i = 0; i < 8; ++i) {
        s.enabled[i] = 1;
        s.volumes[i] = 1.0;
    }
    return s;
}

// The kStoring flag makes Store write into the node. LoadFrom runs the same method with flags 0,
// which makes it read, so both directions go through one walk.
void StoreInto(YSurroundSettings& s, YXmlNode& node) {
    YStoreContext context{YStoreContext::kStoring, &node};
    s.Store(context);
}

void LoadFrom(YSurroundSettings& s, YXmlNode& node) {
    YStoreContext context{0, &node};
    s.Store(context);
}

// The child count matters as much as the attribute count: a SurroundVolume element left behind
// without attributes would fail here.
TEST(SurroundSettingsState, DefaultsWriteNothingAndLeaveNoElement) {
    YSurroundSettings s = EightChannels();
    YXmlNode node(Text("root"));
    StoreInto(s, node);
    EXPECT_EQ(node.GetAttributeCount(), 0);
    EXPECT_EQ(node.GetChildCount(), 0);
}

TEST(SurroundSettingsState, WritesOnlyWhatDiffers) {
    YSurroundSettings s = EightChannels();
    s.enabled[2] = 0;
    s.volumes[3] = 0.5;
    // The difference is 1e-11, so Channel4 is not written and the element below holds one
    // attribute, not two.
    s.volumes[4] = 1.00000000001;  // within 1e-10 of the default
    s.customChannels = 16;
    YXmlNode node(Text("root"));
    StoreInto(s, node);
    // One character stands for each channel, in index order, so disabling channel 2 turns the
    // third character to 0.
    EXPECT_EQ(Narrow(node.GetAttributeText("SurroundChannelsEnable"_yh, YString())), "11011111");
    EXPECT_FALSE(node.HasAttribute("AmbisonicsOrder"_yh));
    EXPECT_EQ(node.GetAttributeText("AmbisonicsCustomChannels"_yh, YString()).ToDouble(), 16.0);
    YXmlNode* volumes = node.FindSubItem(Text("SurroundVolume"));
    ASSERT_NE(volumes, nullptr);
    EXPECT_EQ(volumes->GetAttributeCount(), 1);
    ASSERT_TRUE(volumes->HasAttribute("Channel3"_yh));
    // GetAttribute takes no key and returns what the last successful HasAttribute found, so the
    // check for Channel3 has to come right before it.
    EXPECT_EQ(volumes->GetAttribute().ToDouble(), 0.5);
}

TEST(SurroundSettingsState, EnableTextLoadsCharacterByCharacter) {
    struct Case {
        const char* text;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // Channels past the text keep their state (here: 0 from before).
        {"10", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"x0", {1, 0, 0, 0, 0, 0, 0, 0}},
        // Longer than the channel count: the rest is ignored.
        {"0101010101", {0, 1, 0, 1, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        YSurroundSettings s = EightChannels();
        for (int32_t i = 0; i < 8; ++i) {
            // Starting from all channels off shows which ones the text touches: "10" sets channels
            // 0 and 1 and leaves 2 to 7 at 0. The "x0" case shows that a character other than 0
            // can enable a channel.
            s.enabled[i] = 0;
        }
        YXmlNode node(Text("root"));
        node.SetAttribute("SurroundChannelsEnable"_yh, YVariant::FromString(Text(c.text)));
        LoadFrom(s, node);
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(s.enabled[i], c.expected[size_t(i)]) << c.text << " channel " << i;
        }
    }
    // No text at all enables every channel.
    YSurroundSettings s = EightChannels();
    // Unlike a short text, a missing key resets the channels, so this one must come back on.
    s.enabled[5] = 0;
    YXmlNode empty(Text("root"));
    LoadFrom(s, empty);
    EXPECT_EQ(s.enabled[5], 1);
}

TEST(SurroundSettingsState, VolumeElementsWinOverAttributesAndNeedTheirValue) {
    YSurroundSettings s = EightChannels();
    YXmlNode node(Text("root"));
    YXmlNode* volumes = node.AddSubItem(Text("SurroundVolume"));
    volumes->SetAttribute("Channel0"_yh, YVariant::FromDouble(0.5));
    // Channel0 is given twice, as attribute 0.5 and as element 0.25; the element wins, and its
    // decimal comma is accepted.
    volumes->AddSubItem(Text("Channel0"))->SetAttribute("value"_yh, YVariant::FromString(Text("0,25")));
    // A NaN leaves the volume at 1.0, while text without a number gives 0.
    volumes->SetAttribute("Channel1"_yh, YVariant::FromDouble(std::nan("")));
    volumes->SetAttribute("Channel2"_yh, YVariant::FromString(Text("abc")));  // text without a number: 0
    volumes->SetAttribute("Channel9"_yh, YVariant::FromDouble(0.1));          // past the channels
    LoadFrom(s, node);
    EXPECT_EQ(s.volumes[0], 0.25);
    EXPECT_EQ(s.volumes[1], 1.0);
    EXPECT_EQ(s.volumes[2], 0.0);
    volumes = node.FindSubItem(Text("SurroundVolume"));
    ASSERT_NE(volumes, nullptr);
    volumes->AddSubItem(Text("Channel3"));
    try {
        LoadFrom(s, node);
        FAIL() << "a channel element without its value loaded";
    } catch (const YException& e) {
        // The message is compared too, so a YException thrown for another reason does not pass.
        EXPECT_EQ(Narrow(e.Message()), "Could not find required attribute (value).");
    }
}

// Values outside the range are clamped, not refused: order 99 becomes kCustomOrder and -5 becomes
// 0, while the custom channel count never drops below 1.
TEST(SurroundSettingsState, AmbisonicsCountsStayInRange) {
    const struct {
        int32_t order, custom, expectedOrder, expectedCustom;
    } cases[] = {{3, 32, 3, 32},
                 {99, 1000, YSurroundSettings::kCustomOrder, YSurroundSettings::kMaxCustomChannels},
                 {-5, -5, 0, 1}};
    for (const auto& c : cases) {
        YSurroundSettings s = EightChannels();
        YXmlNode node(Text("root"));
        node.SetAttribute("AmbisonicsOrder"_yh, YVariant::FromInt(c.order));
        node.SetAttribute("AmbisonicsCustomChannels"_yh, YVariant::FromInt(c.custom));
        LoadFrom(s, node);
        EXPECT_EQ(s.ambisonicsOrder, c.expectedOrder);
        EXPECT_EQ(s.customChannels, c.expectedCustom);
    }
}

// Mode 0 is both "Left + Right" and the answer for an unknown name, so the result alone does not
// tell them apart. Numbers are not taken as modes, and a trailing space is not trimmed.
TEST(ChannelModeNames, FoundInAnyCaseAndOnlyByName) {
    const struct {
        const char* text;
        int32_t mode;
    } cases[] = {{"stereo", 4}, {"Left + Right", 0}, {"AMBISONICS", 12}, {"Left + Right (neg)", 6}, {"3", 0},
                 {"", 0},       {"Stereo ", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(FindChannelMode(Text(c.text)), c.mode) << c.text;
    }
    // The round trip also proves that the names are distinct: two modes sharing one would make one
    // of them come back as the other.
    for (int32_t mode = 0; mode < kChannelModeCount; ++mode) {
        EXPECT_EQ(FindChannelMode(YString::Literal(GetChannelModeName(mode))), mode);
    }
}

// Spaces and brackets are dropped and "settings" is appended, so even an empty name gives a usable
// root name.
TEST(StateChunk, RootNameKeepsAsciiLettersAndDigits) {
    EXPECT_EQ(Narrow(MakeStateRootName(Text("Reverb 2 (x64)"))), "Reverb2x64settings");
    EXPECT_EQ(Narrow(MakeStateRootName(Text("Lanternhall"))), "Lanternhallsettings");
    EXPECT_EQ(Narrow(MakeStateRootName(YString())), "settings");
}

TEST(StateChunk, RefusesEmptyOversizedAndUnreadableBytes) {
    const uint8_t garbage[] = {0x13, 0x37, 0x00, 0xff, 0x42};
    const struct {
        // The oversized case claims more bytes than the five in the array, so the size has to be
        // refused before the data is read.
        const void* data;
        int64_t size;
    } cases[] = {{nullptr, 10}, {garbage, 0}, {garbage, kMaxStateChunkBytes + 1}, {garbage, sizeof(garbage)}};
    for (const auto& c : cases) {
        YXmlNode root(Text("kept"));
        // The attribute is there to be lost: a failed read leaves the root without its earlier
        // attributes, so callers must not pass a tree they still need.
        root.SetAttribute("a"_yh, YVariant::FromInt(1));
        EXPECT_THROW(ReadStateChunk(c.data, c.size, root), YException) << c.size;
        EXPECT_EQ(root.GetAttributeCount(), 0);
    }
}

}  // namespace
