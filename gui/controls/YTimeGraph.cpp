/*
 * Keeps the lists of meter sources and layers that belong to one time graph and passes the
 * recording format and update passes on to them. SetWidth and AddSource both format sources, so a
 * source gets its format whichever call comes first. ProcessUpdate refreshes the layers once a
 * rate is set and the graph runs. Neither list owns its pointers, so a member must be removed
 * before it is destroyed.
 */
#include "gui/controls/YTimeGraph.h"

#include "gui/controls/YMeterChannel.h"

#include <algorithm>
#include <cmath>

void YTimeGraph::Store(YStoreContext& context) {
    if (context.node == nullptr) return;
    if (context.IsStoring()) {
        const YString name = context.node->GetName();
        context.node->Assign(settings_);
        // The node keeps the name its caller gave it, whatever name settings_ was loaded under.
        context.node->SetName(name);
        return;
    }
    YXmlNode copy;
    copy.Assign(*context.node);
    settings_.Assign(copy);
}

// A changed SecondsPerPixel takes effect here: 0.005 s at 44100 Hz is 220.5, which becomes 220
// samples.
void YTimeGraph::SetWidth(int32_t channels, double rate) {
    channels_ = std::max(channels, 0);
    rate_ = rate;
    // Ties to even, as the column width is counted in whole samples.
    samplesPerPixel_ = std::max(1, int32_t(std::nearbyint(secondsPerPixel_ * rate)));
    if (rate >= 1.0) {
        for (YMeterSource* source : sources_) source->SetChannelCount(channels_, rate_);
    }
}

void YTimeGraph::Clear() {
    recorded_.store(0, std::memory_order_relaxed);
    for (YMeterSource* source : sources_) source->Reset();
}

void YTimeGraph::AddSource(YMeterSource* source) {
    if (source == nullptr || std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return;
    sources_.push_back(source);
    source->SetOwner(this);
    // Without a rate yet, the format waits for SetWidth.
    if (rate_ >= 1.0) source->SetChannelCount(channels_, rate_);
}

void YTimeGraph::AddView(YMeterLayer* view) {
    if (view == nullptr || std::find(views_.begin(), views_.end(), view) != views_.end()) return;
    views_.push_back(view);
}

void YTimeGraph::RemoveSource(YMeterSource* source) {
    const auto at = std::find(sources_.begin(), sources_.end(), source);
    if (at == sources_.end()) return;
    sources_.erase(at);
    source->SetOwner(nullptr);
}

void YTimeGraph::RemoveView(YMeterLayer* view) {
    const auto at = std::find(views_.begin(), views_.end(), view);
    if (at != views_.end()) views_.erase(at);
}

void YTimeGraph::ProcessUpdate() {
    // A skipped pass is not counted in updates_ either.
    if (rate_ < 1.0 || !ShouldCapture()) return;
    for (YMeterLayer* view : views_) view->Refresh();
    ++updates_;
}
