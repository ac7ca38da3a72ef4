// The biquad kernels, declared once per build namespace by BiquadKernels.h.
// All recursion runs in double precision.

void BiquadRunDouble(YBiquad* section, BiquadState* state, const double* in, double* out, int32_t count);
void BiquadRunDoubleAligned(YBiquad* section, BiquadState* state, const double* in, double* out, int32_t count);
void BiquadRunFloat(YBiquad* section, BiquadState* state, const float* in, float* out, int32_t count);
// Each channel through sectionCount sections in turn, in place
// (states[k * channels + ch] is section k's history in channel ch): the bits
// of this build's BiquadRunFloat run section after section over each
// channel. The wide builds step two channels side by side through each
// section, so that one channel's recursion runs while the other's waits.
void BiquadRunFloatChain(YBiquad* const* sections, BiquadState* const* states, int32_t sectionCount, float* const* data,
                         int32_t channels, int32_t count);
// Several sections side by side, each over its own buffer in place. Every
// build gives the bits each section gives alone through the baseline build's
// BiquadRunFloat (simd/biquad/BiquadLanes.inl).
void BiquadRunFloatLanes(YBiquad* const* sections, BiquadState* const* states, float* const* data, int32_t lanes,
                         int32_t count);
// Each lane through two sections in turn, first[l] then second[l]: the
// bits of the lane run of the first sections followed by that of the
// second, with each buffer read and written once.
void BiquadRunFloatLanesTwice(YBiquad* const* first, BiquadState* const* firstStates, YBiquad* const* second,
                              BiquadState* const* secondStates, float* const* data, int32_t lanes, int32_t count);
int32_t BiquadRunFloatSaturated(YBiquad* section, BiquadState* state, const float* in, float* out, int32_t count,
                                double mix);
double OnePoleRunFloat(float* out, const float* in, int32_t count, double gain, double pole, double state);
void FourthOrderRunInPlace(BiquadPair* pair, double* history, double* data, int32_t count);
void BiquadMakePair(BiquadPair* pair, const YBiquad* first, const YBiquad* second);
void BiquadMakeBlockCoefficients(YBiquad* section);
void FourthOrderMakeBlockCoefficients(BiquadPair* pair);
void BiquadCascadeFloat(YBiquad* sections, BiquadState* states, int32_t sectionCount, const float* in, float* out,
                        int32_t count, bool allowPairs);
void BiquadCascadeFloatIndirect(YBiquad** sections, BiquadState** states, int32_t sectionCount, const float* in,
                                float* out, int32_t count, bool allowPairs);
void BiquadCascadeDouble(YBiquad* sections, BiquadState* states, int32_t sectionCount, const double* in, double* out,
                         int32_t count, bool allowPairs);
void BiquadCascadeDoubleIndirect(YBiquad** sections, BiquadState** states, int32_t sectionCount, const double* in,
                                 double* out, int32_t count, bool allowPairs);
// Two channels through the same sections, each with its own histories.
void BiquadCascadeFloatStereo(YBiquad* sections, BiquadState* statesLeft, BiquadState* statesRight,
                              int32_t sectionCount, const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight, int32_t count);

// A cascade kept in lane layout (YBiquadLaneCascade), one buffer per channel
// of the cascade: the same results as the plain cascades of the same build
// over the same sections and histories.
void BiquadLaneCascadeFloat(const YBiquadLaneCascade* cascade, YBiquadLaneHistory* history, const float* const* in,
                            float* const* out, int32_t count);

// The arithmetic of the wide builds, called by their entries once the block
// tables are built.
void BiquadBlockStepsDouble(const YBiquad* section, BiquadState* state, const double* in, double* out, int32_t count);
void BiquadBlockStepsFloat(const YBiquad* section, BiquadState* state, const float* in, float* out, int32_t count);
void FourthOrderBlockSteps(const BiquadPair* pair, double* history, double* data, int32_t count);
// The wavefront arithmetic of every build (simd/biquad/BiquadWavefront.inl).
bool BiquadWavefrontRun(const BiquadLanePass* lanes, BiquadLanePassHistory* history, const double* const* in,
                        double* const* out, int32_t count, bool limited);
// A cascade kept in lane layout through the wavefront, its histories already
// following it (count > 0): the passes over chunks in
// double, converted and called in this build.
void BiquadWavefrontLanesFloat(const YBiquadLaneCascade* cascade, YBiquadLaneHistory* history, const float* const* in,
                               float* const* out, int32_t count);
// The baseline's cascades run section by section (two sections, or two
// channels, side by side), the candidate its wavefronts are chosen against by
// measurement (BaselineWavefrontTakes, RunShortWave); built in the baseline
// build only.
void BiquadSectionCascadeFloat(YBiquad* sections, BiquadState* states, int32_t sectionCount, const float* in,
                               float* out, int32_t count);
void BiquadSectionCascadeFloatStereo(YBiquad* sections, BiquadState* statesLeft, BiquadState* statesRight,
                                     int32_t sectionCount, const float* inLeft, const float* inRight, float* outLeft,
                                     float* outRight, int32_t count);
// Short cascades of at most kShortCascadeMaxSections sections, in one or two
// channels (states[k * channels + ch]); false, with nothing written, when a
// value may have reached the limits (simd/biquad/BiquadBlockCascade.inl;
// built in the AVX2 build, which level 9 binds too).
bool BiquadShortCascadeFloat(const double* const* coefficients, BiquadState* const* states, int32_t sectionCount,
                             int32_t channels, const float* const* in, float* const* out, int32_t count);
bool BiquadShortCascadeDouble(const double* const* coefficients, BiquadState* const* states, int32_t sectionCount,
                              int32_t channels, const double* const* in, double* const* out, int32_t count);
