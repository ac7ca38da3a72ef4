#pragma once
// The FIR crossover: one linear-phase band filter (YFilter's linear-phase
// part) per band, designed from windowed-sinc low-passes (Linear-phase,
// Hybrid) or from the magnitudes of the IIR crossover's bands (Analog LP),
// all centred alike so that every band has the same latency. The
// per-channel run states live in YBandBufferArray, one per band.
#include "core/containers/YArray.h"
#include "dsp/fft/YFFT.h"
#include "dsp/multiband/YCrossoverAnalog.h"
#include "dsp/resampling/YFilter.h"

#include <cstdint>

class YLinearPhaseCrossover {
public:
    // Kernel lengths the designs take: 120 dB/oct Analog LP at 384 kHz asks
    // for 8192 x 8 taps, so the transform (twice the kernel) stays within
    // the FFT's 2^17.
    static constexpr int32_t kMinKernelLength = 4;
    static constexpr int32_t kMaxKernelLength = 1 << 16;

    YLinearPhaseCrossover() = default;
    YLinearPhaseCrossover(const YLinearPhaseCrossover&) = delete;
    YLinearPhaseCrossover& operator=(const YLinearPhaseCrossover&) = delete;

    // Kernel length a of Linear-phase and Hybrid (2048 taps per 48 kHz),
    // and L of Analog LP for a slope (2048 up to 48 dB/oct at 48 kHz,
    // doubling with the slope), both the nearest power of two.
    // allocates nothing
    static int32_t LinearPhaseLength(double sampleRate);
    static int32_t AnalogLinearPhaseLength(int32_t slope, double sampleRate);

    // Band filters from windowed-sinc low-passes of a / 2 + 1 taps at the
    // points (Hz, ascending): band k is LP_k convolved with the complement
    // of LP_(k-1); Hybrid limits each point's transition to its frequency.
    // length a: a power of two, held to kMinKernelLength..kMaxKernelLength.
    // set-up thread; allocates
    void DesignLinearPhase(int32_t bandCount, const double* frequencies, double sampleRate, int32_t length,
                           bool hybrid);
    // Band filters of L taps with the magnitude responses of the designed
    // IIR crossover's bands and linear phase, centred at L / 2.
    // set-up thread; allocates
    void DesignFromAnalog(YCrossoverAnalog& analog, int32_t length);

    // (L + N) / 2 of band filter 0: the same delay for every band; 0 before
    // any design.
    // allocates nothing
    int32_t GetLatency() const;
    int32_t GetBandCount() const { return BandCount; }
    YFilter& GetFilter(int32_t band) { return *Filters[band]; }
    const YFilter& GetFilter(int32_t band) const { return *Filters[band]; }

private:
    void ResizeFilters(int32_t count);

    YOwnedPointerArray<YFilter> Filters;
    int32_t BandCount = 0;
    YFFTDouble DesignTransform;
    YArray<double, 0, YArrayAligned> DesignResponse;
};

// The run states of the band filters for one channel, one per band.
class YBandBufferArray {
public:
    // Holds one state per band of the crossover, each sized for its band
    // filter. A state whose transform size changed with the design is
    // re-primed (its queues start again with N / 2 zeros), so that a
    // redesign without reset never leaves a state short of samples; the
    // others keep running.
    // set-up thread; allocates
    void Prepare(YLinearPhaseCrossover& crossover);
    // Whether every state is laid out for the crossover's band filters, so
    // that they run it without a new Prepare. allocates nothing
    bool IsPreparedFor(const YLinearPhaseCrossover& crossover) const;
    // Restarts every state, keeping its memory.
    // audio thread; allocates nothing; never waits
    void Reset();
    // Deletes every state.
    // set-up thread; frees
    void Clear() { States.Clear(false, true); }
    // Takes other's running states, band by band where they are laid out
    // alike; other keeps its own. audio thread; allocates nothing; never waits
    void CopyFrom(const YBandBufferArray& other);

    int32_t GetCount() const { return States.GetCount(); }
    YLinearPhaseState& operator[](int32_t band) { return *States[band]; }

    // Filters band b of the input with its band filter and state (input
    // and output may be the same buffer).
    // audio thread; allocates nothing; never waits, once Prepare has run
    // for the current design.
    void ProcessBand(YLinearPhaseCrossover& crossover, int32_t band, const float* input, float* output, int32_t count);

private:
    YOwnedPointerArray<YLinearPhaseState> States;
};
