#pragma once
// Drives one processor of the network the way its owner does, for the
// tests of the feedback families: states filled by hand, the scratch arena
// attached, channels bound in order, blocks fed in chosen pieces. Also the
// signals, the test-made children and the comparison that leaves the two
// responses in a file when they differ.
#include "dsp/reverbnet/YReverbEngineState.h"
#include "dsp/reverbnet/YReverbProcessor.h"
#include "dsp/reverbnet/YReverbScratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace reverb_test {

// A channel's state with the given draws; DecayPerSample set directly.
YReverbEngineState MakeState(const std::vector<int32_t>& delays, const std::vector<float>& inputs,
                             const std::vector<float>& outputs, double decayPerSample,
                             const YReverbBuildRecord& record = {}, uint64_t random = 1);

// Owns the arena of one processor (not of the processor itself).
class Harness {
public:
    Harness(YReverbProcessor& processor, int32_t channels);
    // Rewinds every state's cursors and binds the channels in order.
    void BindAll(std::vector<YReverbEngineState>& states);
    // One channel through ProcessChannel in the given pieces (each at most
    // kReverbPieceMax), in place or from a separate input.
    std::vector<float> Run(int32_t channel, const std::vector<float>& input, const std::vector<int32_t>& pieces,
                           bool inPlace = false);
    // All channels through ProcessChannels in the given pieces.
    std::vector<std::vector<float>> RunJoint(const std::vector<std::vector<float>>& inputs,
                                             const std::vector<int32_t>& pieces, bool inPlace = false);

private:
    YReverbProcessor& processor_;
    YReverbScratch scratch_;
};

// Heap allocations the thread makes while the bound processor runs
// `rounds` pieces of kReverbPieceMax samples on every channel, in place.
int64_t AllocationsWhileProcessing(YReverbProcessor& processor, int32_t channels, int32_t rounds);

// The generator stepped `steps` times.
uint64_t SteppedRandom(uint64_t random, int32_t steps);
// Draws one feedback matrix of n lines takes from the generator, read from
// the parity of its first draw: 1 + n for a reflection, 5 + n / 2 for
// rotations (1 when n is 1).
int32_t FeedbackMatrixDraws(uint64_t random, int32_t n);
// The generator after an N-line network's channel 0 has drawn its one to
// three matrices.
uint64_t AfterNetworkMatrices(uint64_t random, int32_t n);

// Sizes that add up to total, each 1..largest, from a fixed seed.
std::vector<int32_t> RandomPieces(int32_t total, uint32_t seed, int32_t largest);
// Uniform noise in -1..1 with an impulse of 1 at sample 0.
std::vector<float> ImpulseAndNoise(size_t n, uint32_t seed);

// A child that scales by a constant and counts the samples it was given
// per channel: it stands in for a path's processing in the naive models.
class ScaleSpy : public YReverbProcessor {
public:
    explicit ScaleSpy(float gain) : gain_(gain) {}
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    float gain_;
    int64_t seen[8] = {};
};

// Expects equal lengths and |a - b| <= tolerance x max|b| everywhere (exact
// when tolerance is 0); on failure writes both signals to a file under the
// test's temporary folder and prints its path.
void ExpectSameSignal(const std::vector<float>& actual, const std::vector<float>& expected, double tolerance,
                      const std::string& what);

}  // namespace reverb_test
