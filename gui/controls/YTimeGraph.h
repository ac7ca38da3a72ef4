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

#include <vector>

#include "gui/controls/YMeterSource.h"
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
    // Drops the settings kept from a load: a state read without them.
    // set-up thread
    void ForgetSettings() { settings_.Clear(); }
    // The channels and rate the graph records at: the column width at the
    // rate, then every source formatted for both. set-up thread; allocates
    void SetWidth(int32_t channels, double rate);
    // Forgets what was recorded: every source's levels reset. set-up
    // thread; allocates nothing
    void Clear();

    // Members, registered by the channels that own them (the graph owns
    // neither): a source takes the graph as its owner and is formatted at
    // once; a layer is refreshed by every update pass. set-up thread;
    // allocates
    void AddSource(YMeterSource* source);
    void AddView(class YMeterLayer* view);
    void RemoveSource(YMeterSource* source);
    void RemoveView(class YMeterLayer* view);
    int32_t GetSourceCount() const { return int32_t(sources_.size()); }
    int32_t GetViewCount() const { return int32_t(views_.size()); }
    // One update pass (the plug-in's tick): while the graph runs at a rate,
    // every layer copies its source's history. GUI or timer thread
    void ProcessUpdate();
    int32_t GetUpdateCount() const { return updates_; }

    // Samples gathered into one column: SecondsPerPixel at the rate, at
    // least 1. Whether columns stand still (static) or scroll, and the
    // level floor in dB that level histories map to the bottom.
    int32_t GetSamplesPerPixel() const { return samplesPerPixel_; }
    void SetSecondsPerPixel(double seconds) { secondsPerPixel_ = seconds; }
    bool IsHistoryStatic() const { return historyStatic_; }
    void SetHistoryStatic(bool on) { historyStatic_ = on; }
    int32_t GetLevelFloor() const { return levelFloor_; }

    // Whether a view shows the graph and it runs. Set by the view (GUI
    // thread); read by the audio thread.
    void SetRunning(bool running) { running_.store(running, std::memory_order_release); }
    // audio thread; allocates nothing; never waits
    bool ShouldCapture() const { return running_.load(std::memory_order_acquire); }
    bool IsSourceActive() const { return ShouldCapture(); }
    // The same for one member: the graph runs and the member's view is
    // shown. audio thread; allocates nothing; never waits
    bool ShouldCapture(bool viewShown) const { return viewShown && ShouldCapture(); }
    bool IsSourceActive(bool viewShown) const { return viewShown && ShouldCapture(); }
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
    double secondsPerPixel_ = 0.005;
    int32_t samplesPerPixel_ = 1;
    bool historyStatic_ = true;
    int32_t levelFloor_ = -40;
    int32_t updates_ = 0;
    std::vector<YMeterSource*> sources_;
    std::vector<class YMeterLayer*> views_;
    std::atomic<bool> running_{false};
    std::atomic<int64_t> recorded_{0};
};
