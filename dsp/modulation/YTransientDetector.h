#pragma once
// Transient detection on a per-sample power signal: a short-term RMS over
// a window, averaged again over the window, and the relative change of
// that average from one sample to the next, scaled so that the steepest
// change a transient of the window's length makes reads 1.
//
// The dynamic equaliser's band detector (YEqTransientDetector) looks alike
// but is another computation: it averages the power twice (not the RMS),
// counts only rises and treats a silent level as no change, so each keeps
// its own class.
#include <cstdint>

#include "core/containers/YArray.h"

class YTransientDetector {
public:
    // The window a modulator's follower uses, seconds.
    static constexpr double kWindow = 0.05;
    // The power window never shrinks below this, seconds.
    static constexpr double kMinPowerWindow = 0.01;
    static constexpr double kReferenceRate = 44100.0;
    // Longest window: kWindow at 384 kHz with room to spare.
    static constexpr int32_t kMaxWindowSamples = 1 << 16;

    YTransientDetector();
    // The window at kWindow for the rate, both averages cleared. set-up
    // thread; allocates.
    void Setup(double sampleRate);
    // Clears the averages. audio thread; allocates nothing.
    void Reset();
    // The largest relative change per sample a transient of window t makes.
    static double Ceiling(double t);

    // Per-sample transient values of the power in source, into destination
    // (may be source): changes in both directions, or rises only.
    // Weighted multiplies each value by its power. audio thread; allocates
    // nothing; never waits.
    void DetectChange(const float* source, float* destination, int32_t m, bool weighted) {
        Detect(source, destination, m, weighted, false);
    }
    void DetectRise(const float* source, float* destination, int32_t m, bool weighted) {
        Detect(source, destination, m, weighted, true);
    }

    double GetWindow() const { return window_; }
    double GetCeiling() const { return ceiling_; }
    double GetLastRMS() const { return lastRMS_; }

private:
    void Detect(const float* source, float* destination, int32_t m, bool weighted, bool riseOnly);

    // A moving average kept inline: the detector steps both per sample,
    // and a call per sample would cost more than the arithmetic.
    struct Average {
        int32_t index = 0;
        double sum = 0.0;
        double inverseLength = 1.0;
        YArray<float, 0, YArrayAligned> ring;
        int32_t length = 0;

        // samples truncated, at least 1. set-up thread; allocates.
        void SetLength(double samples);
        void Clear();
    };

    double window_ = kMinPowerWindow;
    double sampleRate_ = 0.0;
    double gain_ = 1.0;
    double ceiling_ = 1.0;
    double lastRMS_ = 0.0;
    Average power_;
    Average rms_;
};
