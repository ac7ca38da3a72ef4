/*
 * Runs a ring of four-path feedback units in blocks no longer than their shortest delay line.
 * Incoming samples let each unit read its lines into the output and into path buffers; once a
 * block is full, the paths of the next unit pass the damping shelves and their child processors
 * and are written into the lines of the unit before it. Block positions, path buffers and the
 * processing mode persist between calls, so a pending block is flushed before units or buffers
 * change. Bind prepares each channel before processing, and TakeState lets a new ring continue a
 * running one, gliding where the shelves differ.
 */
#include "dsp/reverbnet/YReverbRing.h"

#include "dsp/filters/YBiquadDesign.h"
#include "dsp/reverbnet/YReverbBuilder.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The baseline builds of the kernels: a preset must render the same bits on
// every machine, and the wide builds fuse multiply-adds.
namespace exact = lh::simd::baseline;

namespace {

// Paths are numbered through the whole ring: path p is path p % 4 of unit p / 4, so path 6 is the
// third path of unit 1. The sparse settings and the child indices use this number.
constexpr int32_t kPathsPerUnit = 4;

// The ring's unit count: the engine's Complexity (below 1 counting as 1),
// and never more units than a tree may hold processors.
int32_t UnitsOf(const YReverbBuildRecord& record) { return std::min(ReverbComplexity(record), kReverbMaxProcessors); }

}  // namespace

// The units are owned here, apart from Children, which the base destructor deletes.
YReverbRing::~YReverbRing() {
    for (YReverbFdn4* unit : Units) delete unit;
}

// A ring that hosts no children refuses before the base class stores anything, so the caller still
// owns the child.
bool YReverbRing::AddChild(YReverbProcessor* child) { return HostsChildren && YReverbSerial::AddChild(child); }

// Shrinks and grows at the end only, so the units that stay keep their index and their running
// state. Going from five units to three deletes units 4 and 3.
void YReverbRing::ResizeUnits(int32_t count) {
    while (Units.GetCount() > count) {
        delete Units[Units.GetCount() - 1];
        Units.SetCount(Units.GetCount() - 1);
    }
    while (Units.GetCount() < count) {
        // UnitMatrix is consulted only when a unit is created; existing units keep their class.
        // The cast gives both branches of the conditional one pointer type.
        YReverbFdn4* unit = UnitMatrix == YReverbFdn4Matrix::Householder ? new YReverbFdn4D
                                                                         : static_cast<YReverbFdn4*>(new YReverbFdn4);
        try {
            Units.Append(unit);
        } catch (...) {
            // Until Append succeeds nothing else owns the new unit, so it is deleted before the
            // exception travels on. Units appended earlier stay in the ring.
            delete unit;
            throw;
        }
    }
}

int64_t YReverbRing::GetUnitCount(const YReverbBuildRecord& record) const {
    // The base count already holds the ring itself and its children: two leaf children and three
    // units give 1 + 2 + 3 = 6.
    return YReverbSerial::GetUnitCount(record) + UnitsOf(record);
}

void YReverbRing::Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) {
    // Must come before the resize: the flush walks UnitCount units, the number from the last Bind.
    // Afterwards Units may differ from UnitCount until Bind runs, and CanProcess refuses audio in
    // between.
    FlushBlocks();
    ResizeUnits(UnitsOf(record));
    for (YReverbFdn4* unit : Units) unit->Setup(record, counts);
    // The children count after the units, though Bind hands them their values
    // first: the totals agree, and which values reach the children is part of
    // the draw contract, so both orders are kept as they are.
    YReverbSerial::Setup(record, counts);
}

void YReverbRing::CarryHistory(YReverbCarry& carry) {
    // The children run inside the feedback paths, a block at a time.
    const bool unknown = carry.LagUnknown;
    carry.LagUnknown = true;
    YReverbSerial::CarryHistory(carry);
    // The carry object is shared by the whole tree walk, so each setting changed here is put back
    // for the processors visited after this ring.
    carry.LagUnknown = unknown;
    // The units' lines are written when a block completes: they trail the
    // input by the pending block.
    const auto lagOf = carry.LagOf;
    const void* owner = carry.LagOwner;
    // The callback captures nothing and receives the ring as an untyped pointer, so LagOf and
    // LagOwner have to be set and restored together.
    carry.LagOf = [](const void* ring, int32_t channel) -> int64_t {
        return static_cast<const YReverbRing*>(ring)->PendingFrames(channel);
    };
    carry.LagOwner = this;
    for (YReverbFdn4* unit : Units) unit->CarryHistory(carry);
    carry.LagOf = lagOf;
    carry.LagOwner = owner;
}

int32_t YReverbRing::PendingFrames(int32_t channel) const {
    // Per channel, each channel has its own position; in joint mode all share BlockPosition[0],
    // whatever channel is asked for. Before any processing, or for a channel out of range on the
    // per-channel route, nothing is pending.
    if (ProcessingMode == Mode::PerChannel)
        return channel >= 0 && channel < BlockPosition.GetCount() ? BlockPosition[channel] : 0;
    return ProcessingMode == Mode::Joint && !BlockPosition.IsEmpty() ? BlockPosition[0] : 0;
}

double YReverbRing::GetPendingBlockShare(int64_t ahead) const {
    double share = YReverbSerial::GetPendingBlockShare(ahead);
    // As FlushBlocks sees it: each channel's own block, or the joint one.
    const auto partOf = [ahead](int32_t position, int32_t length) {
        // The modulo leaves out blocks that will complete on the way. With 300 samples pending in
        // a block of 400 and 200 more to come, 500 % 400 = 100, a share of 0.25.
        return double((position + ahead) % length) / length;
    };
    if (ProcessingMode == Mode::PerChannel) {
        const int32_t channels = std::min({ChannelCount, BlockPosition.GetCount(), BlockLength.GetCount()});
        for (int32_t c = 0; c < channels; ++c)
            if (BlockLength[c] > 0) share = std::max(share, partOf(BlockPosition[c], BlockLength[c]));
    } else if (ProcessingMode == Mode::Joint && !BlockPosition.IsEmpty() && JointStride > 0) {
        share = std::max(share, partOf(BlockPosition[0], JointStride));
    }
    return share;
}

void YReverbRing::TakeState(YReverbProcessor& old) {
    auto& previous = static_cast<YReverbRing&>(old);
    // Binding in place first writes the pending blocks into the lines (and
    // through the children and shelves of the feedback paths).
    previous.FlushBlocks();
    // Comes after the flush because the flush still runs old's children over the pending samples;
    // their state is final only then.
    YReverbSerial::TakeState(old);
    const int32_t units = std::min(Units.GetCount(), previous.Units.GetCount());
    for (int32_t i = 0; i < units; ++i) Units[i]->TakeState(*previous.Units[i]);
    // Resized in place, the memories keep their leading values. The path
    // buffers need nothing: the flush emptied them, and a block writes every
    // path value before it reads it.
    const auto keepLeading = [](auto& mine, auto& theirs) {
        std::copy(theirs.begin(), theirs.begin() + std::min(mine.GetCount(), theirs.GetCount()), mine.begin());
    };
    TakeReverbChannels(DampLowMemory, previous.DampLowMemory, keepLeading);
    TakeReverbChannels(DampHighMemory, previous.DampHighMemory, keepLeading);
    TakeShelfShare(DampLowOn, DampLow, DampLowSparse, DampLowMemory, DampLowShare, previous.DampLow,
                   previous.DampLowSparse, previous.DampLowShare);
    TakeShelfShare(DampHighOn, DampHigh, DampHighSparse, DampHighMemory, DampHighShare, previous.DampHigh,
                   previous.DampHighSparse, previous.DampHighShare);
    // Swaps are decided after the on/off shares, since a channel whose share is gliding takes no
    // design swap.
    TakeShelfSwap(DampLowOn, DampLow, DampLowSparse, DampLowMemory, DampLowShare, DampLowSwap, previous.DampLowOn,
                  previous.DampLow, previous.DampLowSparse, previous.DampLowMemory, previous.DampLowSwap);
    TakeShelfSwap(DampHighOn, DampHigh, DampHighSparse, DampHighMemory, DampHighShare, DampHighSwap,
                  previous.DampHighOn, previous.DampHigh, previous.DampHighSparse, previous.DampHighMemory,
                  previous.DampHighSwap);
    DampSwapping = AnySwapping();
    // With the mode taken over, GetPendingBlockShare can already answer for this ring before its
    // own first block; the joint route works out its stride again when it runs.
    ProcessingMode = previous.ProcessingMode;
    JointStride = previous.JointStride;
}

// Handles a shelf whose switch may differ between the two rings. TakeReverbShares decides per
// channel, and the callbacks do the ring's part: one silences a channel's filter memories, the
// other notes that a shelf is gliding out.
void YReverbRing::TakeShelfShare(bool on, YBiquad& shelf, int32_t& sparse, ShelfMemories& memory, ShelfShares& shares,
                                 const YBiquad& oldShelf, int32_t oldSparse, const ShelfShares& oldShares) const {
    bool glidingOut = false;
    TakeReverbShares(
        on, ShareLength, shares, oldShares,
        [&memory](int32_t c) {
            if (c < memory.GetCount()) std::fill(memory[c].begin(), memory[c].end(), BiquadState{});
        },
        [&glidingOut](int32_t) { glidingOut = true; });
    // Off here, the shelf was never designed: it glides out as old's.
    if (glidingOut) {
        // One design serves all channels, so it is copied once after the channel loop, however
        // many channels are gliding out.
        shelf = oldShelf;
        sparse = oldSparse;
    }
}

// Handles a shelf that is on in both rings but whose design or path spacing changed: the old
// filter keeps running beside the new one while a weight moves between them.
void YReverbRing::TakeShelfSwap(bool on, const YBiquad& shelf, int32_t sparse, ShelfMemories& memory,
                                const ShelfShares& shares, ShelfSwap& swap, bool oldOn, const YBiquad& oldShelf,
                                int32_t oldSparse, const ShelfMemories& oldMemory, const ShelfSwap& oldSwap) const {
    // A shelf that is off on either side has no second design to fade with; its switching is left
    // to TakeShelfShare.
    if (!on || !oldOn) return;
    const int32_t channels =
        std::min({memory.GetCount(), oldMemory.GetCount(), shares.GetCount(), swap.weights.GetCount(),
                  oldSwap.weights.GetCount(), swap.memory.GetCount(), oldSwap.memory.GetCount()});
    const auto copyLeading = [](YArray<BiquadState, 0>& mine, const YArray<BiquadState, 0>& theirs) {
        std::copy(theirs.begin(), theirs.begin() + std::min(mine.GetCount(), theirs.GetCount()), mine.begin());
    };
    // The spacing counts as part of the design, because it decides which paths are shelved at all.
    const bool differs = !SameReverbDesign(shelf, oldShelf) || sparse != oldSparse;
    // True when this ring asks again for the design old was fading away from. If old was moving
    // from A to B and this ring is bound to A, the fade turns back instead of starting afresh.
    const bool back = SameReverbDesign(shelf, oldSwap.from) && sparse == oldSwap.fromSparse;
    for (int32_t c = 0; c < channels; ++c) {
        if (shares[c].Active()) continue;
        const bool turnsBack = back && oldSwap.weights[c].Active();
        if (!TakeReverbSwap(differs, turnsBack, ShareLength, swap.weights[c], oldSwap.weights[c])) continue;
        // Written again for each swapping channel with the same values, as the channels share one
        // outgoing design.
        swap.from = oldShelf;
        swap.fromSparse = oldSparse;
        // The outgoing filter continues from the memories it had in old, so its signal does not
        // jump.
        copyLeading(swap.memory[c], oldMemory[c]);
        if (turnsBack) {
            // When turning back, the design now wanted was still running as old's outgoing filter,
            // so its memories are the ones to continue from.
            copyLeading(memory[c], oldSwap.memory[c]);
            continue;
        }
        // Paths the old design left alone join from silence.
        for (int32_t path = 0; path < memory[c].GetCount(); ++path)
            if (path % sparse == 0 && path % oldSparse != 0) memory[c][path] = BiquadState{};
    }
}

void YReverbRing::ShelveSwapping(YBiquad& shelf, int32_t sparse, YArray<BiquadState, 0>& memory, ShelfSwap& swap,
                                 int32_t channel, int32_t path, float* samples, int32_t count) {
    // With spacings 2 (new) and 3 (old), path 2 is shelved by the new design only, path 3 by the
    // old only, path 6 by both, and path 5 by neither and stays as it is.
    const bool inNew = path % sparse == 0, inOld = path % swap.fromSparse == 0;
    if (!inNew && !inOld) return;
    // The path takes the new design's share of its shelved signal and the
    // rest of the old design's (either plain where it left the path alone).
    ShelveFading(swap.weights[channel], inNew ? &shelf : nullptr, &memory[path], inNew, inOld ? &swap.from : nullptr,
                 &swap.memory[channel][path], samples, count);
}

// Called once per block and channel, after all paths have been shelved, so that every path of the
// block sees the same stretch of each glide.
void YReverbRing::AdvanceShares(int32_t channel, int32_t count) {
    for (ShelfShares* shares : {&DampLowShare, &DampHighShare, &DampLowSwap.weights, &DampHighSwap.weights})
        if (channel < shares->GetCount()) (*shares)[channel].Advance(count);
    // The flag spares the shelving code a look at the weights; it is rechecked only while set and
    // drops when the last swap on any channel ends.
    if (DampSwapping) DampSwapping = AnySwapping();
}

bool YReverbRing::AnySwapping() const {
    for (const ShelfSwap* swap : {&DampLowSwap, &DampHighSwap})
        for (const YSmoothFade& weight : swap->weights)
            if (weight.Active()) return true;
    return false;
}

void YReverbRing::Reset() {
    YReverbSerial::Reset();
    // The pending block is dropped, not written, since the lines it would go into are reset next.
    for (int32_t& position : BlockPosition) position = 0;
    for (YReverbFdn4* unit : Units) unit->Reset();
    for (auto& buffer : PathBuffers) std::fill(buffer.begin(), buffer.end(), 0.0f);
    for (auto& memory : DampLowMemory) std::fill(memory.begin(), memory.end(), BiquadState{});
    for (auto& memory : DampHighMemory) std::fill(memory.begin(), memory.end(), BiquadState{});
}

// Reports the mean over the units, not their sum: units of 3000 and 5000 samples give 4000.
int32_t YReverbRing::GetDelayLength(int32_t channel) const {
    if (Units.IsEmpty()) return 0;
    int64_t sum = 0;
    for (const YReverbFdn4* unit : Units) sum += unit->GetDelayLength(channel);
    return static_cast<int32_t>(sum / Units.GetCount());
}

void YReverbRing::Bind(int32_t channel, YReverbEngineState& state) {
    YReverbSerial::Bind(channel, state);
    // One flush covers all channels, so it runs for the first only. It must come before the
    // positions are zeroed, the buffers take a new stride and UnitCount changes.
    if (channel == 0) FlushBlocks();
    // Only ever grows here, so binding channel 0 again does not drop the entries of the higher
    // channels.
    const int32_t channels = std::max(PathBuffers.GetCount(), channel + 1);
    PathBuffers.SetCount(channels);
    BlockPosition.SetCount(channels);
    BlockLength.SetCount(channels);
    DampLowMemory.SetCount(channels);
    DampHighMemory.SetCount(channels);
    DampLowShare.SetCount(channels);
    DampHighShare.SetCount(channels);
    for (int32_t& position : BlockPosition) position = 0;
    ChannelCount = state.Record.ChannelCount;
    UnitCount = UnitsOf(state.Record);
    const int32_t paths = kPathsPerUnit * UnitCount;
    // The block is the shortest line the units are about to take.
    int32_t shortest = INT32_MAX;
    for (int32_t i = 0; i < paths; ++i) {
        // Looks ahead without moving the cursor, because the units take these same delays in their
        // own Bind below. The children have already advanced it past theirs.
        const int32_t index = state.DelayCursor + i;
        const bool drawn = index >= 0 && index < state.DelayLengths.GetCount();
        shortest = std::min(shortest, drawn ? state.DelayLengths[index] : kReverbFallbackDelay);
    }
    // Lines of 1009, 1511, 887 and 2003 samples give a block of 887: whatever is read during a
    // block was written before it began, so writing can wait for its end. The floor of 1 keeps the
    // processing loops moving.
    BlockLength[channel] = std::max(shortest, 1);
    ResizeUnits(UnitCount);
    // Keeps the summed input power the same for any unit count: four units get a gain of 0.5 each,
    // and 4 * 0.25 = 1.
    const float inputScale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(UnitCount)));
    for (YReverbFdn4* unit : Units) {
        unit->Bind(channel, state);
        unit->ScaleInputGains(channel, inputScale);
    }
    const YReverbBuildRecord& record = state.Record;
    // The shelf designs are shared by all channels, so the first channel sets them for the rest;
    // channels must be bound in increasing order from 0.
    if (channel == 0) {
        DampLowOn = record.DampLowEnabled;
        if (DampLowOn) {
            DampLow.Design(lh::dsp::kLowShelf, record.DampLowGain, record.DampLowFrequency, record.SampleRate,
                           record.DampLowQ);
            // The spacing is used as a divisor, so it must not fall below 1. A value of 1 shelves
            // every path, 3 shelves paths 0, 3, 6 and so on.
            DampLowSparse = std::max(record.DampLowSparse, 1);
        }
        DampHighOn = record.DampHighEnabled;
        if (DampHighOn) {
            DampHigh.Design(lh::dsp::kHighShelf, record.DampHighGain, record.DampHighFrequency, record.SampleRate,
                            record.DampHighQ);
            DampHighSparse = std::max(record.DampHighSparse, 1);
        }
    }
    // Bound (a clear binds again), a shelf stands as its switch; only a
    // take-over starts a glide.
    ShareLength = state.TakeOverGlide;
    DampLowShare[channel].Hold(DampLowOn ? 1.0f : 0.0f);
    DampHighShare[channel].Hold(DampHighOn ? 1.0f : 0.0f);
    // Memories added by growing start silent; kept ones keep their values.
    DampLowMemory[channel].SetCount(paths);
    DampHighMemory[channel].SetCount(paths);
    for (ShelfSwap* swap : {&DampLowSwap, &DampHighSwap}) {
        swap->memory.SetCount(channels);
        swap->weights.SetCount(channels);
        swap->memory[channel].SetCount(paths);
        // A weight held at 1 means the current design alone; only TakeShelfSwap sets it moving.
        swap->weights[channel].Hold(1.0f);
    }
    DampSwapping = false;
    // The path buffers hold a block of every path: as much again as the
    // shortest lines, so they count against the engine's delay memory.
    state.ReserveDelayMemory(int64_t(paths) * BlockLength[channel]);
    // Written here: the first block would otherwise fault its pages in on
    // the audio thread (a network built by a worker and swapped in).
    PathBuffers[channel].SetCountWritten(paths * BlockLength[channel]);
}

bool YReverbRing::CanProcess(int32_t channel) const {
    // The unit count differs from the bound one when Setup has resized the ring and Bind has not
    // followed yet.
    if (channel < 0 || channel >= BlockLength.GetCount() || Units.GetCount() != UnitCount) return false;
    const int32_t length = BlockLength[channel];
    // Needs room for one block of each path, and below, lines no shorter than the block; otherwise
    // a read would reach samples that are still waiting to be written.
    if (length < 1 || PathBuffers[channel].GetCount() < kPathsPerUnit * UnitCount * length) return false;
    for (const YReverbFdn4* unit : Units)
        if (unit->GetShortestLine(channel) < length) return false;
    return true;
}

void YReverbRing::SilenceAll(float* const* outputs, int32_t n, int32_t channels) const {
    for (int32_t c = 0; c < channels; ++c) std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(n));
}

void YReverbRing::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    ProcessingMode = Mode::PerChannel;
    if (n < 1) return;
    if (!CanProcess(channel)) {
        // Not bound since the last Reset: silence, never a loop without progress.
        SilenceAll(&output, n, 1);
        return;
    }
    const int32_t length = BlockLength[channel];
    // A reference on purpose: CompleteBlock sets the position back to 0 and the loop must see it,
    // or the next h would be 0 and the loop would not end.
    int32_t& position = BlockPosition[channel];
    float* copy = ScratchBuffer(0);
    while (n > 0) {
        // Stops at the end of the input, of the block or of the scratch buffer, whichever is
        // nearest. With a block of 887, a position of 800 and 256 samples to do, the steps are 87
        // and 169 if the scratch allows them.
        const int32_t h = std::min({n, length - position, kReverbPieceMax});
        const float* source = input;
        // All units read the same input but share one output, so in place the first unit would
        // overwrite what the later ones still have to read.
        if (input == output) {
            std::memcpy(copy, input, sizeof(float) * static_cast<size_t>(h));
            source = copy;
        }
        const int32_t start = position;
        position += h;
        for (int32_t i = 0; i < UnitCount; ++i) {
            // The four paths of a unit lie one block length apart, and start is where this step
            // continues inside each of them.
            float* p = Path(channel, kPathsPerUnit * i, length) + start;
            Units[i]->ReadAndMix(channel, source, output, p, p + length, p + 2 * length, p + 3 * length, h, i > 0);
        }
        if (position >= length) CompleteBlock(channel);
        input += h;
        output += h;
        n -= h;
    }
}

void YReverbRing::CompleteBlock(int32_t channel) {
    // The position is the number of valid samples per path: a full block in normal running, fewer
    // when a flush comes early.
    const int32_t end = BlockPosition[channel];
    if (end < 1) return;
    const int32_t stride = BlockLength[channel];
    for (int32_t i = 0; i < UnitCount; ++i) {
        // This closes the ring: with three units, unit 0 is fed by the paths of unit 1, unit 1 by
        // those of 2, and unit 2 by those of 0. A single unit feeds itself. Each unit's paths are
        // shelved exactly once, as j visits all units.
        const int32_t j = (i + 1) % UnitCount;
        float* p = Path(channel, kPathsPerUnit * j, stride);
        ProcessUnitPaths(channel, j, p, stride, end);
        Units[i]->WriteLines(channel, p, p + stride, p + 2 * stride, p + 3 * stride, end);
    }
    AdvanceShares(channel, end);
    BlockPosition[channel] = 0;
}

void YReverbRing::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (!JointChannels) {
        for (int32_t c = 0; c < channels; ++c) ProcessChannel(c, inputs[c], outputs[c], n);
        return;
    }
    ProcessingMode = Mode::Joint;
    if (n < 1) return;
    // One channel that is not ready silences all of them, because the joint children need every
    // channel at the same point.
    bool ready = channels >= 1;
    for (int32_t c = 0; c < channels; ++c) ready = ready && CanProcess(c);
    if (!ready) {
        SilenceAll(outputs, n, channels);
        return;
    }
    // The channels share one block here, so it is as long as the shortest among them: 887 and 911
    // give 887. A path buffer sized for a longer block still has room.
    int32_t stride = BlockLength[0];
    for (int32_t c = 1; c < channels; ++c) stride = std::min(stride, BlockLength[c]);
    JointStride = stride;
    int32_t& position = BlockPosition[0];
    // Judged by the first channel alone, so a caller must pass either all channels in place or
    // none.
    const bool inPlace = inputs[0] == outputs[0];
    for (int32_t done = 0; done < n;) {
        const int32_t h = std::min({n - done, stride - position, kReverbPieceMax});
        const int32_t start = position;
        position += h;
        for (int32_t c = 0; c < channels; ++c) {
            const float* source = inputs[c] + done;
            if (inPlace) {
                float* copy = ScratchBuffer(0, c);
                std::memcpy(copy, source, sizeof(float) * static_cast<size_t>(h));
                source = copy;
            }
            for (int32_t i = 0; i < UnitCount; ++i) {
                float* p = Path(c, kPathsPerUnit * i, stride) + start;
                Units[i]->ReadAndMix(c, source, outputs[c] + done, p, p + stride, p + 2 * stride, p + 3 * stride, h,
                                     i > 0);
            }
        }
        // On the joint route a full block completes through FlushBlocks, which uses the mode and
        // JointStride set above and puts the shared position back to 0.
        if (position >= stride) FlushBlocks();
        done += h;
    }
}

// Writes whatever part of a block is pending into the lines, on the route that gathered it. With
// nothing pending it changes nothing, so it may be called repeatedly.
void YReverbRing::FlushBlocks() {
    if (ProcessingMode == Mode::PerChannel) {
        const int32_t channels = std::min(ChannelCount, BlockPosition.GetCount());
        for (int32_t c = 0; c < channels; ++c) CompleteBlock(c);
        return;
    }
    if (ProcessingMode != Mode::Joint || BlockPosition.IsEmpty() || BlockPosition[0] < 1 || Scratch == nullptr) return;
    const int32_t end = BlockPosition[0];
    const int32_t stride = JointStride;
    const int32_t channels = std::min(ChannelCount, PathBuffers.GetCount());
    // Pointer set 0 holds the path pointers; ProcessFeedbackPaths uses set 1 of the same level for
    // its pieces, so the two do not overwrite each other.
    float** samples = Scratch->Pointers(ScratchLevel, 0);
    for (int32_t i = 0; i < UnitCount; ++i) {
        const int32_t j = (i + 1) % UnitCount;
        // One path is taken across all channels before the next, since a child on that path may
        // mix the channels.
        for (int32_t k = 0; k < kPathsPerUnit; ++k) {
            for (int32_t c = 0; c < channels; ++c) samples[c] = Path(c, kPathsPerUnit * j + k, stride);
            ProcessFeedbackPaths(kPathsPerUnit * j + k, samples, end, channels);
        }
        for (int32_t c = 0; c < channels; ++c) {
            float* p = Path(c, kPathsPerUnit * j, stride);
            Units[i]->WriteLines(c, p, p + stride, p + 2 * stride, p + 3 * stride, end);
        }
    }
    for (int32_t c = 0; c < channels; ++c) AdvanceShares(c, end);
    BlockPosition[0] = 0;
}

void YReverbRing::Shelve(YBiquad& shelf, bool on, BiquadState& memory, const YSmoothFade& share, float* samples,
                         int32_t count) {
    if (share.Active()) {
        ShelveGliding(shelf, on, memory, share, samples, count);
    } else {
        exact::BiquadRunFloat(&shelf, &memory, samples, samples, count);
    }
}

void YReverbRing::ShelveGliding(YBiquad& shelf, bool on, BiquadState& memory, const YSmoothFade& share, float* samples,
                                int32_t count) {
    // The path takes the share of the shelved signal and the rest of the
    // plain one: a response moving smoothly between flat and the shelf's,
    // the history running on throughout.
    ShelveFading(share, &shelf, &memory, on, nullptr, nullptr, samples, count);
}

void YReverbRing::ShelveFading(const YSmoothFade& weight, YBiquad* shelf, BiquadState* memory, bool runsOn,
                               YBiquad* from, BiquadState* fromMemory, float* samples, int32_t count) {
    constexpr int32_t kPiece = 64;
    float old[kPiece];
    // With a glide of 480 samples, 400 of them done, and a count of 200, 80 samples fade in pieces
    // of 64 and 16; the other 120 are handled after the loop.
    const int32_t gliding = std::min(count, weight.length - weight.done);
    for (int32_t t = 0; t < gliding; t += kPiece) {
        const int32_t m = std::min(gliding - t, kPiece);
        // The unshelved samples are saved first, because the new shelf works in place. They are
        // the outgoing side of the fade, plain or run through the old filter.
        std::memcpy(old, samples + t, sizeof(float) * static_cast<size_t>(m));
        if (shelf != nullptr) exact::BiquadRunFloat(shelf, memory, samples + t, samples + t, m);
        if (from != nullptr) exact::BiquadRunFloat(from, fromMemory, old, old, m);
        // The weight is only read, with t as the offset into the glide; AdvanceShares moves it on
        // later, once the other paths have used it too.
        weight.CrossFade(old, samples + t, m, t);
    }
    // Past the end of the glide the shelf carries on alone if it stays in use on this path; a
    // shelf that has glided out leaves the remaining samples plain.
    if (gliding < count && runsOn && shelf != nullptr)
        exact::BiquadRunFloat(shelf, memory, samples + gliding, samples + gliding, count - gliding);
}

void YReverbRing::ShelveUnitPaths(YBiquad& shelf, bool on, int32_t sparse, YArray<BiquadState, 0>& memory,
                                  const YSmoothFade& share, ShelfSwap& swap, int32_t channel, int32_t unit,
                                  float* paths, int32_t stride, int32_t count) {
    // A swap is handled before the spacing filter below, which knows only the new spacing and
    // would skip paths the old design is still fading out of.
    if (DampSwapping && Swapping(swap, channel)) {
        for (int32_t k = 0; k < kPathsPerUnit; ++k)
            ShelveSwapping(shelf, sparse, memory, swap, channel, kPathsPerUnit * unit + k,
                           paths + static_cast<int64_t>(k) * stride, count);
        return;
    }
    // Collects the ring-wide numbers of the shelved paths. For unit 1, paths 4 to 7, a spacing of
    // 2 picks 4 and 6, which run as a pair; a spacing of 3 picks only 6, which runs alone.
    int32_t picked[kPathsPerUnit];
    int32_t m = 0;
    for (int32_t k = 0; k < kPathsPerUnit; ++k)
        if ((kPathsPerUnit * unit + k) % sparse == 0) picked[m++] = kPathsPerUnit * unit + k;
    const int32_t first = kPathsPerUnit * unit;
    // The index carries over between the two loops: the second takes an odd path left by the
    // pairs, or all of them while the share glides, as the paired kernel does no fading.
    int32_t i = 0;
    // Two paths at a time: one recursion's latency serves both.
    if (!share.Active())
        for (; i + 1 < m; i += 2) {
            float* a = paths + static_cast<int64_t>(picked[i] - first) * stride;
            float* b = paths + static_cast<int64_t>(picked[i + 1] - first) * stride;
            exact::BiquadCascadeFloatStereo(&shelf, &memory[picked[i]], &memory[picked[i + 1]], 1, a, b, a, b, count);
        }
    for (; i < m; ++i)
        Shelve(shelf, on, memory[picked[i]], share, paths + static_cast<int64_t>(picked[i] - first) * stride, count);
}

void YReverbRing::ProcessUnitPaths(int32_t channel, int32_t unit, float* paths, int32_t stride, int32_t count) {
    // The paths are independent, so each shelf runs over all four before the
    // next: every path still passes the low shelf, the high one, its child.
    if (ShelfRuns(DampLowOn, DampLowShare, channel))
        ShelveUnitPaths(DampLow, DampLowOn, DampLowSparse, DampLowMemory[channel], DampLowShare[channel], DampLowSwap,
                        channel, unit, paths, stride, count);
    if (ShelfRuns(DampHighOn, DampHighShare, channel))
        ShelveUnitPaths(DampHigh, DampHighOn, DampHighSparse, DampHighMemory[channel], DampHighShare[channel],
                        DampHighSwap, channel, unit, paths, stride, count);
    for (int32_t k = 0; k < kPathsPerUnit; ++k) {
        const int32_t path = kPathsPerUnit * unit + k;
        // Children sit on the first paths of the ring, so from the first path without one there
        // are none further on. With three children, path 3 only passes the shelves.
        if (path >= Children.GetCount()) return;
        float* samples = paths + static_cast<int64_t>(k) * stride;
        // Children take pieces no longer than the arena's buffers.
        for (int32_t done = 0; done < count; done += kReverbPieceMax) {
            const int32_t piece = std::min(count - done, kReverbPieceMax);
            Children[path]->ProcessChannel(channel, samples + done, samples + done, piece);
        }
    }
}

// The joint counterpart of ProcessUnitPaths: one path over all channels, again low shelf, high
// shelf, then child, so both routes treat a path alike.
void YReverbRing::ProcessFeedbackPaths(int32_t path, float* const* samples, int32_t count, int32_t channels) {
    // While a swap runs, the spacing is tested per channel and only after the swap check, because
    // a path the new spacing leaves out may still be fading from the old design.
    if (DampSwapping) {
        for (int32_t c = 0; c < channels; ++c) {
            if (Swapping(DampLowSwap, c))
                ShelveSwapping(DampLow, DampLowSparse, DampLowMemory[c], DampLowSwap, c, path, samples[c], count);
            else if (path % DampLowSparse == 0 && ShelfRuns(DampLowOn, DampLowShare, c))
                Shelve(DampLow, DampLowOn, DampLowMemory[c][path], DampLowShare[c], samples[c], count);
        }
        for (int32_t c = 0; c < channels; ++c) {
            if (Swapping(DampHighSwap, c))
                ShelveSwapping(DampHigh, DampHighSparse, DampHighMemory[c], DampHighSwap, c, path, samples[c], count);
            else if (path % DampHighSparse == 0 && ShelfRuns(DampHighOn, DampHighShare, c))
                Shelve(DampHigh, DampHighOn, DampHighMemory[c][path], DampHighShare[c], samples[c], count);
        }
    } else {
        // Without a swap the spacing answers for all channels at once, so it is tested before the
        // channel loop.
        if (path % DampLowSparse == 0)
            for (int32_t c = 0; c < channels; ++c)
                if (ShelfRuns(DampLowOn, DampLowShare, c))
                    Shelve(DampLow, DampLowOn, DampLowMemory[c][path], DampLowShare[c], samples[c], count);
        if (path % DampHighSparse == 0)
            for (int32_t c = 0; c < channels; ++c)
                if (ShelfRuns(DampHighOn, DampHighShare, c))
                    Shelve(DampHigh, DampHighOn, DampHighMemory[c][path], DampHighShare[c], samples[c], count);
    }
    if (path >= Children.GetCount()) return;
    // Set 1, because samples may itself be set 0 of this level, as it is when FlushBlocks calls.
    float** pieces = Scratch->Pointers(ScratchLevel, 1);
    for (int32_t done = 0; done < count; done += kReverbPieceMax) {
        const int32_t piece = std::min(count - done, kReverbPieceMax);
        for (int32_t c = 0; c < channels; ++c) pieces[c] = samples[c] + done;
        Children[path]->ProcessChannels(pieces, pieces, piece, channels);
    }
}
