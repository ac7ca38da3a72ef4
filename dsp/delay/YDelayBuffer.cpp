#include "dsp/delay/YDelayBuffer.h"

#include "simd/kernels/KernelTable.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int32_t kLargePiece = 128;
constexpr int32_t kSmallPiece = 16;
constexpr int32_t kExchangeMax = 15;

void Move(float* to, const float* from, int32_t n) {
    if (n > 0) std::memmove(to, from, sizeof(float) * static_cast<size_t>(n));
}

float Interpolate(const float* data, int32_t i, int32_t from, int32_t n) {
    const double p = i * static_cast<double>(from - 1) * (1.0 / n);
    const int32_t k = static_cast<int32_t>(p);
    return static_cast<float>((static_cast<double>(data[k + 1]) - data[k]) * (p - k) + data[k]);
}

}  // namespace

void ResampleLinear(float* data, int32_t from, int32_t to) {
    if (to < 2 || from == to) return;
    const int32_t n = to - 1;
    if (from > to) {
        // Ascending is safe in place: the source index is never below i.
        for (int32_t i = 1; i < n; ++i) data[i] = Interpolate(data, i, from, n);
        data[n] = data[from - 1];
        return;
    }
    if (from <= 0) return;
    if (from == 1) {
        std::fill(data + 1, data + to, data[0]);
        return;
    }
    // Descending is safe in place: the source index is never above i.
    data[n] = data[from - 1];
    for (int32_t i = n - 1; i >= 1; --i) data[i] = Interpolate(data, i, from, n);
}

namespace {

// The interpolation step of ResampleLinear as a pure function: value j of
// the stretched history reads the old history (oldest first) at
// p = j * scale * step, between its values k = floor(p) and k + 1.
struct StretchRatio {
    double scale;
    double step;
    int32_t Index(int32_t j) const { return static_cast<int32_t>(j * scale * step); }
    template <class Old>
    float Value(int32_t j, Old&& old) const {
        const double p = j * scale * step;
        const int32_t k = static_cast<int32_t>(p);
        const float a = old(k);
        return static_cast<float>((static_cast<double>(old(k + 1)) - a) * (p - k) + a);
    }
};

// The first j in [j0, j1) whose source index reaches k (j1 if none); the
// index never falls as j grows.
int32_t FirstReaching(const StretchRatio& r, int32_t k, int32_t j0, int32_t j1) {
    int32_t j = static_cast<int32_t>(std::clamp(k / (r.scale * r.step), double(j0), double(j1)));
    while (j > j0 && r.Index(j - 1) >= k) --j;
    while (j < j1 && r.Index(j) < k) ++j;
    return j;
}

}  // namespace

void StretchHistoryValues(const float* from, int32_t fromLength, int32_t fromOldest, int32_t toLength, int32_t first,
                          int32_t count, float* to) {
    // Value k of the old ring, oldest first.
    const auto old = [&](int32_t k) {
        const int32_t i = fromOldest + k;
        return from[i >= fromLength ? i - fromLength : i];
    };
    int32_t end = first + count;
    if (fromLength == toLength) {
        // The ring as it is, in at most two runs.
        const int32_t wrap = fromLength - fromOldest;
        for (int32_t j = first; j < std::min(end, wrap); ++j) to[j - first] = from[fromOldest + j];
        for (int32_t j = std::max(first, wrap); j < end; ++j) to[j - first] = from[j - wrap];
        return;
    }
    if (fromLength == 1 || toLength < 2) {
        std::fill(to, to + count, old(0));
        return;
    }
    // As ResampleLinear: the ends stay the ends, the rest interpolates.
    const int32_t n = toLength - 1;
    float* out = to - first;
    if (first == 0 && count > 0) out[0] = old(0);
    if (end == toLength && count > 0 && n >= first) {
        out[n] = old(fromLength - 1);
        --end;
    }
    const int32_t j0 = std::max(first, 1);
    if (j0 >= end) return;
    const StretchRatio r{static_cast<double>(fromLength - 1), 1.0 / n};
    // Where the ring wraps in the old history: values reading indices k and
    // k + 1 below it, the one pair across it, and those past it.
    const int32_t wrap = fromLength - fromOldest;
    const int32_t across = FirstReaching(r, wrap - 1, j0, end);
    const int32_t past = FirstReaching(r, wrap, across, end);
    StretchHistoryRun(out + j0, from, fromOldest, r.scale, r.step, j0, across);
    for (int32_t j = across; j < past; ++j) out[j] = r.Value(j, old);
    StretchHistoryRun(out + past, from, -wrap, r.scale, r.step, past, end);
}

// ---------------------------------------------------------------- history carry

void YHistoryCarry::Describe(const float* from, int32_t fromLength, int32_t fromOldest, int32_t toLength,
                             int32_t start) {
    from_ = from;
    fromLength_ = fromLength;
    fromOldest_ = fromOldest > 0 && fromOldest < fromLength ? fromOldest : 0;
    length_ = toLength > 0 ? toLength : 0;
    start_ = start > 0 && start < length_ ? start : 0;
    // An empty old ring leaves the new one as it is.
    done_ = fromLength > 0 && from != nullptr ? 0 : length_;
    limit_ = length_;
}

void YHistoryCarry::Begin(const float* from, int32_t fromLength, int32_t fromOldest, int32_t toLength, int32_t start) {
    if (planned_) {
        planned_ = false;
        const YHistoryCarry made = *this;
        Describe(from, fromLength, fromOldest, toLength, start);
        if (SameHistory(made)) done_ = made.done_;
        return;
    }
    Describe(from, fromLength, fromOldest, toLength, start);
}

void YHistoryCarry::Plan(const float* from, int32_t fromLength, int32_t fromOldest, int32_t toLength, int32_t start,
                         int64_t stable) {
    const YHistoryCarry before = *this;
    Describe(from, fromLength, fromOldest, toLength, start);
    planned_ = true;
    const int32_t kept = static_cast<int32_t>(std::clamp<int64_t>(stable, 0, fromLength_));
    if (done_ >= length_ || kept < 1) {
        limit_ = done_;
    } else if (fromLength_ == length_) {
        // A copy: value j is old value j.
        limit_ = kept;
    } else if (fromLength_ == 1 || length_ < 2) {
        // Every value is the oldest.
        limit_ = length_;
    } else {
        // Value j reads old values k and k + 1 (the last, the newest alone):
        // those below the first reaching k + 1 = kept.
        const int32_t n = length_ - 1;
        const StretchRatio r{static_cast<double>(fromLength_ - 1), 1.0 / n};
        limit_ = kept >= fromLength_ ? length_ : kept < 2 ? 1 : FirstReaching(r, kept - 1, 1, n);
    }
    if (before.planned_ && SameHistory(before)) {
        // The same take-over foreseen later, with more of the old ring
        // written: what was made stays, and no less may be made.
        done_ = before.done_;
        limit_ = std::max(limit_, before.limit_);
    }
}

bool YHistoryCarry::SameHistory(const YHistoryCarry& other) const {
    return from_ == other.from_ && fromLength_ == other.fromLength_ && fromOldest_ == other.fromOldest_ &&
           length_ == other.length_ && start_ == other.start_;
}

void YHistoryCarry::ClearPlanned(float* ring) {
    const int32_t first = std::min(done_, length_ - start_);
    std::fill(ring + start_, ring + start_ + first, 0.0f);
    std::fill(ring, ring + (done_ - first), 0.0f);
    *this = YHistoryCarry();
}

void YHistoryCarry::PlanLine(const float* from, int32_t fromLength, int32_t position, int64_t advance, int32_t toLength,
                             float* ring) {
    if (fromLength < 1 || advance < 0 || advance >= fromLength) return;
    const auto oldest = static_cast<int32_t>((position + advance) % fromLength);
    const int32_t start = fromLength == toLength ? oldest : 0;
    if (planned_) {
        // A plan foreseeing another history leaves nothing of what it made.
        YHistoryCarry next = *this;
        next.Describe(from, fromLength, oldest, toLength, start);
        if (!SameHistory(next)) ClearPlanned(ring);
    }
    Plan(from, fromLength, oldest, toLength, start, fromLength - advance);
}

int32_t YHistoryCarry::Advance(float* ring, int32_t budget) {
    const int32_t count = std::min(budget, limit_ - done_);
    if (count <= 0) return 0;
    // The values' positions in the ring, in at most two runs.
    int32_t at = start_ + done_;
    if (at >= length_) at -= length_;
    const int32_t first = std::min(count, length_ - at);
    StretchHistoryValues(from_, fromLength_, fromOldest_, length_, done_, first, ring + at);
    if (count > first)
        StretchHistoryValues(from_, fromLength_, fromOldest_, length_, done_ + first, count - first, ring);
    done_ += count;
    return count;
}

void YHistoryCarry::Protect(float* ring, int32_t oldValues) {
    if (done_ >= limit_ || oldValues < 1) return;
    // Value j reads the old values floor(j (fromLength - 1) / (toLength - 1))
    // and the next (StretchHistoryValues); value j of a ring as long as the
    // old one reads value j; a one-value ring or new ring reads value 0.
    int64_t needed = length_;
    if (fromLength_ == length_) {
        needed = oldValues;
    } else if (fromLength_ > 1 && length_ >= 2) {
        needed = int64_t(std::ceil(double(oldValues) * double(length_ - 1) / double(fromLength_ - 1))) + 1;
    }
    const int64_t end = std::min<int64_t>(needed, limit_);
    if (end > done_) Advance(ring, static_cast<int32_t>(end - done_));
}

void YHistoryCarry::ReachPending(float* ring, int32_t position, int32_t count) {
    // How far past the oldest value the range ends.
    int32_t j = position - start_;
    if (j < 0) j += length_;
    const int64_t end = std::min<int64_t>(int64_t{j} + std::max(count, 0), length_);
    if (end > done_) Advance(ring, static_cast<int32_t>(end) - done_);
}

// ---------------------------------------------------------------- delay

void YDelayBuffer::Reserve(int32_t maxLength, bool write) {
    reserved_ = std::max(reserved_, std::clamp(maxLength, 1, kMaxLength));
    // Grown values start silent (a first growth takes memory zero already).
    if (storage_.GetCount() < reserved_) {
        if (write) {
            storage_.SetCountWritten(reserved_);
        } else {
            storage_.SetCount(reserved_);
        }
    }
}

bool YDelayBuffer::SetLength(int32_t n) {
    requestedLength_ = n;
    const int32_t target = std::min(n >= 2 ? n : 1, reserved_ > 0 ? reserved_ : kMaxLength);
    if (target == length_) return false;
    Linearize();
    if (target > length_) {
        // Written where it grows: the first blocks would otherwise fault
        // its pages in on the audio thread (a reverb network a worker built
        // and swapped in).
        if (storage_.GetCount() < target) storage_.SetCountWritten(target);
        ResampleLinear(storage_.Data(), length_, target);
    } else {
        ResampleLinear(storage_.Data(), length_, target);
        if (target >= kGiveBackLength && reserved_ == 0) {
            storage_.SetCount(target);
            storage_.SetCapacity(lh::detail::ArrayPowerOfTwo(target));
        }
    }
    length_ = target;
    return true;
}

void YDelayBuffer::SetLengthKeepingNewest(int32_t n, int32_t keep) {
    requestedLength_ = n;
    const int32_t target = std::min(std::max(n, 1), reserved_ > 0 ? reserved_ : kMaxLength);
    Linearize();
    if (storage_.GetCount() < target) storage_.SetCountWritten(target);
    keep = std::clamp(keep, 0, std::min(length_, target));
    float* data = storage_.Data();
    std::memmove(data + (target - keep), data + (length_ - keep), sizeof(float) * size_t(keep));
    std::fill(data, data + (target - keep), 0.0f);
    length_ = target;
    position_ = 0;
}

void YDelayBuffer::MoveInto(YDelayBuffer& roomier, bool history) {
    if (roomier.storage_.GetCount() < length_) return;
    FinishCarry();
    if (history) std::copy(storage_.Data(), storage_.Data() + length_, roomier.storage_.Data());
    std::swap(storage_, roomier.storage_);
    reserved_ = std::max(reserved_, roomier.reserved_);
}

void YDelayBuffer::MoveIntoKeepingNewest(YDelayBuffer& roomier, int32_t n, int32_t keep) {
    const int32_t target = std::max(n, 1);
    if (roomier.storage_.GetCount() < std::max(target, length_)) return;
    FinishCarry();
    keep = std::clamp(keep, 0, std::min(length_, target));
    Read(-keep, roomier.storage_.Data() + (target - keep), keep);
    std::swap(storage_, roomier.storage_);
    reserved_ = std::max(reserved_, roomier.reserved_);
    requestedLength_ = n;
    length_ = target;
    position_ = 0;
}

void YDelayBuffer::TakeHistory(YDelayBuffer& old) {
    if (storage_.GetCount() < length_ || old.storage_.GetCount() < old.length_) return;
    // A line still carrying its own history over gives all of it.
    old.FinishCarry();
    // An unchanged length keeps the ring as it is, position included.
    position_ = old.length_ == length_ ? old.position_ : 0;
    carry_.Begin(old.storage_.Data(), old.length_, old.position_, length_, position_);
}

void YDelayBuffer::PlanHistory(const YDelayBuffer& old, int64_t advance) {
    if (storage_.GetCount() < length_ || old.storage_.GetCount() < old.length_ || old.carry_.IsPending()) return;
    carry_.PlanLine(old.storage_.Data(), old.length_, old.position_, advance, length_, storage_.Data());
}

void YDelayBuffer::Linearize() {
    FinishCarry();
    if (position_ <= 0) return;
    // In place: the storage past the length may be all there is.
    float* data = storage_.Data();
    std::rotate(data, data + position_, data + length_);
    position_ = 0;
}

void YDelayBuffer::CopyPiece(const float* input, float* output, int32_t count) {
    // count is at most the length: read the oldest count samples, then
    // store the inputs in their place, wrapping at the length.
    float* ring = storage_.Data();
    const int32_t first = std::min(count, length_ - position_);
    Move(output, ring + position_, first);
    Move(output + first, ring, count - first);
    Move(ring + position_, input, first);
    Move(ring, input + first, count - first);
    position_ = (position_ + count) % length_;
}

void YDelayBuffer::Exchange(const float* input, float* output, int32_t count) {
    float* ring = storage_.Data();
    for (int32_t i = 0; i < count; ++i) {
        const float x = input[i];
        output[i] = ring[position_];
        ring[position_] = x;
        if (++position_ == length_) position_ = 0;
    }
}

void YDelayBuffer::Process(const float* input, float* output, int32_t count) {
    if (input == output) {
        ProcessInPlace(output, count);
        return;
    }
    if (count <= 0) return;
    if (requestedLength_ <= 0) {
        Move(output, input, count);
        return;
    }
    carry_.Reach(storage_.Data(), position_, count);
    if (count > length_ && length_ <= kExchangeMax) {
        Exchange(input, output, count);
        return;
    }
    for (int32_t done = 0; done < count;) {
        const int32_t piece = std::min(length_, count - done);
        CopyPiece(input + done, output + done, piece);
        done += piece;
    }
}

void YDelayBuffer::ProcessInPlace(float* data, int32_t count) {
    if (requestedLength_ <= 0 || count <= 0) return;
    carry_.Reach(storage_.Data(), position_, count);
    int32_t piece = 1;
    if (count >= kLargePiece && length_ >= kLargePiece)
        piece = kLargePiece;
    else if (count >= kSmallPiece && length_ >= kSmallPiece)
        piece = kSmallPiece;
    if (piece == 1) {
        Exchange(data, data, count);
        return;
    }
    alignas(32) float delayed[kLargePiece];
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(piece, count - done);
        CopyPiece(data + done, delayed, n);
        Move(data + done, delayed, n);
        done += n;
    }
}

void YDelayBuffer::Clear() {
    carry_.Drop();
    // Only the length: the storage past it is never read before a longer
    // length rewrites it from the history, and a reserve that long lines
    // may use is megabytes the audio thread would otherwise fill (and fault
    // in where nothing touched it yet).
    std::fill(storage_.begin(), storage_.begin() + std::min(length_, storage_.GetCount()), 0.0f);
    position_ = 0;
}

void YDelayBuffer::Clear(int64_t written) {
    if (written >= length_ || position_ != static_cast<int32_t>(written) || carry_.IsPending()) {
        Clear();
        return;
    }
    std::fill(storage_.begin(), storage_.begin() + position_, 0.0f);
    position_ = 0;
}

void YDelayBuffer::Write(const float* input, int32_t count) {
    if (count <= 0 || length_ <= 0) return;
    carry_.Reach(storage_.Data(), position_, count);
    if (count >= length_) {
        Move(storage_.Data(), input + (count - length_), length_);
        position_ = 0;
        return;
    }
    float* ring = storage_.Data();
    const int32_t first = std::min(count, length_ - position_);
    Move(ring + position_, input, first);
    Move(ring, input + first, count - first);
    position_ = (position_ + count) % length_;
}

void YDelayBuffer::Read(int32_t offset, float* output, int32_t count) const {
    if (count <= 0 || length_ <= 0) return;
    int32_t start = position_ + offset;
    if (start < 0) start += length_;
    if (start >= length_) start -= length_;
    const float* ring = storage_.Data();
    const int32_t first = std::min(count, length_ - start);
    Move(output, ring + start, first);
    Move(output + first, ring, count - first);
}

const float* YDelayBuffer::Run(int32_t offset, int32_t count) const {
    if (count <= 0 || length_ <= 0) return nullptr;
    int32_t start = position_ + offset;
    if (start < 0) start += length_;
    if (start >= length_) start -= length_;
    return count <= length_ - start ? storage_.Data() + start : nullptr;
}

// ---------------------------------------------------------------- moving average

namespace {

// The running maxima of four values after `head` (in every lane), none of
// them NaN: a scan over the lanes shifted up by one and two, the freed
// lanes -inf. Each step keeps the earlier value on a tie, as the sample by
// sample step `head < a ? a : head` does, so the values are the same.
inline __m128 RunningMaxima(__m128 a, __m128 head) {
    const __m128 lowest = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    const __m128 low1 = _mm_and_ps(_mm_castsi128_ps(_mm_set_epi32(0, 0, 0, -1)), lowest);
    const __m128 low2 = _mm_and_ps(_mm_castsi128_ps(_mm_set_epi32(0, 0, -1, -1)), lowest);
    const __m128 p1 = _mm_max_ps(a, _mm_or_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a), 4)), low1));
    const __m128 p2 = _mm_max_ps(p1, _mm_or_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(p1), 8)), low2));
    return _mm_max_ps(p2, head);
}

// The ring's running sum after each sample of `in` (which may be `out`),
// as floats. The sum takes one addition per sample on its chain: the
// difference of two floats is made beside it (and is exact in double);
// runs up to the ring's wrap go without a branch per sample.
void RunningSums(float* ring, int32_t length, int32_t& position, double& sum, const float* in, float* out,
                 int32_t count) {
    double s = sum;
    int32_t at = position;
    for (int32_t i = 0; i < count;) {
        const int32_t run = std::min(count - i, length - at);
        float* r = ring + at;
        for (int32_t j = 0; j < run; ++j) {
            const float old = r[j];
            const float x = in[i + j];
            r[j] = x;
            s += static_cast<double>(x) - old;
            out[i + j] = static_cast<float>(s);
        }
        i += run;
        at += run;
        if (at == length) at = 0;
    }
    sum = s;
    position = at;
}

}  // namespace

void YMovingAverage::SetLength(double samples) {
    int32_t length = 1;
    if (std::isfinite(samples) && samples >= 2) length = static_cast<int32_t>(std::min<double>(samples, kMaxLength));
    if (length == ring_.GetCount()) return;
    const int32_t capacity = length < 9 ? length : lh::detail::ArrayPowerOfTwo(length);
    if (length <= reserved_) {
        ring_.SetCountKeepingStorage(length);
    } else if (length > ring_.GetCount()) {
        if (ring_.GetCapacity() < capacity) ring_.SetCapacity(capacity);
        ring_.SetCount(length);
    } else {
        ring_.SetCount(length);
        if (ring_.GetCapacity() != capacity) ring_.SetCapacity(capacity);
    }
    inverseLength_ = 1.0 / length;
    Reset();
}

void YMovingAverage::Reserve(int32_t maxLength) {
    maxLength = std::min(maxLength, kMaxLength);
    if (maxLength <= reserved_) return;
    const int32_t length = ring_.GetCount();
    ring_.SetCapacity(std::max(ring_.GetCapacity(), maxLength));
    // Growing within the capacity writes every value past the window: the
    // pages are mapped. A window as long as the reserve or longer keeps
    // every value it holds, as its running sum counts them.
    if (maxLength > length) {
        ring_.SetCount(maxLength);
        ring_.SetCountKeepingStorage(length);
    }
    reserved_ = maxLength;
}

void YMovingAverage::Reset() {
    position_ = 0;
    sum_ = 0;
    std::fill(ring_.begin(), ring_.end(), 0.0f);
}

bool YMovingAverage::CopyStateFrom(const YMovingAverage& other) {
    if (other.ring_.GetCount() != ring_.GetCount()) return false;
    std::copy(other.ring_.begin(), other.ring_.end(), ring_.begin());
    position_ = other.position_;
    sum_ = other.sum_;
    return true;
}

void YMovingAverage::Free() {
    position_ = 0;
    sum_ = 0;
    reserved_ = 0;
    ring_.Free();
}

void YMovingAverage::RecoverSum() {
    // A non-finite input makes the running sum non-finite for good; summing
    // the ring afresh (once per block, only then) recovers as soon as the
    // bad sample has left the window.
    double sum = 0;
    for (float v : ring_) sum += v;
    sum_ = sum;
}

void YMovingAverage::Process(const float* input, float* output, int32_t count) {
    const int32_t length = ring_.GetCount();
    if (count <= 0 || length == 0) return;
    RunningSums(ring_.Data(), length, position_, sum_, input, output, count);
    const float scale = static_cast<float>(inverseLength_);
    for (int32_t i = 0; i < count; ++i) output[i] = std::max(output[i] * scale, 0.0f);
    if (!std::isfinite(sum_)) RecoverSum();
}

void YMovingAverage::Push(const float* input, int32_t count) {
    const int32_t length = ring_.GetCount();
    if (count <= 0 || length == 0) return;
    float* ring = ring_.Data();
    if (count >= length) {
        Move(ring, input + (count - length), length);
        RecoverSum();
        position_ = 0;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const float old = ring[position_];
        ring[position_] = input[i];
        if (++position_ == length) position_ = 0;
        sum_ = sum_ + (static_cast<double>(input[i]) - old);
    }
    if (!std::isfinite(sum_)) RecoverSum();
}

void MovingRootMaximum(YMovingAverage& average, YSlidingMaximum& hold, float* b, int32_t count) {
    const int32_t length = average.ring_.GetCount();
    YSlidingMaximum::Pass window(hold);
    if (count <= 0 || length == 0 || !window.Valid()) return;
    float* ring = average.ring_.Data();
    const float scale = static_cast<float>(average.inverseLength_);
    // One pass, four samples a step: the running sum's four additions (its
    // only recursion, one addition a sample), the four roots of the means
    // and the hold's step run side by side, so the roots and the hold ride
    // in the shadow of the sum. The values are those of the three steps
    // one after the other: the sums in the same order, max(0, m) keeping a
    // NaN mean as std::max(m, 0) does, and the hold four at a time only
    // where no value (and not the running maximum) is NaN, where its scan
    // gives the sequential values.
    const __m128 factor = _mm_set1_ps(scale), zero = _mm_setzero_ps();
    double s = average.sum_;
    int32_t at = average.position_;
    const int32_t w = window.w_;
    float* values = window.values_;
    float* tails = window.tails_;
    const auto rootOf = [&](int32_t i) {
        const float old = ring[at];
        const float x = b[i];
        ring[at] = x;
        s += static_cast<double>(x) - old;
        if (++at == length) at = 0;
        return std::sqrt(std::max(static_cast<float>(s) * scale, 0.0f));
    };
    for (int32_t i = 0; i < count;) {
        int32_t p = window.p_;
        // Up to the ring's wrap, the cycle's end or the block's end.
        const int32_t run = std::min({count - i, length - at, w - p});
        float* y = b + i;
        float* kept = values + p;
        const float* tail = tails + p + 1;
        // The cycle's last value reads no tail: the whole cycle is its window.
        const int32_t open = p + run == w ? run - 1 : run;
        float head = window.head_;
        int32_t j = 0;
        if (p == 0 && open > 0) {
            // A new cycle starts from its first value.
            const float a = rootOf(i);
            kept[0] = a;
            head = a;
            y[0] = tail[0] < head ? head : tail[0];
            j = 1;
        }
        for (; j + 4 <= open; j += 4) {
            // The four new values in and the four old ones out of the ring
            // as vectors, their differences in double two a vector (each
            // exact as the scalar step makes it); only the four additions
            // to the sum go one at a time, in order. Written out: a loop
            // over four would store the sums and load them back as a
            // vector, which waits on the stores.
            const __m128 fresh = _mm_loadu_ps(y + j), stale = _mm_loadu_ps(ring + at);
            _mm_storeu_ps(ring + at, fresh);
            const __m128d d01 = _mm_sub_pd(_mm_cvtps_pd(fresh), _mm_cvtps_pd(stale));
            const __m128d d23 =
                _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(fresh, fresh)), _mm_cvtps_pd(_mm_movehl_ps(stale, stale)));
            const double s0 = s += _mm_cvtsd_f64(d01);
            const double s1 = s += _mm_cvtsd_f64(_mm_unpackhi_pd(d01, d01));
            const double s2 = s += _mm_cvtsd_f64(d23);
            const double s3 = s += _mm_cvtsd_f64(_mm_unpackhi_pd(d23, d23));
            at += 4;
            // Each sum rounded to float as the scalar step rounds it.
            const __m128 m = _mm_movelh_ps(_mm_cvtpd_ps(_mm_set_pd(s1, s0)), _mm_cvtpd_ps(_mm_set_pd(s3, s2)));
            const __m128 a = _mm_sqrt_ps(_mm_max_ps(zero, _mm_mul_ps(m, factor)));
            _mm_storeu_ps(kept + j, a);
            if (_mm_movemask_ps(_mm_cmpunord_ps(a, a)) == 0 && head == head) {
                const __m128 heads = RunningMaxima(a, _mm_set1_ps(head));
                _mm_storeu_ps(y + j, _mm_max_ps(heads, _mm_loadu_ps(tail + j)));
                head = _mm_cvtss_f32(_mm_shuffle_ps(heads, heads, _MM_SHUFFLE(3, 3, 3, 3)));
            } else {
                alignas(16) float roots[4];
                _mm_store_ps(roots, a);
                for (int32_t k = 0; k < 4; ++k) {
                    head = head < roots[k] ? roots[k] : head;
                    y[j + k] = tail[j + k] < head ? head : tail[j + k];
                }
            }
        }
        if (at == length) at = 0;
        for (; j < open; ++j) {
            const float a = rootOf(i + j);
            kept[j] = a;
            head = head < a ? a : head;
            y[j] = tail[j] < head ? head : tail[j];
        }
        if (open < run) {
            const float a = rootOf(i + open);
            kept[open] = a;
            head = p + open == 0 || head < a ? a : head;
            y[open] = head;
        }
        window.head_ = head;
        i += run;
        window.p_ = p + run;
        if (window.p_ == w) {
            // The sum waits in its object over the call: live across a call,
            // which may overwrite every vector register, it was kept in the
            // stack throughout, so that its one addition a sample waited on
            // a store and a load.
            average.sum_ = s;
            window.CloseCycle();
            s = average.sum_;
        }
    }
    average.sum_ = s;
    average.position_ = at;
    if (!std::isfinite(average.sum_)) average.RecoverSum();
}

// ---------------------------------------------------------------- sliding maximum

namespace {

// Whether any of the values is NaN, four at a time.
bool AnyNaN(const float* v, int32_t count) {
    __m128 unordered = _mm_setzero_ps();
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 a = _mm_loadu_ps(v + k);
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(a, a));
    }
    bool any = _mm_movemask_ps(unordered) != 0;
    for (; k < count; ++k) any = any || v[k] != v[k];
    return any;
}

// The running maxima of `head` and then v[0 .. count), each output the
// larger of its running maximum and tail[j], with v kept; returns the last
// running maximum. A maximum step takes the later value only when it is
// larger (a NaN value is passed over, a NaN maximum stays), so where no
// value is NaN four at a time as a scan give the sequential values.
float HoldRun(const float* v, float* kept, const float* tail, float* y, int32_t count, float head) {
    int32_t j = 0;
    if (count >= 8) {
        if (!AnyNaN(v, count) && head == head) {
            __m128 h = _mm_set1_ps(head);
            for (; j + 4 <= count; j += 4) {
                const __m128 a = _mm_loadu_ps(v + j);
                _mm_storeu_ps(kept + j, a);
                const __m128 heads = RunningMaxima(a, h);
                _mm_storeu_ps(y + j, _mm_max_ps(heads, _mm_loadu_ps(tail + j)));
                h = _mm_shuffle_ps(heads, heads, _MM_SHUFFLE(3, 3, 3, 3));
            }
            head = _mm_cvtss_f32(h);
        }
    }
    for (; j < count; ++j) {
        const float a = v[j];
        kept[j] = a;
        head = head < a ? a : head;
        y[j] = tail[j] < head ? head : tail[j];
    }
    return head;
}

}  // namespace

// Each position's maximum from there to the cycle's end, taking a value
// only when it is larger than the maximum after it (a NaN is passed over),
// a vector a step where no value of the cycle is NaN (HoldTailMaxima).
void YSlidingMaximum::Pass::CloseCycle() {
    HoldTailMaxima(values_, tails_, w_);
    p_ = 0;
}

void YSlidingMaximum::Pass::Run(float* x, int32_t count) {
    for (int32_t i = 0; i < count;) {
        const int32_t run = count - i < w_ - p_ ? count - i : w_ - p_;
        float head = p_ == 0 ? x[i] : head_;
        float* kept = values_ + p_;
        float* y = x + i;
        // The cycle's last value reads no tail: the whole cycle is its window.
        const int32_t open = p_ + run == w_ ? run - 1 : run;
        head = HoldRun(y, kept, tails_ + p_ + 1, y, open, head);
        if (open < run) {
            const float v = y[open];
            kept[open] = v;
            head = head < v ? v : head;
            y[open] = head;
        }
        head_ = head;
        i += run;
        p_ += run;
        if (p_ == w_) CloseCycle();
    }
}

void YSlidingMaximum::SetLength(uint32_t n, bool clear) {
    const uint32_t length = std::min(n >= 2 ? n : 1u, kMaxLength);
    if (length == windowLength && values.GetCount() == static_cast<int32_t>(length)) {
        if (clear) Clear();
        return;
    }
    writePosition = 0;
    if (length <= reserved) {
        values.SetCountKeepingStorage(static_cast<int32_t>(length));
        tailMaxima.SetCountKeepingStorage(static_cast<int32_t>(length));
    } else {
        values.SetCount(static_cast<int32_t>(length));
        tailMaxima.SetCount(static_cast<int32_t>(length));
    }
    windowLength = length;
    Clear();
}

void YSlidingMaximum::Reserve(uint32_t maxLength) {
    maxLength = std::min(maxLength, kMaxLength);
    if (maxLength <= reserved) return;
    for (YFloatArray* a : {&values, &tailMaxima}) {
        const int32_t count = a->GetCount();
        a->SetCapacity(std::max(a->GetCapacity(), static_cast<int32_t>(maxLength)));
        // Growing within the capacity writes every value past the window:
        // the pages are mapped. A longer window keeps what it holds.
        if (static_cast<int32_t>(maxLength) > count) {
            a->SetCount(static_cast<int32_t>(maxLength));
            a->SetCountKeepingStorage(count);
        }
    }
    reserved = maxLength;
}

void YSlidingMaximum::Clear() {
    writePosition = 0;
    std::fill(values.begin(), values.end(), 0.0f);
    // Nothing heard before the clear counts.
    std::fill(tailMaxima.begin(), tailMaxima.end(), kClearedMaximum);
    runningMaximum = kClearedMaximum;
}

void YSlidingMaximum::Release() {
    reserved = 0;
    values.Free();
    tailMaxima.Free();
    runningMaximum = -1.0f;
}

// ---------------------------------------------------------------- detector state

YDetectorState::YDetectorState() {
    movingAverage.SetLength(1.0);
    movingAverage.Reset();
    slidingMaximum.SetLength(1, false);
    slidingMaximum.Clear();
}

void YDetectorState::Release() {
    smoothingState = 0;
    level = 0;
    blockPeak = 0;
    attackCoefficient = 0;
    releaseCoefficient = 0;
    releaseTimeSamples = 0;
    fallingLog = 0;
    fallingLevel = -1.0;
    releaseTimeCounter = 0;
    settleFloor = -1.0;
    movingAverage.Free();
    slidingMaximum.Release();
    levelMeter.Free();
    gainMeter.Free();
}
