// The gain ramp kernels, declared once per build namespace by
// GainRampKernels.h.

// A moved gain's block on a stereo pair, whole: the ramp of a decibel item
// towards `target` on its record (the item's own steps and exponential, the
// same doubles at every level), then the pair's ramp from float(start) by
// float(step) as VecMultiplyPairRamp of the same build makes it
// (outputs[0], outputs[1] from inputs[0], inputs[1]; each output may be its
// input). A gain that held, or a float step of less magnitude than
// leastStep, goes to finish(owner, ...) instead, which gets the ramp.
void MovePairDecibelGain(YRampState* ramp, const float* const* inputs, float* const* outputs, int32_t count,
                         void* owner, YMovedGainFinish finish, double target, float leastStep);
