/*
 * Gives a network node its neutral behaviour and builds the serial chain on top of it. A node that
 * overrides nothing passes its audio through, counts and takes no drawn values and reports no
 * delay. The chain forwards calls to its children in stored order and merges their answers by sum,
 * maximum or logical or; Setup and Bind walk the same order, so counted and taken values line up.
 * ProcessReverbTree cuts a block into pieces and picks the joint or per-channel route from the
 * flag that Setup carried up to the root.
 */
#include "dsp/reverbnet/YReverbProcessor.h"

#include "platform/ipp/Vector.h"

#include <algorithm>
#include <typeinfo>

namespace ipp = lh::platform::ipp;

void CopyReverbSamples(const float* input, float* output, int32_t n) {
    if (n > 0 && input != output) {
        ipp::Copy_32f(input, output, n);
    }
}

YReverbProcessor::~YReverbProcessor() = default;

bool YReverbProcessor::AddChild(YReverbProcessor*) { return false; }

void YReverbProcessor::ParseParameters(YString) {}

void YReverbProcessor::Setup(const YReverbBuildRecord&, YReverbDrawCounts&) {}

void YReverbProcessor::Reset() {}

double YReverbProcessor::GetMixWeight() const { return 1.0; }

int32_t YReverbProcessor::GetDelayLength(int32_t) const { return 0; }

void YReverbProcessor::Bind(int32_t, YReverbEngineState&) {}

void YReverbProcessor::TakeState(YReverbProcessor&) {}

void YReverbProcessor::CarryHistory(YReverbCarry&) {}

double YReverbProcessor::GetPendingBlockShare(int64_t) const { return 0.0; }

void YReverbProcessor::ProcessChannel(int32_t, const float* input, float* output, int32_t n) {
    CopyReverbSamples(input, output, n);
}

void YReverbProcessor::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    for (int32_t c = 0; c < channels; ++c) {
        ProcessChannel(c, inputs[c], outputs[c], n);
    }
}

bool YReverbProcessor::ProcessPeers(YReverbProcessor* const*, int32_t, int32_t, float* const*, int32_t) {
    return false;
}

bool YReverbProcessor::ProcessPeersAndNext(YReverbProcessor* const*, YReverbProcessor* const*, int32_t, int32_t,
                                           float* const*, int32_t) {
    return false;
}

// With one peer or none the loop does not run and the answer is true, so peers[0] is not read for
// an empty set.
bool AreReverbPeersAlike(YReverbProcessor* const* peers, int32_t count) {
    for (int32_t i = 1; i < count; ++i)
        if (typeid(*peers[i]) != typeid(*peers[0])) return false;
    return true;
}

void ProcessReverbPeers(YReverbProcessor* const* peers, int32_t count, int32_t channel, float* const* buffers,
                        int32_t n) {
    // A refusal must leave the buffers untouched, because the loop below then runs each peer from
    // the same samples. A lone processor skips the attempt, having nothing to share a pass with.
    if (count > 1 && peers[0]->ProcessPeers(peers, count, channel, buffers, n)) return;
    for (int32_t i = 0; i < count; ++i) peers[i]->ProcessChannel(channel, buffers[i], buffers[i], n);
}

int32_t YReverbProcessor::AttachScratch(YReverbScratch* scratch, int32_t level) {
    Scratch = scratch;
    ScratchLevel = level;
    return level;
}

int64_t YReverbProcessor::GetUnitCount(const YReverbBuildRecord&) const { return 1; }

int64_t YReverbProcessor::GetMatrixCost(const YReverbBuildRecord&) const { return 0; }

YReverbSerial::~YReverbSerial() {
    for (YReverbProcessor* child : Children) {
        delete child;
    }
}

bool YReverbSerial::AddChild(YReverbProcessor* child) {
    Children.Append(child);
    return true;
}

void YReverbSerial::Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) {
    for (YReverbProcessor* child : Children) {
        child->Setup(record, counts);
        // One joint child makes the whole chain joint, so the flag climbs level by level until the
        // root carries it.
        JointChannels = JointChannels || child->JointChannels;
    }
}

void YReverbSerial::Reset() {
    for (YReverbProcessor* child : Children) {
        child->Reset();
    }
}

int32_t YReverbSerial::GetDelayLength(int32_t channel) const {
    // Summed in 64 bits and capped at the end: two children of 1500000000 samples give 3000000000,
    // which is returned as 2147483647 instead of wrapping negative.
    int64_t sum = 0;
    for (const YReverbProcessor* child : Children) {
        sum += child->GetDelayLength(channel);
    }
    return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

void YReverbSerial::TakeState(YReverbProcessor& old) {
    // The cast is unchecked and relies on the caller having matched the classes, as the typeid
    // test below does for each pair of children.
    const auto& previous = static_cast<const YReverbSerial&>(old);
    // Children are paired by position, so chains of different length have no valid pairing and
    // this one keeps the state it was bound with.
    if (previous.Children.GetCount() != Children.GetCount()) return;
    for (int32_t i = 0; i < Children.GetCount(); ++i) {
        YReverbProcessor& from = *previous.Children[i];
        YReverbProcessor& to = *Children[i];
        if (typeid(from) == typeid(to)) to.TakeState(from);
    }
}

void YReverbSerial::CarryHistory(YReverbCarry& carry) {
    for (YReverbProcessor* child : Children) child->CarryHistory(carry);
}

double YReverbSerial::GetPendingBlockShare(int64_t ahead) const {
    double share = 0.0;
    for (const YReverbProcessor* child : Children) share = std::max(share, child->GetPendingBlockShare(ahead));
    return share;
}

void YReverbSerial::Bind(int32_t channel, YReverbEngineState& state) {
    for (YReverbProcessor* child : Children) {
        child->Bind(channel, state);
    }
}

void YReverbSerial::ProcessChain(int32_t channel, const float* input, float* output, int32_t n) {
    if (Children.IsEmpty()) {
        CopyReverbSamples(input, output, n);
        return;
    }
    Children[0]->ProcessChannel(channel, input, output, n);
    for (int32_t i = 1; i < Children.GetCount(); ++i) {
        Children[i]->ProcessChannel(channel, output, output, n);
    }
}

void YReverbSerial::ProcessChainJoint(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (Children.IsEmpty()) {
        // Compares the two pointer arrays, not the buffers: the same array means each channel is
        // already in place. Different arrays that point to the same buffers are caught per channel
        // by CopyReverbSamples.
        if (static_cast<const void*>(inputs) != static_cast<const void*>(outputs) && n > 0) {
            for (int32_t c = 0; c < channels; ++c) {
                CopyReverbSamples(inputs[c], outputs[c], n);
            }
        }
        return;
    }
    Children[0]->ProcessChannels(inputs, outputs, n, channels);
    for (int32_t i = 1; i < Children.GetCount(); ++i) {
        Children[i]->ProcessChannels(outputs, outputs, n, channels);
    }
}

void YReverbSerial::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    ProcessChain(channel, input, output, n);
}

void YReverbSerial::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (!JointChannels) {
        for (int32_t c = 0; c < channels; ++c) {
            // This call is virtual, so a container that overrides ProcessChannel keeps its own
            // processing on this route.
            ProcessChannel(c, inputs[c], outputs[c], n);
        }
        return;
    }
    ProcessChainJoint(inputs, outputs, n, channels);
}

bool YReverbSerial::ProcessPeers(YReverbProcessor* const* peers, int32_t count, int32_t channel, float* const* buffers,
                                 int32_t n) {
    // Only the plain chain: the containers deriving from it process their
    // children otherwise.
    if (count > kReverbMaxPeers || typeid(*this) != typeid(YReverbSerial) || !AreReverbPeersAlike(peers, count))
        return false;
    const int32_t stages = Children.GetCount();
    // Lengths are compared before any stage runs, so a refusal still means that no buffer has
    // changed.
    for (int32_t i = 1; i < count; ++i)
        if (static_cast<YReverbSerial*>(peers[i])->Children.GetCount() != stages) return false;
    YReverbProcessor* stage[kReverbMaxPeers];
    YReverbProcessor* next[kReverbMaxPeers];
    for (int32_t s = 0; s < stages; ++s) {
        for (int32_t i = 0; i < count; ++i) stage[i] = static_cast<YReverbSerial*>(peers[i])->Children[s];
        if (s + 1 < stages) {
            // Two stages in one pass where their classes allow.
            for (int32_t i = 0; i < count; ++i) next[i] = static_cast<YReverbSerial*>(peers[i])->Children[s + 1];
            if (stage[0]->ProcessPeersAndNext(stage, next, count, channel, buffers, n)) {
                // The pair has used up two stages. With three stages, a pair taken at s = 0
                // continues at s = 2, which has no successor and runs through ProcessReverbPeers.
                ++s;
                continue;
            }
        }
        ProcessReverbPeers(stage, count, channel, buffers, n);
    }
    return true;
}

int32_t YReverbSerial::AttachScratch(YReverbScratch* scratch, int32_t level) {
    // Starts from the chain's own level, which is also the answer without children. A root at
    // level 0 holding a chain that holds a leaf returns 2, so the arena needs three levels.
    int32_t deepest = YReverbProcessor::AttachScratch(scratch, level);
    for (YReverbProcessor* child : Children) {
        deepest = std::max(deepest, child->AttachScratch(scratch, level + 1));
    }
    return deepest;
}

int64_t YReverbSerial::GetUnitCount(const YReverbBuildRecord& record) const {
    int64_t units = 1;
    for (const YReverbProcessor* child : Children) {
        units += child->GetUnitCount(record);
    }
    return units;
}

int64_t YReverbSerial::GetMatrixCost(const YReverbBuildRecord& record) const {
    int64_t cost = 0;
    for (const YReverbProcessor* child : Children) {
        cost += child->GetMatrixCost(record);
    }
    return cost;
}

void ProcessReverbTree(YReverbProcessor& root, YReverbScratch& scratch, const float* const* inputs,
                       float* const* outputs, int32_t n, int32_t channels) {
    float** pieceInputs = scratch.OwnerPointers(0);
    float** pieceOutputs = scratch.OwnerPointers(1);
    for (int32_t done = 0; done < n;) {
        // A block of 2 * kReverbPieceMax + 5 samples runs as two full pieces and one of 5.
        const int32_t piece = std::min(n - done, kReverbPieceMax);
        if (root.JointChannels) {
            for (int32_t c = 0; c < channels; ++c) {
                // The const goes only because the arena hands out float pointers; ProcessChannels
                // receives them as const again. Both pointer sets are rewritten for each piece.
                pieceInputs[c] = const_cast<float*>(inputs[c]) + done;
                pieceOutputs[c] = outputs[c] + done;
            }
            root.ProcessChannels(pieceInputs, pieceOutputs, piece, channels);
        } else {
            for (int32_t c = 0; c < channels; ++c) {
                root.ProcessChannel(c, inputs[c] + done, outputs[c] + done, piece);
            }
        }
        done += piece;
    }
}
