#pragma once
// Comb filters: one recirculating line per channel whose feedback gain comes
// from the slot's decay rate over the loop's length, with random signs.
// The plain combs ("c", "cb", "x", "xb") are the nested combs without
// children: one recursion serves all ten keywords, which differ in where
// the output is taken, which children lie on which path, and whether the
// output gain normalises power or the peak of the magnitude response.
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/reverbnet/YReverbGains.h"
#include "dsp/reverbnet/YReverbNestedDelay.h"

#include <cstdint>

// The comb parameter text and the gains Bind derives from it.
struct YReverbCombGain {
    bool HasGain = false;
    bool GainNonZero = false;
    float Gain = 0.0f;
    YArray<float, 2, YArrayAligned> Feedback;
    YArray<float, 2, YArrayAligned> OutputGain;
    // Per channel, the feedback's glide after a take-over.
    YArray<YReverbGlide, 2> Glides;

    // "gain[;time]": the gain clamped to -1..1; the time after the first ";".
    void Parse(const YString& text, YReverbDelayTime& time);
    // An input coefficient when a gain field of 0 asks for a drawn one.
    void Count(YReverbDrawCounts& counts) const;
    // Feedback and output gain of a loop of loopLength samples; two steps
    // of the state's generator (the signs), and an input coefficient when
    // counted.
    // set-up thread; allocates
    void Bind(int32_t channel, YReverbEngineState& state, int32_t loopLength, bool linear);
    // Glides every channel's feedback from where old's stands.
    // audio thread; allocates nothing; never waits
    void TakeGlides(const YReverbCombGain& old);
    // Runs step(gain) with gain(i) the channel's feedback at sample at + i
    // of a piece: its bound value, or its glide (which the caller
    // advances once per piece).
    template <class Step>
    void WithFeedback(int32_t channel, int32_t at, Step&& step) const {
        const float g = Feedback[channel];
        if (const YReverbGlide& glide = Glides[channel]; glide.IsGliding()) {
            step([&glide, g, at](int32_t i) { return glide.At(0, g, at + i); });
        } else {
            step([g](int32_t) { return g; });
        }
    }
};

// Where the loop is tapped and which children sit on which path.
enum class YReverbCombLoop {
    Delayed,     // output = delayed value; children on the feedback path only
    LoopValue,   // children on the delayed value; output = the new loop value
    FirstChild,  // the first child on both paths; output = its result
};

class YReverbNestedComb : public YReverbNestedDelay {
public:
    YReverbNestedComb(YReverbCombLoop loop, bool linear, bool acceptsChildren)
        : YReverbNestedDelay(acceptsChildren), Loop(loop), Linear(linear) {}

    void ParseParameters(YString text) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void TakeState(YReverbProcessor& old) override;

    const YReverbCombLoop Loop;
    const bool Linear;  // output gain 1 - |g| instead of sqrt(1 - g^2)
    YReverbCombGain Comb;

protected:
    // The comb's own counts (a drawn length, a drawn gain), before the
    // children's.
    void CountComb(YReverbDrawCounts& counts) const;
    // Children, then the line, then the gains of the whole loop.
    void BindComb(int32_t channel, YReverbEngineState& state);
    void ProcessPiece(const Piece& piece) override;

private:
    void ProcessLeafPiece(const Piece& piece);
};

// clang-format off
class YReverbComb : public YReverbNestedComb { public: YReverbComb() : YReverbNestedComb(YReverbCombLoop::Delayed, false, false) {} };
class YReverbCombB : public YReverbNestedComb { public: YReverbCombB() : YReverbNestedComb(YReverbCombLoop::LoopValue, false, false) {} };
class YReverbXCombA : public YReverbNestedComb { public: YReverbXCombA() : YReverbNestedComb(YReverbCombLoop::Delayed, true, false) {} };
class YReverbXCombB : public YReverbNestedComb { public: YReverbXCombB() : YReverbNestedComb(YReverbCombLoop::LoopValue, true, false) {} };
class YReverbCombN : public YReverbNestedComb { public: YReverbCombN() : YReverbNestedComb(YReverbCombLoop::Delayed, false, true) {} };
class YReverbXCombN : public YReverbNestedComb { public: YReverbXCombN() : YReverbNestedComb(YReverbCombLoop::Delayed, true, true) {} };
class YReverbCombNB : public YReverbNestedComb { public: YReverbCombNB() : YReverbNestedComb(YReverbCombLoop::LoopValue, false, true) {} };
class YReverbXCombNB : public YReverbNestedComb { public: YReverbXCombNB() : YReverbNestedComb(YReverbCombLoop::LoopValue, true, true) {} };
class YReverbCombNI : public YReverbNestedComb { public: YReverbCombNI() : YReverbNestedComb(YReverbCombLoop::FirstChild, false, true) {} };
class YReverbXCombNI : public YReverbNestedComb { public: YReverbXCombNI() : YReverbNestedComb(YReverbCombLoop::FirstChild, true, true) {} };
// clang-format on
