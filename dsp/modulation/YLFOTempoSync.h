#pragma once
// A modulator's synchronisation to the host tempo: a note length, a note
// type and a count give a rate in cycles per whole note; each block turns
// it into a per-sample phase increment and, while the transport reports a
// position, a phase.
#include <cstdint>

struct YStoreContext;

// What every synchronised part shares: the rate in cycles per whole note
// (-1 until first computed) and the switch.
class YHostSync {
public:
    virtual ~YHostSync() = default;
    // Recomputes the rate from the part's settings. set-up or audio thread;
    // allocates nothing.
    virtual void UpdateSyncLength() = 0;
    // The phase offset in cycles.
    virtual double GetSyncPhase() const = 0;
    double GetSyncRate() const { return rate_; }
    bool IsEnabled() const { return enabled_ != 0; }
    void SetEnabled(bool on) { enabled_ = on ? 1 : 0; }

protected:
    double rate_ = -1.0;
    // A byte: the switch item reads and writes it.
    uint8_t enabled_ = 0;
};

// The transport as a block sees it.
struct YSyncTransport {
    double tempo = 120.0;    // beats per minute
    double position = -1.0;  // quarter notes
    bool positionValid = false;
};

class YLFOTempoSync : public YHostSync {
public:
    // Note lengths "128" ... "1", "1 / 2" ... "1 / 128": 2^(index - 7) cycles
    // per whole note.
    static constexpr int32_t kLengthCount = 15;
    static constexpr int32_t kWholeNoteLength = 7;
    static constexpr int32_t kQuarterNoteLength = 9;
    // "Straight", "Triplets", "Dotted", "Tuplets".
    static constexpr int32_t kTypeCount = 4;
    static constexpr int32_t kMinCount = 1;
    static constexpr int32_t kMaxCount = 64;
    static constexpr double kDefaultPhase = 0.25;
    // The Type item's help, its example worked out by the rate table.
    static const char* const kTypeInfo;
    // The texts of the Length and Type lists.
    static const char* const kLengthNames[kLengthCount];
    static const char* const kTypeNames[kTypeCount];

    YLFOTempoSync() { UpdateSyncLength(); }

    void UpdateSyncLength() override;
    double GetSyncPhase() const override { return phase_; }
    // The rate factor of a type index (1 outside the list).
    static double TypeFactor(int32_t type);
    // The rate factor of a length index.
    static double LengthFactor(int32_t length);
    // With the switch on and a tempo of 0 or more: the increment becomes
    // the synchronised one and, with a valid position of 0 or more, the
    // phase follows the song position. audio thread; allocates nothing.
    void ApplySync(const YSyncTransport& transport, double sampleRate, double& phase, double& increment) const;
    // The "Sync" element; values are read into their ranges (Length into
    // the list, Type 0 .. 3, Count 1 .. 64, Phase a finite 0 .. 1).
    // set-up thread; allocates.
    void StoreSettings(YStoreContext& context);

    int32_t GetLength() const { return length_; }
    void SetLength(int32_t index);
    int32_t GetType() const { return type_; }
    void SetType(int32_t index);
    int32_t GetCount() const { return count_; }
    void SetCount(int32_t count);
    void SetPhase(double phase);

private:
    // The modulator's items read and write the settings below.
    friend class YLFOParameters;

    int32_t length_ = kQuarterNoteLength;
    int32_t type_ = 0;
    double phase_ = kDefaultPhase;
    int32_t count_ = kMinCount;
};
