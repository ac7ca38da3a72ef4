#pragma once
// One cell of the modular host's grid: a slot owns one module (a nested
// plug-in made by a catalogue entry's creator) and everything the host needs
// to run it: the buses it reads and writes, the inputs it takes away from
// the rows below, its feedback copy, its MIDI settings, its banks of stored
// module states, and its own items (Enabled, Bank, six meters).
#include <atomic>
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/gain/YSmoothFade.h"
#include "dsp/midi/YMIDIProcessorBase.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YMeterParameterItem.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YStorable.h"
#include "plugin/parameters/YStoreContext.h"

class YAudioPlugin;
class YAudioPluginModular;
struct YPluginCreateInfo;

// One module type the host can create.
struct YModularCatalogueEntry {
    static constexpr uint8_t kMIDIInput = 0x01;
    using Creator = YAudioPlugin* (*)(const YPluginCreateInfo& info);

    YString name;       // the key stored as a slot's "Name"
    YString shortName;  // the base of new slots' full names
    Creator creator = nullptr;
    // -1: any number of inputs, the masks decide; 0: none; 1: main; 2: main
    // and side-chain.
    int32_t inputCount = 1;
    // Its magnitude is the output count; negative: stored per slot.
    int32_t outputCount = 1;
    uint8_t flags = 0;
};

// The slot's bank selector: the number it holds counts banks from 0, its
// texts count from 1 (a format text, when one is set, is filled with the
// number plus one).
class YBankParameterItem : public YIntParameterItem {
public:
    YBankParameterItem();

    YString GetValueText() const override { return BankText(bankValue_.Get()); }
    YString FormatNormalized(double position) const override {
        return BankText(bankValue_.NormalizedToValue(position));
    }
    // The position of a typed bank (see ParseBank), within the range.
    double ParseToNormalized(const YString& text) const override;
    // Stores a typed bank as it is, without a range check (the bank update
    // before every switch clamps it), and announces it; whether the
    // number changed. GUI thread; allocates nothing
    bool SetBankText(const YString& text);

    // The text of a stored number. Any thread; allocates
    YString BankText(int32_t bank) const;
    // A typed bank less one: an optional "-" and decimal digits; whatever
    // follows is ignored, and no digits read as 0. Any thread
    static int32_t ParseBank(const YString& text);

private:
    // The base's value, for the const text operations.
    YIntValue& bankValue_ = Value();
};

class YModularSlot : public YStorable {
public:
    // Loaded and stored settings are cut to these.
    static constexpr int32_t kMaxBanks = 64;
    static constexpr int32_t kMaxBankUpdateNumbers = 64;
    static constexpr int32_t kNoFeedback = -1;
    static constexpr int32_t kLastFeedbackChannel = 15;
    static constexpr int32_t kOutermostLevel = 2147483647;
    // The velocity sources of release triggers.
    static constexpr int32_t kVelocitySources = 3;
    static const char* const kVelocitySourceNames[kVelocitySources];
    static constexpr int32_t kMeterCount = 6;
    enum Meter : int32_t { kMeterIn, kMeterInDb, kMeterOut, kMeterOutDb, kMeterGainReduction, kMeterLevelDetector };

    // Creates the module through the entry's creator in the host's creation
    // context and attaches it as a child; the host lists the slot. Throws
    // what the creator or the module's initialisation throws (nothing of
    // the slot is left then). set-up thread; allocates.
    YModularSlot(YAudioPluginModular* host, const YModularCatalogueEntry& entry, const YString& fullName);
    ~YModularSlot() override;

    // --- the slot's operations ------------------------------------------------
    // Copies the host's configuration to the module and sets it up.
    // set-up thread; allocates.
    virtual void Configure();
    // Registers the meters, Enabled and Bank with the host's list.
    virtual void AddParameters(YAudioPluginModular& host, const YString& prefix);
    // Enabled and not a module nested two or more levels deep.
    virtual bool TakesPart() const;
    // The module or its name changed; the editor is asked to repaint.
    virtual void MarkChanged(YValueEventPayload* = nullptr);

    // --- routing ---------------------------------------------------------------
    // Recomputes the masks, index lists and counts for the slot's column
    // (its own lane): for an any-input entry the masks decide the inputs,
    // otherwise the index lists decide the masks. Sets the module's input
    // and output bus counts. set-up thread (inside the routing build).
    void UpdateRouting(int32_t lane);

    // --- banks -------------------------------------------------------------------
    // The Bank item's range follows BankCount, CurrentBank is clamped and
    // missing trees are added; trim drops trees beyond BankCount.
    void UpdateBanks(bool trim);
    // Loads the module's state from the current bank, then re-applies the
    // MultiParameters listed in BankUpdateMP.
    void ApplyBank();
    void OnBankChanged(YEventPayload*);

    // --- settings ------------------------------------------------------------------
    // The slot's settings walk on context's element, both ways. Loading
    // never throws for missing or malformed values: they default or are cut
    // to the caps.
    void Store(YStoreContext& context) override;

    // --- fields ------------------------------------------------------------------------
    YAudioPluginModular* host;
    YAudioPlugin* module = nullptr;  // owned
    const YModularCatalogueEntry* entry;
    YString typeLabel;
    YString fullName;
    YString name;
    uint8_t renamed = 0;
    uint8_t changed = 0;

    int32_t latency = 0;
    // The pedal's and the trigger controller's last state, which the
    // trigger gate keeps on the audio thread and a routing build (of a
    // nested host too, under its own lock only) sets up again: relaxed,
    // each on its own, as either order leaves a state of the pedal.
    std::atomic<uint8_t> lastSustain{0};
    std::atomic<uint8_t> lastController{0};
    int32_t inputCount = 0;
    int32_t outputCount = 1;
    int32_t resolvedInputs = 0;
    int32_t resolvedOutputs = 0;
    YArray<int32_t, 6> inputIndex;
    YArray<uint8_t, 6> inputSteal;
    YArray<int32_t, 6> outputIndex;
    uint64_t maskIn = 1;
    uint64_t maskInSteal = 0;
    uint64_t maskOut = 1;
    int32_t feedbackChannel = kNoFeedback;
    double feedbackGain = 1.0;
    uint8_t active = 0;
    uint8_t mute = 0;
    uint8_t dwb = 0;
    // A skip (DWB) gives what the slot's bus buffers hold, silence, where a
    // module's own bypass passes its input through: the slot's outputs fade
    // out once that bypass stands, and fade in after the skip once the
    // module's dry path is there again. The weight they are heard at (1
    // standing, no fade: the slot's outputs as the module writes them);
    // skipWait the samples still to go, after a skip, before its dry path
    // gives sound; skipWeighted while the weight is not standing at 1;
    // skipSilent when the slot's last block went out at weight 0
    // throughout, so its bus buffers hold silence; skipped when its last
    // block was skipped. Kept by the host's block road.
    YSmoothFade skipFade;
    int32_t skipWait = 0;
    uint8_t skipWeighted = 0;
    uint8_t skipSilent = 0;
    uint8_t skipped = 0;

    uint8_t enableMIDIInput = 0;
    int32_t midiChannel = 0;
    int32_t noteMin = 0;
    int32_t noteMax = 127;
    uint8_t tNoteOn = 1;
    uint8_t tNoteOff = 0;
    uint8_t tSustainOn = 0;
    uint8_t tSustainOff = 0;
    uint8_t tCCOn = 0;
    uint8_t tCCOff = 0;
    uint8_t tVOOverride = 0;
    int32_t tVOBy = 0;
    int32_t tCC = 66;
    double tProbability = 1.0;
    double tVOIncPerSec = -0.1;
    YString notes;

    int32_t bankCount = 1;
    int32_t currentBank = 1;
    YArray<YXmlNode*, 6> banks;  // owned
    YString bankUpdateMP;
    int32_t bankUpdateLevel = 0;

    // --- MIDI triggers ------------------------------------------------------------
    // The gate the module's MIDI processor asks before it takes an event
    // from the host: it lets events through by the slot's settings and
    // turns note-offs, the trigger controller and the sustain pedal into
    // notes of the module. audio thread; allocates nothing; never waits.
    class TriggerFilter : public YMIDIFilter {
    public:
        explicit TriggerFilter(YModularSlot& slot) : slot_(slot) {}
        bool FilterNote(YMIDINoteEvent& event) override { return slot_.TriggerNote(event); }
        bool FilterController(int32_t offset, double beat, int32_t channel, int32_t controller, double value) override {
            return slot_.TriggerController(offset, beat, channel, controller, value);
        }
        bool FilterSustain(int32_t offset, double beat, int32_t channel, bool down, double value) override {
            return slot_.TriggerSustain(offset, beat, channel, down, value);
        }

    private:
        YModularSlot& slot_;
    };
    bool TriggerNote(YMIDINoteEvent& event);
    bool TriggerController(int32_t offset, double beat, int32_t channel, int32_t controller, double value);
    bool TriggerSustain(int32_t offset, double beat, int32_t channel, bool down, double value);
    // Whether a probability draw lets a note through; 1 never draws.
    bool DrawPasses() const;
    // The velocity a released note triggers with.
    double ReleaseVelocity(const YMIDINoteEvent& event) const;
    // A triggered note of the module (note 60, full velocity) on and off.
    void PerformTriggeredNotes(int32_t offset, double beat, int32_t channel, bool state, bool onByState,
                               bool offByState);
    // The probability below which a draw is made at all.
    static constexpr double kCertain = 0.9999999999;
    static constexpr uint8_t kTriggeredNote = 60;
    TriggerFilter& GetTriggerFilter() { return trigger_; }

    YSwitchParameterItem& EnabledItem() { return enabled_; }
    YBankParameterItem& BankItem() { return bank_; }
    YMeterParameterItem& MeterItem(int32_t meter) { return *meters_[meter]; }
    bool IsEnabled() const { return enabled_.IsOn(); }

private:
    void DefineItems();
    void StoreBanks(YStoreContext& context);
    void StoreRouting(YStoreContext& context);
    void StoreMIDI(YStoreContext& context);
    void StoreModule(YStoreContext& context);
    void ReapplyMultiParameters();

    TriggerFilter trigger_{*this};
    YSwitchParameterItem enabled_;
    YBankParameterItem bank_;
    YMeterParameterItem meterIn_{YRange{1.0, 0.0, 1.0}};
    YMeterParameterItem meterInDb_{YRange{-80.0, -80.0, 0.0}};
    YMeterParameterItem meterOut_{YRange{1.0, 0.0, 1.0}};
    YMeterParameterItem meterOutDb_{YRange{-80.0, -80.0, 0.0}};
    YMeterParameterItem meterGainReduction_{YRange{0.0, -40.0, 0.0}};
    YMeterParameterItem meterLevelDetector_{YRange{1.0, 0.0, 1.0}};
    YMeterParameterItem* meters_[kMeterCount] = {&meterIn_,    &meterInDb_,          &meterOut_,
                                                 &meterOutDb_, &meterGainReduction_, &meterLevelDetector_};
};
