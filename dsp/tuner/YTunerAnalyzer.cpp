/*
 * Turns pitches and spectra into note names and tuning deviations. The mono engine lets its
 * detector follow one pitch under a lock, and GetNote converts the latest pitch on request. The
 * poly engine takes each spectrum, collects its peaks as partials in ascending order, and matches
 * the strings to them one after another; partials claimed by one string are marked and weigh less
 * for the next. Results go to relaxed atomics that the display reads. SetSampleRate must run
 * before feeding, and UpdateNoteFrequencies after a change of notes or reference frequency.
 */
#include "dsp/tuner/YTunerAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "core/containers/YMergeSort.h"
#include "core/text/NumberText.h"
#include "dsp/analysis/FindPeaks.h"
#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorMath.h"

namespace ipp = lh::platform::ipp;

namespace {

// 12 / ln 2: semitones per unit of natural logarithm.
constexpr double kSemitonesPerLn = 17.31234049066756;
// Semitone offset that keeps the note index positive down to far below
// audible pitches and puts A4 (note 69) at 105 octaves + 9 semitones.
constexpr double kNoteIndexOfA4 = 105 * 12 + 9;
// A4 has index 1269: 1269 / 12 = 105 with remainder 9, which names A, and 105 - 101 gives octave
// 4.
constexpr int32_t kOctaveOffset = 101;
// Note indexes beyond this are no pitch any detector yields.
constexpr double kMaxNoteIndex = 1.0e6;
// Larger than any distance or deviation sum met in practice, so the first candidate is taken.
constexpr double kNoMatch = 1.7e308;
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The reference frequency the engines use: the settings' value limited to
// its range, whatever the owner wrote into the record.
double BaseFrequencyOf(const YTunerSettingsValues& s) {
    const double f = s.BaseFrequency;
    return std::isfinite(f)
               ? std::clamp(f, YTunerSettingsValues::kMinBaseFrequency, YTunerSettingsValues::kMaxBaseFrequency)
               : YTunerSettingsValues().BaseFrequency;
}

}  // namespace

int32_t NearestFrameSize(double a) {
    // NaN and negative sizes give 0. The next test also keeps the conversion to an integer in
    // range.
    if (!(a >= 0)) return 0;
    if (a >= kMaxFFTFrameSize) return kMaxFFTFrameSize;
    const auto size = static_cast<int32_t>(a);
    if (size < 3) return size;
    int32_t p = 1;
    while (p < size) p <<= 1;
    // p is the power of two at or above size. For 5000 the distances are 3192 to 8192 and 904 to
    // 4096, so 4096 is taken; 6144 lies midway and also gives 4096.
    return std::abs(p - size) < std::abs(p / 2 - size) ? p : p / 2;
}

bool NoteOfPitch(double pitch, double baseFrequency, double& deviation, YString& text) {
    if (!(pitch > 0) || !(baseFrequency > 0)) return false;
    // With a reference of 440, a pitch of 445 gives x = 1269.196: the note is A4 and the deviation
    // 0.196.
    const double x = std::log(pitch / baseFrequency) * kSemitonesPerLn + kNoteIndexOfA4;
    // Rejects an infinite pitch, and keeps the index from going negative, which would break the
    // remainder used for the name.
    if (!(x >= 0 && x <= kMaxNoteIndex)) return false;
    const double n = std::nearbyint(x);
    const auto note = static_cast<int32_t>(n);
    deviation = x - n;
    text = YString::Literal(kNoteNames[note % 12]);
    text += IntToText(note / 12 - kOctaveOffset, 10, 0, u' ');
    return true;
}

// ---------------------------------------------------------------- mono

YTunerPitchAnalyzer::YTunerPitchAnalyzer() {
    Overlap = kOverlap;
    Detector.LevelThreshold = kLevelThreshold;
    Detector.StabilizationTime = kStabilizationTime;
    Detector.Smoothness = kSmoothness;
    Detector.HarmonicCount = kRefinementHarmonics;
}

void YTunerPitchAnalyzer::SetSampleRate(double rate) {
    YScopedLock hold(Lock);
    // Returning before any change keeps the previous set-up usable after a bad rate.
    if (!(rate >= 1) || !std::isfinite(rate)) return;
    const double frame = Settings->HighAccuracy ? kHighAccuracyFrameAt48k : kFrameAt48k;
    // At 44100 the normal frame scales to 15053 and becomes 16384 again. A changed HighAccuracy
    // takes effect through this call, as ApplySettings leaves the frame alone.
    const int32_t n = NearestFrameSize(std::rint(std::min(rate / 48000 * frame, 2.0 * kMaxFFTFrameSize)));
    if (n != FrameSize) {
        FrameSize = n;
        YFFTAnalyzer::Setup();
    }
    // Runs even when the frame size is unchanged, because the rate may differ; only the
    // transform's set-up can be skipped.
    Detector.SetupFrame(Overlap, rate, n);
    Reset();
}

void YTunerPitchAnalyzer::ApplySettings() {
    // Limits a copy, so the owner's record keeps what was written into it. Preparing the values
    // before taking the lock keeps the audio thread's wait short.
    YTunerSettingsValues v = *Settings;
    v.Limit();
    const double stabilization =
        std::isfinite(v.Stabilization) ? std::clamp(v.Stabilization, 0.0, kMaxStabilization) : kStabilizationTime;
    YScopedLock hold(Lock);
    Detector.MinFrequency = v.MinFrequency;
    Detector.MaxFrequency = v.MaxFrequency;
    Detector.StabilizationTime = stabilization;
    Detector.DetectionMode = v.PitchDetectionMode;
    // The updates follow the assignments and stay under the same lock, so no frame is analysed
    // between new fields and the values derived from them.
    Detector.UpdateStabilization();
    Detector.UpdateSmoothing();
    Detector.UpdateBinRange();
}

void YTunerPitchAnalyzer::FeedLocked(const float* samples, int32_t count) {
    YScopedLock hold(Lock);
    Feed(samples, count);
}

bool YTunerPitchAnalyzer::GetNote(double& pitch, double& deviation, YString& text) {
    {
        // Just the read is locked: building the text allocates, and the audio thread should not
        // wait for that in FeedLocked. pitch is written even when the result is false.
        YScopedLock hold(Lock);
        pitch = Detector.Pitch;
    }
    if (!(pitch > 0)) return false;
    return NoteOfPitch(pitch, BaseFrequencyOf(*Settings), deviation, text);
}

// ---------------------------------------------------------------- poly

YTunerAnalyzer::YTunerAnalyzer() {
    FrameSize = 0;
    Overlap = kOverlap;
    UpdateNoteFrequencies();
}

void YTunerAnalyzer::UpdateNoteFrequencies() {
    const double base = BaseFrequencyOf(*Settings);
    for (int32_t i = 0; i < kStrings; ++i) {
        const int32_t note = std::min(Settings->Notes[i], YTunerSettingsValues::kHighestNote);
        // Note 69 gives the reference itself; note 40 at 440 gives 82.41 Hz. A negative note marks
        // a string as unused, and AnalyzeSpectrum skips its -1.
        NoteFrequency[i] = note >= 0 ? base * std::pow(2.0, (note - 69) / 12.0) : -1.0;
    }
}

void YTunerAnalyzer::SetSampleRate(double rate) {
    // An unusable rate becomes 0 and leads to frame size 0, with which AnalyzeSpectrum returns at
    // once.
    SampleRate = std::isfinite(rate) && rate > 0 ? rate : 0.0;
    FrameSize = NearestFrameSize(std::rint(std::min(SampleRate * kFrameSeconds, 2.0 * kMaxFFTFrameSize)));
    YFFTAnalyzer::Setup();
    Reset();
    Detector.MinFrequency = YTunerSettingsValues::kLowestFrequency;
    Detector.MaxFrequency = YTunerSettingsValues::kHighestFrequency;
    Detector.ProductPasses = 0;
    Detector.Setup(kOverlap, SampleRate, FrameSize);
}

void YTunerAnalyzer::ClearDetected() {
    // Clears the flags alone; the deviations and last medians keep their values.
    for (auto& d : Detected) d.store(false, std::memory_order_relaxed);
}

// The spectral peaks of the frame, from the lowest bin up, that reach the
// level threshold relative to the loudest; -1 for a frame too quiet to
// analyse.
int32_t YTunerAnalyzer::CollectPartials(const float* spectrum, Partial* partials) {
    // Writes into the detector's own work arrays, so the caller must have checked their sizes, as
    // AnalyzeSpectrum does.
    YPitchDetector& d = Detector;
    const int32_t half = d.FrameSize / 2;
    d.ComputeBinFrequencies(spectrum, 1, half);
    const float* m = d.Magnitudes.Data();
    const int32_t peaks = FindPeaks(m, half, d.PeakBins.Data(), d.ValleyBins.Data(), half - 1);
    const int32_t* bins = d.PeakBins.Data();
    float loudest = 0;
    for (int32_t j = 0; j < peaks; ++j) loudest = std::max(loudest, m[bins[j]]);
    if (peaks == 0 || loudest < kLevelFloor) return -1;
    // With a setting of 0.01 and a loudest peak of 200, peaks below 2 are dropped.
    const double threshold = Settings->LevelThreshold * loudest;
    int32_t count = 0;
    // When there are more than kMaxPartials peaks, the lowest ones are kept, since the bins are
    // scanned upwards.
    for (int32_t j = 0; j < peaks && count < kMaxPartials; ++j) {
        const int32_t k = bins[j];
        // A peak whose measured frequency is not positive is no partial of
        // a pitch (and would give no logarithm).
        if (m[k] >= threshold && d.BinFrequencies[k] > 0) {
            partials[count++] = {d.BinFrequencies[k], std::max(m[k] / static_cast<double>(loudest), kMinRelativeLevel),
                                 false};
        }
    }
    return count;
}

void YTunerAnalyzer::AnalyzeSpectrum(const float* spectrum) {
    YPitchDetector& d = Detector;
    const int32_t half = d.FrameSize / 2;
    // Skips frames while the detector and this analyser disagree on the frame size, or the peak
    // arrays are too short for FindPeaks.
    if (d.FrameSize != FrameSize || half < 5 || d.PeakBins.GetCount() < half || d.ValleyBins.GetCount() < half) return;
    Partial partials[kMaxPartials];
    const int32_t count = CollectPartials(spectrum, partials);
    const int32_t harmonics = std::clamp(Settings->HarmonicCount, YTunerSettingsValues::kMinHarmonicCount,
                                         YTunerSettingsValues::kMaxHarmonicCount);
    if (count < harmonics) {  // also a frame too quiet (-1)
        ClearDetected();
        return;
    }
    for (int32_t i = 0; i < kStrings; ++i) {
        // Order matters: a string with a lower index claims its partials first.
        if (NoteFrequency[i] > 0) MatchString(i, partials, count, harmonics);
    }
}

namespace {

// The partial nearest e, scanning from the lowest: a used partial counts
// at twice its distance, the first of equal distances wins, and the scan
// ends after the first partial above e.
int32_t NearestPartial(const YTunerAnalyzer::Partial* partials, int32_t count, double e) {
    int32_t best = -1;
    double bestDistance = kNoMatch;
    for (int32_t j = 0; j < count; ++j) {
        double distance = std::fabs(partials[j].frequency - e);
        // For e = 330, a used partial at 320 counts as 20 away and a free one at 345 as 15, so the
        // free one wins. Used partials stay eligible because strings can share harmonics.
        if (partials[j].used) distance *= 2;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = j;
        }
        if (partials[j].frequency > e) break;
    }
    return best;
}

}  // namespace

// Tries each partial in the window as the string's reference harmonic t, predicts the other
// harmonics from it, and keeps the candidate whose harmonics fit best.
void YTunerAnalyzer::MatchString(int32_t string, Partial* partials, int32_t count, int32_t harmonics) {
    constexpr int32_t kMaxH = YTunerSettingsValues::kMaxHarmonicCount;
    const double target = NoteFrequency[string];
    // The first three strings are searched at their fundamental, the others at their highest
    // harmonic: a target of 82.41 Hz with 4 harmonics is sought between about 311.1 and 349.2 Hz.
    const int32_t t = string < 3 ? 1 : harmonics;
    const double low = target * t * kWindowLow, high = target * t * kWindowHigh;
    const double maxDeviation = Settings->MaxHarmonicDeviation;
    const double minLevel = harmonics * Settings->MinAverageLevel;
    int32_t chosen[kMaxH + 1];
    double chosenD = kNoMatch;
    bool found = false;
    // The first pass accepts only unused partials as reference; the second also admits used ones,
    // and runs only if the first found nothing.
    for (int32_t pass = 0; pass < 2 && !found; ++pass) {
        for (int32_t c = 0; c < count; ++c) {
            const double fc = partials[c].frequency;
            if (fc >= high) break;
            if (fc < low || (pass == 0 && partials[c].used)) continue;
            int32_t set[kMaxH + 1];
            set[t] = c;
            double level = partials[c].level, deviation = 0;
            bool matched = true;
            for (int32_t h = 1; h <= harmonics && matched; ++h) {
                if (h == t) continue;
                // A candidate at 330 Hz taken as harmonic 3 predicts harmonic 2 at 220 Hz. The
                // tolerance below is relative: 0.02 would allow less than 4.4 Hz there.
                const double e = h * fc / t;
                const int32_t j = NearestPartial(partials, count, e);
                const double off = std::fabs(partials[j].frequency - e);
                matched = off < maxDeviation * e;
                deviation += off / e;
                level += partials[j].level;
                set[h] = j;
            }
            // minLevel is the average level times the harmonic count, so the sum needs no
            // division. The strict comparison keeps the lower candidate when two deviate equally.
            if (matched && level >= minLevel && deviation < chosenD) {
                chosenD = deviation;
                std::copy(set + 1, set + harmonics + 1, chosen + 1);
                found = true;
            }
        }
    }
    if (!found) {
        Detected[string].store(false, std::memory_order_relaxed);
        return;
    }
    Detected[string].store(true, std::memory_order_relaxed);
    // Each harmonic's estimate of the fundamental, in semitones from the
    // target; the median (the upper middle one for an even count) is taken.
    alignas(32) double estimates[kMaxH];
    // A partial at 664 Hz as harmonic 3 estimates 221.33 Hz; against a target of 220 the next two
    // steps turn that into about 0.105 semitones.
    for (int32_t h = 1; h <= harmonics; ++h) estimates[h - 1] = partials[chosen[h]].frequency / h * (1 / target);
    ipp::Ln_64f_I(estimates, harmonics);
    ipp::MulC_64f_I(kSemitonesPerLn, estimates, harmonics);
    MergeSort(estimates, harmonics, SortAscendingWithTolerance{});
    const double median = estimates[harmonics / 2];
    // A last median of 0.30 followed by 0.34 publishes 0.34; a jump to 0.60 would leave the shown
    // deviation as it was. LastMedian is stored either way, so the next frame is compared with
    // this one.
    if (std::fabs(median - LastMedian[string].load(std::memory_order_relaxed)) < kAgreement) {
        Deviation[string].store(median, std::memory_order_relaxed);
    }
    LastMedian[string].store(median, std::memory_order_relaxed);
    // Marked only after the match is settled, so the string's own candidates do not penalise each
    // other.
    for (int32_t h = 1; h <= harmonics; ++h) partials[chosen[h]].used = true;
}
