#pragma once
// Pulls a continuously detected pitch (a fractional note number) toward the
// nearest note of a chosen set of pitch classes, with a transition that
// reaches the scale note over time and a smoothing of the deviation.
#include <cstdint>

class YScaleQuantizer {
public:
    // Ready to use: both controls at 0.5, rate 0, every pitch class allowed,
    // no current note, and the rates derived from the controls.
    YScaleQuantizer();

    double Transition = 0.5;  // 0..1; higher reaches the scale note sooner
    double Smoothing = 0.5;   // 0..1; higher smooths less
    double SampleRate = 0.0;
    bool Allowed[12] = {true, true, true, true, true, true, true, true, true, true, true, true};

    // Derives the per-sample rates from the controls and the rate; the owner
    // calls it whenever one of them changes. Any thread the owner processes on.
    void UpdateRates();
    // The allowed note nearest to x, or -1.
    // audio thread; allocates nothing; never waits.
    int32_t NearestNote(double x) const;
    // The output note for input note x over a block of n samples.
    // audio thread; allocates nothing; never waits.
    double Process(double x, int32_t n);

    int32_t GetCurrentNote() const { return currentNote_; }
    double GetOutputNote() const { return outputNote_; }
    double GetProgress() const { return progress_; }

private:
    int32_t currentNote_ = -1;
    double inputNote_ = -1.0;
    double outputNote_ = -1.0;
    double progress_ = 0.0;
    double progressRate_ = 0.0;
    double deviation_ = 0.0;
    double timeConstant_ = 0.0;
};
