/*
 * Pins down the contract of one early reflection slot by defining four of them on a shared owner
 * and inspecting the items they register there. Most tests build a fresh Slots fixture and reach
 * an item either by its id through the fixture's index or directly through the slot's members.
 * They then change values or flags and check what the slot reports as text, settings, tap points
 * or stored tables. The random state is shared too, so the order in which the slots are defined
 * decides both the item positions and the tap start values.
 */
#include "reverb/YEarlySlot.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/text/ValueText.h"
#include "io/module/YLibraryRegistry.h"
#include "io/xml/YXmlNode.h"

namespace {

// Casts each character to a single char, so only ASCII text comes through unchanged; the ids and
// texts compared here are ASCII.
std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

std::string IdOf(const YParameterItem* item) {
    YString id;
    id.AssignTiny(item->GetId());
    return Narrow(id);
}

// Four slots defined on one owner, as the module does.
struct Slots {
    Slots(bool automateTaps = false) {
        // The definition order matters: each slot appends its items to the same owner and draws
        // from the same random state, so slot k follows slot k - 1 in both.
        for (int32_t k = 0; k < 4; ++k) {
            slot[k] = std::make_unique<YEarlySlot>();
            slot[k]->Define(&owner, k, random, automateTaps);
        }
        // Indexed only after all four slots are defined. Should two items share an id, the later
        // one would win.
        for (int32_t i = 0; i < owner.GetChildItemCount(); ++i) byId[IdOf(owner.GetChildItem(i))] = i;
    }
    // Gives null for an unknown id, which lets a test assert that an item does not exist.
    YParameterItem* Find(const std::string& id) const {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : owner.GetChildItem(it->second);
    }
    // Declared before the slots, so it is destroyed after them.
    YStorable owner;
    // A fixed seed, so every run starts from the same tap values.
    uint64_t random = 12345;
    std::unique_ptr<YEarlySlot> slot[4];
    std::map<std::string, int32_t> byId;
};

TEST(YEarlySlot, KeysDefaultsAndOrder) {
    Slots s;
    // A null text means that only the item's existence is checked.
    const struct {
        const char* id;
        const char* text;
    } cases[] = {
        {"Tab", nullptr},
        {"Early1", "On"},
        {"Early2", "Off"},
        {"ModeE1", "Direct"},
        {"ComplexityE1", "30.00"},
        {"LengthE3", nullptr},
        {"DecayE4", "-10.00 dB"},
        {"ModulationE2", "Off"},
        {"HPE1", "Off"},
        {"LPEQ4", "0.71"},
        {"InputE2", "0% prev, 100% dry"},
        {"OutputE4", "100% out, 100% prev"},
        {"WideningE1", nullptr},
        {"Early0Channel0Tap0Time", nullptr},
        {"Early3Channel1Tap63Level", nullptr},
        {"Taps", nullptr},
    };
    for (const auto& c : cases) {
        YParameterItem* item = s.Find(c.id);
        ASSERT_NE(item, nullptr) << c.id;
        if (c.text != nullptr) {
            EXPECT_EQ(Narrow(item->GetValueText()), c.text) << c.id;
        }
    }
    // The first slot has no input or output item, which is the difference between its 17 leading
    // items and the 19 of the others.
    EXPECT_EQ(s.Find("InputE1"), nullptr);
    EXPECT_EQ(s.Find("OutputE1"), nullptr);
    // Items before the filter panels: 17 for the first slot, 19 for the others.
    EXPECT_EQ(s.byId.at("HPE1") - s.byId.at("Tab"), 17);
    // The slot's "Early" item directly follows the section that opens the slot, so one step back
    // is the slot's first item. The first slot holds 17 + 6 + 1 + 256 = 280 items, which puts the
    // second one's start 280 after "Tab".
    const int32_t secondStart = s.byId.at("Early2") - 1;
    EXPECT_EQ(s.byId.at("HPE2") - secondStart, 19);
    // Per slot: 6 filter items, the Taps section and 256 tap items follow.
    EXPECT_EQ(s.owner.GetChildItemCount(), 4 * (6 + 1 + 256) + 17 + 3 * 19);
    // Tap names and tap ids count slots from 0, while the other numbered ids count from 1: "Early
    // 0" here belongs to the slot of "Early1".
    EXPECT_EQ(Narrow(s.slot[0]->tapLevel[1][5].GetName(false)), "Early 0 Channel 1 Tap 5 Level");

    YEarlySlot& first = *s.slot[0];
    // Frequencies are held as base-10 logarithms: 1.30103 is log10(20) and 4.30103 is
    // log10(20000).
    EXPECT_DOUBLE_EQ(first.highPassFrequency.Value().Get(), 1.3010299956639813);
    EXPECT_DOUBLE_EQ(first.lowPassFrequency.Value().Get(), 4.301029995663981);
    EXPECT_DOUBLE_EQ(first.modulationDepth.Value().Get(), 0.5);
    EXPECT_DOUBLE_EQ(first.modulationRate.Value().Get(), 0.2);
    EXPECT_DOUBLE_EQ(first.length.GetTarget(), 0.1);
    EXPECT_DOUBLE_EQ(first.volume.Value().Get(), 1.0);
    EXPECT_EQ(first.ReadSettings().complexity, 30);
}

TEST(YEarlySlot, TapTimesReadAsAShareOfLength) {
    Slots s;
    YTapTimeItem& time = s.slot[0]->tapTime[0][0];
    time.Value().SetValue(0.5);
    EXPECT_EQ(Narrow(time.GetValueText()), Narrow(FormatPercent(0.5)));
    // Typed text without a unit is taken as percent. The parser returns a normalized position, so
    // it is converted back to a value before comparing: "25" becomes 0.25.
    EXPECT_DOUBLE_EQ(time.Value().NormalizedToValue(time.ParseToNormalized("25"_ys)), 0.25);
}

// Every item with a meaning of its own explains it, in all four slots alike;
// the five shared texts come from the library's table; sections and taps
// have none.
TEST(YEarlySlot, HelpTexts) {
    Slots s;
    const std::map<std::string, std::string> library = {{"ModeE", "Reverb_ER_Mode"},
                                                        {"WideningE", "P_Widening"},
                                                        {"CrossE", "Reverb_Cross"},
                                                        {"InputE", "Reverb_Input"},
                                                        {"OutputE", "Reverb_Output"}};
    const std::set<std::string> own = {
        "Early",       "ComplexityE",      "LengthE",        "DecayE", "DeformE", "PredelayE", "VolumeE", "PanoramaE",
        "MonophonicE", "InvertE",          "ModulationE",    "HPE",    "LPE",     "HPEF",      "LPEF",    "HPEQ",
        "LPEQ",        "ModulationDepthE", "ModulationRateE"};
    std::map<std::string, std::string> seen;
    for (int32_t i = 0; i < s.owner.GetChildItemCount(); ++i) {
        const YParameterItem* item = s.owner.GetChildItem(i);
        const std::string id = IdOf(item), help = Narrow(item->GetInfo());
        // Trailing digits are the slot number, so "HPEQ4" becomes "HPEQ". A tap id such as
        // "Early0Channel0Tap0Time" ends in a letter, stays whole and falls through to the branch
        // that expects no help.
        std::string base = id;
        while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
        if (const auto shared = library.find(base); shared != library.end()) {
            EXPECT_EQ(help,
                      Narrow(YLibraryRegistry::Get().GetExpandedText(YString::FromCString(shared->second.c_str()))))
                << id;
        } else if (own.count(base) != 0) {
            EXPECT_EQ(help.rfind("<name>", 0), 0u) << id << ": " << help;
            EXPECT_NE(help.find("</name> "), std::string::npos) << id << ": " << help;
            // emplace keeps an existing entry and returns it, so the first slot's text becomes the
            // reference for the later slots.
            const auto first = seen.emplace(base, help).first;
            EXPECT_EQ(help, first->second) << id;
        } else {
            EXPECT_EQ(help, "") << id;
        }
    }
    // Without this check, an item that vanished or changed its id would simply never reach the
    // branch above, and the test would still pass.
    for (const std::string& base : own) EXPECT_EQ(seen.count(base), 1u) << base << " has no item";
}

TEST(YEarlySlot, OnlyTheFirstSectionIsStored) {
    Slots s;
    EXPECT_TRUE(s.slot[0]->section.IsStorable());
    EXPECT_FALSE(s.slot[1]->section.IsStorable());
}

TEST(YEarlySlot, EarlyItemsLeaveTheUpdatePassAloneExceptTheQs) {
    Slots s;
    for (const char* id : {"ModeE1", "ComplexityE1", "LengthE1", "HPEF2", "Early3", "DeformE4"})
        EXPECT_EQ(s.Find(id)->GetFlags(0) & YParameterItem::kMarksOwner, 0) << id;
    for (const char* id : {"HPEQ1", "LPEQ3"}) EXPECT_NE(s.Find(id)->GetFlags(0) & YParameterItem::kMarksOwner, 0) << id;
}

TEST(YEarlySlot, TapItemsAreNeitherHostParametersNorStoredAndListedOnlyWhenAutomated) {
    for (bool automate : {false, true}) {
        Slots s(automate);
        const YParameterItem& tap = s.slot[2]->tapTime[1][7];
        EXPECT_EQ(tap.GetFlags(0) & YParameterItem::kHostAutomation, 0);
        EXPECT_FALSE(tap.IsStorable());
        // Of the properties checked, only this flag follows the constructor argument; the other
        // two hold either way.
        EXPECT_EQ((tap.GetFlags(0) & YParameterItem::kParameter) != 0, automate);
    }
}

TEST(YEarlySlot, TapStartValuesAndPoints) {
    Slots s;
    const YEarlySlot& slot = *s.slot[1];
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t t = 0; t < 64; ++t) {
            const double time = slot.tapTime[c][t].GetTarget();
            const double level = slot.tapLevel[c][t].GetTarget();
            EXPECT_TRUE(time >= 0 && time < 1);
            EXPECT_TRUE(level >= -1 && level <= 1);
            // The points lie channel by channel: channel 1, tap 3 is point 1 * 64 + 3 = 67.
            const YTapPoint& p = slot.points[c * 64 + t];
            // Addresses are compared, not values: a point refers to the slot's own items.
            EXPECT_EQ(p.time, &slot.tapTime[c][t]);
            EXPECT_EQ(p.level, &slot.tapLevel[c][t]);
            EXPECT_EQ(p.colour, c == 0 ? 0xFF000080u : 0xFF008000u);
        }
    }
    // Two instances drawing from one state start apart.
    EXPECT_NE(s.slot[0]->tapTime[0][0].GetTarget(), s.slot[1]->tapTime[0][0].GetTarget());
    // A state whose next top 32 bits are all ones draws 0: solve for it.
    uint64_t state = 0;
    // The top 32 of 48 bits are all ones; the low 16 bits are an arbitrary filler.
    const uint64_t target = (uint64_t(0xFFFFFFFF) << 16) | 0x1234;
    // state x a + 11 = target (mod 2^48), a odd: x = (target - 11) x a^-1.
    uint64_t inverse = 1;
    // Newton's iteration for an inverse modulo a power of two. The start value 1 is right in at
    // least the lowest bit, and each round doubles the number of right bits, so six rounds give
    // 64, more than the 48 needed. Unsigned wrap-around does no harm, as 2^48 divides 2^64.
    for (int i = 0; i < 6; ++i) inverse = (inverse * (2 - 25214903917ull * inverse)) & ((uint64_t(1) << 48) - 1);
    state = ((target - 11) * inverse) & ((uint64_t(1) << 48) - 1);
    EXPECT_EQ(YEarlySlot::DrawUniform(state), 0.0);
    // Shows that the generator took the step solved for, so the 0 above really came from the
    // all-ones state.
    EXPECT_EQ(state, target);
}

TEST(YEarlySlot, TapPointsFollowComplexityAndMonophonic) {
    Slots s;
    YEarlySlot& slot = *s.slot[0];
    // A fractional complexity rounds up: 30.4 gives 31 active taps per channel and 2.5 gives 3.
    // Monophonic leaves channel 1 without active taps.
    const struct {
        double complexity;
        bool mono;
        int32_t active0, active1;
    } cases[] = {{30.4, false, 31, 31}, {64, false, 64, 64}, {1, true, 1, 0}, {2.5, true, 3, 0}};
    for (const auto& c : cases) {
        slot.complexity.Value().SetValue(c.complexity);
        slot.monophonic.SetNormalizedQuiet(c.mono ? 1 : 0);
        slot.UpdateTapPoints();
        int32_t active[2] = {0, 0};
        for (int32_t i = 0; i < 128; ++i) active[i / 64] += slot.points[i].active ? 1 : 0;
        EXPECT_EQ(active[0], c.active0) << c.complexity;
        EXPECT_EQ(active[1], c.active1) << c.complexity;
    }
}

TEST(YEarlySlot, TapTablesRoundTripAndDamagedTablesAreCheckedAndSkipped) {
    Slots s;
    YEarlySlot& from = *s.slot[0];
    YEarlySlot& to = *s.slot[1];
    YXmlNode node(YString::FromCString("ERTaps0"));
    // The flag chooses the direction: true writes the slot's taps into the node, false reads them
    // from it.
    from.StoreTaps(node, true);
    ASSERT_NE(node.FindSubItem("c1Level"_ys), nullptr);
    to.StoreTaps(node, false);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t t = 0; t < 64; ++t) {
            EXPECT_EQ(to.tapTime[c][t].GetTarget(), from.tapTime[c][t].GetTarget());
            EXPECT_EQ(to.tapLevel[c][t].GetTarget(), from.tapLevel[c][t].GetTarget());
        }

    // Damaged: times out of range and NaN, one column short, one missing.
    double times[64], levels[64];
    for (int32_t t = 0; t < 64; ++t) {
        // Traced through the load: NaN falls back to the item's default, 7.0 is clamped to 1, -3.0
        // to 0, and 0.25 is kept. Among the levels, 1e300 is clamped to 1 and -0.5 is kept.
        times[t] = t == 0 ? std::numeric_limits<double>::quiet_NaN() : t == 1 ? 7.0 : t == 2 ? -3.0 : 0.25;
        levels[t] = t == 0 ? 1e300 : -0.5;
    }
    YXmlNode damaged(YString::FromCString("ERTaps1"));
    // The two complete tables are written with different last arguments, and the load has to
    // accept both.
    damaged.GetOrAddSubItem("c0Time"_ys)->SetBinaryValue(times, sizeof(times), false);
    damaged.GetOrAddSubItem("c0Level"_ys)->SetBinaryValue(levels, sizeof(levels), true);
    // 100 bytes instead of the 512 that 64 doubles take. "c1Level" is left out altogether.
    damaged.GetOrAddSubItem("c1Time"_ys)->SetBinaryValue(times, 100, false);
    // Taken before the load. Tap 3 lies at bytes 24 to 31, inside the 100 that are present, so its
    // keeping the old time rather than 0.25 shows that a short table is skipped whole, not read as
    // far as it goes.
    const double keptTime = to.tapTime[1][3].GetTarget();
    const double keptLevel = to.tapLevel[1][3].GetTarget();
    to.StoreTaps(damaged, false);
    EXPECT_EQ(to.tapTime[0][0].GetTarget(), to.tapTime[0][0].Value().GetDefault());
    EXPECT_EQ(to.tapTime[0][1].GetTarget(), 1.0);
    EXPECT_EQ(to.tapTime[0][2].GetTarget(), 0.0);
    EXPECT_EQ(to.tapTime[0][3].GetTarget(), 0.25);
    EXPECT_EQ(to.tapLevel[0][0].GetTarget(), 1.0);
    EXPECT_EQ(to.tapLevel[0][1].GetTarget(), -0.5);
    EXPECT_EQ(to.tapTime[1][3].GetTarget(), keptTime);
    EXPECT_EQ(to.tapLevel[1][3].GetTarget(), keptLevel);
}

TEST(YEarlySlot, BlockReadsOfTheItems) {
    Slots s;
    YEarlySlot& slot = *s.slot[2];
    slot.mode.SetNormalizedQuiet(1.0);
    slot.monophonic.SetNormalizedQuiet(1.0);
    const YEarlySettings settings = slot.ReadSettings();
    // Normalized 1.0 selects the last mode, which is read back as index 6.
    EXPECT_EQ(settings.mode, 6);
    EXPECT_TRUE(settings.monophonic);
    // Not set in this test: the default, in decibels.
    EXPECT_EQ(settings.decay, -10);
    YEarlyTaps taps;
    slot.ReadTaps(taps);
    // Different channels and taps are sampled for the two arrays, so swapped indices or swapped
    // arrays would show.
    EXPECT_EQ(taps.time[1][9], slot.tapTime[1][9].GetTarget());
    EXPECT_EQ(taps.level[0][63], slot.tapLevel[0][63].GetTarget());
}

}  // namespace
