/*
 * Lines up bands whose processing has different latencies: a compensation line adds what a band
 * lacks to the slowest, and a dry line delays the unprocessed signal by the band's own latency.
 * Lay builds the lines for the largest band count, and SetFor then picks lengths for the count in
 * use. AlignBand and DelayDry find their line through Line, which yields none while that kind of
 * delay is idle.
 */
#include "dsp/multiband/YBandLatencyCompensation.h"

#include <algorithm>
#include <cstring>

// Lines kept from an earlier layout stay at their index; a count of 0 drops them all.
void YBandLatencyCompensation::LayLines(YOwnedPointerArray<YDelayBuffer>& lines, int32_t count) {
    lines.Truncate(count);
    while (lines.GetCount() < count) lines.Append(new YDelayBuffer);
}

void YBandLatencyCompensation::Lay(const int32_t* latencies, int32_t laid, int32_t bands, int32_t channels,
                                   bool hasDryWet, bool compensate) {
    laid = std::max(laid, 0);
    channels = std::max(channels, 0);
    // A channel count that changes moves every index: start afresh.
    if (channels != Channels) Clear();
    Channels = channels;
    Latencies.SetCount(laid);
    std::copy(latencies, latencies + laid, Latencies.begin());
    int32_t largest = 0, smallest = 0;
    if (laid > 0) {
        largest = *std::max_element(latencies, latencies + laid);
        smallest = *std::min_element(latencies, latencies + laid);
    }
    MixesDry = hasDryWet;
    Compensates = compensate;
    // Lines wherever some count up to the laid one needs them, each with
    // room for the longest it takes at any of them.
    const bool anyCompensation = compensate && laid >= 2 && largest != smallest;
    // A single late band already needs a dry line, whereas compensation takes two bands that
    // differ.
    const bool anyDry = hasDryWet && std::any_of(latencies, latencies + laid, [](int32_t l) { return l != 0; });
    LayLines(Compensation, anyCompensation ? laid * channels : 0);
    LayLines(Dry, anyDry ? laid * channels : 0);
    for (int32_t b = 0; b < laid; ++b) {
        for (int32_t c = 0; c < channels; ++c) {
            if (anyCompensation) Compensation[b * channels + c]->Reserve(largest - latencies[b], true);
            if (anyDry) Dry[b * channels + c]->Reserve(latencies[b], true);
        }
    }
    // Reads the stored Latencies and the lines, so it comes after both are in place.
    SetFor(bands);
}

// Lengths follow the slowest band in use, not the slowest laid. With latencies 0, 64 and 256,
// three bands are compensated by 256, 192 and 0, but two bands by 64 and 0. A smaller count never
// raises the largest, so each length fits the room reserved in Lay.
void YBandLatencyCompensation::SetFor(int32_t bands) {
    const int32_t laid = Latencies.GetCount();
    Bands = std::clamp(bands, 0, laid);
    int32_t largest = 0, smallest = 0;
    // With no band in use the searches would return the end, which must not be dereferenced.
    if (Bands > 0) {
        largest = *std::max_element(Latencies.begin(), Latencies.begin() + Bands);
        smallest = *std::min_element(Latencies.begin(), Latencies.begin() + Bands);
    }
    Largest = std::max(largest, 0);
    Compensating = Compensates && Bands >= 2 && largest != smallest;
    Delaying = MixesDry && (Bands >= 2 ? largest > 0 : Bands == 1 && Latencies[0] != 0);
    for (int32_t b = 0; b < laid; ++b) {
        for (int32_t c = 0; c < Channels; ++c) {
            // Within the room laid: the bands out of the count run no
            // blocks, whatever their lengths.
            if (Compensation.GetCount() > 0)
                Compensation[b * Channels + c]->SetLength(std::max(largest - Latencies[b], 0));
            if (Dry.GetCount() > 0) Dry[b * Channels + c]->SetLength(Latencies[b]);
        }
    }
}

// Clears after the new lengths are set, so samples stored under the old count are not heard at the
// new one.
void YBandLatencyCompensation::Retune(int32_t bands) {
    SetFor(bands);
    Silence();
}

void YBandLatencyCompensation::Silence() {
    for (YDelayBuffer* line : Compensation) line->Clear();
    for (YDelayBuffer* line : Dry) line->Clear();
}

void YBandLatencyCompensation::Clear() {
    Compensation.Clear();
    Dry.Clear();
    Latencies.SetCount(0);
    Bands = 0;
    Largest = 0;
    Compensating = Delaying = false;
}

YDelayBuffer* YBandLatencyCompensation::Line(const YOwnedPointerArray<YDelayBuffer>& lines, bool acting, int32_t band,
                                             int32_t channel) const {
    // The channel is checked by itself because a wrong one can still give a valid index: with 2
    // channels, band 0 channel 2 gives index 2, which is band 1's channel 0.
    const int32_t index = band * Channels + channel;
    return acting && band >= 0 && band < Bands && channel >= 0 && channel < Channels && index < lines.GetCount()
               ? lines[index]
               : nullptr;
}

int32_t YBandLatencyCompensation::GetCompensationLength(int32_t band, int32_t channel) const {
    const YDelayBuffer* line = Line(Compensation, Compensating, band, channel);
    return line != nullptr ? line->GetRequestedLength() : 0;
}

int32_t YBandLatencyCompensation::GetDryLength(int32_t band, int32_t channel) const {
    const YDelayBuffer* line = Line(Dry, Delaying, band, channel);
    return line != nullptr ? line->GetRequestedLength() : 0;
}

void YBandLatencyCompensation::AlignBand(int32_t band, int32_t channel, float* data, int32_t count) {
    // Without an acting line the data stays as it is, already aligned.
    if (YDelayBuffer* line = Line(Compensation, Compensating, band, channel); line != nullptr && count > 0)
        line->ProcessInPlace(data, count);
}

void YBandLatencyCompensation::DelayDry(int32_t band, int32_t channel, const float* input, float* output,
                                        int32_t count) {
    if (count <= 0) return;
    if (YDelayBuffer* line = Line(Dry, Delaying, band, channel); line != nullptr) {
        line->Process(input, output, count);
    } else if (input != output) {
        // The output receives the dry signal even when nothing delays it; memmove allows the two
        // buffers to overlap.
        std::memmove(output, input, sizeof(float) * static_cast<size_t>(count));
    }
}
