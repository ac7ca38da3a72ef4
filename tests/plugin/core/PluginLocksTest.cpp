#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/concurrency/YRWLock.h"
#include "platform/Thread.h"
#include "tests/plugin/core/TestPlugin.h"

using lh::test::TestPlugin;

TEST(PluginLocks, CriticalSectionsUntilUseRWLocksThenOnlyOnce) {
    TestPlugin plugin;
    EXPECT_FALSE(plugin.UsesRWLocks());
    EXPECT_EQ(dynamic_cast<YRWLock*>(&plugin.ProcessingLock()), nullptr);
    ASSERT_TRUE(plugin.UseRWLocks());
    EXPECT_TRUE(plugin.UsesRWLocks());
    YLockable* processing = &plugin.ProcessingLock();
    YLockable* parameters = &plugin.ParameterLock();
    EXPECT_NE(dynamic_cast<YRWLock*>(processing), nullptr);
    EXPECT_NE(dynamic_cast<YRWLock*>(parameters), nullptr);
    // A second call would delete locks that may be held.
    EXPECT_FALSE(plugin.UseRWLocks());
    EXPECT_EQ(&plugin.ProcessingLock(), processing);
    EXPECT_EQ(&plugin.ParameterLock(), parameters);
}

// Once another thread has used the locks they are never replaced.
TEST(PluginLocks, UseRWLocksIsRefusedAfterAnotherThreadUsedTheLocks) {
    TestPlugin plugin;
    std::thread audio([&] { YScopedLock hold(plugin.ProcessingLock(), false, false); });
    audio.join();
    EXPECT_FALSE(plugin.UseRWLocks());
    EXPECT_FALSE(plugin.UsesRWLocks());
}

// A lock held across the switch is released on the object it was taken
// from: the old locks live until the plug-in dies.
TEST(PluginLocks, ALockHeldAcrossTheSwitchIsReleasedSafely) {
    TestPlugin plugin;
    YLockable& old = plugin.ProcessingLock();
    old.Lock(true, true, false);
    ASSERT_TRUE(plugin.UseRWLocks());
    old.Unlock(true);
    EXPECT_NE(&plugin.ProcessingLock(), &old);
}

// While a set-up holds the locks a block gets nothing and does not wait.
TEST(PluginLocks, ABlockDuringASetupPassesThrough) {
    for (bool rw : {false, true}) {
        TestPlugin plugin;
        if (rw) {
            ASSERT_TRUE(plugin.UseRWLocks());
        }
        std::atomic<bool> acquired{true};
        {
            YPluginSetupLock hold(plugin);
            std::thread audio([&] { acquired.store(YPluginBlockLock(plugin).Acquired()); });
            audio.join();
        }
        EXPECT_FALSE(acquired.load()) << "rw " << rw;
        std::thread audio([&] { acquired.store(YPluginBlockLock(plugin).Acquired()); });
        audio.join();
        EXPECT_TRUE(acquired.load()) << "rw " << rw;
    }
}

TEST(PluginLocks, ChildrenFollowTheirParentsLocks) {
    for (bool rw : {false, true}) {
        TestPlugin parent;
        if (rw) {
            ASSERT_TRUE(parent.UseRWLocks());
        }
        parent.Initialize();
        TestPlugin child;
        parent.AttachChild(&child, false);
        EXPECT_EQ(child.UsesRWLocks(), rw);
    }
}

// The audio thread tries the processing lock shared and never waits; a
// set-up takes settings, processing and parameter locks exclusively in
// that order. Both make progress, and the sanitizer sees no race on what
// the locks guard.
TEST(PluginLocks, BlocksAndSetupsShareThePluginInLockOrder) {
    TestPlugin plugin;
    plugin.parameterCount = 2;
    ASSERT_TRUE(plugin.UseRWLocks());
    plugin.Initialize();
    plugin.SetProcessingRate(48000.0);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> passedThrough{0};
    double guarded = 0.0;  // written by set-ups, read by blocks
    std::thread audio([&] {
        while (!stop.load()) {
            YPluginBlockLock block(plugin);
            if (!block.Acquired()) {
                passedThrough.fetch_add(1);
                continue;
            }
            volatile double read = guarded;
            (void)read;
            plugin.MarkBlockStart();
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        YPluginSetupLock hold(plugin);
        guarded = i;
        plugin.Setup_Locked();
    }
    while (blocks.load() < 100) {
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), 100);
}

// Whether this thread is inside any plug-in's block: the blocks of a host
// and of its modules nest, a block that throws leaves (its lock unwinds),
// a block refused during a set-up never entered, and another thread is
// never inside this thread's blocks, while a module's block beside its
// host's on another thread is that thread's own. Both kinds of locks.
TEST(PluginLocks, AThreadIsInsideABlockExactlyWhileOneOfItsBlocksRuns) {
    for (bool rw : {false, true}) {
        SCOPED_TRACE(rw ? "reader-writer locks" : "critical sections");
        TestPlugin host, module;
        if (rw) {
            ASSERT_TRUE(host.UseRWLocks());
            ASSERT_TRUE(module.UseRWLocks());
        }
        const auto inside = [] { return YAudioPluginBase::IsInAnyBlockOnThisThread(); };
        const auto insideElsewhere = [&] {
            bool seen = true;
            std::thread other([&] { seen = inside(); });
            other.join();
            return seen;
        };
        EXPECT_FALSE(inside());
        {
            YPluginBlockLock outer(host);
            ASSERT_TRUE(outer.Acquired());
            EXPECT_TRUE(inside());
            EXPECT_FALSE(insideElsewhere());
            {
                YPluginBlockLock inner(module);
                EXPECT_TRUE(inside());
            }
            EXPECT_TRUE(inside()) << "the host's block still runs";
            {
                // The module's block as a host runs it, on the thread the
                // host's lock found.
                YPluginBlockLock inner(module, host);
                ASSERT_TRUE(inner.Acquired());
                EXPECT_TRUE(module.InBlockOnThisThread());
                EXPECT_FALSE(insideElsewhere());
            }
            EXPECT_FALSE(module.InBlockOnThisThread());
            EXPECT_TRUE(inside()) << "the host's block still runs after a nested one";
            try {
                YPluginBlockLock inner(module);
                throw std::runtime_error("the module's block failed");
            } catch (const std::runtime_error&) {
            }
            EXPECT_TRUE(inside()) << "a module's block that threw leaves only itself";
        }
        EXPECT_FALSE(inside());
        try {
            YPluginBlockLock block(host);
            throw std::runtime_error("the block failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(inside()) << "a block that threw is left";
        {
            // Outside the host's block the nested form is the plain lock.
            YPluginBlockLock alone(module, host);
            ASSERT_TRUE(alone.Acquired());
            EXPECT_TRUE(inside());
            EXPECT_TRUE(module.InBlockOnThisThread());
        }
        EXPECT_FALSE(inside()) << "a nested-form block outside its host's is left";
        {
            // So on a thread that has run no block yet, the host idle.
            bool acquired = false, counted = false, mine = false, left = true;
            std::thread fresh([&] {
                {
                    YPluginBlockLock alone(module, host);
                    acquired = alone.Acquired();
                    counted = inside();
                    mine = module.InBlockOnThisThread();
                }
                left = inside();
            });
            fresh.join();
            EXPECT_TRUE(acquired);
            EXPECT_TRUE(counted) << "a first block of a thread counts it inside";
            EXPECT_TRUE(mine);
            EXPECT_FALSE(left);
        }
        {
            YPluginSetupLock setUp(module);
            bool acquired = true, seen = true;
            std::thread audio([&] {
                YPluginBlockLock refused(module);
                acquired = refused.Acquired();
                seen = inside();
            });
            audio.join();
            EXPECT_FALSE(acquired);
            EXPECT_FALSE(seen) << "a block refused during a set-up never entered";
            bool nestedAcquired = true, hostStillInside = false;
            std::thread hosted([&] {
                YPluginBlockLock outer(host);
                {
                    YPluginBlockLock refused(module, host);
                    nestedAcquired = refused.Acquired();
                }
                hostStillInside = inside();
            });
            hosted.join();
            EXPECT_FALSE(nestedAcquired) << "the module's own set-up locks it inside its host's block too";
            EXPECT_TRUE(hostStillInside);
        }
        EXPECT_FALSE(inside());
        {
            // The host's mark names only the thread that runs its block:
            // beside it on another thread the nested form is the plain
            // lock, that thread's own, and it excludes the host's thread.
            YPluginBlockLock outer(host);
            std::atomic<bool> held{false}, done{false};
            bool acquired = false, mine = false, counted = false;
            std::thread other([&] {
                YPluginBlockLock beside(module, host);
                acquired = beside.Acquired();
                mine = module.InBlockOnThisThread();
                counted = inside();
                held.store(true);
                while (!done.load()) {
                    std::this_thread::yield();
                }
            });
            while (!held.load()) {
                std::this_thread::yield();
            }
            EXPECT_TRUE(acquired);
            EXPECT_TRUE(mine) << "the module's mark names the thread that runs its block";
            EXPECT_TRUE(counted) << "that thread counts itself inside a block";
            EXPECT_FALSE(module.InBlockOnThisThread());
            if (!rw) {
                // Reader-writer blocks share a plug-in; sections exclude.
                YPluginBlockLock second(module);
                EXPECT_FALSE(second.Acquired()) << "the host's thread gets no second hold of the module";
            }
            done.store(true);
            other.join();
        }
    }
}

// Reader-writer blocks of one plug-in on two threads at once, left in
// either order: a thread that has left is never taken for one inside (its
// later parameter edits would skip the lock), and the one still inside is
// known as inside once the other has left. While both run the mark names
// the later one; the earlier one's edits take the lock, as a reader may.
TEST(PluginLocks, TwoThreadsSharingABlockLeaveNoMarkOfOneThatLeft) {
    for (const bool firstLeavesFirst : {true, false}) {
        SCOPED_TRACE(firstLeavesFirst ? "the first in leaves first" : "the last in leaves first");
        TestPlugin plugin;
        ASSERT_TRUE(plugin.UseRWLocks());
        // Each thread moves to its next step once step reaches its turn.
        std::atomic<int> step{0};
        const auto waitFor = [&](int turn) {
            while (step.load() < turn) {
                std::this_thread::yield();
            }
        };
        bool secondAfterFirstLeft = true, firstAfterSecondLeft = true;
        bool secondWhileFirstInside = false, firstAfterBoth = true, secondAfterBoth = true;
        const int firstLeaves = firstLeavesFirst ? 2 : 3;
        const int secondLeaves = firstLeavesFirst ? 3 : 2;
        std::thread first([&] {
            {
                YPluginBlockLock block(plugin);
                ASSERT_TRUE(block.Acquired());
                step.store(1);
                waitFor(firstLeaves);
                if (!firstLeavesFirst) {
                    firstAfterSecondLeft = plugin.InBlockOnThisThread();
                }
            }
            step.fetch_add(1);
            waitFor(4);
            firstAfterBoth = plugin.InBlockOnThisThread();
        });
        std::thread second([&] {
            waitFor(1);
            {
                YPluginBlockLock block(plugin);
                ASSERT_TRUE(block.Acquired());
                step.store(2);
                waitFor(secondLeaves);
                if (firstLeavesFirst) {
                    secondAfterFirstLeft = plugin.InBlockOnThisThread();
                } else {
                    secondWhileFirstInside = plugin.InBlockOnThisThread();
                }
            }
            step.fetch_add(1);
            waitFor(4);
            secondAfterBoth = plugin.InBlockOnThisThread();
        });
        first.join();
        second.join();
        if (firstLeavesFirst) {
            EXPECT_TRUE(secondAfterFirstLeft) << "the second is inside after the first left";
        } else {
            EXPECT_TRUE(secondWhileFirstInside);
            EXPECT_TRUE(firstAfterSecondLeft) << "the first is inside after the second left";
        }
        EXPECT_FALSE(firstAfterBoth) << "the first is out once both left";
        EXPECT_FALSE(secondAfterBoth) << "the second is out once both left";
    }
}

// Shared blocks of three threads, or of two where one thread's block
// nests around the other's, entered and left out of order: a thread none
// of whose blocks runs is never named (its edits would skip the lock), and
// once all have left the mark names nobody. Each step runs on its thread
// in turn; a check asks the thread whether it is inside.
TEST(PluginLocks, SharedBlocksLeftOutOfOrderNeverNameAThreadThatLeft) {
    enum Op { kEnter, kLeave, kCheck };
    struct Step {
        int thread;
        Op op;
    };
    struct Case {
        const char* what;
        int threads;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"three threads, the middle one leaves first",
         3,
         {{0, kEnter}, {1, kEnter}, {2, kEnter}, {1, kLeave}, {2, kLeave}, {1, kCheck}, {2, kCheck}, {0, kLeave}}},
        {"a thread's nested block around another thread's",
         2,
         {{0, kEnter}, {1, kEnter}, {0, kEnter}, {1, kLeave}, {0, kLeave}, {1, kCheck}, {0, kLeave}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPlugin plugin;
        ASSERT_TRUE(plugin.UseRWLocks());
        std::atomic<size_t> turn{0};
        std::vector<int> wronglyNamed(size_t(c.threads), 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&, t] {
                std::vector<std::unique_ptr<YPluginBlockLock>> blocks;
                for (size_t i = 0; i < c.steps.size(); ++i) {
                    while (turn.load() < i) {
                        std::this_thread::yield();
                    }
                    if (c.steps[i].thread == t) {
                        if (c.steps[i].op == kEnter) {
                            blocks.push_back(std::make_unique<YPluginBlockLock>(plugin));
                        } else if (c.steps[i].op == kLeave) {
                            blocks.pop_back();
                        } else if (blocks.empty() && plugin.InBlockOnThisThread()) {
                            ++wronglyNamed[size_t(t)];
                        }
                        turn.store(i + 1);
                    }
                }
                if (plugin.InBlockOnThisThread()) {
                    ++wronglyNamed[size_t(t)];
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int t = 0; t < c.threads; ++t) {
            EXPECT_EQ(wronglyNamed[size_t(t)], 0) << "thread " << t << " named outside its blocks";
        }
        EXPECT_EQ(plugin.GetBlockThread(), 0u) << "the mark names nobody once all have left";
    }
}

// Every order in which a few threads enter and leave shared blocks
// (nested on one thread, or one after another): after each step the mark
// names nobody or a thread with a block open, never one that left, and
// nobody once all have left.
TEST(PluginLocks, SharedBlocksInEveryOrderNameOnlyAThreadInside) {
    // Per thread, its blocks' entries (E) and leaves (L) in its own order.
    const std::vector<std::vector<std::string>> cases = {
        {"EL", "EL", "EL"},
        {"EELL", "EL"},
        {"EELL", "EL", "EL"},
        {"ELEL", "EELL"},
    };
    for (const std::vector<std::string>& scripts : cases) {
        // Every merge of the scripts: the thread taking each step.
        std::vector<int> order;
        for (size_t t = 0; t < scripts.size(); ++t) {
            order.insert(order.end(), scripts[t].size(), int(t));
        }
        do {
            TestPlugin plugin;
            ASSERT_TRUE(plugin.UseRWLocks());
            const size_t n = scripts.size();
            std::atomic<size_t> turn{0};
            std::vector<std::atomic<uint64_t>> ids(n);
            std::vector<int> open(n, 0);
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            for (size_t t = 0; t < n; ++t) {
                threads.emplace_back([&, t] {
                    ids[t].store(lh::platform::CurrentThreadId());
                    std::vector<std::unique_ptr<YPluginBlockLock>> blocks;
                    size_t next = 0;
                    for (size_t i = 0; i < order.size(); ++i) {
                        while (turn.load() < i) {
                            std::this_thread::yield();
                        }
                        if (order[i] != int(t)) {
                            continue;
                        }
                        if (scripts[t][next++] == 'E') {
                            blocks.push_back(std::make_unique<YPluginBlockLock>(plugin));
                        } else {
                            blocks.pop_back();
                        }
                        open[t] = int(blocks.size());
                        const uint64_t named = plugin.GetBlockThread();
                        bool inside = named == 0;
                        for (size_t u = 0; u < n; ++u) {
                            inside = inside || (ids[u].load() == named && open[u] > 0);
                        }
                        if (!inside) {
                            ++wrong;
                        }
                        turn.store(i + 1);
                    }
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            std::string steps;
            for (int t : order) {
                steps += char('0' + t);
            }
            EXPECT_EQ(wrong.load(), 0) << "a step named a thread outside its blocks, order " << steps;
            EXPECT_EQ(plugin.GetBlockThread(), 0u) << "order " << steps;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// A block holds the plug-in against every other thread: a set-up begun
// meanwhile gets it only after the block ends, another thread's block and
// a try of either lock are refused; inside its block the audio thread
// takes the plug-in's locks again without waiting.
TEST(PluginLocks, ABlockHoldsThePluginUntilItEnds) {
    for (bool rw : {false, true}) {
        TestPlugin plugin;
        if (rw) {
            ASSERT_TRUE(plugin.UseRWLocks());
        }
        std::atomic<int32_t> stage{0};
        std::atomic<bool> blockEnded{false};
        bool innerHolds = false;
        std::thread audio([&] {
            {
                YPluginBlockLock block(plugin);
                {
                    YPluginBlockLock inner(plugin);
                    const bool parameter = plugin.ParameterLock().Lock(false, false, false);
                    if (parameter) {
                        plugin.ParameterLock().Unlock(false);
                    }
                    innerHolds = block.Acquired() && inner.Acquired() && parameter;
                }
                // The outer block alone holds the plug-in from here on.
                stage.store(1);
                while (stage.load() < 2) {
                    std::this_thread::yield();
                }
                blockEnded.store(true);
            }
        });
        while (stage.load() < 1) {
            std::this_thread::yield();
        }
        // A lock wrongly taken is given back, so the rest still ends.
        for (YLockable* lock : {&plugin.ProcessingLock(), &plugin.ParameterLock()}) {
            const bool taken = lock->Lock(false, true, false);
            if (taken) {
                lock->Unlock(true);
            }
            EXPECT_FALSE(taken) << "rw " << rw;
        }
        if (!rw) {
            // Reader-writer blocks share the processing lock.
            std::thread second([&] { EXPECT_FALSE(YPluginBlockLock(plugin).Acquired()); });
            second.join();
        }
        bool endedAtSetup = false;
        std::thread setup([&] {
            YPluginSetupLock hold(plugin);
            endedAtSetup = blockEnded.load();
        });
        // Time for the set-up to reach its wait; it must not get by before
        // the block ends however long this takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stage.store(2);
        audio.join();
        setup.join();
        EXPECT_TRUE(innerHolds) << "rw " << rw;
        EXPECT_TRUE(endedAtSetup) << "rw " << rw;
        std::thread after([&] { EXPECT_TRUE(YPluginBlockLock(plugin).Acquired()); });
        after.join();
    }
}
