/*
 * Runs a YReverbProcessor through its tests without a network, and supplies the signals and the
 * comparison those tests use. A state from MakeState goes to BindAll, which lets the processor
 * take its draws, and then Run or RunJoint pushes a signal through in pieces. The processor keeps
 * its own state between pieces, so BindAll comes before any run and pieces are fed in time order.
 * The random helpers replay the generator to predict how far a bind has advanced it.
 */
#include "tests/dsp/reverbnet/ReverbFamilyHarness.h"

#include "dsp/reverbnet/YReverbRandom.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

namespace reverb_test {

// The vectors are appended in order, so the first delay here is the first one in the state. No
// builder runs, which lets a test choose values that a real build might not draw.
YReverbEngineState MakeState(const std::vector<int32_t>& delays, const std::vector<float>& inputs,
                             const std::vector<float>& outputs, double decayPerSample, const YReverbBuildRecord& record,
                             uint64_t random) {
    YReverbEngineState state;
    state.Record = record;
    for (int32_t d : delays) state.DelayLengths.Append(d);
    for (float v : inputs) state.InputCoefficients.Append(v);
    for (float v : outputs) state.OutputCoefficients.Append(v);
    state.DecayPerSample = decayPerSample;
    state.Random = random;
    return state;
}

// AttachScratch is called with depth 0 and returns the deepest level in use. Levels count from 0,
// so a deepest level of 2 needs 3 levels reserved for each channel.
Harness::Harness(YReverbProcessor& processor, int32_t channels) : processor_(processor) {
    const int32_t deepest = processor.AttachScratch(&scratch_, 0);
    scratch_.Reserve(channels, deepest + 1);
}

// The rewind lets the same states be bound again: without it a second Bind would go on taking
// where the first one stopped.
void Harness::BindAll(std::vector<YReverbEngineState>& states) {
    for (size_t c = 0; c < states.size(); ++c) {
        states[c].RewindCursors();
        processor_.Bind(static_cast<int32_t>(c), states[c]);
    }
}

// The pieces may add up to less than the input, in which case the tail keeps its starting values,
// but never to more, since nothing here checks the end of the vectors.
std::vector<float> Harness::Run(int32_t channel, const std::vector<float>& input, const std::vector<int32_t>& pieces,
                                bool inPlace) {
    std::vector<float> output(input.size(), 0.0f);
    if (inPlace) output = input;
    size_t done = 0;
    for (int32_t piece : pieces) {
        const float* in = inPlace ? output.data() + done : input.data() + done;
        processor_.ProcessChannel(channel, in, output.data() + done, piece);
        done += static_cast<size_t>(piece);
    }
    return output;
}

// Needs at least one channel, and all channels as long as the first, whose length sizes every
// output.
std::vector<std::vector<float>> Harness::RunJoint(const std::vector<std::vector<float>>& inputs,
                                                  const std::vector<int32_t>& pieces, bool inPlace) {
    const size_t channels = inputs.size();
    std::vector<std::vector<float>> outputs(channels, std::vector<float>(inputs[0].size(), 0.0f));
    if (inPlace) outputs = inputs;
    std::vector<const float*> in(channels);
    std::vector<float*> out(channels);
    size_t done = 0;
    for (int32_t piece : pieces) {
        for (size_t c = 0; c < channels; ++c) {
            out[c] = outputs[c].data() + done;
            in[c] = inPlace ? out[c] : inputs[c].data() + done;
        }
        processor_.ProcessChannels(in.data(), out.data(), piece, static_cast<int32_t>(channels));
        done += static_cast<size_t>(piece);
    }
    return outputs;
}

// The buffer is filled before the counter exists, so its own allocation stays out of the count.
int64_t AllocationsWhileProcessing(YReverbProcessor& processor, int32_t channels, int32_t rounds) {
    std::vector<float> buffer = ImpulseAndNoise(kReverbPieceMax, 2);
    lh::test::AllocationCounter counter;
    for (int32_t i = 0; i < rounds; ++i)
        for (int32_t c = 0; c < channels; ++c)
            processor.ProcessChannel(c, buffer.data(), buffer.data(), kReverbPieceMax);
    return counter.Count();
}

uint64_t SteppedRandom(uint64_t random, int32_t steps) {
    while (steps-- > 0) ReverbNextBits(random);
    return random;
}

// The generator comes in by value, so this only peeks at the parity and the caller still has to
// step over that draw. For n = 8 both kinds take 9 draws; for n = 4 a reflection takes 5 and
// rotations take 7.
int32_t FeedbackMatrixDraws(uint64_t random, int32_t n) {
    const bool rotations = ReverbNextBits(random) % 2 != 0;
    if (!rotations) return 1 + n;
    return n == 1 ? 1 : 5 + n / 2;
}

// The first draw picks the number of matrices and advances the generator. Each matrix's draw count
// then depends on the state its predecessor left, so they are stepped one by one.
uint64_t AfterNetworkMatrices(uint64_t random, int32_t n) {
    const int32_t matrices = 1 + static_cast<int32_t>(ReverbNextBits(random) % 3);
    for (int32_t i = 0; i < matrices; ++i) random = SteppedRandom(random, FeedbackMatrixDraws(random, n));
    return random;
}

// The last piece is cut to what remains: draws of 4, 4 and 4 for a total of 10 give 4, 4, 2. A
// total of 0 gives no pieces.
std::vector<int32_t> RandomPieces(int32_t total, uint32_t seed, int32_t largest) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int32_t> size(1, largest);
    std::vector<int32_t> pieces;
    for (int32_t done = 0; done < total;) {
        const int32_t piece = std::min(size(engine), total - done);
        pieces.push_back(piece);
        done += piece;
    }
    return pieces;
}

std::vector<float> ImpulseAndNoise(size_t n, uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = uniform(engine);
    if (n > 0) x[0] = 1.0f;
    return x;
}

// Channels outside 0..7 are still scaled but not counted, as seen has eight entries.
void ScaleSpy::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    for (int32_t t = 0; t < n; ++t) output[t] = input[t] * gain_;
    if (channel >= 0 && channel < 8) seen[channel] += n;
}

void ExpectSameSignal(const std::vector<float>& actual, const std::vector<float>& expected, double tolerance,
                      const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    double peak = 0;
    for (float v : expected) peak = std::max(peak, double(std::fabs(v)));
    const double allowed = tolerance * peak;
    size_t first = actual.size();
    // The negated comparison also catches NaN, which a plain greater-than test would let pass. If
    // expected is all zeros, allowed is 0 and the match must be exact.
    for (size_t i = 0; i < actual.size() && first == actual.size(); ++i)
        if (!(std::fabs(double(actual[i]) - expected[i]) <= allowed)) first = i;
    if (first == actual.size()) return;
    // Kept after the run (never destroyed) so the signals stay to be looked at.
    static lh::test::TempFolder* folder = new lh::test::TempFolder;
    // Characters that can't be relied on in a file name become underscores. Two failures with the
    // same text share one file, and the later one replaces the earlier.
    std::string name = what;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    const std::string path = folder->Join(name + ".txt");
    std::ofstream file(path);
    file << "# sample actual expected\n";
    for (size_t i = 0; i < actual.size(); ++i) file << i << ' ' << actual[i] << ' ' << expected[i] << '\n';
    ADD_FAILURE() << what << ": first difference at sample " << first << " (" << actual[first] << " against "
                  << expected[first] << "); both signals in " << path;
}

}  // namespace reverb_test
