// The curve kernels that call other kernels through their pointers: the two
// linear maps and the generate kernels that first lay out their positions in
// the output. Compiled once, baseline; each build's entry hands the
// evaluation to that build's own map kernel.
#include "simd/curves/CurveKernels.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>

namespace {

// Positions x0 + i step into out, or x0 everywhere when the step is too small
// to move (so every element takes the value at x0).
void FillPositions(float* out, double x0, double step, int32_t count) {
  if (count <= 0) return;
  if (std::fabs(step) >= 1e-10) VecRampFill(out, count, x0, step);
  else std::fill(out, out + count, (float)x0);
}

void FillPositions(double* out, double x0, double step, int32_t count) {
  if (count <= 0) return;
  if (std::fabs(step) >= 1e-10) VecRampFillDouble(out, count, x0, step);
  else std::fill(out, out + count, x0);
}

template <typename Record, typename T>
void GenerateInPlace(void (*map)(const Record*, T*, const T*, int32_t), const Record* r, T* out, double x0,
                     double step, int32_t count) {
  FillPositions(out, x0, step, count);
  map(r, out, out, count);
}

}  // namespace

// Each build's entries, evaluating with that build's own map kernels.
namespace lh::simd::baseline {
void ShapeLinearMapFloat(const YShapeLinear* r, float* out, const float* in, int32_t count) {
  ::VecScaleOffset(out, in, count, (float)r->a1, (float)r->a0);
}
void ShapeLinearMapDouble(const YShapeLinear* r, double* out, const double* in, int32_t count) {
  ::VecScaleOffsetDouble(out, in, count, r->a1, r->a0);
}
void ShapePowerGenerateFloat(const YShapePower* r, float* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapePowerMapFloat, r, out, x0, step, count);
}
void ShapePowerGenerateDouble(const YShapePower* r, double* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapePowerMapDouble, r, out, x0, step, count);
}
void ShapeStairsGenerateFloat(const YShapeStairs* r, float* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeStairsMapFloat, r, out, x0, step, count);
}
void ShapeStairsGenerateDouble(const YShapeStairs* r, double* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeStairsMapDouble, r, out, x0, step, count);
}
void ShapeSineGenerateFloat(const YShapeSine* r, float* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeSineMapFloat, r, out, x0, step, count);
}
void ShapeSineGenerateDouble(const YShapeSine* r, double* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeSineMapDouble, r, out, x0, step, count);
}
}  // namespace lh::simd::baseline

namespace lh::simd::avx2 {
void ShapeLinearMapFloat(const YShapeLinear* r, float* out, const float* in, int32_t count) {
  ::VecScaleOffset(out, in, count, (float)r->a1, (float)r->a0);
}
void ShapeLinearMapDouble(const YShapeLinear* r, double* out, const double* in, int32_t count) {
  ::VecScaleOffsetDouble(out, in, count, r->a1, r->a0);
}
void ShapePowerGenerateFloat(const YShapePower* r, float* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapePowerMapFloat, r, out, x0, step, count);
}
void ShapePowerGenerateDouble(const YShapePower* r, double* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapePowerMapDouble, r, out, x0, step, count);
}
void ShapeStairsGenerateFloat(const YShapeStairs* r, float* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeStairsMapFloat, r, out, x0, step, count);
}
void ShapeStairsGenerateDouble(const YShapeStairs* r, double* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeStairsMapDouble, r, out, x0, step, count);
}
void ShapeSineGenerateFloat(const YShapeSine* r, float* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeSineMapFloat, r, out, x0, step, count);
}
void ShapeSineGenerateDouble(const YShapeSine* r, double* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeSineMapDouble, r, out, x0, step, count);
}
}  // namespace lh::simd::avx2

namespace lh::simd::avx512 {
void ShapePowerGenerateFloat(const YShapePower* r, float* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapePowerMapFloat, r, out, x0, step, count);
}
void ShapePowerGenerateDouble(const YShapePower* r, double* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapePowerMapDouble, r, out, x0, step, count);
}
void ShapeStairsGenerateFloat(const YShapeStairs* r, float* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeStairsMapFloat, r, out, x0, step, count);
}
void ShapeStairsGenerateDouble(const YShapeStairs* r, double* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeStairsMapDouble, r, out, x0, step, count);
}
void ShapeSineGenerateFloat(const YShapeSine* r, float* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeSineMapFloat, r, out, x0, step, count);
}
void ShapeSineGenerateDouble(const YShapeSine* r, double* out, double x0, double step, int32_t count) {
  GenerateInPlace(&ShapeSineMapDouble, r, out, x0, step, count);
}
}  // namespace lh::simd::avx512
