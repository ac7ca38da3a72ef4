#include "gui/controls/YTimeGraph.h"

#include <algorithm>
#include <cmath>

void YTimeGraph::Store(YStoreContext& context) {
    if (context.node == nullptr) return;
    if (context.IsStoring()) {
        const YString name = context.node->GetName();
        context.node->Assign(settings_);
        context.node->SetName(name);
        return;
    }
    YXmlNode copy;
    copy.Assign(*context.node);
    settings_.Assign(copy);
}

void YTimeGraph::SetWidth(int32_t channels, double rate) {
    channels_ = std::max(channels, 0);
    rate_ = rate;
}

void YMeterSource::UpdateFromBlocks(const float* const* blocks, int32_t samples, int32_t channels) {
    if (blocks == nullptr) return;
    float level = 0.0f;
    for (int32_t c = 0; c < channels; ++c) level = std::max(level, GetChannelLevel(c, blocks[c], samples));
    StoreLevel(level);
}

float YMeterSource::GetChannelLevel(int32_t, const float* block, int32_t samples) const {
    if (block == nullptr) return GetLevel();
    float peak = 0.0f;
    for (int32_t i = 0; i < samples; ++i) peak = std::max(peak, std::fabs(block[i]));
    return peak;
}

void YPeakMeterSource::UpdateFromBlocks(const float* const* blocks, int32_t samples, int32_t channels) {
    if (channels <= 0) {
        StoreLevel(0.0f);
        return;
    }
    float level = GetChannelLevel(0, blocks != nullptr ? blocks[0] : nullptr, samples);
    for (int32_t c = 1; c < channels; ++c)
        level = std::max(level, GetChannelLevel(c, blocks != nullptr ? blocks[c] : nullptr, samples));
    StoreLevel(level);
}

float YPeakMeterSource::GetChannelLevel(int32_t, const float* block, int32_t samples) const {
    if (block == nullptr || samples <= 0) return GetLevel();
    float peak = block[0];
    for (int32_t i = 1; i < samples; ++i) peak = std::max(peak, block[i]);
    return peak;
}
