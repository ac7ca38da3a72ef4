#pragma once
// Small stateful blocks with memory of their own: an integer-sample delay
// line whose history is stretched (not cut) when its length changes, the
// running mean of the last n samples, the storage of an exact sliding
// maximum, and the per-channel state record of the level detector.
#include "core/containers/YArray.h"
#include "dsp/fft/YFFT.h"

#include <cstdint>
#include <cstring>

// Stretches or shrinks the first `from` values of data in place to `to`
// values by linear interpolation; data holds at least max(from, to) values.
// The first and the last value stay the first and the last.
// audio thread; allocates nothing; never waits.
void ResampleLinear(float* data, int32_t from, int32_t to);

// A history taken over from a ring that a new line replaces, as a length
// change leaves it: the old ring (fromLength values, the oldest at
// fromOldest) read oldest first and resampled linearly onto toLength values
// (ResampleLinear's values, bit for bit), value j going to the new ring's
// position (start + j) % toLength.
//
// The values are made when they are first needed, not all at once: a line
// reads its history oldest first, a block at a time, so a swap costs the
// audio thread a block's worth of values per line instead of whole
// histories. Values 0 to done-1 are made (and may since have been
// overwritten by newer audio); the line reaches further before it reads or
// writes past them. The old ring must stay alive and unchanged until no
// value is pending.
class YHistoryCarry {
public:
    // Starts carrying the old ring over; nothing is pending when the old
    // ring is empty or toLength < 1. A Begin that finds the history as a
    // Plan foresaw it keeps the values made since. audio thread; allocates
    // nothing
    void Begin(const float* from, int32_t fromLength, int32_t fromOldest, int32_t toLength, int32_t start);
    // Foresees the Begin of a take-over fixed in advance, while the old ring
    // still runs: its oldest `stable` values (oldest first, as Begin will
    // find them) no longer change before then, so Advance may make the
    // values that read only those ahead of time. Planned again for the same
    // history (later, when more of the old ring is written and stable), it
    // keeps what it made and lets Advance go further. audio thread;
    // allocates nothing
    void Plan(const float* from, int32_t fromLength, int32_t fromOldest, int32_t toLength, int32_t start,
              int64_t stable);
    // The Plan of a line taking over from an old ring whose write position
    // (where its oldest value sits) is now `position` and that takes
    // advance more values before the boundary; a new line of the old one's
    // length keeps its position, any other starts at 0. Nothing when the
    // run rewrites the whole old ring. A plan before it that foresaw
    // another history is dropped, what it made in ring silenced. audio
    // thread; allocates nothing
    void PlanLine(const float* from, int32_t fromLength, int32_t position, int64_t advance, int32_t toLength,
                  float* ring);
    // Forgets a plan no Begin took up (the take-over came at another
    // boundary, or passed this ring by) and silences what it made, as the
    // ring was before. audio thread; allocates nothing; never waits
    void DropPlan(float* ring) {
        if (planned_) ClearPlanned(ring);
    }
    // Forgets what is pending (the new ring was cleared or let go).
    // audio thread; allocates nothing; never waits
    void Drop() {
        planned_ = false;
        done_ = limit_ = length_;
    }
    bool IsPending() const { return done_ < length_; }
    int32_t GetPending() const { return length_ - done_; }

    // Makes the values at ring positions position .. position+count-1
    // (wrapping) of ring, and every older one, before they are read or
    // written. audio thread; allocates nothing; never waits
    void Reach(float* ring, int32_t position, int32_t count) {
        if (done_ < length_) ReachPending(ring, position, count);
    }
    // Makes up to budget more values, oldest first; returns how many.
    // audio thread; allocates nothing; never waits
    int32_t Advance(float* ring, int32_t budget);
    // Makes every value still pending. audio thread; allocates nothing
    void Finish(float* ring) { Advance(ring, length_ - done_); }
    // Makes every value still pending that reads one of the old ring's
    // oldValues oldest values: the old ring may then write that many values
    // (it writes over its oldest first) while the rest is carried on.
    // audio thread; allocates nothing; never waits
    void Protect(float* ring, int32_t oldValues);

private:
    void ReachPending(float* ring, int32_t position, int32_t count);
    void ClearPlanned(float* ring);
    // Whether other describes the same history (old ring, where its oldest
    // value sits, new length and start).
    bool SameHistory(const YHistoryCarry& other) const;
    // Sets the description Begin and Plan share; nothing made yet.
    void Describe(const float* from, int32_t fromLength, int32_t fromOldest, int32_t toLength, int32_t start);

    const float* from_ = nullptr;
    int32_t fromLength_ = 0;
    int32_t fromOldest_ = 0;
    int32_t length_ = 0;
    int32_t start_ = 0;
    int32_t done_ = 0;
    // Values up to here may be made: length_, or less under a plan.
    int32_t limit_ = 0;
    bool planned_ = false;
};

// Values first .. first+count-1 of the stretched history YHistoryCarry
// describes, into to. audio thread; allocates nothing; never waits
void StretchHistoryValues(const float* from, int32_t fromLength, int32_t fromOldest, int32_t toLength, int32_t first,
                          int32_t count, float* to);

class YDelayBuffer {
public:
    // Longest delay taken (some 175 s at 48 kHz, 32 MB); longer requests,
    // such as a delay loaded from a damaged preset, are cut to it.
    static constexpr int32_t kMaxLength = 1 << 23;
    // Shrinking to at least this many samples gives memory back.
    static constexpr int32_t kGiveBackLength = 1250000;

    // Makes room for delays of up to maxLength samples (cut to kMaxLength)
    // and caps later lengths there, so that SetLength never allocates or
    // gives memory back. A reserve never shrinks. With write, the storage
    // it grows is also written (zeros), which maps memory that came
    // untouched from the system: a worker making lines for the audio
    // thread, whose first writes there then take no page fault.
    // set-up or worker thread; allocates.
    void Reserve(int32_t maxLength, bool write = false);
    // Sets the delay (0 or less: bypass, with an effective length of 1);
    // false when the effective length did not change. The stored history,
    // oldest first, is resampled onto the new length.
    // audio thread; allocates nothing; never waits, once Reserve has run
    // (longer lengths are cut to the reserve). Without a reserve: set-up
    // thread; allocates (when the length grows past the storage, or gives
    // memory back on a long shrink).
    bool SetLength(int32_t n);
    // Sets the delay to n samples (at least 1) without resampling: the
    // line's newest `keep` samples (at most its length and n) stay its
    // newest, every older one becomes silence; the line then writes on
    // from the oldest. The same allocation rules as SetLength.
    void SetLengthKeepingNewest(int32_t n, int32_t keep);
    // Moves this line into roomier's storage and reservation (made off the
    // audio thread), keeping its length, history and position; roomier
    // gets the storage this line gave up, to be freed off the audio thread.
    // Nothing happens when roomier's storage cannot hold the length.
    // Without history (a line its owner knows to hold only zeros, moving
    // into zeroed storage) nothing is copied, so untouched memory of this
    // line is not read either.
    // audio thread; allocates nothing; never waits (copies the length's
    // samples)
    void MoveInto(YDelayBuffer& roomier, bool history = true);
    // MoveInto for a line that grows to n samples (at most roomier's
    // storage) without its history stretched: its newest `keep` samples
    // stay its newest, older ones are the silence roomier's storage holds
    // (fresh from a Reserve that wrote it). Only those samples are read.
    // audio thread; allocates nothing; never waits (copies keep samples)
    void MoveIntoKeepingNewest(YDelayBuffer& roomier, int32_t n, int32_t keep);
    // Takes old's history as old.SetLength(GetRequestedLength()) would leave
    // it, into this line's own storage (sized at its own SetLength): a new
    // line taking over from one it replaces. Nothing happens when the
    // storage cannot hold the length. The values are carried over as
    // Process and ProcessInPlace reach them (YHistoryCarry), or by
    // CarryHistory; until none is pending old must stay alive and unchanged,
    // and Read, Oldest and Push see only values already carried.
    // audio thread; allocates nothing; never waits
    void TakeHistory(YDelayBuffer& old);
    // Carries up to budget more values of a history taken over; returns how
    // many. audio thread; allocates nothing; never waits
    int32_t CarryHistory(int32_t budget) { return carry_.Advance(storage_.Data(), budget); }
    // YHistoryCarry::Protect. audio thread; allocates nothing; never waits
    void ProtectHistory(int32_t oldValues) { carry_.Protect(storage_.Data(), oldValues); }
    // Carries all of it. audio thread; allocates nothing; never waits
    void FinishCarry() { carry_.Finish(storage_.Data()); }
    int32_t GetPendingHistory() const { return carry_.GetPending(); }
    // Foresees TakeHistory(old) at a boundary fixed in advance, advance
    // samples more through old from now (YHistoryCarry::Plan); nothing when
    // old is still carrying or will have been written all through.
    // audio thread; allocates nothing; never waits
    void PlanHistory(const YDelayBuffer& old, int64_t advance);
    // audio thread; allocates nothing; never waits
    void DropPlan() { carry_.DropPlan(storage_.Data()); }
    // Writes the input delayed by the length; output may equal input.
    // audio thread; allocates nothing; never waits.
    void Process(const float* input, float* output, int32_t count);
    void ProcessInPlace(float* data, int32_t count);
    // Rotates the ring so that the oldest sample is at index 0.
    // audio thread; allocates nothing; never waits.
    void Linearize();

    int32_t GetLength() const { return length_; }
    int32_t GetRequestedLength() const { return requestedLength_; }
    const YFloatArray& GetStorage() const { return storage_; }

    // --- the ring as tapped lines use it -------------------------------------
    // Those read before they write (allpasses, combs, several taps of one
    // line), so reading and writing are apart; positions count from the
    // write position, where the oldest sample sits.
    // Empties the line's length of history; the length stays. The storage
    // past it is left: a longer length rewrites it before any read.
    // audio thread; allocates nothing; never waits.
    void Clear();
    // Clear of a line that took `written` samples since it was last emptied
    // (or set to its length): only those lie in the ring yet, from index 0,
    // so a long line played a short while is not filled (nor faulted in)
    // whole. audio thread; allocates nothing; never waits.
    void Clear(int64_t written);
    // Stores count samples at the write position and moves it on; when
    // count reaches the length only the last length samples stay, from
    // index 0. audio thread; allocates nothing; never waits.
    void Write(const float* input, int32_t count);
    // Write of a block at least as long as the line while no taken-over
    // history is pending: the last length samples from index 0, in line
    // (a line that only keeps a block's tail takes most blocks so); false,
    // with nothing done, for any other block. audio thread; allocates
    // nothing; never waits.
    bool WriteWhole(const float* input, int32_t count) {
        if (count < length_ || length_ <= 0 || carry_.IsPending()) return false;
        std::memmove(storage_.Data(), input + (count - length_), sizeof(float) * static_cast<size_t>(length_));
        position_ = 0;
        return true;
    }
    // Reads count (at most the length) samples from offset samples past
    // the write position (-length <= offset < length), wrapping.
    // audio thread; allocates nothing; never waits.
    void Read(int32_t offset, float* output, int32_t count) const;
    // Where Read would take its count samples from, when they lie in one
    // run of the storage (no wrap); else nullptr. The values stay valid
    // until the next write. audio thread; allocates nothing; never waits.
    const float* Run(int32_t offset, int32_t count) const;
    // The oldest sample, and one sample stored in its place.
    // audio thread; allocates nothing; never waits.
    float Oldest() const { return storage_[position_]; }
    // The sample stored delay samples ago (1 <= delay <= the length): a
    // line standing longer than the delay it is read at.
    // audio thread; allocates nothing; never waits.
    float Delayed(int32_t delay) const {
        const int32_t at = position_ - delay;
        return storage_[at < 0 ? at + length_ : at];
    }
    void Push(float x) {
        storage_[position_] = x;
        if (++position_ == length_) position_ = 0;
    }
    // Loops that push into several lines sample by sample reach the ring
    // directly for runs that do not wrap: the next samples pushed go to
    // Ring() + GetPosition() on, the one of delay d to d before it (plus
    // the length below the start), and Skip moves the write position past
    // what the loop stored. Not while a taken-over history is pending.
    // audio thread; allocates nothing; never waits.
    float* Ring() { return storage_.Data(); }
    int32_t GetPosition() const { return position_; }
    void Skip(int32_t count) { position_ = static_cast<int32_t>((int64_t(position_) + count) % length_); }

private:
    void Exchange(const float* input, float* output, int32_t count);
    void CopyPiece(const float* input, float* output, int32_t count);

    YFloatArray storage_;
    int32_t length_ = 0;
    int32_t requestedLength_ = 0;
    int32_t position_ = 0;
    int32_t reserved_ = 0;  // 0: no reserve, the storage follows the length
    YHistoryCarry carry_;
};

class YMovingAverage {
public:
    // Longest window taken; longer ones are cut to it.
    static constexpr int32_t kMaxLength = 1 << 22;

    // Length = samples truncated toward zero, at least 1; a change clears.
    // audio thread for lengths within the reserve (allocates nothing;
    // never waits), else set-up thread; allocates.
    void SetLength(double samples);
    // Storage for windows of up to maxLength samples, written now so that
    // no later window within it allocates or faults a page in; the window
    // and what it holds stay. set-up thread; allocates.
    void Reserve(int32_t maxLength);
    // audio thread; allocates nothing; never waits.
    void Reset();
    // Releases the ring and the reserve; length 0 until the next SetLength.
    // set-up thread; frees.
    void Free();
    // Writes the running mean, clamped at 0 from below.
    // audio thread; allocates nothing; never waits (also Push).
    void Process(const float* input, float* output, int32_t count);
    // Feeds samples without producing output.
    void Push(const float* input, int32_t count);
    // Takes the window contents of an average of the same length (a
    // redesigned owner going on where the old one stopped); false, and
    // nothing copied, for another length.
    bool CopyStateFrom(const YMovingAverage& other);

    int32_t GetLength() const { return ring_.GetCount(); }
    double GetSum() const { return sum_; }
    // The running sum times the reciprocal of the length.
    double GetMean() const { return sum_ * inverseLength_; }
    const YArray<float, 8, YArrayAligned>& GetRing() const { return ring_; }

private:
    friend void MovingRootMaximum(YMovingAverage&, class YSlidingMaximum&, float*, int32_t);
    void RecoverSum();

    int32_t position_ = 0;
    double sum_ = 0;
    double inverseLength_ = 1;
    int32_t reserved_ = 0;  // 0: no reserve, the storage follows the length
    YArray<float, 8, YArrayAligned> ring_;
};

// Storage of an exact sliding-window maximum; the level detector updates it.
// The window is read in cycles of its own length (van Herk's split): the
// maximum of the current cycle so far, and for each ring position the
// maximum of the last cycle from there to its end. A window ending at
// position p is the old cycle from p + 1 on and the new one up to p.
class YSlidingMaximum {
public:
    static constexpr float kClearedMaximum = -3.4e38f;
    static constexpr uint32_t kMaxLength = 1u << 22;

    // Sets the window length (at least 1) and clears the window; with the
    // same length and clear false nothing happens. audio thread for
    // lengths within the reserve (allocates nothing; never waits), else
    // set-up thread; allocates.
    void SetLength(uint32_t n, bool clear);
    // Storage for windows of up to maxLength samples, written now so that
    // no later window within it allocates or faults a page in; the window
    // stays as it is. set-up thread; allocates.
    void Reserve(uint32_t maxLength);
    // audio thread; allocates nothing; never waits.
    void Clear();
    // Releases the storage and the reserve. set-up thread; frees.
    void Release();

    // One block's walk over the window, with its positions in locals (the
    // stores into the window could otherwise alias them); the destructor
    // writes them back. audio thread; allocates nothing; never waits.
    class Pass {
    public:
        explicit Pass(YSlidingMaximum& m)
            : m_(m),
              values_(m.values.Data()),
              tails_(m.tailMaxima.Data()),
              w_(static_cast<int32_t>(m.windowLength)),
              p_(m.writePosition),
              head_(m.runningMaximum) {}
        ~Pass() {
            m_.writePosition = p_;
            m_.runningMaximum = head_;
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        bool Valid() const {
            return w_ >= 1 && m_.values.GetCount() >= w_ && m_.tailMaxima.GetCount() >= w_ && p_ >= 0 && p_ < w_;
        }
        // Takes a block in and gives, in place, the maximum of the window
        // ending with each value. Runs up to the cycle's end go without a
        // branch per sample and keep the running maximum in a register.
        // Runs of four samples without a NaN take the running maximum as a
        // vector scan (the same values: a maximum is exact).
        void Run(float* x, int32_t count);

    private:
        friend void MovingRootMaximum(YMovingAverage&, YSlidingMaximum&, float*, int32_t);

        // The cycle just completed becomes the old one: its tail maxima.
        void CloseCycle();

        YSlidingMaximum& m_;
        float* values_;
        float* tails_;
        int32_t w_, p_;
        float head_;
    };

    uint32_t windowLength = 1;
    uint32_t reserved = 0;  // 0: no reserve, the storage follows the length
    int32_t writePosition = 0;
    YFloatArray values;
    float runningMaximum = kClearedMaximum;  // of the current cycle so far
    YFloatArray tailMaxima;                  // of the last cycle, from each position to its end
};

// A block of powers through the moving average, the square root and the
// exact hold in one pass, with the values that the three passes one after
// the other give. audio thread; allocates nothing; never waits.
void MovingRootMaximum(YMovingAverage& average, YSlidingMaximum& hold, float* b, int32_t count);

class YDynamicsProcessor;

// Per-channel state of the level detector.
struct YDetectorState {
    YDetectorState();
    // Back to the constructed values, with every buffer released.
    // set-up thread; frees.
    void Release();

    double smoothingState = 0;
    double level = 0;
    double settleFloor = -1.0;
    double blockPeak = 0;
    double attackCoefficient = 0;
    double releaseCoefficient = 0;
    double releaseTimeSamples = 0;
    // A falling level's logarithm at the block's end, kept while `level` is
    // still the value it was taken with, so that the next block goes on
    // falling from it instead of taking the logarithm of the level again.
    double fallingLog = 0;
    double fallingLevel = -1.0;
    YMovingAverage movingAverage;
    YSlidingMaximum slidingMaximum;
    uint8_t releaseTimeCounter = 0;
    YDynamicsProcessor* owner = nullptr;
    YFloatArray levelMeter;
    YFloatArray gainMeter;
};
