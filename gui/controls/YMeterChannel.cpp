/*
 * Carries metered samples from a channel to a time graph. Create builds a source and a layer
 * through virtual factories, so derived channels change the kind of meter without repeating the
 * wiring. Attach then registers both with a graph, and the feed methods push into the source only
 * while that graph is attached and wants data. On the display side, Refresh copies the source's
 * history into the layer.
 */
#include "gui/controls/YMeterChannel.h"

#include <algorithm>

#include "gui/controls/YTimeGraph.h"

// ---- layers

void YMeterLayer::Attach(YTimeGraph& graph) { graph.AddView(this); }

void YMeterLayer::Refresh() {
    if (source_ == nullptr) return;
    int32_t index = 0;
    // The index goes through a local, so a failed copy leaves the previous write position in
    // place.
    if (source_->GetHistory(0, values_, index)) index_ = index;
}

YHistoryLayer::~YHistoryLayer() {
    // Its own trace goes before the stock layer's.
    std::vector<float>().swap(second_);
}

void YHistoryLayer::Refresh() {
    if (GetSource() == nullptr) return;
    // Both traces copied at one moment, so that they show the same columns.
    std::vector<float>* const out[2] = {&ValuesForRefresh(), &second_};
    int32_t index[2] = {0, 0};
    // The result is the number of traces copied; a source with one trace updates only the first
    // index.
    const int32_t n = GetSource()->GetHistories(0, 2, out, index);
    if (n >= 1) SetWriteIndex(index[0]);
    if (n >= 2) secondIndex_ = index[1];
}

// ---- the stock channel

YMeterChannel::~YMeterChannel() { Detach(); }

std::unique_ptr<YMeterSource> YMeterChannel::MakeSource() const { return std::make_unique<YMeterSource>(1.0f); }

std::unique_ptr<YMeterLayer> YMeterChannel::MakeLayer() const { return std::make_unique<YMeterLayer>(); }

void YMeterChannel::Create(const YString& name, const YString& caption) {
    // The graph was given raw pointers to the old layer and source, so it must let go of them
    // before they are destroyed. The layer goes next, as it points to the source.
    Detach();
    layer_.reset();
    source_ = MakeSource();
    layer_ = MakeLayer();
    layer_->SetSource(source_.get());
    layer_->SetCaption(caption);
    name_ = name;
    SetBar(1, 0.25, 0.5);
}

void YMeterChannel::Attach(YTimeGraph& graph) {
    // Does nothing before Create, or when already on this graph, so nothing is registered twice.
    if (source_ == nullptr || graph_ == &graph) return;
    Detach();
    graph.AddSource(source_.get());
    layer_->Attach(graph);
    graph_ = &graph;
}

void YMeterChannel::Detach() {
    if (graph_ == nullptr) return;
    // Follows the stored graph pointer, also from the destructor, so the graph must still exist
    // while a channel is attached.
    graph_->RemoveView(layer_.get());
    graph_->RemoveSource(source_.get());
    graph_ = nullptr;
}

void YMeterChannel::SetVisible(bool visible) {
    // Before Create there is no layer, and the setting is dropped, not kept for later.
    if (layer_ != nullptr) layer_->SetShown(visible);
}

void YMeterChannel::SetColour(uint32_t colour) {
    if (layer_ != nullptr) layer_->SetColour(colour);
}

void YMeterChannel::SetLayerOption(int32_t option) {
    if (layer_ != nullptr) layer_->SetOption(option);
}

void YMeterChannel::SetName(const YString& name) { name_ = name; }

void YMeterChannel::SetCaption(const YString& caption) {
    if (layer_ != nullptr) layer_->SetCaption(caption);
}

bool YMeterChannel::IsActive() const {
    if (graph_ == nullptr || layer_ == nullptr) return false;
    const bool shown = layer_->IsShown();
    return graph_->IsSourceActive(shown) || graph_->ShouldCapture(shown);
}

void YMeterChannel::FeedBlock(const float* const* channels, int32_t n, int32_t count) {
    if (!IsActive()) return;
    source_->PushBlock(channels, n, std::min(count, graph_->GetChannelCount()));
}

void YMeterChannel::FeedConstant(float value, int32_t n) {
    if (!IsActive()) return;
    float piece[64];
    std::fill(piece, piece + 64, value);
    // Pushes in pieces of the buffer's size: n = 150 gives 64, 64 and 22. Zero or negative n
    // pushes nothing.
    for (int32_t at = 0; at < n; at += 64) source_->PushChannel(0, piece, std::min(64, n - at));
}

void YMeterChannel::FeedValues(const float* values, int32_t n) {
    if (!IsActive()) return;
    source_->PushChannel(0, values, n);
}

// ---- level, linear and history channels

std::unique_ptr<YMeterSource> YLevelMeterChannel::MakeSource() const { return std::make_unique<YLevelMeterSource>(); }

void YLevelMeterChannel::Create(const YString& name, const YString& caption) {
    // The base call comes first because it makes the layer and sets its own bar values, which the
    // next call replaces.
    YMeterChannel::Create(name, caption);
    // The plain bar view with its constructed settings.
    SetBar(0, 0.5, 8.0 / 9.0);
}

std::unique_ptr<YMeterSource> YLinearMeterChannel::MakeSource() const { return std::make_unique<YLinearMeterSource>(); }

std::unique_ptr<YMeterSource> YHistoryMeterChannel::MakeSource() const { return std::make_unique<YHistorySource>(); }

std::unique_ptr<YMeterLayer> YHistoryMeterChannel::MakeLayer() const { return std::make_unique<YHistoryLayer>(); }

void YHistoryMeterChannel::Create(const YString& name, const YString& caption) {
    YMeterChannel::Create(name, caption);
    SetBar(0, 0.5, 8.0 / 9.0);
    GetLayer()->SetWeights(0.8, 1.0);
}

void YHistoryMeterChannel::FeedBlock(const float* const* channels, int32_t n, int32_t count) {
    // The first channel only, as the display draws one trace pair.
    YMeterChannel::FeedBlock(channels, n, std::min(count, 1));
}
