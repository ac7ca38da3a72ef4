// The double-precision array kernels, declared once per build namespace by
// DoubleArrayKernels.h. Output first, then input, count, scalars.

void VecNegateDouble(double* data, int32_t count);
double VecRampFillDouble(double* out, int32_t count, double start, double step);
void VecClampDouble(double* out, const double* in, int32_t count, double lo, double hi);
void VecOffsetScaleDouble(double* out, const double* in, int32_t count, double offset, double scale);
void VecScaleOffsetDouble(double* out, const double* in, int32_t count, double scale, double offset);
int32_t VecNormalizePairsDouble(double* out, const double* in, int32_t pairCount);
int32_t VecRotatePairsDouble(double* out, const double* in, int32_t pairCount);
void VecCubeDouble(double* out, const double* in, int32_t count);
void VecFourthPowerDouble(double* out, const double* in, int32_t count);
void VecSwapDouble(double* a, double* b, int32_t count);
