#pragma once
// Meter channels: one channel of a meter display holds a value source, the
// settings of its bar view and a history layer, and feeds the source from
// the audio thread while its time graph wants values. The layers keep what
// the display draws (copies of the source's histories and their display
// weights); the drawing itself is the meter views' business.
//
// Threads: Create, Attach, Detach and the setters run on the set-up or GUI
// thread; the feeds on the audio thread (allocate nothing, never wait);
// Refresh on the GUI thread (the time graph's update pass).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/strings/YString.h"
#include "gui/controls/YMeterSource.h"

class YTimeGraph;

// The history layer of a channel: a copy of the source's history.
class YMeterLayer {
public:
    virtual ~YMeterLayer() = default;
    void SetSource(YMeterSource* source) { source_ = source; }
    YMeterSource* GetSource() const { return source_; }
    // Registers the layer with a graph's views (data side of attaching it
    // to a graph editor).
    virtual void Attach(YTimeGraph& graph);
    // Copies the source's history and write index. GUI thread; allocates
    virtual void Refresh();

    const std::vector<float>& GetValues() const { return values_; }
    int32_t GetWriteIndex() const { return index_; }
    // The weights the display gives the trace's fill and line.
    double GetFillWeight() const { return weights_[0]; }
    double GetLineWeight() const { return weights_[1]; }
    void SetWeights(double fill, double line) { weights_[0] = fill, weights_[1] = line; }
    // Set by the display, read by the audio thread's feeds.
    bool IsShown() const { return shown_.load(std::memory_order_relaxed); }
    void SetShown(bool shown) { shown_.store(shown, std::memory_order_relaxed); }
    uint32_t GetColour() const { return colour_; }
    void SetColour(uint32_t colour) { colour_ = colour; }
    int32_t GetOption() const { return option_; }
    void SetOption(int32_t option) { option_ = option; }
    const YString& GetCaption() const { return caption_; }
    void SetCaption(const YString& caption) { caption_ = caption; }

protected:
    // What a layer's own Refresh copies into.
    std::vector<float>& ValuesForRefresh() { return values_; }
    void SetWriteIndex(int32_t index) { index_ = index; }

private:
    YMeterSource* source_ = nullptr;
    std::vector<float> values_;
    int32_t index_ = 0;
    double weights_[2] = {0.5, 1.0};
    std::atomic<bool> shown_{false};
    uint32_t colour_ = 0;
    int32_t option_ = 0;
    YString caption_;
};

// A layer of two traces: the source's first and second histories.
class YHistoryLayer : public YMeterLayer {
public:
    ~YHistoryLayer() override;
    void Refresh() override;
    bool HasTwoTraces() const { return true; }
    const std::vector<float>& GetSecondValues() const { return second_; }
    int32_t GetSecondWriteIndex() const { return secondIndex_; }

private:
    std::vector<float> second_;
    int32_t secondIndex_ = 0;
};

// The stock channel: a gain-reduction source (resting value 1), its bar
// view in its second form with settings 0.25 and 0.5, and a history layer
// with weights 0.5 and 1.0.
class YMeterChannel {
public:
    YMeterChannel() = default;
    virtual ~YMeterChannel();
    YMeterChannel(const YMeterChannel&) = delete;
    YMeterChannel& operator=(const YMeterChannel&) = delete;

    virtual void Create(const YString& name, const YString& caption);
    // Registers the source and the layer with a graph. set-up thread
    virtual void Attach(YTimeGraph& graph);
    virtual void Detach();
    virtual void SetVisible(bool visible);
    virtual void SetColour(uint32_t colour);
    virtual void SetLayerOption(int32_t option);
    virtual void SetName(const YString& name);
    virtual void SetCaption(const YString& caption);
    // Feeds, each only while the graph wants this channel's values.
    // audio thread; allocates nothing; never waits
    // A block of audio channels (at most the graph's channel count).
    virtual void FeedBlock(const float* const* channels, int32_t n, int32_t count);
    // One value repeated over n samples, in pieces of at most 64.
    virtual void FeedConstant(float value, int32_t n);
    // n values as channel 0's samples.
    virtual void FeedValues(const float* values, int32_t n);
    // Whether the graph wants this channel's values now.
    // audio thread; allocates nothing; never waits
    bool IsActive() const;

    YMeterSource* GetSource() const { return source_.get(); }
    YMeterLayer* GetLayer() const { return layer_.get(); }
    YTimeGraph* GetGraph() const { return graph_; }
    const YString& GetName() const { return name_; }
    // The bar view's form (0 plain, 1 second) and its two settings.
    int32_t GetBarForm() const { return barForm_; }
    double GetBarSetting(int32_t i) const { return bar_[i & 1]; }

protected:
    // What Create makes; the stock channel's defaults.
    virtual std::unique_ptr<YMeterSource> MakeSource() const;
    virtual std::unique_ptr<YMeterLayer> MakeLayer() const;
    void SetBar(int32_t form, double a, double b) { barForm_ = form, bar_[0] = a, bar_[1] = b; }

private:
    std::unique_ptr<YMeterSource> source_;
    std::unique_ptr<YMeterLayer> layer_;
    YTimeGraph* graph_ = nullptr;
    YString name_;
    int32_t barForm_ = 0;
    double bar_[2] = {0.5, 8.0 / 9.0};
};

// A level channel: a level source (resting value 0), the plain bar view.
class YLevelMeterChannel : public YMeterChannel {
public:
    void Create(const YString& name, const YString& caption) override;

protected:
    std::unique_ptr<YMeterSource> MakeSource() const override;
};

// The same on a linear axis.
class YLinearMeterChannel : public YLevelMeterChannel {
protected:
    std::unique_ptr<YMeterSource> MakeSource() const override;
};

// A channel of one layer of two traces over a history source; its audio
// feed passes the first channel only.
class YHistoryMeterChannel : public YMeterChannel {
public:
    void Create(const YString& name, const YString& caption) override;
    void FeedBlock(const float* const* channels, int32_t n, int32_t count) override;
    YHistorySource* GetHistorySource() const { return static_cast<YHistorySource*>(GetSource()); }

protected:
    std::unique_ptr<YMeterSource> MakeSource() const override;
    std::unique_ptr<YMeterLayer> MakeLayer() const override;
};
