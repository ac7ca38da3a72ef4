#include "core/concurrency/YBusyGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A call nested inside the holder (the same flag met again through a cycle)
// answers with its fallback and gives nothing back: the flag stays taken
// until the holder leaves, however that leaves — an exception included —
// and only then can the next call take it.
TEST(YBusyGuard, OnlyTheHolderGivesTheFlagBack) {
    std::atomic<int32_t> flag{0};
    {
        YBusyGuard outer(flag);
        ASSERT_TRUE(outer.Taken());
        for (int i = 0; i < 2; ++i) {
            YBusyGuard inner(flag);
            EXPECT_FALSE(inner.Taken());
        }
        EXPECT_EQ(flag.load(), 1) << "a call that found the flag taken gave it back";
        YBusyGuard again(flag);
        EXPECT_FALSE(again.Taken());
    }
    EXPECT_EQ(flag.load(), 0);
    try {
        YBusyGuard thrower(flag);
        ASSERT_TRUE(thrower.Taken());
        throw std::runtime_error("way out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(flag.load(), 0) << "an exception kept the flag";
    YBusyGuard next(flag);
    EXPECT_TRUE(next.Taken());
}

// A holder that sees marks gives the flag back whole, marks and all, and
// tells whether a caller marked it while it held; unmarked, it tells none.
TEST(YBusyGuard, AHolderSeesTheMarksOfCallersThatMetIt) {
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked");
        std::atomic<int32_t> flag{0};
        bool met = !marked;
        {
            YBusyGuard guard(flag, &met);
            ASSERT_TRUE(guard.Taken());
            if (marked) flag.fetch_or(2);
        }
        EXPECT_EQ(met, marked);
        EXPECT_EQ(flag.load(), 0);
    }
}

// Threads racing for one flag: a plain number written only by whoever holds
// it is never torn or lost (the holder's writes are seen by the next one),
// and every entry was counted by exactly one holder (a thread sanitizer
// build reports a hand-over without ordering).
TEST(YBusyGuard, WhatAHolderWroteIsSeenByTheNext) {
    std::atomic<int32_t> flag{0};
    int64_t guarded = 0;  // plain on purpose: only a holder touches it
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<int64_t> entries(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                YBusyGuard guard(flag);
                if (guard.Taken()) {
                    const int64_t seen = guarded;
                    guarded = seen + 1;
                    ++entries[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int64_t total = 0;
    for (int64_t e : entries) {
        total += e;
    }
    EXPECT_GT(total, 0);
    EXPECT_EQ(guarded, total);
    EXPECT_EQ(flag.load(), 0);
}

}  // namespace
