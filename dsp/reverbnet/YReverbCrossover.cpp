/*
 * Splits the signal into frequency bands, passes each band through its own child and adds the
 * results. Bind completes the split frequencies, designs the filters shared by all channels and
 * lays out each channel's filter memory. ProcessPiece then drives both forms, asking the virtual
 * IsChannelBound before it touches a filter and the virtual SplitBand for each band. The
 * linear-phase class replaces these two and builds its FIR bank from the same analog design. With
 * one child the filters are left out, and with none, or with an unbound channel, the input passes
 * through.
 */
#include "dsp/reverbnet/YReverbCrossover.h"

#include "dsp/reverbnet/YReverbParser.h"
#include "platform/ipp/Vector.h"

#include <algorithm>
#include <cmath>

namespace ipp = lh::platform::ipp;

namespace {

// log10 of the lowest and highest frequency the completion spreads over.
constexpr double kLogLowest = 1.3010299956639813;
constexpr double kLogHighest = 4.301029995663981;
// Slopes from here on take one more Linkwitz-Riley section pair per step.
constexpr int32_t kSecondOrderSlope = 12;
constexpr int32_t kSlopeStep = 24;
// Scratch of a crossover's level: every channel's band and sum, and the
// pointer sets its children see.
constexpr int32_t kBand = 0;
constexpr int32_t kSum = 1;
constexpr int32_t kBandSet = 0;
constexpr int32_t kSumSet = 1;

// Returns the channel's entry, first appending default-constructed ones up to it, so channels may
// be bound in any order.
template <typename T>
T& GrownEntry(YOwnedPointerArray<T>& array, int32_t channel) {
    while (array.GetCount() <= channel) array.Append(new T);
    return *array[channel];
}

}  // namespace

// A negative value marks a frequency as not given. Parsed ones are clamped to at least 20 Hz, so
// they can't be mistaken for it.
YReverbCrossover::YReverbCrossover() { std::fill(Frequencies, Frequencies + kMaxBands, -1.0); }

int32_t YReverbCrossover::SlopeSetting(int32_t slope) {
    if (slope < kSecondOrderSlope) return kSlope6A;
    if (slope < kSlopeStep) return kSlope12;
    // Integer division makes each setting cover a range: 24 to 47 give 3, 48 to 71 give 4, and 120
    // gives 7. Slopes from 12 to 23 were caught above.
    return std::min(slope / kSlopeStep + 2, static_cast<int32_t>(kSlope120));
}

void YReverbCrossover::ParseSlope(const YString& text, int32_t low) {
    int32_t slope = 0;
    if (!ReadReverbInteger(text, low, kMaxSlope, slope)) slope = low;
    Slope = slope;
}

void YReverbCrossover::ParseFrequencies(YString& text) {
    for (int32_t i = 0; i < kMaxBands; ++i) {
        // Drops the field in front before reading, so the caller must leave its own last field,
        // the slope or the FIR size, in the text.
        if (DropParameterField(text)) return;
        // A value that is no number reads as 0, as an empty field does.
        const double f = text.ToDouble();
        // The finite test comes first because a NaN would pass through the clamp. An empty field
        // ends up as 20 Hz and counts as given, so CompleteFrequencies doesn't fill it.
        Frequencies[i] = std::clamp(std::isfinite(f) ? f : 0.0, kMinFrequency, kMaxFrequency);
    }
}

void YReverbCrossover::ParseParameters(YString text) {
    ParseSlope(text, kMinSlope);
    ParseFrequencies(text);
}

int32_t YReverbCrossover::GetBandCount() const { return std::min(GetChildCount(), kMaxBands); }

// Expects at least two bands, which have bands - 1 split points, and fills them from the first
// missing one on. The results are stored, so a later Bind with the same bands finds nothing to do.
void YReverbCrossover::CompleteFrequencies(int32_t bands) {
    int32_t i = 0;
    while (i < bands - 1 && Frequencies[i] >= 0) ++i;
    if (i == bands - 1) return;
    const double low = i > 0 ? std::log10(Frequencies[i - 1]) : kLogLowest;
    const double span = kLogHighest - low;
    // One step more than there are missing points, which keeps the last one below 20 kHz. With
    // four bands and only 200 Hz given, span is 2 and steps is 3, so the others become about 928
    // and 4309 Hz.
    const int32_t steps = bands - i;
    for (int32_t j = i; j < bands - 1; ++j) Frequencies[j] = std::pow(10.0, low + (j - i + 1) * span / steps);
}

bool YReverbCrossover::DesignBands(const YReverbEngineState& state) {
    const int32_t bands = GetBandCount();
    if (bands < 2) return false;
    CompleteFrequencies(bands);
    Design.Design(bands, Frequencies, state.Record.SampleRate, SlopeSetting(Slope));
    return true;
}

void YReverbCrossover::Bind(int32_t channel, YReverbEngineState& state) {
    YReverbSerial::Bind(channel, state);
    if (!DesignBands(state)) return;
    YBandMatrix& matrix = GrownEntry(BandStates, channel);
    matrix.SetBandCount(GetBandCount());
    // Scratch is reserved here for the longest piece, so that processing needn't allocate.
    matrix.ReserveScratch(kReverbPieceMax);
    if (BandSignal.GetCount() < kReverbPieceMax) BandSignal.SetCount(kReverbPieceMax);
}

void YReverbCrossover::Reset() {
    YReverbSerial::Reset();
    for (YBandMatrix* matrix : BandStates) matrix->Silence();
}

void YReverbCrossover::TakeState(YReverbProcessor& old) {
    YReverbSerial::TakeState(old);
    // The cast relies on the old processor being of this same class.
    auto& previous = static_cast<YReverbCrossover&>(old);
    // Copied, where laid out alike: the old network may run on beside this
    // one while its sound fades out.
    const int32_t count = std::min(BandStates.GetCount(), previous.BandStates.GetCount());
    for (int32_t c = 0; c < count; ++c) BandStates[c]->CopyMemoriesFrom(*previous.BandStates[c]);
}

// The children's own delays aren't included.
int32_t YReverbCrossover::GetDelayLength(int32_t) const { return 0; }

bool YReverbCrossover::IsChannelBound(int32_t channel) const {
    // Compares the channel's layout with the current design, so a channel last bound for another
    // band count is passed through rather than filtered.
    return channel < BandStates.GetCount() && BandStates[channel]->GetBandCount() == Design.GetBandCount() &&
           BandSignal.GetCount() >= kReverbPieceMax;
}

void YReverbCrossover::SplitBand(int32_t channel, int32_t band, const float* input, float* output, int32_t n) {
    // All channels use this one buffer, so they must be split one after another, with n at most
    // kReverbPieceMax.
    double* signal = BandSignal.Data();
    ipp::Convert_32f64f(input, signal, n);
    Design.ProcessBand(*BandStates[channel], band, signal, signal, n);
    ipp::Convert_64f32f(signal, output, n);
}

void YReverbCrossover::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    ProcessPiece(channel, 1, false, &input, &output, n);
}

void YReverbCrossover::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (!JointChannels) {
        YReverbProcessor::ProcessChannels(inputs, outputs, n, channels);
        return;
    }
    ProcessPiece(0, channels, true, inputs, outputs, n);
}

void YReverbCrossover::ProcessPiece(int32_t firstChannel, int32_t count, bool joint, const float* const* inputs,
                                    float* const* outputs, int32_t n) {
    const int32_t bands = GetBandCount();
    // A single band is the whole signal: the child gets it in full length, without filters or
    // scratch.
    if (bands == 1) {
        if (joint)
            Children[0]->ProcessChannels(inputs, outputs, n, count);
        else
            Children[0]->ProcessChannel(firstChannel, inputs[0], outputs[0], n);
        return;
    }
    bool bound = bands >= 2 && Scratch != nullptr;
    for (int32_t k = 0; k < count && bound; ++k) bound = IsChannelBound(firstChannel + k);
    if (!bound) {
        // No bands, or a channel the owner has not bound: pass through.
        for (int32_t k = 0; k < count; ++k) CopyReverbSamples(inputs[k], outputs[k], n);
        return;
    }
    float** split = Scratch->Pointers(ScratchLevel, kBandSet);
    float** sums = Scratch->Pointers(ScratchLevel, kSumSet);
    for (int32_t k = 0; k < count; ++k) {
        // One channel at a time uses channel 0's buffers.
        split[k] = ScratchBuffer(kBand, joint ? k : 0);
        sums[k] = ScratchBuffer(kSum, joint ? k : 0);
    }
    for (int32_t done = 0; done < n;) {
        const int32_t piece = std::min(n - done, kReverbPieceMax);
        for (int32_t b = 0; b < bands; ++b) {
            for (int32_t k = 0; k < count; ++k) SplitBand(firstChannel + k, b, inputs[k] + done, split[k], piece);
            // Band 0 goes straight into the sums, which therefore need no clearing. The other
            // bands are processed in place and added afterwards.
            float* const* target = b == 0 ? sums : split;
            if (joint)
                Children[b]->ProcessChannels(split, target, piece, count);
            else
                Children[b]->ProcessChannel(firstChannel, split[0], target[0], piece);
            if (b > 0)
                for (int32_t k = 0; k < count; ++k) ipp::Add_32f_I(split[k], sums[k], piece);
        }
        // Outputs last: they may be the inputs.
        for (int32_t k = 0; k < count; ++k) ipp::Copy_32f(sums[k], outputs[k] + done, piece);
        done += piece;
    }
}

int32_t YReverbCrossoverLP::FirLength(int32_t firSize, double sampleRate) {
    const double taps = sampleRate * kFirSizeRatePerHz * firSize;
    // Held in range before the conversion, so an extreme rate can't overflow the integer. A size
    // of 512 gives 1024 taps at 96 kHz; at 44.1 kHz it gives 470, which becomes 512 again.
    const double held = std::clamp(taps, 0.0, static_cast<double>(YLinearPhaseCrossover::kMaxKernelLength));
    return NearestPowerOfTwoLength(static_cast<int32_t>(std::nearbyint(held)));
}

void YReverbCrossoverLP::ParseParameters(YString text) {
    // This class's own minimum of 12 applies here, not the base's 6.
    ParseSlope(text, kMinSlope);
    // Without a second field FirSize keeps its default of 512, whereas a field that can't be read
    // gives 64.
    if (DropParameterField(text)) return;
    int32_t size = 0;
    if (!ReadReverbInteger(text, kMinFirSize, kMaxFirSize, size)) size = kMinFirSize;
    FirSize = size;
    ParseFrequencies(text);
}

void YReverbCrossoverLP::Bind(int32_t channel, YReverbEngineState& state) {
    // Calls the serial Bind directly, so the base's double-precision band states are never created
    // for this class.
    YReverbSerial::Bind(channel, state);
    if (!DesignBands(state)) return;
    BankKey key;
    key.bands = GetBandCount();
    key.slope = SlopeSetting(Slope);
    key.length = FirLength(FirSize, state.Record.SampleRate);
    key.rate = state.Record.SampleRate;
    // Copied after DesignBands has completed the frequencies. Entries past the last split point
    // stay 0 in every key, so unused frequencies can't trigger a rebuild.
    std::copy(Frequencies, Frequencies + key.bands - 1, key.frequencies);
    if (!(key == Built)) {
        FirBank.DesignFromAnalog(Design, key.length);
        Built = key;
    }
    GrownEntry(FirStates, channel).Prepare(FirBank);
}

void YReverbCrossoverLP::TakeState(YReverbProcessor& old) {
    YReverbCrossover::TakeState(old);
    auto& previous = static_cast<YReverbCrossoverLP&>(old);
    // Queued samples only fit a bank with the same key; otherwise the filters start without the
    // old history, though the children have already taken theirs.
    if (!(previous.Built == Built)) return;
    const int32_t count = std::min(FirStates.GetCount(), previous.FirStates.GetCount());
    for (int32_t c = 0; c < count; ++c) FirStates[c]->CopyFrom(*previous.FirStates[c]);
}

void YReverbCrossoverLP::Reset() {
    YReverbCrossover::Reset();
    for (YBandBufferArray* states : FirStates) states->Reset();
}

// Below two bands the signal bypasses the bank, so its latency doesn't apply.
int32_t YReverbCrossoverLP::GetDelayLength(int32_t) const { return GetBandCount() >= 2 ? FirBank.GetLatency() : 0; }

bool YReverbCrossoverLP::IsChannelBound(int32_t channel) const {
    return channel < FirStates.GetCount() && FirStates[channel]->GetCount() == FirBank.GetBandCount();
}

void YReverbCrossoverLP::SplitBand(int32_t channel, int32_t band, const float* input, float* output, int32_t n) {
    FirStates[channel]->ProcessBand(FirBank, band, input, output, n);
}
