// Settings trees (XML text or YBX) through the tuner settings' walk: a load
// either succeeds, and both tuner engines then set up at a rate taken from
// the input and analyse a block without a crash, an allocation on the
// feeding path or a non-finite reading, or it refuses with a YException.
// Anything else is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/errors/YException.h"
#include "dsp/tuner/YTunerAnalyzer.h"
#include "fuzz/XmlFuzzSupport.h"
#include "io/xml/YXmlNode.h"

namespace {

constexpr double kRates[] = {22050, 44100, 48000, 96000, 192000, 384000, 0.5};

void Analyse(YTunerSettings& settings, double rate, int32_t block) {
    YTunerPitchAnalyzer mono;
    YTunerAnalyzer poly;
    mono.Settings = &settings;
    poly.Settings = &settings;
    poly.UpdateNoteFrequencies();
    mono.SetSampleRate(rate);
    poly.SetSampleRate(rate);
    mono.ApplySettings();
    std::vector<float> signal(static_cast<size_t>(block));
    for (int32_t i = 0; i < block; ++i) signal[size_t(i)] = 0.3f * std::sin(0.0108f * i) + 0.2f * std::sin(0.0216f * i);
    // Enough blocks for a few frames of either engine.
    const int32_t blocks = 2 * std::max(mono.FrameSize, poly.FrameSize) / block + 2;
    for (int32_t i = 0; i < blocks; ++i) {
        mono.FeedLocked(signal.data(), block);
        poly.Feed(signal.data(), block);
    }
    double pitch = 0, deviation = 0;
    YString text;
    if (mono.GetNote(pitch, deviation, text) && !(std::fabs(deviation) <= 0.5)) std::abort();
    for (int32_t i = 0; i < YTunerAnalyzer::kStrings; ++i) {
        if (!std::isfinite(poly.GetDeviation(i)) || !std::isfinite(poly.GetLastMedian(i))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YXmlNode tree;
    if (!LoadFuzzTree(data, size, tree)) return 0;
    YTunerSettings settings;
    YStoreContext loading{0, &tree};
    try {
        settings.Store(loading);
    } catch (const YException&) {
        return 0;
    }
    const uint8_t pick = size > 0 ? data[size - 1] : 0;
    Analyse(settings, kRates[pick % 7], 1 + (pick * 37) % 4096);
    return 0;
}
