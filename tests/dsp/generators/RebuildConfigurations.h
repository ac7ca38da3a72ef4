#pragma once
// The four configurations in which an owner serves a signal generator's
// rebuild on its processing thread, shared by the tests (which prove the
// rebuild allocates nothing) and the benchmark (which times it).
#include "dsp/generators/YSignalGenerator.h"

#include <algorithm>
#include <functional>
#include <vector>

struct RebuildConfiguration {
    const char* name;
    std::function<void(YSignalGenerator&)> configure;  // of the active settings
    bool recomputesHarmonics;                          // each rebuild recomputes the spectrum
};

inline std::vector<RebuildConfiguration> RebuildConfigurations() {
    return {
        {"default shape", [](YSignalGenerator&) {}, false},
        {"every transform and full smoothing",
         [](YSignalGenerator& g) {
             YGeneratorShape& s = g.ActiveShape;
             s.value = 3.3;
             s.EnvelopeDepth = 0.4;
             s.StepDepth = 0.3;
             s.Phase = 0.1;
             s.Skew = 0.5;
             s.FullSkew = -0.3;
             s.Halve = 0.2;
             s.Harmonic[1] = 0.5;
             s.HarmonicPhase[1] = 0.3;
             s.Smoothness = 1;
             s.PostEnable = true;
             g.TransformEnable = true;
             g.AmplitudeTransformEnable = true;
             g.KeepSpectrum = true;
         },
         false},
        {"harmonics recomputed",
         [](YSignalGenerator& g) {
             g.Mode = 1;
             g.ActiveHarmonics.PostProcess.Harmonize = 0.5;
         },
         true},
        {"256 harmonics",
         [](YSignalGenerator& g) {
             g.Mode = 1;
             g.Count = 256;
             for (int32_t h = 0; h < kGeneratorHarmonics; ++h) g.ActiveHarmonics.Magnitudes[h] = 1.0f / (h + 1);
         },
         false},
    };
}
