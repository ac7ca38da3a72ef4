#pragma once
// Schroeder allpasses: a line with feedforward and feedback of one
// coefficient. "a" is a leaf; "an" runs its children on the delayed signal
// inside the loop. Both report no delay, so a comb around them takes its
// feedback from the rest of its loop.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbGains.h"
#include "dsp/reverbnet/YReverbNestedDelay.h"

#include <cstdint>

class YReverbAllpassBase : public YReverbNestedDelay {
public:
    explicit YReverbAllpassBase(bool acceptsChildren) : YReverbNestedDelay(acceptsChildren) {}

    void ParseParameters(YString text) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void TakeState(YReverbProcessor& old) override;

    bool GainNonZero = false;
    float Gain = 0.0f;
    YArray<float, 2, YArrayAligned> Coefficient;
    // Per channel, the coefficient's glide after a take-over (it follows
    // the decay).
    YArray<YReverbGlide, 2> Glides;

protected:
    void ProcessPiece(const Piece& piece) override;
};

class YReverbAllpass : public YReverbAllpassBase {
public:
    YReverbAllpass() : YReverbAllpassBase(false) {}
};

class YReverbAllpassN : public YReverbAllpassBase {
public:
    YReverbAllpassN() : YReverbAllpassBase(true) {}
};
