// The curve kernels that call other kernels through their pointers: the
// position layout of the generate kernels that map in place, and the two
// linear maps. Compiled once, baseline.
#include "simd/curves/CurveKernels.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>

void FillShapePositions(float* out, double x0, double step, int32_t count) {
    if (count <= 0) return;
    if (std::fabs(step) >= 1e-10)
        VecRampFill(out, count, x0, step);
    else
        std::fill(out, out + count, (float)x0);
}

void FillShapePositions(double* out, double x0, double step, int32_t count) {
    if (count <= 0) return;
    if (std::fabs(step) >= 1e-10)
        VecRampFillDouble(out, count, x0, step);
    else
        std::fill(out, out + count, x0);
}

// The linear maps are one scale-and-offset kernel call; the slot's AVX2 build
// is the same call, the kernel it reaches being bound by level itself.
namespace lh::simd::baseline {
void ShapeLinearMapFloat(const YShapeLinear* r, float* out, const float* in, int32_t count) {
    ::VecScaleOffset(out, in, count, (float)r->a1, (float)r->a0);
}
void ShapeLinearMapDouble(const YShapeLinear* r, double* out, const double* in, int32_t count) {
    ::VecScaleOffsetDouble(out, in, count, r->a1, r->a0);
}
}  // namespace lh::simd::baseline

namespace lh::simd::avx2 {
void ShapeLinearMapFloat(const YShapeLinear* r, float* out, const float* in, int32_t count) {
    baseline::ShapeLinearMapFloat(r, out, in, count);
}
void ShapeLinearMapDouble(const YShapeLinear* r, double* out, const double* in, int32_t count) {
    baseline::ShapeLinearMapDouble(r, out, in, count);
}
}  // namespace lh::simd::avx2
