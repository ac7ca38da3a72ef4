#pragma once
// The network's delay line: a ring with separate read and write positions.
// Processors read a block of delayed values, compute, and write a block of
// the same size back; a block is never longer than the line, so every value
// read was written before the block began and the per-sample recursion is
// exact. A length change stretches or squeezes the stored history onto the
// new length instead of clearing it.
#include "core/containers/YArray.h"
#include "dsp/delay/YDelayBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>

// One line of a network as a walk over its lines found it (YReverbCarry):
// the line, whether it is a YDelayBuffer (else a YReverbDelayLine), and by
// how many values its writes trail the samples fed in (a ring's pending
// block; -1 when not known). A noise convolution's channel is listed in
// the walk as a line too (Convolution), so that a take-over fixed ahead
// can lead its carry (YReverbConvoNoise).
struct YReverbLineRef {
    void* Line = nullptr;
    bool Buffer = false;
    int64_t Lag = -1;
    bool Convolution = false;
};

// A walk over a network's lines in tree order (CarryHistory), for one of:
// - Carry: a block's share of carrying taken-over histories on
//   (YHistoryCarry): Budget values may still be made, at most PerLine per
//   line; Pending counts those left after.
// - Count: the lines (Lines), so that a worker can size a list of them.
// - Collect: the lines into Refs (at most RefCapacity), with their lags.
// - Plan: a take-over fixed Advance samples ahead, each line foreseeing the
//   one at the same place of the collected old network (PlanHistory).
// - DropPlan: every plan no take-over took up is forgotten (DropPlan).
// - Protect: each line makes what it still takes from the Advance oldest
//   values of the history it took over (ProtectHistory); Pending counts what
//   is left after.
struct YReverbCarry {
    enum class Walk { Carry, Count, Collect, Plan, DropPlan, Protect };
    Walk Mode = Walk::Carry;
    int64_t Budget = 0;
    int64_t PerLine = INT64_MAX;
    int64_t Pending = 0;
    int32_t Lines = 0;
    YReverbLineRef* Refs = nullptr;
    int32_t RefCapacity = 0;
    int64_t Advance = 0;
    // Set by a ring around its units: their lag per channel; a ring's
    // children run inside its feedback paths, so theirs is not known.
    int64_t (*LagOf)(const void* owner, int32_t channel) = nullptr;
    const void* LagOwner = nullptr;
    int32_t Channel = 0;
    bool LagUnknown = false;

    // audio thread (Count: set-up thread); allocates nothing; never waits
    template <class Line>
    void Carry(Line& line) {
        constexpr bool kBuffer = std::is_same_v<Line, YDelayBuffer>;
        switch (Mode) {
            case Walk::Carry: {
                const int64_t give = std::min({Budget, PerLine, int64_t{INT32_MAX}});
                Budget -= line.CarryHistory(static_cast<int32_t>(give));
                Pending += line.GetPendingHistory();
                break;
            }
            case Walk::Count: break;
            case Walk::Collect:
                if (Lines < RefCapacity) {
                    const int64_t lag = LagUnknown ? -1 : LagOf != nullptr ? LagOf(LagOwner, Channel) : 0;
                    Refs[Lines] = YReverbLineRef{&line, kBuffer, lag};
                }
                break;
            case Walk::Plan:
                if (Lines < RefCapacity && Refs[Lines].Buffer == kBuffer && !Refs[Lines].Convolution &&
                    Refs[Lines].Lag >= 0)
                    line.PlanHistory(*static_cast<Line*>(Refs[Lines].Line), Refs[Lines].Lag + Advance);
                break;
            case Walk::DropPlan: line.DropPlan(); break;
            case Walk::Protect:
                line.ProtectHistory(static_cast<int32_t>(std::min<int64_t>(Advance, INT32_MAX)));
                Pending += line.GetPendingHistory();
                break;
        }
        ++Lines;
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
    // The same, but where the n values lie in one run of the ring they are
    // not copied: returns that run (valid until the line is next written),
    // or destination holding the copy where they wrap.
    // audio thread; allocates nothing; never waits
    const float* ReadBlockView(float* destination, int32_t n);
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
    // Carries all of it. audio thread; allocates nothing; never waits
    void FinishCarry() { carry_.Finish(storage_.Data()); }
    // YHistoryCarry::Protect. audio thread; allocates nothing; never waits
    void ProtectHistory(int32_t oldValues) { carry_.Protect(storage_.Data(), oldValues); }
    int32_t GetPendingHistory() const { return carry_.GetPending(); }
    // Foresees TakeHistory(old) at a boundary fixed in advance, advance
    // values more written into old from now (YHistoryCarry::Plan); nothing
    // when old is still carrying or will have been written all through.
    // audio thread; allocates nothing; never waits
    void PlanHistory(const YReverbDelayLine& old, int64_t advance);
    // audio thread; allocates nothing; never waits
    void DropPlan() { carry_.DropPlan(storage_.Data()); }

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
