#pragma once
// Feeds that hand values to the displays of a graph. The time-graph feed
// pairs one value source with two displays of a time graph: it builds the
// three, hands them to the graph, sets the displays' fields and pushes
// values into the source while the graph takes them. The displays are
// data here (what a view reads to draw); the time graph on the GUI side
// implements YTimeGraphHost and owns what it was given.
//
// Threads: Build, Attach, Detach, the setters, Initialize and Shutdown run
// on the GUI thread; the pushes run on the thread that makes the values
// (often the audio thread) and allocate nothing and never wait. The owner
// stops pushing before it detaches the feed, since the graph may free the
// source after that.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/concurrency/YEvent.h"
#include "core/strings/YString.h"

// One display of a value source: the fields a feed sets, which the view
// reads.
struct YTimeGraphDisplay {
    YString name;
    uint8_t flags[2] = {0, 0};
    int32_t pair[2] = {0, 0};
    int32_t count = 0;
    int32_t number = 0;
    YString text1;
    YString text2;
    float factors[2] = {0.0f, 0.0f};
    uint8_t factorsSet = 0;
    // The display's set-up and shut-down, which the feed forwards for the
    // first display. GUI thread.
    virtual ~YTimeGraphDisplay() = default;
    virtual void Initialize() {}
    virtual int32_t Shutdown() { return 0; }
};

// The value source a feed pushes into; the graph reads it.
class YTimeGraphValueSource {
public:
    virtual ~YTimeGraphValueSource() = default;
    // count values of one channel. producer thread; allocates nothing;
    // never waits.
    virtual void PushValues(int32_t channel, const double* values, int32_t count) = 0;
    // A block of samples of one channel. producer thread; allocates
    // nothing; never waits.
    virtual void PushBlock(const float* data, int32_t channel, int32_t count) = 0;
};

// A source that keeps, per channel, the last value and how many values
// arrived: the data a view of a level or a trace reads. The counters are
// atomics, so the GUI thread reads them while the producer writes.
class YTimeGraphValueLog : public YTimeGraphValueSource {
public:
    static constexpr int32_t kMaxChannels = 8;

    void PushValues(int32_t channel, const double* values, int32_t count) override;
    void PushBlock(const float* data, int32_t channel, int32_t count) override;
    // Any thread.
    double GetLastValue(int32_t channel) const;
    int64_t GetValueCount(int32_t channel) const;

private:
    void Note(int32_t channel, double last, int32_t count);

    std::atomic<double> last_[kMaxChannels] = {};
    std::atomic<int64_t> counts_[kMaxChannels] = {};
};

// What a feed needs of the time graph it feeds (the GUI's time graph
// implements it).
class YTimeGraphHost {
public:
    virtual ~YTimeGraphHost() = default;
    // The graph takes the objects and frees them itself. GUI thread.
    virtual void AddSource(std::unique_ptr<YTimeGraphValueSource> source) = 0;
    virtual void AddDisplay(std::unique_ptr<YTimeGraphDisplay> display) = 0;
    virtual void AddView(std::unique_ptr<YTimeGraphDisplay> display) = 0;
    // Whether the graph takes values now: a view shows the source and
    // runs, or a capture is wanted. producer thread; never waits.
    virtual bool IsSourceActive(const YTimeGraphValueSource* source) const = 0;
    virtual bool ShouldCapture() const = 0;
    // The longest block the graph takes in one push.
    virtual int32_t GetMaxBlock() const = 0;
};

// The interface of the feeds that hand values to graphs.
class YGraphFeedBase : public YTrackedObject {
public:
    ~YGraphFeedBase() override = default;
    virtual void Build(const YString& name1, const YString& name2) = 0;
    virtual bool Attach(YTimeGraphHost* graph) = 0;
    virtual void Detach() = 0;
    virtual void SetFlags(bool on) = 0;
    virtual void SetPair(int32_t number) = 0;
    virtual void SetCount(int32_t count) = 0;
    virtual void SetText1(const YString& text) = 0;
    virtual void SetText2(const YString& text) = 0;
    virtual void Push(int32_t channel, const double* values, int32_t count) = 0;
    virtual void PushConstant(int32_t channel, double value, int32_t count) = 0;
    virtual void PushBlock(const float* data, int32_t channel, int32_t count) = 0;
    virtual void Initialize() = 0;
    virtual int32_t Shutdown() = 0;
    virtual void SetNumber(int32_t number) = 0;
    // An object the feed owns and frees with itself.
    void SetChild(std::unique_ptr<YTrackedObject> child) { child_ = std::move(child); }

private:
    std::unique_ptr<YTrackedObject> child_;
};

class YTimeGraphFeed : public YGraphFeedBase {
public:
    // The chunk PushConstant fills and pushes at a time.
    static constexpr int32_t kConstantChunk = 64;

    // Makes the source, display 1 named name1 and display 2 named name2;
    // display 2 scales by 0.5 and 1.0. GUI thread; allocates.
    void Build(const YString& name1, const YString& name2) override;
    // Hands the three to graph; false (nothing handed) before a Build or
    // while attached. GUI thread.
    bool Attach(YTimeGraphHost* graph) override;
    // Forgets the graph and the three objects (the graph keeps them).
    void Detach() override;
    bool IsAttached() const { return attached_.load(std::memory_order_acquire); }

    // Display fields, set only while attached. GUI thread.
    void SetFlags(bool on) override;
    void SetPair(int32_t number) override;
    void SetCount(int32_t count) override;
    void SetText1(const YString& text) override;
    void SetText2(const YString& text) override;
    void SetNumber(int32_t number) override;
    void Initialize() override;
    // Display 1's shut-down; 0 when not attached.
    int32_t Shutdown() override;

    // Values reach the source only while attached and the graph takes them.
    // producer thread; allocates nothing; never waits.
    void Push(int32_t channel, const double* values, int32_t count) override;
    void PushConstant(int32_t channel, double value, int32_t count) override;
    // At most the graph's longest block.
    void PushBlock(const float* data, int32_t channel, int32_t count) override;

    YTimeGraphValueSource* GetSource() const { return source_; }
    YTimeGraphDisplay* GetDisplay1() const { return display1_; }
    YTimeGraphDisplay* GetDisplay2() const { return display2_; }

protected:
    // The objects Build makes; a GUI may make its own kinds.
    virtual std::unique_ptr<YTimeGraphValueSource> NewSource() { return std::make_unique<YTimeGraphValueLog>(); }
    virtual std::unique_ptr<YTimeGraphDisplay> NewDisplay() { return std::make_unique<YTimeGraphDisplay>(); }

private:
    bool TakesValues() const;
    template <class Set>
    void ForBothDisplays(Set&& set);

    std::atomic<bool> attached_{false};
    YTimeGraphHost* graph_ = nullptr;
    // Built and not yet handed to a graph: freed with the feed.
    std::unique_ptr<YTimeGraphValueSource> ownSource_;
    std::unique_ptr<YTimeGraphDisplay> ownDisplay1_;
    std::unique_ptr<YTimeGraphDisplay> ownDisplay2_;
    // Held by the graph once attached.
    YTimeGraphValueSource* source_ = nullptr;
    YTimeGraphDisplay* display1_ = nullptr;
    YTimeGraphDisplay* display2_ = nullptr;
};
