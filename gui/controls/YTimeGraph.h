#pragma once
// The least of the time graph and its meter sources that the processing side
// needs before the meter views exist: a time graph that keeps its stored
// settings as loaded (so a state passes through unchanged), knows its
// channel count and rate and whether it records, and meter sources whose
// level the display side reads without a lock.
//
// Threads: Store, SetWidth and Clear run on the set-up thread; the
// recording tests and the sources' updates on the audio thread (allocate
// nothing, never wait); levels are read from any thread.
#include <atomic>
#include <cstdint>

#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

class YTimeGraph {
public:
    YTimeGraph() = default;
    YTimeGraph(const YTimeGraph&) = delete;
    YTimeGraph& operator=(const YTimeGraph&) = delete;

    // Storing writes the settings kept from the last load (attributes,
    // value and children); loading keeps a copy of the node. The loaded
    // node itself is never changed. set-up thread; allocates
    void Store(YStoreContext& context);
    // The channels and rate the graph records at. set-up thread
    void SetWidth(int32_t channels, double rate);
    // Forgets what was recorded. set-up thread; allocates nothing
    void Clear() { recorded_.store(0, std::memory_order_relaxed); }

    // Whether a view shows the graph and it runs. Set by the view (GUI
    // thread); read by the audio thread.
    void SetRunning(bool running) { running_.store(running, std::memory_order_release); }
    // audio thread; allocates nothing; never waits
    bool ShouldCapture() const { return running_.load(std::memory_order_acquire); }
    bool IsSourceActive() const { return ShouldCapture(); }
    int32_t GetChannelCount() const { return channels_; }
    double GetSampleRate() const { return rate_; }
    // Counts recorded samples (what a view would scroll by).
    // audio thread; allocates nothing; never waits
    void CountRecorded(int32_t samples) { recorded_.fetch_add(samples, std::memory_order_relaxed); }
    int64_t GetRecorded() const { return recorded_.load(std::memory_order_relaxed); }
    const YXmlNode& GetSettings() const { return settings_; }

private:
    YXmlNode settings_;
    int32_t channels_ = 0;
    double rate_ = 0.0;
    std::atomic<bool> running_{false};
    std::atomic<int64_t> recorded_{0};
};

// A meter's value source: the level of the last block it was given.
class YMeterSource {
public:
    virtual ~YMeterSource() = default;
    // One block of `channels` buffers (null: none, the stored level stays).
    // audio thread; allocates nothing; never waits
    virtual void UpdateFromBlocks(const float* const* blocks, int32_t samples, int32_t channels);
    // The level of one channel's block, the stored level without one.
    // audio thread; allocates nothing; never waits
    virtual float GetChannelLevel(int32_t channel, const float* block, int32_t samples) const;
    // Any thread; allocates nothing; never waits
    float GetLevel() const { return level_.load(std::memory_order_relaxed); }

protected:
    void StoreLevel(float level) { level_.store(level, std::memory_order_relaxed); }

private:
    std::atomic<float> level_{0.0f};
};

// A source whose level is the largest sample (signed, not the magnitude)
// over every channel's block.
class YPeakMeterSource : public YMeterSource {
public:
    void UpdateFromBlocks(const float* const* blocks, int32_t samples, int32_t channels) override;
    float GetChannelLevel(int32_t channel, const float* block, int32_t samples) const override;
};
