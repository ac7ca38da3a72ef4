// The parameter items of equaliser bands: names and defaults, how positions
// and texts reach the band fields, and the model's redesign request and
// change notification.
#include "dsp/equalizer/YSideChainSettings.h"

#include "dsp/filters/YBiquadDesign.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "tests/dsp/equalizer/StoreWalk.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace lh::dsp;
using xmltest::S;
using xmltest::Str;

// Counts deliveries and keeps the last sender, so a test can tell that several edits arrived as
// one notice and which item it names.
struct Listener : YTrackedObject {
    int32_t calls = 0;
    void* sender = nullptr;
    void On(YEventPayload* payload) {
        ++calls;
        sender = payload->sender;
    }
};

struct BandItems : ::testing::Test {
    YSideChainSettings settings;
    // A reference into settings, so settings has to be declared before it.
    YSideChainEq& eq = settings.SideChainEq;
    void SetUp() override {
        settings.Init(nullptr);
        // Takes any request left by set-up, so that one found later comes from the test's own
        // edit.
        eq.TakeDesignPending();
    }
    YEqBandParameters& Set(int32_t i) { return *eq.bandItems.sets[i]; }
};

TEST_F(BandItems, SixSetsAreNamedPerBandWithTheBandsFrequencies) {
    // Base-10 logarithms of hertz, 3/7 apart: 1.7296 + 0.4286 = 2.1582, or 53.65 Hz and 143.94 Hz.
    // They cut the span from 20 Hz to 20 kHz into seven equal parts.
    const double defaults[6] = {1.7296014242354099, 2.1581728528068385, 2.586744281378267,
                                3.0153157099496957, 3.443887138521124,  3.872458567092553};
    ASSERT_EQ(eq.bandItems.sets.GetCount(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        YEqBandParameters& set = Set(i);
        EXPECT_NEAR(set.Frequency.Value().GetDefault(), defaults[i], 1e-12) << i;
        EXPECT_NEAR(set.Frequency.Value().Get(), eq.bandList[i].frequency, 1e-12) << i;
        // Each item is tied to two fields of its band: its value points at the edited one, while
        // its own target is the applied one that processing uses.
        EXPECT_EQ(set.Frequency.Value().GetTarget(), &eq.bandList[i].frequency);
        EXPECT_EQ(set.Frequency.GetTarget(), eq.bandList[i].appliedFrequency);
    }
    const char* names[7] = {"Enable 6",    "Frequency 6",          "Gain 6", "Q 6", "Type 6",
                            "Harmonics 6", "Harmonics semitones 6"};
    // Names count bands from 1, so set 5 reads "6". Passing true to GetName, as below, gives the
    // short name without the number.
    for (int32_t k = 0; k < YEqBandParameters::kItemCount; ++k)
        EXPECT_EQ(Str(Set(5).Item(k)->GetName(false)), names[k]);
    EXPECT_EQ(Str(Set(5).Semitones.GetName(true)), "Semitones");
    EXPECT_EQ(Set(0).Semitones.Value().GetMin(), 1.0);
    EXPECT_EQ(Set(0).Semitones.Value().GetMax(), 48.0);
    EXPECT_EQ(Set(0).Harmonics.Value().GetMin(), -1.0);
    EXPECT_NE(Set(0).Q.GetFlags(0) & YParameterItem::kModulationBlock, 0);
    EXPECT_NE(Set(0).Harmonics.GetFlags(0) & YParameterItem::kImmediate, 0);
    EXPECT_EQ(Set(0).Frequency.GetFlags(0) & YParameterItem::kHostAutomation, 0);
}

// Ten types share the range 0 to 1 in equal steps, so 0.05 selects 0 and 0.15 selects 1. On an
// edge between steps either side may win: 0.1 gives 0, while 0.2 and 0.3 both give 2. Positions
// outside the range go to the first or last type.
TEST_F(BandItems, TypePositionsSelectIndicesAndRoundTrip) {
    struct Case {
        double position;
        int32_t index;
    } cases[] = {{1.0, 9}, {0.05, 0}, {0.15, 1}, {0.1, 0}, {0.2, 2}, {0.3, 2}, {0.0, 0}, {-3.0, 0}, {7.0, 9}};
    YEqBandTypeItem& type = Set(1).Type;
    for (const Case& c : cases) {
        type.SetNormalizedQuiet(c.position);
        EXPECT_EQ(eq.bandList[1].type, c.index) << c.position;
    }
    for (int32_t index = 0; index < 10; ++index) {
        eq.bandList[1].type = index;
        const double position = type.GetNormalized();
        // Cleared in between, so that for types 1 to 9 a set that wrote nothing would be caught.
        eq.bandList[1].type = 0;
        type.SetNormalizedQuiet(position);
        EXPECT_EQ(eq.bandList[1].type, index) << position;
    }
    EXPECT_EQ(Str(type.FormatNormalized(1.0)), "Notch");
}

TEST_F(BandItems, EnableSwitchesAtHalf) {
    // The set is itself the enable item of its band; the other six items are reached through it.
    YEqBandParameters& enable = Set(0);
    enable.SetNormalizedQuiet(0.5);
    EXPECT_EQ(eq.bandList[0].enabled, 1);
    enable.SetNormalizedQuiet(0.4999);
    EXPECT_EQ(eq.bandList[0].enabled, 0);
}

// Width runs against Q: 20 is width 0 and 0.05 is width 1, with texts beyond those limits clamped.
// The cases fit Q = 20 - 19.95 * width^(1/4), so 0.7071 gives (19.2929 / 19.95)^4 = 0.8746.
TEST_F(BandItems, QTextsMapToWidthPositions) {
    struct Case {
        const char* text;
        double width;
    } cases[] = {{"0.7071", 0.8746}, {"20", 0.0}, {"0.05", 1.0}, {"40", 0.0}, {"0.001", 1.0}, {"-3", 1.0}};
    YEqBandValueItem<YBandQParameterItem>& q = Set(2).Q;
    for (const Case& c : cases) {
        q.SetNormalizedQuiet(q.ParseToNormalized(S(c.text)));
        EXPECT_NEAR(eq.bandList[2].width, c.width, 1e-4) << c.text;
    }
    q.SetNormalizedQuiet(q.ParseToNormalized(S("0.7071")));
    // The text shows the Q and not the width the band stores.
    EXPECT_EQ(Str(q.GetValueText()), "0.71");
}

TEST_F(BandItems, QuietSetsEditTheBandAndPostOneNotification) {
    // As in a started library: the notice takes the global lock the event
    // machinery takes again inside.
    struct Activate {
        // Read before the constructor body runs, so it holds the earlier state for the destructor
        // to put back.
        const bool was = IsGlobalLockActive();
        Activate() { SetGlobalLockActive(true); }
        ~Activate() { SetGlobalLockActive(was); }
    } active;
    Listener listener;
    eq.changeEvent.Connect(&listener, &Listener::On);
    YEqBandValueItem<YLogFrequencyParameterItem>& frequency = Set(3).Frequency;
    const double applied = eq.bandList[3].appliedFrequency;
    EXPECT_TRUE(frequency.SetNormalizedQuiet(1.0));
    EXPECT_EQ(eq.bandList[3].frequency, kEqMaxLogFrequency);
    EXPECT_EQ(eq.bandList[3].appliedFrequency, applied);  // processing glides only when told
    EXPECT_TRUE(eq.TakeDesignPending());
    EXPECT_FALSE(frequency.SetNormalizedQuiet(1.0));  // unchanged, yet the model hears of it
    EXPECT_TRUE(eq.TakeDesignPending());
    // Two sets have been made, but they wait as a single notice.
    EXPECT_EQ(eq.changeEvent.PendingCount(), 1);
    // No event loop runs in the test, so the queue is emptied by hand; before this call the
    // listener has heard nothing.
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.sender, &frequency);
}

TEST_F(BandItems, ProcessingSetsWriteTheAppliedValueWithoutLockOrAllocation) {
    Listener listener;
    eq.changeEvent.Connect(&listener, &Listener::On);
    YEqBandValueItem<YDoubleParameterItem>& gain = Set(4).Gain;
    {
        lh::test::AllocationCounter counter;
        // The processing path writes the applied gain and leaves the edited one at 0. It asks for
        // a redesign but posts no notice, which waits until PostDueNotice is called.
        gain.SetNormalized(1.0);
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(eq.bandList[4].appliedGain, kEqMaxGainDb);
    EXPECT_EQ(eq.bandList[4].gain, 0.0);
    EXPECT_TRUE(eq.IsDesignPending());
    EXPECT_EQ(eq.changeEvent.PendingCount(), 0);
    eq.PostDueNotice();
    EXPECT_EQ(eq.changeEvent.PendingCount(), 1);
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.sender, &gain);
}

TEST_F(BandItems, JumpToTargetRefreshesEveryBand) {
    for (int32_t i = 0; i < 6; ++i) eq.bandList[i].gain = i + 1.0;
    // One item of one band is enough: syncing it copies the edited values of all six bands to
    // their applied ones.
    Set(0).Type.SyncTarget();
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(eq.bandList[i].appliedGain, i + 1.0) << i;
}

TEST_F(BandItems, RelinkingAfterALoadFollowsTheNewBands) {
    eqtest::LoadFrom(R"(<SideChainEq><Graph><point X="2" Y="3"/></Graph></SideChainEq>)",
                     [&](YStoreContext& c) { eq.StoreGraph(c); });
    // Reading 3 through the item shows it is linked to the band as loaded, and the write below
    // goes to that same band. Position 0.25 gives -12, a quarter of the way from -24 to 24.
    EXPECT_EQ(Set(0).Gain.Value().Get(), 3.0);
    Set(0).Gain.SetNormalizedQuiet(0.25);
    EXPECT_EQ(eq.bandList[0].gain, -12.0);
}

}  // namespace

namespace {

TEST(BandItemRegistration, EverySetRegistersSevenItemsUnderItsBandGroup) {
    lh::dsp::YSideChainSettings settings;
    settings.Init(nullptr);
    lh::dsp::YEqBandItems& items = settings.SideChainEq.bandItems;
    // Has to be set before Register, since the ids are built from it.
    items.groupPrefix = S("Side chain");
    YParameterRegistry registry;
    items.Register(registry);
    ASSERT_EQ(registry.GetParameterCount(), 6 * lh::dsp::YEqBandParameters::kItemCount);
    // Parameters are registered set by set, seven at a time, so index 17 is the fourth item of the
    // third set: after enable, frequency and gain comes Q. The id counts bands from 1 and says "EQ
    // 3".
    const YParameterRegistry::Parameter& q3 = registry.GetParameter(2 * 7 + 3);
    EXPECT_EQ(q3.item, &items.sets[2]->Q);
    EXPECT_EQ(std::string(q3.id), "Side chain - EQ 3 - Q");
}

}  // namespace
