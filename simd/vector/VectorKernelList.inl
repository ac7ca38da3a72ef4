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
// y1 = x1 x (start + i step) and y2 = x2 x the same ramp, the ramp formed
// in float (one rounding where the build fuses, two in the baseline); a
// step of 0 is one product per sample. x2 and y2 null: one channel. Each
// output may be its own input.
void VecMultiplyRampPair(float* y1, float* y2, const float* x1, const float* x2, int32_t count, float start,
                         float step);
// y1 = x1 x g and y2 = x2 x g: VecMultiplyRampPair's held gain on a pair
// whose four buffers are all there, without the ramp's and the single
// channel's tests. Nothing for a count of 0 or less.
void VecMultiplyPair(float* y1, float* y2, const float* x1, const float* x2, int32_t count, float g);
// VecMultiplyRampPair's ramp on such a pair (a step of 0 gives the same
// products as VecMultiplyPair).
void VecMultiplyPairRamp(float* y1, float* y2, const float* x1, const float* x2, int32_t count, float start,
                         float step);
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
void VecDivide(float* y, const float* a, const float* b, int32_t count);  // y = a / b; y may be a or b
void VecAdd(float* y, const float* x, int32_t count);
void VecSplitTruncate(int32_t* n, float* f, const float* x, int32_t count);
void VecSwap(float* a, float* b, int32_t count);
void VecMultiplyGeometric(float* y, const float* x, int32_t count, double ratio);

// Mixing, mid/side, stereo panner and width, modulation combine.
void VecMix2(float* y, const float* a, const float* b, int32_t count, float ga, float gb);
void VecMixInPlace(float* y, const float* x, int32_t count, float gy, float gx);
void VecMix2Gains(float* y, const float* a, const float* b, int32_t count, const float* ga, const float* gb);
void VecMixInPlaceGains(float* y, const float* x, int32_t count, const float* gy, const float* gx);
void VecMix2Ramp(float* y, const float* a, const float* b, int32_t count, double ga, double gaStep, double gb,
                 double gbStep);
void VecLerp(float* y, const float* a, const float* b, int32_t count, const float* t);
void VecLeftRightToMidSide(float* mid, float* side, const float* left, const float* right, int32_t count);
void VecMidSideToLeftRight(float* left, float* right, const float* mid, const float* side, int32_t count);
void VecStereoPan(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain, float pan,
                  bool accumulate, const float* sampleGains);
void VecStereoPanRamp(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain,
                      float gainStep, float pan, float panStep, bool accumulate, const float* sampleGains);
void VecStereoPanLaw(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain, float pan,
                     float edgeGain, bool accumulate, const float* sampleGains);
void VecStereoPanLawRamp(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain,
                         float gainStep, float pan, float panStep, float edgeGain, float edgeGainStep, bool accumulate,
                         const float* sampleGains);
void VecStereoPanWidth(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain, float pan,
                       float width, bool accumulate, const float* sampleGains);
void VecStereoWidth(float* out1, float* out2, const float* x, const float* y, int32_t count, float width,
                    bool equalPower);
void VecStereoWidthRamp(float* out1, float* out2, const float* x, const float* y, int32_t count, double width,
                        double widthStep, bool equalPower);
void VecCombineAddConstant(float* y, int32_t count, float value, float amount);
void VecCombineSubtractConstant(float* y, int32_t count, float value, float amount);
void VecCombineMaxConstant(float* y, int32_t count, float value, float amount);
void VecCombineMinConstant(float* y, int32_t count, float value, float amount);
void VecCombineMultiply(float* y, const float* x, int32_t count, float amount);
void VecCombineAdd(float* y, const float* x, int32_t count, float amount);
void VecCombineSubtract(float* y, const float* x, int32_t count, float amount);
void VecCombineMax(float* y, const float* x, int32_t count, float amount);
void VecCombineMin(float* y, const float* x, int32_t count, float amount);

// Block algorithms.
int32_t VecFirAccumulate(const float* x, float* y, int32_t count, const float* taps, int32_t tapCount);
void VecGatherStrided(float* y, const float* x, int32_t count, int32_t stride);
void VecGatherStridedAdd(float* y, const float* x, int32_t count, int32_t stride);
void VecDeinterleave2(float* even, float* odd, const float* x, int32_t floatCount);
void VecComplexMultiplyConj(float* out, const float* a, const float* b, int32_t complexCount);
void VecChannelPowerSum(float* out, const float* const* channels, int32_t channelCount, int32_t count);
void VecChannelPowerSumScaled(float* out, const float* const* channels, int32_t channelCount, int32_t count,
                              float scale);
void VecMatrixMultiply(float* c, const float* a, const float* b, int32_t n);
void VecBoxAverage(float* y, const float* x, int32_t count, int32_t width, bool clampNegative);
