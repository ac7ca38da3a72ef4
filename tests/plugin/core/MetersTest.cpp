/*
 * Feeds readings to level meters and checks both the resulting level and how the change reaches
 * the GUI. An update works out the level from the old one, the reading and the samples passed,
 * stores it in the meter's item and notes the meter in a box. DeliverMeterPosts later empties that
 * box and posts one change per noted meter, which listeners hear once the GUI event queue has run.
 * The tests keep that order (update, deliver, run the queue) and count at the stages between.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"

namespace {

using lh::test::AllocationCounter;
using lh::test::TestPlugin;

constexpr double kRate = 1000.0;  // one second is 1000 samples

struct ChangeListener : YTrackedObject {
    void OnChange(YEventPayload*) { ++changes; }
    int changes = 0;
};

class MeterPlugin : public TestPlugin {
public:
    MeterPlugin() {
        SetSampleRate(kRate);
        SetChannelCount(2);
        Setup_Locked();
    }
};

// The connection holds the address of a member, so a Meter has to stay where it was built; tests
// that need many keep them behind pointers, so that a growing vector does not move them.
struct Meter {
    Meter(double min, double max) : item(YRange{min, min, max}) {
        item.ChangeEvent().Connect(&listener, &ChangeListener::OnChange);
        item.SyncTarget();
    }
    YMeterParameterItem item;
    ChangeListener listener;
};

TEST(Meters, PeakMeterHoldsAndDecaysByEPerSecond) {
    MeterPlugin plugin;
    Meter meter(0.0, 2.0);
    plugin.UpdateMeter(meter.item, 5.0, 10);
    EXPECT_EQ(meter.item.GetMeterLevel(), 2.0);  // clamped to the range
    plugin.UpdateMeter(meter.item, 1.0, 10);
    EXPECT_NEAR(meter.item.GetMeterLevel(), 2.0 * std::exp(-10.0 / kRate), 1e-12);
    // In 1000 samples the held 1.98 falls to 1.98 * e^-1 = 0.73, below the reading of 1, so the
    // reading becomes the new peak and the next decay starts from it.
    plugin.UpdateMeter(meter.item, 1.0, 1000);
    plugin.UpdateMeter(meter.item, 0.0, 500);
    EXPECT_NEAR(meter.item.GetMeterLevel(), std::exp(-0.5), 1e-12);  // the peak of 1 after half a second
    EXPECT_EQ(meter.item.Value().Get(), meter.item.GetMeterLevel());
    EXPECT_TRUE(meter.item.IsTargetChanged());
    EXPECT_TRUE(meter.item.Value().IsChanged());
}

TEST(Meters, DecibelMeterFallsFortyDecibelsPerSecond) {
    MeterPlugin plugin;
    Meter meter(-120.0, 12.0);
    plugin.UpdateMeterDb(meter.item, -3.0, 100);
    EXPECT_EQ(meter.item.GetMeterLevel(), -3.0);
    // 250 samples are 0.25 s, a fall of 10 dB: -3 becomes -13, still above the reading of -60.
    plugin.UpdateMeterDb(meter.item, -60.0, 250);
    EXPECT_NEAR(meter.item.GetMeterLevel(), -13.0, 1e-9);
    plugin.UpdateMeterDb(meter.item, -200.0, 10000);
    EXPECT_EQ(meter.item.GetMeterLevel(), -120.0);
}

TEST(Meters, GainReductionHoldsTheLargestAndRecoversTowardsZero) {
    MeterPlugin plugin;
    Meter meter(-60.0, 0.0);
    // A Meter begins at its minimum, which here means 60 dB of reduction and would be held as the
    // largest; 0 dB is the state at rest.
    meter.item.Value().SetValue(0.0);
    meter.item.SyncTarget();
    plugin.UpdateGainReductionMeter(meter.item, 0.5, 10);
    EXPECT_NEAR(meter.item.GetMeterLevel(), 20 * std::log10(0.5), 1e-9);
    plugin.UpdateGainReductionMeter(meter.item, 0.9, 10);  // a smaller reduction does not win
    // The linear reduction, 1 - gain, is what decays: 0.5 shrinks to 0.495 in 10 samples, a gain
    // of 0.505 or about -5.9 dB, still deeper than the -0.9 dB of a gain of 0.9.
    EXPECT_NEAR(meter.item.GetMeterLevel(), 20 * std::log10(1 - 0.5 * std::exp(-10.0 / kRate)), 1e-9);
    // With the 10 samples above, these 99 steps make 1000, so many short blocks have to recover
    // exactly as far as one long block would.
    for (int i = 0; i < 99; ++i) plugin.UpdateGainReductionMeter(meter.item, 1.0, 10);
    EXPECT_NEAR(meter.item.GetMeterLevel(), 20 * std::log10(1 - 0.5 * std::exp(-1.0)), 1e-9);
    plugin.UpdateGainReductionMeter(meter.item, 0.0, 1);  // full reduction: the range's floor
    EXPECT_EQ(meter.item.GetMeterLevel(), -60.0);
}

// The audio thread only notes the meter; the GUI tick posts one
// notification per meter, however often it was updated.
TEST(Meters, UpdatesPostWithoutLockOrAllocationAndReachTheGuiOnce) {
    MeterPlugin plugin;
    Meter a(0.0, 1.0), b(0.0, 1.0);
    {
        AllocationCounter counter;
        for (int i = 0; i < 10; ++i) {
            plugin.UpdateMeter(a.item, 0.5, 64);
            plugin.UpdateMeter(b.item, 0.25, 64);
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(a.listener.changes, 0);  // nothing posted from the audio side
    EXPECT_EQ(plugin.DeliverMeterPosts(), 2);
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(a.listener.changes, 1);
    EXPECT_EQ(b.listener.changes, 1);
    EXPECT_EQ(plugin.DeliverMeterPosts(), 0);

    // A withdrawn meter is not delivered.
    plugin.UpdateMeter(b.item, 0.75, 64);
    plugin.WithdrawMeter(b.item);
    EXPECT_EQ(plugin.DeliverMeterPosts(), 0);
}

// A meter that goes away while noted leaves no dangling note; one that
// outlives the plug-in does not reach back into it (asan checks both).
TEST(Meters, MetersAndPluginsMayGoAwayInEitherOrder) {
    MeterPlugin plugin;
    {
        Meter shortLived(0.0, 1.0);
        plugin.UpdateMeter(shortLived.item, 0.5, 1);
    }
    EXPECT_EQ(plugin.DeliverMeterPosts(), 0);

    auto longLived = std::make_unique<Meter>(0.0, 1.0);
    {
        MeterPlugin other;
        other.UpdateMeter(longLived->item, 0.5, 1);
    }
    longLived.reset();
}

// While another thread holds the process-wide event lock (a GUI drain, a
// handler being connected), meters still update at once.
TEST(Meters, UpdatesNeverWaitForTheEventLock) {
    MeterPlugin plugin;
    Meter meter(0.0, 1.0);
    std::atomic<bool> updated{false};
    // Declared outside the locked scope so that the join follows the unlock: an update that did
    // wait would fail the expectation and then finish, instead of hanging the test.
    std::thread audio;
    {
        YGlobalLockGuard held;
        audio = std::thread([&] {
            plugin.UpdateMeter(meter.item, 0.5, 64);
            updated.store(true);
        });
        EXPECT_TRUE(lh::test::WaitUntil([&] { return updated.load(); }));
    }
    audio.join();
    EXPECT_EQ(plugin.DeliverMeterPosts(), 1);
}

TEST(Meters, TheHostInterfacesTickDeliversThem) {
    lh::test::RecordingHost host;
    MeterPlugin* plugin = new MeterPlugin();
    host.AttachPlugin(plugin, YString::Literal("Hall"));
    Meter meter(0.0, 1.0);
    plugin->UpdateMeter(meter.item, 0.75, 64);
    host.OnTimer();
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(meter.listener.changes, 1);
}

TEST(Meters, AFullBoxDropsTheNoteUntilTheNextUpdate) {
    MeterPlugin plugin;
    std::vector<std::unique_ptr<Meter>> meters;
    // The <= makes one meter more than the box holds, so the last one finds it full.
    for (int32_t i = 0; i <= YMeterPostBox::kCapacity; ++i) meters.push_back(std::make_unique<Meter>(0.0, 1.0));
    for (auto& m : meters) plugin.UpdateMeter(m->item, 0.5, 1);
    EXPECT_EQ(plugin.DeliverMeterPosts(), YMeterPostBox::kCapacity);
    EXPECT_EQ(meters.back()->item.GetMeterLevel(), 0.5);  // the level itself is kept
    // The level stays at 0.5, as the reading beats its slightly decayed self, yet the meter is
    // noted: the update counts, not a changed level.
    plugin.UpdateMeter(meters.back()->item, 0.5, 1);
    EXPECT_EQ(plugin.DeliverMeterPosts(), 1);
}

TEST(Meters, AChildsMetersWaitInTheTopPluginsBox) {
    TestPlugin parent;
    parent.Initialize();
    MeterPlugin child;
    parent.AttachChild(&child, true);
    Meter meter(0.0, 1.0);
    child.UpdateMeter(meter.item, 0.5, 1);
    EXPECT_EQ(child.DeliverMeterPosts(), 0);
    EXPECT_EQ(parent.DeliverMeterPosts(), 1);
}

// Audio threads note meters while the GUI thread delivers (run under tsan).
TEST(Meters, NotesAndDeliveriesRunAtOnce) {
    MeterPlugin plugin;
    std::vector<std::unique_ptr<Meter>> meters;
    for (int i = 0; i < 8; ++i) meters.push_back(std::make_unique<Meter>(0.0, 1.0));
    std::atomic<bool> done{false};
    std::vector<std::thread> audio;
    for (int t = 0; t < 2; ++t) {
        audio.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                YMeterParameterItem& item = meters[(i + t) % 4 + 4 * t]->item;  // each thread its own meters
                plugin.UpdateMeter(item, 0.5, 1);
            }
        });
    }
    // A plain integer is enough: the GUI thread alone adds to it until it is joined, and this
    // thread only afterwards.
    int64_t delivered = 0;
    std::thread gui([&] {
        while (!done.load()) delivered += plugin.DeliverMeterPosts();
    });
    for (std::thread& t : audio) t.join();
    done.store(true);
    gui.join();
    // Collects what was noted after the loop's last delivery. Each meter was noted, hence at least
    // 8; how many more depends on how updates and deliveries interleave.
    delivered += plugin.DeliverMeterPosts();
    EXPECT_GE(delivered, 8);
    EXPECT_EQ(plugin.DeliverMeterPosts(), 0);
}

}  // namespace
