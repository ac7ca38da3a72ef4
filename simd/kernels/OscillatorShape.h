#pragma once
// The oscillator shape switch: one of 30 shapes for a block. Case 0 is the
// plain read at the phases (cubic or linear by the flag; shape values and
// shift unused); case c in 1..29 runs the shape kernel of slot c + 4 with the
// arguments unchanged; a case above 29 writes nothing. It keeps no state and
// computes nothing itself.

#include <cstdint>

#include "simd/oscillators/OscillatorKernels.h"

// The highest shape case.
inline constexpr uint32_t kOscillatorShapeCount = 30;

// audio thread; allocates nothing; never waits.
void RenderOscillatorShape(WavetableHandle table, uint32_t shapeCase, float* out, const float* phases,
                           const float* shape, int32_t shift, int32_t count, uint8_t cubic);
