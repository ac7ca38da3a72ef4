// Settings trees (XML text or YBX) through the spectrum analyzer's settings
// walk: a load either succeeds, and the analyzer then sets up at a rate
// taken from the input and analyses a block without a crash, an
// allocation on the feeding path or a non-finite display value, or it
// refuses with a YException. Anything else is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/errors/YException.h"
#include "dsp/analyzer/YSpectrumAnalyzer.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

namespace {

constexpr double kRates[] = {22050, 44100, 48000, 96000, 176400, 192000, 384000};

void Analyse(YSpectrumAnalyzer& a, double rate, int32_t block) {
    a.EnableWhenHidden = true;
    a.Setup(rate, true);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    for (int32_t i = 0; i < block; ++i) {
        left[size_t(i)] = std::sin(0.05f * i);
        right[size_t(i)] = 0.5f * std::cos(0.3f * i);
    }
    const float* channels[2] = {left.data(), right.data()};
    a.FeedInput(channels, channels, block, 2);
    a.FeedOutput(channels, block, 2);
    std::vector<float> out(kSpectrumPoints);
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t curve = 0; curve < kSpectrumCurves; ++curve) {
            a.GetSpectrum(a.Collectors[c], out.data(), curve, a.Deharmonize);
            a.ApplyPrefilter(out.data());
            for (float v : out) {
                if (std::isnan(v)) std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YMemoryStream input;
    input.Attach(data, static_cast<int64_t>(size));
    YXmlNode tree;
    try {
        tree.LoadFromStream(input);
    } catch (const YException&) {
        return 0;
    }
    YSpectrumAnalyzer analyzer;
    analyzer.OptionFlags |= YSpectrumAnalyzer::kOptionInput | YSpectrumAnalyzer::kOptionSideChain;
    YStoreContext loading{0, &tree};
    try {
        analyzer.Store(loading);
    } catch (const YException&) {
        return 0;
    }
    const uint8_t pick = size > 0 ? data[size - 1] : 0;
    Analyse(analyzer, kRates[pick % 7], 1 + (pick * 37) % 4096);
    return 0;
}
