#pragma once
// The delay processor ("d", "delay") and what every delay-line processor
// shares: the time parameter (milliseconds, at most 60 s) and the rule by
// which Bind takes a line's length, from the time or from the next delay
// the builder drew.
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

// Longest time a parameter text may give, in seconds.
inline constexpr double kReverbMaxTime = 60.0;
// The rate times are converted at when the record asks for nominal delays.
inline constexpr double kReverbNominalRate = 48000.0;

// A time field: HasTime only for a time above 0.
struct YReverbDelayTime {
    bool HasTime = false;
    float Time = -1.0f;  // seconds

    // Reads the whole text as milliseconds.
    void Parse(const YString& text);
    // One drawn delay when no time was given.
    void Count(YReverbDrawCounts& counts) const;
    // The line length for this channel: the time at 48 kHz or at the
    // record's rate, or the state's next drawn delay. Reserves the length
    // from the state's delay memory before the caller sizes anything.
    // set-up thread; allocates nothing
    int32_t TakeLength(YReverbEngineState& state) const;
};

// Grows a per-channel array to hold channel + 1 entries (new entries are
// value-initialised).
template <typename Array>
void GrowReverbChannels(Array& array, int32_t channel) {
    if (array.GetCount() <= channel) {
        array.SetCount(channel + 1);
    }
}

class YReverbDelay : public YReverbProcessor {
public:
    void ParseParameters(YString text) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Reset() override;
    void TakeState(YReverbProcessor& old) override;
    void CarryHistory(YReverbCarry& carry) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    YReverbDelayTime DelayTime;
    YArray<YDelayBuffer, 2> Lines;
};
