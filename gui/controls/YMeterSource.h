#pragma once
// Meter value sources: what a processing object feeds block by block on the
// audio thread and a display reads on the GUI thread. A source keeps per
// channel a decaying squared peak, a held peak with its hold count, a
// running maximum and a ring of display values (one per pixel column), and
// the same overall. Blocks are gathered into pixel columns of the owning
// time graph's width; each column updates the levels and, once a display
// has asked for a history, appends one display value to the ring.
//
// Threads: SetChannelCount, Reset and the history's sizing run on the
// set-up or GUI thread (they allocate); feeding (PushChannel, PushBlock,
// ProcessBlock, AccumulateChannel, PushHistory) runs on the audio thread
// and allocates nothing and never waits; the getters and GetHistory run on
// any thread without a lock. A ring being sized or copied is skipped by a
// feed for that column rather than waited for. SetChannelCount must not run
// while blocks feed the source (the owner formats its sources at set-up).
#include <atomic>
#include <cstdint>
#include <vector>

class YTimeGraph;

// A value read on one thread while another writes it: relaxed single loads
// and stores (a reader may see a value one column old, never a torn one).
template <typename T>
inline T MeterLoad(const T& value) {
    return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}
template <typename T>
inline void MeterStore(T& value, T x) {
    std::atomic_ref<T>(value).store(x, std::memory_order_relaxed);
}

// A ring of display values with its write index.
class YMeterRing {
public:
    int32_t GetLength() const { return MeterLoad(length_); }
    int32_t GetWriteIndex() const { return MeterLoad(write_); }
    float At(int32_t i) const { return MeterLoad(values_[size_t(i)]); }
    // Every entry the value, the write index 0. Allocates nothing.
    void Fill(float value);
    // No entries. Frees the storage.
    void Free();
    // A new length: a static ring keeps its columns (a write index past the
    // end goes to 0; growing appends the value, shrinking cuts the end); a
    // scrolling ring keeps its newest entries in order at the end, growth
    // filled with the value before them, write index 0. Allocates.
    void Resize(int32_t length, bool isStatic, float value);
    // Moves the write index to p keeping the entry at the old index at p
    // (the newest entries stay in order before it); p at or past the length
    // frees the ring; p < 0 changes nothing. Allocates nothing.
    void MoveWriteIndex(int32_t p);
    // Appends one value; a ring without entries takes none.
    // audio thread; allocates nothing; never waits
    void Push(float value);
    // A copy of the entries; returns the write index.
    int32_t CopyTo(std::vector<float>& out) const;

private:
    std::vector<float> values_;
    int32_t length_ = 0;
    int32_t write_ = 0;
};

// One channel's (or the whole source's) level record.
struct YMeterLevel {
    double squaredPeak = 0.0;
    // Per-sample factors of the peak's fall and the inverse of it.
    double decay = 0.9961013694701175;
    double attack = 0.0038986305298824853;
    double heldPeak = 0.0;
    int32_t holdCount = 0;
    int32_t holdLength = 256;
    double maximum = 0.0;
    YMeterRing ring;

    // Factors for a rate: a 0.1 s time constant and a two-second hold.
    void SetRate(double rate);
    // Squared peak and hold zeroed, the maximum set to `maximum`.
    void Reset(double maximum);
    // A column's value x over n samples: the squared peak decays over the
    // n samples and jumps to shown² at once, the hold takes x when it
    // exceeds the held peak or the hold has run out.
    void Accumulate(double x, int32_t n, double shown);
};

// The stock source shows gain reduction: a channel's value is the smallest
// gain of its column, kept as the reduction factor 1/gain (at least 1),
// shown on a 20 dB scale.
class YMeterSource {
public:
    // The largest block a source stages channel by channel.
    static constexpr int32_t kMaxStaged = 8192;

    explicit YMeterSource(float restingValue = 1.0f) : rest_(restingValue) {}
    virtual ~YMeterSource() = default;
    YMeterSource(const YMeterSource&) = delete;
    YMeterSource& operator=(const YMeterSource&) = delete;

    // One block of `channels` buffers (null: none, the stored level stays).
    // audio thread; allocates nothing; never waits
    virtual void UpdateFromBlocks(const float* const* blocks, int32_t samples, int32_t channels);
    // The level of one channel's block, the stored level without one.
    // audio thread; allocates nothing; never waits
    virtual float GetChannelLevel(int32_t channel, const float* block, int32_t samples) const;
    // Any thread; allocates nothing; never waits
    float GetLevel() const { return level_.load(std::memory_order_relaxed); }

    // The owner whose column width the source gathers blocks to.
    void SetOwner(const YTimeGraph* owner) { owner_ = owner; }
    const YTimeGraph* GetOwner() const { return owner_; }
    float GetRestingValue() const { return rest_; }
    int32_t GetChannelCount() const { return int32_t(channels_.size()); }
    double GetSampleRate() const { return rate_; }

    // Channel count and rate: the level factors for the rate, a history
    // that was written freed, staging room for the channels and a column.
    // set-up thread; allocates
    virtual void SetChannelCount(int32_t count, double rate);
    // Levels and holds zeroed, maxima at the resting value.
    virtual void Reset();
    // Every history at the resting value, write indices 0.
    virtual void ClearHistory();
    // Moves the write index (see YMeterRing::MoveWriteIndex); also restarts
    // the column being gathered.
    virtual void SetHistoryLength(int32_t n);
    // The number of columns a display wants (see YMeterRing::Resize; static
    // when the owner's history is). GUI thread; allocates
    virtual void ResizeHistory(int32_t length);
    // The value a level shows as on the display's axis: log10(x) + 1.
    virtual double LevelToDisplay(double x) const;
    // The history's axis for a gain: (-20 log10(x) + F) / F, F the owner's
    // level floor in dB.
    virtual double ReductionToDisplay(double x) const;

    // The overall level as a gain (1 / factor) and the channels' records.
    virtual double GetValue() const;
    virtual double GetHold() const;
    virtual double GetMaximum() const;
    virtual double GetChannelValue(int32_t channel) const;
    virtual double GetChannelHold(int32_t channel) const;
    virtual double GetChannelMaximum(int32_t channel) const;
    // The overall level (stored squared) and the overall held level.
    virtual double GetInnerLevel() const;
    virtual double GetOuterLevel() const;
    virtual void SetInnerLevel(double x);
    virtual void SetOuterLevel(double x);
    // A copy of history `which` (0 only here) and its write index; 0 as the
    // index for a static history (the columns stand where they were drawn).
    // Returns false for a history the source does not have.
    bool GetHistory(int32_t which, std::vector<float>& out, int32_t& index) const;
    // Copies of the histories first .. first + count - 1 taken at one moment
    // (no column lands between them) into *out[i] and index[i]; returns how
    // many of them the source has, from the first on.
    int32_t GetHistories(int32_t first, int32_t count, std::vector<float>* const* out, int32_t* index) const;

    // Feeding, audio thread; allocates nothing; never waits.
    // One channel's samples (null: the resting value); the last channel
    // hands the gathered block on.
    void PushChannel(int32_t channel, const float* samples, int32_t count);
    // A block of buffers (null: the resting value), gathered into columns.
    void PushBlock(const float* const* blocks, int32_t count, int32_t channels);
    // One column: each channel's value accumulated, then the overall one.
    virtual void ProcessBlock(const float* const* blocks, int32_t count, int32_t channels);
    // Appends the overall value to the history.
    virtual void PushHistory();
    // A channel's value for a column.
    virtual float ComputeChannel(int32_t channel, const float* block, int32_t count) const;
    // A channel's column value over n samples into its record.
    virtual void AccumulateChannel(int32_t channel, double x, int32_t n);

    // The overall record and a channel's (no bounds test). Any thread.
    const YMeterLevel& Overall() const { return overall_; }
    const YMeterLevel& Channel(int32_t channel) const { return channels_[size_t(channel)]; }

protected:
    void StoreLevel(float level) { level_.store(level, std::memory_order_relaxed); }
    YMeterLevel& OverallRecord() { return overall_; }
    YMeterLevel& ChannelRecord(int32_t channel) { return channels_[size_t(channel)]; }
    bool HasChannel(int32_t channel) const { return channel >= 0 && channel < GetChannelCount(); }
    bool IsHistoryStatic() const;
    // History `which`'s ring, null for one the source does not have.
    virtual const YMeterRing* HistoryRing(int32_t which) const;
    // The rings' changes behind ClearHistory, SetHistoryLength and
    // ResizeHistory, run with the histories held; a source with rings of
    // its own changes them here too.
    virtual void FillRings();
    virtual void MoveRings(int32_t n);
    virtual void ResizeRings(int32_t length, bool isStatic);
    // Runs `write` on the histories unless a reader or a sizing holds them
    // (the column's history is then skipped). audio thread; never waits
    template <typename Write>
    void WriteHistory(Write&& write) {
        if (historyBusy_.exchange(true, std::memory_order_acquire)) return;
        write();
        historyBusy_.store(false, std::memory_order_release);
    }
    // Holds the histories for a sizing or a copy, waiting for a feed's
    // one-column write at most.
    class HistoryHold {
    public:
        explicit HistoryHold(const YMeterSource& source);
        ~HistoryHold();
        HistoryHold(const HistoryHold&) = delete;
        HistoryHold& operator=(const HistoryHold&) = delete;

    private:
        const YMeterSource& source_;
    };
    // Each channel's value of a column accumulated; returns the smallest or
    // the greatest of them.
    double AccumulateColumn(const float* const* blocks, int32_t count, int32_t channels, bool smallest);
    // The least and greatest sample over the column's channels (a missing
    // buffer counts as zeros).
    static void BlockRange(const float* const* blocks, int32_t count, int32_t channels, float& least, float& most);

private:
    int32_t ColumnWidth() const;

    std::atomic<float> level_{0.0f};
    float rest_;
    const YTimeGraph* owner_ = nullptr;
    double rate_ = 0.0;
    YMeterLevel overall_;
    std::vector<YMeterLevel> channels_;
    // Channel by channel staging, and the column being gathered.
    std::vector<std::vector<float>> staged_;
    std::vector<const float*> stagedTable_;
    bool stagedNull_ = false;
    std::vector<std::vector<float>> column_;
    std::vector<const float*> columnTable_;
    int32_t columnFill_ = 0;
    // Set by a move of the write index: the next feed starts a new column.
    std::atomic<bool> restartColumn_{false};
    mutable std::atomic<bool> historyBusy_{false};
};

// A source whose level is the largest sample (signed, not the magnitude)
// over every channel's block.
class YPeakMeterSource : public YMeterSource {
public:
    void UpdateFromBlocks(const float* const* blocks, int32_t samples, int32_t channels) override;
    float GetChannelLevel(int32_t channel, const float* block, int32_t samples) const override;
};

// A level meter: a channel's value is the column's largest magnitude, kept
// directly (a decaying squared peak, a hold and a maximum), shown on an
// 80 dB axis: log10(x) / 4 + 1, so -80 dB is 0 and 0 dB is 1.
class YLevelMeterSource : public YMeterSource {
public:
    YLevelMeterSource() : YMeterSource(0.0f) {}
    double LevelToDisplay(double x) const override;
    double GetValue() const override;
    double GetHold() const override;
    double GetMaximum() const override;
    double GetChannelValue(int32_t channel) const override;
    double GetChannelHold(int32_t channel) const override;
    double GetChannelMaximum(int32_t channel) const override;
    void ProcessBlock(const float* const* blocks, int32_t count, int32_t channels) override;
    void PushHistory() override;
    float ComputeChannel(int32_t channel, const float* block, int32_t count) const override;
    void AccumulateChannel(int32_t channel, double x, int32_t n) override;
};

// The same on a linear axis (values of 0..1 shown as they are).
class YLinearMeterSource : public YLevelMeterSource {
public:
    double LevelToDisplay(double x) const override;
};

// The range of audio over each column: the inner level (how far the column
// stays from 0 on its quieter side) and the outer level (its greatest
// excursion), each with a history of its own (the first and the second).
class YHistorySource : public YMeterSource {
public:
    YHistorySource();
    ~YHistorySource() override;

    void SetChannelCount(int32_t count, double rate) override;
    void Reset() override;
    // Audio is shown as it is (the display draws amplitudes).
    double LevelToDisplay(double x) const override;
    double GetInnerLevel() const override;
    double GetOuterLevel() const override;
    void SetInnerLevel(double x) override;
    void SetOuterLevel(double x) override;
    void ProcessBlock(const float* const* blocks, int32_t count, int32_t channels) override;
    void PushHistory() override;
    // The levels of a column whose samples lie between least and most.
    void SetBlockRange(double least, double most);

    double GetLastValue() const { return MeterLoad(last_); }
    double GetDecay() const { return decay_; }
    double GetAttack() const { return attack_; }
    int32_t GetHoldLength() const { return holdLength_; }
    const YMeterRing& SecondRing() const { return ring2_; }

protected:
    const YMeterRing* HistoryRing(int32_t which) const override;
    void FillRings() override;
    void MoveRings(int32_t n) override;
    void ResizeRings(int32_t length, bool isStatic) override;

private:
    double inner_ = 0.0;  // squared
    double outer_ = 0.0;  // squared
    double last_ = 0.0;
    double attack_ = 0.0038986305298824853;
    double decay_ = 0.9961013694701175;
    int32_t holdLength_ = 256;
    YMeterRing ring2_;
};
