#pragma once
// The timed points of one parameter that the processing road ramps through
// sample-accurately, and the intrusive list that holds such queues. A queue
// ramps linearly from point 0 to point 1; positions count samples of the
// processing rate from the current processing point and stay ascending.
//
// Threads: every operation here is plain arithmetic on memory the caller
// owns; the plug-in decides which lock guards it. audio thread; allocates
// nothing; never waits.
#include <algorithm>
#include <cstdint>

class YParameterItem;

struct YParameterEventQueue {
    struct Point {
        int32_t position;
        double value;  // normalised
    };
    // Room for a host's automation of one block at fine resolution; further
    // points replace the last one.
    static constexpr int32_t kPointCount = 64;
    // The position of a value meant for the end of the next block.
    static constexpr int32_t kEndOfBlock = 2147483647;

    // The ramp's points, from the one it starts at: their number and each
    // one, with its position from the current processing point.
    int32_t Count() const { return count_ - first_; }
    Point At(int32_t i) const {
        const Stored& s = stored_[first_ + i];
        return {int32_t(s.position - elapsed_), s.value};
    }
    // A new ramp from a to b.
    void Reset(Point a, Point b);
    // Moves point i (of At) to position, which keeps the order.
    void MovePoint(int32_t i, int32_t position) { stored_[first_ + i].position = elapsed_ + position; }

    // The law: the value at the current processing point. Inline, with
    // Advance: every sub-block of a ramp runs both.
    double CurrentValue() const { return ValueBetween(At(0), At(1)); }
    // The law between the ramp's two points as At gives them.
    static double ValueBetween(Point p0, Point p1) {
        if (p0.position > 0) {
            return p0.value;
        }
        if (p0.position == 0) {
            // A piece that starts on the point itself (every piece a point
            // ends): the steps below with d = p1's position and t = -0.0,
            // without the conversions and the compares they need.
            if (p1.position <= 0) {
                return p1.value;
            }
            return std::clamp(p0.value + -0.0 * (p1.value - p0.value), 0.0, 1.0);
        }
        // In doubles: an end-of-block point minus a passed start overflows int32.
        const double d = double(p1.position) - double(p0.position);
        if (d <= 0.0) {
            return p1.value;
        }
        const double t = std::min(d, -double(p0.position));
        // A piece that starts on the point itself (every piece a point ends)
        // needs no division: the product is a zero of the same sign either way.
        const double moved = t == 0.0 ? t * (p1.value - p0.value) : t * (p1.value - p0.value) / d;
        return std::clamp(p0.value + moved, 0.0, 1.0);
    }
    // Where the ramp next needs a sub-block boundary.
    int32_t NextPosition() const { return NextBetween(At(0), At(1)); }
    // The boundary between the ramp's two points as At gives them.
    static int32_t NextBetween(Point p0, Point p1) { return p0.position > 0 ? p0.position : p1.position; }
    // The value the queue ends at.
    double LastValue() const { return stored_[count_ - 1].value; }
    // A new point: every later point is dropped, and one at the very same
    // position is replaced, so the newest value for a position wins. When
    // the array is full, the newest point replaces the last one.
    void Insert(int32_t position, double value) {
        // Hosts send a block's points in order: most go after the last one.
        const int64_t at = elapsed_ + position;
        if (position != kEndOfBlock && count_ < kPointCount && at > stored_[count_ - 1].position) {
            stored_[count_++] = {at, value};
            return;
        }
        InsertInPlace(position, value);
    }
    // Insert for the leading points of edits (each with a position, an
    // index and a value) that are for index, lie inside the block and go
    // after the queue's last point, in turn, while there is room: what each
    // Insert would do, with the queue's ends kept in registers. scale gives
    // a point's position from the processing point. Returns how many it
    // took; the caller inserts the first it left, if any, on its own.
    template <class Edit, class Scale>
    int32_t AppendInOrder(const Edit* edits, int32_t n, int32_t index, Scale&& scale) {
        // One bound for the edits and the room left; positions in 1 to
        // kEndOfBlock - 1 in one unsigned compare.
        const int64_t elapsed = elapsed_;
        const int32_t count = count_;
        int64_t last = stored_[count - 1].position;
        const Edit* e = edits;
        const Edit* const end = edits + std::min(n, kPointCount - count);
        Stored* to = stored_ + count;
        for (; e < end; ++e, ++to) {
            if (e->index != index || uint32_t(e->position) - 1u >= uint32_t(kEndOfBlock) - 1u) {
                break;
            }
            const int64_t at = elapsed + scale(e->position);
            if (at <= last) {
                break;
            }
            *to = {at, e->value};
            last = at;
        }
        const int32_t taken = int32_t(e - edits);
        count_ = int8_t(count + taken);
        return taken;
    }
    // Advance's walk: the processing point moved on by n samples and the
    // points it left behind passed, by address with the elapsed count in a
    // register (every piece of a ramp walks); the point the ramp goes on
    // from.
    const auto* PassPoints(int32_t n) {
        const int64_t elapsed = elapsed_ + n;
        elapsed_ = elapsed;
        const auto* s = stored_ + first_;
        const auto* const last = stored_ + (count_ - 1);
        while (s + 1 < last && s[1].position <= elapsed) {
            ++s;
        }
        first_ = int8_t(s - stored_);
        return s;
    }
    // Moves the processing point on by n samples and passes the points the
    // ramp has left behind; true when the ramp is over (point 1 reached with
    // nothing after it). The points stay where they are: the queue counts
    // the samples moved on and where its ramp starts, so a block of events
    // passing one point per sub-block does not move its points each time.
    bool Advance(int32_t n) {
        PassPoints(n);
        return IsFinished();
    }
    bool IsFinished() const { return Count() <= 2 && At(1).position <= 0; }
    // Advance, then CurrentValue into value and, unless the ramp is over,
    // NextPosition into next, with the two points read once: every piece of
    // a ramp asks all three. Returns what Advance does. In line in the
    // piece loop, whose every piece of a ramp would pay the call.
    [[gnu::always_inline]] bool Step(int32_t n, double& value, int32_t& next) {
        const Stored* s = PassPoints(n);
        const int64_t elapsed = elapsed_;
        const Point p0{int32_t(s[0].position - elapsed), s[0].value};
        const Point p1{int32_t(s[1].position - elapsed), s[1].value};
        const bool finished = s + 1 == stored_ + (count_ - 1) && p1.position <= 0;
        value = ValueBetween(p0, p1);
        if (!finished) {
            next = NextBetween(p0, p1);
        }
        return finished;
    }

    YParameterEventQueue* previous = nullptr;
    YParameterEventQueue* next = nullptr;
    int32_t index = -1;  // the parameter record's index
    // The record's item when its setter is the plain linear one
    // (SetsPlainLinearly), found when the queue is made; else null. Not owned.
    YParameterItem* plainItem = nullptr;
    // The item asks for sub-blocks no longer than the modulation block while
    // it ramps.
    uint8_t modulationBlock = 0;

private:
    // Insert's search for a point that does not go last.
    void InsertInPlace(int32_t position, double value);

    // Positions from the processing point where the ramp began: a point for
    // the end of a block lies that far beyond int32 once the ramp has moved.
    struct Stored {
        int64_t position;
        double value;
    };
    Stored stored_[kPointCount];
    int64_t elapsed_ = 0;  // samples moved on since the ramp began
    int8_t first_ = 0;     // the point the ramp starts at
    int8_t count_ = 0;     // points stored, passed ones included
};

// A doubly linked list of queues that owns nothing: nodes move between the
// plug-in's active and spare lists and are freed by the plug-in.
class YParameterEventList {
public:
    YParameterEventQueue* Head() const { return head_; }
    int32_t GetCount() const { return count_; }
    bool IsEmpty() const { return head_ == nullptr; }
    void PushFront(YParameterEventQueue* node);
    void Append(YParameterEventQueue* node);
    void Unlink(YParameterEventQueue* node);
    YParameterEventQueue* PopFront();
    YParameterEventQueue* Find(int32_t index) const;

private:
    YParameterEventQueue* head_ = nullptr;
    YParameterEventQueue* tail_ = nullptr;
    int32_t count_ = 0;
};
