#pragma once
// What a parameter item keeps of its ramp from block to block, in a record
// the kernels that take a gain's ramp themselves can read and update the
// same way (simd/lanemath/DecibelFactor.inl holds the steps on it).

#include <cstdint>

namespace lh::simd {

// Changes of an item's number smaller than this are no ramp.
inline constexpr double kRampTolerance = 1e-10;

struct YRampState {
    // The number the last block's ramp ended at.
    double previous = 0.0;
    // A decibel item's kept factor and the number it was made from: a held
    // gain takes no exponential per block and a moved one only its new end's.
    double factorDecibels = 0.0;
    double factor = 1.0;
    // 1 / stepCount (at least 1), kept for the last block length, so that a
    // step takes a product in place of a division.
    int32_t stepCount = 1;
    double stepInverse = 1.0;
};

// Where a moved gain's entry hands the blocks it does not run itself: a gain
// that held (ramped false; start is its factor), or a ramp it leaves to its
// caller's own gain pass (start and step per sample). owner is the caller's.
using YMovedGainFinish = void (*)(void* owner, const float* const* inputs, float* const* outputs, int32_t count,
                                  bool ramped, double start, double step, double target);

}  // namespace lh::simd
