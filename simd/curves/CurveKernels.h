#pragma once
// The builds of the curve-segment kernels. Callers (the envelope's segment
// objects) use the kernel pointers of simd/kernels/KernelTable.h.

#include "simd/curves/ShapeRecords.h"

#include <cstdint>

// Lays out the positions x0 + i step in out (x0 everywhere when |step| is
// below 1e-10) through the ramp kernels' pointers.
void FillShapePositions(float* out, double x0, double step, int32_t count);
void FillShapePositions(double* out, double x0, double step, int32_t count);

// The generate kernel of a shape whose positions are laid out first (power,
// stairs, sine): the positions, then the given build's map kernel in place.
template <typename Record, typename T, void (*Map)(const Record*, T*, const T*, int32_t)>
void ShapeGenerateByMapping(const Record* r, T* out, double x0, double step, int32_t count) {
    FillShapePositions(out, x0, step, count);
    Map(r, out, out, count);
}

namespace lh::simd::baseline {
#include "simd/curves/CurveKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/curves/CurveKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/curves/CurveKernelList.inl"
}
