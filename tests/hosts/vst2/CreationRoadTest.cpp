#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YStandInPlugin.h"
#include "core/concurrency/YThreadPool.h"
#include "io/module/YLibraryRegistry.h"
#include "plugin/product/CustomPlugin.h"
#include "io/module/YModule.h"
#include "platform/Errors.h"
#include "tests/hosts/vst2/MockHost.h"

namespace {

namespace vst = lh::vst2;

struct Factories {
    static int& Calls() {
        static int calls = 0;
        return calls;
    }
    static YAudioPlugin* Throwing(const YPluginCreationContext&) {
        ++Calls();
        throw YException(YString::Literal("boom"));
    }
    static YAudioPlugin* Counting(const YPluginCreationContext& context) {
        ++Calls();
        return CreateStandInPlugin(context);
    }
    // The instance another host thread closes while this one is being made.
    static vst::AEffect*& Other() {
        static vst::AEffect* other = nullptr;
        return other;
    }
    // Makes the product's plug-in, then closes the other instance, the last
    // one the library had, before the new one reaches its adapter.
    static YAudioPlugin* ClosingTheOther(const YPluginCreationContext& context) {
        ++Calls();
        YPluginCreateInfo info;
        info.module = context.module;
        info.typeName = context.name;
        info.category = context.category;
        YAudioPlugin* plugin = CreateCustomPlugin(info);
        if (vst::AEffect* other = std::exchange(Other(), nullptr))
            other->dispatcher(other, vst::effClose, 0, 0, nullptr, 0.0f);
        return plugin;
    }
};

// Collects warning boxes and restores the factory and hooks afterwards.
class CreationRoad : public ::testing::Test {
protected:
    void SetUp() override {
        Factories::Calls() = 0;
        Boxes().clear();
        previousHook_ = lh::platform::SetWarningHook([](std::string_view text) { Boxes().emplace_back(text); });
    }
    void TearDown() override {
        lh::hosts::SetProductFactory(nullptr);
        lh::platform::SetWarningHook(previousHook_);
    }
    static std::vector<std::string>& Boxes() {
        static std::vector<std::string> boxes;
        return boxes;
    }
    lh::platform::WarningHook previousHook_ = nullptr;
};

TEST_F(CreationRoad, AHostWithoutVersionGetsNothingMade) {
    lh::hosts::SetProductFactory(&Factories::Counting);
    static int asked = 0;
    asked = 0;
    vst::AEffect* effect = CreateVST2Effect([](vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        ++asked;
        EXPECT_EQ(opcode, vst::audioMasterVersion);
        return intptr_t(0);
    });
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Factories::Calls(), 0);
    EXPECT_EQ(CreateVST2Effect(nullptr), nullptr);
}

TEST_F(CreationRoad, AFailingConstructorShowsOneBoxAndReturnsNull) {
    lh::test::MockHost host;
    lh::hosts::SetProductFactory(&Factories::Throwing);
    EXPECT_EQ(CreateVST2Effect(&lh::test::MockHost::Callback), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Could not create plugin Lanternhall.\n\nError: boom");
    // The module made before the failure stays registered and is reused.
    YModule* module = YModuleFind(YString::Literal("Lanternhall"));
    ASSERT_NE(module, nullptr);
    lh::hosts::SetProductFactory(&Factories::Counting);
    vst::AEffect* effect = CreateVST2Effect(&lh::test::MockHost::Callback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(YModuleFind(YString::Literal("Lanternhall")), module);
    EXPECT_EQ(YAudioPluginVSTAdapter::FromEffect(effect)->GetPlugin()->GetCreateInfo().module, module);
    EXPECT_EQ(Boxes().size(), 1u);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

// The last instance closed on another thread while a new one is being made
// must not take the module and the library's pools with it: the new
// plug-in's module was freed under it and its builds queued on a stopped
// pool, so its Mode would never switch.
TEST_F(CreationRoad, TheLastInstanceClosingWhileANewOneIsMadeLeavesTheLibraryRunning) {
    lh::test::MockHost host;
    Factories::Other() = CreateVST2Effect(&lh::test::MockHost::Callback);
    ASSERT_NE(Factories::Other(), nullptr);
    lh::hosts::SetProductFactory(&Factories::ClosingTheOther);
    vst::AEffect* effect = CreateVST2Effect(&lh::test::MockHost::Callback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(Factories::Other(), nullptr);
    YModule* module = YModuleFind(YString::Literal("Lanternhall"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(YAudioPluginVSTAdapter::FromEffect(effect)->GetPlugin()->GetCreateInfo().module, module);
    EXPECT_TRUE(YLibraryRegistry::Get().IsStarted());
    EXPECT_EQ(GetBuildThreadPool().WorkerCount(), kBuildWorkers);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    // Closing the last instance still shuts the library down.
    EXPECT_EQ(YModuleFind(YString::Literal("Lanternhall")), nullptr);
    EXPECT_FALSE(YLibraryRegistry::Get().IsStarted());
    EXPECT_EQ(GetBuildThreadPool().WorkerCount(), 0);
}

TEST_F(CreationRoad, EveryInstanceGetsItsOwnPlugInAndRecord) {
    lh::test::MockHost host;
    lh::test::MockInstance first(host);
    lh::test::MockInstance second(host);
    ASSERT_NE(first.effect, nullptr);
    ASSERT_NE(second.effect, nullptr);
    EXPECT_NE(first.effect, second.effect);
    EXPECT_NE(first.adapter->GetPlugin(), second.adapter->GetPlugin());
    EXPECT_EQ(first.effect->object, first.adapter);
    EXPECT_EQ(first.adapter->GetHostName().Length(), 9);  // "Mock Host"
}

}  // namespace
