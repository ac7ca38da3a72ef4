#pragma once
// What the spectrum analyzer keeps of the frames it has analysed: the four
// accumulators behind the analysis curves (moving average, long-term
// average, decaying peak hold, maximum hold), the mapping of FFT bins onto
// logarithmically spaced display points, and the deharmonize weighting.
//
// Values are natural logarithms of magnitudes when the owning collector is
// logarithmic and linear magnitudes otherwise; the accumulators do the same
// arithmetic in both cases and differ only in the value an empty curve reads.
#include "dsp/fft/YFFT.h"

#include <cstdint>

// ln(1e-10): the floor of a logarithmic magnitude and what an empty
// logarithmic curve reads.
inline constexpr float kSpectrumLogFloor = -23.02585f;
// The value a hold curve starts from in the logarithmic case.
inline constexpr float kSpectrumHoldStart = -400.0f;

class YSpectrumAccumulator {
public:
    explicit YSpectrumAccumulator(bool logarithmic) : Logarithmic(logarithmic) {}
    YSpectrumAccumulator(const YSpectrumAccumulator&) = delete;
    YSpectrumAccumulator& operator=(const YSpectrumAccumulator&) = delete;
    virtual ~YSpectrumAccumulator() = default;

    // Prepares for frames of fftSize / 2 values arriving frameRate times a
    // second, averaging frameCount of them where the curve averages. Keeps
    // the contents when nothing changed.
    // set-up thread; allocates.
    virtual void Setup(int32_t frameCount, int32_t fftSize, double frameRate) = 0;
    // audio thread; allocates nothing; never waits.
    virtual void Reset() = 0;
    // Adds one frame of Size() values.
    // audio thread; allocates nothing; never waits.
    virtual void Process(const float* spectrum) = 0;
    // Writes the curve, Size() values.
    // audio thread; allocates nothing; never waits.
    virtual void GetResult(float* out) const = 0;

    int32_t Size() const { return size_; }
    // What a curve without any frame reads: ln(1e-10), or 0 for linear
    // magnitudes, where a negative value would be no magnitude at all.
    float EmptyValue() const { return Logarithmic ? kSpectrumLogFloor : 0.0f; }
    float HoldStart() const { return Logarithmic ? kSpectrumHoldStart : 0.0f; }

    const bool Logarithmic;

protected:
    int32_t size_ = 0;
};

class YSpectrumMovingAverage final : public YSpectrumAccumulator {
public:
    using YSpectrumAccumulator::YSpectrumAccumulator;
    void Setup(int32_t frameCount, int32_t fftSize, double frameRate) override;
    void Reset() override;
    void Process(const float* spectrum) override;
    void GetResult(float* out) const override;

private:
    YFloatArray sum_;
    YFloatArray history_;  // frameCount frames of Size() values, a ring
    int32_t frames_ = 0;
    int32_t filled_ = 0;
    int32_t ringPosition_ = 0;
};

class YSpectrumLongTermAverage final : public YSpectrumAccumulator {
public:
    using YSpectrumAccumulator::YSpectrumAccumulator;
    void Setup(int32_t frameCount, int32_t fftSize, double frameRate) override;
    void Reset() override;
    void Process(const float* spectrum) override;
    void GetResult(float* out) const override;

private:
    YFloatArray sum_;
    int32_t frameCount_ = 0;
};

// Also the maximum hold, whose decay step stays 0.
class YSpectrumPeakHold : public YSpectrumAccumulator {
public:
    using YSpectrumAccumulator::YSpectrumAccumulator;
    void Setup(int32_t frameCount, int32_t fftSize, double frameRate) override;
    void Reset() override;
    void Process(const float* spectrum) override;
    void GetResult(float* out) const override;

protected:
    YFloatArray held_;
    float decayStep_ = 0;
};

class YSpectrumMaxHold final : public YSpectrumPeakHold {
public:
    using YSpectrumPeakHold::YSpectrumPeakHold;
    void Setup(int32_t frameCount, int32_t fftSize, double frameRate) override;
};

// The accumulator class of analysis curve 0..3. set-up thread; allocates.
YSpectrumAccumulator* CreateSpectrumAccumulator(int32_t curve, bool logarithmic);

// Maps M bin values onto P display points spaced logarithmically between
// two frequencies: points closer than a bin interpolate, wider ones
// aggregate the bins they span.
class YSpectrumMapping {
public:
    // set-up thread; allocates.
    void SetRange(int32_t points, double lowest, double highest);
    void Setup(int32_t fftSize, int32_t points, double rate, double lowest, double highest);
    // The work values Map needs (the bins the interpolated points read).
    int32_t WorkSize() const { return binsNeeded_; }
    // Writes P points from the bins. `work` holds WorkSize() values and may
    // be shared only by callers that never map at once.
    // audio thread; allocates nothing; never waits.
    void Map(const float* bins, float* out, bool maximum, bool logInput, float* work) const;

    YFloatArray PointFrequencies;
    int32_t Points = 0;
    double Lowest = 0, Highest = 0;
    double LogLowest = 0, LogHighest = 0;
    double PointsPerDecade = 0;
    YFloatArray BinPositions;
    int32_t DenseCount = 0;
    int32_t FFTSize = 0;
    double Rate = 0;

private:
    void UpdateBinPositions();
    int32_t binsNeeded_ = 0;
};

// Weights each bin of `values` (count linear magnitudes) by the energy at
// its second and third harmonic positions; `amount` 0 leaves them, 1 keeps
// only that product. The largest value keeps its level. `scratch` holds
// count values.
// audio thread; allocates nothing; never waits.
void DeharmonizeSpectrum(float* values, int32_t count, double amount, float* scratch);
