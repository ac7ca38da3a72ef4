#include "core/concurrency/YBlockGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/concurrency/YCriticalSection.h"
#include "platform/Locks.h"
#include "platform/Thread.h"
#include "tests/support/Patience.h"

namespace {

constexpr uint64_t kSelf = 101;
constexpr uint64_t kOther = 202;

// One thread's steps at the gate and what each must answer.
struct GateStep {
    enum Kind { Pass, Leave, TryAnnounce, Withdraw } kind;
    uint64_t thread;
    bool expected;  // Pass and TryAnnounce only; false for the others
};

struct GateCase {
    const char* name;
    std::initializer_list<GateStep> steps;
};

const GateCase kGateCases[] = {
    {"a free gate passes, and again after its leave",
     {{GateStep::Pass, kSelf, true}, {GateStep::Leave, kSelf, false}, {GateStep::Pass, kOther, true}}},
    {"a held gate passes no one, not even its holder again",
     {{GateStep::Pass, kSelf, true}, {GateStep::Pass, kOther, false}, {GateStep::Pass, kSelf, false}}},
    {"a holder announced keeps every pass out until it withdraws",
     {{GateStep::TryAnnounce, kOther, true},
      {GateStep::Pass, kSelf, false},
      {GateStep::TryAnnounce, kSelf, true},
      {GateStep::Withdraw, kOther, false},
      {GateStep::Pass, kSelf, false},
      {GateStep::Withdraw, kSelf, false},
      {GateStep::Pass, kSelf, true}}},
    {"inside its pass the holder announces, others do not",
     {{GateStep::Pass, kSelf, true},
      {GateStep::TryAnnounce, kOther, false},
      {GateStep::TryAnnounce, kSelf, true},
      {GateStep::TryAnnounce, kSelf, true},
      {GateStep::Withdraw, kSelf, false},
      {GateStep::Withdraw, kSelf, false},
      {GateStep::Leave, kSelf, false},
      {GateStep::TryAnnounce, kOther, true},
      {GateStep::Withdraw, kOther, false},
      {GateStep::Pass, kOther, true}}},
    {"thread ids up to 2^31 stay apart",
     {{GateStep::Pass, 0x7FFFFFFFu, true},
      {GateStep::TryAnnounce, 0x7FFFFFFEu, false},
      {GateStep::TryAnnounce, 0x7FFFFFFFu, true},
      {GateStep::Withdraw, 0x7FFFFFFFu, false},
      {GateStep::Leave, 0x7FFFFFFFu, false},
      {GateStep::Pass, 1, true}}},
};

TEST(YBlockGate, AnswersEachStepAsTheHoldersRequire) {
    for (const GateCase& c : kGateCases) {
        YBlockGate gate;
        int32_t index = 0;
        for (const GateStep& step : c.steps) {
            switch (step.kind) {
                case GateStep::Pass:
                    EXPECT_EQ(gate.TryPass(step.thread), step.expected) << c.name << ", step " << index;
                    if (step.expected) {
                        EXPECT_TRUE(gate.HeldBy(step.thread)) << c.name << ", step " << index;
                    }
                    break;
                case GateStep::Leave: gate.Leave(); break;
                case GateStep::TryAnnounce:
                    EXPECT_EQ(gate.Announce(step.thread, false), step.expected) << c.name << ", step " << index;
                    break;
                case GateStep::Withdraw: gate.Withdraw(); break;
            }
            ++index;
        }
    }
}

// A section behind a gate: while another thread holds the gate the section
// is refused to a try and waited for by a plain lock, which gets it once
// the pass has ended; the gate's holder enters it at once.
TEST(YBlockGate, ASectionBehindItWaitsForThePassAndServesItsHolder) {
    YBlockGate gate;
    YCriticalSection section(&gate);
    std::atomic<bool> passed{false};
    std::atomic<bool> release{false};
    std::atomic<bool> left{false};
    std::atomic<bool> holderEntered{false};
    std::thread holder([&] {
        const uint64_t self = lh::platform::CurrentThreadId();
        const bool got = gate.TryPass(self);
        // The holder's entries inside its pass: a try, then a wait that
        // must not wait.
        if (got && section.TryEnterAs(self)) {
            section.Lock(true, true, false);
            holderEntered.store(true);
            section.Unlock(true);
            section.Leave();
        }
        passed.store(true);
        while (!release.load()) {
            std::this_thread::yield();
        }
        left.store(true);
        if (got) {
            gate.Leave();
        }
    });
    while (!passed.load()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(holderEntered.load());
    EXPECT_FALSE(section.Lock(false, true, false));
    EXPECT_FALSE(section.TryEnterAs(lh::platform::CurrentThreadId()));
    std::atomic<bool> leftWhenTaken{false};
    std::thread waiter([&] {
        section.Lock(true, true, false);
        leftWhenTaken.store(left.load());
        section.Unlock(true);
    });
    // Time for the waiter to reach the gate; it must not get by before the
    // pass ends however long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.store(true);
    holder.join();
    waiter.join();
    EXPECT_TRUE(leftWhenTaken.load());
    // Everyone has withdrawn: the gate passes again.
    EXPECT_TRUE(gate.TryPass(kSelf));
    gate.Leave();
}

// Blocks run back to back leave no gap a polling waiter could count on: once
// a thread waits at the gate, the pass after the current one is refused
// until it has come in and gone.
TEST(YBlockGate, AWaiterKeepsTheNextPassOut) {
    YBlockGate gate;
    ASSERT_TRUE(gate.TryPass(kSelf));
    std::atomic<bool> announced{false};
    std::atomic<bool> withdraw{false};
    std::thread waiter([&] {
        gate.Announce(kOther, true);
        announced.store(true);
        while (!withdraw.load()) {
            std::this_thread::yield();
        }
        gate.Withdraw();
    });
    while (!gate.Awaited()) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(announced.load());
    gate.Leave();
    // A wrong pass is left at once, so the waiter still gets in.
    const bool passedAgain = gate.TryPass(kSelf);
    if (passedAgain) {
        gate.Leave();
    }
    EXPECT_FALSE(passedAgain);
    while (!announced.load()) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(gate.Awaited());
    EXPECT_FALSE(gate.TryPass(kSelf));
    withdraw.store(true);
    waiter.join();
    EXPECT_TRUE(gate.TryPass(kSelf));
    gate.Leave();
}

// Sleeps on a word heard on the threads marked as waiters.
thread_local bool tGateWaiter = false;
std::atomic<int32_t> gWaiterSleeps{0};
void HearWaiterSleep(const void*) {
    if (tGateWaiter) gWaiterSleeps.fetch_add(1);
}

// Polls until count rounds are done; false once none has ended for the
// tests' patience. A stranded thread ends no more rounds and fails the test
// instead of hanging it; a loaded machine, whose threads yield to many
// others, ends them slowly, which is no fault, however long all take.
bool EveryRoundEnds(const std::atomic<int32_t>& rounds, int32_t count) {
    int32_t seen = rounds.load();
    lh::test::Deadline deadline;
    while (seen < count) {
        const int32_t now = rounds.load();
        if (now != seen) {
            seen = now;
            deadline = lh::test::Deadline();
        } else if (deadline.Passed()) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A pass may last milliseconds: threads waiting for it go to sleep instead
// of keeping a processor busy, and its leave wakes every one of them.
TEST(YBlockGate, WaitersSleepThroughAPassAndItsLeaveWakesThemAll) {
    for (const int32_t waiters : {1, 3}) {
        SCOPED_TRACE(waiters);
        // Kept alive past a failure, when a stranded waiter may still use it.
        auto gate = std::make_shared<YBlockGate>();
        ASSERT_TRUE(gate->TryPass(kSelf));
        gWaiterSleeps.store(0);
        lh::platform::SetWaitObserver(&HearWaiterSleep);
        auto announced = std::make_shared<std::atomic<int32_t>>(0);
        std::vector<std::thread> threads;
        for (int32_t i = 0; i < waiters; ++i) {
            threads.emplace_back([gate, announced, i] {
                tGateWaiter = true;
                gate->Announce(kOther + uint64_t(i), true);
                announced->fetch_add(1);
                gate->Withdraw();
            });
        }
        const bool slept = lh::test::WaitUntil([&] { return gWaiterSleeps.load() >= waiters; });
        EXPECT_TRUE(slept) << "the waiters never went to sleep";
        EXPECT_EQ(announced->load(), 0);
        // Time to get from the look into the sleep itself; a leave before it
        // is answered as well, so a slow start costs only this run's strength.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate->Leave();
        const bool woken = lh::test::WaitUntil([&] { return announced->load() == waiters; });
        EXPECT_TRUE(woken) << announced->load() << " of " << waiters << " waiters got in";
        lh::platform::SetWaitObserver(nullptr);
        for (std::thread& thread : threads) {
            if (woken) {
                thread.join();
            } else {
                thread.detach();
            }
        }
        if (!woken) return;
        EXPECT_TRUE(gate->TryPass(kSelf));
        gate->Leave();
    }
}

// Passes that end as a waiter arrives, over and over: a leave that missed a
// waiter going to sleep would strand it (every later pass is refused while
// it is counted, so no other leave would come to wake it). Each round the
// waiter comes during a pass, which ends either just as the waiter goes to
// sleep or after a varying spin, from a few polls to well past the
// waiter's own.
TEST(YBlockGate, AWaiterArrivingAsAPassEndsIsNeverStranded) {
    auto gate = std::make_shared<YBlockGate>();
    constexpr int32_t kRounds = 3000;
    auto rounds = std::make_shared<std::atomic<int32_t>>(0);
    auto passes = std::make_shared<std::atomic<int32_t>>(0);
    gWaiterSleeps.store(0);
    lh::platform::SetWaitObserver(&HearWaiterSleep);
    std::thread waiter([gate, rounds, passes] {
        tGateWaiter = true;
        for (int32_t i = 0; i < kRounds; ++i) {
            while (passes->load() <= i) {
                std::this_thread::yield();
            }
            gate->Announce(kOther, true);
            gate->Withdraw();
            rounds->fetch_add(1);
        }
    });
    std::thread audio([gate, rounds, passes] {
        int32_t spin = 0;
        for (int32_t i = 0; i < kRounds; ++i) {
            while (!gate->TryPass(kSelf)) {
                std::this_thread::yield();
            }
            const int32_t sleepsBefore = gWaiterSleeps.load();
            passes->fetch_add(1);
            if (i % 3 == 0) {
                while (gWaiterSleeps.load() == sleepsBefore) {
                    lh::platform::CpuPause();
                }
            } else {
                while (!gate->Awaited()) {
                    lh::platform::CpuPause();
                }
                spin = (spin * 7 + 13) % 2048;
                for (int32_t k = 0; k < spin; ++k) lh::platform::CpuPause();
            }
            gate->Leave();
            while (rounds->load() <= i) {
                std::this_thread::yield();
            }
        }
    });
    const bool done = EveryRoundEnds(*rounds, kRounds);
    lh::platform::SetWaitObserver(nullptr);
    EXPECT_TRUE(done) << "the waiter was stranded after " << rounds->load() << " rounds";
    EXPECT_GE(gWaiterSleeps.load(), kRounds / 3);
    if (done) {
        waiter.join();
        audio.join();
    } else {
        waiter.detach();
        audio.detach();
    }
}

// The gate's passes and the section's holders never overlap: each adds to
// one plain counter (the thread sanitizer sees any overlap as a race).
TEST(YBlockGate, PassesAndSectionHoldersExcludeEachOther) {
    YBlockGate gate;
    YCriticalSection section(&gate);
    int64_t counter = 0;
    constexpr int32_t kRounds = 20000;
    std::atomic<int32_t> refused{0};
    std::thread audio([&] {
        const uint64_t self = lh::platform::CurrentThreadId();
        for (int32_t i = 0; i < kRounds; ++i) {
            if (gate.TryPass(self)) {
                ++counter;
                gate.Leave();
            } else if (section.TryEnterAs(self)) {
                ++counter;
                section.Leave();
            } else {
                refused.fetch_add(1);
            }
        }
    });
    std::thread editor([&] {
        for (int32_t i = 0; i < kRounds; ++i) {
            section.Lock(true, true, false);
            ++counter;
            section.Unlock(true);
        }
    });
    audio.join();
    editor.join();
    EXPECT_EQ(counter, int64_t(2) * kRounds - refused.load());
    EXPECT_TRUE(gate.TryPass(kSelf));
}

}  // namespace
