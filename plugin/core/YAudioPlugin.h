#pragma once
// The framework plug-in every module derives from: the options record, the
// built-in option items (oversampling, HQ, Bypass), the global option
// bytes, the modulation objects in the counts the derived class configured,
// and the construction services that turn a constructed plug-in into a
// working one: Initialize, Shutdown, AttachChild, UseRWLocks.
//
// Lifecycle: construct; the derived constructor sets names and options;
// the creator calls Initialize once (a failure reaches the creator, which
// deletes the plug-in); a parent attaches children with AttachChild
// instead; Shutdown before deletion. All of these run on the creating
// thread before processing starts or after it stopped.
#include <atomic>
#include <cstdint>

#include "core/containers/YArray.h"
#include "dsp/midi/YMIDIProcessorBase.h"
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/modulation/YModulation.h"
#include "dsp/resampling/YFilter.h"
#include "plugin/core/YAudioPluginBase.h"
#include "plugin/core/YParameterMenu.h"
#include "plugin/core/YSleepMonitor.h"
#include "plugin/parameters/YParameterItem.h"

// The per-channel settings of surround processing: which channels are
// processed, and their volumes.
struct YSurroundSettings {
    YArray<uint8_t, 0, YArrayAligned> enabled;
    YArray<uint8_t, 0, YArrayAligned> enabledCopy;
    YArray<double, 0, YArrayAligned> volumes;
};

class YAudioPlugin : public YAudioPluginBase {
public:
    using YLFO = ::YLFO;

    // The oversampling factor texts; an item's index selects one.
    static constexpr int32_t kFactorCount = 15;
    static const char* const kFactorTexts[kFactorCount];
    static constexpr int32_t kMIDIControllerSlots = 16;
    // The option value of modulators at or above the modulator limit.
    static constexpr int32_t kLimitedModulatorOption = 90000;
    // Channel mode of an attached child: it processes as its parent maps.
    static constexpr int32_t kChildChannelMode = 11;
    static constexpr uint8_t kProcessingOffline = 0x01;

    explicit YAudioPlugin(const YPluginCreateInfo& info);
    ~YAudioPlugin() override;

    // --- construction services (set-up thread; allocates) ------------------
    // CreateParameters, CreateModulation, the base initialisation with
    // automatic rebuilds held off, the block size, then undo starts on a
    // top plug-in. A second call does nothing: the modulation objects would
    // be created twice. Throws what the steps throw; the plug-in must then
    // be deleted.
    void Initialize() override;
    void Shutdown() override;
    virtual void CreateParameters();
    virtual void CreateModulation();
    virtual void AfterInitialize() {}
    void CreateMultiParameters(int32_t count);
    void CreateModulators(int32_t count);
    // Makes child a module of this plug-in and initialises it; the child
    // stays owned by the caller.
    void AttachChild(YAudioPlugin* child, bool connectLatency);
    // Switches both owned locks to reader-writer locks. Refused (false)
    // once another thread has used the locks or when already switched: a
    // lock in use is never replaced.
    bool UseRWLocks() { return InstallRWLocks(); }
    // Destroys the editor window; never throws.
    void DestroyPluginWindow();
    // The Bypass item's answer.
    virtual bool SetBypass(int8_t on);
    // Called by each modulator of a phase-sync group once per block; the
    // entries live in the tree's shared state. audio thread; allocates
    // nothing; never waits.
    static bool SyncModulatorPhase(YPluginSharedState& state, int32_t group, double& phase, double& rate,
                                   int32_t samples);

    // --- virtual slots of the plug-in --------------------------------------
    void AfterStateLoad() override {}
    void ApplyPendingEditorSize() override {}
    YAudioPluginBase* GetParentPlugin() const override { return parent_; }
    void SendMIDIEvent(int32_t position, const uint8_t bytes[4]) override;
    virtual void CollectPlugins(YArray<YAudioPlugin*>& plugins) { plugins.Append(this); }
    virtual void CancelPendingLatencyUpdate() { latencyCountdown_ = -1; }
    virtual void UpdateMaxBlockSize() {}
    virtual void Prepare() { ResetMIDIState(); }
    // Reaches the top plug-in's version; the top plug-in does nothing.
    virtual void NotifyTopPlugin() {
        if (parent_ != nullptr) {
            parent_->NotifyTopPlugin();
        }
    }
    virtual bool CanUpdateLatency() const { return true; }
    virtual double GetOutputCeiling() const { return options_.Has(14, 5) ? outputCeiling_ : -1.0; }
    virtual void ProcessBypassed(float* channel, int32_t frames, int32_t index) {}
    virtual void OnChannelsMapped(float** inputs, float** outputs, int32_t frames) {}
    virtual double GetInputGain() const { return 1.0; }
    virtual double GetOutputGain() const { return 1.0; }
    virtual int32_t GetTailLength() const { return 0; }
    virtual bool CanSleep() const { return true; }
    virtual void UpdateIfChanged() {
        if ((sharingFlags_.fetch_and(uint8_t(~kShareParametersChanged)) & kShareParametersChanged) != 0) {
            UpdateFromParameters();
        }
    }
    virtual int32_t ProcessAsModule() { return 3; }
    virtual void BeforeModulationRebuild() {}
    virtual int32_t UpdateColors() { return 0; }
    virtual void DestroyEditorContents() {}
    virtual void OnEditorClosing() {}
    // Set-up after an option change; the processing set-up overrides it.
    virtual void Reinitialize() {}
    // The hooks other subsystems give meaning (modular host, multiband).
    virtual void ReservedHook69() {}
    virtual double ReservedQuery70() const { return -1.0; }
    virtual int32_t ModuleQuery74() { return 0; }
    virtual bool ModuleRequest75() { return true; }
    virtual void ModuleRequest76() {}
    virtual void ModuleRequest77() {}
    virtual void ModuleRequest78() {}
    virtual void ModuleRequest79() {}
    virtual void ModuleHook82() {}
    virtual int32_t ReservedQuery83() const { return 0; }
    virtual void ModuleHook84() {}
    virtual int32_t ModuleCount85() const { return 0; }
    virtual void ModuleHook88() {}
    virtual void ReservedHook94() {}
    virtual YString GetText95() const { return YString(); }
    virtual void ReservedHook96() {}
    virtual void ReservedHook97() {}
    virtual void PreMeasureInput() {}

    // --- the plug-in as an item of list and tree controls -------------------
    static constexpr uint32_t kListItemFlags = 0x24;
    virtual uint32_t GetListItemFlags() const { return kListItemFlags; }
    // Activating the item toggles Bypass, and is always taken.
    virtual bool ActivateListItem() {
        SetBypass(IsBypassed() ? 0 : 1);
        return true;
    }

    // --- state ---------------------------------------------------------------
    YPluginOptions& Options() { return options_; }
    const YPluginOptions& Options() const { return options_; }
    YAudioPlugin* GetParent() const { return parent_; }
    YEnumParameterItem& OversamplingNormalItem() { return oversamplingNormal_; }
    YEnumParameterItem& OversamplingOfflineItem() { return oversamplingOffline_; }
    YSwitchParameterItem& HQItem() { return hq_; }
    YSwitchParameterItem& BypassItem() { return bypass_; }
    // Read directly by the block frame. audio thread; allocates nothing.
    bool IsBypassed() const { return bypassOn_ != 0; }
    bool IsHQ() const { return hqOn_ != 0; }
    bool IsOffline() const { return (processingFlags_ & kProcessingOffline) != 0; }
    void SetOffline(bool offline) {
        processingFlags_ =
            uint8_t(offline ? processingFlags_ | kProcessingOffline : processingFlags_ & ~kProcessingOffline);
    }
    int32_t GetMultiParameterCount() const { return multiParameters_.GetCount(); }
    int32_t GetModulatorCount() const { return modulators_.GetCount(); }
    YLFO* GetModulator(int32_t index) const { return modulators_[index]; }
    int32_t GetControllerLinkCount() const { return controllerLinks_.GetCount(); }
    int32_t GetNoteLinkCount() const { return noteLinks_.GetCount(); }
    YArp* GetArp() const { return arp_; }
    YParameterLockList* GetLockList() const { return lockList_; }
    const YSurroundSettings& SurroundSettings() const { return surround_; }
    int32_t GetChannelMode() const { return channelMode_; }
    int32_t GetLatencyCountdown() const { return latencyCountdown_; }
    bool ModulatorsUseSidechain() const { return modulatorsUseSidechain_ != 0; }
    int32_t GetMIDIControllerSlot(int32_t index) const { return midiControllerSlots_[index]; }
    YPairEvent& ParameterChangedEvent() { return parameterChangedEvent_; }
    YPluginSettingsRecord* GetSettingsRecord() const { return settingsRecord_; }
    void SetSettingsRecord(YPluginSettingsRecord* record) { settingsRecord_ = record; }

    // The global option bytes (stored by the global options walk).
    struct GlobalOptions {
        uint8_t agc = 0;
        uint8_t limiter = 0;
        uint8_t auditionDifference = 0;
        uint8_t smartBypass = 1;
        uint8_t randomizerCompensation = 1;
        uint8_t spare[2] = {0, 0};
        uint8_t enableLatencyReporting = 1;
        uint8_t parallelization = 1;
        uint8_t sleepOnSilence = 1;
    };
    GlobalOptions& Globals() { return globals_; }

    // --- the host interface's side: configuration and latency reporting -----
    double GetSampleRate() const { return sampleRate_; }
    void SetSampleRate(double rate) { sampleRate_ = rate; }
    void SetChannelCount(int32_t count) { channelCount_ = count; }
    // Raises a host channel count to the least the plug-in processes.
    virtual int32_t AdjustChannelCount(int32_t count) const {
        return count < options_.minChannels ? options_.minChannels : count;
    }
    // Computes and stores the total latency; returns what the host is told
    // (0 while latency reporting is off). set-up or GUI thread.
    int32_t RefreshTotalLatency();
    // Re-computes the latency and reports it when it changed (or always
    // with force); with recheckFirst it may refuse (CanUpdateLatency) and
    // re-sizes the compensation under the set-up lock. Returns false when
    // refused. Never on the audio thread: it waits for blocks and
    // allocates (the audio road asks the host interface's tick instead).
    bool UpdateLatency(bool recheckFirst, bool force);

    // --- sleep on silence and editor-side updates ----------------------------
    // The block road calls, per host block while sleeping is allowed:
    // SkipBlockWhileAsleep before processing (true: the block was skipped
    // and the outputs zeroed), then, for a processed block,
    // UpdateSleepOnSilence after it. Channel lists may hold null channels.
    // audio thread; allocates nothing; never waits.
    bool SkipBlockWhileAsleep(const float* const* inputs, int32_t inputCount, float* const* outputs,
                              int32_t outputCount, int32_t frames, bool eventsScheduled);
    // Returns true while the plug-in sleeps. audio thread; allocates
    // nothing; never waits.
    bool UpdateSleepOnSilence(const float* const* inputs, int32_t inputCount, const float* const* outputs,
                              int32_t outputCount, int32_t frames);
    // Wakes this plug-in and every parent above it with two fresh seconds.
    // audio or set-up thread; allocates nothing; never waits.
    void WakeUp();
    // The base set-up, the gain operations' scratch block, then the first
    // silent block puts the plug-in to sleep. set-up thread; allocates.
    void Setup_Locked() override;
    const YSleepMonitor& GetSleepMonitor() const { return sleepMonitor_; }
    // Modulators' editor-side updates, then the pending editor requests.
    // GUI thread.
    void ProcessUpdate() override;
    virtual void ProcessUpdateIfEditorOpen();
    // Asks the next ProcessUpdate for a light update or a full refresh. Any
    // thread; allocates nothing; never waits.
    void RequestEditorUpdate(bool fullRefresh) {
        pendingUpdate_.fetch_or(fullRefresh ? kPendingRefresh : kPendingUpdate);
    }
    static constexpr uint8_t kPendingUpdate = 0x01;
    static constexpr uint8_t kPendingRefresh = 0x02;

    // --- gain operations on the processed channels ---------------------------
    // A parameter modulated this block is rendered per sample into a scratch
    // block sized at set-up; a longer block takes the value at its start.
    // audio thread; allocates nothing; never waits.
    // Multiplies by exp(dB x ln(10)/20) x scale, or copies for 0 dB and 1.
    void ApplyGainParameter(const YProcessingContext* context, const YTypedParameterItem& parameter, int32_t frames,
                            double scale, const float* const* inputs, float* const* outputs, int32_t channelLimit);
    // Multiplies by the square of a linear parameter; accumulate adds.
    void ApplySquaredGainParameter(const YProcessingContext* context, const YTypedParameterItem& parameter,
                                   const float* const* inputs, float* const* outputs, int32_t frames, bool accumulate);
    // Pan in -1..1 with a pan law in dB, for two processed channels.
    void ApplyPanorama(const YProcessingContext* context, const YTypedParameterItem& pan,
                       const YTypedParameterItem& law, const float* const* inputs, float* const* outputs,
                       int32_t frames, bool accumulate);
    // Stereo width in place on the first two channels, level compensated.
    void ApplyStereoWidth(const YProcessingContext* context, const YTypedParameterItem& width, float* const* channels,
                          int32_t frames);
    static constexpr double kDecibelToLog = 0.11512925464970228;  // ln(10) / 20

    // --- running as a module of another plug-in ------------------------------
    // ProcessAsModule under this module's block locks, unless it shares the
    // host plug-in's. A module busy with a set-up outputs silence for the
    // block (every non-null channel zeroed) and answers 0. count-as-user
    // raises the module's user count for the duration. audio thread;
    // allocates nothing; never waits for a set-up.
    int32_t ProcessAsModuleLocked(float* const* outputs, int32_t outputCount, int32_t frames, bool countAsUser);
    // Set by the modular host when the module runs under the host's locks.
    void SetSharesHostLocks(bool shares) { sharesHostLocks_ = shares ? 1 : 0; }
    int32_t GetModuleUserCount() const { return moduleUsers_.load(); }
    // Resets the arpeggiator, when there is one. audio or set-up thread;
    // allocates nothing; never waits.
    void ResetMIDIState() override {
        if (arp_ != nullptr) {
            arp_->Reset();
        }
    }

    // --- oversampling factor, latency and parameter-list rebuild -------------
    // The factor of each oversampling item index.
    static constexpr int32_t kFactors[kFactorCount] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 64, 128, 256, 512, 1024};
    // The oversampler takes no larger factor: a state asking for more runs
    // at this one, and latency and tail are reported for it.
    static constexpr int32_t kMaxFactorInUse = YFilter::kMaxFactor;
    // The item index that selects a factor: the table entry at or above it,
    // 0 below 2 and above 1024.
    static int32_t FactorToIndex(int32_t factor);
    // The factor from the normal item, or from the offline item when that
    // is larger and the plug-in renders offline. set-up thread.
    virtual void UpdateOversamplingFactor();
    // Selects the item index for factor and announces it; the item's change
    // handler re-initialises the plug-in. set-up or GUI thread; allocates.
    void SetOversamplingFactor(int32_t factor);
    // The chosen factor (1 .. 1024) and the one the oversampler runs at.
    int32_t GetOversamplingFactor() const { return oversamplingFactor_; }
    int32_t GetFactorInUse() const { return factorInUse_; }
    int32_t GetEventOffset() const { return eventOffset_; }
    // Creates the oversampler when missing; with apply, configures it under
    // the parameter lock and prepares a state per processed channel for the
    // longest block, so blocks never allocate. set-up thread; allocates.
    void SetupOversampler(bool apply);
    YFilter* GetOversampler() const { return oversampler_; }
    int32_t GetOversamplerChannelCount() const { return oversamplerChannels_.GetCount(); }
    YResamplerChannel* GetOversamplerChannel(int32_t index) const { return oversamplerChannels_[index]; }
    // Samples at the host rate, for the factor in use. set-up thread (may
    // create the oversampler).
    int32_t ComputeTotalLatency();
    // The oversampler's own latency while the factor in use is 2 or more.
    virtual int32_t GetOversamplerLatency();
    // 0 while "EnableLatencyReporting" is off.
    int32_t GetReportedLatency();
    // -1: unknown.
    int32_t GetTotalTailSize();
    // Rebuilds the compensation delay lines for the current latency; run
    // under the processing and parameter locks. set-up thread; allocates.
    void UpdateLatencyCompensation();
    // The locked set-up, the latency report and the set-up flag.
    // set-up thread; waits for blocks in progress to end.
    void UpdateSetup() override;
    // The set-up proper, run by UpdateSetup under the locks.
    virtual void Setup() {}
    int32_t GetCompensationLatency() const { return compensationLatency_; }
    // The total latency last reported.
    int32_t GetTotalLatency() const { return reportedTotalLatency_; }
    // The delay lines: extra channels, disabled surround channels, audition
    // difference, bypass path.
    enum DelayLineKind : int32_t { kExtraChannelLines, kDisabledChannelLines, kAuditionLines, kBypassLines };
    const YArray<YDelayBuffer*>& DelayLines(DelayLineKind kind) const { return delayLines_[kind]; }
    // The latency re-check: blocks count the countdown down and only raise
    // a flag; the periodic tick re-measures and reports off the audio
    // thread. Called inside the block lock.
    // audio thread; allocates nothing; never waits.
    void CountDownLatencyRecheck(int32_t frames);
    bool IsLatencyRecheckPending() const { return latencyRecheckPending_.load() != 0; }
    // Re-measures the latency under the set-up locks and reports it when it
    // changed (or always when forced). set-up or GUI thread; allocates.
    void RunLatencyRecheck(bool force);
    // The per-block state to its start: sleep capability and the silence
    // countdown.
    virtual void Reset();
    void BuildParameterList() override;
    void AddModulationParameterGroups();
    void MarkHostParameters() override;
    bool CreateModulationParameters() override;
    // Rebuilds the list under the top plug-in's settings, processing and
    // parameter locks with echoes to the host held off; returns 0 with the
    // log, else the no-echo count left. set-up thread; allocates.
    int32_t RebuildParametersLocked(bool withLog);
    virtual int32_t RebuildParameters() { return RebuildParametersLocked(false); }
    void SetParameterAutomated(int32_t index, double value) override;
    // Fires the parameter-changed event with (index, the value's bits as
    // std::bit_cast<int64_t>).
    void OnParameterChanged(int32_t index, double value) override;
    // The offline state as a host tells it on the audio thread (some tell it
    // with every block): only recorded there; ApplyNotedOfflineState then
    // switches the factor and sets up off the audio thread.
    // audio thread; allocates nothing; never waits.
    void NoteOfflineState(bool offline) { notedOffline_.store(offline ? 1 : 0); }
    // Applies a noted change of the offline state; false when there was
    // none. set-up or GUI thread; allocates; waits for blocks to end.
    bool ApplyNotedOfflineState();
    // Lists a child's parameters under prefix in this plug-in's list, when
    // this plug-in collects them (option bits 6 bit 2). set-up thread;
    // allocates.
    void AddModulationParameters(YAudioPlugin* child, const YString& prefix, bool clearHostFlag);
    // Whether a parameter-lock or MIDI link targets the item of record
    // index; links past the records match nothing.
    bool IsParameterLinked(int32_t index) const override;
    // A changed latency reaches the host this long after the change at the
    // latest: blocks count down for it less the period of the tick that
    // runs the re-check.
    static constexpr double kLatencyRecheckSeconds = 0.25;
    static constexpr double kRecheckTickSeconds = 0.1;

    // --- the parameter context menu, help and the replacement log -----------
    // Appends "Default value" and, when the parameter has a help text,
    // "Help". GUI thread (or a host adapter's menu); allocates.
    void BuildParameterMenu(int32_t index, YArray<YParameterMenuEntry>& entries);
    // Builds the entries, lets the editor show them at the control and runs
    // the chosen command; always taken. GUI thread; allocates.
    bool ShowParameterMenu(int32_t index, void* argument) override;
    // Reset: the parameter and every item linked with it in a ring go to
    // their defaults and are announced (so hosts and undo hear of it).
    // Help: the help text with the style prefix goes to the editor.
    // GUI thread; allocates.
    void ExecuteParameterMenuCommand(int32_t index, int32_t command);
    // The help text of a parameter with the style prefix; empty without one.
    YString GetParameterHelpMarkup(int32_t index) const;
    // Puts a note (when given) in front of the tree's replacement log, shows
    // the log when asked (or when presets ask for it) and an open editor
    // allows it, and empties it in any case. GUI or set-up thread.
    void ShowParameterReplacementLog(bool show, const YString* text);
    // The presets' process-wide wish to see every replacement log.
    static void SetPresetsShowReplacementLog(bool on) { presetsShowReplacementLog_.store(on); }
    // What the editor implements; nothing is shown without one. The menu
    // answers the chosen command, or YParameterMenuEntry::kNoCommand.
    virtual int32_t RunParameterMenu(const YArray<YParameterMenuEntry>& entries, void* control) {
        return YParameterMenuEntry::kNoCommand;
    }
    virtual void ShowParameterHelp(const YString& markup) {}
    virtual void ShowReplacementLogDialog(const YString& log) {}
    // Set and cleared by the editor as it builds and destroys its root.
    void SetEditorRoot(void* root) { editorRoot_ = root; }
    void ShowReplacementLogAfterLoad() override { ShowParameterReplacementLog(true, nullptr); }

protected:
    YPluginOptions options_;
    YAudioPlugin* parent_ = nullptr;
    int32_t moduleIndex_ = 0;
    double sampleRate_ = 0.0;
    int32_t channels_ = 2;
    int32_t activeChannels_ = 2;
    int32_t channelMode_ = 0;
    uint8_t processingFlags_ = 0;
    double outputCeiling_ = -1.0;
    int32_t hostMaxBlockSize_ = 1024;
    int32_t internalMaxBlockSize_ = 1024;
    int32_t subBlockLimit_ = 1024;
    int32_t modulationBlockSize_ = 256;
    int32_t compensationLatency_ = 0;
    int32_t subBlockOffset_ = 0;
    // The limiter's gain and release coefficients (e^(-1/441), e^(-1/4410))
    // until the first set-up.
    double limiterGain_ = 1.0;
    double limiterRelease_ = 0.9977349953069204;
    double limiterSlowRelease_ = 0.9997732683378947;
    int32_t reportedTotalLatency_ = 0;
    int32_t latencyCountdown_ = -1;
    int32_t silenceCounter_ = 0;

private:
    void DefineBuiltInItems();
    void OnOversamplingNormalChanged(YEventPayload*);
    void OnOversamplingOfflineChanged(YEventPayload*);
    void OnLatencyChanged(YValueEventPayload* payload);
    void OnMaxBlockSizeChanged(YValueEventPayload*) { UpdateMaxBlockSize(); }
    // A child's event fires this plug-in's event of the same number.
    void Refire(int32_t id, const YValueEventPayload& payload);
    void ForwardBeforeRebuild(YValueEventPayload* payload) { Refire(kEventBeforeRebuild, *payload); }
    void ForwardLatency(YValueEventPayload* payload) { Refire(kEventLatency, *payload); }
    void ForwardMaxBlockSize(YValueEventPayload* payload) { Refire(kEventMaxBlockSize, *payload); }
    void SizeSurroundSettings();
    void DeleteModulation();

    // Values the items write and the block frame reads.
    uint8_t bypassOn_ = 0;
    uint8_t hqOn_ = 1;
    YEnumParameterItem oversamplingNormal_;
    YEnumParameterItem oversamplingOffline_;
    YSwitchParameterItem hq_;
    YSwitchParameterItem bypass_;
    GlobalOptions globals_;
    YSurroundSettings surround_;
    YPairEvent parameterChangedEvent_;
    YArray<YMultiParameter*> multiParameters_;      // owned
    YArray<YLFO*> modulators_;                      // owned
    YArray<YMIDIControllerLink*> controllerLinks_;  // owned
    YArray<YMIDINoteLink*> noteLinks_;              // owned
    uint8_t modulatorsExist_ = 0;
    uint8_t modulatorsUseSidechain_ = 0;
    int32_t midiControllerSlots_[kMIDIControllerSlots] = {1,   2,   11,  135, 135, 135, 135, 135,
                                                          135, 135, 135, 135, 135, 135, 135, 135};
    uint8_t controllersOutOfPresets_ = 0;
    uint8_t controllersSingleChannel_ = 1;
    YParameterLockList* lockList_ = nullptr;  // owned
    YArp* arp_ = nullptr;                     // owned
    void* editorRoot_ = nullptr;              // the editor's root control, once editors exist
    YPluginSettingsRecord* settingsRecord_ = &YPluginSettingsRecord::Process();

    // Sleep on silence and editor-side updates.
    YSleepMonitor sleepMonitor_;
    std::atomic<uint8_t> pendingUpdate_{0};
    // Per-sample parameter values of one block, sized at set-up.
    YArray<float, 0, YArrayAligned> gainScratch_;
    // Running as a module: the host's locks, and the users counted.
    uint8_t sharesHostLocks_ = 0;
    std::atomic<int32_t> moduleUsers_{0};
    // Silences the non-null channels of a skipped block.
    static void ZeroChannels(float* const* channels, int32_t count, int32_t frames);

    // --- oversampling factor, latency and parameter-list rebuild -------------
    void FreeLatencyState();
    int32_t oversamplingFactor_ = 1;
    YFilter* oversampler_ = nullptr;                  // owned, created when first needed
    YArray<YResamplerChannel*> oversamplerChannels_;  // owned
    YArray<YDelayBuffer*> delayLines_[4];             // owned
    std::atomic<uint8_t> latencyRecheckPending_{0};
    std::atomic<int8_t> notedOffline_{-1};  // -1: nothing noted

    // --- the parameter context menu, help and the replacement log -----------
    // Sets an item to its default the way the menu's reset does.
    static void ResetItemToDefault(YParameterItem& item);
    static std::atomic<bool> presetsShowReplacementLog_;
};
