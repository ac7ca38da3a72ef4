#pragma once
// The delays that line up bands whose modules delay their output by
// different amounts: each band's split signal waits for the difference
// between the largest band latency and its own, and a band's dry signal
// (for its dry/wet mix) waits for the band's own latency. The crossover's
// own delay is the same for every band and needs none.
//
// Per-channel delays are indexed band x channels + channel, the channel
// running over channel groups x processed channels, group-major.
#include "core/containers/YArray.h"
#include "dsp/delay/YDelayBuffer.h"

#include <cstdint>

class YBandLatencyCompensation {
public:
    // Lays the delays out for the band latencies:
    // compensation delays when at least two bands differ (and `compensate`
    // asks for them), dry delays when the plug-in mixes dry and wet and
    // some band has latency. Delays kept across updates keep and stretch
    // their contents.
    // set-up thread; allocates
    void Update(const int32_t* latencies, int32_t bands, int32_t channels, bool hasDryWet, bool compensate = true);
    // Removes every delay.
    // set-up thread; frees
    void Clear();

    // The largest band latency of the last update: what the bands add to
    // the path, and so what the plug-in reports for them.
    int32_t GetLargestLatency() const { return Largest; }
    bool HasCompensation() const { return Compensation.GetCount() > 0; }
    bool HasDryDelays() const { return Dry.GetCount() > 0; }
    // The delay lengths in samples (0 where no delay exists).
    int32_t GetCompensationLength(int32_t band, int32_t channel) const;
    int32_t GetDryLength(int32_t band, int32_t channel) const;

    // Delays band b's split signal of one channel in place into line.
    // audio thread; allocates nothing; never waits
    void AlignBand(int32_t band, int32_t channel, float* data, int32_t count);
    // Band b's dry signal of one channel, delayed by the band's latency
    // (copied where no delay exists); input and output may be the same.
    // audio thread; allocates nothing; never waits
    void DelayDry(int32_t band, int32_t channel, const float* input, float* output, int32_t count);

private:
    static void Lay(YOwnedPointerArray<YDelayBuffer>& lines, int32_t count);
    YDelayBuffer* Line(const YOwnedPointerArray<YDelayBuffer>& lines, int32_t band, int32_t channel) const;

    YOwnedPointerArray<YDelayBuffer> Compensation;
    YOwnedPointerArray<YDelayBuffer> Dry;
    int32_t Channels = 0;
    int32_t Largest = 0;
};
