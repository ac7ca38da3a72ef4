// Outside algorithm texts (presets, host state) through the whole owner's
// road: parse, set up, build, bind one and two channels, and process a
// block. Four leading bytes pick the settings a late slot would pass: the
// rate, the complexity (the "#" count, below 1 included), the seed and the
// block length; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "dsp/reverbnet/YReverbNetwork.h"

namespace {

constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0};
constexpr int32_t kLongestBlock = 8192;

void Run(const YString& text, YReverbBuildRecord record, int32_t channels, int32_t n) {
    record.ChannelCount = channels;
    YReverbNetwork network;
    try {
        network.SetAlgorithm(text, record.Complexity);
        network.Build(record);
    } catch (const YException&) {
        return;  // refused with a message: nothing to process
    }
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(n, 0.0f));
    std::vector<float*> io(channels);
    for (int32_t c = 0; c < channels; ++c) {
        buffers[c][0] = 1.0f;
        io[c] = buffers[c].data();
    }
    network.Process(io.data(), io.data(), n);
    // A second build with a changed setting binds only what changed.
    record.Length *= 2.0;
    try {
        network.Build(record);
    } catch (const YException&) {
        return;
    }
    network.Process(io.data(), io.data(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    YReverbBuildRecord record;
    record.SampleRate = kRates[data[0] % (sizeof(kRates) / sizeof(kRates[0]))];
    record.Complexity = static_cast<int32_t>(data[1] % 24) - 2;
    record.Seed = static_cast<int32_t>(data[2]) * 7919;
    record.DelayWidth = (data[2] & 1) ? 1.0 : 0.3;
    record.ChannelSeedsUnrelated = (data[2] & 2) != 0;
    record.DelayOrder = data[2] % 9;
    const int32_t n = 1 + (static_cast<int32_t>(data[3]) * 37) % kLongestBlock;
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    const YString algorithm = YString::FromCString(text.c_str());
    Run(algorithm, record, 1, n);
    Run(algorithm, record, 2, n);
    return 0;
}
