#include <gtest/gtest.h>

#include <vector>

#include "dsp/midi/YMIDIProcessorBase.h"

namespace {

class Recorder : public YMIDIProcessorBase {
public:
    void DispatchHandler10(int32_t number, double, int32_t, uint8_t) override { numbers.push_back(number); }
    void Reset() override { ++resets; }
    std::vector<int32_t> numbers;
    int resets = 0;
};

}  // namespace

// Events reach the enabled sub-processors that listen on their channel.
TEST(MIDIProcessor, DispatchReachesEnabledListenersOnTheirChannel) {
    YMIDIProcessorBase processor;
    Recorder all;
    Recorder channel2;
    channel2.SetChannelMask(1u << 2);
    Recorder disabled;
    disabled.SetMIDIEnabled(false);
    processor.AddSubProcessor(&all);
    processor.AddSubProcessor(&channel2);
    processor.AddSubProcessor(&disabled);
    processor.DispatchHandler10(1, 0.5, 2, 0);
    processor.DispatchHandler10(2, 0.5, 3, 0);
    processor.DispatchHandler10(3, 0.5, 16, 0);  // no such channel
    EXPECT_EQ(all.numbers, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(channel2.numbers, (std::vector<int32_t>{1}));
    EXPECT_TRUE(disabled.numbers.empty());
    processor.Reset();
    EXPECT_EQ(all.resets, 1);
    EXPECT_EQ(disabled.resets, 0);
}

TEST(MIDIProcessor, RemoveTakesTheFirstEntryAndKeepsTheOrder) {
    YMIDIProcessorBase processor;
    Recorder a, b, c;
    processor.AddSubProcessor(&a);
    processor.AddSubProcessor(&b);
    processor.AddSubProcessor(&c);
    processor.AddSubProcessor(&b);
    EXPECT_TRUE(processor.RemoveSubProcessor(&b));
    ASSERT_EQ(processor.GetSubProcessorCount(), 3);
    EXPECT_EQ(processor.GetSubProcessor(0), &a);
    EXPECT_EQ(processor.GetSubProcessor(1), &c);
    EXPECT_EQ(processor.GetSubProcessor(2), &b);
    Recorder absent;
    EXPECT_FALSE(processor.RemoveSubProcessor(&absent));
    EXPECT_EQ(processor.GetSubProcessorCount(), 3);
}
