// Peak, decibel and gain-reduction meters fed by the block processing, and
// the buffer bank a plug-in tree shares.
#include <algorithm>
#include <cmath>

#include "plugin/core/YAudioPluginBase.h"

namespace {

// 20 / ln(10): decibels of a natural logarithm.
constexpr double kLogToDecibel = 8.685889638065037;
constexpr double kDecibelToLog = 0.11512925464970228;
// The smallest amplitude a gain-reduction meter shows (-200 dB).
constexpr double kLeastGain = 1e-10;

}  // namespace

void YAudioPluginBase::SetMeter(YMeterParameterItem& meter, double level) {
    const YValue& value = meter.Value();
    meter.SetMeterLevel(std::clamp(level, value.GetMin(), value.GetMax()));
    // A tree's meters all wait in the top plug-in's box, which the host
    // interface's tick empties.
    YAudioPluginBase* top = this;
    while (YAudioPluginBase* parent = top->GetParentPlugin()) {
        top = parent;
    }
    top->meterPosts_.Post(&meter);
}

void YAudioPluginBase::UpdateMeter(YMeterParameterItem& meter, double level, int32_t samples) {
    SetMeter(meter, std::max(level, meter.GetMeterLevel() * std::pow(meterDecay_, samples)));
}

void YAudioPluginBase::UpdateMeterDb(YMeterParameterItem& meter, double levelDb, int32_t samples) {
    SetMeter(meter, std::max(levelDb, meter.GetMeterLevel() - samples * meterFall_));
}

void YAudioPluginBase::UpdateGainReductionMeter(YMeterParameterItem& meter, double gain, int32_t samples) {
    const double held = (1.0 - std::exp(meter.GetMeterLevel() * kDecibelToLog)) * std::pow(meterDecay_, samples);
    const double reduction = std::max(held, 1.0 - gain);
    SetMeter(meter, std::log(std::max(1.0 - reduction, kLeastGain)) * kLogToDecibel);
}

YSharedBufferBank& YAudioPluginBase::EnsureSharedBufferBank() {
    YPluginSharedState& state = SharedState();
    if (state.sharedBufferBank == nullptr) {
        state.sharedBufferBank = new YSharedBufferBank();
    }
    return *static_cast<YSharedBufferBank*>(state.sharedBufferBank);
}
