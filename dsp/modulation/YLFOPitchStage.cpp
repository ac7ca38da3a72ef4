/*
 * Turns a channel's audio into a modulation value: an analyser finds the pitch, auto-tune
 * optionally bends it, and the result is shifted and mapped onto a frequency range. Prepare
 * creates and sizes the analyser, while Detect, called per block, only feeds it. After a change of
 * FFT size or accuracy, Detect therefore repeats its last value until Prepare has run again.
 * Prepare, Reset and Detect share the analyser and the last result under one lock.
 */
#include "dsp/modulation/YLFOPitchStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/modulation/YLFOStages.h"
#include "dsp/pitch/YPitchDetector.h"

namespace {

// Settings that differ by less than this count as unchanged.
constexpr double kTolerance = 1e-10;
constexpr double kReferencePitch = 440.0;
constexpr double kReferenceNote = 69.0;
// The level mapping's margins, single-precision values.
constexpr float kLevelSpan = 0.9999f;
constexpr float kLevelFloor = 0.0001f;
constexpr float kLevelGap = 0.00001f;

// NaN and both infinities give the fallback, not the nearer end; only finite values are clamped.
double Finite(double x, double lo, double hi, double fallback) {
    return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

}  // namespace

YLFOPitchStage::YLFOPitchStage() = default;

YLFOPitchStage::~YLFOPitchStage() = default;

// The quadratic puts most of the change at low accuracy: 0 gives an overlap of 0.70, 0.8 gives
// 0.9832 and 1 gives 0.995.
double YLFOPitchStage::OverlapOf(double accuracy) {
    const double a = 1.0 - Finite(accuracy, 0.0, 1.0, 0.8);
    return 0.995 - 0.295 * a * a;
}

void YLFOPitchStage::Prepare(double sampleRate, const YLFOPitchSettings& settings) {
    YScopedLock hold(lock_);
    sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 0.0) : 0.0;
    autoTune_.SampleRate = sampleRate_;
    autoTuneSpeed_ = Finite(settings.autoTuneSpeed, 0.0, 1.0, 0.5);
    autoTuneDepth_ = Finite(settings.autoTuneDepth, 0.0, 1.0, 0.5);
    autoTune_.Transition = autoTuneSpeed_;
    autoTune_.Smoothing = autoTuneDepth_;
    autoTune_.UpdateRates();
    // Below 1 Hz no analyser is made; without one, Detect keeps returning the last result.
    if (sampleRate_ < 1.0) {
        return;
    }
    if (analyzer_ == nullptr) {
        analyzer_ = std::make_unique<YPitchAnalyzer>();
    }
    YPitchAnalyzer& a = *analyzer_;
    overlap_ = OverlapOf(settings.accuracy);
    a.FrameSize = LFOPitchFrameForFFTSize(sampleRate_, settings.fftSize);
    a.Overlap = overlap_;
    a.Detector.SampleRate = sampleRate_;
    // Valid settings lie in 0 to 1, so -1 always differs and makes ApplyDetectorSettings push both
    // values at the new sample rate.
    stabilization_ = -1.0;
    smoothness_ = -1.0;
    ApplyDetectorSettings(settings);
    a.Setup();
}

void YLFOPitchStage::Reset() {
    YScopedLock hold(lock_);
    // Zero is the bottom of the level mapping but the middle of the -1 to 1 mapping.
    result_ = 0.0;
    if (analyzer_ != nullptr) {
        analyzer_->Reset();
        analyzer_->Detector.Pitch = -1.0;
    }
}

// Needs an existing analyser and the lock held by the caller. It runs on each prepared block, so
// stabilization and smoothing are recomputed only when their setting has moved.
void YLFOPitchStage::ApplyDetectorSettings(const YLFOPitchSettings& s) {
    YPitchDetector& d = analyzer_->Detector;
    const double threshold = Finite(s.threshold, 0.0, 1.0, 0.1);
    d.LevelThreshold = threshold * threshold;  // compared as power
    // The recognized limits are stored as log10 of hertz: 3.0 becomes 1000 Hz.
    d.MinFrequency = std::pow(10.0, Finite(s.minRecognized, YLFOPitchSettings::kLog20Hz, YLFOPitchSettings::kLog20kHz,
                                           YLFOPitchSettings::kLog20Hz));
    d.MaxFrequency = std::pow(10.0, Finite(s.maxRecognized, YLFOPitchSettings::kLog20Hz, YLFOPitchSettings::kLog20kHz,
                                           YLFOPitchSettings::kLog20kHz));
    d.DetectionMode = std::clamp(s.detectionMode, 0, 2);
    d.UpdateBinRange();
    const double stabilization = Finite(s.stabilization, 0.0, 1.0, 0.01);
    if (std::fabs(stabilization - stabilization_) >= kTolerance) {
        stabilization_ = stabilization;
        d.StabilizationTime = stabilization;
        d.UpdateStabilization();
    }
    const double smoothness = Finite(s.speed, 0.0, 1.0, 0.75);
    if (std::fabs(smoothness - smoothness_) >= kTolerance) {
        smoothness_ = smoothness;
        d.Smoothness = smoothness;
        d.UpdateSmoothing();
    }
}

double YLFOPitchStage::AutoTune(double hertz, int32_t m, const YLFOPitchSettings& s) {
    const double speed = Finite(s.autoTuneSpeed, 0.0, 1.0, 0.5);
    const double depth = Finite(s.autoTuneDepth, 0.0, 1.0, 0.5);
    if (std::fabs(speed - autoTuneSpeed_) >= kTolerance || std::fabs(depth - autoTuneDepth_) >= kTolerance) {
        autoTuneSpeed_ = speed;
        autoTuneDepth_ = depth;
        autoTune_.Transition = speed;
        autoTune_.Smoothing = depth;
        autoTune_.UpdateRates();
    }
    // Works in note numbers, where 440 Hz is 69. If the tuner returns 70, the last line converts
    // it back to about 466.16 Hz.
    const double note = kSemitonesPerLn * std::log(hertz / kReferencePitch) + kReferenceNote;
    const double tuned = autoTune_.Process(note, m);
    return kReferencePitch * std::pow(2.0, (tuned - kReferenceNote) / 12.0);
}

double YLFOPitchStage::MapPitch(double hertz, const YLFOPitchSettings& s, bool forLevel) {
    const double octaves = std::clamp(s.shiftOctaves, -10, 10) + std::clamp(s.shiftSemitones, -24, 24) / 12.0 +
                           Finite(s.shiftCents, -100.0, 100.0, 0.0) / 1200.0;
    const double f = hertz * std::pow(2.0, octaves);
    double lo = s.minFrequency;
    double hi = s.maxFrequency;
    // An unusable or empty range is replaced as a whole by 20 Hz to 20 kHz, which also keeps the
    // divisor below from being zero.
    if (!(std::isfinite(lo) && std::isfinite(hi) && hi > lo + kTolerance)) {
        lo = YLFOPitchSettings::kLog20Hz;
        hi = YLFOPitchSettings::kLog20kHz;
    }
    // The level mapping is linear in hertz: the range's bottom gives 0.0001 and its top 1. With 20
    // Hz to 20 kHz and no shift, 440 Hz gives about 0.021.
    if (forLevel) {
        const double bottom = std::pow(10.0, lo);
        const double top = std::max(bottom + double(kLevelGap), std::pow(10.0, hi));
        const double y = (f - bottom) * double(kLevelSpan) / (top - bottom) + double(kLevelFloor);
        return std::isnan(y) ? 0.0 : std::clamp(y, 0.0, 1.0);
    }
    // Here equal musical intervals move the value equally: the same 440 Hz gives (2.643 - 1.301) /
    // 3 = 0.447, returned as about -0.105.
    const double y = (std::log10(f) - lo) / (hi - lo);
    return 2.0 * (std::isnan(y) ? 0.0 : std::clamp(y, 0.0, 1.0)) - 1.0;
}

double YLFOPitchStage::Detect(const float* channel, int32_t m, bool forLevel, const YLFOPitchSettings& s) {
    // If the lock is not obtained, the block repeats the previous value.
    if (!lock_.Lock(false)) {
        return result_;
    }
    // A frame or overlap the settings thread has not prepared yet waits
    // for it: making the analyser is no work for a block.
    const bool prepared = analyzer_ != nullptr &&
                          analyzer_->FrameSize == LFOPitchFrameForFFTSize(sampleRate_, s.fftSize) &&
                          std::fabs(OverlapOf(s.accuracy) - overlap_) < kTolerance;
    if (prepared) {
        ApplyDetectorSettings(s);
        if (channel != nullptr && m > 0) {
            analyzer_->Feed(channel, m);
        }
        // Without new audio the detector's last pitch is mapped again, so changed shift or range
        // settings still take effect. When no valid pitch is present, the result holds instead of
        // dropping to zero.
        double f = analyzer_->Detector.Pitch;
        if (f >= kLowestPitch && std::isfinite(f)) {
            if (s.autoTune) {
                f = AutoTune(f, m, s);
            }
            result_ = MapPitch(f, s, forLevel);
        }
    }
    lock_.Unlock();
    return result_;
}
