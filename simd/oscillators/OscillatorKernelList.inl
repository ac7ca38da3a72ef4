// The oscillator kernels of one build, declared once per build namespace by
// OscillatorKernels.h.

WavetableRead ReadWavetableLinear;
WavetableRead ReadWavetableCubic;
PhaseRampFill FillPhaseRamp;
WavetableRampRead RenderWavetableLinear;
WavetableRampRead RenderWavetableCubic;
