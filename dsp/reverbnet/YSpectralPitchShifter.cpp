/*
 * Shifts pitch by moving the region around each spectral peak to a scaled bin and rebuilding the
 * spectrum from magnitudes and running phases. OnSpectrum analyses a frame, clears it and has
 * ShiftSpectrum refill it. Phases carries each bin's output phase to the next frame, and
 * TakeRunning hands it to another instance of equal size. Setup must size the arrays first, as
 * OnSpectrum leaves a frame untouched when their counts do not match.
 */
#include "dsp/reverbnet/YSpectralPitchShifter.h"

#include "dsp/analysis/FindPeaks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kTolerance = 1e-10;

template <typename Array>
void SizeZeroed(Array& a, int32_t n) {
    a.SetCount(0);
    a.SetCount(std::max(n, 0));
}

// The phase wrapped into [-pi, pi] by whole turns.
double WrapPhase(double phi) {
    // Example: 4.0 / pi truncates to 1, (1 + 1) / 2 is one turn, and the result is about -2.28.
    if (phi > 0.0) return phi - kTwoPi * static_cast<double>((static_cast<int64_t>(phi / kPi) + 1) / 2);
    return phi + kTwoPi * static_cast<double>((static_cast<int64_t>(-phi / kPi) + 1) / 2);
}

}  // namespace

void YSpectralPitchShifter::Setup() {
    YFFTProcessor::Setup();
    Detector.SetupFrame(Overlap, SampleRate, FrameSize);
    const int32_t bins = FrameSize / 2;
    SizeZeroed(Envelope, bins);
    // A peak stands above two neighbours on each side: at most one in three.
    SizeZeroed(Peaks, bins / 3 + 1);
    // One entry more than Peaks, since region i ends where region i + 1 starts.
    SizeZeroed(RegionBounds, bins / 3 + 2);
    SizeZeroed(SavedPhases, bins);
    SizeZeroed(OutMagnitude, bins);
    PeakCount = 0;
    // An unchanged bin count keeps the running phases through a repeated Setup.
    if (Phases.GetCount() != bins) ResetSynthesis(FrameSize);
}

void YSpectralPitchShifter::SetSampleRate(double sampleRate) {
    SampleRate = sampleRate;
    Update();
    Detector.SetupFrame(Overlap, SampleRate, FrameSize);
}

void YSpectralPitchShifter::ResetSynthesis(int32_t frameSize) {
    SizeZeroed(Phases, frameSize / 2);
    Fresh = false;
}

bool YSpectralPitchShifter::TakeRunning(const YSpectralPitchShifter& from) {
    const YArray<double, 0, YArrayAligned>& previous = from.Detector.PreviousPhases;
    // The counts are compared before TakeStream runs, so a mismatch returns with nothing taken
    // over.
    if (Phases.GetCount() != from.Phases.GetCount() || Detector.PreviousPhases.GetCount() != previous.GetCount() ||
        !TakeStream(from))
        return false;
    std::copy(from.Phases.begin(), from.Phases.end(), Phases.begin());
    std::copy(previous.begin(), previous.end(), Detector.PreviousPhases.begin());
    Fresh = from.Fresh;
    return true;
}

void YSpectralPitchShifter::OnSpectrum(int32_t n, float* spectrum) {
    const int32_t bins = n / 2;
    if (bins < 5 || Detector.Magnitudes.GetCount() != bins || Phases.GetCount() != bins ||
        OutMagnitude.GetCount() != bins) {
        return;
    }
    Detector.ComputeBinFrequencies(spectrum, 0, bins);
    const int32_t room = Peaks.GetCount();
    PeakCount = FindPeaks(Detector.Magnitudes.Data(), bins, Peaks.Data(), RegionBounds.Data(), room);
    SmoothCurve(Detector.Magnitudes.Data(), Envelope.Data(), bins, SampleRate);
    std::fill(spectrum, spectrum + n, 0.0f);
    ShiftSpectrum(spectrum);
}

void YSpectralPitchShifter::ShiftSpectrum(float* spectrum) {
    const int32_t bins = Phases.GetCount();
    const double a = PitchRatio;
    // With amount 0 and ratio 1 the envelope index below equals j and the factor is 1, so the work
    // is skipped.
    const bool formants = std::fabs(ShapeAmount) >= kTolerance || std::fabs(SpreadRatio - 1.0) >= kTolerance;
    const float* magnitudes = Detector.Magnitudes.Data();
    const float* inPhases = Detector.Phases.Data();
    const double* trueFrequencies = Detector.BinFrequencies.Data();
    const float* envelope = Envelope.Data();
    double* out = OutMagnitude.Data();
    std::fill(out, out + bins, 0.0);
    // A quiet frame only sets the mark; the next loud one clears the phases once and starts
    // accumulating anew.
    if (Detector.MaxMagnitude < kLoudMagnitude) {
        Fresh = true;
    } else if (Fresh) {
        Fresh = false;
        std::fill(Phases.begin(), Phases.end(), 0.0);
    }
    // Shifting down, targets lie below their sources: new phases go into a
    // copy while the old ones are still read.
    const bool readSaved = a < 1.0;
    if (readSaved) std::copy(Phases.begin(), Phases.end(), SavedPhases.begin());
    const double* oldPhases = Phases.Data();
    double* newPhases = readSaved ? SavedPhases.Data() : Phases.Data();
    const double hopPhase = Detector.PhaseAdvance;
    for (int32_t i = 0; i < PeakCount; ++i) {
        const int32_t p = Peaks[i];
        const double f = trueFrequencies[p];
        int32_t s = RegionBounds[i], e = RegionBounds[i + 1];
        if (p * a < 1.0) break;
        const int32_t t = static_cast<int32_t>(std::rint(p * a));
        const int32_t shift = t - p;
        // The whole region is dropped if its end would pass the last bin, which keeps target a
        // valid index.
        if (e + shift > bins) break;
        if (e + shift <= 0) continue;
        if (f > f * a) {
            // Shifting down keeps only the part of the region near the peak.
            const double d = f * a / std::max(f, 1.0);
            s = p + static_cast<int32_t>(std::rint((s - p) * d));
            e = p + static_cast<int32_t>(std::rint((e - p) * d));
        }
        // The advance is counted in bins, t plus the offset of f * a from it, then scaled to one
        // hop. Using f * a keeps the rounding of t from detuning the peak.
        const double phi =
            WrapPhase(((f * a - Detector.BinWidth * t) * Detector.SamplesPerHertz + t) * hopPhase + oldPhases[t]);
        // One turn for the whole region preserves the phase differences between its bins and the
        // peak.
        const double turn = phi - inPhases[p];
        for (int32_t j = s; j < e; ++j) {
            const int32_t target = j + shift;
            if (target < 1) continue;
            double m = magnitudes[j];
            if (formants) {
                // With SpreadRatio 1, amount 0 reads the envelope at the source bin and 1 at the
                // target; j = 100, target = 150 and amount 0.5 read bin 125.
                const int32_t k = std::clamp(
                    static_cast<int32_t>(std::trunc(((target - j) * ShapeAmount + j) * SpreadRatio)), 0, bins - 1);
                // A silent source envelope has nothing to reshape.
                if (envelope[j] > kQuietEnvelope) m *= std::min(envelope[k] / envelope[j], kMaxEnvelopeRatio);
            }
            // Where shifted regions overlap, the stronger bin wins along with its phase; the two
            // are not summed.
            if (m > out[target]) {
                out[target] = m;
                newPhases[target] = inPhases[j] + turn;
            }
        }
    }
    // Bins without a new target keep their old phase, because SavedPhases began as a copy.
    if (readSaved) std::copy(SavedPhases.begin(), SavedPhases.end(), Phases.begin());
    // Bin 0 is left out, so its two values stay at the zero OnSpectrum wrote.
    for (int32_t k = 1; k < bins; ++k) {
        if (out[k] == 0.0) continue;
        spectrum[2 * k] += static_cast<float>(out[k] * std::cos(Phases[k]));
        spectrum[2 * k + 1] += static_cast<float>(out[k] * std::sin(Phases[k]));
    }
}
