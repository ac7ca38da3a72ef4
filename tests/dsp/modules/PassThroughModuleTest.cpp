#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dsp/modules/YCompander.h"
#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YWarmth.h"
#include "plugin/core/YAudioPluginInterface.h"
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

INSTANTIATE_TEST_SUITE_P(Companions, PassThroughModules, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return info.param.label; });
INSTANTIATE_TEST_SUITE_P(Companions, NeutralModules, testing::ValuesIn(kNeutralModules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return info.param.label; });
