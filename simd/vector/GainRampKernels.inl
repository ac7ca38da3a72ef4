// The body of the gain ramp kernels, included inside each build's namespace
// after Lanes.inl, PairRamps.inl and DecibelFactor.inl. The build fuses no
// product of its own, so the ramp's doubles are the scalar code's; the
// pair's products fuse where PairRamps.inl writes them fused, as the vector
// kernels of the build do.

// On a cache line of its own, as the pair entries of the vector kernels
// are: a moved block is little more than this call.
[[gnu::aligned(64)]] void MovePairDecibelGain(YRampState* ramp, const float* const* inputs, float* const* outputs,
                                              int32_t count, void* owner, YMovedGainFinish finish, double target,
                                              float leastStep) {
    double start = 0.0, step = 0.0;
    const bool ramped = DecibelRampTo(*ramp, target, count, start, step, 1.0);
    const float d = (float)step;
    if (!ramped || !(Abs(d) >= leastStep)) [[unlikely]] {
        finish(owner, inputs, outputs, count, ramped, start, step, target);
        return;
    }
    // A short pair in line, as VecMultiplyPairRamp runs it: the block then
    // makes no call past this one.
    if (uint32_t(count) - 1u < uint32_t(kShortPair)) [[likely]] {
        MultiplyRampPiece<true>(outputs[0], outputs[1], inputs[0], inputs[1], count, (float)start, d);
    } else {
        VecMultiplyPairRamp(outputs[0], outputs[1], inputs[0], inputs[1], count, (float)start, d);
    }
}
