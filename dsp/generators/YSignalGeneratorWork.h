#pragma once
// The work storage of one rendering of a signal generator: two arrays of the
// table's size (the mix itself is built in the output), the three curves
// compiled, and an FFT work buffer. A
// generator keeps one for its rebuilds (guarded by the generator lock);
// previews make their own.
#include "dsp/envelope/YEnvelopeSegments.h"
#include "dsp/generators/YSignalGenerator.h"

struct YSignalGeneratorWork {
    // set-up thread; allocates.
    YSignalGeneratorWork();
    ~YSignalGeneratorWork();
    YSignalGeneratorWork(const YSignalGeneratorWork&) = delete;
    YSignalGeneratorWork& operator=(const YSignalGeneratorWork&) = delete;

    // Compiles the curves that changed since the last compile. The settings
    // paths call it after changing a curve, so that a rebuild on the audio
    // thread finds them compiled. set-up thread; allocates while a list grows.
    void PrepareCurves(const YSignalGenerator& generator);

    alignas(64) float B[kGeneratorTableSize];
    alignas(64) float Q[kGeneratorTableSize];
    YEnvelopeSegments EnvelopeSegments;
    YEnvelopeSegments TransformSegments;
    YEnvelopeSegments AmplitudeSegments;
    uint8_t* FFTWork = nullptr;
};
