#pragma once
// The IIR crossover: for every crossover point a high-pass, a low-pass and
// an all-pass cascade, the rule that says which cascades band b passes
// through, and the per-channel filter memory YBandMatrix those passes use.
// The multiband base runs the bands in single precision, the reverb
// network's crossover in double precision; both run the same chains on the
// same matrix slots.
#include "core/containers/YArray.h"
#include "simd/biquad/YBiquad.h"

#include <cstdint>

// Up to five sections of one crossover cascade, and how many are designed.
struct YBiquadCascade {
    static constexpr int32_t kMaxSections = 5;
    YBiquad Sections[kMaxSections];
    int32_t Count = kMaxSections;
};

// Slope settings of the crossover, in the order of their names.
enum YCrossoverSlope : int32_t {
    kSlope6A = 0,  // first-order bilinear pair, bands sum to the input
    kSlope6B = 1,  // first-order one-pole pair, bands sum to the input
    kSlope12 = 2,  // second order, Q 0.5, odd bands negated
    kSlope24 = 3,  // Linkwitz-Riley of twice the Butterworth order from here on
    kSlope48 = 4,
    kSlope72 = 5,
    kSlope96 = 6,
    kSlope120 = 7,
};

// Memories of one cascade pass: four doubles per section.
struct YBandSlot {
    BiquadState Sections[YBiquadCascade::kMaxSections];
};

// The filter memory of one channel: four rows of n slots per band (slot
// (4b + k) n + j is row k, position j of band b) and the scratch that
// carries the remainder (first order) or the all-pass chain (second order
// and up) from one band's extraction to the next within a block.
class YBandMatrix {
public:
    // Six bands lay out 4 x 6 x 6 slots inside the object.
    static constexpr int32_t kInlineSlots = 144;

    // Nothing when n is the current band count; otherwise lays out 4 n n
    // slots, all zeroed (a change of band count silences every memory).
    // set-up thread; allocates above kInlineSlots slots. On the audio
    // thread it allocates nothing and never waits as long as the band count
    // is the one the set-up laid out.
    void SetBandCount(int32_t n);
    // Sizes the scratch for blocks of up to maxBlock samples, so that band
    // extraction never allocates.
    // set-up thread; allocates
    void ReserveScratch(int32_t maxBlock);
    // Zeroes every memory, keeping the layout: the next block starts from
    // silent filters.
    // audio thread; allocates nothing; never waits
    void Silence();
    // Takes other's memories where both are laid out alike (the scratch
    // carries nothing from one block to the next); other keeps its own.
    // audio thread; allocates nothing; never waits
    void CopyMemoriesFrom(const YBandMatrix& other);
    // Zeroes and releases the table and the scratch (band count 0).
    // set-up thread; frees
    void Free();

    int32_t GetBandCount() const { return BandCount; }
    int32_t GetSlotCount() const { return Slots.GetCount(); }
    int32_t GetSlotCapacity() const { return Slots.GetCapacity(); }
    bool IsInline() const { return Slots.IsInline(); }
    BiquadState* Slot(int32_t index) { return Slots[index].Sections; }

    // The scratch of the run's sample type, at least n long; grows (and so
    // allocates) only beyond what ReserveScratch sized.
    float* ScratchFor(float*, int32_t n);
    double* ScratchFor(double*, int32_t n);

private:
    YArray<YBandSlot, kInlineSlots> Slots;
    YArray<float, 0, YArrayAligned> FloatScratch;
    YArray<double, 0, YArrayAligned> DoubleScratch;
    int32_t BandCount = 0;
};

class YCrossoverAnalog {
public:
    // Bands the crossover takes; a band chain lists at most
    // 2 x kMaxSections sections for each of the kMaxBands - 1 points.
    static constexpr int32_t kMaxBands = 32;
    static constexpr int32_t kMaxChainSections = 2 * YBiquadCascade::kMaxSections * kMaxBands;

    YCrossoverAnalog() = default;
    YCrossoverAnalog(const YCrossoverAnalog&) = delete;
    YCrossoverAnalog& operator=(const YCrossoverAnalog&) = delete;

    // Designs the cascades of bandCount - 1 points (Hz, ascending) for the
    // slope; bandCount is held to 1..kMaxBands and the slope to 0..7.
    // Nothing is designed below two bands.
    // set-up thread; allocates
    void Design(int32_t bandCount, const double* frequencies, double sampleRate, int32_t slope);

    // Extracts band b of the input into output (they may be the same
    // buffer). The bands of a channel must be extracted in ascending order
    // 0 .. n - 1 with the same input in every block: the matrix's scratch
    // carries the signal from one band to the next.
    // audio thread; allocates nothing; never waits, once the matrix's band
    // count and scratch are laid out (SetBandCount, ReserveScratch).
    void ProcessBand(YBandMatrix& matrix, int32_t band, const float* input, float* output, int32_t count);
    void ProcessBand(YBandMatrix& matrix, int32_t band, const double* input, double* output, int32_t count);

    // Band b's chain without its all-pass source, from input to output in
    // one pass: the impulse response a linear-phase design starts from.
    // set-up thread; allocates (the matrix's table)
    void ComputeBandResponse(YBandMatrix& matrix, int32_t band, const float* input, float* output, int32_t count);
    void ComputeBandResponse(YBandMatrix& matrix, int32_t band, const double* input, double* output, int32_t count);

    // The all-pass cascades AP_0 .. AP_(n-2) in one pass with the memories
    // of row 1 of band `row` (row 1 is used by no band chain): what the
    // bands would sum to, for a signal that bypasses the split. First-order
    // slopes need no alignment and copy.
    // audio thread; allocates nothing; never waits, once the matrix's band
    // count is laid out.
    void RunAllPass(YBandMatrix& matrix, int32_t row, const float* input, float* output, int32_t count);

    int32_t GetBandCount() const { return BandCount; }
    int32_t GetSlope() const { return Slope; }
    const YBiquadCascade& GetHighPass(int32_t point) const { return *HighPass[point]; }
    const YBiquadCascade& GetLowPass(int32_t point) const { return *LowPass[point]; }
    const YBiquadCascade& GetAllPass(int32_t point) const { return *AllPass[point]; }

private:
    template <typename Sample>
    void RunBand(YBandMatrix& matrix, int32_t band, const Sample* input, Sample* output, int32_t count,
                 bool withAllPass);

    YOwnedPointerArray<YBiquadCascade> HighPass;
    YOwnedPointerArray<YBiquadCascade> LowPass;
    YOwnedPointerArray<YBiquadCascade> AllPass;
    int32_t BandCount = 0;
    int32_t Slope = kSlope24;
};

// Keeps crossover points usable at the sample rate: each within
// kMinCrossoverHz .. kMaxCrossoverRatio x rate (and 20 kHz), each above
// the one before it by at least kMinCrossoverStep. Points that would not
// ascend otherwise crowd the top of the range.
// set-up thread; allocates nothing
inline constexpr double kMinCrossoverHz = 20.0;
inline constexpr double kMaxCrossoverHz = 20000.0;
inline constexpr double kMaxCrossoverRatio = 0.45;
inline constexpr double kMinCrossoverStep = 1.0001;
void LimitCrossoverPoints(double* frequencies, int32_t count, double sampleRate);
