/*
 * Runs the host text helpers and two static functions of the adapter over small tables of inputs
 * and expected results. No host or plug-in is made, so the tests share no state and can run in any
 * order. Results that are YStrings are mostly narrowed first, to be compared with plain literals.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hosts/common/YHostText.h"
#include "hosts/vst2/YAudioPluginVSTAdapter.h"

namespace {

// Keeps the low byte of each unit, so it suits only the ASCII results compared here: U+20AC would
// become 0xAC.
std::string Narrow(const YString& text) {
    std::string s;
    for (int32_t i = 0; i < text.Length(); ++i) {
        s += char(text.CharAt(i));
    }
    return s;
}

// Words are joined first, then cut to the longest common n that fits. The first case joins to 25
// characters, and n = 10 shortens only "Reflections", giving 24.
TEST(ShortenText, FitsNamesToTheHostLimit) {
    struct Case {
        const char* text;
        int32_t limit;
        const char* expected;
    } cases[] = {
        {"Early Reflections Level Left", 24, "EarlyReflectionLevelLeft"},  // n = 10
        {"Decay", 24, "Decay"},                                            // short enough: unchanged
        {"output gain level", 16, "OutputGainLevel"},                      // joined words fit
        {"Early Reflections Level Left", 63, "Early Reflections Level Left"},
        {"aa bb cc dd ee ff gg", 5, "ABCDE"},  // initials, still cut to the limit
        {"Alpha  Beta\tGamma", 10, "AlpBetGam"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(lh::hosts::ShortenText(YString::Literal(c.text), c.limit)), c.expected) << c.text;
    }
}

TEST(HostText, CopiesAreCutToTheBufferAndAlwaysTerminated) {
    char buffer[8];
    // The fill makes a byte the copy did not touch recognisable afterwards.
    std::memset(buffer, 0x7F, sizeof(buffer));
    lh::hosts::CopyToHostBuffer(YString::Literal("Lanternhall"), buffer, 5);
    EXPECT_STREQ(buffer, "Lant");
    EXPECT_EQ(buffer[5], 0x7F);  // nothing beyond the bound
    lh::hosts::CopyToHostBuffer("Veltrane", buffer, 3);
    EXPECT_STREQ(buffer, "Ve");
    // The bound includes the terminator, and a character beyond one byte becomes a single question
    // mark.
    lh::hosts::CopyToHostBuffer(YString::FromUtf16(u"a\u20ACb"), buffer, 8);
    EXPECT_STREQ(buffer, "a?b");
}

TEST(HostText, LongNamesAreWidenedWhole) {
    const std::string name(70, 'x');
    const YString wide = lh::hosts::WidenHostText((name + "\xE9").c_str());
    ASSERT_EQ(wide.Length(), 71);
    EXPECT_EQ(wide.CharAt(70), u'\u00E9');  // byte by byte, no UTF-8 decoding
}

// A bus name ending in a digit gets "ch" before the channel, since "In 2" already means channel 2
// of "In".
TEST(PinNames, NameTheBusAndTheChannel) {
    struct Case {
        const char* bus;
        int32_t channel;
        const char* expected;
    } cases[] = {{"In", 1, "In 1"},
                 {"In", 2, "In 2"},
                 {"Sidechain", 1, "Sidechain 1"},
                 {"In 2", 1, "In 2 ch 1"},
                 {"Out 12", 10, "Out 12 ch 10"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(YAudioPluginVSTAdapter::MakePinName(YString::Literal(c.bus), c.channel)), c.expected);
    }
}

// The step is 4 / denominator quarters, but no coarser than 1: 3.26 in x/8 is 6.52 steps of 0.5,
// so 7 steps or 3.5. In x/2 a step of 2 would turn 7.4 into 8, not 7.
TEST(BarStart, FallsOnTheGridOfTheBeatUnit) {
    struct Case {
        double host;
        int32_t denominator;
        double expected;
    } cases[] = {{3.26, 8, 3.5}, {3.3, 8, 3.5}, {3.3, 4, 3.0}, {5.1, 16, 5.0}, {5.2, 16, 5.25}, {7.4, 2, 7.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(YAudioPluginVSTAdapter::SnapBarStart(c.host, c.denominator), c.expected)
            << c.host << " in x/" << c.denominator;
    }
}

}  // namespace
