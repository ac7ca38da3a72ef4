#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "tests/hosts/vst2/MockHost.h"
#include "tests/support/Patience.h"

namespace {

namespace vst = lh::vst2;
using lh::test::MockHost;
using lh::test::MockInstance;
using Clock = std::chrono::steady_clock;

// Waits until the adapter has ticked count more times; false after the
// tests' patience (a loaded machine may be slow, a missing tick never comes).
bool WaitForTicks(YAudioPluginVSTAdapter& adapter, uint64_t count) {
    const uint64_t target = adapter.Tick().GetTickCount() + count;
    return lh::test::WaitUntil([&] { return adapter.Tick().GetTickCount() >= target; });
}

// With no editor open the host gives no idle time: the adapter's own
// thread ticks, and what the tick reports reaches the host from there.
TEST(Vst2Tick, WithoutIdleTimeTheAdaptersOwnThreadTicks) {
    MockHost host;
    MockInstance plugin(host, true);
    plugin.adapter->RequestLatencyCheck(2);  // the next tick reports, changed or not
    ASSERT_TRUE(WaitForTicks(*plugin.adapter, 2));
    plugin.adapter->Tick().Stop();
    std::lock_guard<std::mutex> hold(host.lock);
    int reports = 0;
    for (size_t i = 0; i < host.opcodes.size(); ++i) {
        if (host.opcodes[i] == vst::audioMasterIOChanged && host.threads[i] != std::this_thread::get_id()) ++reports;
    }
    EXPECT_EQ(reports, 1);
}

// The adapter's clock in the idle test, moved by the test alone: read by
// the host's thread and our own.
std::atomic<uint32_t> gIdleClock{0};
uint32_t ReadIdleClock(void*) { return gIdleClock.load(); }

// While the host gives idle time, the tick runs in it, on the host's
// thread, once a period however often the host idles; our own thread keeps
// quiet. When the idle calls stop, our own thread takes over again. The
// clock moves only with the idle calls, so however late either thread runs
// the idle calls stay ten milliseconds apart.
TEST(Vst2Tick, EditorIdleDrivesTheTickOnTheHostsThread) {
    MockHost host;
    MockInstance plugin(host);  // our own thread stopped until the clock is set
    // Far from any tick taken on the system clock before the stop.
    gIdleClock.store(lh::platform::Milliseconds() + 1000000u);
    plugin.adapter->SetClock(&ReadIdleClock, nullptr);
    const std::thread::id self = std::this_thread::get_id();
    const uint64_t before = plugin.adapter->Tick().GetTickCount();
    constexpr int32_t kIdles = 100;
    constexpr uint32_t kIdleStepMs = 10;
    for (int32_t i = 0; i < kIdles; ++i) {
        plugin.adapter->RequestLatencyCheck(2);
        plugin.Dispatch(vst::effEditIdle);
        if (i == 0) {
            plugin.adapter->Tick().Start();
        }
        // Our own thread wakes on the system's period meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleStepMs));
        gIdleClock.fetch_add(kIdleStepMs);
    }
    const uint64_t ticks = plugin.adapter->Tick().GetTickCount() - before;
    {
        std::lock_guard<std::mutex> hold(host.lock);
        int reports = 0;
        for (size_t i = 0; i < host.opcodes.size(); ++i) {
            if (host.opcodes[i] != vst::audioMasterIOChanged) continue;
            ++reports;
            EXPECT_EQ(host.threads[i], self) << "report " << reports;
        }
        EXPECT_GE(reports, 1);
    }
    // Once a period, not once an idle call: a second of idle calls.
    EXPECT_EQ(ticks, uint64_t(kIdles * kIdleStepMs / YHostTick::kPeriodMs));
    gIdleClock.fetch_add(YHostTick::kIdleHoldMs);
    plugin.adapter->RequestLatencyCheck(2);
    ASSERT_TRUE(WaitForTicks(*plugin.adapter, 2));
    plugin.adapter->Tick().Stop();
    std::lock_guard<std::mutex> hold(host.lock);
    EXPECT_NE(host.threads.back(), self);
}

// However long ago the host's idle calls stopped, our own thread takes over
// the tick: a gap past half the clock's range reads as a long one, not as
// an idle call still to come.
TEST(Vst2Tick, OwnThreadTicksHoweverLongTheIdleCallsHaveStopped) {
    const uint32_t gaps[] = {YHostTick::kIdleHoldMs, 0x7FFFFFFFu, 0x80000000u, 0x80000000u + YHostTick::kIdleHoldMs,
                             0xFFFFFFFFu - YHostTick::kIdleHoldMs};
    for (const uint32_t gap : gaps) {
        SCOPED_TRACE(testing::Message() << gap << " ms since the last idle call");
        MockHost host;
        MockInstance plugin(host);
        gIdleClock.store(lh::platform::Milliseconds() + 1000000u);
        plugin.adapter->SetClock(&ReadIdleClock, nullptr);
        plugin.Dispatch(vst::effEditIdle);
        gIdleClock.fetch_add(gap);
        plugin.adapter->Tick().Start();
        EXPECT_TRUE(WaitForTicks(*plugin.adapter, 2));
        plugin.adapter->Tick().Stop();
    }
}

// Closing the effect stops the ticking thread before the plug-in goes, and
// no tick reaches the host after effClose.
// The host's set-up calls and our own thread's ticks take turns: a resume
// or a new rate sets the plug-in up and reports its latency, which the tick
// reads (the thread sanitizer sees a race where they overlap).
TEST(Vst2Tick, SetUpCallsAndOwnTicksTakeTurns) {
    MockHost host;
    MockInstance plugin(host, true);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(3 * YHostTick::kPeriodMs);
    int rounds = 0;
    while (Clock::now() < end || rounds < 3) {
        plugin.Dispatch(vst::effMainsChanged, 0, 0);
        plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, rounds % 2 == 0 ? 48000.0f : 44100.0f);
        plugin.Dispatch(vst::effMainsChanged, 0, 1);
        plugin.adapter->RequestLatencyCheck(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
        ++rounds;
    }
    EXPECT_TRUE(WaitForTicks(*plugin.adapter, 1));
}

TEST(Vst2Tick, ClosingTheEffectStopsTheTick) {
    MockHost host;
    for (int round = 0; round < 3; ++round) {
        MockInstance plugin(host, true);
        plugin.adapter->RequestLatencyCheck(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 60 * round));
    }
    size_t calls = 0;
    {
        std::lock_guard<std::mutex> hold(host.lock);
        calls = host.opcodes.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * YHostTick::kPeriodMs));
    std::lock_guard<std::mutex> hold(host.lock);
    EXPECT_EQ(host.opcodes.size(), calls);
}

}  // namespace

// A chunk the host loads sets the plug-in up again and reports its latency,
// as a resume does, so it takes turns with the ticks as well.
TEST(Vst2Tick, ChunkLoadsAndOwnTicksTakeTurns) {
    MockHost host;
    MockInstance plugin(host, true);
    plugin.Dispatch(vst::effMainsChanged, 0, 1);
    void* data = nullptr;
    const intptr_t size = plugin.Dispatch(vst::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(3 * YHostTick::kPeriodMs);
    int rounds = 0;
    while (Clock::now() < end || rounds < 3) {
        EXPECT_EQ(plugin.Dispatch(vst::effSetChunk, 0, intptr_t(chunk.size()), chunk.data()), 1);
        plugin.adapter->RequestLatencyCheck(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
        ++rounds;
    }
    EXPECT_TRUE(WaitForTicks(*plugin.adapter, 1));
}
