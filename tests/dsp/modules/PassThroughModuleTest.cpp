#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dsp/modules/YCompander.h"
#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YWarmth.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/support/AllocationCounter.h"

namespace {

struct ModuleCase {
    const char* label;
    YPassThroughModule* (*make)(const YPluginCreateInfo&);
    const char* name;
    const char* category;
    int32_t declaredInputs;
    int32_t inputBuses;
};

template <typename T>
YPassThroughModule* Make(const YPluginCreateInfo& info) {
    return new T(info);
}

// The single-band modules of the frame.
const ModuleCase kModules[] = {
    {"Compander", Make<YCompander>, "YCompander", "Dynamics", 2, 2},
    {"Warmth", Make<YWarmth>, "YWarmth", "Distortion", 1, 1},
    {"GainPan", Make<YGainPan>, "YGainPan", "Filter", 1, 1},
};
// Those whose defaults leave the signal as it is.
const ModuleCase kNeutralModules[] = {kModules[2]};

class PassThroughModules : public testing::TestWithParam<ModuleCase> {};
class NeutralModules : public testing::TestWithParam<ModuleCase> {};

// A module watching more items than its change mark has bits for; a plan
// of its own asks the mark which of them changed.
class ManyItemsModule : public YPassThroughModule {
public:
    static constexpr int32_t kItems = 34;
    ManyItemsModule() : YPassThroughModule(YPluginCreateInfo{}, "Many", "Test", 1) {
        for (int32_t i = 0; i < kItems; ++i) {
            items.push_back(std::make_unique<YGainParameterItem>(YRange{0.0, -24.0, 24.0}));
            const std::string name = "Item " + std::to_string(i);
            items.back()->DefineParameter(this, YString::FromCString(name.c_str()), YString(), YString());
            bits.push_back(WatchItem(*items.back()));
        }
    }
    uint32_t Plan() { return BeginPlan(); }

    std::vector<std::unique_ptr<YGainParameterItem>> items;
    std::vector<uint32_t> bits;
};

}  // namespace

TEST_P(PassThroughModules, NameCategoryAndInputsAreTheModuleTypes) {
    const ModuleCase& c = GetParam();
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Other");
    std::unique_ptr<YPassThroughModule> module(c.make(info));
    EXPECT_EQ(module->GetName(), YString::Literal(c.name));
    EXPECT_EQ(module->GetCategory(), YString::Literal(c.category));
    EXPECT_EQ(module->GetDeclaredInputCount(), c.declaredInputs);
    EXPECT_EQ(module->GetInputBusCount(), c.inputBuses);
}

// Through a host adapter, so the channel set-up is the one a host makes: an
// impulse on each channel comes out unchanged at its own place, and steady
// blocks allocate nothing.
TEST_P(NeutralModules, ImpulsesPassUnchangedWithoutAllocating) {
    constexpr int32_t kFrames = 256;
    const ModuleCase& c = GetParam();
    YAudioPluginInterface host;
    YPassThroughModule* module = c.make(YPluginCreateInfo{});
    host.AttachPlugin(module, YString::Literal("Module"));
    host.SetSampleRate(48000.0);
    host.SetChannelCounts(2, 2);
    host.ApplyConfiguration(false);
    host.ReserveBlockBuffers(kFrames);

    const int32_t count = std::max(module->GetInputBusCount(), module->GetOutputBusCount()) * module->GetBusStride();
    std::vector<std::vector<float>> in(count, std::vector<float>(kFrames)), out = in;
    std::vector<float*> inputs, outputs;
    for (int32_t i = 0; i < count; ++i) {
        in[i][17 + i] = 0.5f;
        inputs.push_back(in[i].data());
        outputs.push_back(out[i].data());
    }
    host.ProcessAudio(inputs.data(), outputs.data(), kFrames);  // warms the block buffers
    lh::test::AllocationCounter counter;
    host.ProcessAudio(inputs.data(), outputs.data(), kFrames);
    EXPECT_EQ(counter.Count(), 0);
    for (int32_t ch = 0; ch < 2; ++ch) {
        for (int32_t i = 0; i < kFrames; ++i) {
            ASSERT_EQ(out[ch][i], in[ch][i]) << "channel " << ch << " sample " << i;
        }
    }
}

// However many items a module watches, a change of any one reaches the next
// plan: as its own bit alone while the mark has bits to give, past them as
// a change of every item.
TEST(PassThroughModuleMark, EveryWatchedItemsChangeReachesTheNextPlan) {
    ManyItemsModule module;
    module.Plan();
    for (int32_t i = 0; i < ManyItemsModule::kItems; ++i) {
        const uint32_t bit = module.bits[size_t(i)];
        EXPECT_EQ(module.Plan(), 0u) << "item " << i;
        lh::test::Set(*module.items[size_t(i)], 1.0 + 0.5 * i);
        EXPECT_EQ(module.Plan(), bit != 0 ? bit : ~uint32_t(0)) << "item " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Companions, PassThroughModules, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return info.param.label; });
INSTANTIATE_TEST_SUITE_P(Companions, NeutralModules, testing::ValuesIn(kNeutralModules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return info.param.label; });
