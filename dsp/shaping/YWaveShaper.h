#pragma once
// The static saturation curve shared by every distorting processor: nine
// shapes, a drive that makes the start of the curve linear up to a knee,
// output normalisation (input 1 gives output 1), a dry/wet mix, an
// asymmetry term for even harmonics and, for the smooth shapes without
// drive, first-order antiderivative antialiasing. SetShape turns the
// settings into a few coefficients and binds the operations that do the
// work: the block operation is the saturation kernel of simd/saturation for
// the shape and its flags, and the per-sample operation runs that kernel on
// one sample.
#include <cstdint>

#include "simd/saturation/SaturationKernels.h"

// The global "SaturationAntialiasing" setting (true unless switched off):
// antialiased variants are bound only while it is on. Any thread; allocates
// nothing; never waits (a relaxed atomic).
bool GetSaturationAntialiasing();
void SetSaturationAntialiasing(bool on);

struct YWaveShaper {
    // Antialiasing state of one channel: previous scaled input, antiderivative
    // and quotient. Owners reset a channel by zeroing it.
    using State = YWaveShaperState;

    using SampleOperation = float (YWaveShaper::*)(State&, float) const;
    using BlockOperation = void (YWaveShaper::*)(State&, const float*, float*, int32_t) const;
    using BlockKernel = SaturationKernel*;

    YWaveShaper();

    // Configures type (0 to 8; anything else is the identity), drive (0 to 1),
    // normalisation and the antialiasing request; nothing happens when the
    // settings are unchanged.
    // audio thread; allocates nothing; never waits.
    void SetShape(int32_t shapeType, double driveAmount, bool normalise, bool antialiasRequest);

    // audio thread; allocates nothing; never waits (also ProcessChannel, ProcessChannels and Curve).
    float ProcessSample(State& state, float x) const { return (this->*sampleOperation)(state, x); }
    // With a mix ramp the per-sample operation runs (mix ends at its last
    // ramp value); without, the block kernel.
    void ProcessChannel(State& state, const float* in, float* out, int32_t count, double mixStart, double mixStep);
    void ProcessChannels(State* states, const float* const* in, float* const* out, int32_t frames, int32_t channels,
                         bool ramp, double mixStart, double mixStep, double gainStart, double gainStep,
                         double asymmetryStart, double asymmetryStep);

    // The compressed curve g(v) = k2 f(k1 v) of the configured type.
    double Curve(double v) const;

    // The leading fields as the kernels read them (ShaperKernelParams: the
    // same types in the same order, checked where the shaper is built).
    const ShaperKernelParams* KernelParams() const { return reinterpret_cast<const ShaperKernelParams*>(this); }

    // The kernel's leading block, under this record's own names.
    float mix = 1;
    float drive = 0;
    float asymmetry = 0;
    int32_t type = -1;
    bool antialiased = false;
    bool normalised = false;
    float kneeEndValue = 1;
    float outputGain = 1;
    float ceiling = 1;
    float inputScale = 1;
    float curveScale = 1;
    float driveGain = 1;
    SampleOperation sampleOperation = nullptr;
    SampleOperation bareCurveOperation = nullptr;
    BlockOperation scalarBlockOperation = nullptr;
    BlockKernel blockKernel = nullptr;

private:
    float Identity(State&, float x) const { return x; }
    float KernelSample(State& state, float x) const;
    float BareCurve(State&, float x) const;
    void ScalarBlock(State& state, const float* in, float* out, int32_t count) const;
    void Bind(bool driven);
};
