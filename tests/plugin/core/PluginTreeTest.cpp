#include <gtest/gtest.h>

#include <memory>

#include "tests/plugin/core/TestPlugin.h"

using lh::test::TestPlugin;

TEST(PluginTree, AttachedChildHasNoLinksAndSharesTheParentsState) {
    TestPlugin parent;
    parent.Initialize();
    TestPlugin child;
    parent.AttachChild(&child, true);
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_TRUE(child.IsAttached());
    EXPECT_EQ(child.GetControllerLinkCount(), 0);
    EXPECT_EQ(child.GetNoteLinkCount(), 0);
    EXPECT_EQ(child.GetMultiParameterCount(), 4);
    EXPECT_EQ(child.GetUndoSuspendCount(), 1);
    EXPECT_EQ(child.GetChannelMode(), YAudioPlugin::kChildChannelMode);
    EXPECT_EQ(&child.SharedState(), &parent.SharedState());
    EXPECT_EQ(&child.GUISharedState(), &parent.GUISharedState());
    EXPECT_TRUE(child.Options().Has(2, 3));
    EXPECT_EQ(child.GetModulePath(), YString::Literal("Reverb - Reverb"));
    // The parent registers its children's MIDI parts (option bits 6 bit 3).
    EXPECT_EQ(parent.GetSubProcessor(parent.GetSubProcessorCount() - 1), static_cast<YMIDIProcessorBase*>(&child));
}

// A child whose settings record is in use of its own keeps its own state;
// the GUI-side state is always the parent's.
TEST(PluginTree, ChildWithASettingsRecordOfItsOwnKeepsItsState) {
    TestPlugin parent;
    parent.Initialize();
    YPluginSettingsRecord own;
    own.words[3] = 1;
    TestPlugin child;
    child.SetSettingsRecord(&own);
    parent.AttachChild(&child, false);
    EXPECT_NE(&child.SharedState(), &parent.SharedState());
    EXPECT_EQ(child.GetSettingsRecord(), &own);
    EXPECT_EQ(&child.GUISharedState(), &parent.GUISharedState());
    TestPlugin sharing;
    parent.AttachChild(&sharing, false);
    EXPECT_EQ(&sharing.SharedState(), &parent.SharedState());
    EXPECT_EQ(sharing.GetSettingsRecord(), &YPluginSettingsRecord::Process());
}

// A child's side-chain input stays only when its parent lets children keep
// their input buses.
TEST(PluginTree, SideChainOfAChildFollowsTheParentsOption) {
    for (bool keep : {false, true}) {
        TestPlugin parent;
        parent.Options().Set(6, 4, keep);
        parent.Initialize();
        TestPlugin child;
        child.SetInputBuses(2);
        parent.AttachChild(&child, false);
        EXPECT_EQ(child.GetInputBusCount(), keep ? 2 : 1);
        EXPECT_EQ(child.GetInputBusesUsed(), 1);
    }
}

TEST(PluginTree, ChildOptionBitsFollowTheParent) {
    TestPlugin parent;
    parent.Options().bits[5] = 0xA8 | 0x10;
    parent.Options().Set(0, 7, true);
    parent.Initialize();
    TestPlugin without;
    without.Options().bits[5] = 0x00;
    parent.AttachChild(&without, false);
    EXPECT_EQ(without.Options().bits[5] & 0xB8, 0xA8);  // bit 4 only when the child had it
    EXPECT_TRUE(without.Options().Has(0, 7));
    TestPlugin with;
    with.Options().bits[5] = 0x10;
    parent.AttachChild(&with, false);
    EXPECT_EQ(with.Options().bits[5] & 0xB8, 0xB8);
}

// A rebuild anywhere in a tree reaches the top plug-in, unless a level is
// storing or initialising.
TEST(PluginTree, ChildRebuildReachesTheTopThroughEveryLevel) {
    TestPlugin top;
    top.Initialize();
    TestPlugin middle;
    top.AttachChild(&middle, false);
    TestPlugin leaf;
    middle.AttachChild(&leaf, false);
    lh::test::EventCounter counter;
    counter.Watch(top.Event(YAudioPluginBase::kEventAfterRebuild));
    YValueEventPayload payload;
    leaf.Event(YAudioPluginBase::kEventAfterRebuild).ExecuteImmediately(&payload);
    EXPECT_EQ(counter.count, 1);
    middle.SetStoring(true);
    leaf.Event(YAudioPluginBase::kEventAfterRebuild).ExecuteImmediately(&payload);
    EXPECT_EQ(counter.count, 1);
}

TEST(PluginTree, NotifyTopPluginReachesTheTopOnly) {
    TestPlugin top;
    top.Initialize();
    TestPlugin child;
    top.AttachChild(&child, false);
    child.NotifyTopPlugin();
    EXPECT_EQ(child.notifyCalls, 1);
    EXPECT_EQ(top.notifyCalls, 1);
    top.NotifyTopPlugin();
    EXPECT_EQ(top.notifyCalls, 2);
}

TEST(PluginTree, LatencyEventsReachTheParentOnlyWhenAsked) {
    for (bool connect : {false, true}) {
        TestPlugin top;
        top.Initialize();
        TestPlugin child;
        top.AttachChild(&child, connect);
        lh::test::EventCounter counter;
        counter.Watch(top.Event(YAudioPluginBase::kEventLatency));
        YValueEventPayload payload;
        child.Event(YAudioPluginBase::kEventLatency).ExecuteImmediately(&payload);
        EXPECT_EQ(counter.count, connect ? 1 : 0);
    }
}

// A nested module of the modular host creates no modulation objects and,
// when its parent does not collect children's parameters, lists none.
TEST(PluginTree, NestedModuleCreatesNoModulation) {
    for (bool collect : {false, true}) {
        TestPlugin parent;
        parent.Options().Set(6, 2, collect);
        parent.Initialize();
        TestPlugin module;
        module.parameterCount = 2;
        module.Options().Set(0, 0, true);
        parent.AttachChild(&module, false);
        EXPECT_EQ(module.GetMultiParameterCount(), 0);
        EXPECT_EQ(module.GetNoteLinkCount(), 0);
        EXPECT_EQ(module.SurroundSettings().enabled.GetCount(), 8);
        EXPECT_EQ((module.GetUpdateFlags() & YAudioPluginBase::kUpdateRelist) != 0, collect);
        EXPECT_EQ(module.GetParameterCount(), 0);
        EXPECT_TRUE(module.Options().Has(1, 0));
    }
}

// A child whose initialisation fails reaches the parent's caller and is
// neither connected to the parent nor registered with it.
TEST(PluginTree, AChildsInitializeFailureReachesTheCaller) {
    TestPlugin parent;
    parent.Initialize();
    const int32_t processors = parent.GetSubProcessorCount();
    auto child = std::make_unique<TestPlugin>();
    child->throwInCreate = true;
    EXPECT_THROW(parent.AttachChild(child.get(), true), YException);
    EXPECT_EQ(parent.GetSubProcessorCount(), processors);
    EXPECT_EQ(child->Event(YAudioPluginBase::kEventAfterRebuild).HandlerCount(), 1);  // its own only
    child.reset();
    YValueEventPayload payload;
    parent.Event(YAudioPluginBase::kEventAfterRebuild).ExecuteImmediately(&payload);
}
