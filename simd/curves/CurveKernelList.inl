// The curve-segment kernels, declared once per build namespace by
// CurveKernels.h: generate (positions x0 + i step) and map (positions given).

void ShapeLinearGenerateFloat(const YShapeLinear* r, float* out, double x0, double step, int32_t count);
void ShapeLinearMapFloat(const YShapeLinear* r, float* out, const float* in, int32_t count);
void ShapeLinearGenerateDouble(const YShapeLinear* r, double* out, double x0, double step, int32_t count);
void ShapeLinearMapDouble(const YShapeLinear* r, double* out, const double* in, int32_t count);
void ShapeQuadraticGenerateFloat(const YShapeQuadratic* r, float* out, double x0, double step, int32_t count);
void ShapeQuadraticMapFloat(const YShapeQuadratic* r, float* out, const float* in, int32_t count);
void ShapeQuadraticGenerateDouble(const YShapeQuadratic* r, double* out, double x0, double step, int32_t count);
void ShapeQuadraticMapDouble(const YShapeQuadratic* r, double* out, const double* in, int32_t count);
void ShapeQuadraticBezierGenerateFloat(const YShapeQuadraticBezier* r, float* out, double x0, double step,
                                       int32_t count);
void ShapeQuadraticBezierMapFloat(const YShapeQuadraticBezier* r, float* out, const float* in, int32_t count);
void ShapeQuadraticBezierGenerateDouble(const YShapeQuadraticBezier* r, double* out, double x0, double step,
                                        int32_t count);
void ShapeQuadraticBezierMapDouble(const YShapeQuadraticBezier* r, double* out, const double* in, int32_t count);
void ShapeCubicGenerateFloat(const YShapeCubic* r, float* out, double x0, double step, int32_t count);
void ShapeCubicMapFloat(const YShapeCubic* r, float* out, const float* in, int32_t count);
void ShapeCubicGenerateDouble(const YShapeCubic* r, double* out, double x0, double step, int32_t count);
void ShapeCubicMapDouble(const YShapeCubic* r, double* out, const double* in, int32_t count);
void ShapeQuarticGenerateFloat(const YShapeQuartic* r, float* out, double x0, double step, int32_t count);
void ShapeQuarticMapFloat(const YShapeQuartic* r, float* out, const float* in, int32_t count);
void ShapeQuarticGenerateDouble(const YShapeQuartic* r, double* out, double x0, double step, int32_t count);
void ShapeQuarticMapDouble(const YShapeQuartic* r, double* out, const double* in, int32_t count);
void ShapeQuarticPairMapFloat(const YShapeQuarticPair* r, float* out, const float* in, int32_t count);
void ShapeQuarticPairMapDouble(const YShapeQuarticPair* r, double* out, const double* in, int32_t count);
void ShapePowerMapFloat(const YShapePower* r, float* out, const float* in, int32_t count);
void ShapePowerMapDouble(const YShapePower* r, double* out, const double* in, int32_t count);
void ShapePowerPairMapFloat(const YShapePowerPair* r, float* out, const float* in, int32_t count);
void ShapePowerPairMapDouble(const YShapePowerPair* r, double* out, const double* in, int32_t count);
void ShapeStairsMapFloat(const YShapeStairs* r, float* out, const float* in, int32_t count);
void ShapeStairsMapDouble(const YShapeStairs* r, double* out, const double* in, int32_t count);
void ShapePulsesGenerateFloat(const YShapePulses* r, float* out, double x0, double step, int32_t count);
void ShapePulsesMapFloat(const YShapePulses* r, float* out, const float* in, int32_t count);
void ShapePulsesGenerateDouble(const YShapePulses* r, double* out, double x0, double step, int32_t count);
void ShapePulsesMapDouble(const YShapePulses* r, double* out, const double* in, int32_t count);
void ShapeSawGenerateFloat(const YShapeSaw* r, float* out, double x0, double step, int32_t count);
void ShapeSawMapFloat(const YShapeSaw* r, float* out, const float* in, int32_t count);
void ShapeSawGenerateDouble(const YShapeSaw* r, double* out, double x0, double step, int32_t count);
void ShapeSawMapDouble(const YShapeSaw* r, double* out, const double* in, int32_t count);
void ShapeTriangleGenerateFloat(const YShapeTriangle* r, float* out, double x0, double step, int32_t count);
void ShapeTriangleMapFloat(const YShapeTriangle* r, float* out, const float* in, int32_t count);
void ShapeTriangleGenerateDouble(const YShapeTriangle* r, double* out, double x0, double step, int32_t count);
void ShapeTriangleMapDouble(const YShapeTriangle* r, double* out, const double* in, int32_t count);
void ShapeSineMapFloat(const YShapeSine* r, float* out, const float* in, int32_t count);
void ShapeSineMapDouble(const YShapeSine* r, double* out, const double* in, int32_t count);
