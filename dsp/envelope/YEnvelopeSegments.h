#pragma once
// An envelope compiled for evaluation: one segment per pair of points (plus
// one per smoothed corner) between a constant before the first point and a
// constant after the last. Every evaluator (the audio thread, an editor)
// owns its own list; Build recompiles only when the envelope's version moved.
#include "core/containers/YArray.h"
#include "dsp/envelope/YEnvelope.h"
#include "dsp/envelope/YEnvelopeSegment.h"

#include <cstdint>

// The neighbourhood of a smooth-type segment, kept while the list is built:
// P0 the point before the left one, L and R the segment's ends, P3 the point
// after the right one (P0 and P3 stop at the first and last point).
struct YSmoothingRecord {
    int32_t SegmentIndex;
    int32_t Type;
    double p0x, p0y, lx, ly, rx, ry, p3x, p3y;
};

class YEnvelopeSegments {
public:
    // No envelope has this version: the list compiles at its first Build.
    static constexpr int32_t kNeverBuilt = -1;

    YEnvelopeSegments() = default;
    ~YEnvelopeSegments();
    YEnvelopeSegments(const YEnvelopeSegments&) = delete;
    YEnvelopeSegments& operator=(const YEnvelopeSegments&) = delete;

    // Compiles when forced or when the envelope changed; true when it did.
    // plainPoints reads the points even where the owner publishes them as
    // parameters. An invalid control-point type throws "Invalid control
    // point type." and leaves one constant segment at the middle of the
    // y range, not marked current, so the next Build tries again.
    // set-up thread; allocates while the list grows (never once it holds
    // the envelope's points; up to eight points live inline). Sorts no
    // more than the envelope's points, in storage the list owns.
    bool Build(const YEnvelope& envelope, bool plainPoints, bool force);
    // Storage for envelopes of up to points points, so that no Build below
    // that allocates (an owner that compiles on the audio thread reserves
    // at set-up). set-up thread; allocates.
    void Reserve(int32_t points);
    // Releases the three arrays.
    void Free();
    // Copies the segments and cursor; the copy recompiles at its next Build.
    // set-up thread; allocates.
    void CopyFrom(const YEnvelopeSegments& other);
    YEnvelopeSegment& AddSegment();

    // The segment serving x by the cursor rule: from the last one used, back
    // while x lies below the previous segment's end, forward while x reaches
    // the current one's end. audio thread; allocates nothing; never waits.
    int32_t Seek(double x);
    double ValueAt(double x) { return Segments[Seek(x)].Value(x); }
    // Samples the curve at x, x + dx, ... (count values, dx > 0): each
    // segment from the one serving x on writes the run of positions before
    // its end; the cursor is left at the last segment and the x reached.
    // audio thread; allocates nothing; never waits.
    void RenderRange(float* output, double x, double dx, int32_t count);

    int32_t GetSegmentCount() const { return Segments.GetCount(); }
    const YEnvelopeSegment& Segment(int32_t i) const { return Segments[i]; }

    YArray<YEnvelopePoint, 8, YArrayAligned> PointCopies;
    YArray<YSmoothingRecord, 8, YArrayAligned> SmoothingRecords;
    YArray<YEnvelopeSegment, 8, YArrayAligned> Segments;
    int32_t BuiltCounter = kNeverBuilt;
    const YEnvelope* BuiltFrom = nullptr;
    double CursorX = 0;
    int32_t CursorIndex = 0;
    double RangeMinX = 0;
    double RangeMaxX = 1;
    double ZeroFrom = kSegmentEndless;  // the envelope is 0 from here to its end

private:
    void Compile(const YEnvelope& envelope, bool plainPoints);
    void CopyPoints(const YEnvelope& envelope, bool plainPoints);
    void AppendPairSegments();
    void FillSmoothSegments();
    void SmoothCorners();
    void SmoothCorner(int32_t k, bool& seen);

    YArray<YEnvelopePoint, 0, YArrayAligned> sortScratch_;
};

// output[i] = the compiled curve at input[i], handing each run of inputs
// that one segment serves to that segment's map kernel; a run's search
// starts at the previous run's segment. A NaN starting a run goes to the
// first segment, +infinity to the last. output may be input.
// audio thread; allocates nothing; never waits.
void ProcessPiecewise(const YEnvelopeSegments& list, float* output, const float* input, int32_t count);
