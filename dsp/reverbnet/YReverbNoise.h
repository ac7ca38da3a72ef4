#pragma once
// Noise in the network: "noise" replaces its input by uniform noise in
// [0, 1); "convonoise" convolves each channel with a synthetic response, a
// seeded noise under a 60 dB decay, low- and high-cut by filters whose
// corners sweep over its length, following the slot's decay time and
// damping unless the text overrides them.
#include "core/containers/YArray.h"
#include "dsp/convolution/YConvolution.h"
#include "dsp/gain/YSmoothFade.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbNoise : public YReverbProcessor {
public:
    // Unrepeatable on purpose: each processor starts from the clock. Tests
    // set NoiseState to repeat a run.
    YReverbNoise();
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    // One 48-bit sequence for all channels, never reset.
    uint64_t NoiseState;
};

// The response of one channel and what it was built from.
struct YReverbNoiseResponse {
    double SampleRate = 0.0;
    int32_t ResponseLength = -1;  // samples; -1: not built
    double EnvelopeShape = 0.0;
    double HighCut = 0.0, HighQ = 0.0, HighCurve = 0.0;
    double LowCut = 0.0, LowQ = 0.0, LowCurve = 0.0;
    uint32_t NoiseSeed = 0;
    double BuiltRate = 0.0;

    // Fills the ResponseLength samples of the response (see the class
    // comment of YReverbConvoNoise).
    // set-up thread; allocates nothing
    void Generate(float* response) const;
};

class YReverbConvoNoise : public YReverbProcessor {
public:
    struct Channel {
        YReverbNoiseResponse Response;
        YConvolution Plan;
        YConvolution::State State;
        // A convolution that could not carry on from the input heard (a
        // response of another length) starts from silence with its input
        // rising from 0: a running signal taken at once is a step.
        YSmoothFade InputRamp;
    };

    ~YReverbConvoNoise() override;

    // shape;time;high curve;high Q;high cut;low curve;low Q;low cut
    void ParseParameters(YString text) override;
    // Stops every channel's convolution (waiting for a running worker) and
    // forgets the responses: the next Bind builds them again.
    void Reset() override;
    // Builds the channel's response here when it is new or one of its
    // settings, its seed or the rate changed; the owner binds off the audio
    // thread, so the work never reaches it. A response built anew at the
    // same rate and length carries on from the input already heard.
    void Bind(int32_t channel, YReverbEngineState& state) override;
    // Each channel's convolution carries on from the input old's took in
    // (the response this one was built with, where the two are split
    // alike): started from silence, it would take a running signal as if
    // it began there, a step that rings the whole unfiltered head of the
    // noise. Where they are not split alike, its input rises from 0 over
    // the take-over's time.
    void TakeState(YReverbProcessor& old) override;
    // Counts as pending the input-spectrum values a take-over's
    // convolution still copies from old's (on a worker): old must stay
    // until none is. The copy takes nothing of the budget, which bounds
    // this thread's work; a budget for all of the carry at once (offline)
    // finishes it here, waiting for the worker. In the walks of a take-over
    // fixed ahead each channel counts as a line: listed, and leading its
    // convolution's carry from the old channel listed at its place
    // (YConvolution::LeadCarry), so that the swap block copies in what a
    // worker made instead of making it; a channel paired otherwise by the
    // take-over leaves its lead unused.
    void CarryHistory(YReverbCarry& carry) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    YArray<Channel*> Convolutions;
    // How long an input rises (InputRamp): the take-over's time.
    int32_t RampLength = 0;
    bool HasTailTime = false;
    double TailTime = 1.0;  // s
    double EnvelopeShape = 0.0;
    int32_t ResponseLength = 0;
    double HighCut = 20000.0, HighQ = 0.4, HighCurve = 0.0;
    double LowCut = 20.0, LowQ = 0.4, LowCurve = 0.0;
    bool HasHighCut = false, HasHighQ = false, HasHighCurve = false;
    bool HasLowCut = false, HasLowQ = false, HasLowCurve = false;

private:
    // The settings channel c's response gets from this processor and the
    // record, the seed and the length given.
    YReverbNoiseResponse SettingsFor(const YReverbBuildRecord& record, uint32_t seed) const;
};

// Whether two responses differ in a setting (integers exactly, reals by
// 1e-10 or more).
bool ReverbNoiseResponsesDiffer(const YReverbNoiseResponse& a, const YReverbNoiseResponse& b);
