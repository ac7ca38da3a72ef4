#pragma once
// The state every generator slot (early and late) keeps for its input and
// output stages, and the stages themselves: the input mix (previous slots
// against the wet input, channel cross-feed), the modulated input delay,
// the predelay that glides to a new length instead of jumping, and the
// high-pass and low-pass filters after the output.
#include <cstdint>

#include <algorithm>

#include "core/containers/YArray.h"
#include "dsp/dynamiceq/YDynamicEq.h"
#include "dsp/gain/YLevelGlide.h"
#include "dsp/reverbnet/YReverbGains.h"
#include "simd/biquad/YBiquad.h"

// A delay line whose length changes by moving its read position at a
// different speed until the new length is reached, so that a change bends
// the pitch for a moment instead of clicking. The read speed itself eases
// from where it was to the glide's speed and back to 1 over up to
// kEaseSamples each: a speed that stepped would put a corner into the
// output, which is heard as a click.
class YGlideDelay {
public:
    // Makes room for delays up to maxDelay samples, so that SetDelay and
    // Process allocate nothing below it. set-up thread; allocates.
    void Reserve(int32_t maxDelay);
    // Sets the target delay; true when something changed. A delay below 1
    // empties the line, so that a later delay starts from silence. The
    // first delay (or one after emptying) starts cleared; a longer delay
    // glides over its own length; from 2 samples or less it jumps.
    // audio thread; allocates nothing up to the reserve; never waits.
    bool SetDelay(int32_t d);
    // In place. audio thread; allocates nothing; never waits.
    void Process(float* x, int32_t count);
    // Asks the next SetDelay to drop a running glide and start over.
    void RequestReset() { resetRequest_ = true; }
    // SetDelay(d) and Process for a line that passes its input straight
    // at a delay below 1: switching between the two while audio runs fades
    // over fadeLength samples between the straight signal and the line's
    // (which starts from silence and ends emptied), for either switch
    // would step a running signal; a switch back within the fade turns it
    // round where it stands. A delay set after a set-up or an emptying,
    // with no straight block before it, starts at once. In place.
    // audio thread; allocates nothing up to the reserve; never waits.
    void ProcessSwitching(float* x, int32_t count, int32_t d, int32_t fadeLength);

    int32_t GetDelay() const { return delay_; }
    int32_t GetSize() const { return size_; }
    bool IsGliding() const { return glideRemaining_ > 0; }

    // The longest ease of the read speed at either end of a glide.
    static constexpr int32_t kEaseSamples = 256;

private:
    // Plans a glide from the reached delay over length samples, starting
    // at the read speed from.
    void StartGlide(double reached, int32_t length, double from);
    // The read speed at the glide's next sample.
    double NextSpeed();
    void ProcessFixed(float* x, int32_t count);
    // Rotates the ring so it begins at the read position a, before it grows.
    void Grow(int32_t a);
    void Resize(int32_t size);

    YArray<float, 0, YArrayAligned> buffer_;
    int32_t delay_ = 0;
    int32_t initialDelay_ = 0;
    int32_t size_ = 0;
    int32_t writeIndex_ = 0;
    int32_t readIndex_ = 0;
    double readPosition_ = 0;
    double readStep_ = 0;  // the read speed of the last gliding sample
    int32_t glideRemaining_ = 0;
    // The glide's plan: its length, the speed it starts from, the speed
    // between the eases and the ease length.
    int32_t glideLength_ = 0;
    double startStep_ = 1;
    double middleStep_ = 1;
    int32_t ease_ = 0;
    bool resetRequest_ = false;
    // ProcessSwitching's fade between the straight signal and the line:
    // its samples run and length, and its way (the line coming in or
    // going); straight_: the last block passed its input straight.
    int32_t fadeDone_ = 0;
    int32_t fadeLength_ = 1;
    bool fadingIn_ = false;
    bool fadingOut_ = false;
    bool straight_ = false;
};

// The ring of a slot channel's modulated input delay.
struct YModulationDelay {
    YArray<float, 0, YArrayAligned> buffer;
    int32_t size = 0;  // a power of two
    int32_t writeIndex = 0;
    double base = 0;  // the read offset at zero modulation: size - 3
};

// The values a slot filter used last (log10 Hz and Q), and its switch.
struct YSlotFilterMemory {
    double frequency = 0;
    double q = 0;
    bool used = false;  // the first block takes its values without a glide
    // The filter's weight against what it hears, which fades over
    // kSlotFilterSwitchSeconds when its switch moves: a filter that left or
    // joined the output between two samples would step it. The first block
    // after a set-up or a clear takes the switch as it stands (taken false).
    lh::dsp::YEqFade fade;
    bool taken = false;
};

// Numbers that glide to new goals along the take-over S-curve over a set
// length instead of stepping, for a gain that stepped between two samples
// would step the output; a move during a glide starts the next from where
// this one has come. The first goals (and the first after Reset) are
// taken at once.
template <int32_t N>
struct YGlidingNumbers {
    float from[N] = {};
    float goal[N] = {};
    int32_t done = 0;
    int32_t length = 1;
    bool used = false;

    // Takes a block's goals, a move gliding over glideLength samples; true
    // while a glide runs. audio thread; allocates nothing
    bool Follow(const float (&goals)[N], int32_t glideLength) {
        if (!used) {
            std::copy(goals, goals + N, goal);
            std::copy(goals, goals + N, from);
            length = done = std::max(glideLength, 1);
            used = true;
            return false;
        }
        if (!std::equal(goals, goals + N, goal)) {
            const float w = ReverbFadeWeight(std::min(done, length), length);
            for (int32_t k = 0; k < N; ++k) {
                from[k] += (goal[k] - from[k]) * w;
                goal[k] = goals[k];
            }
            length = std::max(glideLength, 1);
            done = 0;
        }
        return done < length;
    }
    // Number k at sample i of the block the glide is in.
    float At(int32_t k, int32_t i) const {
        return from[k] + (goal[k] - from[k]) * ReverbFadeWeight(std::min(done + i + 1, length), length);
    }
    // The samples of the glide left from here.
    int32_t Left() const { return length - done; }
    void Advance(int32_t n) { done = std::min(length, done + n); }
    void Reset() { used = false; }
};

// The seed of the slots' starting phases, the same at every preparation, so
// that a render repeats whatever the module went through before it.
inline constexpr uint64_t kSlotPhaseSeed = 0x27659335;

// What the stages keep per slot (and for the module's global output stage).
struct YReverbSlotStages {
    // The input modulation's oscillator phase, in radians.
    double LfoPhase = 0.0;
    // The modulation depth (samples) the delay has glided to; -1 while the
    // lines are empty (after a set-up or a clear): the first block then
    // takes its depth at once.
    double ModulationDepth = -1.0;
    // The share of the slot's input that comes through the modulated line
    // (the rest passes straight), which fades over kModulationSwitchSeconds
    // as the line switches in and out.
    double ModulationShare = 0.0;
    YArray<YModulationDelay> modulationLines;
    YArray<BiquadState> highPassStates;
    YArray<BiquadState> lowPassStates;
    YArray<YGlideDelay> outputDelays;
    YSlotFilterMemory highPass;
    YSlotFilterMemory lowPass;
    // The panorama last used, from which a change ramps over the block.
    double panorama = 0;
    // The input mix's Input and Cross as they glide (MixSlotInputGliding).
    YGlidingNumbers<2> inputMix;
    // The output's sign as it glides through zero after Invert switched.
    YGlidingNumbers<1> sign;
    // The slot's volume (the global stage's: the output volume) as it
    // glides over a move, and the output gain's (global stage only).
    YLevelGlide volume;
    YLevelGlide gain;
};

// Advances the shared slot seed by one 48-bit step and returns the phase the
// step gives: the upper 32 bits as a fraction of 2^32 - 1, with the one value
// that would reach 1 taken as 0, so phases lie in [0, 1).
// Any thread; allocates nothing; never waits.
double NextSlotPhase(uint64_t& seed);

// Sizes a slot's stage state to channels at rate, empties it and draws its
// starting phase from the shared seed. set-up thread; allocates
void PrepareSlotStages(YReverbSlotStages& stages, uint64_t& seed, int32_t channels, double rate);

namespace lh::reverb {

// Pans channels 0 and 1 in place by pan (-1 .. 1, limited), ramped from
// the value last used when it changed; a centred pan leaves them.
// audio thread; allocates nothing; never waits.
void PanSlotOutput(YReverbSlotStages& state, double pan, float* left, float* right, int32_t count);
// Modulation span L = trunc(rate x 0.005) samples (5 ms).
inline constexpr double kModulationSeconds = 0.005;
// How far a changed modulation depth moves a sample: the read point then
// moves at most twice this much faster or slower than the signal, a bend
// of about half a semitone while it glides.
inline constexpr double kModulationDepthGlide = 1.0 / 64.0;
inline constexpr double kModulationSwitchSeconds = 0.01;
inline constexpr double kSlotFilterSwitchSeconds = 0.01;
// How long the output's sign glides after an Invert switched.
inline constexpr double kInvertGlideSeconds = 0.01;
// The shortest time a moved level (the output gain and volume, a slot's
// volume) takes to go over, whatever the host's block size.
inline constexpr double kLevelGlideSeconds = 0.01;
// How long a predelay switching from or to none fades.
inline constexpr double kPredelaySwitchSeconds = 0.01;
// Longest predelay (the item's top), for the output delays' reserve.
inline constexpr double kMaxPredelaySeconds = 1.0;

int32_t ModulationUnit(double rate);
// The ring size: the smallest power of two strictly above 2 x unit + 4.
int32_t ModulationRingSize(int32_t unit);
// Sizes and empties the per-channel state. set-up thread; allocates
void PrepareStageChannels(YReverbSlotStages& state, int32_t channels, double rate);

// Empties the modulation lines, keeping their size.
// audio thread; allocates nothing; never waits.
void ClearModulationLines(YReverbSlotStages& state);

// Empties the modulation lines, the filter memories and the output delays
// (a later predelay starts from silence), keeping their storage.
// audio thread; allocates nothing; never waits.
void ClearSlotStages(YReverbSlotStages& state);

// dest = the previous slots' output and the cross-fed wet input, by the
// slot's Input a (0 .. 2, 0 for none) and Cross b (0 .. 2); false when the
// wet input is to be used as it is. audio thread; allocates nothing; never waits.
bool MixSlotInput(double a, double b, const float* const* wet, const float* const* previous, float* const* dest,
                  int32_t channels, int32_t count);
// How long a moved Input or Cross glides.
inline constexpr double kInputMixGlideSeconds = 0.01;
// MixSlotInput with a moved a or b gliding from where the mix stood over
// kInputMixGlideSeconds, each sample mixed at its own values; at steady
// values MixSlotInput itself. audio thread; allocates nothing; never waits.
bool MixSlotInputGliding(YReverbSlotStages& state, double a, double b, double sampleRate, const float* const* wet,
                         const float* const* previous, float* const* dest, int32_t channels, int32_t count);

// dest = source through the slot's modulated delay of depth (0 .. 1 of the
// modulation span) and rate (Hz); lfo is count doubles of scratch. false
// (and the phase kept) at zero depth once the delay has glided there; the
// lines then go on taking the input. A changed depth, from zero too, glides
// by at most kModulationDepthGlide samples a sample, since the delay's read
// point moves with it and a step would click; only empty lines take their
// first depth at once. Leaving zero depth and arriving there, the line's
// output fades against the straight input over kModulationSwitchSeconds.
// source and dest may be one buffer.
// audio thread; allocates nothing; never waits.
bool ModulateSlotInput(YReverbSlotStages& state, double depth, double rate, double sampleRate,
                       const float* const* source, float* const* dest, double* lfo, int32_t channels, int32_t count,
                       double* outDepth);

// The predelay of rint(seconds x rate) samples on every channel, in place.
// A predelay of 0 empties the lines so that a later one starts clean; a
// switch from or to none while the signal runs fades over
// kPredelaySwitchSeconds (YGlideDelay::ProcessSwitching).
// audio thread; allocates nothing up to the reserve; never waits.
void DelaySlotOutput(YReverbSlotStages& state, double seconds, double rate, float* const* channels,
                     int32_t channelCount, int32_t count);

// A second-order high-pass (low false) or low-pass filter at 10^frequency Hz
// (capped at 0.499 x rate) and q, in place; a changed value glides over the
// block with a new design every 32 samples.
// audio thread; allocates nothing; never waits.
void FilterSlot(YReverbSlotStages& state, bool low, double frequency, double q, double rate, float* const* channels,
                int32_t channelCount, int32_t count);

// True when neither filter of the slot sounds: both taken as off and faded
// out, so that a block with both switches off has nothing to do.
inline bool SlotFiltersAtRest(const YReverbSlotStages& state) {
    const auto rests = [](const YSlotFilterMemory& m) { return m.taken && m.fade.to == 0.0f && !m.fade.Active(); };
    return rests(state.highPass) && rests(state.lowPass);
}

// What a slot's filter pass is asked for in a block.
struct YSlotFilterRequest {
    bool on = false;
    double frequency = 0;  // log10 of Hz
    double q = 0;
};

// The slot's high-pass and then its low-pass, each as FilterSlot runs it
// when on, to the same bits; when both run at steady values each channel
// takes the two sections in one pass. A filter switched off goes on
// running while it fades to what it hears; one switched on after it has
// faded out starts again from the block's signal (a low-pass as if it had
// been passing it unchanged, a high-pass from silence, whose first output
// is its input) and fades in; a switch back within the fade turns it round
// where it stands. Requests carry the items' values whether on or not.
// audio thread; allocates nothing; never waits.
void FilterSlotPasses(YReverbSlotStages& state, const YSlotFilterRequest& highPass, const YSlotFilterRequest& lowPass,
                      double rate, float* const* channels, int32_t channelCount, int32_t count);

}  // namespace lh::reverb
