#pragma once
// What the follower's and the envelope's displays read of each block: the
// detected level, the output value and the range of the audio. Blocks write
// them and the editor reads them, neither waiting for the other. A feed is
// written only while its display asks for it: its on switch and the
// display's wish (shown or capturing), both set by the editor; until an
// editor asks, a block spends nothing on them.
#include <atomic>
#include <cstdint>

// A feed's two switches, both set by the editor, and how many blocks wrote it.
class YLFOFeed {
public:
    // Editor thread; allocates nothing; never waits.
    void SetOn(bool on) { on_.store(on ? 1 : 0, std::memory_order_relaxed); }
    void SetWanted(bool wanted) { wanted_.store(wanted ? 1 : 0, std::memory_order_relaxed); }
    // Whether blocks write it. Any thread; allocates nothing; never waits.
    bool IsFed() const {
        return on_.load(std::memory_order_relaxed) != 0 && wanted_.load(std::memory_order_relaxed) != 0;
    }
    uint32_t GetFeedCount() const { return feeds_.load(std::memory_order_relaxed); }

protected:
    void CountFeed() { feeds_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<uint8_t> on_{0};
    std::atomic<uint8_t> wanted_{0};
    std::atomic<uint32_t> feeds_{0};
};

class YLFOValueFeed : public YLFOFeed {
public:
    // One value for the block. audio thread; allocates nothing; never waits.
    void Feed(double value) {
        if (IsFed()) {
            Store(value);
        }
    }
    // A detected power for each sample: the block's greatest, as an
    // amplitude (a level meter shows peaks). audio thread; allocates
    // nothing; never waits.
    void FeedPeakAmplitude(const float* powers, int32_t count);
    // The last value written. Any thread.
    float GetValue() const { return value_.load(std::memory_order_relaxed); }

private:
    void Store(double value) {
        value_.store(float(value), std::memory_order_relaxed);
        CountFeed();
    }

    std::atomic<float> value_{0.0f};
};

// The audio's range over a block, as the history display draws it: the
// inner level (how far the block stays from 0 on its quieter side) and the
// outer level (its greatest excursion).
class YLFOHistoryFeed : public YLFOFeed {
public:
    // The first of channels (n samples); no channel or no sample counts as
    // silence. audio thread; allocates nothing; never waits.
    void FeedAudio(const float* const* channels, int32_t n, int32_t count);
    // The levels of a block whose samples lie between least and most.
    void SetBlockRange(double least, double most);
    float GetInnerLevel() const { return inner_.load(std::memory_order_relaxed); }
    float GetOuterLevel() const { return outer_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> inner_{0.0f};
    std::atomic<float> outer_{0.0f};
};

// One display's three feeds: the level, the output value (0..1) and the
// audio.
struct YLFOMeterFeeds {
    YLFOValueFeed level;
    YLFOValueFeed linear;
    YLFOHistoryFeed history;
};
