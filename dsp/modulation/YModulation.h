#pragma once
// The modulation objects a plug-in owns: MultiParameters, modulators and the
// parameter-lock list. Their parameters, links and block processing come
// with modulation itself; what is here is what the plug-in's construction,
// initialisation and state load call: identity, owner, the modulator's MIDI
// part, and the lock list's save and restore of locked values.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/generators/YSignalGenerator.h"
#include "dsp/midi/YMIDITriggerProcessor.h"
#include "dsp/modulation/YLFOAnalysisStage.h"
#include "dsp/modulation/YLFOEnvelope.h"
#include "dsp/modulation/YLFOMeterFeeds.h"
#include "dsp/modulation/YLFOParameters.h"
#include "dsp/modulation/YLFOPitchStage.h"
#include "dsp/modulation/YLFOStages.h"
#include "dsp/modulation/YLFOTempoSync.h"
#include "dsp/modulation/YMultiParameter.h"
#include "dsp/modulation/YParameterLinks.h"

class YParameterRegistry;
class YXmlNode;
struct YStoreContext;

// The plug-in's phase-sync group step: the group's reference modulator
// sets the phase and rate that the group's other modulators take. audio
// thread; allocates nothing; never waits.
using YLFOPhaseSyncStep = void (*)(void* owner, int32_t group, double& phase, double& rate, int32_t samples);
// Takes feedback channel index (0-based) for one block: its channel
// pointers into channels (at most maxChannels), its channel count into
// count; returns its sample count and leaves the channel consumed. audio
// thread; allocates nothing; never waits.
using YLFOFeedbackTake = int32_t (*)(void* owner, int32_t index, const float** channels, int32_t maxChannels,
                                     int32_t& count);

// What a modulator block needs of the plug-in and the host: the rate, the
// transport, the layout of the audio that reaches the plug-in and the
// plug-in's shared steps.
struct YLFOBlockContext {
    double sampleRate = 0.0;
    double tempo = 120.0;        // beats per minute
    double songPosition = -1.0;  // quarter notes
    bool playing = false;
    bool hasAudioInput = false;
    int32_t maxBlock = 0;           // longest block the plug-in is set up for (0: unknown)
    int32_t mainChannels = 0;       // main input channels; the side chain's follow them
    int32_t sideChainChannels = 0;  // 0: no side chain
    void* owner = nullptr;          // the plug-in, for the steps below
    YLFOPhaseSyncStep phaseSync = nullptr;
    YLFOFeedbackTake takeFeedback = nullptr;
};

// The modulator's ways of working ("Mode").
enum YLFOMode : int32_t { kLFONormal = 0, kLFOEnvelope = 1, kLFOMIDIEnvelope = 2, kLFORandom = 3, kLFOPitch = 4 };
inline constexpr int32_t kLFOModeCount = 5;

// The settings of the follower ("Envelope") stage a block reads, at their
// initial values.
struct YLFOFollowerSettings {
    double lfoModulation = 0.0;
    int32_t followerMode = kFollowerLogarithmic;
    double levelMinDb = -50.0;
    double levelMaxDb = 0.0;
    bool project = false;
    double phaseShift = 0.75;
    double intervalSize = 0.5;
    bool maximize = false;
    double threshold = 0.025;
    YLFODetectorSettings detector;
    double bandpassMin = YLFOAnalysisStage::kLowestEdge;   // Hz
    double bandpassMax = YLFOAnalysisStage::kHighestEdge;  // Hz
    double bandpassQ = 0.7071067811865476;
};

// What the settings walk and the blocks need to know of the plug-in.
struct YLFOPluginFacts {
    int32_t inputBuses = 1;  // 0 no audio input, 2 with a side chain
    bool hasArpeggiator = false;
    int32_t feedbackChannels = 0;  // 0: the plug-in offers none
    int32_t phaseSyncGroups = 4;
};

// The settings and run state of the "Random" stage.
struct YLFORandomSettings {
    double lfoModulation = 0.0;
    double speed = 0.0;       // octaves
    double smoothness = 1.0;  // 0 .. 1
    int32_t randomMode = kRandomSmooth;
    bool eachTargetDifferent = false;
    bool syncToLFO = false;
    bool project = false;
    double phaseShift = 0.75;
    double intervalSize = 0.5;
    bool trueRandom = false;
    // Run state.
    double beatClock = 0.0;
    uint64_t lastStep = 0;
    uint64_t seeds[4] = {0, 0, 0, 0};
    double noteValue = 0.0;
};

// One modulator (LFO, envelope follower ...) of a plug-in, with the MIDI
// part through which notes reach it. Its links keep a backup value each.
class YLFO : public YParameterLinkList {
public:
    // The option value its items carry at the least once prepared.
    static constexpr int32_t kMinimumOptionValue = 5;

    // Every item is defined once the parts exist. set-up thread; allocates.
    // The Enabled switch and the detector times are followed through their
    // items' change events. set-up thread; allocates.
    explicit YLFO(YParameterRegistry* plugin);

    // Gives the modulator's items its option value (at least 5). set-up
    // thread.
    void Prepare() {
        if (optionValue_ < kMinimumOptionValue) {
            optionValue_ = kMinimumOptionValue;
        }
    }
    // The note trigger the plug-in hands its notes to.
    YMIDITriggerProcessor& MIDIPart() { return midi_; }
    // Restarts at the trigger's phase while the modulator is on. audio
    // thread; allocates nothing; never waits.
    void Trigger();
    // Advances the running phase by delta, capped at the single shot's end
    // while the trigger's single shot is on, else wrapped into [0, 1).
    // audio thread; allocates nothing; never waits.
    void AdvancePhase(double delta);
    double GetPhase() const { return phase_; }
    void SetPhase(double phase) { phase_ = phase; }
    // The arpeggiator's restart: back to the restart phase when ArpReset
    // is on. audio thread; allocates nothing; never waits.
    void RestartFromArp() {
        if (arpReset_) {
            phase_ = restartPhase_;
        }
    }
    void SetArpReset(bool on) { arpReset_ = on; }
    void SetRestartPhase(double phase) { restartPhase_ = phase; }
    bool IsModulatorEnabled() const { return modulatorEnabled_ != 0; }
    // Switches the modulator; with RestoreWhenDisabled, switching on makes
    // every link remember its target's value and switching off gives it
    // back. set-up or GUI thread; waits for the link list lock.
    void SetModulatorEnabled(bool on);
    void SetRestoreWhenDisabled(bool on) { restoreWhenDisabled_ = on; }
    // What the items' change handlers leave for a thread that may allocate
    // and wait: the switch's restore-on-disable, and the detector times for
    // the analysis stage. The handlers only raise bits, so a host that
    // automates the items from the audio thread costs that thread nothing.
    static constexpr uint8_t kPendingEnabled = 0x01;
    static constexpr uint8_t kPendingFollowerDetector = 0x02;
    static constexpr uint8_t kPendingEnvelopeDetector = 0x04;
    static constexpr uint8_t kPendingShape = 0x08;
    uint8_t GetPendingChanges() const { return pending_.load(std::memory_order_acquire); }
    // Takes the pending changes and applies them; returns the bits it took.
    // set-up, settings or the plug-in's tick thread; allocates; waits for
    // the link list lock and the analysis stage's lock.
    uint8_t ApplyPendingChanges();
    // Held while a further switch of the modulator keeps notes from
    // restarting it.
    void SetTriggerBlocked(bool blocked) { triggerBlocked_ = blocked; }
    // The child "ParameterListPreset" of the context's element: "Enabled"
    // and the links; left out when it would be empty. set-up thread;
    // allocates.
    void StoreParameterListPreset(YStoreContext& context);
    int32_t GetNumber() const { return number_; }
    void SetNumber(int32_t number) { number_ = number; }
    int32_t GetOptionValue() const { return optionValue_; }
    void SetOptionValue(int32_t value) { optionValue_ = value; }

    // --- block processing -----------------------------------------------------
    // The start of processing: phase 1.0 (position 0), outputs 0, fresh
    // random seeds, the shape table rebuilt. set-up thread (under the
    // plug-in lock); may allocate.
    void Setup(const YLFOBlockContext& context);
    // One block of n samples: the shape value at the block's phase, the
    // stage of the mode, the phase advance, and the value handed to every
    // enabled link. n = 0 only hands the current value over. When a loader
    // holds the link list, the hand-over waits for the next block.
    // audio thread; allocates nothing; never waits.
    void ProcessBlock(const YLFOBlockContext& context, const float* const* inputs, int32_t n, int32_t channels);
    // The value of the last block in -1 .. 1 (the first link's, with
    // EachTargetDifferent).
    double GetLastValue() const { return lastValue_; }
    double GetLastPhaseIncrement() const { return lastIncrement_; }
    // The last block's value in 0 .. 1, as a per-parameter modulator reads
    // it.
    double GetSourceValue() const { return 0.5 + 0.5 * lastValue_; }
    // That value kept as a run of kKeptBlock equal values, for readers that
    // take a block in place. The reader claims the run it takes, and the
    // claim holds until it claims again; each block that changes the value
    // writes a run that is neither live nor claimed and then publishes it.
    // So a run held stays whole and unchanged however many blocks the
    // modulator runs meanwhile, also for a reader on another thread (a
    // nested plug-in, the editor). One reading thread claims at a time.
    // The live run always holds GetSourceValue. any thread; allocates
    // nothing; never waits.
    static constexpr int32_t kKeptBlock = 256;
    // The live run's value, read without a claim. any thread; allocates
    // nothing; never waits.
    double GetKeptValue() const { return keptValue_.load(std::memory_order_relaxed); }
    const double* ClaimKeptBlock() const {
        int32_t live = keptLive_.load(std::memory_order_acquire);
        // The run claimed already: the writer has seen that claim (only the
        // reading thread stores it) and leaves the run alone. The many
        // entries of a block that read one modulator claim it once.
        if (keptHeld_.load(std::memory_order_relaxed) == live) {
            return keptBlocks_[live];
        }
        keptHeld_.store(live, std::memory_order_seq_cst);
        // Published anew between the load and the claim: the writer may
        // not have seen the claim, so take the new run.
        while (keptLive_.load(std::memory_order_seq_cst) != live) {
            live = keptLive_.load(std::memory_order_seq_cst);
            keptHeld_.store(live, std::memory_order_seq_cst);
        }
        return keptBlocks_[live];
    }
    int32_t GetMode() const { return mode_; }
    // Modes outside 0 .. 4 read as "Normal". A listening mode gets its
    // analysis stage here. set-up or settings thread; allocates.
    void SetMode(int32_t mode);
    double GetFrequency() const { return frequency_; }
    // Hertz, kept finite within kMinFrequency .. kMaxFrequency.
    void SetFrequency(double hertz);
    static constexpr double kMinFrequency = 0.001;
    static constexpr double kMaxFrequency = 100.0;
    // The detector times of the follower (or, in "MIDI Envelope", of the
    // envelope's audio gate) changed: the analysis stage takes them now.
    // set-up or settings thread; allocates.
    void ApplyDetectorSettings();
    // The analysis stage for the plug-in's rate and channels, made when a
    // listening mode needs it and the plug-in has audio input. set-up or
    // settings thread; allocates.
    void PrepareAnalysis();
    YLFOAnalysisStage* GetAnalysisStage() const { return analysis_.get(); }
    // The pitch part's settings; after changing them, ApplyPitchSettings
    // prepares the analyser for them. set-up or settings thread; allocates.
    YLFOPitchSettings& Pitch() { return pitch_; }
    void ApplyPitchSettings();
    YLFOPitchStage* GetPitchStage() const { return pitchStage_.get(); }
    // "Side-chain": listen to the side chain where the plug-in has one.
    void SetSideChain(bool on) { sideChain_ = on ? 1 : 0; }
    bool UsesSideChain() const { return sideChain_ != 0; }
    // "MIDI reset parameter": switching it on restarts the phase at the
    // reset part's phase while the reset part is on.
    void SetMIDIResetParameter(bool on) { midiResetParameter_ = on ? 1 : 0; }
    void SetPhaseSyncGroup(int32_t group) {
        phaseSyncGroup_ = group >= 0 && group <= facts_.phaseSyncGroups ? group : 0;
    }
    void SetFeedbackChannel(int32_t channel) {
        feedbackChannel_ = channel >= 0 && channel <= facts_.feedbackChannels ? channel : 0;
    }
    void SetTransientModulation(double amount, int32_t mode);
    void SetPitchModulation(double amount);
    double GetFollowerOutput() const { return followerOutput_; }
    // The detector's raw level, as the follower's detection leaves it.
    void SetFollowerOutput(double level) { followerOutput_ = level; }
    YLFOFollowerSettings& Follower() { return follower_; }
    // What the follower's and the envelope's displays read of the blocks.
    YLFOMeterFeeds& FollowerFeeds() { return followerFeeds_; }
    YLFOMeterFeeds& EnvelopeFeeds() { return envelopeFeeds_; }
    YLFORandomSettings& Randomizer() { return random_; }
    YLFOTempoSync& Sync() { return sync_; }
    // The envelope ("MIDI Envelope"): its generator, triggers and run state.
    YLFOEnvelope& Envelope() { return envelope_; }
    // The shape: kLFOTableSize values and the wrap value after them. The
    // table is the shape generator's, rendered aside and swapped in, until
    // one is given here (null: the generator's again). set-up thread.
    const float* GetShapeTable() const { return ownShape_ ? table_ : shapeTables_[liveShape_.load()]; }
    void SetShapeTable(const float* table) {
        ownShape_ = table != nullptr;
        table_ = ownShape_ ? table : shapeTables_[liveShape_.load()];
    }
    // The shape generator ("Signal"): its shape items set it, its table is
    // the modulator's shape.
    YSignalGenerator& Signal() { return *signal_; }
    // Commits the generator's settings and renders its table into the
    // table no block reads, then swaps it in for the next block. A block
    // still reading that table leaves the render pending. One writer at a
    // time (a second waits): set-up, settings or the plug-in's tick
    // thread; allocates nothing; waits for the generator.
    void RenderShape();
    // A new random value for "Change on MIDI note". audio thread.
    void DrawNoteRandomValue();
    // Every note the MIDI part sees, after its own filter. audio thread;
    // allocates nothing; never waits.
    void OnNote(const YMIDINoteEvent& event);

    // --- settings ------------------------------------------------------------------
    // The modulator's element of the "LFOs" section: speed, mode, the
    // settings of the mode in use, synchronisation. A read resets the modes
    // not in use and brings every value into its range (Frequency finite in
    // 0.001 .. 100, PhaseSyncGroup within the plug-in's groups,
    // FeedbackChannel within its feedback channels). set-up thread (under
    // the plug-in's state lock); allocates.
    virtual void StoreSettings(YStoreContext& context);
    // Back to the initial settings. set-up thread.
    virtual void CreateParameters();
    void SetPluginFacts(const YLFOPluginFacts& facts) { facts_ = facts; }
    int32_t GetPhaseSyncGroup() const { return phaseSyncGroup_; }
    int32_t GetFeedbackChannel() const { return feedbackChannel_; }
    int32_t GetTransientMode() const { return transientMode_; }
    double GetTransientModulation() const { return transientModulation_; }
    bool RestoresWhenDisabled() const { return restoreWhenDisabled_; }

    // The editor's tick: asks the shape editor, while highlights are
    // shown, to redraw the running position (one post at a time). GUI
    // thread; takes the global lock; allocates nothing while a post waits.
    void ProcessUpdate();

    // The parameter items, bound to the settings above.
    YLFOParameters& Items() { return items_; }
    // Enters the items into the plug-in's list as modulator GetNumber() + 1,
    // with the link parameters while they are published; a modulator past
    // the plug-in's limit tags them from 90000 on.
    // set-up thread; allocates.
    void AddParameters(YParameterRegistry& registry, bool hasAudioInput) {
        const int32_t floor = optionValue_ >= YLFOParameters::kLimitedTagFloor ? optionValue_ : 0;
        items_.AddParameters(registry, number_ + 1, floor, hasAudioInput, GetProxies());
    }

    // --- links -----------------------------------------------------------------
    void StoreLink(YLinkTarget& link, YStoreContext& context) override { link.StoreWithBackup(context); }
    // The link parameters, then the shape items that come with an
    // assignable generator; true when either changed. set-up thread;
    // allocates.
    bool UpdateLinkParameters(bool acm) override {
        const bool links = YParameterLinkList::UpdateLinkParameters(acm);
        const bool shape = items_.shapeItems.UpdateExtension(acm);
        return links || shape;
    }
    // Keeps the wish for the link parameters, then the shape block's
    // assignability, only while linked(item) says a link reaches one of
    // their items. set-up thread (links resolved).
    template <class Linked>
    void CheckLinkParametersInUse(Linked&& linked) {
        YParameterLinkList::CheckLinkParametersInUse(linked);
        items_.shapeItems.CheckAssignable(linked);
    }

private:
    friend class YLFOParameters;

    class TriggerPart : public YMIDITriggerProcessor {
    public:
        explicit TriggerPart(YLFO& owner) : owner_(owner) {}
        void Trigger() override { owner_.Trigger(); }
        void ProcessNote(YMIDINoteEvent& event) override {
            YMIDITriggerProcessor::ProcessNote(event);
            owner_.OnNote(event);
        }

    private:
        YLFO& owner_;
    };

    double ShapeAt(double p) const { return LFOShapeLookup(table_, p); }
    // The block after the shape table is claimed.
    void Block(const YLFOBlockContext& context, const float* const* inputs, int32_t n, int32_t channels);
    // The channels a listening block reads.
    struct Input {
        const float* const* channels = nullptr;
        int32_t count = 0;
        int32_t m = 0;  // samples to analyse
        const float* feedback[YLFOAnalysisStage::kMaxChannels];
    };
    void SelectInput(const YLFOBlockContext& context, const float* const* inputs, int32_t n, int32_t channels,
                     Input& input);
    // The phase-sync group and tempo steps on the phase and increment.
    void SyncPhase(const YLFOBlockContext& context, int32_t n, double& inc);
    double FollowerStage(double s, const Input& input);
    double EnvelopeStage(const YLFOBlockContext& context, double s, const Input& input, int32_t n);
    // The level request of the follower or of the envelope's gate.
    YLFOLevelRequest MakeLevelRequest(const Input& input, bool direct, double low, double high, double q,
                                      bool maximize);
    void DetectEnvelopeGate(const Input& input);
    double PitchStage(double s, const Input& input);
    void StorePitch(YStoreContext& context);
    void DetectFollowerLevel(const Input& input);
    double RandomStage(const YLFOBlockContext& context, double s, int32_t n, double* w);
    // A stage's value in 0 .. 1 turned into -1 .. 1, projected onto the
    // shape or stretched.
    double Bipolar(double x, bool project, double intervalSize, double phaseShift) const;
    void HandOver(double v, const double* w, bool eachTargetDifferent);
    // Writes the block's value into a run neither published nor claimed and
    // publishes it when the value changed.
    void KeepBlockValue();

    // The items' change handlers. Any thread, the audio thread too;
    // allocate nothing; never wait.
    void OnEnabledChanged(YEventPayload* payload);
    void OnFollowerDetectorChanged(YEventPayload* payload);
    void OnEnvelopeDetectorChanged(YEventPayload* payload);
    // The restore-on-disable when the switch moved since it last ran.
    void FollowEnabledSwitch();

    void StoreFollower(YStoreContext& context);
    void StoreRandom(YStoreContext& context);
    void StoreEnvelope(YStoreContext& context);

    // The parts in the order they are made (and, reversed, destroyed).
    TriggerPart midi_{*this};
    uint8_t modulatorEnabled_ = 0;
    // The block value's runs (see ClaimKeptBlock), beside the switch
    // that readers of the runs test too. The live run holds the value
    // GetSourceValue gives from the start (0.5 for a value of 0).
    static constexpr int32_t kKeptRuns = 3;  // the live, the claimed, the one written
    std::atomic<int32_t> keptLive_{0};
    mutable std::atomic<int32_t> keptHeld_{0};
    std::atomic<double> keptValue_{0.5};
    double keptBlocks_[kKeptRuns][kKeptBlock];
    // The shape generator and its table, twice: blocks read the live one
    // while the other is rendered.
    std::unique_ptr<YSignalGenerator> signal_ = std::make_unique<YSignalGenerator>();
    float shapeTables_[2][kLFOTableSize + 1] = {};
    std::atomic<int32_t> liveShape_{0};
    std::atomic<int32_t> readingShape_{-1};  // the table a block reads, -1 between blocks
    YCriticalSection shapeWriter_;           // one render at a time; never taken by a block
    bool ownShape_ = false;                  // a table given by SetShapeTable
    const float* table_ = shapeTables_[0];
    double frequency_ = 1.0;
    // Switches are bytes: their items read and write them.
    uint8_t sideChain_ = 0;
    YLFOFollowerSettings follower_;
    YLFOMeterFeeds followerFeeds_;
    YLFOEnvelope envelope_;
    YLFOMeterFeeds envelopeFeeds_;
    YLFORandomSettings random_;
    YLFOPitchSettings pitch_;
    double pitchModulation_ = 0.0;
    double transientModulation_ = 0.0;
    std::unique_ptr<YLFOAnalysisStage> analysis_;
    YLFOTempoSync sync_;
    double lastIncrement_ = 0.0;
    uint8_t midiResetParameter_ = 0;
    int32_t optionValue_ = 0;
    // The rest of the running state.
    YLFOPluginFacts facts_;
    std::unique_ptr<YLFOPitchStage> pitchStage_;
    double stageRate_ = 0.0;
    int32_t stageChannels_ = 0;
    int32_t stageMaxBlock_ = 0;
    bool midiResetPrevious_ = false;
    int32_t mode_ = kLFONormal;
    bool restoreWhenDisabled_ = false;
    bool wasEnabled_ = false;
    int32_t phaseSyncGroup_ = 0;
    int32_t feedbackChannel_ = 0;
    int32_t transientMode_ = 0;
    double lastValue_ = 0.0;  // written only where KeepBlockValue follows
    double followerOutput_ = 0.0;
    int32_t number_ = 0;
    double phase_ = 0.0;
    double restartPhase_ = 0.0;
    bool arpReset_ = false;
    bool triggerBlocked_ = false;
    std::atomic<uint8_t> pending_{0};
    // Last: its items bind to the settings above.
    YLFOParameters items_;
};

// Parameters the user locked: their values survive preset loads. The list
// is a link list like a modulator's: one link per locked parameter, stored
// with the plain link settings, saved and loaded as a preset of its own.
// A load saves the locked values before it applies the preset and writes
// them back after it; nested save and restore pairs act once, on the
// outermost pair.
class YParameterLockList : public YParameterLinkList {
public:
    // A locked parameter: a link with the value the outermost save read.
    class Link : public YLinkTarget {
    public:
        using YLinkTarget::YLinkTarget;
        double saved = 0.0;
        bool changed = false;
    };

    explicit YParameterLockList(YParameterRegistry* plugin) : YParameterLinkList(plugin) {}

    // set-up thread (under the plug-in's store lock); waits for the list lock.
    void SaveLockedValues();
    void RestoreLockedValues();

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsEnabled() const { return enabled_; }
    Link& GetLockLink(int32_t index) const { return static_cast<Link&>(GetLink(index)); }
    // Locks the parameter with this id (resolved now; a missing one keeps
    // its id and locks nothing until it resolves). set-up or GUI thread;
    // allocates.
    Link& AddTarget(const YString& parameterId);
    YLinkTarget* NewLink() override { return new Link(GetOwner()); }
    // Back to a new list: no links, the lock off.
    void ClearLinks() override;

    // --- the lock in the state ("ParamLock" element) -------------------------
    // "Enabled" (written only when on) and one "Parameter" child per link.
    // set-up thread (under the store lock); allocates.
    void Store(YStoreContext& context) override;
    // A load reads the links aside and swaps them in under the list lock
    // (the link list's rule). A load that runs between a save and its
    // restore keeps the values saved before it: a link that was there
    // keeps its saved value, a new one saves the value just loaded, so the
    // restore leaves its parameter as loaded.
    void StoreLinks(YStoreContext& context) override;

private:
    void CarryOverSavedValues(YArray<YLinkTarget*>& loaded) const;

    int32_t nesting_ = 0;
    bool enabled_ = false;
    bool active_ = false;  // the enabled byte as the outermost save found it
};
