/*
 * Draws the random delays and coefficients of one channel's reverb engine from a build record, and
 * skips the work when nothing relevant changed. BuildReverbEngine counts what the processor tree
 * needs, or copies the counts of the previous channel, sizes the arrays, then fills them in turn:
 * input coefficients, output coefficients, delays. A channel with a predecessor can be blended
 * towards it by the width settings, so channels have to be built in order, each after the one it
 * is given as previous. The generators are seeded from the record and channel offset alone, which
 * makes a build repeatable.
 */
#include "dsp/reverbnet/YReverbBuilder.h"

#include "core/containers/YMergeSort.h"
#include "core/errors/YException.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "dsp/reverbnet/YReverbPrimes.h"

#include <algorithm>
#include <cmath>

namespace {

// An absolute tolerance, used to compare record fields, to treat a width as zero and to treat a
// delay scale as 1.
constexpr double kTolerance = 1e-10;
// Widths at or above this count as fully independent channels.
constexpr double kFullWidth = 0.9999999999;

bool SameReal(double a, double b) { return std::fabs(a - b) < kTolerance; }

// For example 2.5 gives 2 and 3.5 gives 4.
int64_t Nearest(double v) {
    // Ties to even, as the default rounding mode; saturated so that absurd
    // sizes from outside give the largest delay, not undefined conversions.
    const double r = std::nearbyint(v);
    // Written as a negated comparison so that NaN, which fails every ordering test, lands here as
    // well and becomes 0. The halved limits leave room for a caller to add an offset, as
    // DrawFreshDelays does with lo, without overflow.
    if (!(r > -9.0e15)) return r != r ? 0 : INT64_MIN / 2;
    if (r > 9.0e15) return INT64_MAX / 2;
    return static_cast<int64_t>(r);
}

template <typename T>
void SizeArray(YArray<T, 2, YArrayAligned>& array, int32_t count) {
    if (count <= 0) {
        array.Free();
        return;
    }
    array.SetCount(count);
}

// Widens without sign extension, so the 64-bit generator state starts with its upper half zero.
uint64_t Seed32(uint32_t seed) { return seed; }

// Deals the sorted values into sets: set l holds entries l, l + g, ...
template <typename T>
void DealIntoSets(T* values, int32_t count, int32_t sets) {
    // Integer division: values beyond sets * perSet keep their place at the end. With 7 values
    // 1..7 and 2 sets, perSet is 3 and the result is 1 3 5 2 4 6 7.
    const int32_t perSet = count / sets;
    // With one value per set the dealing would change nothing, and with none there is nothing to
    // deal.
    if (perSet <= 1) return;
    const int32_t dealt = sets * perSet;
    YArray<T> copy;
    copy.SetCount(dealt);
    std::copy(values, values + dealt, copy.Data());
    int32_t k = 0;
    for (int32_t l = 0; l < sets; ++l) {
        for (int32_t j = 0; j < perSet; ++j) {
            values[k++] = copy[l + j * sets];
        }
    }
}

// Sets of an order value, 1 for the plain orders.
int32_t SetsOf(int32_t order) {
    // Relies on the numbers behind the order constants: an ascending set order equals its number
    // of sets, and a descending one lies 4 above it, so 6 means 2 sets. Renumbering the constants
    // breaks this and the range tests below.
    if (order >= kReverbOrderUpSets2 && order <= kReverbOrderUpSets4) return order;
    if (order >= kReverbOrderDownSets2 && order <= kReverbOrderDownSets4) return order - 4;
    return 1;
}

bool IsDescending(int32_t order) { return order >= kReverbOrderDown && order <= kReverbOrderDownSets4; }
// Any value outside this range leaves the numbers in the order they were drawn.
bool IsOrdered(int32_t order) { return order >= kReverbOrderUp && order <= kReverbOrderDownSets4; }

void OrderCoefficients(float* values, int32_t count, int32_t order) {
    if (!IsOrdered(order)) return;
    if (IsDescending(order)) {
        MergeSort(values, count, SortByMagnitudeDescending{});
    } else {
        MergeSort(values, count, SortByMagnitudeAscending{});
    }
    DealIntoSets(values, count, SetsOf(order));
}

void OrderDelays(int32_t* values, int32_t count, int32_t order) {
    if (!IsOrdered(order)) return;
    if (IsDescending(order)) {
        MergeSort(values, count, [](int32_t left, int32_t right) { return right > left; });
    } else {
        MergeSort(values, count, SortAscending{});
    }
    DealIntoSets(values, count, SetsOf(order));
}

struct CoefficientDraw {
    double focusExponent;
    double width;
    int32_t order;
    uint32_t seedMask;
};

// Fills values with shaped draws, orders them, then blends them with the previous channel's.
// previous must hold at least as many values as this channel, which follows from the shared
// counts. Ordering comes before the blend, so entries pair up by rank when both channels are
// ordered.
void DrawCoefficients(YArray<float, 2, YArrayAligned>& values, const YArray<float, 2, YArrayAligned>* previous,
                      const CoefficientDraw& draw, uint32_t seed, uint32_t offset) {
    const int32_t count = values.GetCount();
    if (count == 0) return;
    // At zero width the channel is an exact copy, so neither drawing nor ordering is needed.
    if (previous != nullptr && draw.width < kTolerance) {
        std::copy(previous->begin(), previous->begin() + count, values.begin());
        return;
    }
    // A focus of 0 gives exponent 1 and leaves the draws as they are; 1 gives exponent 2 and pulls
    // them towards zero, so -0.5 becomes -0.25; -1 gives a square root and pushes them outwards.
    const double exponent = std::pow(2.0, draw.focusExponent);
    // The mask differs between input and output coefficients, so the two get separate sequences
    // from one seed.
    uint64_t random = Seed32(seed ^ offset ^ draw.seedMask);
    for (int32_t k = 0; k < count; ++k) {
        const double x = ReverbSymmetric(random);
        const double shaped = x == 0.0 ? 0.0 : std::copysign(std::pow(std::fabs(x), exponent), x);
        values[k] = std::clamp(static_cast<float>(shaped), -1.0f, 1.0f);
    }
    OrderCoefficients(values.Data(), count, draw.order);
    if (previous != nullptr && draw.width < kFullWidth) {
        for (int32_t k = 0; k < count; ++k) {
            const float p = (*previous)[k];
            // With a draw of 0.8, a previous value of 0.4 and width 0.25 the result is 0.5.
            values[k] = static_cast<float>((values[k] - p) * draw.width + p);
        }
    }
}

// Varies each of the previous channel's delays by a random ratio instead of drawing from the prime
// table. With x = 0.5 and w2 = 0.5 the factor is 2^0.25, so 1000 becomes 1189 before snapping. The
// results are not sorted again.
void DeriveDelays(YReverbEngineState& state, const YReverbEngineState& previous, uint32_t seed, uint32_t offset,
                  double w2) {
    uint64_t random = Seed32(seed ^ offset);
    for (int32_t k = 0; k < state.DelayLengths.GetCount(); ++k) {
        const double x = ReverbSymmetric(random);
        state.DelayLengths[k] = SnapReverbDelay(Nearest(previous.DelayLengths[k] * std::exp2(x * w2)));
    }
}

void DrawFreshDelays(YReverbEngineState& state, const YReverbBuildRecord& record, uint32_t seed, uint32_t offset) {
    // At 48 kHz a Size of 0.475 gives a scale of 1 and the primes are used as they are; at 96 kHz
    // a Size of 0.5 gives 2.1. Size 0 still leaves a scale of 0.05 there rather than zero.
    const double scale = (record.Nominal48k ? 1.0 : record.SampleRate / 48000.0) * (2.0 * record.Size + 0.05);
    const bool unscaled = std::fabs(scale - 1.0) < kTolerance;
    // Outside the documented 0..1 the range is clamped to the table.
    const auto tableIndex = [](double fraction) {
        return static_cast<int32_t>(std::clamp(fraction * kReverbPrimeRange, 0.0, double{kReverbPrimeCount - 1}));
    };
    const int32_t lo = tableIndex(record.DelayMin);
    const int32_t hi = tableIndex(record.DelayMax);
    const double exponent = std::pow(2.0, record.DelayFocusExponent);
    constexpr int32_t kSearchEnd = kReverbPrimeCount - 1;
    uint64_t random = Seed32(seed ^ offset);
    int32_t* delays = state.DelayLengths.Data();
    const int32_t count = state.DelayLengths.GetCount();
    for (int32_t k = 0; k < count; ++k) {
        const double x = ReverbUniform(random);
        // An exponent above 1 crowds the draws towards lo: with lo = 100, hi = 500, exponent 2 and
        // x = 0.5 the index is 200. If hi is below lo the difference is negative and the draw runs
        // downwards from lo.
        int64_t index = Nearest(std::pow(x, exponent) * (hi - lo)) + lo;
        index = std::clamp<int64_t>(index, 0, kSearchEnd);
        // Unique primes per channel. The search compares the prime with the
        // delays already stored, which are scaled when the scale is not 1:
        // equal delays can then result, a documented quirk kept for
        // reproducibility.
        if (index < kSearchEnd && k > 0) {
            // Walks upwards to the next unused prime. The table's last entry is accepted without a
            // test, which bounds the search.
            while (index < kSearchEnd &&
                   std::find(delays, delays + k, ReverbPrime(static_cast<int32_t>(index))) != delays + k) {
                ++index;
            }
        }
        const int32_t prime = ReverbPrime(static_cast<int32_t>(index));
        delays[k] = unscaled ? prime : SnapReverbDelay(Nearest(prime * scale));
    }
    OrderDelays(delays, count, record.DelayOrder);
}

// Moves freshly drawn delays linearly towards the previous channel's: 1200 against 1000 with w2 =
// 0.25 gives 1050 before snapping. It runs after DrawFreshDelays has ordered them, so delays are
// paired by their final position.
void PullDelays(YReverbEngineState& state, const YReverbEngineState& previous, double w2) {
    for (int32_t k = 0; k < state.DelayLengths.GetCount(); ++k) {
        const double q = previous.DelayLengths[k];
        state.DelayLengths[k] = SnapReverbDelay(Nearest((state.DelayLengths[k] - q) * w2 + q));
    }
}

// Catches a changed tree under an unchanged record. A different tree with the same three counts
// needs no new draws, because the draws never look at the tree itself.
bool SizesMatch(const YReverbEngineState& state) {
    return state.DelayLengths.GetCount() == state.Counts.DelayCount &&
           state.InputCoefficients.GetCount() == state.Counts.InputCoefficientCount &&
           state.OutputCoefficients.GetCount() == state.Counts.OutputCoefficientCount;
}

// Runs before Setup, so a refused tree has not been asked for its draw counts. Exactly reaching a
// limit is accepted.
void CheckTree(YReverbProcessor& root, const YReverbBuildRecord& record) {
    CheckReverbChannelCount(record);
    if (root.GetUnitCount(record) > kReverbMaxProcessors) {
        throw YException(YString(), "Algorithm with more than 4096 processors cannot be accepted."_ys, 0);
    }
    if (root.GetMatrixCost(record) > kReverbMaxMatrixCost) {
        throw YException(YString(), "Algorithm with more than 65536 feedback matrix weights cannot be accepted."_ys, 0);
    }
}

}  // namespace

void CheckReverbChannelCount(const YReverbBuildRecord& record) {
    if (record.ChannelCount > kReverbMaxChannels) {
        throw YException(YString(), "Engine with more than 64 channels cannot be accepted."_ys, 0);
    }
}

// Reals compare within kTolerance, flags and integers exactly. A field added to the record has to
// be added here too, or changing it alone would not trigger a rebuild. A NaN never equals itself,
// so such a record is rebuilt every time.
bool SameReverbBuildRecord(const YReverbBuildRecord& a, const YReverbBuildRecord& b) {
    return a.ChannelsUnrelated == b.ChannelsUnrelated && a.ChannelSeedsUnrelated == b.ChannelSeedsUnrelated &&
           a.Nominal48k == b.Nominal48k && a.Complexity == b.Complexity && SameReal(a.Length, b.Length) &&
           SameReal(a.SampleRate, b.SampleRate) && a.ChannelCount == b.ChannelCount && SameReal(a.Size, b.Size) &&
           a.Seed == b.Seed && SameReal(a.DelayFocusExponent, b.DelayFocusExponent) &&
           SameReal(a.InputFocusExponent, b.InputFocusExponent) &&
           SameReal(a.OutputFocusExponent, b.OutputFocusExponent) && SameReal(a.DelayWidth, b.DelayWidth) &&
           SameReal(a.InputWidth, b.InputWidth) && SameReal(a.OutputWidth, b.OutputWidth) &&
           SameReal(a.DelayMin, b.DelayMin) && SameReal(a.DelayMax, b.DelayMax) && a.DelayOrder == b.DelayOrder &&
           a.InputOrder == b.InputOrder && a.OutputOrder == b.OutputOrder && a.DampLowEnabled == b.DampLowEnabled &&
           a.DampHighEnabled == b.DampHighEnabled && SameReal(a.DampLowFrequency, b.DampLowFrequency) &&
           SameReal(a.DampHighFrequency, b.DampHighFrequency) && SameReal(a.DampLowQ, b.DampLowQ) &&
           SameReal(a.DampHighQ, b.DampHighQ) && SameReal(a.DampLowGain, b.DampLowGain) &&
           SameReal(a.DampHighGain, b.DampHighGain) && a.DampLowSparse == b.DampLowSparse &&
           a.DampHighSparse == b.DampHighSparse && SameReal(a.PitchShift, b.PitchShift);
}

double ReverbDecayPerSample(const YReverbBuildRecord& record) {
    // The result is an exponent per sample: exp(n * result) reaches exp(kReverbLn0001) after n =
    // SampleRate * Length samples, 96000 for 2 seconds at 48 kHz. The floor of one sample avoids
    // dividing by zero when Length is 0.
    return kReverbLn0001 / std::max(record.SampleRate * record.Length, 1.0);
}

void SeedReverbRandom(YReverbEngineState& state, const YReverbBuildRecord& record, int32_t offset) {
    // Without ChannelSeedsUnrelated every channel starts state.Random from the same value. The
    // coefficient and delay draws mix in the offset regardless of this flag.
    const uint32_t channelOffset = record.ChannelSeedsUnrelated ? static_cast<uint32_t>(offset) : 0u;
    state.Random = Seed32(channelOffset ^ static_cast<uint32_t>(record.Seed) ^ kReverbRandomSeedMask);
}

// Returns true when new values were drawn and false when the stored ones still hold. offset and
// previous are not part of that comparison, so a state should keep the same offset and predecessor
// from build to build.
bool BuildReverbEngine(YReverbEngineState& state, YReverbProcessor& root, const YReverbBuildRecord& record,
                       int32_t offset, const YReverbEngineState* previous) {
    // Rewinding and reseeding come before the early return because Bind consumes the coefficients
    // through cursors; a bind after an unchanged build has to start from the first value again.
    state.RewindCursors();
    const uint32_t seed = static_cast<uint32_t>(record.Seed);
    const uint32_t channelOffset = static_cast<uint32_t>(offset);
    SeedReverbRandom(state, record, offset);
    if (previous != nullptr) {
        // Only the channel without a predecessor checks the tree and runs Setup; the others need
        // arrays of the same sizes.
        state.Counts = previous->Counts;
    } else {
        CheckTree(root, record);
        state.Counts = YReverbDrawCounts{};
        root.Setup(record, state.Counts);
    }
    if (SameReverbBuildRecord(state.Record, record) && SizesMatch(state)) {
        return false;
    }
    SizeArray(state.DelayLengths, state.Counts.DelayCount);
    SizeArray(state.InputCoefficients, state.Counts.InputCoefficientCount);
    SizeArray(state.OutputCoefficients, state.Counts.OutputCoefficientCount);

    DrawCoefficients(state.InputCoefficients, previous ? &previous->InputCoefficients : nullptr,
                     {record.InputFocusExponent, record.InputWidth, record.InputOrder, kReverbInputSeedMask}, seed,
                     channelOffset);
    DrawCoefficients(state.OutputCoefficients, previous ? &previous->OutputCoefficients : nullptr,
                     {record.OutputFocusExponent, record.OutputWidth, record.OutputOrder, kReverbOutputSeedMask}, seed,
                     channelOffset);
    if (state.DelayLengths.GetCount() > 0) {
        // Squaring makes narrow delay widths finer: 0.5 acts as 0.25.
        const double w2 = record.DelayWidth * record.DelayWidth;
        // Related channels below full width vary the previous delays by ratio. Unrelated ones draw
        // afresh and are then pulled towards the previous channel. The first channel, and any at
        // full width, keeps its fresh draw.
        if (previous != nullptr && !record.ChannelsUnrelated && w2 < kFullWidth) {
            DeriveDelays(state, *previous, seed, channelOffset, w2);
        } else {
            DrawFreshDelays(state, record, seed, channelOffset);
            if (previous != nullptr && w2 < kFullWidth) {
                PullDelays(state, *previous, w2);
            }
        }
    }
    state.DecayPerSample = ReverbDecayPerSample(record);
    // Stored last: a build that fails on the way leaves a record that the
    // next build sees as changed.
    state.Record = record;
    return true;
}
