#pragma once
// Vibrato ("v"): a short delay whose length a sine sweeps per channel, read
// with Catmull-Rom interpolation between the two middle of four points.
#include "core/containers/YAlignedFloatBuffer.h"
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbVibrato : public YReverbProcessor {
public:
    // The sweep is defined on a ring of S values (S the smallest power of
    // two above 2 D + 4, which fixes the read points' rounding); the buffer
    // holding it may be a larger power of two, so that a whole chunk of
    // samples is written before any of its points is read.
    struct Ring {
        YAlignedFloatBuffer Buffer;  // a power of two, at least S values
        int32_t WritePosition = 0;
        int32_t Size = 0;         // S
        double BaseOffset = 0.0;  // S - 3
    };

    void ParseParameters(YString text) override;
    void Reset() override;
    void TakeState(YReverbProcessor& old) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    YArray<Ring, 2> Rings;
    YArray<int32_t, 2, YArrayAligned> DepthSamples;
    // The sweep's phase runs on a fixed grid of kPhaseGrid samples: Phase
    // is the phase at the current grid point and GridOffset the samples
    // since it, wrapped once per grid step, so the output does not depend on
    // how blocks are split.
    static constexpr int32_t kPhaseGrid = 1024;
    YArray<double, 2, YArrayAligned> Phase;
    YArray<int32_t, 2, YArrayAligned> GridOffset;
    YArray<double, 2, YArrayAligned> PhaseStep;
    bool HasRate = false;
    double Rate = 0.0;     // Hz
    double Depth = 0.001;  // seconds
};
