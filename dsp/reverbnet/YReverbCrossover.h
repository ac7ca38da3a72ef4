#pragma once
// The crossover band splitters "cross" / "crossover" and "crosslp" /
// "crossoverlp": child b processes band b of the input (2 to 32 bands) and
// the processed bands are summed. The IIR form runs the multiband
// crossover's chains in double precision with all-pass alignment; the
// linear-phase form filters every band by a symmetric FIR with the IIR
// band's magnitude, all bands delayed alike.
//
// Parameter text: "slope;f1;f2;..." for cross, "slope;firSize;f1;..." for
// crosslp. Frequencies not given are spread evenly on a logarithmic scale
// from the last given one (or 20 Hz) up to 20 kHz, once, at the first Bind.
#include "core/containers/YArray.h"
#include "dsp/multiband/YCrossoverAnalog.h"
#include "dsp/multiband/YLinearPhaseCrossover.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbCrossover : public YReverbSerial {
public:
    static constexpr int32_t kMaxBands = 32;
    static constexpr int32_t kMinSlope = 6;
    static constexpr int32_t kMaxSlope = 120;
    static constexpr double kMinFrequency = 20.0;
    static constexpr double kMaxFrequency = 20000.0;

    YReverbCrossover();

    void ParseParameters(YString text) override;
    void Reset() override;
    // Binding in place keeps the band filters' memories: a network built
    // anew takes them (and its children's state), or every band restarts
    // from silence inside a running signal.
    void TakeState(YReverbProcessor& old) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    // The design's slope setting for a slope in dB/oct: first order below
    // 12, second order below 24, then one more section pair per 24 dB/oct.
    // allocates nothing
    static int32_t SlopeSetting(int32_t slope);

    int32_t Slope = 24;
    int32_t FirSize = 512;
    double Frequencies[kMaxBands];

protected:
    // Reads the slope, clamped to low..kMaxSlope (no digits read as 0).
    void ParseSlope(const YString& text, int32_t low);
    // Reads up to kMaxBands frequencies, one per further ";"-field.
    void ParseFrequencies(YString& text);
    // The bands in use: children up to kMaxBands.
    int32_t GetBandCount() const;
    // Completes the frequencies and designs the IIR sections for the bands
    // in use at the state's rate; false (nothing designed) below 2 bands.
    // set-up thread; allocates
    bool DesignBands(const YReverbEngineState& state);

    // Splits one piece (n <= kReverbPieceMax) of every channel: band b of
    // channel k into bands[k], by the subclass's filters.
    // audio thread; allocates nothing; never waits
    virtual void SplitBand(int32_t channel, int32_t band, const float* input, float* output, int32_t n);
    // Whether the channel's filters are laid out for the current design.
    virtual bool IsChannelBound(int32_t channel) const;

    YCrossoverAnalog Design;

private:
    void CompleteFrequencies(int32_t bands);
    void ProcessPiece(int32_t firstChannel, int32_t count, bool joint, const float* const* inputs,
                      float* const* outputs, int32_t n);

    YOwnedPointerArray<YBandMatrix> BandStates;
    // The band's input and output in doubles, shared by the channels in
    // turn; sized at the first Bind.
    YArray<double, 0, YArrayAligned> BandSignal;
};

class YReverbCrossoverLP : public YReverbCrossover {
public:
    static constexpr int32_t kMinSlope = 12;
    static constexpr int32_t kMinFirSize = 64;
    static constexpr int32_t kMaxFirSize = 8192;
    // FirSize is a length at 48 kHz.
    static constexpr double kFirSizeRatePerHz = 2.0833333333333333e-05;

    void ParseParameters(YString text) override;
    void Reset() override;
    // Also the band filters' queues, where both banks are built alike.
    void TakeState(YReverbProcessor& old) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;

    // The FIR length the bank is built with for a size at a rate: the size
    // scaled from 48 kHz to the rate, then the nearest power of two.
    // allocates nothing
    static int32_t FirLength(int32_t firSize, double sampleRate);

protected:
    void SplitBand(int32_t channel, int32_t band, const float* input, float* output, int32_t n) override;
    bool IsChannelBound(int32_t channel) const override;

private:
    // What the bank was last built from: every channel's Bind designs the
    // same bank, so only a change rebuilds it.
    struct BankKey {
        int32_t bands = 0, slope = -1, length = 0;
        double rate = 0;
        double frequencies[kMaxBands] = {};
        bool operator==(const BankKey&) const = default;
    };

    YLinearPhaseCrossover FirBank;
    BankKey Built;
    YOwnedPointerArray<YBandBufferArray> FirStates;
};
