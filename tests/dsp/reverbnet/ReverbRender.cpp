/*
 * Builds a network from a fixed record and runs whole signals through it. BuildReverbNetwork sets
 * the algorithm before building, and RenderReverb then cuts the signal into calls of chosen sizes.
 * The network carries its state from one call to the next, and from one render to the next.
 */
#include "tests/dsp/reverbnet/ReverbRender.h"

#include "dsp/reverbnet/YReverbBuilder.h"

#include <random>

// One generator runs on through the channels, so each gets different noise. n must be at least 1
// for the impulse to have a place.
Channels ReverbTestSignal(int32_t channels, int32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Channels x(channels, std::vector<float>(n));
    for (auto& channel : x) {
        for (float& v : channel) v = noise(random);
        channel[0] = 1.0f;
    }
    return x;
}

YReverbBuildRecord ReverbTestRecord(int32_t channels, int32_t seed) {
    YReverbBuildRecord r;
    r.SampleRate = 48000.0;
    r.Length = 1.5;
    r.ChannelCount = channels;
    r.Seed = seed;
    r.Size = 0.2;
    r.DelayWidth = 0.5;
    r.InputWidth = 0.5;
    r.OutputWidth = 0.5;
    r.ChannelSeedsUnrelated = true;
    return r;
}

// A throwaway state is seeded with the channel's offset, so no network has to be built to learn
// the value.
uint64_t ReverbChannelRandom(const YReverbBuildRecord& record, int32_t channel) {
    YReverbEngineState state;
    SeedReverbRandom(state, record, channel * kReverbChannelSeedOffset);
    return state.Random;
}

void BuildReverbNetwork(YReverbNetwork& network, const char* algorithm, const YReverbBuildRecord& record) {
    network.SetAlgorithm(YString::FromCString(algorithm), record.Complexity);
    network.Build(record);
}

Channels RenderReverb(YReverbNetwork& network, const Channels& input, const std::vector<int32_t>& splits,
                      bool inPlace) {
    const int32_t channels = static_cast<int32_t>(input.size());
    const int32_t n = static_cast<int32_t>(input[0].size());
    Channels output(channels, std::vector<float>(n, 0.0f));
    if (inPlace) output = input;
    std::vector<const float*> in(channels);
    std::vector<float*> out(channels);
    size_t next = 0;
    for (int32_t done = 0; done < n;) {
        int32_t b = n - done;
        // The sizes repeat until the signal ends, and the last is cut short: 10 samples with
        // splits 4 and 3 run as 4, 3, 3. Sizes must be positive, or done would not advance.
        if (!splits.empty()) b = std::min(b, splits[next++ % splits.size()]);
        for (int32_t c = 0; c < channels; ++c) {
            out[c] = output[c].data() + done;
            in[c] = inPlace ? out[c] : input[c].data() + done;
        }
        network.Process(in.data(), out.data(), b);
        done += b;
    }
    return output;
}

std::vector<int32_t> RandomSplits(uint32_t seed, int32_t count, int32_t maxSplit) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> size(1, maxSplit);
    std::vector<int32_t> splits(count);
    for (int32_t& s : splits) s = size(random);
    return splits;
}
