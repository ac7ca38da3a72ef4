#include "dsp/reverbnet/YReverbDelayLine.h"

#include "dsp/delay/YDelayBuffer.h"

#include <algorithm>
#include <cstring>

bool YReverbDelayLine::SetLength(int32_t n) {
    const int32_t length = std::max(n, 1);
    if (length == length_) {
        return false;
    }
    Linearize();
    const int32_t old = length_;
    // Growing value-initialises the new values: they start silent, and
    // written here (a worker builds the lines), the audio thread's first
    // writes (a take-over's history, the first blocks) take no page fault.
    if (length > storage_.GetCount()) storage_.SetCountWritten(length);
    ResampleLinear(storage_.Data(), old, length);
    if (length < old && length >= kGiveBackLength) {
        storage_.SetCount(length);
        storage_.SetCapacity(lh::detail::ArrayPowerOfTwo(length));
    }
    length_ = length;
    readPosition_ = 0;
    writePosition_ = 0;
    return true;
}

void YReverbDelayLine::TakeHistory(YReverbDelayLine& old) {
    if (storage_.GetCount() < length_ || old.storage_.GetCount() < old.length_) return;
    // A line still carrying its own history over gives all of it.
    old.FinishCarry();
    // An unchanged length keeps the ring and both positions.
    const bool same = old.length_ == length_;
    readPosition_ = same ? old.readPosition_ : 0;
    writePosition_ = same ? old.writePosition_ : 0;
    carry_.Begin(old.storage_.Data(), old.length_, old.writePosition_, length_, writePosition_);
}

void YReverbDelayLine::PlanHistory(const YReverbDelayLine& old, int64_t advance) {
    if (storage_.GetCount() < length_ || old.storage_.GetCount() < old.length_ || old.carry_.IsPending()) return;
    carry_.PlanLine(old.storage_.Data(), old.length_, old.writePosition_, advance, length_, storage_.Data());
}

void YReverbDelayLine::Linearize() {
    FinishCarry();
    const int32_t w = writePosition_;
    if (w == 0 || length_ == 0) {
        return;
    }
    std::rotate(storage_.begin(), storage_.begin() + w, storage_.begin() + length_);
    readPosition_ = ((readPosition_ - w) % length_ + length_) % length_;
    writePosition_ = 0;
}

namespace {

// Copies n values between the ring and a block, wrapping at the length;
// returns the advanced position.
template <bool kToRing>
int32_t Transfer(float* ring, int32_t length, int32_t position, float* block, int32_t n) {
    const int32_t first = std::min(n, length - position);
    float* at = ring + position;
    if (kToRing) {
        std::memcpy(at, block, sizeof(float) * first);
        std::memcpy(ring, block + first, sizeof(float) * (n - first));
    } else {
        std::memcpy(block, at, sizeof(float) * first);
        std::memcpy(block + first, ring, sizeof(float) * (n - first));
    }
    const int32_t next = position + n;
    return next >= length ? next - length : next;
}

}  // namespace

void YReverbDelayLine::ReadBlock(float* destination, int32_t n) {
    carry_.Reach(storage_.Data(), readPosition_, n);
    readPosition_ = Transfer<false>(storage_.Data(), length_, readPosition_, destination, n);
}

const float* YReverbDelayLine::ReadBlockView(float* destination, int32_t n) {
    if (n > length_ - readPosition_) {
        ReadBlock(destination, n);
        return destination;
    }
    carry_.Reach(storage_.Data(), readPosition_, n);
    const float* run = storage_.Data() + readPosition_;
    readPosition_ = readPosition_ + n == length_ ? 0 : readPosition_ + n;
    return run;
}

void YReverbDelayLine::WriteBlock(const float* source, int32_t n) {
    carry_.Reach(storage_.Data(), writePosition_, n);
    writePosition_ = Transfer<true>(storage_.Data(), length_, writePosition_, const_cast<float*>(source), n);
}

void YReverbDelayLine::Release() {
    carry_.Drop();
    storage_.Free();
    length_ = 0;
    writePosition_ = 0;
    readPosition_ = 0;
}
