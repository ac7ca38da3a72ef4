#pragma once
// An initialised VST3 instance of the stand-in plug-in (or of a variant
// the test's product factory makes), with a mock host around it. Warning
// boxes are collected instead of shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YStandInPlugin.h"
#include "hosts/vst3/YVST3Factory.h"
#include "platform/Errors.h"
#include "plugin/core/YAudioPlugin.h"
#include "tests/hosts/vst3/MockHost.h"

namespace lh::test {

// The stand-in without input buses: all 16 controller channels register.
class NoInputPlugin : public YStandInPlugin {
public:
    explicit NoInputPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) { inputBusCount_ = 0; }
};

inline YAudioPlugin* MakeNoInputPlugin(const YPluginCreationContext& context) { return new NoInputPlugin(context); }

// The stand-in with one more parameter that hosts see only once it is
// shown: the host parameter count grows after the list was registered.
class GrowingPlugin : public YStandInPlugin {
public:
    explicit GrowingPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {}
    ~GrowingPlugin() override { ClearParameters(); }
    void CreateParameters() override {
        YStandInPlugin::CreateParameters();
        late_.Define(this, YString::Literal("Late Parameter"), YString::Literal("Late"), YString());
        late_.ChangeFlags(0, 0, YParameterItem::kHostAutomation);
    }
    void ShowLate() {
        late_.ChangeFlags(0, YParameterItem::kHostAutomation, 0);
        ClearParameters();
        SetNeedsRelisting(true);
        UpdateParameterList(false);
    }

private:
    YDoubleParameterItem late_{YRange{0.5, 0.0, 1.0}};
};

inline YAudioPlugin* MakeGrowingPlugin(const YPluginCreationContext& context) { return new GrowingPlugin(context); }

inline std::vector<std::string>& WarningBoxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

inline std::u16string Wide(const YString& text) {
    std::u16string out;
    for (int32_t i = 0; i < text.Length(); ++i) {
        out += text.CharAt(i);
    }
    return out;
}

class Vst3Instance : public ::testing::Test {
protected:
    void SetUp() override {
        WarningBoxes().clear();
        previousHook_ = lh::platform::SetWarningHook([](std::string_view text) { WarningBoxes().emplace_back(text); });
    }
    void TearDown() override {
        Drop();
        lh::hosts::SetProductFactory(nullptr);
        lh::platform::SetWarningHook(previousHook_);
    }
    // Makes and initialises an instance through the dispatch, letting the
    // one made before go as a host does; by default around the stand-in
    // plug-in (a gain with a few parameters whose names and ranges the
    // tests know).
    void Make(lh::hosts::ProductFactory factory = &CreateStandInPlugin) {
        Drop();
        lh::hosts::SetProductFactory(factory);
        vst::FUnknown* unknown = YVST3DispatchCreateInstance(nullptr, "Lanternhall", "Reverb");
        ASSERT_NE(unknown, nullptr);
        adapter = static_cast<YAudioPluginVST3Adapter*>(static_cast<vst::IAudioProcessor*>(unknown));
        ASSERT_EQ(adapter->initialize(&application), vst::kResultOk);
        adapter->setComponentHandler(&handler);
    }
    void Drop() {
        if (adapter != nullptr) {
            adapter->terminate();
            adapter->release();
            adapter = nullptr;
        }
    }
    void Start(double rate = 48000.0, int32_t maxFrames = 512) {
        vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, maxFrames, rate};
        ASSERT_EQ(adapter->setupProcessing(setup), vst::kResultOk);
        adapter->setActive(1);
        adapter->setProcessing(1);
    }
    YAudioPlugin& Plugin() { return *adapter->GetPlugin(); }
    int32_t N() { return Plugin().GetHostParameterCount(); }
    // Runs a block of frames with the given changes and lists.
    void Run(int32_t frames, MockChanges* changes = nullptr, MockEvents* in = nullptr, MockEvents* out = nullptr,
             vst::ProcessContext* context = nullptr) {
        MockBlock block(frames);
        block.data.inputParameterChanges = changes;
        block.data.inputEvents = in;
        block.data.outputEvents = out;
        block.data.processContext = context;
        adapter->process(block.data);
    }

    MockApplication application;
    MockHandler handler;
    YAudioPluginVST3Adapter* adapter = nullptr;
    lh::platform::WarningHook previousHook_ = nullptr;
};

}  // namespace lh::test
