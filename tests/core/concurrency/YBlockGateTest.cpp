#include "core/concurrency/YBlockGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/concurrency/YCriticalSection.h"
#include "platform/Thread.h"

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
