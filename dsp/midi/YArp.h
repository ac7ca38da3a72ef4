#pragma once
// The arpeggiator of a plug-in: it keeps the set of held notes and, once
// per block, turns them into notes on a step grid locked to the host's
// tempo and position (or a tempo of its own). Which notes sound on a step
// comes from the current bank's step matrices: 32 columns (steps) and rows
// that pick a held note, a transposition or a generator (up, down, up and
// down, random, chord), an octave shift, a velocity, a length and a
// probability.
//
// Real time: all 64 banks and the pending note-offs are allocated with the
// arpeggiator; selecting a bank only initialises its matrices, and when
// the pending list is full a note-off goes out at once instead of growing
// it. Nothing in Process or the note handler allocates.
//
// The eleven settings hosts and editors see are parameter items bound to
// the engine's settings record, so an item's value is the number the
// engine reads at its next block.
#include <cstdint>

#include "core/concurrency/YEvent.h"
#include "core/containers/YArray.h"
#include "dsp/midi/YMIDIProcessorBase.h"
#include "dsp/midi/YTempoParameterItem.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YStorable.h"

class YParameterRegistry;

struct YStoreContext;

// The five step matrices of one bank: one byte per cell (0 clear), row r
// of a matrix at bytes 32r .. 32r + 31, column c = step c.
struct YArpBank {
    static constexpr int32_t kColumns = 32;
    static constexpr int32_t kNoteRows = 25;
    static constexpr int32_t kOctaveRows = 5;
    static constexpr int32_t kLevelRows = 4;
    static constexpr int32_t kNoteBytes = kNoteRows * kColumns;
    static constexpr int32_t kOctaveBytes = kOctaveRows * kColumns;
    static constexpr int32_t kLevelBytes = kLevelRows * kColumns;
    // The up generator on every step.
    static constexpr int32_t kDefaultNoteRow = 18;
    // Octave 0.
    static constexpr int32_t kDefaultOctaveRow = 2;

    uint8_t note[kNoteBytes];
    uint8_t octave[kOctaveBytes];
    uint8_t velocity[kLevelBytes];
    uint8_t length[kLevelBytes];
    uint8_t probability[kLevelBytes];

    void SetDefaults();
    // Columns without an octave get octave 0.
    void FixOctaves();
    // set-up thread; allocates.
    void Store(YStoreContext& context);
};
static_assert(sizeof(YArpBank) == 1344);

// What the arpeggiator needs of its plug-in.
class YArpOwner {
public:
    virtual ~YArpOwner() = default;
    // The plug-in's MIDI processor: transport, output, and the note path
    // generated notes take.
    virtual YMIDIProcessor& GetArpProcessor() = 0;
    // Modulators whose ArpReset is on go back to their restart phase.
    // audio thread; allocates nothing; never waits.
    virtual void RestartArpModulators() {}
};

// Posted (with an empty payload) after a block in which steps ran, for
// editors that follow the running step.
using YArpStepEvent = YThreadEvent;

class YArp : public YStorable {
public:
    static constexpr int32_t kBanks = 64;
    static constexpr int32_t kRates = 10;
    static constexpr double kTempoOff = 10.0;  // the Tempo minimum: follow the host
    static constexpr double kTempoMax = 3200.0;
    static constexpr uint64_t kSeed = 235342;
    // Steps processed per call at the most.
    static constexpr int32_t kMaxStepsPerCall = 1000;
    // Note-offs waiting for a later block. A step emits at most 25 rows x 32
    // notes x 5 octaves; a note may last 8 steps; room for several dense
    // steps, and beyond it the note-off goes out at once.
    static constexpr int32_t kPendingCapacity = 1024;
    // Where the clock waits after a reset, in beats.
    static constexpr double kWaitingPosition = -10.0;
    // Rows of the note matrix.
    static constexpr int32_t kRandomRow = 17;
    static constexpr int32_t kFirstCounterRow = 18;
    static constexpr int32_t kChordRow = 24;
    static constexpr int32_t kCounters = 6;

    // The settings (items of the plug-in's "Arpeggiator" group); loaded
    // values are limited to these ranges.
    struct Settings {
        uint8_t enabled = 0;
        int32_t steps = 8;            // 1 .. 32
        int32_t rate = 2;             // 0 .. 9: 1/4, 1/4 T, 1/8, ... 1/64 T
        int32_t octaves = 1;          // 1 .. 5
        double noteLength = 1.0;      // 0 .. 1
        double shuffle = 0.0;         // 0 .. 2
        int32_t sequenceLength = 32;  // 1 .. 32
        int32_t channel = 0;          // 0 off (channel 1), else 1 .. 16
        int32_t bank = 1;             // 1 .. 64
        double tempo = kTempoOff;     // kTempoOff .. kTempoMax
        uint8_t hold = 0;
        bool monophonic = false;
        bool ignoreVelocity = true;
        bool noteLength8 = false;
        bool autoReset = true;
    };

    // The option value of the items of a product of that name: "Quorra"
    // (any case) lists them with 91100, every other product with 0.
    static constexpr int32_t kQuorraOptionValue = 91100;
    static constexpr int32_t kChannelOptionValue = 140000;
    static constexpr int32_t kBankOptionValue = 140300;
    static int32_t OptionValueFor(const YString& productName);

    explicit YArp(YArpOwner* owner);
    YArp(const YArp&) = delete;
    YArp& operator=(const YArp&) = delete;
    ~YArp() override = default;

    // The engine back to its start: clock waiting, nothing held, counters
    // and random state at their start, pending note-offs dropped. Banks and
    // settings stay. audio or set-up thread; allocates nothing; never waits.
    void Reset();
    // One block of length samples at the processing rate. audio thread;
    // allocates nothing; may wait for the plug-in processor's lock.
    void Process(int32_t length);
    // Records a performed note (the handler of the MIDI part). audio thread;
    // allocates nothing; never waits.
    int32_t ProcessNote(const YMIDINoteEvent& event);

    // The MIDI part that the plug-in hands incoming notes to.
    YMIDIProcessorBase& MIDIPart() { return part_; }
    Settings& Edit() { return settings_; }
    const Settings& Get() const { return settings_; }
    // Switching Enabled resets the plug-in's MIDI processing once per change.
    // set-up or GUI thread; may wait for the processor's lock.
    void SetEnabled(bool on);
    // The Enabled item's change: the same reset when the value differs from
    // the last one seen. GUI thread (the change event's queue); may wait for
    // the processor's lock.
    void OnEnabledChanged(YEventPayload* payload);
    // Lists the items under "Arpeggiator" in the registry, in their order,
    // with the option value (Channel and Bank keep their larger ones).
    // set-up thread; allocates.
    void AddParameters(YParameterRegistry& registry, int32_t optionValue);
    YArpStepEvent& StepEvent() { return stepEvent_; }

    // --- the items ------------------------------------------------------------
    YSwitchParameterItem& EnabledItem() { return enabledItem_; }
    YIntParameterItem& StepsItem() { return stepsItem_; }
    YEnumParameterItem& RateItem() { return rateItem_; }
    YIntParameterItem& OctavesItem() { return octavesItem_; }
    YRangedItem<YPercentValue>& NoteLengthItem() { return noteLengthItem_; }
    YRangedItem<YPercentValue>& ShuffleItem() { return shuffleItem_; }
    YIntParameterItem& SequenceLengthItem() { return sequenceLengthItem_; }
    YIntParameterItem& ChannelItem() { return channelItem_; }
    YIntParameterItem& BankItem() { return bankItem_; }
    YTempoParameterItem& TempoItem() { return tempoItem_; }
    YSwitchParameterItem& HoldItem() { return holdItem_; }
    bool IsEnabled() const { return settings_.enabled; }
    // The bank of number 1 .. 64, and whether it exists.
    YArpBank& GetBank(int32_t number) { return banks_[number - 1]; }
    bool HasBank(int32_t number) const { return bankExists_[number - 1] != 0; }
    // Creates the bank with default matrices when missing.
    YArpBank& EnsureBank(int32_t number);

    // --- state read by tests and editors --------------------------------------
    int32_t GetStepIndex() const { return stepIndex_; }
    int32_t GetHeld(int32_t note) const { return held_[note]; }
    int32_t GetPendingCount() const { return pending_.GetCount(); }
    double GetNextStepPosition() const { return nextStep_; }
    uint64_t GetRandomState() const { return random_; }
    // Steps processed since construction; editors that follow the running
    // step compare it with what they saw.
    int64_t GetStepsProcessed() const { return stepsProcessed_; }

    // The "Arp" element; includeEnabled stores "Enabled" too. set-up
    // thread (under the plug-in's store lock); allocates.
    virtual void Store(YStoreContext& context, bool includeEnabled);
    // The whole settings, Enabled included.
    void Store(YStoreContext& context) override { Store(context, true); }

    // Steps per beat of a Rate index: 1, 1.5, 2, 3, ... 24.
    static double StepsPerBeat(int32_t rate);
    // The shuffle delay of odd steps, in steps (0 .. 1/2).
    static double ShuffleAmount(double shuffle);

private:
    class NotePart : public YMIDIProcessorBase {
    public:
        explicit NotePart(YArp& arp) : arp_(arp) {}
        void ProcessNote(YMIDINoteEvent& event) override { arp_.ProcessNote(event); }

    private:
        YArp& arp_;
    };

    // An integer item whose minimum reads "Off".
    class OffIntItem : public YIntParameterItem {
    public:
        using YIntParameterItem::YIntParameterItem;
        YString GetValueText() const override;
        YString FormatNormalized(double position) const override;
        double ParseToNormalized(const YString& text) const override;
    };

    // The Rate list's texts, by index.
    static const char* const* RateNames();
    // Defines the items on the settings record, then starts the engine as
    // a reset does with bank 1 made (construction).
    void InitParameters();
    void PostStepEvent();

    // What one step plays, read from its matrix column.
    struct StepColumn {
        int32_t octaves[YArpBank::kOctaveRows];
        int32_t octaveCount;
        double velocity;
        double length;
        int32_t probability;
    };
    StepColumn ReadColumn(const YArpBank& bank, int32_t step) const;
    // The held-list indexes and transposition of one set row; false when
    // the row names nothing.
    bool RowRange(int32_t row, int32_t heldCount, int32_t& first, int32_t& last, int32_t& transpose);
    void PlayStep(const YArpBank& bank, int32_t offset, double stepEnd, double samplesPerBeat, double lengthFactor,
                  int32_t length, const uint8_t* heldList, int32_t heldCount);
    void Emit(int32_t offset, double beat, int32_t note, double velocity, int32_t offDelay, double offBeat,
              int32_t length);
    void Output(YMIDINoteEvent event);
    void FlushPending(int32_t length);
    uint32_t Draw();
    void LimitSettings();

    YArpOwner* owner_;
    NotePart part_;
    Settings settings_;
    bool lastEnabled_ = false;
    double blockEnd_ = kWaitingPosition;
    double nextStep_ = kWaitingPosition;
    int32_t stepIndex_ = 0;
    int32_t counters_[kCounters] = {};
    bool notesChanged_ = false;
    YArray<YMIDINoteEvent> pending_;
    YArray<YArpBank> banks_;
    uint8_t bankExists_[kBanks] = {};
    int32_t held_[YMIDIProcessorBase::kNotes] = {};
    double velocities_[YMIDIProcessorBase::kNotes] = {};
    uint64_t random_ = kSeed;
    int64_t stepsProcessed_ = 0;
    YArpStepEvent stepEvent_;

    YSwitchParameterItem enabledItem_;
    YIntParameterItem stepsItem_{8, 1, YArpBank::kColumns};
    YEnumParameterItem rateItem_;
    YIntParameterItem octavesItem_{1, 1, 5};
    YRangedItem<YPercentValue> noteLengthItem_{YRange{1.0, 0.0, 1.0}};
    YRangedItem<YPercentValue> shuffleItem_{YRange{0.0, 0.0, 2.0}};
    YIntParameterItem sequenceLengthItem_{32, 1, YArpBank::kColumns};
    OffIntItem channelItem_{0, 0, 16};
    YIntParameterItem bankItem_{1, 1, kBanks};
    YTempoParameterItem tempoItem_{kTempoOff, kTempoOff, kTempoMax};
    YSwitchParameterItem holdItem_;
};
