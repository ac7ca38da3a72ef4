#include "dsp/multiband/YBandLatencyCompensation.h"

#include <algorithm>
#include <cstring>

void YBandLatencyCompensation::Lay(YOwnedPointerArray<YDelayBuffer>& lines, int32_t count) {
    lines.Truncate(count);
    while (lines.GetCount() < count) lines.Append(new YDelayBuffer);
}

void YBandLatencyCompensation::Update(const int32_t* latencies, int32_t bands, int32_t channels, bool hasDryWet,
                                      bool compensate) {
    bands = std::max(bands, 0);
    channels = std::max(channels, 0);
    int32_t largest = 0, smallest = 0;
    if (bands > 0) {
        largest = *std::max_element(latencies, latencies + bands);
        smallest = *std::min_element(latencies, latencies + bands);
    }
    // A channel count that changes moves every index: start afresh.
    if (channels != Channels) Clear();
    Channels = channels;
    Largest = std::max(largest, 0);
    compensate = compensate && bands >= 2 && largest != smallest;
    const bool dry = hasDryWet && (bands >= 2 ? largest > 0 : bands == 1 && latencies[0] != 0);
    Lay(Compensation, compensate ? bands * channels : 0);
    Lay(Dry, dry ? bands * channels : 0);
    for (int32_t b = 0; b < bands; ++b) {
        for (int32_t c = 0; c < channels; ++c) {
            if (compensate) Line(Compensation, b, c)->SetLength(largest - latencies[b]);
            if (dry) Line(Dry, b, c)->SetLength(latencies[b]);
        }
    }
}

void YBandLatencyCompensation::Clear() {
    Compensation.Clear();
    Dry.Clear();
    Largest = 0;
}

YDelayBuffer* YBandLatencyCompensation::Line(const YOwnedPointerArray<YDelayBuffer>& lines, int32_t band,
                                             int32_t channel) const {
    const int32_t index = band * Channels + channel;
    return channel >= 0 && channel < Channels && index >= 0 && index < lines.GetCount() ? lines[index] : nullptr;
}

int32_t YBandLatencyCompensation::GetCompensationLength(int32_t band, int32_t channel) const {
    const YDelayBuffer* line = Line(Compensation, band, channel);
    return line != nullptr ? line->GetRequestedLength() : 0;
}

int32_t YBandLatencyCompensation::GetDryLength(int32_t band, int32_t channel) const {
    const YDelayBuffer* line = Line(Dry, band, channel);
    return line != nullptr ? line->GetRequestedLength() : 0;
}

void YBandLatencyCompensation::AlignBand(int32_t band, int32_t channel, float* data, int32_t count) {
    if (YDelayBuffer* line = Line(Compensation, band, channel); line != nullptr && count > 0)
        line->ProcessInPlace(data, count);
}

void YBandLatencyCompensation::DelayDry(int32_t band, int32_t channel, const float* input, float* output,
                                        int32_t count) {
    if (count <= 0) return;
    if (YDelayBuffer* line = Line(Dry, band, channel); line != nullptr) {
        line->Process(input, output, count);
    } else if (input != output) {
        std::memmove(output, input, sizeof(float) * static_cast<size_t>(count));
    }
}
