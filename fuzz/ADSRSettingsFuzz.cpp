// Settings trees (XML text or YBX) through the ADSR's settings walk: a load
// either succeeds, and a voice then triggers, steps through a block road
// and releases with finite values at any tempo the input picks
// (including none), or it refuses with a YException. Anything else is a
// fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "dsp/generators/YADSR.h"
#include "io/streams/YMemoryStream.h"
#include "fuzz/XmlFuzzSupport.h"
#include "io/xml/YXmlNode.h"

namespace {

constexpr double kTempos[] = {120, 97.3, -1, 0, 300, 1e-3};

void Play(YADSR& a, double tempo) {
    a.UpdateTempoAndTremolo(a.Curve, tempo);
    YADSRVoice voice;
    voice.Reset();
    a.ProcessStep(voice, 13);
    for (int32_t block = 0; block < 64; ++block) {
        if (block == 20) a.Release(voice, 7, true);
        if (block == 40) a.ProcessStep(voice, 0);
        if (!std::isfinite(a.StepValue(voice, 256))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YXmlNode tree;
    if (!LoadFuzzTree(data, size, tree)) return 0;
    static YADSR a;
    a.SampleRate = 48000;
    YStoreContext loading{0, &tree};
    try {
        a.Store(loading);
    } catch (const YException&) {
        return 0;
    }
    Play(a, kTempos[size % 6]);
    return 0;
}
