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
    void Update(const int32_t* latencies, int32_t bands, int32_t channels, bool hasDryWet, bool compensate = true) {
        Lay(latencies, bands, bands, channels, hasDryWet, compensate);
    }
    // Update for the first `bands` of `laid` bands, with delays laid for
    // all of them and room for the longest each takes at any band count up
    // to `laid`: a count swapped in later (Retune) then allocates nothing.
    // set-up thread; allocates
    void Lay(const int32_t* latencies, int32_t laid, int32_t bands, int32_t channels, bool hasDryWet,
             bool compensate = true);
    // The delays as Lay would set them for the first `bands` of the bands
    // laid, every one emptied: what they held was lined up for another
    // count. For a count swapped in while the bands are silent.
    // audio thread; allocates nothing; never waits
    void Retune(int32_t bands);
    // Empties every delay in place, keeping the lengths.
    // audio thread; allocates nothing; never waits
    void Silence();
    // Removes every delay.
    // set-up thread; frees
    void Clear();

    // The largest band latency of the last update: what the bands add to
    // the path, and so what the plug-in reports for them.
    int32_t GetLargestLatency() const { return Largest; }
    bool HasCompensation() const { return Compensating; }
    bool HasDryDelays() const { return Delaying; }
    // The delay lengths in samples (0 where no delay acts).
    int32_t GetCompensationLength(int32_t band, int32_t channel) const;
    int32_t GetDryLength(int32_t band, int32_t channel) const;

    // Delays band b's split signal of one channel in place into line.
    // audio thread; allocates nothing; never waits
    void AlignBand(int32_t band, int32_t channel, float* data, int32_t count);
    // Band b's dry signal of one channel, delayed by the band's latency
    // (copied where no delay acts); input and output may be the same.
    // audio thread; allocates nothing; never waits
    void DelayDry(int32_t band, int32_t channel, const float* input, float* output, int32_t count);

private:
    static void LayLines(YOwnedPointerArray<YDelayBuffer>& lines, int32_t count);
    // The lengths and what acts for the first `bands` bands laid.
    void SetFor(int32_t bands);
    // The line of an acting delay of a band in use; null otherwise.
    YDelayBuffer* Line(const YOwnedPointerArray<YDelayBuffer>& lines, bool acting, int32_t band, int32_t channel) const;

    YOwnedPointerArray<YDelayBuffer> Compensation;
    YOwnedPointerArray<YDelayBuffer> Dry;
    YArray<int32_t, 8> Latencies;
    int32_t Channels = 0;
    int32_t Bands = 0;
    int32_t Largest = 0;
    bool MixesDry = false, Compensates = false;
    bool Compensating = false, Delaying = false;
};
