/*
 * Tests the base behaviour of the processor tree with a small spy leaf whose output reveals which
 * processors and channels ran. The fuller tests follow the life of a tree: Setup counts the draws
 * and raises the joint flag, AttachScratch reports the deepest level so that scratch can be
 * reserved, and ProcessReverbTree then runs the audio in pieces. Binding is tested apart, with a
 * state filled by hand. The last test checks the random generator and its mapping to floating
 * point against separate arithmetic.
 */
#include "dsp/reverbnet/YReverbProcessor.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace {

// A leaf that adds a per-channel offset, reports a fixed delay, may ask for
// joint processing, and records which path ran.
class SpyProcessor : public YReverbProcessor {
public:
    explicit SpyProcessor(float offset, int32_t delay = 0, bool joint = false)
        : offset_(offset), delay_(delay), joint_(joint) {}
    // Adds one delay per call, so the total tells how many leaves Setup reached. The flag is only
    // ever raised here, which keeps a value set earlier.
    void Setup(const YReverbBuildRecord&, YReverbDrawCounts& counts) override {
        counts.DelayCount += 1;
        JointChannels = JointChannels || joint_;
    }
    int32_t GetDelayLength(int32_t) const override { return delay_; }
    // Takes one delay from the shared state whatever the channel; the recorded values therefore
    // show in which order the leaves were bound.
    void Bind(int32_t, YReverbEngineState& state) override { bound_.push_back(state.TakeDelay()); }
    // Adding the channel number makes swapped channels visible. Each input sample is read before
    // the output at the same index is written, so both may be the same buffer.
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override {
        ++channelCalls;
        for (int32_t i = 0; i < n; ++i) output[i] = input[i] + offset_ + static_cast<float>(channel);
    }
    // Only counts the call and leaves the work to the base class, so the samples come out as on
    // the path for single channels.
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override {
        ++jointCalls;
        YReverbProcessor::ProcessChannels(inputs, outputs, n, channels);
    }
    int32_t channelCalls = 0;
    int32_t jointCalls = 0;
    std::vector<int32_t> bound_;

private:
    float offset_;
    int32_t delay_;
    bool joint_;
};

// Gives 1, 2, ... n. These are whole numbers that float holds exactly at the sizes used here, so
// sums with whole offsets can be compared for equality.
std::vector<float> Ramp(int32_t n) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), 1.0f);
    return v;
}

TEST(YReverbSerial, EmptyChainCopiesOrLeavesInPlaceAndIgnoresZeroCounts) {
    YReverbSerial serial;
    const std::vector<float> x = Ramp(16);
    // -5 does not occur in the ramp, so any sample the processor failed to write would show.
    std::vector<float> y(16, -5.0f);
    serial.ProcessChannel(0, x.data(), y.data(), 16);
    EXPECT_EQ(y, x);
    std::vector<float> z(16, -5.0f);
    serial.ProcessChannel(0, x.data(), z.data(), 0);
    EXPECT_EQ(z, std::vector<float>(16, -5.0f));
    // Input and output are the same buffer here, and an empty chain must leave its contents alone.
    serial.ProcessChannel(0, z.data(), z.data(), 16);
    EXPECT_EQ(z, std::vector<float>(16, -5.0f));
    // The joint path copies too.
    serial.JointChannels = true;
    const float* in[1] = {x.data()};
    float* out[1] = {z.data()};
    serial.ProcessChannels(in, out, 16, 1);
    EXPECT_EQ(z, x);
}

TEST(YReverbSerial, ChainsChildrenInPlaceAfterTheFirst) {
    YReverbSerial serial;
    auto* a = new SpyProcessor(10.0f);
    auto* b = new SpyProcessor(100.0f);
    // Once AddChild returns true the serial owns the processor, which is why the tests pass plain
    // new and keep the pointer only for looking.
    ASSERT_TRUE(serial.AddChild(a));
    ASSERT_TRUE(serial.AddChild(b));
    const std::vector<float> x = Ramp(8);
    std::vector<float> y(8);
    serial.ProcessChannel(1, x.data(), y.data(), 8);
    // The offsets 10 and 100 make 110, and each of the two children adds 1 more for channel 1.
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(y[i], x[i] + 110.0f + 2.0f);
    // One child behaves exactly like that child.
    YReverbSerial one;
    one.AddChild(new SpyProcessor(3.0f));
    SpyProcessor alone(3.0f);
    std::vector<float> p(8), q(8);
    one.ProcessChannel(0, x.data(), p.data(), 8);
    alone.ProcessChannel(0, x.data(), q.data(), 8);
    EXPECT_EQ(p, q);
}

TEST(YReverbSerial, LeafRefusesChildrenAndTheCallerKeepsThem) {
    SpyProcessor leaf(0.0f);
    auto child = std::make_unique<SpyProcessor>(0.0f);
    // Passing get() keeps ownership in the unique_ptr; a refused child is still the caller's to
    // delete.
    EXPECT_FALSE(leaf.AddChild(child.get()));
}

TEST(YReverbSerial, JointChannelsRisesToTheRootAndSelectsTheJointPath) {
    YReverbSerial root;
    auto* inner = new YReverbSerial;
    // The one leaf that asks for joint processing sits two levels down, so the flag has to climb
    // through inner to reach the root.
    auto* deep = new SpyProcessor(1.0f, 0, true);
    auto* plain = new SpyProcessor(2.0f);
    inner->AddChild(deep);
    root.AddChild(plain);
    root.AddChild(inner);
    YReverbBuildRecord record;
    YReverbDrawCounts counts;
    root.Setup(record, counts);
    EXPECT_TRUE(inner->JointChannels);
    EXPECT_TRUE(root.JointChannels);
    EXPECT_EQ(counts.DelayCount, 2);

    YReverbScratch scratch;
    // Levels count from 0 at the root: plain and inner are at 1 and deep is at 2. The scratch
    // needs one level more than the deepest index, hence the + 1 below.
    const int32_t deepest = root.AttachScratch(&scratch, 0);
    EXPECT_EQ(deepest, 2);
    scratch.Reserve(2, deepest + 1);
    std::vector<float> l = Ramp(3000), r = Ramp(3000);
    float* io[2] = {l.data(), r.data()};
    ProcessReverbTree(root, scratch, io, io, 3000, 2);
    EXPECT_EQ(deep->jointCalls, 3);  // 1024 + 1024 + 952
    // Offsets 2 and 1 add 3 on the left channel. The right channel gains another 1 from each of
    // the two leaves, which is the + 2 in the next check.
    EXPECT_EQ(l[2999], 3000.0f + 3.0f);
    EXPECT_EQ(r[0], 1.0f + 3.0f + 2.0f);
    // Setup never clears the flag.
    root.Setup(record, counts);
    EXPECT_TRUE(root.JointChannels);
}

TEST(YReverbSerial, SumsDelayLengthsAndBindsChildrenInOrder) {
    YReverbSerial root;
    auto* a = new SpyProcessor(0.0f, 100);
    auto* b = new SpyProcessor(0.0f, 250);
    root.AddChild(a);
    root.AddChild(b);
    EXPECT_EQ(root.GetDelayLength(0), 350);
    EXPECT_EQ(YReverbSerial().GetDelayLength(0), 0);
    YReverbEngineState state;
    // Two draws for two leaves: the first child must take 7 and the second 9, which leaves the
    // cursor at 2.
    state.DelayLengths.Append(7);
    state.DelayLengths.Append(9);
    root.Bind(0, state);
    EXPECT_EQ(a->bound_, std::vector<int32_t>{7});
    EXPECT_EQ(b->bound_, std::vector<int32_t>{9});
    EXPECT_EQ(state.DelayCursor, 2);
    // Taking more than was drawn gives the neutral delay, never a stray read.
    EXPECT_EQ(state.TakeDelay(), kReverbFallbackDelay);
    // No input coefficient was ever appended, so this covers a list that is empty from the start.
    EXPECT_EQ(state.TakeInputCoefficient(), 0.0f);
}

TEST(YReverbSerial, TreeProcessingInPiecesAllocatesNothing) {
    YReverbSerial root;
    root.AddChild(new SpyProcessor(1.0f));
    YReverbScratch scratch;
    // AttachScratch runs first, as an argument of Reserve, and supplies the depth to reserve.
    scratch.Reserve(2, root.AttachScratch(&scratch, 0) + 1);
    std::vector<float> l(8192), r(8192);
    float* io[2] = {l.data(), r.data()};
    // Created after the vectors and the scratch, so that only allocations made during processing
    // are counted.
    lh::test::AllocationCounter counter;
    ProcessReverbTree(root, scratch, io, io, 8192, 2);
    EXPECT_EQ(counter.Count(), 0);
    // The buffers start at zero, so channel 0 ends at the offset 1 and channel 1 at 1 + 1. Index
    // 5000 lies well past the first piece.
    EXPECT_EQ(l[5000], 1.0f);
    EXPECT_EQ(r[5000], 2.0f);
}

TEST(YReverbRandom, StepsTheFortyEightBitGeneratorAndMapsExactly) {
    uint64_t x = 0;
    // From state 0 the product vanishes and only the increment 11 is left; shifted right by 16 it
    // gives 0.
    EXPECT_EQ(ReverbNextBits(x), static_cast<uint32_t>((11ull) >> 16));
    EXPECT_EQ(x, 11u);
    // drand48's recurrence from seed 0x1234abcd, checked by an independent
    // 128-bit computation of the modulus.
    uint64_t y = 0x1234abcd;
    for (int i = 0; i < 1000; ++i) {
        // A 48-bit state times a 35-bit multiplier can need 83 bits, so the check works in 128
        // bits to avoid losing any before the modulus.
        const unsigned __int128 next = static_cast<unsigned __int128>(y) * 25214903917u + 11u;
        const uint64_t expected = static_cast<uint64_t>(next % (static_cast<unsigned __int128>(1) << 48));
        const uint32_t bits = ReverbNextBits(y);
        ASSERT_EQ(y, expected);
        // The returned value is the upper 32 bits of the 48-bit state; the low 16 bits stay hidden
        // in the state.
        ASSERT_EQ(bits, static_cast<uint32_t>(expected >> 16));
    }
    // The largest value is mapped to 0, and to -1 in the symmetric form, just like input 0. Scaled
    // by the factor used below, about 1 / (2^32 - 1), it would come out at 1, which the range must
    // exclude.
    EXPECT_EQ(ReverbUniformOf(0xffffffffu), 0.0);
    EXPECT_EQ(ReverbSymmetricOf(0xffffffffu), -1.0);
    EXPECT_EQ(ReverbUniformOf(0), 0.0);
    EXPECT_EQ(ReverbSymmetricOf(0), -1.0);
    EXPECT_EQ(ReverbUniformOf(0xfffffffeu), 0xfffffffeu * 2.3283064370807974e-10);
    EXPECT_EQ(ReverbSymmetricOf(0x80000000u), 0x80000000u * 4.656612874161595e-10 - 1.0);
    // The largest input that is really scaled still stays below 1.
    EXPECT_LT(ReverbUniformOf(0xfffffffeu), 1.0);
}

}  // namespace
