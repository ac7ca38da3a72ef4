#pragma once
// The saturation kernels of the waveshaper in three builds, and the selector
// that picks one by shape type and flags. Callers reach the selector through
// its slot in simd/kernels/KernelTable.h (SelectSaturationKernel) and keep the
// kernel it returns.

#include <cstdint>

// The parameter block that every saturation kernel reads: the first twelve
// fields of the waveshaper, in this order. A kernel copies the block once at
// entry and never writes it. The waveshaper (dsp/shaping) begins with fields
// of exactly these types in this order, under its own names.
struct ShaperKernelParams {
    float Mix;              // dry/wet: 0 passes the input, 1 gives the shaped signal
    float Threshold;        // below it the threshold variants pass the input linearly
    float EvenHarmonics;    // weight of the even-order term of the output stage
    int32_t ShapeType;      // 0 to 8; not read by the kernels
    bool AntiAliased;       // not read by the kernels
    bool Normalized;        // not read by the kernels
    float ShapeEndValue;    // not read by the kernels
    float OutputGain;       // gain of the shaped value
    float SaturationLevel;  // shaped magnitude from input magnitude 1 on (plain and threshold variants)
    float InputScale;       // input magnitude (or the part above the threshold) to curve argument
    float CurveScale;       // factor of the curve value
    float FoldGain;         // stretch of the part above the threshold before the fold
};

// The history of one channel of an anti-aliased kernel: the curve argument
// of the previous sample, the antiderivative there and the last difference
// quotient. All zero describes a channel whose past was silence.
struct YWaveShaperState {
    double LastArgument = 0;
    double LastIntegral = 0;
    double LastQuotient = 0;
};

// A saturation kernel: writes out[0..count) from in[0..count) (in and out may
// be the same block; a count of 0 or less writes nothing); only the
// anti-aliased kernels read and write the state.
// audio thread; allocates nothing; never waits.
using SaturationKernel = void(const ShaperKernelParams* params, YWaveShaperState* state, const float* in, float* out,
                              int32_t count);

// The selector of one build: the kernel of that build for a shape type 0 to 8
// and the three flags (anti-aliasing wins over the other two), null for any
// other shape type.
using SaturationKernelSelector = SaturationKernel*(bool antiAlias, bool useThreshold, bool fold, int32_t shapeType);

namespace lh::simd::baseline {
#include "simd/saturation/SaturationKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/saturation/SaturationKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/saturation/SaturationKernelList.inl"
}
