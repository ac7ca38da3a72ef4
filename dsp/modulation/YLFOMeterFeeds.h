#pragma once
// What the follower's and the envelope's displays read of each block: the
// detected level, the output value and the range of the audio, each fed
// into a meter channel's source (gui/controls) of the display's time graph.
// Blocks write them and the editor reads them, neither waiting for the
// other. A feed is written only while its display asks for it: its on
// switch, the display's wish (its view shown) and its time graph running,
// all set by the editor; until an editor asks, a block spends nothing on
// them.
#include <atomic>
#include <cstdint>

#include "gui/controls/YMeterChannel.h"
#include "gui/controls/YTimeGraph.h"

// A feed's switch and how many blocks wrote it, over its meter channel.
class YLFOFeed {
public:
    // Editor thread; allocates nothing; never waits.
    void SetOn(bool on) { on_.store(on ? 1 : 0, std::memory_order_relaxed); }
    // The display's wish: its view of the channel shown.
    void SetWanted(bool wanted) { Channel().SetVisible(wanted); }
    // Whether blocks write it. Any thread; allocates nothing; never waits.
    bool IsFed() const { return on_.load(std::memory_order_relaxed) != 0 && Channel().IsActive(); }
    uint32_t GetFeedCount() const { return feeds_.load(std::memory_order_relaxed); }

    virtual YMeterChannel& Channel() = 0;
    const YMeterChannel& Channel() const { return const_cast<YLFOFeed*>(this)->Channel(); }
    YMeterSource& Source() const { return *Channel().GetSource(); }

protected:
    YLFOFeed() = default;
    ~YLFOFeed() = default;
    void CountFeed() { feeds_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<uint8_t> on_{0};
    std::atomic<uint32_t> feeds_{0};
};

// A value for the whole block (repeated over its samples) or one per
// sample, into a level or a linear channel.
template <typename ChannelType>
class YLFOValueFeed : public YLFOFeed {
public:
    explicit YLFOValueFeed(const char* name) { channel_.Create(YString::Literal(name), YString::Literal(name)); }
    // One value for the block's n samples. audio thread; allocates
    // nothing; never waits.
    void Feed(double value, int32_t n) {
        if (IsFed()) {
            channel_.FeedConstant(float(value), n);
            CountFeed();
        }
    }
    // One value per sample. audio thread; allocates nothing; never waits.
    void FeedValues(const float* values, int32_t n) {
        if (IsFed()) {
            channel_.FeedValues(values, n);
            CountFeed();
        }
    }
    // The level of the last column fed. Any thread.
    float GetValue() const { return float(channel_.GetSource()->GetInnerLevel()); }
    ChannelType& Channel() override { return channel_; }

private:
    ChannelType channel_;
};

using YLFOLevelFeed = YLFOValueFeed<YLevelMeterChannel>;
using YLFOLinearFeed = YLFOValueFeed<YLinearMeterChannel>;

// The audio's range over a block, as the history display draws it: the
// inner level (how far the block stays from 0 on its quieter side) and the
// outer level (its greatest excursion).
class YLFOHistoryFeed : public YLFOFeed {
public:
    YLFOHistoryFeed() { channel_.Create(YString::Literal("Audio"), YString::Literal("Audio")); }
    // The first of channels (n samples); no channel or no sample counts as
    // silence. audio thread; allocates nothing; never waits.
    void FeedAudio(const float* const* channels, int32_t n, int32_t count);
    float GetInnerLevel() const { return float(channel_.GetHistorySource()->GetInnerLevel()); }
    float GetOuterLevel() const { return float(channel_.GetHistorySource()->GetOuterLevel()); }
    YHistoryMeterChannel& Channel() override { return channel_; }

private:
    YHistoryMeterChannel channel_;
};

// One display's time graph ("Meters") and its three feeds: the level, the
// output value (0..1) and the audio. The graph is made first and goes last,
// so the channels leave it before it goes.
struct YLFOMeterFeeds {
    YLFOMeterFeeds();
    YLFOMeterFeeds(const YLFOMeterFeeds&) = delete;
    YLFOMeterFeeds& operator=(const YLFOMeterFeeds&) = delete;

    // The rate the blocks run at: one channel, the sources formatted and
    // cleared. set-up thread; allocates
    void Prepare(double rate);

    YTimeGraph graph;
    YLFOLevelFeed level{"Level"};
    YLFOLinearFeed linear{"Output"};
    YLFOHistoryFeed history;
};
