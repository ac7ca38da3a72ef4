/*
 * Carries values from the thread that makes them to a graph's source, and display settings from
 * the GUI thread to two displays. Build makes the three objects, Attach moves them into the graph
 * and keeps plain pointers, and Detach drops those pointers. The attached flag gates the setters
 * and pushes, so a call made before Attach is dropped, not kept for later. After a Detach, a new
 * Build must come before the next Attach.
 */
#include "plugin/parameters/YTimeGraphFeed.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// The value log

void YTimeGraphValueLog::Note(int32_t channel, double last, int32_t count) {
    if (channel < 0 || channel >= kMaxChannels || count <= 0) {
        return;
    }
    last_[channel].store(last, std::memory_order_relaxed);
    // The value is stored before this release, so a reader that first loads the count and then the
    // value gets one at least as new as that count.
    counts_[channel].fetch_add(count, std::memory_order_release);
}

void YTimeGraphValueLog::PushValues(int32_t channel, const double* values, int32_t count) {
    if (values != nullptr && count > 0) {
        // Only the end of the run is kept: 0.1, 0.2, 0.7 leaves 0.7 and adds 3 to the count.
        Note(channel, values[count - 1], count);
    }
}

void YTimeGraphValueLog::PushBlock(const float* data, int32_t channel, int32_t count) {
    if (data != nullptr && count > 0) {
        Note(channel, double(data[count - 1]), count);
    }
}

double YTimeGraphValueLog::GetLastValue(int32_t channel) const {
    return channel >= 0 && channel < kMaxChannels ? last_[channel].load(std::memory_order_relaxed) : 0.0;
}

int64_t YTimeGraphValueLog::GetValueCount(int32_t channel) const {
    return channel >= 0 && channel < kMaxChannels ? counts_[channel].load(std::memory_order_acquire) : 0;
}

// ---------------------------------------------------------------------------
// The feed

void YTimeGraphFeed::Build(const YString& name1, const YString& name2) {
    if (IsAttached()) {
        return;
    }
    auto source = NewSource();
    auto display1 = NewDisplay();
    auto display2 = NewDisplay();
    display1->name = name1;
    display2->name = name2;
    display2->factors[0] = 0.5f;
    display2->factors[1] = 1.0f;
    display2->factorsSet = 1;
    // All three exist before a member changes. A second Build before Attach frees the earlier set
    // here.
    ownSource_ = std::move(source);
    ownDisplay1_ = std::move(display1);
    ownDisplay2_ = std::move(display2);
    source_ = ownSource_.get();
    display1_ = ownDisplay1_.get();
    display2_ = ownDisplay2_.get();
}

bool YTimeGraphFeed::Attach(YTimeGraphHost* graph) {
    // Attach empties the owning pointers, so a null source means nothing is waiting to be handed
    // over.
    if (graph == nullptr || IsAttached() || ownSource_ == nullptr) {
        return false;
    }
    graph->AddSource(std::move(ownSource_));
    graph->AddDisplay(std::move(ownDisplay1_));
    graph->AddView(std::move(ownDisplay2_));
    graph_ = graph;
    // Set last, with release order, so a thread that sees the flag also sees the graph and object
    // pointers.
    attached_.store(true, std::memory_order_release);
    return true;
}

void YTimeGraphFeed::Detach() {
    attached_.store(false, std::memory_order_release);
    graph_ = nullptr;
    source_ = nullptr;
    display1_ = nullptr;
    display2_ = nullptr;
}

template <class Set>
void YTimeGraphFeed::ForBothDisplays(Set&& set) {
    if (IsAttached()) {
        set(*display1_);
        set(*display2_);
    }
}

void YTimeGraphFeed::SetFlags(bool on) {
    ForBothDisplays([on](YTimeGraphDisplay& d) { d.flags[0] = d.flags[1] = on ? 1 : 0; });
}

void YTimeGraphFeed::SetPair(int32_t number) {
    if (IsAttached()) {
        display2_->pair[0] = display2_->pair[1] = number;
    }
}

void YTimeGraphFeed::SetCount(int32_t count) {
    if (IsAttached()) {
        display2_->count = count;
    }
}

void YTimeGraphFeed::SetText1(const YString& text) {
    ForBothDisplays([&](YTimeGraphDisplay& d) { d.text1 = text; });
}

void YTimeGraphFeed::SetText2(const YString& text) {
    ForBothDisplays([&](YTimeGraphDisplay& d) { d.text2 = text; });
}

void YTimeGraphFeed::SetNumber(int32_t number) {
    ForBothDisplays([number](YTimeGraphDisplay& d) { d.number = number; });
}

void YTimeGraphFeed::Initialize() {
    if (IsAttached()) {
        display1_->Initialize();
    }
}

int32_t YTimeGraphFeed::Shutdown() { return IsAttached() ? display1_->Shutdown() : 0; }

bool YTimeGraphFeed::TakesValues() const {
    // The attached test comes first because the graph pointer is null without it. A wanted capture
    // takes values even when the source is not active.
    return IsAttached() && (graph_->IsSourceActive(source_) || graph_->ShouldCapture());
}

void YTimeGraphFeed::Push(int32_t channel, const double* values, int32_t count) {
    if (TakesValues()) {
        source_->PushValues(channel, values, count);
    }
}

void YTimeGraphFeed::PushConstant(int32_t channel, double value, int32_t count) {
    if (!TakesValues()) {
        return;
    }
    double chunk[kConstantChunk];
    std::fill(chunk, chunk + kConstantChunk, value);
    // A count of 150 goes out as 64, 64 and 22; zero or less pushes nothing.
    for (int32_t left = count; left > 0; left -= kConstantChunk) {
        source_->PushValues(channel, chunk, std::min(left, kConstantChunk));
    }
}

void YTimeGraphFeed::PushBlock(const float* data, int32_t channel, int32_t count) {
    if (TakesValues()) {
        // Samples beyond the graph's longest block are dropped, not sent in a second push.
        source_->PushBlock(data, channel, std::min(count, graph_->GetMaxBlock()));
    }
}
