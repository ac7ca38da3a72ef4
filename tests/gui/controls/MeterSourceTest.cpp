#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "gui/controls/YMeterChannel.h"
#include "gui/controls/YMeterSource.h"
#include "gui/controls/YTimeGraph.h"
#include "tests/support/AllocationCounter.h"

namespace {

// A graph running at `rate` with columns of `width` samples.
struct GraphRig {
    explicit GraphRig(double rate = 1000.0, int32_t width = 2, int32_t channels = 1, bool isStatic = false) {
        graph.SetSecondsPerPixel(double(width) / rate);
        graph.SetHistoryStatic(isStatic);
        graph.SetWidth(channels, rate);
        graph.SetRunning(true);
    }
    YTimeGraph graph;
};

// Feeds one column per (least, most) pair into a history source of
// two-sample columns.
void FeedColumns(YHistorySource& source, const std::vector<std::pair<float, float>>& columns) {
    for (const auto& [least, most] : columns) {
        const float samples[2] = {least, most};
        const float* table[1] = {samples};
        source.PushBlock(table, 2, 1);
    }
}

std::vector<float> History(const YMeterSource& source, int32_t which, int32_t* index = nullptr) {
    std::vector<float> out;
    int32_t at = -1;
    EXPECT_TRUE(source.GetHistory(which, out, at));
    if (index != nullptr) *index = at;
    return out;
}

}  // namespace

// Each source's axis: a level meter puts -80 dB at 0 and 0 dB at 1, the
// linear one shows values as they are, the stock one a 20 dB scale, and its
// history maps a gain against the graph's level floor.
TEST(MeterSources, LevelsMapToTheirDisplays) {
    const YLevelMeterSource level;
    const YLinearMeterSource linear;
    const YMeterSource stock;
    const YHistorySource history;
    struct Case {
        const YMeterSource* source;
        double x, display;
    };
    const Case cases[] = {
        {&level, 1e-4, 0.0},    {&level, 1.0, 1.0},  {&level, 0.1, 0.75},    {&level, 0.0, -4.0},
        {&level, 1e-30, -4.0},  {&linear, 0.3, 0.3}, {&linear, 0.0, 0.0},    {&stock, 1.0, 1.0},
        {&stock, 0.5, 0.69897}, {&stock, 0.1, 0.0},  {&history, 0.25, 0.25},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.source->LevelToDisplay(c.x), c.display, 1e-5) << c.x;
    // A gain of 0.5 against the default floor of -40 dB.
    EXPECT_NEAR(stock.ReductionToDisplay(0.5), (6.0206 - 40.0) / -40.0, 1e-5);
    EXPECT_NEAR(stock.ReductionToDisplay(1.0), 1.0, 1e-12);
}

// A level channel's record: the squared peak decays over the samples and
// jumps up at once, the hold keeps the peak until a larger value comes or
// two seconds of samples have passed, the maximum only grows.
TEST(MeterSources, AccumulateChannelHoldsAndDecays) {
    YLevelMeterSource source;
    source.SetChannelCount(2, 48000.0);
    const double d = std::exp(-10.0 / 48000.0);
    ASSERT_DOUBLE_EQ(source.Channel(0).decay, d);
    ASSERT_EQ(source.Channel(0).holdLength, 96000);
    struct Step {
        double x;
        int32_t n;
        double squared, held;
        int32_t count;
        double maximum;
    };
    const double after64 = std::pow(d, 64) * 0.25;
    const Step steps[] = {
        {0.5, 64, 0.25, 0.5, 0, 0.5},
        {0.25, 64, after64, 0.5, 64, 0.5},  // falls, the hold stays
        {0.25, 95936 - 1, std::max(0.0625, after64 * std::pow(d, 95935)), 0.5, 95999, 0.5},
        {0.25, 1, 0.0625, 0.25, 0, 0.5},   // the hold ran out
        {0.75, 1, 0.5625, 0.75, 0, 0.75},  // a larger value at once
        {0.0, 10, 0.5625 * std::pow(d, 10), 0.75, 10, 0.75},
    };
    for (const Step& s : steps) {
        source.AccumulateChannel(1, s.x, s.n);
        const YMeterLevel& c = source.Channel(1);
        EXPECT_NEAR(c.squaredPeak, s.squared, 1e-12) << s.x << " over " << s.n;
        EXPECT_DOUBLE_EQ(c.heldPeak, s.held) << s.x << " over " << s.n;
        EXPECT_EQ(c.holdCount, s.count) << s.x << " over " << s.n;
        EXPECT_DOUBLE_EQ(c.maximum, s.maximum) << s.x << " over " << s.n;
    }
    EXPECT_EQ(source.Channel(0).squaredPeak, 0.0) << "only the channel named";
    source.AccumulateChannel(2, 1.0, 1);  // past the channels: nothing
    source.AccumulateChannel(-1, 1.0, 1);
}

// The stock source keeps reductions: a gain of 0.999995 is none, a gain of
// 0 is 100 dB but its shown level stops at a factor of 100.
TEST(MeterSources, StockSourceKeepsReductionFactors) {
    YMeterSource source;
    source.SetChannelCount(1, 48000.0);
    struct Case {
        double gain, squared, held, maximum, value;
    };
    const Case cases[] = {
        {0.999995, 1.0, 1.0, 1.0, 1.0},
        {0.5, 4.0, 2.0, 2.0, 0.5},
        {0.0, 1e4, 1e5, 1e5, 0.01},
        {2.0, 1e4 * std::exp(-10.0 / 48000.0), 1e5, 1e5, 1.0 / std::sqrt(1e4 * std::exp(-10.0 / 48000.0))},
    };
    for (const Case& c : cases) {
        source.AccumulateChannel(0, c.gain, 1);
        EXPECT_NEAR(source.Channel(0).squaredPeak, c.squared, 1e-6 * c.squared) << c.gain;
        EXPECT_DOUBLE_EQ(source.Channel(0).heldPeak, c.held) << c.gain;
        EXPECT_DOUBLE_EQ(source.Channel(0).maximum, c.maximum) << c.gain;
        EXPECT_NEAR(source.GetChannelValue(0), c.value, 1e-9) << c.gain;
    }
    EXPECT_EQ(source.GetChannelValue(1), -1.0);
    // A column of two channels: the overall value is the smaller gain.
    YMeterSource two;
    two.SetChannelCount(2, 48000.0);
    const float a[4] = {0.5f, 0.7f, 0.9f, 1.0f}, b[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float* table[2] = {a, b};
    two.ProcessBlock(table, 4, 2);
    EXPECT_DOUBLE_EQ(two.GetValue(), 0.5);
}

// The audio's range over a column: inner is how far it stays from 0 on its
// quieter side, outer its greatest excursion; stored squared, read back.
TEST(MeterSources, HistorySourceKeepsTheBlocksRange) {
    struct Case {
        double least, most, inner, outer;
    };
    const Case cases[] = {
        {-0.8, -0.2, 0.2, 0.8}, {-0.7, 0.5, 0.0, 0.7}, {-0.3, 0.6, 0.0, 0.6},  {0.1, 0.4, 0.1, 0.4},
        {0.0, 0.0, 0.0, 0.0},   {-0.5, 0.5, 0.0, 0.5}, {-1.0, -1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        YHistorySource source;
        source.SetBlockRange(c.least, c.most);
        EXPECT_NEAR(source.GetInnerLevel(), c.inner, 1e-12) << c.least << " .. " << c.most;
        EXPECT_NEAR(source.GetOuterLevel(), c.outer, 1e-12) << c.least << " .. " << c.most;
        // The same range as samples of a block.
        YHistorySource fed;
        const float x[3] = {float(c.most), float(c.least), float(0.5 * (c.least + c.most))};
        const float* table[1] = {x};
        fed.ProcessBlock(table, 3, 1);
        EXPECT_NEAR(fed.GetInnerLevel(), c.inner, 1e-6) << c.least << " .. " << c.most;
        EXPECT_NEAR(fed.GetOuterLevel(), c.outer, 1e-6) << c.least << " .. " << c.most;
    }
    // Over every channel; a channel without data counts as zeros.
    YHistorySource source;
    const float a[2] = {-0.8f, -0.2f}, b[2] = {-0.9f, -0.3f};
    const float* both[2] = {a, b};
    source.ProcessBlock(both, 2, 2);
    EXPECT_NEAR(source.GetInnerLevel(), 0.2, 1e-6);
    EXPECT_NEAR(source.GetOuterLevel(), 0.9, 1e-6);
    const float* gap[2] = {a, nullptr};
    source.ProcessBlock(gap, 2, 2);
    EXPECT_NEAR(source.GetInnerLevel(), 0.0, 1e-6);
    EXPECT_NEAR(source.GetOuterLevel(), 0.8, 1e-6);
    source.ProcessBlock(nullptr, 2, 2);
    EXPECT_EQ(source.GetOuterLevel(), 0.0);
}

// A history source is built and formatted with its own factors.
TEST(MeterSources, HistorySourceFactorsFollowTheRate) {
    YHistorySource source;
    EXPECT_EQ(source.GetRestingValue(), 0.0f);
    EXPECT_DOUBLE_EQ(source.GetDecay(), 0.9961013694701175);
    EXPECT_DOUBLE_EQ(source.GetAttack(), 0.0038986305298824853);
    EXPECT_EQ(source.GetHoldLength(), 256);
    struct Case {
        double rate, decay;
        int32_t hold;
    };
    const Case cases[] = {
        {48000.0, std::exp(-10.0 / 48000.0), 96000}, {44100.0, std::exp(-10.0 / 44100.0), 88200}, {0.0, 0.0, 0}};
    for (const Case& c : cases) {
        source.SetChannelCount(1, c.rate);
        EXPECT_DOUBLE_EQ(source.GetDecay(), c.decay) << c.rate;
        EXPECT_DOUBLE_EQ(source.GetAttack(), 1.0 - c.decay) << c.rate;
        EXPECT_EQ(source.GetHoldLength(), c.hold) << c.rate;
    }
    source.SetBlockRange(-0.5, 0.25);
    source.Reset();
    EXPECT_EQ(source.GetInnerLevel(), 0.0);
    EXPECT_EQ(source.GetOuterLevel(), 0.0);
    EXPECT_EQ(source.GetLastValue(), 0.0);
}

// A display asking for a history sizes both of the history source's rings:
// columns then land in both, the outer levels in the second.
TEST(MeterSources, BothHistoryRingsTakeTheDisplaysLength) {
    for (const bool isStatic : {false, true}) {
        GraphRig rig(1000.0, 2, 1, isStatic);
        YHistorySource source;
        rig.graph.AddSource(&source);
        source.ResizeHistory(4);
        ASSERT_EQ(source.Overall().ring.GetLength(), 4);
        ASSERT_EQ(source.SecondRing().GetLength(), 4) << "the second ring sized as the first";
        FeedColumns(source, {{0.1f, 0.5f}, {-0.6f, -0.2f}, {0.3f, 0.4f}});
        int32_t index = -1;
        const std::vector<float> inner = History(source, 0, &index);
        const std::vector<float> outer = History(source, 1);
        const std::vector<float> innerWanted = {0.1f, 0.2f, 0.3f, 0.0f}, outerWanted = {0.5f, 0.6f, 0.4f, 0.0f};
        EXPECT_EQ(inner, innerWanted) << isStatic;
        EXPECT_EQ(outer, outerWanted) << isStatic;
        EXPECT_EQ(index, isStatic ? 0 : 3);
        EXPECT_EQ(source.Overall().ring.GetWriteIndex(), 3);
        EXPECT_EQ(source.SecondRing().GetWriteIndex(), 3);
        std::vector<float> none;
        EXPECT_FALSE(source.GetHistory(2, none, index));
        source.ClearHistory();
        EXPECT_EQ(History(source, 1), std::vector<float>(4, 0.0f));
        EXPECT_EQ(source.SecondRing().GetWriteIndex(), 0);
    }
}

// Moving the write index rotates each ring so the newest columns stay in
// order just before the new index; an index past the end empties the rings,
// which then take no columns.
TEST(MeterSources, SetHistoryLengthKeepsTheNewestColumnsInOrderInBothRings) {
    const std::vector<std::pair<float, float>> columns = {{0.01f, 0.1f}, {0.02f, 0.2f}, {0.03f, 0.3f},
                                                          {0.04f, 0.4f}, {0.05f, 0.5f}, {0.06f, 0.6f}};
    for (int32_t fed : {2, 4, 6}) {
        for (int32_t p : {0, 1, 2, 3}) {
            GraphRig rig;
            YHistorySource source;
            rig.graph.AddSource(&source);
            source.ResizeHistory(4);
            FeedColumns(source, std::vector<std::pair<float, float>>(columns.begin(), columns.begin() + fed));
            source.SetHistoryLength(p);
            const std::vector<float> inner = History(source, 0), outer = History(source, 1);
            ASSERT_EQ(inner.size(), 4u);
            ASSERT_EQ(outer.size(), 4u);
            EXPECT_EQ(source.Overall().ring.GetWriteIndex(), p);
            EXPECT_EQ(source.SecondRing().GetWriteIndex(), p);
            // Newest first, walking back from the new index.
            for (int32_t j = 0; j < 4; ++j) {
                const size_t at = size_t((p - 1 - j + 8) % 4);
                const int32_t column = fed - 1 - j;
                const float wantInner = column >= 0 ? columns[size_t(column)].first : 0.0f;
                const float wantOuter = column >= 0 ? columns[size_t(column)].second : 0.0f;
                EXPECT_EQ(inner[at], wantInner) << fed << " fed, index " << p << ", " << j << " back";
                EXPECT_EQ(outer[at], wantOuter) << fed << " fed, index " << p << ", " << j << " back";
            }
        }
    }
    GraphRig rig;
    YHistorySource source;
    rig.graph.AddSource(&source);
    source.ResizeHistory(4);
    FeedColumns(source, columns);
    source.SetHistoryLength(-1);  // nothing moves
    EXPECT_EQ(source.SecondRing().GetWriteIndex(), 2);
    source.SetHistoryLength(4);
    EXPECT_EQ(source.Overall().ring.GetLength(), 0);
    EXPECT_EQ(source.SecondRing().GetLength(), 0);
    FeedColumns(source, columns);  // no ring: the levels only
    EXPECT_NEAR(source.GetOuterLevel(), 0.6, 1e-6);
    EXPECT_TRUE(History(source, 1).empty());
}

// The history source's two rings are drawn column for column: sizing them
// or moving their write index while columns arrive from another thread
// leaves them in step (a column lands in both or in neither).
TEST(MeterSources, HistoryRingsStayInStepWhileFedDuringSizing) {
    GraphRig rig;
    YHistorySource source;
    rig.graph.AddSource(&source);
    source.ResizeHistory(8);
    std::atomic<bool> pause{false}, paused{false}, done{false};
    std::thread feeder([&] {
        // Columns whose samples are all v: inner and outer level are both v.
        for (uint32_t k = 0; !done.load(); ++k) {
            if (pause.load()) {
                paused.store(true);
                while (pause.load()) std::this_thread::yield();
                paused.store(false);
                continue;
            }
            const float v = float(k % 1000 + 1) / 1024.0f;
            const float samples[2] = {v, v};
            const float* table[1] = {samples};
            source.PushBlock(table, 2, 1);
        }
    });
    int32_t apart = 0;
    for (int32_t round = 0; round < 3000; ++round) {
        if (round % 2 == 0) {
            source.ResizeHistory(round % 4 == 0 ? 12 : 8);
        } else {
            source.SetHistoryLength(round % 8);
        }
        pause.store(true);
        while (!paused.load()) std::this_thread::yield();
        int32_t i0 = -1, i1 = -1;
        const std::vector<float> inner = History(source, 0, &i0), outer = History(source, 1, &i1);
        apart += inner != outer || i0 != i1 ? 1 : 0;
        pause.store(false);
        while (paused.load()) std::this_thread::yield();
    }
    done.store(true);
    feeder.join();
    EXPECT_EQ(apart, 0) << "rounds after which the rings were out of step";
}

// Sizing a ring: a scrolling ring keeps its newest entries at the end in
// order, a static one keeps its columns where they stand.
TEST(MeterSources, RingsResizeScrollingOrStatic) {
    const float r = -1.0f;
    auto make = [](int32_t write) {
        YMeterRing ring;
        ring.Resize(4, true, 0.0f);
        for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) ring.Push(v);  // a b c d
        for (int32_t i = 0; i < write; ++i) ring.Push(float(i + 1));
        return ring;
    };
    struct Case {
        bool isStatic;
        int32_t write, length;
        std::vector<float> values;
        int32_t index;
    };
    const Case cases[] = {
        {false, 1, 6, {r, r, 2, 3, 4, 1}, 0}, {false, 1, 3, {3, 4, 1}, 0}, {false, 0, 2, {3, 4}, 0},
        {true, 1, 6, {1, 2, 3, 4, r, r}, 1},  {true, 3, 2, {1, 2}, 0},     {true, 1, 4, {1, 2, 3, 4}, 1},
    };
    for (const Case& c : cases) {
        YMeterRing ring = make(c.write);
        ring.Resize(c.length, c.isStatic, r);
        std::vector<float> out;
        EXPECT_EQ(ring.CopyTo(out), c.index) << c.isStatic << " " << c.write << " -> " << c.length;
        EXPECT_EQ(out, c.values) << c.isStatic << " " << c.write << " -> " << c.length;
    }
    // Growing and then shrinking a scrolling ring, as a display's resizes go.
    YMeterRing ring = make(1);
    ring.Resize(6, false, r);
    ring.Resize(3, false, r);
    std::vector<float> out;
    ring.CopyTo(out);
    EXPECT_EQ(out, (std::vector<float>{3, 4, 1}));
}

// Blocks are gathered into columns of the graph's width: 240 samples at
// 48 kHz, so blocks of 100 give the first column with the third block.
TEST(MeterSources, BlocksGatherIntoColumns) {
    YTimeGraph graph;
    graph.SetWidth(1, 48000.0);
    ASSERT_EQ(graph.GetSamplesPerPixel(), 240);
    YLevelMeterSource source;
    graph.AddSource(&source);
    ASSERT_EQ(source.GetChannelCount(), 1);
    source.ResizeHistory(8);
    std::vector<float> block(100, 0.5f);
    const float* table[1] = {block.data()};
    for (int32_t i = 1; i <= 5; ++i) {
        source.PushBlock(table, 100, 1);
        EXPECT_EQ(source.Overall().ring.GetWriteIndex(), i >= 5 ? 2 : i >= 3 ? 1 : 0) << "after block " << i;
    }
    EXPECT_NEAR(History(source, 0)[0], std::log10(0.5) / 4.0 + 1.0, 1e-6);
    // A column of the resting value where a block has none.
    YLevelMeterSource gaps;
    graph.AddSource(&gaps);
    gaps.ResizeHistory(2);
    gaps.PushBlock(nullptr, 240, 1);
    EXPECT_EQ(gaps.GetValue(), 0.0);
    EXPECT_EQ(gaps.Overall().ring.GetWriteIndex(), 1);
}

// Channels: what each kind builds, and that a feed acts only while the
// channel is attached, its graph runs and its view is shown.
TEST(MeterChannels, KindsBuildTheirSourcesAndFeedOnlyWhenWanted) {
    YMeterChannel stock;
    YLevelMeterChannel level;
    YLinearMeterChannel linear;
    YHistoryMeterChannel history;
    struct Case {
        YMeterChannel* channel;
        float rest;
        int32_t form;
        double bar0, bar1, fill, line;
    };
    const Case cases[] = {
        {&stock, 1.0f, 1, 0.25, 0.5, 0.5, 1.0},
        {&level, 0.0f, 0, 0.5, 8.0 / 9.0, 0.5, 1.0},
        {&linear, 0.0f, 0, 0.5, 8.0 / 9.0, 0.5, 1.0},
        {&history, 0.0f, 0, 0.5, 8.0 / 9.0, 0.8, 1.0},
    };
    for (const Case& c : cases) {
        c.channel->Create(YString::Literal("Name"), YString::Literal("Caption"));
        ASSERT_NE(c.channel->GetSource(), nullptr);
        EXPECT_EQ(c.channel->GetSource()->GetRestingValue(), c.rest);
        EXPECT_EQ(c.channel->GetBarForm(), c.form);
        EXPECT_DOUBLE_EQ(c.channel->GetBarSetting(0), c.bar0);
        EXPECT_DOUBLE_EQ(c.channel->GetBarSetting(1), c.bar1);
        EXPECT_DOUBLE_EQ(c.channel->GetLayer()->GetFillWeight(), c.fill);
        EXPECT_DOUBLE_EQ(c.channel->GetLayer()->GetLineWeight(), c.line);
    }
    EXPECT_NE(dynamic_cast<YLinearMeterSource*>(linear.GetSource()), nullptr);
    EXPECT_NE(dynamic_cast<YHistoryLayer*>(history.GetLayer()), nullptr);

    YTimeGraph graph;
    graph.SetWidth(2, 48000.0);
    const float x[4] = {0.25f, -0.5f, 0.125f, 0.0f};
    const float* table[2] = {x, x};
    auto fed = [&] {
        level.FeedBlock(table, 4, 2);
        return level.GetSource()->GetValue();
    };
    EXPECT_EQ(fed(), 0.0) << "not attached";
    level.Attach(graph);
    EXPECT_EQ(graph.GetSourceCount(), 1);
    EXPECT_EQ(level.GetSource()->GetChannelCount(), 2) << "formatted as it joins";
    EXPECT_EQ(fed(), 0.0) << "the graph does not run";
    graph.SetRunning(true);
    EXPECT_EQ(fed(), 0.0) << "the view is not shown";
    level.SetVisible(true);
    EXPECT_DOUBLE_EQ(fed(), 0.5);
    level.Detach();
    EXPECT_EQ(graph.GetSourceCount(), 0);
    EXPECT_EQ(graph.GetViewCount(), 0);
    EXPECT_FALSE(level.IsActive());
}

// A constant feed reaches the source in pieces of at most 64 samples.
TEST(MeterChannels, ConstantFeedsGoInPiecesOf64) {
    struct Counting : YLevelMeterSource {
        void ProcessBlock(const float* const* blocks, int32_t count, int32_t channels) override {
            largest = std::max(largest, count);
            total += count;
            YLevelMeterSource::ProcessBlock(blocks, count, channels);
        }
        int32_t largest = 0, total = 0;
    };
    struct CountingChannel : YLevelMeterChannel {
        std::unique_ptr<YMeterSource> MakeSource() const override { return std::make_unique<Counting>(); }
    };
    for (int32_t n : {1, 63, 64, 65, 480, 8192}) {
        YTimeGraph graph;
        graph.SetWidth(1, 48000.0);
        graph.SetRunning(true);
        CountingChannel channel;
        channel.Create(YString::Literal("Level"), YString::Literal("Level"));
        channel.Attach(graph);
        channel.SetVisible(true);
        channel.FeedConstant(0.25f, n);
        const auto& source = static_cast<const Counting&>(*channel.GetSource());
        EXPECT_LE(source.largest, 64) << n;
        EXPECT_EQ(source.total, n) << n;
        EXPECT_DOUBLE_EQ(source.GetValue(), 0.25) << n;
    }
}

// The graph's update pass copies every layer's histories, only while the
// graph runs at a rate.
TEST(MeterChannels, UpdatePassRefreshesTheLayers) {
    YTimeGraph graph;
    graph.SetSecondsPerPixel(0.002);
    graph.SetHistoryStatic(false);
    YHistoryMeterChannel channel;
    channel.Create(YString::Literal("Audio"), YString::Literal("Audio"));
    channel.Attach(graph);
    channel.SetVisible(true);
    graph.ProcessUpdate();
    EXPECT_EQ(graph.GetUpdateCount(), 0) << "no rate yet";
    graph.SetWidth(1, 1000.0);
    graph.ProcessUpdate();
    EXPECT_EQ(graph.GetUpdateCount(), 0) << "not running";
    graph.SetRunning(true);
    channel.GetSource()->ResizeHistory(3);
    const float a[2] = {0.1f, 0.5f}, b[2] = {0.3f, 0.4f}, c[2] = {-0.2f, 0.4f};
    for (const float* x : {a, b, c, a}) {
        const float* table[2] = {x, b};
        channel.FeedBlock(table, 2, 2);
    }
    graph.ProcessUpdate();
    EXPECT_EQ(graph.GetUpdateCount(), 1);
    const auto& layer = static_cast<const YHistoryLayer&>(*channel.GetLayer());
    EXPECT_TRUE(layer.HasTwoTraces());
    EXPECT_EQ(layer.GetValues(), (std::vector<float>{0.1f, 0.3f, 0.0f}));
    EXPECT_EQ(layer.GetSecondValues(), (std::vector<float>{0.5f, 0.4f, 0.4f}));
    EXPECT_EQ(layer.GetWriteIndex(), 1);
    EXPECT_EQ(layer.GetSecondWriteIndex(), 1);
}

// A history layer's two traces are one moment's copies: refreshed while
// columns arrive, the two copies agree column for column.
TEST(MeterChannels, HistoryLayerCopiesBothTracesAtOnce) {
    GraphRig rig;
    YHistoryMeterChannel channel;
    channel.Create(YString::Literal("Audio"), YString::Literal("Audio"));
    channel.Attach(rig.graph);
    channel.SetVisible(true);
    channel.GetSource()->ResizeHistory(8);
    std::atomic<bool> started{false}, done{false};
    std::thread feeder([&] {
        started.store(true);
        for (uint32_t k = 0; k < 400000; ++k) {
            const float v = float(k % 1000 + 1) / 1024.0f;  // inner and outer level v
            const float samples[2] = {v, v};
            const float* table[1] = {samples};
            channel.FeedBlock(table, 2, 1);
        }
        done.store(true);
    });
    while (!started.load()) std::this_thread::yield();
    const auto& layer = static_cast<const YHistoryLayer&>(*channel.GetLayer());
    int32_t apart = 0;
    while (!done.load()) {
        rig.graph.ProcessUpdate();
        apart += layer.GetValues() != layer.GetSecondValues() || layer.GetWriteIndex() != layer.GetSecondWriteIndex();
    }
    feeder.join();
    EXPECT_EQ(apart, 0) << "refreshes whose two traces came from different columns";
}

// Feeding every kind of channel, with histories sized, allocates nothing,
// however the blocks fall against the columns.
TEST(MeterChannels, FeedingAllocatesNothing) {
    YTimeGraph graph;
    graph.SetWidth(2, 48000.0);
    graph.SetRunning(true);
    YMeterChannel stock;
    YLevelMeterChannel level;
    YLinearMeterChannel linear;
    YHistoryMeterChannel history;
    YMeterChannel* channels[] = {&stock, &level, &linear, &history};
    for (YMeterChannel* c : channels) {
        c->Create(YString::Literal("n"), YString::Literal("c"));
        c->Attach(graph);
        c->SetVisible(true);
        c->GetSource()->ResizeHistory(64);
    }
    std::vector<float> x(8192, 0.5f), y(8192, -0.25f);
    const float* table[2] = {x.data(), y.data()};
    lh::test::AllocationCounter counter;
    for (int32_t n : {1, 17, 240, 480, 1000, 8192}) {
        for (YMeterChannel* c : channels) {
            c->FeedBlock(table, n, 2);
            c->FeedConstant(0.5f, n);
            c->FeedValues(x.data(), n);
            c->GetSource()->PushChannel(0, x.data(), n);
            c->GetSource()->PushChannel(1, nullptr, n);
        }
    }
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_GT(stock.GetSource()->Overall().ring.GetWriteIndex() + level.GetSource()->Overall().ring.GetWriteIndex(), 0);
}

// One thread feeds while another reads levels, copies histories, refreshes
// the layers and sizes the histories: no torn reads, no race (tsan), and
// the feed never waits for the reader.
TEST(MeterChannels, FeedingAndReadingRunOnTwoThreads) {
    YTimeGraph graph;
    graph.SetSecondsPerPixel(0.0005);
    graph.SetWidth(1, 48000.0);
    graph.SetRunning(true);
    YHistoryMeterChannel history;
    YLevelMeterChannel level;
    for (YMeterChannel* c : {static_cast<YMeterChannel*>(&history), static_cast<YMeterChannel*>(&level)}) {
        c->Create(YString::Literal("n"), YString::Literal("c"));
        c->Attach(graph);
        c->SetVisible(true);
        c->GetSource()->ResizeHistory(16);
    }
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        std::vector<float> x(256);
        for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.1 * double(i)));
        const float* table[1] = {x.data()};
        for (int32_t round = 0; round < 4000; ++round) {
            history.FeedBlock(table, 256, 1);
            level.FeedValues(x.data(), 256);
        }
        done.store(true);
    });
    int32_t sizes = 16, outOfRange = 0;
    double seen = 0.0;
    while (!done.load()) {
        seen = std::max(seen, history.GetSource()->GetOuterLevel() + level.GetSource()->GetValue());
        graph.ProcessUpdate();
        sizes = sizes == 16 ? 24 : 16;
        history.GetSource()->ResizeHistory(sizes);
        level.GetSource()->ResizeHistory(sizes);
        for (float v : static_cast<const YHistoryLayer&>(*history.GetLayer()).GetSecondValues()) {
            outOfRange += v < 0.0f || v > 1.0f ? 1 : 0;
        }
    }
    feeder.join();
    EXPECT_EQ(outOfRange, 0) << "a history entry no column wrote";
    EXPECT_LE(seen, 2.0);
    EXPECT_GT(history.GetSource()->GetOuterLevel(), 0.0);
    EXPECT_LE(history.GetSource()->GetOuterLevel(), 1.0);
}
