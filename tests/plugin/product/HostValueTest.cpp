// Values a host gives the product's controls: one given before the host
// starts processing is heard from the first block; one given while blocks
// run glides there, so a moving control never clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/modulation/YMultiParameter.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/parameters/YParameterEventQueue.h"
#include "plugin/product/CustomPlugin.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;

// The product bound to a host adapter and started, as a host entry does.
class ProductInHost : public ::testing::Test {
protected:
    ProductInHost() {
        YPluginCreateInfo info;
        info.typeName = YString::Literal("Lanternhall");
        info.category = YString::Literal("Reverb");
        plugin_ = CreateCustomPlugin(info);
        host_.AttachPlugin(plugin_, YString::Literal("Lanternhall"));
        plugin_->SetHostMaxBlockSize(kBlock);
        host_.SetSampleRate(kRate);
        host_.SetChannelCounts(2, 2);
        Start();
        host_.ReserveBlockBuffers(kBlock);
    }

    // What a host's start of processing (VST2 resume, VST3 set-active) does.
    void Start() { host_.ApplyConfiguration(false); }

    // The host sets a control's normalised value outside any block, by the
    // control's place in the host's list.
    void SetFromHost(const char* name, double value) {
        for (int32_t i = 0; i < plugin_->GetMultiParameterCount(); ++i) {
            const YMultiParameter* multi = plugin_->GetMultiParameter(i);
            for (int32_t k = 0; k < plugin_->GetHostParameterCount() && multi->GetMultiName() == YString::Literal(name);
                 ++k) {
                if (plugin_->GetParameter(k).item == &multi->ValueItem()) {
                    plugin_->SetParameterFromHost(YParameterEventQueue::kEndOfBlock, k, value);
                    return;
                }
            }
        }
        ADD_FAILURE() << "no control " << name;
    }

    // Blocks of a steady tone on both channels; for each block, the largest
    // distance of the outputs from the input (the product adds no latency at
    // "Dry / Wet" 0, so the input is compared sample for sample).
    std::vector<double> DistancePerBlock(int32_t blocks) {
        const int32_t count =
            std::max(plugin_->GetInputBusCount(), plugin_->GetOutputBusCount()) * plugin_->GetBusStride();
        std::vector<std::vector<float>> in(static_cast<size_t>(count), std::vector<float>(static_cast<size_t>(kBlock)));
        std::vector<std::vector<float>> out = in;
        std::vector<float*> inputs, outputs;
        for (int32_t c = 0; c < count; ++c) {
            inputs.push_back(in[size_t(c)].data());
            outputs.push_back(out[size_t(c)].data());
        }
        std::vector<double> distances;
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < kBlock; ++i) {
                in[0][size_t(i)] = in[1][size_t(i)] = float(0.5 * std::sin(0.01 * (b * kBlock + i)));
            }
            host_.ProcessAudio(inputs.data(), outputs.data(), kBlock);
            double distance = 0.0;
            for (size_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < kBlock; ++i) {
                    distance = std::max(distance, double(std::fabs(out[c][size_t(i)] - in[c][size_t(i)])));
                }
            }
            distances.push_back(distance);
        }
        return distances;
    }

    YAudioPluginInterface host_;
    CustomPlugin* plugin_;  // owned by the adapter
};

// Blocks the control's glide from its default takes at most: "Speed" 0.2 s
// over the whole range, and the default is 0.3 away.
constexpr int32_t kGlideBlocks = int32_t(0.2 * 0.3 * kRate / kBlock) + 2;

}  // namespace

// A host restores "Dry / Wet" 0 before it starts processing: the dry signal
// comes out untouched from the first sample on, and stays so.
TEST_F(ProductInHost, DryWetSetBeforeTheStartIsHeardAtOnce) {
    SetFromHost("Dry / Wet", 0.0);
    Start();
    for (double distance : DistancePerBlock(kGlideBlocks + 4)) {
        EXPECT_EQ(distance, 0.0);
    }
}

// Moved while blocks run, "Dry / Wet" glides to 0 instead of jumping; once
// there, the dry signal is untouched.
TEST_F(ProductInHost, DryWetMovedWhileRunningGlidesThenPassesTheInput) {
    DistancePerBlock(1);
    SetFromHost("Dry / Wet", 0.0);
    const std::vector<double> distances = DistancePerBlock(kGlideBlocks + 4);
    EXPECT_GT(distances.front(), 0.0);
    for (size_t b = size_t(kGlideBlocks); b < distances.size(); ++b) {
        EXPECT_EQ(distances[b], 0.0) << "block " << b;
    }
}
