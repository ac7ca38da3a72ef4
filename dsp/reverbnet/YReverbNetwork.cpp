/*
 * Owns a processor tree and one engine state per channel, and drives them from parsing to audio.
 * SetRoot installs a tree, Build then prepares the states and scratch and binds channels, and only
 * after that does Process run the tree. The ready_ flag guards this order: it is down while the
 * tree or states are changing. The take-over calls are walks over the tree with one YReverbCarry,
 * whose mode decides what each line does and whose fields bring back the totals.
 */
#include "dsp/reverbnet/YReverbNetwork.h"

#include "dsp/reverbnet/YReverbBuilder.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "platform/ipp/Vector.h"

#include <memory>
#include <typeinfo>

YReverbNetwork::~YReverbNetwork() {
    delete root_;
    for (YReverbEngineState* state : states_) {
        delete state;
    }
}

void YReverbNetwork::SetAlgorithm(const YString& text, int32_t hashCount) {
    // Parsing finishes before SetRoot is entered, so a throw leaves the old tree untouched.
    SetRoot(ParseReverbAlgorithm(text, hashCount));
}

void YReverbNetwork::SetRoot(YReverbProcessor* root) {
    delete root_;
    root_ = root;
    levels_ = root_ != nullptr ? root_->AttachScratch(&scratch_, 0) + 1 : 1;
    bindAll_ = true;
    ready_ = false;
}

bool YReverbNetwork::Build(const YReverbBuildRecord& record) {
    // Lowered first, so a throw anywhere below leaves Process writing zeros.
    ready_ = false;
    // Checked before any state or scratch is sized for the channels.
    CheckReverbChannelCount(record);
    const int32_t channels = record.ChannelCount < 1 ? 1 : record.ChannelCount;
    while (states_.GetCount() < channels) {
        // The unique_ptr keeps ownership until Append has returned; if Append throws, the state is
        // still freed.
        auto state = std::make_unique<YReverbEngineState>();
        states_.Append(state.get());
        state.release();
    }
    channels_ = channels;
    if (root_ == nullptr) {
        // Having no tree counts as ready, which makes Process copy its input instead of silencing
        // it.
        ready_ = true;
        return false;
    }
    scratch_.Reserve(channels, levels_);
    bool any = false;
    // Channels go in ascending order because each build is handed the state of the channel before
    // it.
    for (int32_t c = 0; c < channels; ++c) {
        states_[c]->TakeOverGlide = takeOverGlide_;
        const bool rebuilt = BuildReverbEngine(*states_[c], *root_, record, c * kReverbChannelSeedOffset,
                                               c > 0 ? states_[c - 1] : nullptr);
        any = any || rebuilt;
        if (rebuilt || bindAll_) {
            BindChannel(c);
        }
    }
    // Cleared only after the whole loop, so a throw part way through binding a new tree leaves the
    // request to bind every channel standing.
    bindAll_ = false;
    ready_ = true;
    return any;
}

void YReverbNetwork::TakeStateFrom(YReverbNetwork& old) {
    // TakeState implementations cast old to their own class without a check, so the root types are
    // compared here first.
    if (root_ == nullptr || old.root_ == nullptr || !ready_ || !old.ready_ || channels_ != old.channels_ ||
        typeid(*root_) != typeid(*old.root_)) {
        return;
    }
    root_->TakeState(*old.root_);
}

int64_t YReverbNetwork::CarryHistory(int64_t budget) {
    if (root_ == nullptr) return 0;
    YReverbCarry carry;
    carry.Budget = budget;
    root_->CarryHistory(carry);
    return carry.Pending;
}

int64_t YReverbNetwork::ProtectHistory(int64_t oldValues) {
    if (root_ == nullptr) return 0;
    YReverbCarry carry;
    carry.Mode = YReverbCarry::Walk::Protect;
    carry.Advance = oldValues;
    root_->CarryHistory(carry);
    return carry.Pending;
}

int64_t YReverbNetwork::MakePlanned(int64_t budget, int64_t perLine) {
    if (root_ == nullptr || perLine < 1) return 0;
    YReverbCarry carry;
    carry.Budget = budget;
    carry.PerLine = perLine;
    // Round after round while a round makes something.
    for (int64_t left = budget + 1; carry.Budget > 0 && carry.Budget < left;) {
        left = carry.Budget;
        root_->CarryHistory(carry);
    }
    return budget - carry.Budget;
}

namespace {

YReverbCarry Walk(YReverbProcessor* root, YReverbCarry::Walk mode, YReverbLineRef* refs, int32_t capacity,
                  int64_t ahead) {
    YReverbCarry carry;
    carry.Mode = mode;
    carry.Refs = refs;
    carry.RefCapacity = capacity;
    carry.Advance = ahead;
    // Without a tree the carry comes back as set up here, with no line visited.
    if (root != nullptr) root->CarryHistory(carry);
    return carry;
}

}  // namespace

int32_t YReverbNetwork::CountLines() { return Walk(root_, YReverbCarry::Walk::Count, nullptr, 0, 0).Lines; }

int32_t YReverbNetwork::CollectLines(YReverbLineRef* refs, int32_t capacity) {
    return ready_ ? Walk(root_, YReverbCarry::Walk::Collect, refs, capacity, 0).Lines : 0;
}

void YReverbNetwork::PlanTakeOver(YReverbLineRef* oldLines, int32_t count, int64_t ahead) {
    if (ready_) Walk(root_, YReverbCarry::Walk::Plan, oldLines, count, ahead);
}

// Unlike planning, this does not ask for ready_, so plans can be dropped at any time.
void YReverbNetwork::DropPlans() { Walk(root_, YReverbCarry::Walk::DropPlan, nullptr, 0, 0); }

void YReverbNetwork::Reset() {
    if (root_ == nullptr) return;
    root_->Reset();
    ready_ = false;
    for (int32_t c = 0; c < channels_; ++c) {
        // Uses the same record and channel offset as Build, and must come before BindChannel,
        // which may draw from the reseeded state.
        SeedReverbRandom(*states_[c], states_[c]->Record, c * kReverbChannelSeedOffset);
        BindChannel(c);
    }
    ready_ = true;
}

void YReverbNetwork::BindChannel(int32_t channel) {
    YReverbEngineState& state = *states_[channel];
    // Bind takes its values through cursors, so without the rewind a second bind would carry on
    // after the values already taken.
    state.RewindCursors();
    root_->Bind(channel, state);
}

void YReverbNetwork::Process(const float* const* inputs, float* const* outputs, int32_t n) {
    if (!ready_ || root_ == nullptr) {
        // Silence before a build, a copy without a tree. The n > 0 test keeps empty blocks away
        // from the vector call.
        for (int32_t c = 0; c < channels_ && n > 0; ++c) {
            if (ready_) {
                CopyReverbSamples(inputs[c], outputs[c], n);
            } else {
                lh::platform::ipp::Zero_32f(outputs[c], n);
            }
        }
        return;
    }
    ProcessReverbTree(*root_, scratch_, inputs, outputs, n, channels_);
}
