#pragma once
// The node interface of the reverb network. The parser builds a tree of
// YReverbProcessor objects from an algorithm text, the builder sets it up
// and binds each channel's drawn values to it, and the engine's owner
// processes audio through its root. Containers derive from YReverbSerial.
//
// Calling order, as the owner and the builder use it:
// 1. The parser creates each processor, calls ParseParameters when it has
//    parameter text, then AddChild on its parent.
// 2. AttachScratch on the root, then the owner sizes the arena to the
//    levels it reports.
// 3. At every update the builder calls Setup on the root once (for the
//    first channel) with zeroed counts: the same record always gives the
//    same counts.
// 4. After a channel's state has been (re)built, and whenever the owner
//    forces it (a new tree, a reset), Bind on the root channel by channel
//    in increasing order; the state's cursors are 0 when Bind starts and
//    Bind takes exactly what Setup counted, in the same tree order.
// 5. Per block, ProcessChannels on the root when its JointChannels is set,
//    else ProcessChannel once per channel, in pieces of at most
//    kReverbPieceMax samples (ProcessReverbTree does both).
// 6. Reset may be called on the root between blocks; the owner binds every
//    channel again before the next block.
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/reverbnet/YReverbDelayLine.h"
#include "dsp/reverbnet/YReverbEngineState.h"
#include "dsp/reverbnet/YReverbScratch.h"

#include <cstdint>

class YReverbProcessor {
public:
    YReverbProcessor() = default;
    YReverbProcessor(const YReverbProcessor&) = delete;
    YReverbProcessor& operator=(const YReverbProcessor&) = delete;
    virtual ~YReverbProcessor();

    // Accepts a child (ownership passes on acceptance). Leaves refuse; the
    // caller then still owns the child.
    // set-up thread; allocates
    virtual bool AddChild(YReverbProcessor* child);
    // The text between "(" and ")" of the algorithm, whitespace stripped,
    // nested parentheses kept; called only when it is not empty. May throw
    // a YException with the family's own message.
    // set-up thread; allocates
    virtual void ParseParameters(YString text);
    // Adds the input coefficients, output coefficients and delays that Bind
    // will take; sets JointChannels when channels interact.
    // set-up thread; allocates nothing
    virtual void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts);
    // Clears running audio state; delay storage is released and the owner
    // binds again before the next block.
    // set-up thread; may free
    virtual void Reset();
    // Weight in a parallel mix.
    virtual double GetMixWeight() const;
    // The processor's delay on that channel, in samples.
    virtual int32_t GetDelayLength(int32_t channel) const;
    // Takes this channel's drawn values from the state (advancing its
    // cursors and generator) and sizes per-channel storage.
    // set-up thread; allocates
    virtual void Bind(int32_t channel, YReverbEngineState& state);
    // Takes over the running state of old, the processor of the same class
    // at the same place of a tree parsed from the same text, as if old had
    // been bound in place to what this one was bound to: delay histories
    // stretched onto the new lengths as a length change does, filter
    // memories, phases and pending ring blocks carried over; the drawn
    // values stay this one's. old is given up; its delay histories are
    // carried over as they are reached (CarryHistory), so it must stay alive
    // and unchanged until none is pending. A late engine built anew for a
    // changed build record starts this way.
    // audio thread; allocates nothing; never waits
    virtual void TakeState(YReverbProcessor& old);
    // Carries on the delay histories TakeState took over, which lines make
    // as blocks reach them: at most carry.Budget values more, counting in
    // carry.Pending those still to come (old must stay alive and unchanged
    // until none is).
    // audio thread; allocates nothing; never waits
    virtual void CarryHistory(YReverbCarry& carry);
    // How much of a ring block this subtree has read but not yet written
    // into its lines, as a share of the block (the largest in the subtree;
    // 0 for processors without one): what binding in place, or a new engine
    // taking over, must first run through the feedback paths; as it will be
    // once ahead more samples have gone in.
    // audio thread; allocates nothing; never waits
    virtual double GetPendingBlockShare(int64_t ahead) const;
    // Processes one channel; input and output may be the same buffer.
    // n <= kReverbPieceMax when the owner follows the calling order.
    // audio thread; allocates nothing; never waits
    virtual void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n);
    // Processes all channels at once (the joint path); the default runs
    // ProcessChannel per channel.
    // audio thread; allocates nothing; never waits
    virtual void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels);
    // Runs count processors side by side on one channel, processor i
    // (peers[i], this one first) in place on buffers[i], with the output
    // each would give alone; false, with nothing done, when this class has
    // no such path or the peers differ (the caller then runs each alone).
    // Lets a network's lines share one pass of vector lanes.
    // audio thread; allocates nothing; never waits
    virtual bool ProcessPeers(YReverbProcessor* const* peers, int32_t count, int32_t channel, float* const* buffers,
                              int32_t n);
    // The same for this stage of count chains and the stage after it
    // (next[i] follows peers[i] on buffers[i]) in one go; false, with
    // nothing done, where the two stages have no such path together.
    // audio thread; allocates nothing; never waits
    virtual bool ProcessPeersAndNext(YReverbProcessor* const* peers, YReverbProcessor* const* next, int32_t count,
                                     int32_t channel, float* const* buffers, int32_t n);

    // Gives the processor its arena and nesting level (the root is level 0)
    // and returns the deepest level in its subtree; containers pass
    // level + 1 to their children. The arena must be reserved to that many
    // levels + 1 and to the channel count before processing.
    // set-up thread; allocates nothing
    virtual int32_t AttachScratch(YReverbScratch* scratch, int32_t level);

    // Processors this one stands for, itself included: containers add
    // their children, rings their units, N-line networks their lines. The
    // builder holds the sum to kReverbMaxProcessors before it draws.
    // set-up thread; allocates nothing
    virtual int64_t GetUnitCount(const YReverbBuildRecord& record) const;
    // Multiply-adds per sample of the feedback matrices in this subtree: an
    // N-line network costs N x N. The processor cap lets many large networks
    // through, each costing the square of its lines, so the builder holds
    // this sum to kReverbMaxMatrixCost as well.
    // set-up thread; allocates nothing
    virtual int64_t GetMatrixCost(const YReverbBuildRecord& record) const;

    // Set by Setup when this processor or one below it must see every
    // channel at once; never cleared for the life of the tree.
    bool JointChannels = false;

protected:
    // The arena's buffer `index` of this processor's level.
    // audio thread; allocates nothing; never waits
    float* ScratchBuffer(int32_t index, int32_t channel = 0) const {
        return Scratch->Buffer(ScratchLevel, index, channel);
    }

    YReverbScratch* Scratch = nullptr;
    int32_t ScratchLevel = 0;
};

// The serial chain, and the base of every container: children in the order
// the text names them, each processing the previous one's output in place.
class YReverbSerial : public YReverbProcessor {
public:
    ~YReverbSerial() override;

    bool AddChild(YReverbProcessor* child) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Reset() override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    // Child by child, where old's child is of the same class.
    void TakeState(YReverbProcessor& old) override;
    void CarryHistory(YReverbCarry& carry) override;
    double GetPendingBlockShare(int64_t ahead) const override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;
    // Plain chains of the same length: stage by stage across the peers.
    bool ProcessPeers(YReverbProcessor* const* peers, int32_t count, int32_t channel, float* const* buffers,
                      int32_t n) override;
    int32_t AttachScratch(YReverbScratch* scratch, int32_t level) override;
    int64_t GetUnitCount(const YReverbBuildRecord& record) const override;
    int64_t GetMatrixCost(const YReverbBuildRecord& record) const override;

    int32_t GetChildCount() const { return Children.GetCount(); }
    YReverbProcessor* GetChild(int32_t index) const { return Children[index]; }

protected:
    // Runs the children over one channel: the first from input to output,
    // the others in place on output. Without children, a copy.
    // audio thread; allocates nothing; never waits
    void ProcessChain(int32_t channel, const float* input, float* output, int32_t n);
    // The same over all channels through the children's ProcessChannels.
    // audio thread; allocates nothing; never waits
    void ProcessChainJoint(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels);

    YArray<YReverbProcessor*> Children;
};

// Calls take(mine[c], theirs[c]) for every channel both per-channel arrays
// hold: a new engine's entries taking over from the old one's.
// audio thread; allocates nothing; never waits
template <typename Array, typename Take>
void TakeReverbChannels(Array& mine, Array& theirs, Take&& take) {
    const int32_t count = mine.GetCount() < theirs.GetCount() ? mine.GetCount() : theirs.GetCount();
    for (int32_t c = 0; c < count; ++c) {
        take(mine[c], theirs[c]);
    }
}

// The most processors one ProcessPeers call takes.
constexpr int32_t kReverbMaxPeers = 8;

// Whether every peer is of the class of the first.
// audio thread; allocates nothing; never waits
bool AreReverbPeersAlike(YReverbProcessor* const* peers, int32_t count);

// Runs stage i of count peers: together where the stage's class allows,
// else each alone, in place on its buffer.
// audio thread; allocates nothing; never waits
void ProcessReverbPeers(YReverbProcessor* const* peers, int32_t count, int32_t channel, float* const* buffers,
                        int32_t n);

// Copies n samples unless n < 1 or the buffers are the same.
// audio thread; allocates nothing; never waits
void CopyReverbSamples(const float* input, float* output, int32_t n);

// Feeds the root a block of any length in pieces of at most
// kReverbPieceMax samples, through ProcessChannels when the root's
// JointChannels is set, else channel by channel. The scratch must be the
// root's (its owner pointer sets hold the piece pointers).
// audio thread; allocates nothing; never waits
void ProcessReverbTree(YReverbProcessor& root, YReverbScratch& scratch, const float* const* inputs,
                       float* const* outputs, int32_t n, int32_t channels);
