/*
 * Runs the shared part of a processor that has one recirculating delay line per channel and
 * optional children in its loop. Single-channel and joint calls both end in ProcessLoop, which
 * cuts the block into pieces and passes each to the derived class's ProcessPiece. That recursion
 * reaches the children through PieceBuffers and RunChild, using pointer arrays from the scratch
 * level of this processor. Taking state, carrying history and resetting cover both the children
 * and the own lines.
 */
#include "dsp/reverbnet/YReverbNestedDelay.h"

#include "platform/ipp/Vector.h"

#include <algorithm>

namespace {

// Pointer sets of a level: 0 and 1 for the children's buffers, these two
// for the piece.
constexpr int32_t kPieceInputSet = 2;
constexpr int32_t kPieceOutputSet = 3;

}  // namespace

bool YReverbNestedDelay::AddChild(YReverbProcessor* child) {
    return acceptsChildren_ && YReverbSerial::AddChild(child);
}

// The cast below is unchecked, so old must be a YReverbNestedDelay too, from a tree of the same
// shape.
void YReverbNestedDelay::TakeState(YReverbProcessor& old) {
    YReverbSerial::TakeState(old);
    TakeReverbChannels(Lines, static_cast<YReverbNestedDelay&>(old).Lines,
                       [](YReverbDelayLine& line, YReverbDelayLine& previous) { line.TakeHistory(previous); });
}

// Children come before the own lines. Plans pair old and new lines by their place in this walk, so
// the order must be the same in both networks.
void YReverbNestedDelay::CarryHistory(YReverbCarry& carry) {
    YReverbSerial::CarryHistory(carry);
    for (YReverbDelayLine& line : Lines) carry.Carry(line);
}

void YReverbNestedDelay::Reset() {
    for (YReverbDelayLine& line : Lines) {
        line.Release();
    }
    YReverbSerial::Reset();
}

// Added in 64 bits and capped, because the own length plus the children's could overflow int32_t.
int32_t YReverbNestedDelay::GetDelayLength(int32_t channel) const {
    const int64_t loop = int64_t{OwnLength(channel)} + YReverbSerial::GetDelayLength(channel);
    return static_cast<int32_t>(std::min<int64_t>(loop, INT32_MAX));
}

void YReverbNestedDelay::BindLine(int32_t channel, YReverbEngineState& state) {
    const int32_t n = DelayTime.TakeLength(state);
    // Lines must reach this channel before it is indexed; OwnLength reports 0 for channels beyond
    // the end.
    GrowReverbChannels(Lines, channel);
    Lines[channel].SetLength(n);
}

void YReverbNestedDelay::BindChildren(int32_t channel, YReverbEngineState& state) {
    YReverbSerial::Bind(channel, state);
}

// The returned array belongs to the scratch level, so a second call with the same set overwrites
// the first. Source and destination need different sets when both are in use.
float** YReverbNestedDelay::PieceBuffers(const Piece& piece, int32_t set, int32_t index) const {
    float** pointers = Scratch->Pointers(ScratchLevel, set);
    for (int32_t k = 0; k < piece.count; ++k) {
        pointers[k] = ScratchBuffer(index, k);
    }
    return pointers;
}

void YReverbNestedDelay::RunChild(const Piece& piece, int32_t i, float* const* source,
                                  float* const* destination) const {
    // A piece that is not joint comes from ProcessChannel and holds one channel, so entry 0 is all
    // there is to pass.
    if (piece.joint) {
        Children[i]->ProcessChannels(source, destination, piece.length, piece.count);
    } else {
        Children[i]->ProcessChannel(piece.firstChannel, source[0], destination[0], piece.length);
    }
}

void YReverbNestedDelay::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    const float* inputs[1] = {input};
    float* outputs[1] = {output};
    ProcessLoop(channel, 1, false, inputs, outputs, n);
}

void YReverbNestedDelay::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n,
                                         int32_t channels) {
    // The qualified call goes straight to the YReverbProcessor version, past any YReverbSerial
    // one.
    if (!JointChannels) {
        YReverbProcessor::ProcessChannels(inputs, outputs, n, channels);
        return;
    }
    ProcessLoop(0, channels, true, inputs, outputs, n);
}

void YReverbNestedDelay::ProcessLoop(int32_t firstChannel, int32_t count, bool joint, const float* const* inputs,
                                     float* const* outputs, int32_t n) {
    // The shortest line among all channels sets the piece for all of them. Lines of 300 and 500
    // samples with n = 1000 give pieces of 300, 300, 300 and 100.
    int32_t shortest = kReverbPieceMax;
    for (int32_t k = 0; k < count; ++k) {
        shortest = std::min(shortest, OwnLength(firstChannel + k));
    }
    // A line released by Reset (or never bound) has no length: a piece of 0
    // would never advance, so the channels fall silent until the next Bind.
    if (shortest < 1 || Scratch == nullptr) {
        for (int32_t k = 0; k < count && n > 0; ++k) {
            lh::platform::ipp::Zero_32f(outputs[k], n);
        }
        return;
    }
    // The caller's pointers shifted by the samples done, in this level's
    // own pointer sets (children use the next level's).
    const float** pieceInputs = const_cast<const float**>(Scratch->Pointers(ScratchLevel, kPieceInputSet));
    float** pieceOutputs = Scratch->Pointers(ScratchLevel, kPieceOutputSet);
    for (int32_t done = 0; done < n;) {
        const int32_t b = std::min(shortest, n - done);
        for (int32_t k = 0; k < count; ++k) {
            // Offsets go into separate arrays so that the caller's pointer arrays stay unchanged.
            pieceInputs[k] = inputs[k] + done;
            pieceOutputs[k] = outputs[k] + done;
        }
        ProcessPiece(Piece{firstChannel, count, joint, b, pieceInputs, pieceOutputs});
        done += b;
    }
}
