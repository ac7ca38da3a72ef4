#pragma once
// The network's delay line: a ring with separate read and write positions.
// Processors read a block of delayed values, compute, and write a block of
// the same size back; a block is never longer than the line, so every value
// read was written before the block began and the per-sample recursion is
// exact. A length change stretches or squeezes the stored history onto the
// new length instead of clearing it.
#include "core/containers/YArray.h"
#include "dsp/delay/YDelayBuffer.h"

#include <climits>
#include <cstdint>

// A block's share of carrying taken-over histories on (YHistoryCarry):
// Budget values may still be made; Pending counts those left after.
struct YReverbCarry {
    int64_t Budget = 0;
    int64_t Pending = 0;
    // audio thread; allocates nothing; never waits
    template <class Line>
    void Carry(Line& line) {
        Budget -= line.CarryHistory(static_cast<int32_t>(Budget < INT32_MAX ? Budget : INT32_MAX));
        Pending += line.GetPendingHistory();
    }
};

class YReverbDelayLine {
public:
    // Lengths from this many samples up give memory back when they shrink.
    static constexpr int32_t kGiveBackLength = 1250000;

    // n' = max(n, 1); false and no change when n' is the length. Otherwise
    // the history (oldest first) is resampled onto n' values and both
    // positions restart at 0.
    // set-up thread; allocates
    bool SetLength(int32_t n);
    // Rotates the ring so the value at the write position comes first.
    // set-up thread; allocates nothing
    void Linearize();
    // n <= GetLength(): copies n values from the read position (wrapping)
    // and advances it.
    // audio thread; allocates nothing; never waits
    void ReadBlock(float* destination, int32_t n);
    // The same at the write position.
    // audio thread; allocates nothing; never waits
    void WriteBlock(const float* source, int32_t n);
    // For lines whose read and write positions move together: hands the
    // next n ring values (n <= GetLength()) to step(values, offset, count)
    // as at most two contiguous runs, offset counting from the first, so
    // the caller reads each delayed value and writes its replacement in
    // place; both positions advance by n.
    // audio thread; allocates nothing; never waits
    template <typename Step>
    void ExchangeInPlace(int32_t n, Step&& step) {
        carry_.Reach(storage_.Data(), writePosition_, n);
        const int32_t first = n < length_ - writePosition_ ? n : length_ - writePosition_;
        float* ring = storage_.Data();
        step(ring + writePosition_, 0, first);
        if (n > first) step(ring, first, n - first);
        writePosition_ = writePosition_ + n >= length_ ? writePosition_ + n - length_ : writePosition_ + n;
        readPosition_ = writePosition_;
    }

    // Takes old's history as old.SetLength(GetLength()) would leave it,
    // into this line's own storage (sized at its own SetLength): a line of
    // a new engine taking over from the one it replaces. Nothing happens
    // when the storage cannot hold the length. The values are carried over
    // as blocks reach them (YHistoryCarry) or by CarryHistory; until none is
    // pending old must stay alive and unchanged.
    // audio thread; allocates nothing; never waits
    void TakeHistory(YReverbDelayLine& old);
    // Carries up to budget more values of a history taken over; returns how
    // many. audio thread; allocates nothing; never waits
    int32_t CarryHistory(int32_t budget) { return carry_.Advance(storage_.Data(), budget); }
    void FinishCarry() { carry_.Finish(storage_.Data()); }
    int32_t GetPendingHistory() const { return carry_.GetPending(); }

    // Frees the storage; length and positions become 0.
    // set-up thread; frees
    void Release();

    int32_t GetLength() const { return length_; }
    int32_t GetReadPosition() const { return readPosition_; }
    int32_t GetWritePosition() const { return writePosition_; }
    const float* GetStorage() const { return storage_.Data(); }

private:
    YArray<float, 0, YArrayAligned> storage_;
    int32_t length_ = 0;
    int32_t writePosition_ = 0;
    int32_t readPosition_ = 0;
    YHistoryCarry carry_;
};
