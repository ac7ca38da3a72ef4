#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "io/xml/YXmlNode.h"
#include "platform/Locks.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/support/GuiEventWatch.h"
#include "tests/support/WaitCounter.h"

using lh::test::ModulationRig;

namespace {

// A link-set preset of count links to P1..P<count>, with expressions that
// read another MultiParameter and a shaped curve.
void MakePreset(YXmlNode& preset, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        YXmlNode* link = preset.AddSubItem(YString::Literal("Parameter"));
        link->SetAttribute(YHashedString(YString::Literal("ParameterName")),
                           YVariant::FromString(YString::FromCString(("P" + std::to_string(i + 1)).c_str())));
        link->SetAttribute(YHashedString(YString::Literal("FullRange")), YVariant::FromInt(i % 5));
        link->SetAttribute(YHashedString(YString::Literal("ParameterExpressionEnabled")), YVariant::FromInt(1));
        link->SetAttribute(YHashedString(YString::Literal("ParameterExpression")),
                           YVariant::FromString(YString::Literal(i % 2 == 0 ? "x*mp2" : "sqr(x)+p1")));
    }
}

// Blocks on one thread (each after beforeFlags(block), the glide ends a
// bypass leaves owed in every fifth) while change(i) runs on another
// without a lock a block holds, until 3000 blocks and 300 changes have run.
void RunChangesAgainstBlocks(ModulationRig& rig, const std::function<void(int32_t)>& beforeFlags,
                             const std::function<void(int32_t)>& change) {
    std::atomic<bool> done{false};
    std::atomic<int32_t> changes{0};
    std::thread audio([&] {
        for (int32_t block = 0; block < 3000 || changes.load() < 300; ++block) {
            beforeFlags(block);
            rig.UpdateMultiParameterFlags();
            if (block % 5 == 0) {
                rig.FinishMultiParameterGlides();
            }
            rig.ProcessMultiParameters(64);
        }
        done = true;
    });
    std::thread changer([&] {
        for (int32_t i = 0; !done.load(); ++i) {
            change(i);
            changes.fetch_add(1);
        }
    });
    audio.join();
    changer.join();
}

// Once blocks have run out a Switch stands at an end, never part-way, and
// so does the target it drives.
void ExpectSwitchAtAnEnd(ModulationRig& rig, const YMultiParameter& ramp, int32_t target) {
    for (int32_t block = 0; block < 20; ++block) {
        rig.Block(64);
    }
    EXPECT_FALSE(ramp.IsRampActive());
    EXPECT_TRUE(ramp.GetRampPosition() == 0.0 || ramp.GetRampPosition() == 1.0) << ramp.GetRampPosition();
    EXPECT_TRUE(rig.Target(target) == 0.0 || rig.Target(target) == 1.0) << rig.Target(target);
}

// MultiParameter 0 of the rig a Switch of that switch time driving
// parameter 0.
YMultiParameter& LinkedSwitch(ModulationRig& rig, double switchTime) {
    YMultiParameter& ramp = rig.Multi(0);
    ramp.SetMode(YMultiParameter::kSwitch);
    ramp.SwitchTimeItem().Value().SetValue(switchTime);
    rig.Link(0, 0);
    rig.UpdateMultiParametersActive();
    return ramp;
}

// MultiParameter 0 of the rig driving parameter 0, applied at 0, and the
// value a round of a thread test sets it to.
YMultiParameter& LinkedAtZero(ModulationRig& rig) {
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 0);
    multi.SetValue(0.0);
    multi.Apply(false, true);
    return multi;
}
double RoundValue(int32_t round) { return (round % 9 + 1) / 10.0; }

}  // namespace

// Blocks, host automation (under the lock blocks hold, as the plug-in's
// host path takes it) and link-set preset loads (which take no lock a
// block holds) on three threads: blocks never wait for the loader, nothing
// crashes, every target stays a number. Run under ThreadSanitizer too.
TEST(MultiParameterThreads, BlocksHostAutomationAndPresetLoadsRunTogether) {
    ModulationRig rig(8, 4);
    YMultiParameter& multi = rig.Multi(0);
    multi.SpeedItem().Value().SetValue(0.01);
    for (int32_t p = 0; p < 3; ++p) {
        rig.Link(0, p);
    }
    rig.Multi(2).SetMode(YMultiParameter::kMeter);
    rig.Link(2, 7);
    rig.UpdateMultiParametersActive();
    YXmlNode small(YString::Literal("Preset"));
    YXmlNode large(YString::Literal("Preset"));
    MakePreset(small, 1);
    MakePreset(large, 6);

    YCriticalSection blockLock;
    std::atomic<bool> done{false};
    std::atomic<int32_t> loads{0};
    std::atomic<int32_t> nonFinite{0};
    std::thread audio([&] {
        for (int32_t block = 0; block < 3000 || loads < 20; ++block) {
            YScopedLock hold(blockLock);
            rig.UpdateMultiParameterFlags();
            rig.ProcessMultiParameters(64);
        }
        done = true;
    });
    std::thread host([&] {
        for (int32_t i = 0; !done; ++i) {
            YScopedLock hold(blockLock);
            const double x = (i % 17) / 16.0;
            multi.ValueItem().SetNormalizedQuiet(x);
            multi.ValueItem().SetNormalized(x);
        }
    });
    std::thread loader([&] {
        for (int32_t i = 0; !done; ++i) {
            multi.LoadPreset(i % 2 == 0 ? large : small);
            ++loads;
        }
    });
    audio.join();
    host.join();
    loader.join();
    for (int32_t p = 0; p < 8; ++p) {
        nonFinite += std::isfinite(rig.Target(p)) ? 0 : 1;
    }
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_TRUE(multi.GetLinkCount() == 1 || multi.GetLinkCount() == 6);
}

// Blocks gliding a Normal MultiParameter and ramping a Switch (the glide
// ends a bypass leaves owed among them) while another thread resets their
// processing state as loads and randomising do, without a lock a block
// holds: the glide's value moved as the host moves it, loaded as a preset's
// compact form and an A/B switch load it and randomised; the Switch (whose
// value only the blocks move here) synced and applied. Every target stays
// a number,
// and once the blocks have run out the Switch stands at an end, never
// part-way. Run under ThreadSanitizer too.
TEST(MultiParameterThreads, ProcessingStateResetWhileBlocksGlideAndRamp) {
    ModulationRig rig(4, 4);
    YMultiParameter& glide = rig.Multi(0);
    YMultiParameter& ramp = rig.Multi(1);
    glide.SpeedItem().Value().SetValue(0.05);
    ramp.SetMode(YMultiParameter::kSwitch);
    ramp.SwitchTimeItem().Value().SetValue(0.01);
    rig.Link(0, 0);
    rig.Link(0, 1);
    rig.Link(1, 2);
    rig.UpdateMultiParametersActive();
    RunChangesAgainstBlocks(
        rig,
        [&](int32_t block) {
            if (block % 3 == 0) {
                ramp.SetValue(block % 2 != 0 ? 1.0 : 0.0);
            }
        },
        [&](int32_t i) {
            const double x = (i % 11) / 10.0;
            switch (i % 4) {
                case 0:
                    glide.ValueItem().SetNormalizedQuiet(x);
                    glide.ValueItem().SetNormalized(x);
                    break;
                case 1: glide.ApplyCompactValue(x, i % 8 == 1); break;
                case 2: glide.Randomize(i % 8 == 2); break;
                default: break;
            }
            // As a load of its settings does.
            ramp.SyncValue();
            ramp.Apply(false, true);
        });
    int32_t nonFinite = 0;
    for (int32_t p = 0; p < 3; ++p) {
        nonFinite += std::isfinite(rig.Target(p)) ? 0 : 1;
    }
    EXPECT_EQ(nonFinite, 0);
    ExpectSwitchAtAnEnd(rig, ramp, 2);
    glide.ApplyCompactValue(0.4, true);
    rig.Block(64);
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.4);
}

// A reset to the defaults (as a whole program's load clears each
// MultiParameter) while blocks glide it: the reset's glide and ramp state
// never mixes with a block's step, and once the blocks have run out the
// next value is applied where it stands. Run under ThreadSanitizer too.
TEST(MultiParameterThreads, DefaultsResetWhileBlocksGlide) {
    ModulationRig rig(4, 4);
    YMultiParameter& glide = rig.Multi(0);
    glide.SpeedItem().Value().SetValue(0.05);
    rig.Link(0, 0);
    rig.UpdateMultiParametersActive();
    RunChangesAgainstBlocks(
        rig, [](int32_t) {},
        [&](int32_t i) {
            glide.ResetToDefaults();
            glide.SpeedItem().Value().SetValue(0.05);
            glide.ValueItem().SetNormalizedQuiet((i % 11) / 10.0);
            glide.ValueItem().SetNormalized((i % 11) / 10.0);
        });
    EXPECT_FALSE(glide.IsRampActive());
    glide.SpeedItem().Value().SetValue(0.0);
    glide.ApplyCompactValue(0.4, true);
    rig.Block(64);
    EXPECT_DOUBLE_EQ(glide.GetLastApplied(), 0.4);
}

// A Switch's value set by a load and by randomising on another thread
// while blocks start its ramps (which move the value to an end): every
// target stays a number, and once the blocks have run out the Switch
// stands at an end, never part-way. Run under ThreadSanitizer too.
TEST(MultiParameterThreads, SwitchValueSetWhileBlocksStartItsRamps) {
    ModulationRig rig(4, 4);
    YMultiParameter& ramp = LinkedSwitch(rig, 0.01);
    RunChangesAgainstBlocks(
        rig, [](int32_t) {},
        [&](int32_t i) {
            if (i % 2 == 0) {
                ramp.ApplyCompactValue(i % 4 == 0 ? 1.0 : 0.0, true);
            } else {
                ramp.Randomize(false);
            }
        });
    EXPECT_TRUE(std::isfinite(rig.Target(0)));
    ExpectSwitchAtAnEnd(rig, ramp, 0);
}

// A MultiParameter's mode and its function when disabled changed as a
// settings load changes them, with the value and the reset the set-up after
// a load makes, while blocks ramp and glide it: a block reads each whole
// and follows one mode through its step, and once the blocks have run out
// the mode is the one set last and its Switch stands at an end. Run under
// ThreadSanitizer too.
TEST(MultiParameterThreads, ModeChangedWhileBlocksRun) {
    ModulationRig rig(4, 4);
    YMultiParameter& multi = rig.Multi(0);
    multi.SpeedItem().Value().SetValue(0.05);
    multi.SwitchTimeItem().Value().SetValue(0.01);
    rig.Link(0, 0);
    rig.UpdateMultiParametersActive();
    const int32_t modes[] = {YMultiParameter::kNormal, YMultiParameter::kSwitch, YMultiParameter::kTrigger,
                             YMultiParameter::kBanks};
    RunChangesAgainstBlocks(
        rig, [](int32_t) {},
        [&](int32_t i) {
            multi.SetMode(modes[i % 4]);
            multi.SetFuncDisabled(i % 3 == 0);
            multi.SetValue((i % 7) / 6.0);
            multi.FinishAtTarget();
        });
    multi.SetMode(YMultiParameter::kSwitch);
    multi.SetFuncDisabled(false);
    multi.FinishAtTarget();
    multi.ApplyCompactValue(1.0, false);
    ExpectSwitchAtAnEnd(rig, multi, 0);
    EXPECT_EQ(rig.Target(0), 1.0);
}

// A Switch's value set across 0.5 and straight back (a load or an A/B
// switch followed by another) while blocks start its ramps: the ramp start
// that read the first value never writes its end over the second, so once
// blocks have run on, value and target stand on the side of the value set
// last, every round. A plain check of the values (the writes' spacing is
// swept across the window); under ThreadSanitizer too.
TEST(MultiParameterThreads, ARampStartNeverUndoesANewerValue) {
    ModulationRig rig(2, 2);
    YMultiParameter& ramp = LinkedSwitch(rig, 0.0005);
    std::atomic<bool> done{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        while (!done.load()) {
            rig.Block(64);
            blocks.fetch_add(1);
        }
    });
    int32_t undone = 0;
    for (int32_t round = 0; round < 3000; ++round) {
        ramp.SetValue(0.8);
        std::atomic<int32_t> spacing{0};
        while (spacing.fetch_add(1, std::memory_order_relaxed) < round % 97) {
        }
        ramp.SetValue(0.1);
        const int64_t seen = blocks.load();
        while (blocks.load() < seen + 3) {
            std::this_thread::yield();
        }
        const bool high = ramp.ValueItem().Value().Get() >= 0.5 || ramp.ValueItem().GetTarget() >= 0.5;
        undone += high ? 1 : 0;
    }
    done = true;
    audio.join();
    EXPECT_EQ(undone, 0) << "rounds whose value a ramp start moved back to the other side";
}

namespace {

// Runs what a test gives it once, on the first lock entry that may wait on
// the thread that set it (and where when() holds, if given): there, inside
// an application that holds the MultiParameter and has read its value,
// another application meets it busy. Several may be armed at once; the
// bodies' own lock entries are not heard.
class AtFirstWait {
public:
    template <class Body>
    explicit AtFirstWait(Body&& body, std::function<bool()> when = {})
        : body_(std::forward<Body>(body)), when_(std::move(when)), outer_(armed_) {
        armed_ = this;
        lh::platform::SetWaitObserver(&Heard);
    }
    ~AtFirstWait() {
        armed_ = outer_;
        if (armed_ == nullptr) lh::platform::SetWaitObserver(nullptr);
    }
    AtFirstWait(const AtFirstWait&) = delete;
    AtFirstWait& operator=(const AtFirstWait&) = delete;
    bool Ran() const { return ran_; }

private:
    static void Heard(const void*) {
        if (running_) return;
        for (AtFirstWait* self = armed_; self != nullptr; self = self->outer_) {
            if (self->ran_ || (self->when_ && !self->when_())) continue;
            self->ran_ = true;
            running_ = true;
            self->body_();
            running_ = false;
            return;
        }
    }
    static thread_local AtFirstWait* armed_;
    static thread_local bool running_;
    std::function<void()> body_;
    std::function<bool()> when_;
    AtFirstWait* outer_;
    bool ran_ = false;
};
thread_local AtFirstWait* AtFirstWait::armed_ = nullptr;
thread_local bool AtFirstWait::running_ = false;

}  // namespace

// A preset load or another application off the blocks (a bank update, an
// editor's change) that meets the MultiParameter busy with an application
// that read the old value: the holder, off the blocks too, applies the new
// one as it leaves (no block may come: a bypass stopping the processing, a
// host running none), at once as a load asks, however the MultiParameter
// glides, and whether or not it is active; the next block keeps it.
// Deterministic: the busy one runs inside the holder's first lock entry.
TEST(MultiParameterThreads, AnApplicationMeetingAnotherIsLeftToTheNextBlock) {
    struct Case {
        const char* what;
        double speed;
        bool preset;  // a preset's value load, else a value set and applied at once
    };
    const Case cases[] = {
        {"a preset load, no glide", 0.0, true},
        {"a preset load past a slow glide", 5.0, true},
        {"an application at once, no glide", 0.0, false},
        {"an application at once past a slow glide", 5.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModulationRig rig(2, 2);
        YMultiParameter& multi = rig.Multi(0);
        rig.Link(0, 0);
        multi.SpeedItem().Value().SetValue(c.speed);
        multi.SetValue(0.2);
        multi.Apply(false, true);
        rig.UpdateMultiParametersActive();
        ASSERT_DOUBLE_EQ(rig.Target(0), 0.2);
        YXmlNode preset(YString::Literal("Preset"));
        preset.SetAttribute(YHashedString(YString::Literal("1")), YVariant::FromString(YString::Literal("0.7")));
        bool applied = true;
        {
            AtFirstWait busy([&] {
                if (c.preset) {
                    multi.LoadValueFromPreset(preset, nullptr, true);
                    applied = false;
                } else {
                    multi.SetValue(0.7);
                    applied = multi.Apply(false, true);
                }
            });
            multi.Apply(false, true);
            ASSERT_TRUE(busy.Ran()) << "the holder entered no lock";
        }
        ASSERT_FALSE(applied) << "met busy";
        ASSERT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 0.7);
        EXPECT_DOUBLE_EQ(rig.Target(0), 0.7) << "the holder applies the new value as it leaves, with no block";
        rig.Block(64);
        EXPECT_DOUBLE_EQ(rig.Target(0), 0.7) << "the next block keeps it";
    }
}

// The holder that a caller meets busy and marks is itself an application
// made for another (the retry the holder's own look takes off the blocks,
// or a dependant applied by its source's application), off the blocks with
// no block coming: the caller's new value is applied by the time the first
// call returns, as it is when the holder is the caller's own application.
// Deterministic: the callers, on threads of their own, run inside the
// holders' lock entries.
TEST(MultiParameterThreads, WorkMeetingAnApplicationMadeForAnotherIsApplied) {
    struct Case {
        const char* what;
        bool dependant;  // the holder is a dependant's application, else the holder's own retry
    };
    for (const Case c : {Case{"the retry the holder's look takes", false}, Case{"a dependant's application", true}}) {
        SCOPED_TRACE(c.what);
        ModulationRig rig(2, 2);
        YMultiParameter& source = rig.Multi(0);
        YMultiParameter& held = rig.Multi(c.dependant ? 1 : 0);
        rig.Link(0, 0);
        if (c.dependant) {
            rig.Link(1, 1);
            ASSERT_TRUE(source.AddDependant(1));
        }
        source.SetValue(0.2);
        held.SetValue(0.2);
        source.Apply(false, true);
        held.Apply(false, true);
        const int32_t target = c.dependant ? 1 : 0;
        ASSERT_DOUBLE_EQ(rig.Target(target), 0.2);
        if (c.dependant) {
            held.SetValue(0.5);  // for its source's application to apply
        }
        bool applied = true;
        {
            // Inside the application of held that the first call makes for
            // another, once it has read 0.5.
            AtFirstWait second(
                [&] {
                    std::thread([&] {
                        held.SetValue(0.7);
                        applied = held.Apply(false, true);
                    }).join();
                },
                [&] { return held.GetLastApplied() == 0.5; });
            // Inside the first call's own application, which has read the
            // source's value: a retry for the holder's look to take.
            AtFirstWait first([&] {
                if (!c.dependant) {
                    std::thread([&] {
                        held.SetValue(0.5);
                        held.Apply(false, true);
                    }).join();
                }
            });
            source.SetValue(0.4);
            source.Apply(false, true);
            ASSERT_TRUE(first.Ran() && second.Ran()) << "the holders entered no lock";
        }
        ASSERT_FALSE(applied) << "met busy";
        EXPECT_DOUBLE_EQ(rig.Target(target), 0.7) << "the caller's value applied, with no block";
    }
}

// An application off the blocks (an editor's change, no block coming: a
// bypass stopping the processing) holding the MultiParameter with the old
// value read, while another thread sets a new value and then applies it
// (a host thread's change) or resets the processing state as a load does;
// the holder lets go at any moment of the other's attempts. Whichever way
// they meet, once both have returned the target holds the new value, or
// the reset has been made (the glide's applied value is the new one). A
// plain check over many rounds, the holder's release swept across the
// other's attempts (each round's spacing); under ThreadSanitizer too. A
// reset leaves nothing owed behind it either: a glide set off after both
// have returned starts from the value the reset took, not cut to its end by
// a second reset.
TEST(MultiParameterThreads, WorkMeetingTheHolderAsItLetsGoIsNeverLost) {
    struct Case {
        const char* what;
        bool reset;  // the other resets the processing state, else applies
    };
    for (const Case c : {Case{"an application", false}, Case{"a reset of the processing state", true}}) {
        SCOPED_TRACE(c.what);
        ModulationRig rig(2, 2);
        YMultiParameter& multi = LinkedAtZero(rig);
        if (c.reset) {
            multi.SpeedItem().Value().SetValue(0.05);
        }
        constexpr int32_t kRounds = 50000;
        // round r: the holder applies what stands, the other sets RoundValue(r).
        std::atomic<int32_t> holding{-1};  // the round whose holder waits inside
        std::atomic<int32_t> go{-1};       // the round whose other has set its value
        std::atomic<int32_t> finished{0};  // calls returned, two a round
        std::atomic<int32_t> checked{-1};  // the round whose outcome has been read
        std::thread holder([&] {
            for (int32_t round = 0; round < kRounds; ++round) {
                while (checked.load() < round - 1) {
                }
                AtFirstWait inside([&] {
                    holding.store(round);
                    while (go.load() < round) {
                    }
                    for (volatile int32_t spin = 0; spin < round % 997;) {
                        spin = spin + 1;
                    }
                });
                multi.Apply(false, true);
                finished.fetch_add(1);
            }
        });
        int32_t lost = 0;
        int32_t cut = 0;
        for (int32_t round = 0; round < kRounds; ++round) {
            while (holding.load() < round) {
            }
            multi.SetValue(RoundValue(round));
            go.store(round);
            if (c.reset) {
                multi.ResetProcessingState();
            } else {
                multi.Apply(false, true);
            }
            finished.fetch_add(1);
            while (finished.load() < 2 * round + 2) {
            }
            const double got = c.reset ? multi.GetLastApplied() : rig.Target(0);
            lost += std::fabs(got - RoundValue(round)) < 1e-12 ? 0 : 1;
            if (c.reset) {
                multi.SetValue(RoundValue(round + 1));
                multi.Apply(false, false);
                cut += std::fabs(rig.Target(0) - RoundValue(round)) < 1e-12 ? 0 : 1;
            }
            checked.store(round);
        }
        holder.join();
        EXPECT_EQ(lost, 0) << "rounds whose new value or reset no call made";
        EXPECT_EQ(cut, 0) << "rounds whose next glide a reset left owed cut short";
    }
}

namespace {

// How far below a measured thread's starting frame the stack reaches at the
// lock entries that may wait (each application off the blocks makes one
// under the guard): the deepest of the threads measured at once.
class StackReach {
public:
    StackReach() { lh::platform::SetWaitObserver(&Heard); }
    ~StackReach() { lh::platform::SetWaitObserver(nullptr); }
    StackReach(const StackReach&) = delete;
    StackReach& operator=(const StackReach&) = delete;
    // Runs body on a thread of its own, measured from its start.
    template <class Body>
    static std::thread Measured(Body body) {
        return std::thread([body] {
            base_ = static_cast<const char*>(__builtin_frame_address(0));
            body();
            base_ = nullptr;
        });
    }
    ptrdiff_t Deepest() const { return deepest_.load(); }

private:
    static void Heard(const void*) {
        if (base_ == nullptr) return;
        const ptrdiff_t reach = base_ - static_cast<const char*>(__builtin_frame_address(0));
        ptrdiff_t seen = deepest_.load();
        while (reach > seen && !deepest_.compare_exchange_weak(seen, reach)) {
        }
    }
    static thread_local const char* base_;
    static inline std::atomic<ptrdiff_t> deepest_{0};

public:
    // Set before each measure (the observer is the process's one).
    static void Clear() { deepest_.store(0); }
};
thread_local const char* StackReach::base_ = nullptr;

}  // namespace

// Applications off the blocks from several threads at once (a host's
// automation storm on its threads, an editor's changes), on one
// MultiParameter or on a cycle of two dependants each thread applying one:
// every caller that meets a holder marks it and leaves it its work, and the
// holder's taking that work as it lets go never nests application in
// application, so the stack an application reaches stays within a few
// frames of one made alone (a nest that deepened with each mark would
// overflow the stack in a long enough storm). Measured at the applications' lock entries; the
// values are checked as well: once all have returned the last value stands.
TEST(MultiParameterThreads, ApplicationsMeetingHoldersNeverNest) {
    struct Case {
        const char* what;
        int32_t threads;
        bool cycle;  // MultiParameters 0 and 1 each a dependant of the other
    };
    const Case cases[] = {
        {"four threads on one MultiParameter", 4, false},
        {"a cycle of two dependants, a thread on each", 2, true},
        {"a cycle of two dependants, two threads on each", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModulationRig rig(2, 2);
        rig.Link(0, 0);
        rig.Link(1, 1);
        if (c.cycle) {
            ASSERT_TRUE(rig.Multi(0).AddDependant(1));
            ASSERT_TRUE(rig.Multi(1).AddDependant(0));
        }
        const auto multiOf = [&](int32_t thread) -> YMultiParameter& { return rig.Multi(c.cycle ? thread % 2 : 0); };
        StackReach reach;
        StackReach::Clear();
        StackReach::Measured([&] {
            for (int32_t t = 0; t < c.threads; ++t) {
                multiOf(t).Apply(false, t % 2 == 0);
            }
        }).join();
        const ptrdiff_t alone = reach.Deepest();
        ASSERT_GT(alone, 0) << "no application entered a lock";
        StackReach::Clear();
        std::atomic<int32_t> ready{0};
        YCriticalSection values;
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < c.threads; ++t) {
            threads.push_back(StackReach::Measured([&, t] {
                ready.fetch_add(1);
                while (ready.load() < c.threads) {
                }
                for (int32_t i = 0; i < 20000; ++i) {
                    YMultiParameter& multi = multiOf(t);
                    {
                        // Values are set under a lock, as a host's are; the
                        // applications meet each other outside it.
                        YScopedLock hold(values);
                        multi.SetValue(RoundValue(i + t));
                    }
                    multi.Apply(false, i % 2 == 0);
                }
            }));
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // One retry's few frames above an application made alone: a nest
        // of them is a whole application's reach each.
        EXPECT_LE(reach.Deepest(), 3 * alone) << "bytes of stack reached; " << alone << " by applications made alone";
        for (int32_t m = 0; m < (c.cycle ? 2 : 1); ++m) {
            EXPECT_DOUBLE_EQ(rig.Target(m), rig.Multi(m).ValueItem().GetTarget()) << "MultiParameter " << m;
        }
    }
}

// Resets of the processing state (a load's, a randomising's) on one thread
// while another sets a new value and applies it off the blocks, no block
// coming: however often the application meets a reset holding the
// MultiParameter, once both have stopped the target holds the new value.
// A plain check over many rounds; under ThreadSanitizer too.
TEST(MultiParameterThreads, AnApplicationMeetingAResetIsNeverLost) {
    ModulationRig rig(2, 2);
    YMultiParameter& multi = LinkedAtZero(rig);
    constexpr int32_t kRounds = 5000;
    std::atomic<int32_t> resetting{-1};  // the round whose resets have begun
    std::atomic<int32_t> applied{-1};    // the round whose application returned
    std::atomic<int32_t> stopped{-1};    // the round whose resets have stopped
    std::thread resets([&] {
        for (int32_t round = 0; round < kRounds; ++round) {
            resetting.store(round);
            while (applied.load() < round) {
                multi.ResetProcessingState();
            }
            stopped.store(round);
        }
    });
    int32_t lost = 0;
    for (int32_t round = 0; round < kRounds; ++round) {
        while (resetting.load() < round) {
        }
        multi.SetValue(RoundValue(round));
        multi.Apply(false, false);
        applied.store(round);
        while (stopped.load() < round) {
        }
        lost += std::fabs(rig.Target(0) - RoundValue(round)) < 1e-12 ? 0 : 1;
    }
    resets.join();
    EXPECT_EQ(lost, 0) << "rounds whose new value no call applied";
}

// A settings load changing the mode while another thread's application
// holds the MultiParameter, between the value it read for the links and
// its writes (there it waits for the lock the load holds): the application
// follows the mode it began in throughout, never one mode's value driven
// as another mode's links. Deterministic: the mode changes inside the
// holder's first lock entry.
TEST(MultiParameterThreads, AnApplicationFollowsOneModeWhenALoadChangesIt) {
    struct Case {
        const char* what;
        int32_t from;
        int32_t to;
        bool randomizer;  // the mode it changes to randomises
        double target;    // what an application of the first mode gives
    };
    const Case cases[] = {
        // Mixed, Normal's value would rise through 0.5 as a randomiser's
        // pulse and draw.
        {"Normal into a randomiser Trigger", YMultiParameter::kNormal, YMultiParameter::kTrigger, true, 0.7},
        // Mixed, the Switch's ramp position (0) would go through the banks
        // (all 0.5).
        {"a Switch short of its ramp into Banks", YMultiParameter::kSwitch, YMultiParameter::kBanks, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModulationRig rig(2, 2);
        YMultiParameter& multi = rig.Multi(0);
        rig.Link(0, 0);
        multi.SetMode(c.from);
        multi.SwitchTimeItem().Value().SetValue(1.0);
        multi.SetValue(0.2);
        multi.ResetProcessingState();
        multi.Apply(false, true);
        multi.SetValue(0.7);  // no block yet: a Switch has not started its ramp
        {
            AtFirstWait load([&] {
                multi.SetMode(c.to);
                multi.SetRandomizer(c.randomizer);
            });
            multi.Apply(false, true);
            ASSERT_TRUE(load.Ran()) << "the holder entered no lock";
        }
        EXPECT_NEAR(rig.Target(0), c.target, 1e-12);
    }
}

// A program's load (the defaults, then a randomiser Trigger left high and
// its value's reset) beside another thread's application of the
// randomiser while its pulse is high: whether the load meets that
// application holding the MultiParameter or not, the last pulse goes with
// the defaults, so the first application after the load draws. Deterministic:
// the busy load runs inside the holder's first lock entry.
TEST(MultiParameterThreads, ALoadBesideAnApplicationClearsTheLastPulse) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "the load meets the application busy" : "the load before the application");
        ModulationRig rig(2, 2);
        YMultiParameter& multi = rig.Multi(0);
        const auto randomizer = [&] {
            multi.SetMode(YMultiParameter::kTrigger);
            multi.SetRandomizer(true);
            rig.Link(0, 0);
        };
        randomizer();
        rig.UpdateMultiParametersActive();
        multi.SetValue(1.0);
        rig.Block(64);  // the pulse's rise draws; its fall comes in the next block
        ASSERT_TRUE(multi.IsRampActive());
        const double drawn = rig.Target(0);
        const auto load = [&] {
            multi.ResetToDefaults();
            randomizer();
            multi.SetValue(1.0);
            multi.SyncValue();
        };
        if (busy) {
            AtFirstWait at([&] { load(); });
            multi.Apply(false, false);
            ASSERT_TRUE(at.Ran()) << "the holder entered no lock";
        } else {
            load();
            multi.Apply(false, false);
        }
        for (int32_t block = 0; block < 4; ++block) {
            rig.Block(64);
        }
        EXPECT_NE(rig.Target(0), drawn) << "no draw after the load";
    }
}

namespace {

// The rig with the plug-in's locks that a settings load holds (the
// processing and parameter locks): an application off the blocks takes the
// parameter lock as the plug-in's does, a press of an instant randomiser
// both, and Block runs only when it gets the processing lock without
// waiting (a block passes its input through while a set-up holds it).
class LockedRig : public ModulationRig {
public:
    using ModulationRig::ModulationRig;
    YLockable* GetParameterLockable() override { return &parameters; }
    YLockable* GetMultiParameterProcessingLock() override { return &processing; }
    bool TryBlock(int32_t frames) {
        if (!processing.Lock(false)) {
            return false;
        }
        inBlock = true;
        Block(frames);
        inBlock = false;
        processing.Unlock();
        return true;
    }
    // A settings load of multi from node: the links cleared, the settings
    // and links read, the processing state reset, under both locks.
    void Load(YMultiParameter& multi, YXmlNode& node) {
        Load(
            multi, node, [] {}, [] {});
    }
    // The same, running halfway half done (the defaults in place, the
    // settings not yet read) and done at the end, both under the locks.
    template <class Halfway, class Done>
    void Load(YMultiParameter& multi, YXmlNode& node, Halfway&& halfway, Done&& done) {
        YScopedLock setUp(processing);
        YScopedLock hold(parameters);
        multi.ClearLinks();
        halfway();
        YStoreContext load{0, &node};
        multi.StoreSettings(load);
        multi.StoreTargets(load);
        multi.ResetProcessingState();
        done();
    }

    YCriticalSection processing;
    YCriticalSection parameters;
};

}  // namespace

// Settings loads of two MultiParameters (the first a randomiser Trigger or
// a bank pad with its powers, the second the pad's Y axis or a Switch)
// under the set-up's locks while blocks run when they may and another
// thread applies both: whatever an application reads before it takes the
// parameter lock (the pad it may be the Y axis of) is written whole. Every
// target stays a number. Run under ThreadSanitizer.
TEST(MultiParameterThreads, SettingsLoadsBesideOtherThreadsApplications) {
    YXmlNode settings[2][2] = {{YXmlNode(YString::Literal("A0")), YXmlNode(YString::Literal("A1"))},
                               {YXmlNode(YString::Literal("B0")), YXmlNode(YString::Literal("B1"))}};
    {
        ModulationRig source(4, 2);
        YMultiParameter& first = source.Multi(0);
        YMultiParameter& second = source.Multi(1);
        for (const int32_t kind : {0, 1}) {
            first.ResetToDefaults();
            second.ResetToDefaults();
            source.Link(0, 0);
            source.Link(0, 1);
            source.Link(1, 2);
            if (kind == 0) {
                first.SetMode(YMultiParameter::kBanks);
                first.SetBankCount(4);
                first.SetXYPad(true);
                first.SetBankValuePower(2.0);
                first.SetXYRatioPower(1.5);
                first.GetBankLink(0).SetBank(1, 0.9);
                second.SpeedItem().Value().SetValue(0.01);
            } else {
                first.SetMode(YMultiParameter::kTrigger);
                first.SetRandomizer(true);
                second.SetMode(YMultiParameter::kSwitch);
                second.SwitchTimeItem().Value().SetValue(0.001);
            }
            YStoreContext save0{YStoreContext::kStoring, &settings[kind][0]};
            first.StoreSettings(save0);
            first.StoreTargets(save0);
            YStoreContext save1{YStoreContext::kStoring, &settings[kind][1]};
            second.StoreSettings(save1);
            second.StoreTargets(save1);
        }
    }
    LockedRig rig(4, 2);
    rig.Load(rig.Multi(0), settings[0][0]);
    rig.Load(rig.Multi(1), settings[0][1]);
    rig.UpdateMultiParametersActive();
    std::atomic<bool> done{false};
    std::atomic<int32_t> loads{0};
    std::thread audio([&] {
        for (int32_t block = 0; block < 3000 || loads.load() < 200; ++block) {
            rig.TryBlock(64);
        }
        done = true;
    });
    std::thread editor([&] {
        for (int32_t i = 0; !done.load(); ++i) {
            rig.Multi(i % 2).Apply(false, i % 3 == 0);
        }
    });
    for (int32_t i = 0; !done.load(); ++i) {
        rig.Load(rig.Multi(0), settings[i % 2][0]);
        rig.Load(rig.Multi(1), settings[i % 2][1]);
        rig.UpdateMultiParametersActive();
        loads.fetch_add(1);
    }
    audio.join();
    editor.join();
    for (int32_t p = 0; p < 4; ++p) {
        EXPECT_TRUE(std::isfinite(rig.Target(p))) << p;
    }
}

namespace {

// Every value an item's writes give it while armed (on the writing thread).
class WriteLog : public YTrackedObject {
public:
    explicit WriteLog(YParameterItem& item) : item_(item) {
        item.ValueAppliedEvent().Connect(this, &WriteLog::OnApplied);
    }
    void OnApplied(YEventPayload*) {
        if (armed.load()) values.push_back(item_.GetNormalized());
    }
    std::atomic<bool> armed{false};
    std::vector<double> values;

private:
    YParameterItem& item_;
};

// A change handler, so that an application posts its value's change (a
// lock entry after its link writes, while it still holds the MultiParameter).
class ChangeSink : public YTrackedObject {
public:
    void OnChange(YEventPayload*) {}
};

// The settings and links of a MultiParameter linked to one item, its value
// at value, saved into node.
void SaveLinked(YXmlNode& node, double value) {
    ModulationRig source(2, 2);
    source.Link(0, 0);
    source.Multi(0).SetValue(value);
    YStoreContext save{YStoreContext::kStoring, &node};
    source.Multi(0).StoreSettings(save);
    source.Multi(0).StoreTargets(save);
}

// Spins until flag is set or a few seconds pass; false on the timeout.
bool AwaitFlag(const std::atomic<bool>& flag) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

// An editor's application still holding the MultiParameter (posting its
// value's change) as a settings load on another thread clears it: the load
// leaves its reset to the holder, which lets go while the load is half
// done (the defaults in place, the settings and links not yet read) and
// takes that work off the blocks. It applies only the whole loaded state:
// no write of the half-loaded value reaches the loaded links' targets.
// Deterministic: the load starts inside the holder's lock entry after its
// writes and waits, half done, until the holder's look has come to the
// parameter lock.
TEST(MultiParameterThreads, AHolderLettingGoMidLoadAppliesOnlyTheWholeLoad) {
    YXmlNode saved(YString::Literal("M0"));
    SaveLinked(saved, 0.8);
    // The change is posted under the global lock, which the library's
    // start-up turns on.
    const lh::test::GlobalLockOn global;
    LockedRig rig(2, 2);
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 0);
    multi.SetValue(0.2);
    multi.Apply(false, true);
    ASSERT_DOUBLE_EQ(rig.Target(0), 0.2);
    WriteLog log(*rig.items[0]);
    ChangeSink sink;
    multi.ValueItem().ChangeEvent().Connect(&sink, &ChangeSink::OnChange);

    std::atomic<bool> cleared{false};      // the load has cleared the MultiParameter
    std::atomic<bool> lookWaiting{false};  // the holder's look is at the parameter lock
    bool lookCame = true;
    std::thread load;
    {
        AtFirstWait look([&] { lookWaiting = true; }, [&] { return cleared.load(); });
        AtFirstWait holder(
            [&] {
                log.armed = true;
                load = std::thread([&] {
                    rig.Load(
                        multi, saved,
                        [&] {
                            cleared = true;
                            lookCame = AwaitFlag(lookWaiting);
                        },
                        [] {});
                });
                ASSERT_TRUE(AwaitFlag(cleared));
            },
            [&] { return rig.Target(0) == 0.3; });
        multi.SetValue(0.3);
        multi.Apply(false, true);
        ASSERT_TRUE(holder.Ran()) << "the holder entered no lock after its writes";
        load.join();
    }
    ASSERT_TRUE(lookCame) << "the holder's look never came to the parameter lock";
    ASSERT_FALSE(log.values.empty()) << "the look applied nothing";
    for (size_t i = 0; i < log.values.size(); ++i) {
        EXPECT_DOUBLE_EQ(log.values[i], 0.8) << "write " << i << " after the load began";
    }
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.8);
}

// A reset of a MultiParameter's processing state from another thread (a
// plain reset, as a set-up's finish makes, and a compact value's) while a
// settings load on another thread holds it half done (its defaults in
// place, its settings not yet read): the reset waits for the whole load,
// so it sets the ramp from the loaded value, never the half-loaded
// default, and a compact value lands after the load instead of under it.
// Deterministic: the load waits half done until the reset has come to the
// parameter lock (or, were it not to wait, has returned).
TEST(MultiParameterThreads, AResetBesideALoadWaitsForTheWholeLoad) {
    struct Case {
        const char* what;
        bool compact;  // a compact value of 0.9, else a plain reset
        double value;  // the value once both are done
    };
    const Case cases[] = {
        {"a processing state reset", false, 0.2},
        {"a compact value", true, 0.9},
    };
    YXmlNode saved(YString::Literal("M0"));
    SaveLinked(saved, 0.2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LockedRig rig(2, 2);
        YMultiParameter& multi = rig.Multi(0);
        rig.Load(multi, saved);
        ASSERT_DOUBLE_EQ(multi.GetLastApplied(), 0.2);
        std::atomic<bool> cleared{false};  // the load has put the defaults in place
        std::atomic<bool> came{false};     // the reset is at the parameter lock, or done
        std::atomic<bool> loaded{false};
        bool resetCame = true;
        std::thread load([&] {
            rig.Load(
                multi, saved,
                [&] {
                    cleared = true;
                    resetCame = AwaitFlag(came);
                },
                [&] { loaded = true; });
        });
        ASSERT_TRUE(AwaitFlag(cleared));
        bool loadedFirst = false;
        double applied = 0.0;
        double ramp = -1.0;
        {
            AtFirstWait atLock([&] { came = true; });
            if (c.compact) {
                multi.ApplyCompactValue(0.9, false);
            } else {
                multi.ResetProcessingState();
            }
            loadedFirst = loaded.load();
            applied = multi.GetLastApplied();
            ramp = multi.GetRampPosition();
            came = true;
        }
        load.join();
        EXPECT_TRUE(resetCame);
        EXPECT_TRUE(loadedFirst) << "the reset was made inside the load";
        EXPECT_DOUBLE_EQ(applied, c.value) << "the ramp state followed the value read";
        EXPECT_DOUBLE_EQ(ramp, c.value >= 0.5 ? 1.0 : 0.0);
        EXPECT_DOUBLE_EQ(multi.ValueItem().Value().Get(), c.value);
    }
}

namespace {

// The values a MultiParameter's announcements report to the host, in the
// order they arrive (as its record reads them), and a pause inside the
// first one made on the thread named first: it has read its value and
// waits there until the pause lets it go.
class AnnouncementLog : public YTrackedObject {
public:
    explicit AnnouncementLog(YParameterItem& item) : item_(item) {
        item.AutomationEvent().Connect(this, &AnnouncementLog::OnAutomate);
    }
    void OnAutomate(YEventPayload*) {
        const double value = item_.GetAnnouncedNormalized();
        if (std::this_thread::get_id() == first && !paused) {
            paused = true;
            pause();
        }
        std::lock_guard<std::mutex> hold(lock);
        values.push_back(value);
    }
    std::thread::id first;
    std::function<void()> pause;
    bool paused = false;
    std::mutex lock;
    std::vector<double> values;

private:
    YParameterItem& item_;
};

}  // namespace

// Two editors' commands that announce a MultiParameter's value: one
// applies and announces 0.3 and, its value read for the host, is held
// there while the other sets and applies its own value (meeting the first
// still holding the MultiParameter, or after it) and announces. The host
// hears the second value last, never the first value after it: the last
// announcement reports the value as it stands. Deterministic: the first
// announcement waits inside its handler until the other command returns.
TEST(MultiParameterThreads, AnnouncementsEndOnTheValueAppliedLast) {
    struct Case {
        const char* what;
        bool firstRandomizes;   // the first command randomises (its announcement before its application)
        bool secondRandomizes;  // the second randomises, else sets 0.7 and applies with its announcement
    };
    const Case cases[] = {
        {"an application meeting an application", false, false},
        {"randomising meeting an application", false, true},
        {"an application meeting randomising", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LockedRig rig(2, 2);
        YMultiParameter& multi = rig.Multi(0);
        rig.Link(0, 0);
        AnnouncementLog log(multi.ValueItem());
        std::atomic<bool> held{false};
        std::atomic<bool> secondDone{false};
        bool secondCame = true;
        log.first = std::this_thread::get_id();
        log.pause = [&] {
            held = true;
            secondCame = AwaitFlag(secondDone);
        };
        std::thread second([&] {
            if (!AwaitFlag(held)) return;
            if (c.secondRandomizes) {
                multi.Randomize(false);
            } else {
                multi.SetValue(0.7);
                multi.Apply(true, true);
            }
            secondDone = true;
        });
        if (c.firstRandomizes) {
            multi.Randomize(false);
        } else {
            multi.SetValue(0.3);
            multi.Apply(true, true);
        }
        second.join();
        ASSERT_TRUE(log.paused);
        EXPECT_TRUE(secondCame) << "the second command waited for the first announcement";
        ASSERT_FALSE(log.values.empty());
        const double now = multi.ValueItem().GetNormalized();
        EXPECT_DOUBLE_EQ(log.values.back(), now) << "the host was left on a value no longer current";
        if (!c.secondRandomizes) {
            EXPECT_DOUBLE_EQ(now, 0.7);
        }
    }
}

// The editor's presses of a Trigger (an instant randomiser, or one acting
// like one) while a settings load on another thread switches its
// randomiser options under the set-up's locks: the press reads them before
// it takes those locks, each whole. Run under ThreadSanitizer.
TEST(MultiParameterThreads, PressesBesideALoadSwitchingTheRandomiser) {
    LockedRig rig(2, 2);
    YMultiParameter& multi = rig.Multi(0);
    multi.SetMode(YMultiParameter::kTrigger);
    multi.SetRandomizer(true);
    rig.Link(0, 0);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int32_t i = 0; i < 2000; ++i) {
            multi.Press();
        }
        done = true;
    });
    for (int32_t i = 0; !done.load(); ++i) {
        YScopedLock setUp(rig.processing);
        YScopedLock hold(rig.parameters);
        multi.SetRandomizer(i % 2 == 0);
        multi.SetActLikeRandomizer(i % 3 == 0);
    }
    editor.join();
    EXPECT_TRUE(std::isfinite(rig.Target(0)));
}

// The editor's press, randomising and a preset's value load of a
// MultiParameter beside settings loads of it on another thread (under the
// set-up's locks), which write its value item's range, default, origin,
// steps and increments: each command sets the value wholly before or after
// a load. Every value stays a number in its range. Run under
// ThreadSanitizer.
TEST(MultiParameterThreads, EditorValueCommandsBesideSettingsLoads) {
    YXmlNode settings(YString::Literal("M0"));
    {
        ModulationRig source(2, 2);
        YMultiParameter& saved = source.Multi(0);
        source.Link(0, 0);
        saved.SetMode(YMultiParameter::kSwitch);
        saved.StepCountItem().Value().SetValue(5);
        saved.SetValue(0.3);
        YStoreContext save{YStoreContext::kStoring, &settings};
        saved.StoreSettings(save);
        saved.StoreTargets(save);
    }
    LockedRig rig(2, 2);
    YMultiParameter& multi = rig.Multi(0);
    rig.Load(multi, settings);
    YXmlNode preset(YString::Literal("Preset"));
    preset.SetAttribute(YHashedString(YString::Literal("1")), YVariant::FromString(YString::Literal("0.7")));
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int32_t i = 0; i < 1500; ++i) {
            switch (i % 3) {
                case 0: multi.Press(); break;
                case 1: multi.Randomize(i % 2 == 0); break;
                default: multi.LoadValueFromPreset(preset, nullptr, true); break;
            }
        }
        done = true;
    });
    while (!done.load()) {
        rig.Load(multi, settings);
    }
    editor.join();
    const double value = multi.ValueItem().Value().Get();
    EXPECT_TRUE(value >= 0.0 && value <= 1.0) << value;
    EXPECT_TRUE(std::isfinite(rig.Target(0)));
}

// A set-up thread registering dependants (each one more than the room made
// so far) while blocks apply their MultiParameter: the blocks never wait
// for the dependants lock nor read a copy freed under them, and once the
// set-up is done a block applies every dependant. Run under
// ThreadSanitizer too.
TEST(MultiParameterThreads, DependantsAddedWhileBlocksApplyThem) {
    constexpr int32_t kMultis = 12;
    for (int32_t round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ModulationRig rig(kMultis, kMultis);
        YMultiParameter& source = rig.Multi(0);
        rig.Link(0, 0);
        for (int32_t d = 1; d < kMultis; ++d) {
            rig.Link(d, d);
            rig.Multi(d).SetValue(1.0);
        }
        source.SpeedItem().Value().SetValue(0.001);
        rig.UpdateMultiParametersActive();
        std::atomic<bool> done{false};
        std::atomic<int32_t> blocks{0};
        int64_t waits = 0;
        std::thread audio([&] {
            lh::test::WaitCounter counter;
            for (int32_t block = 0; !done.load(); ++block) {
                source.SetValue(block % 2 != 0 ? 0.25 : 0.75);
                rig.Block(64);
                blocks.fetch_add(1);
            }
            waits = counter.CountWithin(lh::test::WaitCounter::Of(source.DependantsLock()));
        });
        for (int32_t d = 1; d < kMultis; ++d) {
            // Blocks run before and after each one (never all before).
            const int32_t before = blocks.load();
            while (blocks.load() < before + 2) {
                std::this_thread::yield();
            }
            EXPECT_TRUE(source.AddDependant(d));
        }
        done = true;
        audio.join();
        EXPECT_EQ(waits, 0) << "a block waited for the dependants lock";
        for (int32_t d = 1; d < kMultis; ++d) {
            rig.Multi(d).SetValue(0.5);
        }
        source.SetValue(0.4);
        rig.Block(64);
        for (int32_t d = 1; d < kMultis; ++d) {
            EXPECT_DOUBLE_EQ(rig.Target(d), 0.5) << "dependant " << d << " applied after the set-up";
        }
    }
}

// Format and parse share the compiled template; a host thread formatting
// while the editor parses never sees it half-built.
TEST(MultiParameterThreads, FormatAndParseShareTheTemplateSafely) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    multi.SetValueMode(9);
    multi.SetValueTemplates(YString::Literal("{x*100;1}% of {SR;0} Hz"), YString::Literal("x/100"));
    std::atomic<int32_t> wrong{0};
    std::thread format([&] {
        for (int32_t i = 0; i < 2000; ++i) {
            wrong += multi.FormatValueText(0.25) == YString::Literal("25.0% of 48000 Hz") ? 0 : 1;
        }
    });
    std::thread parse([&] {
        for (int32_t i = 0; i < 2000; ++i) {
            wrong += std::fabs(multi.ParseValueText(YString::Literal("50")) - 0.5) < 1e-12 ? 0 : 1;
        }
    });
    format.join();
    parse.join();
    EXPECT_EQ(wrong.load(), 0);
}
