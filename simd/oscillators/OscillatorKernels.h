#pragma once
// The oscillator kernels in three builds: reads of a one-period wavetable at
// float phases, phase ramps kept in a 32-bit accumulator, and the 29 shape
// kernels that bend the phase or the read value by a shape value. Callers
// reach them through their slots in simd/kernels/KernelTable.h (the shape
// kernels through RenderOscillatorShape, simd/kernels/OscillatorShape.h),
// never directly.
//
// Table layout: kWavetableSize entries, one period, entry 0 at the table
// pointer, with one guard entry before entry 0 and two after the last entry
// (cyclic copies or held edges, as the owner fills them). Vector lanes wrap
// their taps with the index mask and never read a guard; the last count mod 4
// items of a block (the scalar tail) read the guards instead of wrapping.
//
// Phases are floats with one period = 1.0. Positions that are not finite or
// lie 2^31 entries or more away read entry 0; negative positions wrap into
// the table in lanes and tails alike, so no input reads outside the storage.

#include <cstdint>

inline constexpr int32_t kWavetableSize = 8192;
inline constexpr int32_t kWavetableMask = kWavetableSize - 1;
// Floats an owner allocates: the guard before entry 0, the table, two guards
// after it.
inline constexpr int32_t kWavetableStorage = kWavetableSize + 3;

// The address of the variable that holds the pointer to entry 0. Kernels load
// the pointer through it on every call and never write the table.
using WavetableHandle = const float* const*;

// out[i] = the table read at phases[i]; out may be phases.
// audio thread; allocates nothing; never waits.
using WavetableRead = void(WavetableHandle table, float* out, const float* phases, int32_t count);

// Writes count phases of an accumulator that starts at `start` and advances
// by `increment` (fractional parts only; negative ones run backwards) and
// returns the phase after the last item, rounded to float.
// audio thread; allocates nothing; never waits.
using PhaseRampFill = double(float* out, double start, double increment, int32_t count);

// Reads the table along such a ramp; returns the phase after the last item
// in double precision.
// audio thread; allocates nothing; never waits.
using WavetableRampRead = double(WavetableHandle table, float* out, double start, double increment, int32_t count);

// A shape kernel: writes count items into out from the phases (0..1) and the
// shape values, item i taking shape[i >> (shift & 31)] (shift 0: one value per
// item; 30: one value for the block). A non-zero cubic flag selects cubic
// reads. out must not be phases or shape; a count below 1 writes nothing.
// The kernels trust the caller's ranges but read nothing outside the table
// for any input: positions that come out negative, NaN or huge wrap or read
// entry 0.
// audio thread; allocates nothing (two 1 KiB stack arrays at most); never waits.
using OscillatorShapeKernel = void(WavetableHandle table, float* out, const float* phases, const float* shape,
                                   int32_t shift, int32_t count, uint8_t cubic);

namespace lh::simd::baseline {
#include "simd/oscillators/OscillatorKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/oscillators/OscillatorKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/oscillators/OscillatorKernelList.inl"
}
