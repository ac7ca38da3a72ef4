/*
 * Checks how a feed builds a value source and two displays, hands them to a graph and then passes
 * values on. Build has to come before Attach, and pushes get through only while attached to a
 * graph that is running or capturing. The doubles record the size of each push, which shows how
 * long input is cut up. The last test covers a log that keeps values per channel.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugin/parameters/YTimeGraphFeed.h"
#include "tests/plugin/parameters/TestText.h"

using lh::test::Text;

namespace {

// A source that records the size of every push.
class ChunkSource : public YTimeGraphValueSource {
public:
    void PushValues(int32_t, const double* values, int32_t count) override {
        chunks.push_back(count);
        // Needs a count of at least 1.
        last = values[count - 1];
    }
    void PushBlock(const float*, int32_t, int32_t count) override { blocks.push_back(count); }
    std::vector<int32_t> chunks;
    std::vector<int32_t> blocks;
    double last = 0.0;
};

class ChunkFeed : public YTimeGraphFeed {
protected:
    std::unique_ptr<YTimeGraphValueSource> NewSource() override { return std::make_unique<ChunkSource>(); }
};

// A graph that keeps what it was given and takes values while running or
// capturing.
class Graph : public YTimeGraphHost {
public:
    // The graph takes ownership of all three objects; the feed can only refer to them afterwards.
    void AddSource(std::unique_ptr<YTimeGraphValueSource> s) override { source = std::move(s); }
    void AddDisplay(std::unique_ptr<YTimeGraphDisplay> d) override { display = std::move(d); }
    void AddView(std::unique_ptr<YTimeGraphDisplay> d) override { view = std::move(d); }
    // Being active depends on the source asked about, so a feed with another source would be told
    // no.
    bool IsSourceActive(const YTimeGraphValueSource* s) const override { return running && s == source.get(); }
    bool ShouldCapture() const override { return capturing; }
    int32_t GetMaxBlock() const override { return 256; }
    // Valid only after Attach, and only because ChunkFeed creates sources of this type.
    ChunkSource& Source() { return static_cast<ChunkSource&>(*source); }

    std::unique_ptr<YTimeGraphValueSource> source;
    std::unique_ptr<YTimeGraphDisplay> display;
    std::unique_ptr<YTimeGraphDisplay> view;
    bool running = true;
    bool capturing = false;
};

}  // namespace

TEST(TimeGraphFeed, BuildsTwoDisplaysAndHandsThemToTheGraph) {
    ChunkFeed feed;
    Graph graph;
    EXPECT_FALSE(feed.Attach(&graph)) << "nothing built yet";
    feed.Build(Text("Input"), Text("Gain"));
    ASSERT_TRUE(feed.Attach(&graph));
    EXPECT_FALSE(feed.Attach(&graph)) << "already attached";
    ASSERT_EQ(graph.display.get(), feed.GetDisplay1());
    ASSERT_EQ(graph.view.get(), feed.GetDisplay2());
    EXPECT_EQ(graph.display->name, Text("Input"));
    EXPECT_EQ(graph.view->factors[0], 0.5f);
    EXPECT_EQ(graph.view->factors[1], 1.0f);
    EXPECT_EQ(graph.view->factorsSet, 1);
    EXPECT_EQ(graph.display->factorsSet, 0);

    feed.SetFlags(true);
    feed.SetText1(Text("dB"));
    feed.SetNumber(3);
    feed.SetPair(7);
    feed.SetCount(12);
    for (YTimeGraphDisplay* d : {graph.display.get(), graph.view.get()}) {
        // One call sets both flags, hence the sum of 2.
        EXPECT_EQ(d->flags[0] + d->flags[1], 2);
        EXPECT_EQ(d->text1, Text("dB"));
        EXPECT_EQ(d->number, 3);
    }
    EXPECT_EQ(graph.view->pair[1], 7);
    EXPECT_EQ(graph.display->pair[1], 0) << "the pair and the count are display 2's";
    EXPECT_EQ(graph.view->count, 12);

    feed.Detach();
    EXPECT_EQ(feed.GetSource(), nullptr);
    feed.SetNumber(9);  // not attached: nothing changes
    // The displays belong to the graph, so they can still be read after the feed has let go.
    EXPECT_EQ(graph.display->number, 3);
    EXPECT_EQ(feed.Shutdown(), 0);
}

TEST(TimeGraphFeed, PushesReachTheSourceOnlyWhileTheGraphTakesValues) {
    ChunkFeed feed;
    Graph graph;
    feed.Build(Text("A"), Text("B"));
    feed.PushConstant(0, 1.0, 10);  // not attached yet
    ASSERT_TRUE(feed.Attach(&graph));
    feed.PushConstant(0, 0.5, 150);
    // Constants go out in pieces of at most 64: 150 = 64 + 64 + 22.
    EXPECT_EQ(graph.Source().chunks, (std::vector<int32_t>{64, 64, 22}));
    EXPECT_EQ(graph.Source().last, 0.5);
    const std::vector<float> block(1000, 0.25f);
    feed.PushBlock(block.data(), 0, 1000);
    // The block is cut to the graph's maximum of 256 and goes out once; the other 744 samples are
    // not sent.
    EXPECT_EQ(graph.Source().blocks, (std::vector<int32_t>{256}));
    graph.running = false;
    feed.PushConstant(0, 1.0, 5);
    EXPECT_EQ(graph.Source().chunks.size(), 3u);
    // The graph is still not running here: capturing alone is enough.
    graph.capturing = true;
    const double values[2] = {0.1, 0.2};
    feed.Push(1, values, 2);
    EXPECT_EQ(graph.Source().chunks.back(), 2);
}

TEST(TimeGraphFeed, TheValueLogKeepsTheLastValueAndCountPerChannel) {
    YTimeGraphValueLog log;
    const double values[3] = {0.1, 0.2, 0.3};
    log.PushValues(2, values, 3);
    const float samples[2] = {0.5f, -0.75f};
    log.PushBlock(samples, 2, 2);
    log.PushValues(YTimeGraphValueLog::kMaxChannels, values, 3);  // outside: ignored
    // Blocks and single values share one channel record, so the last sample wins. -0.75 is exact
    // in float, which allows the plain comparison.
    EXPECT_EQ(log.GetLastValue(2), -0.75);
    // Three values plus two samples.
    EXPECT_EQ(log.GetValueCount(2), 5);
    EXPECT_EQ(log.GetValueCount(0), 0);
}
