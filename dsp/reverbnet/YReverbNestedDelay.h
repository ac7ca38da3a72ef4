#pragma once
// The base of every processor built around a recirculating line per
// channel (combs, nested combs, the serial tap feedback network, allpasses):
// the lines, the time parameter, optional children inside the loop, and the
// piece loop that feeds a derived class's recursion one piece at a time.
//
// A piece is never longer than the shortest line in play nor than
// kReverbPieceMax, so every delayed value of a piece was written before it
// began, and the result does not depend on how a block is split. One code
// path serves one channel (ProcessChannel) and all channels at once
// (ProcessChannels when a child needs them): a piece carries arrays of
// per-channel buffers either way.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbDelayLine.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbNestedDelay : public YReverbSerial {
public:
    // One piece of b samples for `count` channels from firstChannel on:
    // inputs[k] and outputs[k] belong to channel firstChannel + k. Joint
    // pieces call the children's ProcessChannels, the others
    // ProcessChannel on firstChannel.
    struct Piece {
        int32_t firstChannel;
        int32_t count;
        bool joint;
        int32_t length;
        const float* const* inputs;
        float* const* outputs;
    };

    explicit YReverbNestedDelay(bool acceptsChildren) : acceptsChildren_(acceptsChildren) {}

    bool AddChild(YReverbProcessor* child) override;
    void Reset() override;
    void TakeState(YReverbProcessor& old) override;
    void CarryHistory(YReverbCarry& carry) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    YReverbDelayTime DelayTime;
    YArray<YReverbDelayLine, 2> Lines;

protected:
    // Sizes the channel's own line (time or drawn length).
    // set-up thread; allocates
    void BindLine(int32_t channel, YReverbEngineState& state);
    // Binds every child in order (children draw before their parent).
    void BindChildren(int32_t channel, YReverbEngineState& state);
    int32_t OwnLength(int32_t channel) const { return channel < Lines.GetCount() ? Lines[channel].GetLength() : 0; }

    // The derived recursion over one piece.
    // audio thread; allocates nothing; never waits
    virtual void ProcessPiece(const Piece& piece) = 0;

    // The pointer set `set` of this level filled with scratch buffer
    // `index` of every channel in the piece, for the children.
    float** PieceBuffers(const Piece& piece, int32_t set, int32_t index) const;
    // Runs child i from source to destination over the piece's channels.
    void RunChild(const Piece& piece, int32_t i, float* const* source, float* const* destination) const;

private:
    void ProcessLoop(int32_t firstChannel, int32_t count, bool joint, const float* const* inputs, float* const* outputs,
                     int32_t n);

    bool acceptsChildren_;
};
