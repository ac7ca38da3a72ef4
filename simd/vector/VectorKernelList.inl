// The vector maths kernels, declared once per build namespace by
// VectorKernels.h. Argument order: outputs, inputs, count, scalars.

// Element-wise kernels.
bool VecAnyAbsAtLeast(const float* x, int32_t count, float threshold);
void VecNegate(float* y, int32_t count);
double VecRampFill(float* y, int32_t count, double start, double step);
void VecFraction(float* y, const float* x, int32_t count);
void VecConstantMinus(float* y, const float* x, int32_t count, float c);
void VecClamp(float* y, const float* x, int32_t count, float lo, float hi);
double VecMultiplyRamp(float* y, const float* x, int32_t count, double start, double step);
void VecAddScaled(float* y, const float* x, int32_t count, float a);
void VecAddScaledRamp(float* y, const float* x, int32_t count, double start, double step);
void VecOffsetScale(float* y, const float* x, int32_t count, float offset, float scale);
void VecOffsetScaleClamp(float* y, const float* x, int32_t count, float offset, float scale, float lo, float hi);
void VecScaleOffset(float* y, const float* x, int32_t count, float scale, float offset);
void VecScaleToTwo(float* y1, float* y2, const float* x, int32_t count, float g);
void VecAddScaledToTwo(float* y1, float* y2, const float* x, int32_t count, float g);
void VecMultiplyToTwo(float* y1, float* y2, const float* a, const float* b, int32_t count);
void VecAddProductToTwo(float* y1, float* y2, const float* a, const float* b, int32_t count);
void VecMultiplyScaled(float* y, const float* a, const float* b, int32_t count, float g);
void VecAddProductScaled(float* y, const float* a, const float* b, int32_t count, float g);
void VecFourthPower(float* y, const float* x, int32_t count);
void VecAdd(float* y, const float* x, int32_t count);
void VecSplitTruncate(int32_t* n, float* f, const float* x, int32_t count);
void VecSwap(float* a, float* b, int32_t count);
void VecMultiplyGeometric(float* y, const float* x, int32_t count, double ratio);
