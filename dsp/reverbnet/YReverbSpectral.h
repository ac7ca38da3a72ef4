#pragma once
// Spectral processors, each channel through a windowed FFT processor whose
// frame lasts as long at any rate as the given size at 48 kHz: "pitch"
// shifts the pitch (semitones, a spread and how much of the envelope
// stays); "spectral" turns the channel into a diffuse tail whose bins rise
// with an attack time and fall with the slot's decay, with a random phase
// per bin and frame.
#include "core/containers/YArray.h"
#include "dsp/fft/YFFTAnalyzer.h"
#include "dsp/reverbnet/YReverbProcessor.h"
#include "dsp/reverbnet/YSpectralPitchShifter.h"

#include <cstdint>

// The frame size at `sampleRate` for a size meant at 48 kHz: the power of
// two nearest to size x rate / 48000 (the smaller on a tie).
// set-up thread; allocates nothing
int32_t ReverbFrameSizeAt(int32_t frameSize, double sampleRate);

// Reads the size field of "pitch" and "spectral": an integer raised to the
// next power of two, within [64, 16384]; no digits give 64.
int32_t ReadReverbFrameSize(const YString& text);

class YReverbPitch : public YReverbProcessor {
public:
    ~YReverbPitch() override;

    // size;semitones (or "c..." for the slot's);spread;shape amount
    void ParseParameters(YString text) override;
    void Reset() override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    // Each channel carries on old's frames and phases at its own ratios
    // (where the frame sizes agree): started from silence, the shifted
    // sound would drop out and come in again a frame later.
    void TakeState(YReverbProcessor& old) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    YArray<YSpectralPitchShifter*> Shifters;
    bool HasSemitones = false;
    bool HasSpread = false;
    double Semitones = 0.0;
    double Spread = 0.0;  // semitones
    double ShapeAmount = 1.0;
    int32_t FrameSize = 1024;  // at 48 kHz
};

class YReverbSpectral;

class YReverbSpectralChannel : public YFFTProcessor {
public:
    YReverbSpectralChannel() { Overlap = 0.875; }
    // audio thread; allocates nothing; never waits
    void OnSpectrum(int32_t n, float* spectrum) override;

    YReverbSpectral* Owner = nullptr;
    int32_t Channel = 0;
    bool Configured = false;
    // This channel's phase generator: each channel draws its own sequence,
    // so how blocks are split never changes which frame gets which phases.
    uint64_t PhaseRandom = 0;
};

class YReverbSpectral : public YReverbProcessor {
public:
    struct BinCoefficient {
        double Attack = 0.0, Decay = 0.0, Hold = 0.0;
    };
    struct BinState {
        double Envelope = 0.0, Magnitude = 0.0;
    };

    // Phases are drawn from generators of this processor's own (one per
    // channel, never the program-wide one), started from the clock:
    // unrepeatable as the family is meant to be. Tests seed them.
    YReverbSpectral();
    ~YReverbSpectral() override;

    // size;attack (x 10 s);hold (x 10 s)
    void ParseParameters(YString text) override;
    void Reset() override;
    // Designs the bins' coefficients from the record; a channel bound again
    // at its frame size keeps its frames and its bins where they stand.
    void Bind(int32_t channel, YReverbEngineState& state) override;
    // Each channel carries on old's frames, bins and phase sequence at its
    // own coefficients (where the frame sizes agree): started from silence,
    // the tail would drop out and rise again over the attack time.
    void TakeState(YReverbProcessor& old) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    YArray<BinCoefficient, 0, YArrayAligned> BinCoefficients;
    YArray<YArray<BinState, 0, YArrayAligned>*> BinStates;
    double Attack = 0.1;  // s
    double Hold = 0.0;    // s
    YArray<YReverbSpectralChannel*> Processors;
    int32_t FrameSize = 1024;  // at 48 kHz
    // The seed channel c's generator starts from: PhaseRandom + c.
    uint64_t PhaseRandom;
    // Sets PhaseRandom and restarts every channel's generator from it.
    // set-up thread; allocates nothing
    void SeedPhases(uint64_t seed);

private:
    // set-up thread; allocates
    void DesignCoefficients(const YReverbBuildRecord& record, int32_t frameSize, int32_t hop);
};
