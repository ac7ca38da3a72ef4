#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

using lh::test::TestPlugin;

TEST(PluginConstruction, InitializeCreatesTheConfiguredModulationOnce) {
    TestPlugin plugin;
    plugin.Initialize();
    EXPECT_EQ(plugin.GetMultiParameterCount(), 4);
    EXPECT_EQ(plugin.GetModulatorCount(), 0);
    EXPECT_EQ(plugin.GetControllerLinkCount(), 32);
    EXPECT_EQ(plugin.GetNoteLinkCount(), 32);
    EXPECT_EQ(plugin.GetUndoSuspendCount(), 0);
    EXPECT_TRUE(plugin.Options().Has(1, 0));
    EXPECT_TRUE(plugin.Options().Has(0, 1));
    EXPECT_EQ(plugin.GetUpdateFlags() & YAudioPluginBase::kUpdateStoring, 0);
    EXPECT_EQ(plugin.SurroundSettings().volumes.GetCount(), 8);
    EXPECT_EQ(plugin.SurroundSettings().volumes[7], 1.0);
    // A second call would append a second set of every object.
    plugin.Initialize();
    EXPECT_EQ(plugin.GetMultiParameterCount(), 4);
    EXPECT_EQ(plugin.GetControllerLinkCount(), 32);
    EXPECT_EQ(plugin.afterInitializeCalls, 1);
}

TEST(PluginConstruction, MultiParameterCountsSetTheirOptionBits) {
    struct Case {
        int32_t count;
        uint8_t bits2Low;
        bool made;
    };
    const Case cases[] = {{0, 0x0, false}, {15, 0x0, true}, {16, 0x2, true}, {31, 0x2, true}, {32, 0x3, true}};
    for (const Case& c : cases) {
        TestPlugin plugin;
        plugin.Options().multiParameterCount = c.count;
        plugin.Initialize();
        EXPECT_EQ(plugin.GetMultiParameterCount(), c.count);
        EXPECT_EQ(plugin.Options().bits[2] & 0x3, c.bits2Low) << c.count;
        EXPECT_EQ(plugin.Options().Has(8, 1), c.made) << c.count;
    }
}

TEST(PluginConstruction, ModulatorsAtTheLimitGetTheLimitedOptionValue) {
    TestPlugin plugin;
    plugin.Options().modulatorCount = 3;
    plugin.Options().modulatorLimit = 2;
    plugin.Initialize();
    ASSERT_EQ(plugin.GetModulatorCount(), 3);
    EXPECT_EQ(plugin.GetModulator(0)->GetOptionValue(), YLFO::kMinimumOptionValue);
    EXPECT_EQ(plugin.GetModulator(1)->GetNumber(), 1);
    EXPECT_EQ(plugin.GetModulator(2)->GetOptionValue(), YAudioPlugin::kLimitedModulatorOption);
    EXPECT_EQ(plugin.GetSubProcessorCount(), 3);
    EXPECT_EQ(plugin.GetSubProcessor(2), &plugin.GetModulator(2)->MIDIPart());
}

TEST(PluginConstruction, ArpeggiatorAndLockListFollowTheirOptions) {
    // By default: a lock list, no arpeggiator.
    TestPlugin plain;
    plain.Options().Set(7, 5, false);
    plain.Initialize();
    EXPECT_EQ(plain.GetArp(), nullptr);
    EXPECT_EQ(plain.GetLockList(), nullptr);
    TestPlugin full;
    full.Options().Set(11, 5, true);
    full.Initialize();
    EXPECT_NE(full.GetArp(), nullptr);
    EXPECT_TRUE(full.Options().Has(0, 2));
    ASSERT_NE(full.GetLockList(), nullptr);
    EXPECT_EQ(full.GetLockList()->GetOwner(), &full);
}

// A failure inside Initialize reaches the creator, the plug-in can be
// deleted, and the rebuild guard is back to what it was.
TEST(PluginConstruction, InitializeFailureReachesTheCreator) {
    {
        TestPlugin plugin;
        plugin.throwInCreate = true;
        EXPECT_THROW(plugin.Initialize(), YException);
        EXPECT_FALSE(plugin.Options().Has(1, 0));
    }
    {
        TestPlugin plugin;
        plugin.parameterCount = 2;
        plugin.throwAfterInitialize = true;
        EXPECT_THROW(plugin.Initialize(), YException);
        EXPECT_EQ(plugin.GetUpdateFlags() & YAudioPluginBase::kUpdateStoring, 0);
        EXPECT_EQ(plugin.GetUndoSuspendCount(), 1);
    }
}

// Every allocation of a construction and initialisation may fail: the
// failure leaves for the creator, and deleting what was built leaks nothing
// (checked by the sanitizer build). The plug-in is deleted after the
// failure window: event teardown may allocate while it shrinks its lists.
TEST(PluginConstruction, AnAllocationFailureReachesTheCreator) {
    int64_t failures = 0;
    for (int64_t n = 1;; ++n) {
        std::unique_ptr<TestPlugin> plugin;
        bool failed = false;
        bool triggered = false;
        {
            lh::test::AllocationFailure failure(n);
            try {
                plugin = std::make_unique<TestPlugin>();
                plugin->parameterCount = 3;
                plugin->Options().modulatorCount = 2;
                plugin->Initialize();
            } catch (const std::bad_alloc&) {
                failed = true;
            } catch (const YException&) {
                failed = true;
            }
            triggered = failure.Triggered();
        }
        if (!triggered) {
            ASSERT_FALSE(failed);
            // The two modulators list their items too.
            EXPECT_EQ(plugin->GetParameterCount(),
                      3 + lh::test::kBuiltInParameterCount + 2 * YLFOParameters::kListedItemCount);
            break;
        }
        EXPECT_TRUE(failed) << "allocation " << n << " failed silently";
        ++failures;
    }
    EXPECT_GT(failures, 20);
}

TEST(PluginConstruction, ShutdownFreesTheListAndLeavesTheParent) {
    TestPlugin parent;
    parent.Initialize();
    TestPlugin child;
    parent.AttachChild(&child, false);
    const int32_t before = parent.GetSubProcessorCount();
    child.Shutdown();
    EXPECT_EQ(parent.GetSubProcessorCount(), before - 1);
    EXPECT_EQ(child.GetParameterCount(), 0);
    EXPECT_EQ(child.GetChildItemCount(), 0);
    // A second shut-down finds nothing to take out.
    child.Shutdown();
    EXPECT_EQ(parent.GetSubProcessorCount(), before - 1);
}
