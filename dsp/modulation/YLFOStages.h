#pragma once
// The arithmetic of one modulator block, kept apart from the modulator's
// items so that each step can be checked on its own: the phase increment,
// the shape lookup, the follower's level mapping and the random stage.
// Every function here runs on the audio thread, allocates nothing and
// never waits.
#include <cstdint>

// Entries of a modulator's shape table; the table holds one more value at
// the end, the value the shape wraps to.
inline constexpr int32_t kLFOTableSize = 8192;
// The per-target random values of one block; further links reuse them.
inline constexpr int32_t kLFORandomTargets = 64;

// Cycles per sample for a frequency in hertz; 0 for a rate below 1 Hz or
// a value that is not finite, so a modulator not yet set up never runs away.
double LFOPhaseIncrement(double frequency, double sampleRate);

// The table read at position p in cycles with linear interpolation in
// single precision. The index wraps into 0 .. 8191 whatever p is; a p that
// is not finite reads as position 0.
double LFOShapeLookup(const float* table, double p);

// The shape position of a phase: its fractional part, or with a single
// shot the phase held within one pass, [0, end] (the trigger's end).
double LFOShapePosition(double phase, bool singleShot, double end);

// Follower modes ("FollowerMode").
enum YLFOFollowerMode : int32_t {
    kFollowerLinear = 0,
    kFollowerSquared = 1,
    kFollowerLogarithmic = 2,
    kFollowerDirect = 3
};

// A detected level x mapped to 0 .. 1 between "Level min" and "Level max"
// (dB); the maximum is at least 1 dB above the minimum. Unknown modes
// return x unchanged.
double LFOMapLevel(double x, int32_t mode, double levelMinDb, double levelMaxDb);

// The randomizer's hash of a seed: 16 bits.
uint32_t LFORandomHash(uint64_t seed);

// Random modes ("Mode" of the "Random" section).
enum YLFORandomMode : int32_t { kRandomSmooth = 0, kRandomSteps = 1, kRandomOnNote = 2 };

// The random values of one block for k targets (k at most 64): "Steps"
// quantised by Smoothness, "Smooth" a blend of linear and Catmull-Rom
// interpolation between the four seeds at fraction f, "Change on MIDI
// note" the note's value (and hashed values for further targets). Values
// are in [0, 1] (Smooth has no upper clamp).
void LFORandomValues(int32_t mode, const uint64_t seeds[4], double f, double smoothness, double noteValue, int32_t k,
                     double* w);

// The step index and fraction of a random clock c at Speed octaves.
void LFORandomStep(double clock, double speed, uint64_t& step, double& fraction);

// The power of two nearest to x (the smaller on a tie); 1 below 1.
int64_t LFONearestPowerOfTwo(double x);
// The pitch analyser's frame at a rate: about 85.3 ms (4096 at 48 kHz).
int32_t LFOPitchFrameSize(double sampleRate);
// The frame the pitch stage asks for: 2^fftSize samples at 48 kHz, scaled
// to the rate; fftSize is kept within 8 .. 14 (256 .. 16384 at 48 kHz).
int32_t LFOPitchFrameForFFTSize(double sampleRate, int32_t fftSize);
inline constexpr int32_t kLFOMinFFTSize = 8;
inline constexpr int32_t kLFOMaxFFTSize = 14;
