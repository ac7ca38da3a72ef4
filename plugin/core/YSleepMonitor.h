#pragma once
// Sleep on silence: counts silent samples after the last sound and decides
// when a plug-in may stop processing. The asleep flag itself lives in the
// plug-in (it is 1 from construction, so a new plug-in counts as asleep
// until sound reaches it); the monitor holds the countdown and the grace
// phase, and writes the flag it is handed.
//
// Awake: two seconds of silence on outputs and inputs count down; then the
// grace phase grants the plug-in's tail length once more (the overshoot of
// the first count is not carried over); then the plug-in sleeps when it
// agrees. Any sample of magnitude 1e-8 or more restarts the two seconds.
#include <cstdint>

class YSleepMonitor {
public:
    // The countdown value that means "sleeping".
    static constexpr int32_t kSleepingMark = -100000000;
    // The single-precision value of 1e-8: this or louder counts as sound.
    static constexpr float kThreshold = 1e-8f;
    static constexpr double kSilenceSeconds = 2.0;
    // Samples quieter than this leave a quiet channel as 0: a tail decays
    // through the rest of float's range for a while before flush-to-zero
    // ends it, and a host's gains and filters, where denormals are not off,
    // would take such samples into the denormal range.
    static constexpr float kLeastSample = 1e-30f;

    // What the monitor asks of its plug-in at the end of the countdown.
    class Client {
    public:
        virtual int32_t GetTailLength() const = 0;
        virtual bool CanSleep() const = 0;

    protected:
        ~Client() = default;
    };

    // Whether every sample of the channels is quieter than the threshold;
    // null channels are skipped. expectZeros: the channels are most likely
    // silent (an asleep plug-in's input), which a first cheaper look
    // answers; the answer is the same either way. audio thread; allocates
    // nothing; never waits.
    static bool IsSilent(const float* const* channels, int32_t channelCount, int32_t frames, bool expectZeros = false);

    // In each channel that ended the last block quiet (bit c of
    // quietBefore), sets every sample quieter than kLeastSample before the
    // block's first sound (at or above the threshold) to 0; the sound and
    // all after it are left as they are, and a tail cannot fade that far
    // within the block after a sounding end. Returns the channels that
    // end this block quiet, as bits, for the next block (the first 64
    // channels); null channels are skipped. audio thread; allocates
    // nothing; never waits.
    static uint64_t ZeroFadedTails(float* const* channels, int32_t channelCount, int32_t frames, uint64_t quietBefore);

    // Sound was heard: awake, with two fresh seconds. audio or set-up
    // thread; allocates nothing; never waits.
    void Wake(uint8_t& asleep, double sampleRate) {
        asleep = 0;
        // Every sounding block wakes the monitor; the rounding runs only
        // when the rate changes.
        if (sampleRate != wakeRate_) {
            SetWakeRate(sampleRate);
        }
        countdown_ = wakeCountdown_;
        grace_ = false;
    }
    // After a set-up: an asleep plug-in stays asleep, an awake one sleeps at
    // the end of its first silent block, whatever CanSleep answers.
    void ArmAfterSetup() {
        countdown_ = kSleepingMark;
        grace_ = true;
    }
    // Counts a silent block of frames down; returns true while sleeping.
    // audio thread; allocates nothing; never waits.
    bool CountSilence(uint8_t& asleep, int32_t frames, const Client& client);

    int32_t GetCountdown() const { return countdown_; }
    bool InGracePhase() const { return grace_; }

private:
    void SetWakeRate(double sampleRate);

    int32_t countdown_ = 0;
    bool grace_ = false;
    // The two seconds at the rate of the last wake.
    double wakeRate_ = 0.0;
    int32_t wakeCountdown_ = 0;
};
