// The signal families (filters, channel operators, modulators, shifter,
// saturation, multiplier, transient shaper, noise, spectral) inside whole
// networks, as the late slot runs them: every rate and block size without
// allocating, finite output for any finite input, block splits and
// in-place buffers that change nothing beyond rounding, repeats that change
// nothing at all.
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbNoise.h"
#include "dsp/reverbnet/YReverbSpectral.h"
#include "platform/FloatingPoint.h"
#include "tests/dsp/reverbnet/ReverbRender.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

struct Algorithm {
    const char* text;
    // "noise" deals one sequence to the channels piece by piece, so the
    // split decides which channel gets which values.
    bool splitNeutral;
};

const Algorithm kAlgorithms[] = {
    {"f", true},
    {"f(3000;HighPass;0,7)", true},
    {"fl(2;1)", true},
    {"fh", true},
    {"fa", true},
    {"fam", true},
    {"fam(2;1;3;500;4)", true},
    {"swap", true},
    {"mono", true},
    {"lrtoms;mstolr", true},
    {"widening", true},
    {"widening(-1)", true},
    {"tremolo", true},
    {"autopan(1;3)", true},
    {"freqshift", true},
    {"freqshift(200;0;0.5)", true},
    {"freqshift(0;-300)", true},
    {"sat", true},
    {"sat(0.7;3)", true},
    {"mul(0.5)[fa;swap]", true},
    {"mul[noise]", false},
    {"transient", true},
    {"transient(-1;0.1;0.02;0)", true},
    {"noise", false},
    {"convonoise(0;0.3)", true},
    {"convonoise(1;0.2;0.5;0.7;3000;0;0.5;200)", true},
    {"pitch(512;7)", true},
    {"pitch(256;c;2;0.5)", true},
    {"spectral(256)", true},
    {"cn(0.7)[fam;sat;transient]", true},
    {"p[freqshift(100;10);pitch(256;-5)]", true},
};

// The slot's damping on, so the shelves, the convolution's cuts and the
// spectral decay shapes all run.
YReverbBuildRecord DampedRecord(int32_t channels, double rate) {
    YReverbBuildRecord r = ReverbTestRecord(channels);
    r.SampleRate = rate;
    r.Length = 0.4;
    r.DampLowEnabled = r.DampHighEnabled = true;
    r.DampLowFrequency = 200, r.DampLowQ = 0.7, r.DampLowGain = -3;
    r.DampHighFrequency = 5000, r.DampHighQ = 0.7, r.DampHighGain = -6;
    return r;
}

// The noise families start from the clock; fixed states make runs repeat.
void FixRandomStates(YReverbProcessor* p) {
    if (auto* noise = dynamic_cast<YReverbNoise*>(p)) noise->NoiseState = 12345;
    if (auto* spectral = dynamic_cast<YReverbSpectral*>(p)) spectral->SeedPhases(777);
    if (auto* serial = dynamic_cast<YReverbSerial*>(p)) {
        for (int32_t i = 0; i < serial->GetChildCount(); ++i) FixRandomStates(serial->GetChild(i));
    }
}

bool AllFinite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

TEST(ReverbSignalFamilies, EveryRateAndBlockSizeWithoutAllocatingAndWithFiniteOutput) {
    lh::platform::ScopedDenormalsOff denormals;
    for (const Algorithm& a : kAlgorithms) {
        const char* algorithm = a.text;
        for (double rate : {22050.0, 44100.0, 96000.0, 384000.0}) {
            SCOPED_TRACE(std::string(algorithm) + " at " + std::to_string(rate));
            YReverbNetwork network;
            BuildReverbNetwork(network, algorithm, DampedRecord(2, rate));
            // Loud noise with an impulse: finite in, finite out.
            Channels x = ReverbTestSignal(2, 8192, 17);
            for (auto& channel : x)
                for (float& v : channel) v *= 30.0f;
            float* io[2] = {x[0].data(), x[1].data()};
            lh::test::AllocationCounter counter;
            for (int32_t n : {1, 31, 1024, 1500, 8192}) network.Process(io, io, n);
            EXPECT_EQ(counter.Count(), 0);
            EXPECT_TRUE(AllFinite(x[0]) && AllFinite(x[1]));
        }
    }
}

TEST(ReverbSignalFamilies, SplitsAndInPlaceBuffersChangeOnlyRoundingAndRepeatsNothing) {
    // The section kernels run samples in pairs and the convolution in
    // partitions, so other call sizes may round differently in the last
    // bits; anything more is a fault. A repeat gives the same bits.
    lh::platform::ScopedDenormalsOff denormals;
    for (const Algorithm& a : kAlgorithms) {
        if (!a.splitNeutral) continue;
        const char* algorithm = a.text;
        SCOPED_TRACE(algorithm);
        const YReverbBuildRecord record = DampedRecord(2, 48000.0);
        const Channels x = ReverbTestSignal(2, 12000, 3);
        YReverbNetwork whole, split, inPlace, again;
        for (YReverbNetwork* n : {&whole, &split, &inPlace, &again}) {
            BuildReverbNetwork(*n, algorithm, record);
            FixRandomStates(n->GetRoot());
        }
        const Channels reference = RenderReverb(whole, x, {}, false);
        EXPECT_EQ(RenderReverb(again, x, {}, false), reference) << "repeat";
        const Channels outputs[] = {RenderReverb(split, x, RandomSplits(5, 40, 4096), false),
                                    RenderReverb(inPlace, x, RandomSplits(6, 40, 4096), true)};
        for (const Channels& y : outputs) {
            for (int32_t c = 0; c < 2; ++c) {
                float peak = 0;
                for (float v : reference[c]) peak = std::max(peak, std::fabs(v));
                for (size_t i = 0; i < y[c].size(); ++i) {
                    if (!(std::fabs(y[c][i] - reference[c][i]) <= 1e-5f * peak)) {
                        ADD_FAILURE() << "channel " << c << " differs at " << i << ": " << y[c][i] << " vs "
                                      << reference[c][i];
                        break;
                    }
                }
            }
        }
    }
}

}  // namespace
