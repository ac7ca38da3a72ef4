#pragma once
// One channel's lines of an N-line network or a circular ring: per line a
// delay line, its decay gain, its input gain and its weighted output gain,
// and the longest pass the lines allow.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbDelayLine.h"
#include "dsp/reverbnet/YReverbEngineState.h"
#include "dsp/reverbnet/YReverbGains.h"

#include <cstdint>

struct YReverbLineBank {
    // Takes, line by line, a delay length, an input coefficient and an output
    // coefficient from the state; sizes each line (its memory reserved
    // first); g = the line's decay gain, the output gain the coefficient
    // times the weight of g. Then the input gains get unit energy and the
    // output gains are scaled as if the drawn coefficients had unit mean
    // square. ChunkLimit = min(1024, shortest line).
    // set-up thread; allocates
    void Bind(int32_t count, YReverbEngineState& state, YReverbOutputWeight weight);
    // Frees every line's storage; Bind gives the lengths back.
    // set-up thread; frees
    void Release();
    int64_t SumLengths() const;
    // Whether count lines are bound and hold at least one pass.
    bool IsReady(int32_t count) const;

    // Line by line, as far as both banks reach (a bank bound in place keeps
    // its first lines); the feedback gains glide from old's where the banks
    // hold as many lines. audio thread; allocates nothing; never waits
    void TakeHistory(YReverbLineBank& old);
    // audio thread; allocates nothing; never waits
    void CarryHistory(YReverbCarry& carry) {
        for (YReverbDelayLine& line : Lines) carry.Carry(line);
    }

    YArray<YReverbDelayLine> Lines;
    YArray<float, 0, YArrayAligned> InputGains;
    YArray<float, 0, YArrayAligned> OutputGains;
    YArray<float, 0, YArrayAligned> FeedbackGains;
    // The feedback gains' glide after a take-over (TakeHistory starts it;
    // the processor advances it once a chunk).
    YReverbGlide Glide;
    int32_t ChunkLimit = 0;
};
