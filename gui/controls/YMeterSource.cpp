/*
 * Turns blocks of samples into meter levels and, once a history has a length, into one display
 * value per pixel column. Samples enter through PushChannel or PushBlock; each finished column
 * passes through the virtual ProcessBlock, which sets the levels, and then PushHistory, which
 * converts the new level and appends it to a ring. The source variants override these steps and
 * the getters, so they must agree on what the stored level means: a reduction factor, a magnitude
 * or a range of audio. Levels are single relaxed values, while the rings are guarded by one busy
 * flag that sizing and copying wait for and a feed merely tries. SetChannelCount has to run before
 * feeding, since it makes the buffers the feed writes into.
 */
#include "gui/controls/YMeterSource.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "gui/controls/YTimeGraph.h"

namespace {

// The smallest power of two that holds the length, and 1 for a length of 0: 600 gives 1024.
int32_t RingCapacity(int32_t length) {
    int32_t capacity = 1;
    while (capacity < length) capacity *= 2;
    return capacity;
}

}  // namespace

// ---- the ring

void YMeterRing::Fill(float value) {
    for (int32_t i = 0; i < length_; ++i) MeterStore(values_[size_t(i)], value);
    MeterStore(write_, 0);
}

// Swapping with an empty vector gives the storage back, which clear() would not do.
void YMeterRing::Free() {
    std::vector<float>().swap(values_);
    MeterStore(length_, 0);
    MeterStore(write_, 0);
}

void YMeterRing::Resize(int32_t length, bool isStatic, float value) {
    length = std::max(length, 0);
    // An unchanged length keeps entries and write index as they are, even when the static mode
    // differs.
    if (length == length_) return;
    std::vector<float> next;
    next.reserve(size_t(RingCapacity(length)));
    int32_t write = 0;
    // Static columns keep their positions, so the index survives if it still fits: index 50 stays
    // 50 at a new length of 80 but becomes 0 at 40.
    if (isStatic) {
        next.assign(values_.begin(), values_.begin() + std::min(length_, length));
        next.resize(size_t(length), value);
        write = write_ >= length ? 0 : write_;
    } else {
        // Oldest first: the entry at the write index is the oldest.
        const int32_t keep = std::min(length_, length);
        // With length 4, write index 1 and entries e b c d, the order by age is b c d e. Shrinking
        // to 3 gives c d e; growing to 6 gives two fill values, then b c d e. Either way the
        // oldest entry stands at index 0, where the next Push writes.
        next.assign(size_t(length - keep), value);
        for (int32_t i = length_ - keep; i < length_; ++i) next.push_back(values_[size_t((write_ + i) % length_)]);
    }
    values_.swap(next);
    MeterStore(length_, length);
    MeterStore(write_, write);
}

void YMeterRing::MoveWriteIndex(int32_t p) {
    if (p < 0) return;
    if (length_ >= 1) {
        if (p < length_) {
            // Rotating left by (length + write - p) brings the entry at the old index to p. With
            // length 4, index 1 and p = 3 the shift is 2, so e b c d becomes c d e b and b, the
            // oldest, stands at 3. Adding the length keeps the shift from going negative.
            std::rotate(values_.begin(), values_.begin() + (length_ + write_ - p) % length_, values_.begin() + length_);
        } else {
            Free();
        }
    }
    // Stored after Free, which zeroes the index. A ring without entries thus remembers p, and a
    // later static Resize keeps it if it fits the new length.
    MeterStore(write_, p);
}

void YMeterRing::Push(float value) {
    // A write index left past a freed ring (MoveWriteIndex) writes nothing.
    if (length_ < 1) return;
    // The write index is both the next slot and the oldest entry, so a full ring overwrites its
    // oldest value and wraps: at length 4, index 3 is followed by 0.
    const int32_t w = write_ < length_ ? write_ : 0;
    MeterStore(values_[size_t(w)], value);
    MeterStore(write_, (w + 1) % length_);
}

int32_t YMeterRing::CopyTo(std::vector<float>& out) const {
    out.resize(size_t(length_));
    for (int32_t i = 0; i < length_; ++i) out[size_t(i)] = At(i);
    return GetWriteIndex();
}

// ---- level records

void YMeterLevel::SetRate(double rate) {
    // At 48000 Hz the factor is exp(-1/4800) per sample, so the squared peak falls to 1/e in 4800
    // samples. A rate near 0 would divide by zero; it gets decay 0, and the peak then drops at the
    // next column.
    const double d = std::fabs(0.1 * rate) >= 1e-10 ? std::exp(-10.0 / rate) : 0.0;
    decay = d;
    attack = d == 0.0 ? 1.0 : 1.0 - d;
    holdLength = int32_t(2.0 * rate);
}

void YMeterLevel::Reset(double maximumValue) {
    MeterStore(squaredPeak, 0.0);
    MeterStore(heldPeak, 0.0);
    holdCount = 0;
    MeterStore(maximum, maximumValue);
}

// The peak rises at once and falls by decay to the power n, so one call over n samples decays as
// far as n calls over one sample. `shown` may be lower than x, which limits the bar but not the
// hold or the maximum.
void YMeterLevel::Accumulate(double x, int32_t n, double shown) {
    MeterStore(maximum, std::max(maximum, x));
    MeterStore(squaredPeak, std::max(shown * shown, std::pow(decay, double(n)) * squaredPeak));
    holdCount += n;
    // The count includes this column. When the hold has run out, x is taken even if it is lower
    // than the held peak, and the count starts again.
    if (x > heldPeak || holdCount >= holdLength) {
        MeterStore(heldPeak, x);
        holdCount = 0;
    }
}

// ---- the stock source

void YMeterSource::UpdateFromBlocks(const float* const* blocks, int32_t samples, int32_t channels) {
    if (blocks == nullptr) return;
    float level = 0.0f;
    for (int32_t c = 0; c < channels; ++c) level = std::max(level, GetChannelLevel(c, blocks[c], samples));
    StoreLevel(level);
}

float YMeterSource::GetChannelLevel(int32_t, const float* block, int32_t samples) const {
    // A missing buffer answers with the stored level, so in UpdateFromBlocks such a channel keeps
    // the result from falling below the previous level.
    if (block == nullptr) return GetLevel();
    float peak = 0.0f;
    for (int32_t i = 0; i < samples; ++i) peak = std::max(peak, std::fabs(block[i]));
    return peak;
}

bool YMeterSource::IsHistoryStatic() const { return owner_ != nullptr && owner_->IsHistoryStatic(); }

// At least 1, so that PushBlock can always finish a column; without an owner each sample is a
// column of its own.
int32_t YMeterSource::ColumnWidth() const {
    const int32_t width = owner_ != nullptr ? owner_->GetSamplesPerPixel() : 1;
    return std::max(1, width);
}

// Set the owner first: the column buffers get its current width, and PushBlock never gathers wider
// columns than these buffers hold. With no owner yet, that room is one sample per channel.
void YMeterSource::SetChannelCount(int32_t count, double rate) {
    count = std::max(count, 0);
    rate_ = rate;
    overall_.SetRate(rate);
    {
        HistoryHold hold(*this);
        // A freed overall ring sends PushBlock down its path without history until ResizeHistory
        // gives the ring a length again.
        if (overall_.ring.GetWriteIndex() > 0) overall_.ring.Free();
        columnFill_ = 0;
        channels_.resize(size_t(count));
        for (YMeterLevel& c : channels_) {
            c.SetRate(rate);
            if (c.ring.GetWriteIndex() > 0) c.ring.Free();
        }
    }
    staged_.resize(size_t(count));
    // Reserving here is what lets PushChannel resize the staging buffers on the audio thread
    // without allocating.
    for (std::vector<float>& s : staged_) s.reserve(size_t(kMaxStaged));
    stagedTable_.assign(size_t(count), nullptr);
    column_.resize(size_t(count));
    for (std::vector<float>& c : column_) c.resize(size_t(ColumnWidth()));
    columnTable_.assign(size_t(count), nullptr);
}

void YMeterSource::Reset() {
    overall_.Reset(rest_);
    for (YMeterLevel& c : channels_) c.Reset(rest_);
}

// Every ring changes under one hold, so that a column lands in all of them
// or in none.
void YMeterSource::ClearHistory() {
    HistoryHold hold(*this);
    FillRings();
}

void YMeterSource::SetHistoryLength(int32_t n) {
    HistoryHold hold(*this);
    // columnFill_ belongs to the feeding thread, so the restart is passed as a flag that the next
    // PushBlock takes and clears.
    restartColumn_.store(true, std::memory_order_relaxed);
    MoveRings(n);
}

void YMeterSource::ResizeHistory(int32_t length) {
    HistoryHold hold(*this);
    ResizeRings(length, IsHistoryStatic());
}

// This hook and the two below run while the caller has the histories held. The hold is not
// recursive: an override that takes a HistoryHold itself would wait forever.
void YMeterSource::FillRings() {
    overall_.ring.Fill(rest_);
    for (YMeterLevel& c : channels_) c.ring.Fill(rest_);
}

void YMeterSource::MoveRings(int32_t n) {
    overall_.ring.MoveWriteIndex(n);
    for (YMeterLevel& c : channels_) c.ring.MoveWriteIndex(n);
}

// Just the overall ring gets a length. PushHistory writes no channel ring, so ResizeHistory leaves
// those as they are.
void YMeterSource::ResizeRings(int32_t length, bool isStatic) { overall_.ring.Resize(length, isStatic, rest_); }

// A level of 1 shows as 1 and 0.1 as 0. The lower bound keeps the logarithm finite for 0, which
// comes out as -19.
double YMeterSource::LevelToDisplay(double x) const { return std::log10(std::max(x, 1e-20)) + 1.0; }

double YMeterSource::ReductionToDisplay(double x) const {
    const double floor = owner_ != nullptr ? double(owner_->GetLevelFloor()) : -40.0;
    // With a floor of -40, a gain of 1 gives 1, 0.1 gives (20 - 40) / -40 = 0.5 and 0.01 gives 0.
    return (-20.0 * std::log10(std::max(x, 1e-20)) + floor) / floor;
}

namespace {

// Converts a stored reduction factor back to a gain: 4 becomes 0.25. Factors below 1 count as 1,
// so a freshly reset record, whose peak is 0, reads as no reduction.
double Gain(double factor) { return 1.0 / std::clamp(factor, 1.0, 1e10); }

}  // namespace

double YMeterSource::GetValue() const { return Gain(GetInnerLevel()); }
// The greatest held factor is the smallest gain. It is taken from the channels because
// ProcessBlock does not write the overall record's held peak.
double YMeterSource::GetHold() const {
    double most = 0.0;
    for (const YMeterLevel& c : channels_) most = std::max(most, MeterLoad(c.heldPeak));
    return Gain(most);
}
double YMeterSource::GetMaximum() const { return Gain(MeterLoad(overall_.maximum)); }
// -1 marks a channel that does not exist; a real gain is above 0, so the two cannot be confused.
double YMeterSource::GetChannelValue(int32_t channel) const {
    return HasChannel(channel) ? Gain(std::sqrt(MeterLoad(Channel(channel).squaredPeak))) : -1.0;
}
double YMeterSource::GetChannelHold(int32_t channel) const {
    return HasChannel(channel) ? Gain(MeterLoad(Channel(channel).heldPeak)) : -1.0;
}
double YMeterSource::GetChannelMaximum(int32_t channel) const {
    return HasChannel(channel) ? Gain(MeterLoad(Channel(channel).maximum)) : -1.0;
}

double YMeterSource::GetInnerLevel() const { return std::sqrt(MeterLoad(overall_.squaredPeak)); }
double YMeterSource::GetOuterLevel() const { return MeterLoad(overall_.heldPeak); }
// Replaces the overall level without any decay, so it follows each column directly; the decaying
// peaks are the channels' own. The maximum rises here as well.
void YMeterSource::SetInnerLevel(double x) {
    MeterStore(overall_.squaredPeak, x * x);
    MeterStore(overall_.maximum, std::max(overall_.maximum, x));
}
void YMeterSource::SetOuterLevel(double x) { MeterStore(overall_.heldPeak, x); }

const YMeterRing* YMeterSource::HistoryRing(int32_t which) const { return which == 0 ? &overall_.ring : nullptr; }

bool YMeterSource::GetHistory(int32_t which, std::vector<float>& out, int32_t& index) const {
    std::vector<float>* const outs[1] = {&out};
    return GetHistories(which, 1, outs, &index) == 1;
}

// The histories are counted from `first` up to the first one the source lacks; entries of out and
// index beyond the returned number stay untouched.
int32_t YMeterSource::GetHistories(int32_t first, int32_t count, std::vector<float>* const* out, int32_t* index) const {
    int32_t n = 0;
    while (n < count && HistoryRing(first + n) != nullptr) ++n;
    if (n == 0) return 0;
    // One hold spans all the copies, so the rings match column for column. A feed that finishes a
    // column meanwhile leaves it out of the history.
    HistoryHold hold(*this);
    const bool isStatic = IsHistoryStatic();
    for (int32_t i = 0; i < n; ++i) {
        index[i] = HistoryRing(first + i)->CopyTo(*out[i]);
        if (isStatic) index[i] = 0;
    }
    return n;
}

// Acquire here pairs with the release that ends a feed's write or another hold, so the ring
// contents are visible once the flag is won.
YMeterSource::HistoryHold::HistoryHold(const YMeterSource& source) : source_(source) {
    // A feed holds the histories for one column's write at most.
    while (source_.historyBusy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
}

YMeterSource::HistoryHold::~HistoryHold() { source_.historyBusy_.store(false, std::memory_order_release); }

// Channels must arrive in order with the same count: the last one triggers PushBlock, and its
// count is applied to every staged buffer.
void YMeterSource::PushChannel(int32_t channel, const float* samples, int32_t count) {
    const int32_t channels = GetChannelCount();
    if (!HasChannel(channel) || count < 1) return;
    if (channels == 1) {
        // One channel hands the caller's samples on as they are.
        const float* table[1] = {samples};
        PushBlock(samples != nullptr ? table : nullptr, count, 1);
        return;
    }
    std::vector<float>& staged = staged_[size_t(channel)];
    // Staging takes at most kMaxStaged samples per call, the room reserved at set-up; a single
    // channel bypasses staging and has no such limit.
    const int32_t k = std::min(count, kMaxStaged);
    staged.resize(size_t(k));  // within the room reserved at set-up
    if (samples != nullptr) std::copy(samples, samples + k, staged.begin());
    stagedTable_[size_t(channel)] = staged.data();
    if (channel == channels - 1) {
        PushBlock(samples != nullptr ? stagedTable_.data() : nullptr, k, channels);
    }
}

void YMeterSource::PushBlock(const float* const* blocks, int32_t count, int32_t channels) {
    channels = std::min(channels, GetChannelCount());
    if (count < 1 || channels < 0) return;
    if (restartColumn_.load(std::memory_order_relaxed) && restartColumn_.exchange(false, std::memory_order_relaxed)) {
        columnFill_ = 0;
    }
    // Without a history there is no need for columns: the whole block updates the levels in one
    // step.
    if (overall_.ring.GetLength() < 1) {
        ProcessBlock(blocks, count, channels);
        return;
    }
    // Columns as wide as the owner's, within the room made at set-up.
    const int32_t width = std::min(ColumnWidth(), channels >= 1 ? int32_t(column_[0].size()) : ColumnWidth());
    int32_t at = 0;
    while (at < count) {
        // With a width of 100, a block of 250 gives two columns and 50 samples left over; the next
        // 250 complete that column and give two more. The lower bound of 1 keeps the loop moving
        // when the owner's width has shrunk below what is already gathered.
        const int32_t a = std::max(1, std::min(count - at, width - columnFill_));
        const float* const* column = nullptr;
        if (a == width) {
            // A whole aligned column is read where it stands.
            for (int32_t c = 0; c < channels; ++c)
                columnTable_[size_t(c)] = blocks != nullptr && blocks[c] != nullptr ? blocks[c] + at : nullptr;
            column = blocks != nullptr ? columnTable_.data() : nullptr;
        } else {
            for (int32_t c = 0; c < channels; ++c) {
                float* to = column_[size_t(c)].data() + columnFill_;
                if (blocks != nullptr && blocks[c] != nullptr) {
                    std::copy(blocks[c] + at, blocks[c] + at + a, to);
                } else {
                    // A column can mix samples from blocks with and without data, so a missing
                    // stretch is written out as resting values.
                    std::fill(to, to + a, rest_);
                }
                columnTable_[size_t(c)] = column_[size_t(c)].data();
            }
            column = columnTable_.data();
        }
        columnFill_ += a;
        at += a;
        if (columnFill_ >= width) {
            // ProcessBlock must come first, since PushHistory appends the level it has just set.
            ProcessBlock(column, width, channels);
            PushHistory();
            columnFill_ = 0;
        }
    }
}

// The samples are gains, so the smallest one is the strongest reduction in the column.
float YMeterSource::ComputeChannel(int32_t, const float* block, int32_t count) const {
    if (block == nullptr || count < 1) return rest_;
    return *std::min_element(block, block + count);
}

void YMeterSource::AccumulateChannel(int32_t channel, double x, int32_t n) {
    if (!HasChannel(channel)) return;
    // Gains within 0.00001 of 1 count as no reduction. A gain of 0.5 becomes the factor 2, and the
    // lower clamp limits the factor to 100000 for gains of 0 or below.
    if (x > 0.99999) x = 1.0;
    const double g = 1.0 / std::clamp(x, 1e-5, 1.0);
    // The bar stops at 40 dB of reduction; the hold and the maximum do not.
    ChannelRecord(channel).Accumulate(g, n, std::min(g, 100.0));
}

double YMeterSource::AccumulateColumn(const float* const* blocks, int32_t count, int32_t channels, bool smallest) {
    double overall = 0.0;
    for (int32_t c = 0; c < channels; ++c) {
        const double x = ComputeChannel(c, blocks != nullptr ? blocks[c] : nullptr, count);
        AccumulateChannel(c, x, count);
        // The first channel seeds the result; starting the minimum from 0 would hide every
        // positive gain.
        overall = c == 0 ? x : smallest ? std::min(overall, x) : std::max(overall, x);
    }
    return overall;
}

void YMeterSource::ProcessBlock(const float* const* blocks, int32_t count, int32_t channels) {
    const double least = channels >= 1 ? AccumulateColumn(blocks, count, channels, true) : 1.0;
    // The factor stays within 1 to 100000. No channels, or gains above 1, give 1.
    SetInnerLevel(1.0 / std::max(std::min(least, 1.0), 1e-5));
}

void YMeterSource::PushHistory() {
    // Computed before the histories are taken, so that they are busy just for the write itself.
    const float v = float(ReductionToDisplay(GetValue()));
    WriteHistory([&] { overall_.ring.Push(v); });
}

void YMeterSource::BlockRange(const float* const* blocks, int32_t count, int32_t channels, float& least, float& most) {
    least = most = 0.0f;
    // The first channel sets both ends, so a range lying wholly above or below 0 is not widened to
    // include it.
    bool first = true;
    for (int32_t c = 0; c < channels; ++c) {
        const float* x = blocks != nullptr ? blocks[c] : nullptr;
        if (x == nullptr || count < 1) {
            // No data: zeros.
            least = first ? 0.0f : std::min(least, 0.0f);
            most = first ? 0.0f : std::max(most, 0.0f);
        } else {
            const auto [lo, hi] = std::minmax_element(x, x + count);
            least = first ? *lo : std::min(least, *lo);
            most = first ? *hi : std::max(most, *hi);
        }
        first = false;
    }
}

// ---- peak source

void YPeakMeterSource::UpdateFromBlocks(const float* const* blocks, int32_t samples, int32_t channels) {
    if (channels <= 0) {
        StoreLevel(0.0f);
        return;
    }
    // Seeding from channel 0 rather than 0 lets a block of negative samples give a negative level.
    // A null table still visits the channels, each of which answers with the stored level.
    float level = GetChannelLevel(0, blocks != nullptr ? blocks[0] : nullptr, samples);
    for (int32_t c = 1; c < channels; ++c)
        level = std::max(level, GetChannelLevel(c, blocks != nullptr ? blocks[c] : nullptr, samples));
    StoreLevel(level);
}

float YPeakMeterSource::GetChannelLevel(int32_t, const float* block, int32_t samples) const {
    if (block == nullptr || samples <= 0) return GetLevel();
    float peak = block[0];
    for (int32_t i = 1; i < samples; ++i) peak = std::max(peak, block[i]);
    return peak;
}

// ---- level and linear sources

double YLevelMeterSource::LevelToDisplay(double x) const { return std::log10(std::max(x, 1e-20)) / 4.0 + 1.0; }
double YLevelMeterSource::GetValue() const { return GetInnerLevel(); }
double YLevelMeterSource::GetHold() const {
    // Held peaks are magnitudes here, so the greatest is used as it stands, without the inversion
    // to a gain.
    double most = 0.0;
    for (int32_t c = 0; c < GetChannelCount(); ++c) most = std::max(most, MeterLoad(Channel(c).heldPeak));
    return most;
}
double YLevelMeterSource::GetMaximum() const { return MeterLoad(Overall().maximum); }
double YLevelMeterSource::GetChannelValue(int32_t channel) const {
    return HasChannel(channel) ? std::sqrt(MeterLoad(Channel(channel).squaredPeak)) : -1.0;
}
double YLevelMeterSource::GetChannelHold(int32_t channel) const {
    return HasChannel(channel) ? MeterLoad(Channel(channel).heldPeak) : -1.0;
}
double YLevelMeterSource::GetChannelMaximum(int32_t channel) const {
    return HasChannel(channel) ? MeterLoad(Channel(channel).maximum) : -1.0;
}

float YLevelMeterSource::ComputeChannel(int32_t, const float* block, int32_t count) const {
    if (count < 1) return 0.0f;
    if (block == nullptr) return GetRestingValue();
    float most = 0.0f;
    for (int32_t i = 0; i < count; ++i) most = std::max(most, std::fabs(block[i]));
    return most;
}

void YLevelMeterSource::AccumulateChannel(int32_t channel, double x, int32_t n) {
    // Bar and hold get the same magnitude; there is no cap as in the stock source.
    if (HasChannel(channel)) ChannelRecord(channel).Accumulate(x, n, x);
}

void YLevelMeterSource::ProcessBlock(const float* const* blocks, int32_t count, int32_t channels) {
    // The loudest channel gives the overall level; with no channels it is 0.
    SetInnerLevel(AccumulateColumn(blocks, count, channels, false));
}

void YLevelMeterSource::PushHistory() {
    // LevelToDisplay is virtual, which is how the linear source changes its history's axis by
    // overriding that one method.
    const float v = float(LevelToDisplay(GetValue()));
    WriteHistory([&] { OverallRecord().ring.Push(v); });
}

double YLinearMeterSource::LevelToDisplay(double x) const { return x; }

// ---- history source

YHistorySource::YHistorySource() : YMeterSource(0.0f) {}

YHistorySource::~YHistorySource() {
    // The second ring goes before the stock source's own records.
    ring2_.Free();
}

void YHistorySource::SetChannelCount(int32_t count, double rate) {
    YMeterSource::SetChannelCount(count, rate);
    decay_ = std::fabs(0.1 * rate) >= 1e-10 ? std::exp(-10.0 / rate) : 0.0;
    attack_ = 1.0 - decay_;
    holdLength_ = int32_t(2.0 * rate);
    // Taken after the stock set-up has released its own hold; nesting the two would never return.
    HistoryHold hold(*this);
    if (ring2_.GetWriteIndex() > 0) ring2_.Free();
}

void YHistorySource::Reset() {
    YMeterSource::Reset();
    // The two levels live in fields of their own rather than in the overall record, so the stock
    // Reset does not reach them.
    MeterStore(last_, double(GetRestingValue()));
    MeterStore(inner_, 0.0);
    MeterStore(outer_, 0.0);
}

void YHistorySource::FillRings() {
    YMeterSource::FillRings();
    ring2_.Fill(GetRestingValue());
}

void YHistorySource::MoveRings(int32_t n) {
    YMeterSource::MoveRings(n);
    ring2_.MoveWriteIndex(n);
}

void YHistorySource::ResizeRings(int32_t length, bool isStatic) {
    YMeterSource::ResizeRings(length, isStatic);
    // The outer levels' ring follows the inner levels' one: both are drawn
    // column for column.
    ring2_.Resize(length, isStatic, GetRestingValue());
}

double YHistorySource::LevelToDisplay(double x) const { return x; }
double YHistorySource::GetInnerLevel() const { return std::sqrt(MeterLoad(inner_)); }
double YHistorySource::GetOuterLevel() const { return std::sqrt(MeterLoad(outer_)); }
// Unlike the stock setter this leaves the overall maximum alone. Squaring loses the sign, which is
// harmless for the non-negative levels SetBlockRange passes.
void YHistorySource::SetInnerLevel(double x) { MeterStore(inner_, x * x); }
void YHistorySource::SetOuterLevel(double x) { MeterStore(outer_, x * x); }

const YMeterRing* YHistorySource::HistoryRing(int32_t which) const {
    // Index 1 is the outer levels' ring; 0 and unknown indices go to the stock source, which
    // answers null for the latter.
    return which == 1 ? &ring2_ : YMeterSource::HistoryRing(which);
}

void YHistorySource::ProcessBlock(const float* const* blocks, int32_t count, int32_t channels) {
    float least = 0.0f, most = 0.0f;
    BlockRange(blocks, count, channels, least, most);
    SetBlockRange(least, most);
}

void YHistorySource::SetBlockRange(double least, double most) {
    // A range of 0.2 to 0.6 gives inner 0.2 and outer 0.6; -0.8 to -0.1 gives 0.1 and 0.8; -0.3 to
    // 0.5 crosses 0 and gives 0 and 0.5. least must not exceed most.
    const double inner = most >= 0.0 ? std::max(0.0, least) : -most;
    const double outer = most >= 0.0 && most > -least ? most : -least;
    SetInnerLevel(inner);
    SetOuterLevel(outer);
}

void YHistorySource::PushHistory() {
    const float a = float(LevelToDisplay(GetInnerLevel()));
    const float b = float(LevelToDisplay(GetOuterLevel()));
    // Both values go in under one try, so a busy moment skips the column in both rings and they
    // stay in step.
    WriteHistory([&] {
        OverallRecord().ring.Push(a);
        ring2_.Push(b);
    });
}
