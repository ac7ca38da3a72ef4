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
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "core/concurrency/YUntorn.h"
#include "core/containers/YArray.h"
#include "core/containers/YScratchBufferPool.h"
#include "dsp/midi/YArp.h"
#include "dsp/midi/YMIDILinks.h"
#include "dsp/midi/YMIDIProcessorBase.h"
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/gain/YAutoGain.h"
#include "dsp/gain/YSmoothFade.h"
#include "dsp/modulation/YModulation.h"
#include "dsp/modulation/YModulatorSources.h"
#include "dsp/resampling/YFilter.h"
#include "plugin/core/YApartMemo.h"
#include "plugin/core/YAudioPluginBase.h"
#include "plugin/core/YParameterMenu.h"
#include "plugin/core/YSleepMonitor.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/state/YSurroundSettings.h"

class YAudioPlugin : public YAudioPluginBase, public YArpOwner, public YMultiParameterSet {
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
    YAudioPluginBase* GetParentPlugin() const override { return parent_; }
    void SendMIDIEvent(int32_t position, const uint8_t bytes[4]) override;
    virtual void CollectPlugins(YArray<YAudioPlugin*>& plugins) { plugins.Append(this); }
    virtual void CancelPendingLatencyUpdate() { latencyCountdown_ = -1; }
    virtual void UpdateMaxBlockSize();
    virtual void Prepare() { ResetMIDIState(); }
    // Reaches the top plug-in's version; the top plug-in does nothing.
    virtual void NotifyTopPlugin() {
        if (parent_ != nullptr) {
            parent_->NotifyTopPlugin();
        }
    }
    virtual bool CanUpdateLatency() const { return true; }
    // A class that gives a ceiling of its own sets the ceiling option too:
    // the frame asks only such classes.
    virtual double GetOutputCeiling() const { return options_.Has(14, 5) ? outputCeiling_ : -1.0; }
    virtual void ProcessBypassed(float* channel, int32_t frames, int32_t index) {}
    // Empties the module's running audio state (delay lines, filter
    // memories) so that it next sounds from silence, keeping its storage.
    // The frame calls it once a bypass fade has finished and the module is
    // no longer processed (a host's frame for the children that bypass
    // stops too): what it held then would otherwise come back as a stale
    // burst when the bypass is switched off, however long after.
    // audio thread; allocates nothing; never waits.
    virtual void ClearAudioState() {}
    // ClearAudioState here and in each child the processing runs and a
    // bypass stops with it (ForEachStoppedChild), theirs too. Under the
    // block lock. audio thread; allocates nothing; never waits.
    void ClearTreeAudioState() {
        audioStateLeft_ = 0;
        ClearAudioState();
        ForEachStoppedChild(&YAudioPlugin::ClearTreeAudioState);
    }
    // What each block whose processing a bypass stopped does with the
    // values sent meanwhile (as a sleeping block and a set-up's first block
    // do): the host values kept while the locks were busy land, every
    // queued point's parameter takes the value its queue ends at, and the
    // children the processing would have run do the same. Under the block
    // lock. audio thread; allocates nothing; never waits.
    void TakeStoppedBlockValues() {
        valuesLeft_ = 0;
        ApplyDeferredHostValues();
        TakeLastParameterValues();
        ForEachStoppedChild(&YAudioPlugin::TakeStoppedBlockValues);
    }
    // The first block after the processing stood still starts every ramp
    // on the values set meanwhile (StartRampsAtValues), the children's
    // too. Under the block lock. audio thread; allocates nothing; never
    // waits.
    void StartTreeRampsAtValues() {
        rampsLeft_ = 0;
        StartRampsAtValues();
        ForEachStoppedChild(&YAudioPlugin::StartTreeRampsAtValues);
    }
    // Runs call on each child the processing runs and a bypass stops with
    // it, each under its own block lock (tried: one its own set-up holds
    // is left out).
    virtual void ForEachStoppedChild(void (YAudioPlugin::*call)()) {}
    // One child's part of ForEachStoppedChild: call under the child's block
    // lock, inside this plug-in's block on this thread as the processing
    // would take it; a child its own set-up holds is left out. One left out
    // of the clear is emptied by the next walk that reaches it (a later
    // stopped block's, or the first block back's), or else by the first
    // block that processes it (YAudioPluginInterface::ProcessLockedBlock):
    // the clear runs once a bypass, and it would come back on what it held.
    // One left out of the first block back's ramp start starts them there
    // too (or at the next first block back, if another bypass comes
    // first): its ramps would glide from the values before the bypass.
    // One left out of every stopped block's taking of the values sent
    // meanwhile takes them at the next walk that reaches it, or at the
    // first block that processes it, before its ramps start: the points
    // queued for stopped blocks would ramp in, a bypass late, from values
    // its ramps were started on. (Points queued for the first block back
    // itself are then taken at once too: a queue does not tell them apart.)
    void CallStoppedChild(YAudioPlugin& child, void (YAudioPlugin::*call)()) {
        const YPluginBlockLock lock(child, *this);
        if (!lock.Acquired()) {
            if (call == &YAudioPlugin::ClearTreeAudioState) child.audioStateLeft_ = 1;
            if (call == &YAudioPlugin::TakeStoppedBlockValues) child.valuesLeft_ = 1;
            if (call == &YAudioPlugin::StartTreeRampsAtValues) child.rampsLeft_ = 1;
            // Its holder may end no plan (one of the child's own set-ups
            // under its lock alone): the word sends its next block to the
            // checks that take what was left out.
            child.NoteUpkeep();
            return;
        }
        if (child.audioStateLeft_ != 0 && call != &YAudioPlugin::ClearTreeAudioState) child.ClearTreeAudioState();
        if (child.valuesLeft_ != 0 && call == &YAudioPlugin::StartTreeRampsAtValues) child.TakeStoppedBlockValues();
        (child.*call)();
    }
    // The road's pointer arrays once the channels are mapped. The block has
    // decided by then whether it runs in one piece: points or MIDI queued
    // here count from the next block.
    virtual void OnChannelsMapped(float** inputs, float** outputs, int32_t frames) {}
    virtual double GetInputGain() const { return 1.0; }
    virtual double GetOutputGain() const { return 1.0; }
    virtual int32_t GetTailLength() const { return 0; }
    virtual bool CanSleep() const { return true; }
    // A plain load first: the locked clear runs only when there is a mark to
    // take, not on every steady block.
    virtual void UpdateIfChanged() {
        if ((sharingFlags_.load(std::memory_order_relaxed) & kShareParametersChanged) != 0 &&
            (sharingFlags_.fetch_and(uint8_t(~kShareParametersChanged)) & kShareParametersChanged) != 0) {
            UpdateFromParameters();
        }
    }
    virtual int32_t ProcessAsModule() { return 3; }
    virtual void BeforeModulationRebuild() {}
    virtual int32_t UpdateColors() { return 0; }
    virtual void DestroyEditorContents() {}
    virtual void OnEditorClosing() {}
    // Set-up after an option change: Setup, then the latency goes to the
    // host. set-up or GUI thread; allocates; waits for blocks to end.
    virtual void Reinitialize();
    // The latency as it now stands to the host and to the parent, as a
    // set-up reports it: for a latency a plug-in moves in place, where its
    // blocks fade out and in around the move. It lays none of the frame's
    // lines: a caller that moved the latency without a set-up runs
    // UpdateLatencyCompensation first. set-up or GUI thread; allocates
    // nothing of its own
    void ReportLatencyChange();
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
    // The name of a MIDI key on a channel, for hosts that show note names;
    // channel and key -1 ask whether any key has one. GUI thread.
    virtual bool GetMIDIKeyName(int32_t channel, int32_t key, YString& name) const { return false; }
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
    // Whole while a block switches it: host reads come from other threads.
    // In line wherever asked: a modular host's step roads ask each module
    // every block, and a call costs more than the load.
    __attribute__((always_inline)) bool IsBypassed() const { return LoadUntorn(bypassOn_) != 0; }
    bool IsHQ() const { return hqOn_ != 0; }
    bool IsOffline() const { return (processingFlags_ & kProcessingOffline) != 0; }
    void SetOffline(bool offline) {
        processingFlags_ =
            uint8_t(offline ? processingFlags_ | kProcessingOffline : processingFlags_ & ~kProcessingOffline);
    }
    int32_t GetMultiParameterCount() const override { return multiParameters_.GetCount(); }
    // The module's phase synchronisation index, -1 for none: a modular
    // host keeps it with the module's slot; what reads it belongs to the
    // module. set-up thread
    int32_t GetSynchronizePhaseIndex() const { return synchronizePhaseIndex_; }
    void SetSynchronizePhaseIndex(int32_t index) { synchronizePhaseIndex_ = index; }
    int32_t GetModulatorCount() const { return modulators_.GetCount(); }
    YLFO* GetModulator(int32_t index) const { return modulators_[index]; }
    // The sources a per-parameter modulator of this plug-in reads: its
    // modulators, in their order, each block's value read in place.
    YModulatorSourceList& GetModulationSources() { return modulationSources_; }
    // Gives the item a per-parameter modulator over the plug-in's sources;
    // an item that has one keeps it. set-up thread, no block running;
    // allocates.
    YParameterModulator* CreateParameterModulator(YValueParameterItem& item);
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
    const GlobalOptions& GetGlobals() const { return globals_; }
    // An edit of the option bytes in place (the editor's, a definition's):
    // its bytes are the plug-in's own, and the upkeep word goes up as the
    // edit ends, after its writes, so a child's next block sees them.
    // any thread; allocates nothing; never waits.
    class GlobalsEdit {
    public:
        explicit GlobalsEdit(YAudioPlugin& plugin)
            : agc(plugin.globals_.agc),
              limiter(plugin.globals_.limiter),
              auditionDifference(plugin.globals_.auditionDifference),
              smartBypass(plugin.globals_.smartBypass),
              randomizerCompensation(plugin.globals_.randomizerCompensation),
              enableLatencyReporting(plugin.globals_.enableLatencyReporting),
              parallelization(plugin.globals_.parallelization),
              sleepOnSilence(plugin.globals_.sleepOnSilence),
              plugin_(plugin) {}
        ~GlobalsEdit() { plugin_.NoteUpkeep(); }
        GlobalsEdit(const GlobalsEdit&) = delete;
        GlobalsEdit& operator=(const GlobalsEdit&) = delete;
        uint8_t& agc;
        uint8_t& limiter;
        uint8_t& auditionDifference;
        uint8_t& smartBypass;
        uint8_t& randomizerCompensation;
        uint8_t& enableLatencyReporting;
        uint8_t& parallelization;
        uint8_t& sleepOnSilence;

    private:
        YAudioPlugin& plugin_;
    };
    GlobalsEdit Globals() { return GlobalsEdit(*this); }

    // --- the host interface's side: configuration and latency reporting -----
    // Read whole: a block reads the rate before it takes the plug-in (for
    // the latency it moves the transport back by) while a set-up may write
    // it.
    double GetSampleRate() const { return LoadUntorn(sampleRate_); }
    void SetSampleRate(double rate) { StoreUntorn(sampleRate_, rate); }
    void SetChannelCount(int32_t count) { StoreUntorn(channelCount_, count); }
    // Raises a host channel count to the least the plug-in processes.
    virtual int32_t AdjustChannelCount(int32_t count) const {
        return count < options_.minChannels ? options_.minChannels : count;
    }
    // Computes and stores the total latency; returns what the host is told
    // (0 while latency reporting is off). set-up or GUI thread.
    int32_t RefreshTotalLatency();
    // RefreshTotalLatency, and a re-check the blocks were counting down to
    // dropped, under the set-up locks. set-up thread.
    int32_t SettleTotalLatency();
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
    // The asleep block's usual case in one pass per channel: true when
    // every input is proven quieter than the sleep threshold (and the
    // outputs were zeroed); false when the lists do not pair up or some
    // input may sound (then outputs may already be zeroed, and the exact
    // silence test decides). A memo given keeps the finding that
    // the lists lie apart for the next block's same lists. audio thread;
    // allocates nothing; never waits.
    static bool ZeroOutputsOfQuietInputs(const float* const* inputs, int32_t inputCount, float* const* outputs,
                                         int32_t outputCount, int32_t frames, YApartMemo* memo = nullptr);
    // Whether none of count outputs shares a sample with any of count
    // inputs, none of them missing.
    static bool OutputsApartFromInputs(const float* const* inputs, const float* const* outputs, int32_t count,
                                       int32_t frames);
    // Whether count outputs lie apart from count inputs, paired one to one
    // (so the zeroing pass may scan each input while it zeroes its
    // output): a stereo pair by its four looks, else by the memo's finding
    // for the same arrays, else looked at and kept in the memo given.
    // audio thread; allocates nothing; never waits.
    static bool QuietChannelsApart(const float* const* inputs, const float* const* outputs, int32_t count,
                                   int32_t frames, YApartMemo* memo);
    // Whether the first sample of some processed output channel sounds, which
    // makes the block a sounding one. audio thread; allocates nothing; never
    // waits.
    bool FirstOutputSampleSounds(float* const* outputs) const {
        if (busStride_ == 2 && activeChannels_ >= 2 && outputBusCount_ == 1) {
            // One stereo bus, the usual block: two looks.
            return OutputSampleSounds(outputs[0]) || OutputSampleSounds(outputs[1]);
        }
        return AnyFirstOutputSampleSounds(outputs);
    }
    // Whether the last sample of every output channel sounds: one stereo
    // bus is answered by two looks, any other layout is not (its channels
    // are looked at one by one after). audio thread; allocates nothing;
    // never waits.
    bool EveryLastOutputSampleSounds(float* const* outputs, int32_t frames) const {
        return busStride_ == 2 && activeChannels_ >= 2 && outputBusCount_ == 1 && outputs[0] != nullptr &&
               outputs[1] != nullptr && std::fabs(outputs[0][frames - 1]) >= YSleepMonitor::kThreshold &&
               std::fabs(outputs[1][frames - 1]) >= YSleepMonitor::kThreshold;
    }
    // Returns true while the plug-in sleeps. audio thread; allocates
    // nothing; never waits.
    bool UpdateSleepOnSilence(const float* const* inputs, int32_t inputCount, const float* const* outputs,
                              int32_t outputCount, int32_t frames);
    // Wakes this plug-in and every parent above it with two fresh seconds.
    // audio or set-up thread; allocates nothing; never waits.
    void WakeUp();
    // The processing set-up; callers hold the processing and parameter
    // locks. set-up thread; allocates.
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
    // The width's gains of a channel onto itself and onto the other, with
    // its level curve, at width setting c. Any thread; allocates nothing.
    static void StereoWidthGains(double c, double& same, double& cross);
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
    // The set-up proper under the processing and parameter locks; nothing
    // while the sample rate is below 1. set-up thread; allocates; waits
    // for blocks in progress to end.
    virtual void Setup();
    int32_t GetCompensationLatency() const { return compensationLatency_; }
    // The total latency last reported.
    int32_t GetTotalLatency() const { return reportedTotalLatency_.load(std::memory_order_relaxed); }
    // The delay lines: extra channels, disabled surround channels, audition
    // difference, bypass path.
    enum DelayLineKind : int32_t { kExtraChannelLines, kDisabledChannelLines, kAuditionLines, kBypassLines };
    const YArray<YDelayBuffer*>& DelayLines(DelayLineKind kind) const { return delayLines_[kind]; }
    // The latency re-check: blocks count the countdown down and only raise
    // a flag; the periodic tick re-measures and reports off the audio
    // thread. Called inside the block lock.
    // audio thread; allocates nothing; never waits.
    // In line: every block asks, and most find no re-check counting down.
    void CountDownLatencyRecheck(int32_t frames) {
        if (latencyCountdown_ >= 0) {
            CountDownLatencyRecheckNow(frames);
        }
    }
    void CountDownLatencyRecheckNow(int32_t frames);
    bool IsLatencyRecheckPending() const { return latencyRecheckPending_.load() != 0; }
    // Re-measures the latency under the set-up locks and reports it when it
    // changed (or always when forced). set-up or GUI thread; allocates.
    void RunLatencyRecheck(bool force);
    // The per-block state to its start: sleep capability and the silence
    // countdown. (Not the MIDI processor's Reset, which empties the note
    // counts.)
    virtual void ResetBlockState();
    void BuildParameterList() override;
    void AddModulationParameterGroups();
    void MarkHostParameters() override;
    bool CreateModulationParameters() final;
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
    // The value items of the child's MultiParameters that its own list
    // does not hold, under the prefix. set-up thread; allocates.
    void AddChildMultiParameters(YAudioPlugin* child, const YString& prefix, bool clearHostFlag);
    // Whether a parameter-lock or MIDI link targets the item of record
    // index; links past the records match nothing.
    bool IsParameterLinked(int32_t index) const override;
    // Whether any link of the plug-in targets a record holding item.
    bool IsItemLinked(const YParameterItem* item) const;
    // Finds every link's target again by the id it stored: MultiParameter,
    // modulator and lock-list links (each list under its own lock), then the
    // MIDI controller and note links. Runs after every rebuild of the
    // parameter list, whose indexes may all have moved. set-up thread;
    // waits for the list locks.
    void ResolveParameterLinks() override;
    // A changed latency reaches the host this long after the change at the
    // latest: blocks count down for it less the period of the tick that
    // runs the re-check.
    static constexpr double kLatencyRecheckSeconds = 0.25;
    static constexpr double kRecheckTickSeconds = 0.1;

    // --- volume, panorama, dry/wet mix and buffer helpers -------------------
    // All work on the processed channels, in place where input and output
    // are the same buffer. A value that changed since the previous block is
    // ramped across the block and then remembered; an unchanged one is one
    // constant pass, and a neutral one (gain 1, centred, width 1, fully wet)
    // costs nothing. Per-sample values come from the scratch pool (Warm at
    // set-up). audio thread; allocates nothing; may wait for the scratch
    // pool's list lock, held only to unlink a buffer.
    //
    // Volume (g = v^2) and panorama, carrying the attenuated side over to the
    // other; with other than two channels the volume alone. Items modulated
    // this block are followed per sample.
    void ApplyVolumeAndPanorama(const YProcessingContext* context, const YTypedParameterItem& volume,
                                const YTypedParameterItem& panorama, const float* const* inputs, float* const* outputs,
                                int32_t frames, bool accumulate);
    // second = first x (1 - m) + second x m, or with the quarter-sine weights
    // cos and sin of m pi/2; a constant m of 1 leaves second as it is.
    void ApplyDryWetMix(const YProcessingContext* context, const YTypedParameterItem& mix, const float* const* first,
                        float* const* second, int32_t frames, bool equalPower);
    void CopyChannels(const float* const* inputs, float* const* outputs, int32_t frames) const;
    void ClearChannels(float* const* buffers, int32_t frames) const;
    void ScaleChannels(float* const* buffers, int32_t frames, float gain) const;
    // out = in x (a + i d), or added; a and d are rounded to float first.
    static void ApplyGainSegment(const float* input, float* output, int32_t frames, double start, double step,
                                 bool accumulate);
    // ApplyGainSegment (not added) on every active channel, a stereo pair in
    // one pass. audio thread; allocates nothing; never waits.
    void ApplyGainSegments(const float* const* inputs, float* const* outputs, int32_t frames, double start,
                           double step) const;
    // The gain item's block ramp, taken once per block whatever the channel
    // count (the item moves its previous value on when it ramps).
    static void ApplyGainRampChannel(YValueParameterItem& gain, const float* input, float* output, int32_t frames,
                                     double scale, bool accumulate);
    void ApplyGainRamp(YValueParameterItem& gain, const float* const* inputs, float* const* outputs, int32_t frames,
                       double scale, bool accumulate) const;
    void ApplyGainRampInPlace(YValueParameterItem& gain, float* const* buffers, int32_t frames, double scale) const;
    // The gain raised to exponent along the ramp's ends.
    void ApplyGainRampPower(YValueParameterItem& gain, float* const* buffers, int32_t frames, double scale,
                            double exponent) const;
    // Stereo balance at unity gain; a centred balance passes the inputs.
    static void ApplyBalance(YTypedParameterItem& balance, const float* inL, const float* inR, float* outL, float* outR,
                             int32_t frames, bool accumulate);
    // Balance with the pan-law level of the law item (dB, 6 = linear).
    static void ApplyBalanceWithLaw(YTypedParameterItem& balance, const YTypedParameterItem& law, const float* inL,
                                    const float* inR, float* outL, float* outR, int32_t frames, bool accumulate);
    // Gain ramp and balance (plus offset) on two channels, else the gain.
    void ApplyGainAndBalance(YValueParameterItem& gain, YTypedParameterItem& balance, const float* const* inputs,
                             float* const* outputs, int32_t frames, double scale, double offset, bool accumulate) const;
    // wet = the mix of dry (0) and wet (1).
    void MixDryWet(YTypedParameterItem& mix, const float* const* dry, float* const* wet, int32_t frames,
                   bool equalPower) const;
    // b = a x min(v, 1) + b x min(2 - v, 1) for v in [0, 2], compensated
    // to equal power at v = 1 when asked.
    void MixTwoSources(YTypedParameterItem& item, const float* const* a, float* const* b, int32_t frames,
                       bool compensate) const;
    // Stereo width 1 + value on channels 0 and 1, in place.
    void ApplyStereoRamp(YTypedParameterItem& width, float* const* buffers, int32_t frames, bool equalPower) const;

    // --- processing set-up, channel modes and the sub-block road -------------
    // The ChannelMode table, in the order of the option's texts. "Mono" is
    // the mid signal (L + R) / 2, "Stereo" the side signal (L - R) / 2.
    enum ChannelModeNumber : int32_t {
        kModeLeftRight,
        kModeLeft,
        kModeRight,
        kModeMono,
        kModeStereo,
        kModeMonoStereo,
        kModeLeftRightNegated,
        kModeLeftZeroRight,
        kModeRightZeroLeft,
        kModeMonoZeroStereo,
        kModeStereoZeroMono,
        kModeSurround,
        kModeAmbisonics,
        kChannelModeCount
    };
    struct ChannelModeInfo {
        const char* name;
        int32_t modeChannels;  // channels the mode processes (ambisonics: by order)
        int32_t maxActive;     // channels passed through the frame per bus at most
        uint8_t midSide;       // the editor shows mid/side
    };
    static const ChannelModeInfo kChannelModes[kChannelModeCount];
    // Ambisonics channels of orders 1 to 7; the index after them selects
    // the custom count.
    static constexpr int32_t kAmbisonicsOrders = 7;
    static constexpr int32_t kAmbisonicsChannels[kAmbisonicsOrders] = {4, 9, 16, 25, 36, 49, 64};
    static constexpr int32_t kCustomAmbisonicsOrder = kAmbisonicsOrders;
    // The block size assumed when a host announces none (a maximum of 0):
    // taking it literally would run one sub-block per sample.
    static constexpr int32_t kUnannouncedBlockSize = 1024;
    // The road keeps its pointer arrays on the stack: room for this many
    // buses of the widest layout; buses beyond it are not processed.
    static constexpr int32_t kMaxRoadChannels = kAmbisonicsChannels[kAmbisonicsOrders - 1];
    static constexpr int32_t kMaxRoadBuses = 4;
    static constexpr int32_t kMaxRoadPointers = kMaxRoadChannels * kMaxRoadBuses;

    // The settings the next set-up applies. set-up thread.
    void SetChannelModeSetting(int32_t mode) { channelMode_ = mode < 0 || mode >= kChannelModeCount ? 0 : mode; }
    void SetHostMaxBlockSize(int32_t frames) { hostMaxBlockSize_ = frames; }
    void SetAmbisonicsOrder(int32_t index, int32_t customChannels) {
        ambisonicsOrder_ = index < 0 || index > kCustomAmbisonicsOrder ? 0 : index;
        customAmbisonicsChannels_ = customChannels;
    }
    // An edit of the surround settings in place, raising the upkeep word
    // as it ends (as GlobalsEdit). any thread; allocates nothing; never
    // waits.
    class SurroundEdit {
    public:
        explicit SurroundEdit(YAudioPlugin& plugin)
            : enabled(plugin.surround_.enabled),
              volumes(plugin.surround_.volumes),
              ambisonicsOrder(plugin.surround_.ambisonicsOrder),
              customChannels(plugin.surround_.customChannels),
              plugin_(plugin) {}
        ~SurroundEdit() { plugin_.NoteUpkeep(); }
        SurroundEdit(const SurroundEdit&) = delete;
        SurroundEdit& operator=(const SurroundEdit&) = delete;
        YArray<uint8_t, 0, YArrayAligned>& enabled;
        YArray<double, 0, YArrayAligned>& volumes;
        int32_t& ambisonicsOrder;
        int32_t& customChannels;

    private:
        YAudioPlugin& plugin_;
    };
    SurroundEdit EditSurroundSettings() { return SurroundEdit(*this); }
    // What the last set-up made of them.
    int32_t GetEffectiveChannelMode() const { return effectiveChannelMode_; }
    int32_t GetModeChannelCount() const { return modeChannels_; }
    int32_t GetActiveChannelCount() const { return activeChannels_; }
    int32_t GetProcessedChannelCount() const { return processedChannels_; }
    int32_t GetEnabledChannelCount() const { return enabledChannels_; }
    int32_t GetBusStride() const { return busStride_; }
    int32_t GetHostMaxBlockSize() const { return hostMaxBlockSize_; }
    int32_t GetInternalMaxBlockSize() const { return internalMaxBlockSize_; }
    int32_t GetSubBlockLimit() const { return subBlockLimit_; }
    int32_t GetModulationBlockSize() const { return modulationBlockSize_; }
    int32_t GetSubBlockOffset() const { return subBlockOffset_; }
    // Whether no block ran since the last set-up.
    bool IsFreshFromSetup() const { return (busFlags_ & kBusNoBlockSinceSetup) != 0; }
    // The tempo of the block the process ran last; the GUI's note and
    // frequency editors read it. Any thread; allocates nothing.
    static double GetCurrentTempo() { return currentTempo_.load(std::memory_order_relaxed); }
    // Gives a child this plug-in's channel layout, processing rate and
    // offline state; the child runs inside this plug-in's oversampled
    // domain. set-up thread; allocates when it runs the child's set-up.
    void CopyConfigurationTo(YAudioPlugin* child, bool runSetup);
    // Sets the analysers up for the processing rate; there are none before
    // the editor places some. set-up or GUI thread.
    void SetupAnalyzers(bool force);
    // Per processed block: the per-block modulation flags and the sub-block
    // limits, then the step a class registered for flags of its own. audio
    // thread; allocates nothing; never waits.
    void UpdateProcessingFlags(int32_t frames);
    // One block at the processing rate: the ChannelMode and surround
    // mapping, cut into sub-blocks at parameter and MIDI events. inputs may
    // be null; the host's buffers and pointer arrays are never changed,
    // only the outputs written. audio thread; allocates nothing once the
    // scratch pool holds a block of this size; never waits.
    void ProcessSubBlocks(float** inputs, float** outputs, int32_t frames);
    // What every block's sub-blocks start with: the process-wide tempo, the
    // block mark, the first block since the set-up counted.
    void MarkSubBlocksStart();
    // The road's own pointer arrays in the host's layout: the active
    // channels of each bus, the rest of the stride null; buses beyond the
    // arrays are left alone, and no input buses without inputs. Returns the
    // input and output bus counts the arrays hold.
    void MapRoadPointers(float* const* inputs, float* const* outputs, float** in, float** out, int32_t& inBuses,
                         int32_t& outBuses) const;
    // Sends the scheduled MIDI events that are due to the MIDI processor,
    // in position order (equal positions in the order scheduled), and
    // returns how much of length may run before the next one. audio
    // thread; allocates nothing; never waits.
    int32_t DispatchDueMIDIEvents(int32_t length, bool capByParameterEvents);
    // One sub-block: prepare, the plug-in's ProcessBasicPlugin, finish. A
    // failure ends the sub-block only. audio thread; allocates nothing;
    // never waits.
    void ProcessAudio(float** inputs, float** outputs, int32_t frames);
    void ProcessAudio_Prepare(float** inputs, int32_t frames);
    void ProcessAudio_Finish(int32_t frames);
    // Whether this block's pieces may skip the per-piece modulation steps:
    // no modulator is switched on, no arpeggiator runs, no MultiParameter
    // ramps or meters. Asked once per block; MIDI going out, which may
    // switch any of them on, ends the skipping for the rest of the block.
    // The phase-sync groups are reset as always (a child on this plug-in's
    // groups may step them). audio thread; allocates nothing; never waits.
    bool PieceStepsIdle() const;
    // No modulator switched on (PieceStepsIdle's walk).
    bool NoModulatorEnabled() const;
    // The MultiParameter updates and the arpeggiator of the prepare step,
    // which also run for a block skipped while asleep. audio thread;
    // allocates nothing; never waits.
    void ProcessBlockModulation(int32_t frames);
    // --- modulators (YAudioPluginModulators.cpp) ------------------------------
    // Gives every modulator the plug-in's facts and rate, restarts it, and
    // pushes its start value to its targets. set-up thread (under the
    // plug-in lock); may allocate.
    void SetupModulators();
    // Whether some enabled modulator has a link: only then blocks run them.
    void UpdateModulatorsActive();
    // What the modulators' item changes left for a thread that may wait:
    // their restore-on-disable and detector times. The plug-in's tick; a
    // set-up or load holding the settings lock leaves it to the next tick.
    void ApplyModulatorChanges();
    // A module's link list has no tick of its own: the tree's top lands
    // what its link parameters kept (ApplyModulatorChanges).
    void OnLinkValueLeft() override;
    // Publishes or drops each modulator's link parameters and shape block
    // as its wishes and the configuration's "ACM" switch stand; the
    // parameter list's definition calls it before listing them. set-up
    // thread; allocates.
    void UpdateModulatorLinkParameters();
    // Keeps each modulator's wish for its link parameters and the
    // assignability of its shape block only while a link reaches one of
    // their items; the next list definition drops what nothing reaches.
    // Runs once links are resolved, and when links change. set-up thread.
    void CheckModulatorLinks();
    // One block of every enabled modulator, in list order, before the
    // plug-in's own processing. audio thread; allocates nothing; never waits.
    void ProcessModulators(float** inputs, int32_t frames);
    // The rate, transport and audio facts a modulator block reads.
    YLFOBlockContext MakeModulatorContext();
    // Feedback channels the plug-in offers its modulators (a modular
    // host's), and the step that hands one over for a block. set-up thread.
    void SetModulatorFeedback(int32_t channels, YLFOFeedbackTake take) {
        modulatorFeedbackChannels_ = channels;
        modulatorFeedbackTake_ = take;
    }
    // Hands captured audio to the analysers; there are none yet.
    void FeedAnalyzers() {}
    // A scheduled MIDI message that is due reaches the plug-in's MIDI
    // processor here, at the start of the sub-block. audio thread;
    // allocates nothing; may wait for the MIDI lock.
    using YMIDIProcessor::ProcessMIDIEvent;
    virtual void ProcessMIDIEvent(const uint8_t bytes[4]);
    // The transport and rate the MIDI processor gives its beat positions
    // from. audio thread; allocates nothing; never waits.
    void SyncMIDITransport();

    // --- MIDI handling: links, arpeggiator, note dispatch ---------------------
    // The handlers of the plug-in's processor: the base behaviour, then the
    // controller and note links; notes go to an enabled arpeggiator. audio
    // thread; allocates nothing; may wait for the MIDI lock.
    void ProcessNote(YMIDINoteEvent& event) override;
    void ProcessNotePerform(YMIDINoteEvent& event, bool perform) override;
    void ProcessSustainPedal(int32_t offset, double beat, int32_t channel, bool down, double value) override;
    void ProcessAftertouch(YMIDINoteEvent& event) override;
    void ProcessPitchBend(int32_t offset, double beat, int32_t channel, double value) override;
    bool ProcessMIDIController(int32_t offset, double beat, int32_t channel, int32_t controller, double value) override;
    // The children's program change, then, while the notification is on, a
    // deferred event on the GUI queue: sender the plug-in, value1 0, value2
    // program + 256 x channel. audio thread; never waits for long (the
    // global event lock); allocates when the GUI queue grows.
    void ProcessProgramChange(int32_t offset, double beat, int32_t channel, uint8_t program) override;
    YPairEvent& ProgramChangeEvent() { return programChangeEvent_; }
    void SetProgramChangeNotification(bool on) { programChangeNotification_ = on ? 1 : 0; }
    // Maps a source value onto a controller link's target. audio thread;
    // allocates nothing; never waits.
    void ApplyControllerLink(YMIDIControllerLink& link, double value, int32_t channel, int32_t controller);
    // Counts down the releases of pressed trigger links. audio thread;
    // allocates nothing; never waits.
    void ProcessTriggerReleases(int32_t frames);
    YMIDIProcessor& GetArpProcessor() override { return *this; }
    void RestartArpModulators() override;
    YMIDIControllerLink* GetControllerLink(int32_t index) const { return controllerLinks_[index]; }
    YMIDINoteLink* GetNoteLink(int32_t index) const { return noteLinks_[index]; }
    bool AreControllersEnabled() const { return controllersEnabled_ != 0; }
    void SetControllersEnabled(bool on) { controllersEnabled_ = on ? 1 : 0; }
    bool AreNoteControllersEnabled() const { return noteControllersEnabled_ != 0; }
    void SetNoteControllersEnabled(bool on) { noteControllersEnabled_ = on ? 1 : 0; }
    bool IsSingleChannel() const { return controllersSingleChannel_ != 0; }
    void SetSingleChannel(bool on) { controllersSingleChannel_ = on ? 1 : 0; }
    void SetDoNotLoadFromPresets(bool on) { controllersOutOfPresets_ = on ? 1 : 0; }
    int32_t GetLastNoteChannel() const { return lastNoteChannel_; }
    int32_t GetHeldNoteCount() const { return heldNotes_; }
    void SetMIDIControllerSlot(int32_t index, int32_t source) { midiControllerSlots_[index] = source; }
    // The MIDI control settings ("Controllers", "NoteControllers") of the
    // state walk. set-up thread (under the store lock); allocates.
    void StoreControllers(YStoreContext& context);
    // Registers the items of the first 32 links of each kind. set-up
    // thread; allocates.
    void AddMIDIControllerParameters();
    // Links beyond these keep working and are stored, but hosts do not see
    // their items.
    static constexpr int32_t kMaxLinkParameters = 32;

    // --- processing frame: transport, bypass, oversampling, loudness, limiter -
    // The block dispatcher of the host interface reads the channel layout
    // and the sleep state directly.
    friend class YAudioPluginInterface;
    // Pointer arrays of one block (buses x bus stride) live on the stack at
    // this size; buses beyond it are not processed.
    static constexpr int32_t kMaxBlockPointers = kMaxRoadPointers;
    // How many of buses fit the pointer arrays at stride; multiplies rather
    // than divides, as it runs in every block.
    static int32_t BusesInBlock(int32_t buses, int32_t stride) {
        while (buses > 0 && buses * stride > kMaxBlockPointers) {
            --buses;
        }
        return buses;
    }
    // A full cross-fade lasts 1 / kFadesPerSecond seconds (50 ms).
    static constexpr double kFadesPerSecond = 20.0;
    // The limiter keeps peaks at -0.05 dB full scale (the single-precision
    // value), with a 10 ms release.
    static constexpr double kLimiterCeiling = 0.9942600727081299;
    static constexpr double kLimiterReleaseRate = 100.0;
    // Positions that move by more than this between blocks count as a jump.
    static constexpr double kJumpQuarterNotes = 2.0;
    static constexpr double kDefaultTempo = 120.0;
    // Outputs leave within +-kSampleLimit; a host input whose first sample
    // lies beyond it is taken as silence.
    static constexpr float kSampleLimit = 100000.0f;
    // One host block once the block locks are held: transport, bypass and
    // its fade, extra channels, loudness matching, oversampling around the
    // sub-blocks, the limiter. audio thread; allocates nothing once the
    // scratch pool is warm; never waits.
    void ProcessFrame(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host);
    // The clamp that ends a processed block, and the count of the blocks it
    // ended: a parent that sees a child's count move over its call knows
    // the child's outputs (GetClampedChannelCount channels of
    // GetClampedBusCount buses) left within the limit. The clamp is skipped
    // where the frame added nothing after the processing and the processing
    // only copied outputs its children clamped (OutputsClampedByChildren).
    // audio thread; allocates nothing; never waits
    void FinishClamp(float** outputs, int32_t frames);
    uint32_t GetClampedBlockCount() const { return clampedBlocks_; }
    // The count of the blocks begun, however they end: what keeps a record
    // over the pieces of one block tells the next block by it, also after a
    // block that threw before its clamp (which leaves the clamp's count
    // where the next block finds it). audio thread
    uint32_t GetBegunBlockCount() const { return begunBlocks_; }
    // Set by a parent around a child's block when it knows the input
    // channels it hands over share no sample with the outputs: the frame
    // then keeps no dry copy and asks nothing. audio thread; allocates
    // nothing
    void SetBlockInputsApart(bool apart) { inputsApart_ = apart ? 1 : 0; }
    // Set by a parent around a child's block that runs inside its own, after
    // its frame marked the block: the child takes that mark instead of
    // reading the clock again. null outside. audio thread; allocates
    // nothing
    void SetBlockHost(const YAudioPlugin* host) { blockHost_ = host; }
    // Said by a plug-in whose processing only reads the pointer arrays it
    // is handed, never writes an entry: the steady road then hands it the
    // caller's arrays of a plain layout instead of copies. A subclass that
    // writes entries takes it back. set-up thread; allocates nothing
    void SetRoadArraysRead(bool readOnly) {
        roadArraysRead_ = readOnly ? 1 : 0;
        EndExpressPlan();
    }
    int32_t GetClampedChannelCount() const { return std::min(activeChannels_, busStride_); }
    // OutputBusLimit in line: a host's send writers ask every block.
    int32_t GetClampedBusCount() const { return BusesInBlock(outputBusCount_, std::max(busStride_, 1)); }
    // The steady block ProcessFrame runs first: when no bypass, fade, dry
    // line, extra channel, loudness matching, limiter or oversampling is in
    // play, the frame's steps come to the transport, the processing flags,
    // the dry copy and the sub-blocks, and only those run. false: nothing
    // was done, the full frame runs. audio thread; allocates nothing once
    // the scratch pool is warm; never waits.
    bool RunSteadyFrame(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host);
    // The sub-blocks of a steady block in one piece: the plain channel mode,
    // no audition, no scheduled MIDI, no kept host value, no parameter point
    // that cuts the block, and a block within the sub-block limit. false:
    // nothing was done.
    bool RunSteadySubBlocks(float** inputs, float** outputs, int32_t frames);
    // Whether the parameter steps leave the block whole. With no point
    // queued the block's end mark is taken as they would take it; queued
    // points that leave it whole (a ramp that goes on past the block, a
    // point for its end) are stepped around its one piece.
    // audio thread; allocates nothing; never waits.
    // In line: every steady block asks it.
    bool ParametersLeaveOnePiece(int32_t frames) {
        return frames <= subBlockLimit_ &&
               (TakeParameterIdleBlock() || ParameterStepsLeaveOnePiece(frames, modulationBlockSize_));
    }
    // The steady frame's steps once its conditions hold; with express, the
    // sub-blocks' conditions that the plan does not cover are the only ones
    // asked.
    void RunSteadyFrameSteps(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host, bool express);
    // The plain channel mode, or a surround mode with every active channel
    // enabled (a modular host's and its children's) at volume 1: the
    // sub-blocks pack, pass around, scale and transform nothing.
    bool ModeMapsEveryChannelToItself() const {
        return effectiveChannelMode_ == kModeLeftRight ||
               (effectiveChannelMode_ >= kModeSurround && enabledChannels_ >= RoadActiveChannels() &&
                SurroundVolumesAtUnity());
    }
    // Whether every active channel's surround volume is 1. The editor sets
    // them in place, with no set-up, so every block asks.
    bool SurroundVolumesAtUnity() const {
        const int32_t count = std::min(RoadActiveChannels(), surround_.volumes.GetCount());
        for (int32_t c = 0; c < count; ++c) {
            if (surround_.volumes[c] != 1.0) {
                return false;
            }
        }
        return true;
    }
    // The steady block's one piece once the sub-blocks' conditions hold;
    // with the parameter steps around it when points are queued. The
    // express road passes the pointer way its plan holds.
    void RunSteadyPiece(float** inputs, float** outputs, int32_t frames, uint8_t way);
    // How the steady piece makes its pointer arrays from the host's: the
    // arrays themselves, the first stride entries of each, or the full
    // mapping. Asked of the layout alone (set-ups change it, and end the
    // express plan), with or without inputs.
    enum SteadyPointerWay : uint8_t { kPointersAsGiven, kPointersFirstStride, kPointersMapped };
    uint8_t SteadyPointerWayOf(bool withInputs) const;
    // Whether blocks may take the steady road; on by default. The full road
    // gives the same outputs and state: the switch lets that be compared.
    // In line: every block asks.
    static std::atomic<bool>& SteadyRoadOn() {
        static std::atomic<bool> on{true};
        return on;
    }
    // Blocks that took the steady road whole (frame and sub-blocks) since
    // construction.
    int64_t GetSteadyBlockCount() const { return steadyBlocks_; }
    // Child blocks that took the short road (RunUpkeptBlock) since
    // construction.
    int64_t GetUpkeptBlockCount() const { return upkeptBlocks_; }
    // The express road: a steady block planned at the end of the block
    // before it. A block that went the steady road whole leaves a plan of
    // what it found; the next block checks only what can change between two
    // blocks without a set-up (the host's call, the bypass switch, the
    // options, scheduled and sent MIDI, parameter points, MultiParameters)
    // and runs the steady steps straight, without the frame's and the
    // sub-blocks' conditions. Any other block ends the plan, as do set-ups.
    // The outputs and state are the steady road's. false: nothing was done.
    // audio thread, under the block locks; allocates nothing; never waits.
    // top: the block is the adapter's own (not a child's inside a host),
    // whose upkeep word no other road takes, so the plan's checks its
    // writers raise the word for are left out while it stays down.
    bool RunExpressBlock(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host, bool top);
    // The short road of a child block whose upkeep word was down (so
    // nothing the word covers changed since a block checked it) after an
    // express block whole: of the checks only those the word does not
    // cover (the block's length, the set-ups, the bypass switch, the
    // sleep, a host's stop, MultiParameters), then the express road's
    // steps that have work: the transport, the block sizes, the dry
    // input, the block mark and the piece. The caller finishes the block.
    // Outputs and state are the express road's. false: nothing was done.
    // audio thread, under the block locks; allocates nothing; never waits.
    bool RunUpkeptBlock(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host);
    // After a child block the general way (its word taken down before
    // it): whether the next may take the short road, from the express
    // blocks counted before it. audio thread, under the block locks.
    void PlanUpkeptBlock(int64_t expressBefore, int32_t frames);
    // Whether a block leaves nothing for the short road's piece to run but
    // the processing (RunUpkeptBlock).
    bool ShortRoadFits() const;
    // The asleep express road: planned by a block skipped while asleep
    // whose arrays were its channel lists (one or more whole buses a side,
    // as many each), it runs the next silent block of the same kind with nothing
    // due as that block ran: the input scanned while the output is zeroed,
    // the transport, the processing flags and the latency countdown. false:
    // nothing was done but the zeroing of outputs the processing writes.
    // It reads MaySleep under the block locks, as the block's general road
    // does after it (what MaySleep reads between two blocks, the option
    // bytes, the plan compares).
    // audio thread, under the block locks; allocates nothing; never waits.
    bool RunExpressAsleep(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host, bool top);
    // The same after a block skipped while asleep.
    void PlanExpressAsleep(int32_t frames, float** inputs, int32_t inputCount, int32_t outputCount,
                           const YPlaybackInfo& host);
    // What both express roads ask of the plan and the block (asleep: what
    // the asleep one asks besides); top as the roads take it.
    bool ExpressPlanHolds(int32_t frames, bool top, bool asleep);
    // The generation a plan is made and checked by: the plug-in's own and
    // those of every host above it, as a module's set-up may take its top
    // host's locks (a deep modular host's does), which end only the top's.
    // Each only grows, so the sum moves with any of them.
    uint32_t ExpressGenerationOfTree() const {
        uint32_t generation = GetExpressGeneration();
        for (const YAudioPlugin* p = parent_; p != nullptr; p = p->parent_) {
            generation += p->GetExpressGeneration();
        }
        return generation;
    }
    // Leaves the plan for the next block when this one went the steady
    // road whole, else none. audio thread, under the block locks.
    void PlanExpress(int32_t frames, int64_t steadyBefore, const YPlaybackInfo& host);
    // The express road's transport: where the host's record keeps what the
    // plan's said besides its position, the record takes or continues the
    // position (an add where the host reports none), as ApplyTransport
    // would. false: nothing was done.
    bool ContinueTransport(const YPlaybackInfo& host);
    // The plan both express roads keep: this block's facts and the
    // generation of the tree above it.
    void MakeExpressPlan(int32_t frames, bool asleep, const YPlaybackInfo& host);
    // The plan's transport part, from the record ApplyTransport just took
    // for a block of frames.
    void PlanTransport(const YPlaybackInfo& host, int32_t frames);
    // Whether blocks may take the express road; on by default. Off, every
    // block takes the general road, which gives the same outputs and state.
    // set-up thread; allocates nothing
    void SetExpressRoad(bool on) {
        expressOn_ = on ? 1 : 0;
        EndExpressPlan();
    }
    // Blocks that took the express road since construction.
    int64_t GetExpressBlockCount() const { return expressBlocks_; }
    // Takes the host's transport into the plug-in's record; what the host
    // leaves out continues from the previous block. audio thread; allocates
    // nothing; never waits.
    void ApplyTransport(const YPlaybackInfo& host);
    // The bypassed output and the cross-fade to or from it, for the buses
    // that are input and output; with useDelay the dry signal comes through
    // the latency-aligned delay lines. audio thread; allocates nothing;
    // never waits.
    void MixBypass(float** inputs, float** outputs, int32_t frames, bool useDelay);
    // The first block of a finished bypass: the module's state is cleared.
    // audio thread; allocates nothing; never waits.
    void FreezeForBypass();
    // What a block outputs while a set-up holds the plug-in: the plain
    // input, or silence without input buses. A fade in progress is not
    // mixed in, since the outputs hold no processed signal. audio thread;
    // allocates nothing; never waits.
    void PassThroughBusy(float** inputs, float** outputs, int32_t frames);
    void PassThroughBusy(float** inputs, float** outputs, int32_t frames, const YRoadLayout& layout);
    // The channel layout as the parts of the road that run before the block
    // locks read it (buffer mapping, the pass-through while a set-up holds
    // the plug-in): every set-up publishes it whole when it is done, so
    // they read the previous layout or the new one, never a half-written
    // one. Any thread; allocates nothing; never waits.
    using RoadLayout = YRoadLayout;
    // Inline, as HasRoadLayout: the top of every block reads it.
    RoadLayout GetRoadLayout() const { return UnpackRoadLayout(roadLayout_.load(std::memory_order_acquire)); }
    // The layout for a reader that reads it every block (a host adapter's
    // block), unpacked into kept only when the published word differs from
    // the one kept with it; kept always holds the unpacking of its word.
    // The reader then takes the fields from memory written long before,
    // where a layout unpacked now would reach a caller that needs it in
    // memory through stores just made. The reader's thread (kept its own);
    // allocates nothing; never waits.
    struct KeptRoadLayout {
        uint64_t word = 0;
        RoadLayout layout{2, 2, 1, 1};
    };
    const RoadLayout& GetRoadLayout(KeptRoadLayout& kept) const {
        const uint64_t packed = roadLayout_.load(std::memory_order_acquire);
        if (packed != kept.word) [[unlikely]] {
            kept.layout = UnpackRoadLayout(packed);
            kept.word = packed;
        }
        return kept.layout;
    }
    static RoadLayout UnpackRoadLayout(uint64_t packed) {
        if (packed == 0) {
            // Before the first set-up: the layout a plug-in is constructed with.
            return RoadLayout{2, 2, 1, 1};
        }
        const auto field = [packed](int shift) { return int32_t((packed >> shift) & 0xffff); };
        return RoadLayout{field(0), field(16), field(32), field(48)};
    }
    // Whether GetRoadLayout() == tables, read once. any thread; allocates
    // nothing
    bool HasRoadLayout(const RoadLayout& tables) const {
        // The published word against the tables packed the same way, instead
        // of unpacking it: a field outside what the word holds can never
        // match.
        const uint64_t packed = roadLayout_.load(std::memory_order_acquire);
        if (packed == 0) {
            return tables == RoadLayout{2, 2, 1, 1};
        }
        const auto field = [](int32_t value, int shift) { return uint64_t(uint32_t(value)) << shift; };
        const bool fit = (uint32_t(tables.stride) | uint32_t(tables.channels) | uint32_t(tables.inputBuses) |
                          uint32_t(tables.outputBuses)) <= 0xffff;
        return fit && packed == (field(tables.stride, 0) | field(tables.channels, 16) | field(tables.inputBuses, 32) |
                                 field(tables.outputBuses, 48));
    }
    void PublishRoadLayout();
    // Limiter state, coefficients and the transport's block memory to their
    // start. Runs in every set-up under the block locks. set-up thread;
    // allocates.
    void PrepareFrame();
    // Loudness matching from the "AGC" byte, its input measurement delayed
    // by delay samples. Runs where the latency compensation is rebuilt.
    // set-up thread; allocates.
    void SetupLoudnessMatching(int32_t delay);
    // Whether this plug-in may sleep in the coming block: the process-wide
    // and own "SleepOnSilence", sleep capable, and a top plug-in or one
    // that sleeps as a child. audio thread; allocates nothing; never waits.
    bool MaySleep() const {
        // Most children do not sleep as children: asked first, so that
        // each block of one answers after two looks.
        return (parent_ == nullptr || options_.Has(14, 4)) && ProcessSleepOnSilence().load(std::memory_order_relaxed) &&
               globals_.sleepOnSilence != 0 && options_.Has(14, 3);
    }
    // A skipped (asleep) block still moves the transport and the per-block
    // flags. Called under the block locks. audio thread; allocates nothing;
    // never waits.
    void RunSleepingBlock(int32_t frames, const YPlaybackInfo& host);
    // The weight the processing is heard at against the bypass (1: alone),
    // and whether the cross-fade between them is under way.
    float GetBypassWeight() const { return bypassFade_.Weight(); }
    bool IsBypassFadeRunning() const { return bypassFade_.Active(); }
    bool GetBypassState() const { return bypassState_ == 1; }
    // Whether its last block was the bypass alone from its first sample
    // (a fade that ends inside a block still sounds in it), or no block
    // has seen the bypass since the set-up. A host may then stop running
    // it without anything of it being cut off. audio thread.
    bool WasBypassedWholeBlock() const {
        return bypassState_ == kBypassUnseen || (bypassState_ == 1 && bypassWhole_ != 0);
    }
    // Whether StopBypassed has nothing left to do. audio thread.
    bool IsStoppedBypassed() const {
        return bypassState_ == 1 && bypassFrozen_ != 0 && (bypassSilent_ != 0 || bypassUnheard_ != 0);
    }
    // Its host no longer runs it while it stands bypassed: its state is
    // emptied (its children's too) and its dry path's delay lines with it,
    // so nothing it held comes back, and the bypass counts as heard, so
    // the first block back fades in from there. A bypass that passes the
    // input through was not heard while its host skipped the module: the
    // host fades the module's outputs in itself, and the first block back
    // is its processing alone, with no fade from an input the skip never
    // gave. Under the block lock (CallStoppedChild). audio thread;
    // allocates nothing; never waits.
    void StopBypassed();
    // Whether a block has taken its Bypass since the set-up. audio thread.
    bool HasSeenBypass() const { return bypassState_ != kBypassUnseen; }
    // Samples its processing gives silence for, run again after
    // StopBypassed emptied it: its latency, as its dry path's delay.
    // audio thread.
    int32_t GetDryPathDelay() const { return BypassDelayLength(); }
    // A module whose output is one branch of a selector: its input, heard
    // through the selector, would be the dry signal inside a wet path. With
    // this set it gives silence while bypassed, and its bypass fades run
    // from and to silence. set-up thread.
    void SetBypassSilent(bool silent) { bypassSilent_ = silent ? 1 : 0; }
    bool IsBypassSilent() const { return bypassSilent_ != 0; }
    // Whether its Bypass fades (the smart bypass), or switches at once.
    bool IsBypassFading() const { return globals_.smartBypass != 0; }
    // Process-wide "PluginSleepOnSilence" (the global GUI and engine
    // settings); on by default.
    static std::atomic<bool>& ProcessSleepOnSilence() {
        static std::atomic<bool> on{true};
        return on;
    }

    // --- state: the walk, the chunk, the store lock, the configuration files ---
    // The version every state written by this build carries.
    static constexpr int32_t kStateVersion = 133376;
    // Loaded values outside these ranges are limited to them.
    static constexpr int32_t kMaxModulationBlockSize = 8192;
    // MIDI sources kStoredSlotSource + k name controller slot k + 1.
    static constexpr int32_t kSlotSourceBase = 135;
    // The one walk that writes the whole state into the context's element
    // and reads it back, by the context's storing bit. Derived plug-ins add
    // their keys and call this first. set-up thread (a load under the store
    // lock); allocates.
    void Store(YStoreContext& context) override;
    // The full walk, or the compact one when option bits 8 bit 6 is set.
    void StorePartial(YStoreContext& context) override;
    void ClearModulationLinksForLoad(YStoreContext& context);
    void StoreCompact(YStoreContext& context);
    // The instance options that presets leave out (the walk skips them for
    // preset trees).
    void StoreGlobal(YStoreContext& context);
    void StoreProcessingOptions(YStoreContext& context);
    void StoreMIDIAssignments(YStoreContext& context);
    // The controller number a MIDI source stands for: a slot's number for
    // kSlotSourceBase + 0 .. 15, the source itself below kSlotSourceBase, -1
    // for a source that names no slot. Any thread; allocates nothing.
    int32_t ResolveMIDISource(int32_t source) const;
    bool GetMIDIControllerMPE(int32_t index) const { return midiControllerMPE_[index] != 0; }
    bool AreModulatorsOn() const { return modulatorsOn_ != 0; }
    YMultiParameter* GetMultiParameter(int32_t index) const override { return multiParameters_[index]; }
    // --- what the MultiParameters ask of their plug-in ---------------------
    double GetMultiParameterRate() const override { return GetProcessingRate(); }
    bool IsUndoReplaying() const override { return IsUndoApplying(); }
    bool IsInBlockOnThisThread() const override { return InBlockOnThisThread(); }
    // A host's value applied while blocks run comes from the audio thread
    // (or, rarely, meets the blocks from another): it waits for nothing.
    // The tree's top runs the blocks; a module's own may not run (its slot
    // switched off, the module asleep) while its items are still moved.
    bool IsOnBlockThread() const override {
        if (IsInAnyBlockOnThisThread()) {
            return true;
        }
        if (!IsApplyingHostValueOnThisThread()) {
            return false;
        }
        const YAudioPluginBase* top = this;
        while (const YAudioPluginBase* parent = top->GetParentPlugin()) {
            top = parent;
        }
        return top->IsAudioRunning();
    }
    YLockable* GetMultiParameterProcessingLock() override { return &ProcessingLock(); }
    void StoreMultiParameterUndoStep() override { UndoStoreSettings(false); }
    void SuspendMultiParameterUndo() override { SuspendUndo(); }
    void ResumeMultiParameterUndo() override { ResumeUndo(); }

    // The chunk hosts keep. SaveChunk appends it to stream and returns true;
    // false after a failure (logged), and then the stream's new bytes are
    // no chunk. LoadChunk reads a chunk of at most kMaxStateChunkBytes; it
    // returns false (logged) for bytes that are no state tree or a state
    // the walk cannot take, and then the plug-in keeps the state it had.
    // set-up or GUI thread; allocates; a load waits for blocks to end.
    bool SaveChunk(YStream& stream);
    bool LoadChunk(const void* data, int64_t size);
    YString GetStateRootName() const;
    // One walk framed as every whole-state store and load is: a load under
    // the settings (shared locks only), processing and parameter locks with
    // echoes to the host and list rebuilds held off, locked parameters kept,
    // the undo history cleared and the after-load steps run. Never throws;
    // returns false when a step of the walk failed (the rest still ran).
    bool StoreLock(YStoreContext& context);
    // Walks a child plug-in as a full state inside its parent's walk.
    bool StoreChildState(YStoreContext& context);
    void AfterStateLoad() override;
    void ApplyPendingEditorSize() override;
    // Sends every host parameter that moved 1e-8 or more since it was last
    // sent, echo guard or not, then records every value as sent.
    void SendChangedValuesToHost();

    // The editor's size as states and the editor store it (unscaled
    // pixels), and whether an open editor still has to take it.
    void SetStoredEditorSize(int32_t width, int32_t height);
    int32_t GetStoredEditorWidth() const { return storedEditorWidth_; }
    int32_t GetStoredEditorHeight() const { return storedEditorHeight_; }
    bool IsEditorResizePending() const { return editorResizePending_ != 0; }
    // The size an editor takes for the stored size: scaled by zoom (halves
    // to even), raised to the minimum with keepMinimum, limited to the work
    // area. False when no size is stored.
    bool ComputeEditorSize(double zoom, bool keepMinimum, int32_t minWidth, int32_t minHeight, int32_t areaWidth,
                           int32_t areaHeight, int32_t& width, int32_t& height) const;
    // Resources a load could not find, collected on the top plug-in; the
    // report text is made when the outermost load ends and waits for the
    // editor to show it (TakeMissingResourceReport empties it).
    void AddMissingResource(const YString& name);
    YString TakeMissingResourceReport();
    bool IsInStore() const { return inStore_.load() != 0; }
    int32_t GetLoadNesting() const { return loadNesting_; }

    // The configuration files, in the vendor's and the module's folders.
    // ReadGlobalOptions reads the process-wide options once per process.
    void ReadGlobalOptions();
    static void LoadPluginConfigurationFile(YXmlNode& tree);
    void LoadGlobalConfiguration(YXmlNode& tree, bool ownFolder);
    // Throws the YException of a failed write; the old file stays.
    void SaveGlobalConfiguration(YXmlNode& tree);
    // The MultiParameters and modulators CreateModulation makes.
    virtual YMultiParameter* NewMultiParameter() { return new YMultiParameter(this); }
    virtual YLFO* NewModulator() { return new YLFO(this); }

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
    // Whether the editor is open and shown: its root exists and the shared
    // state says the window shows. Analysers are fed only then (or when
    // they feed while hidden). Any thread; allocates nothing; never waits
    bool IsEditorShown() { return editorRoot_ != nullptr && SharedState().IsEditorOpen(); }
    void ShowReplacementLogAfterLoad() override { ShowParameterReplacementLog(true, nullptr); }

protected:
    // Whether the block just processed left every output the clamp covers a
    // plain copy of outputs that children clamped in this same block; asked
    // by FinishClamp after the frame. audio thread; allocates nothing
    virtual bool OutputsClampedByChildren() const { return false; }
    // Whether the frame will hand the block being processed to the host as
    // the processing leaves it: no bypass mix, loudness gain, limiter,
    // oversampling, channel mode or audition difference after it. Only
    // then may the processing clamp its outputs in place of the frame's
    // clamp; otherwise those steps must see the sums unclamped. Asked
    // during the processing. audio thread; allocates nothing
    bool FrameHandsOutputsOver() const;
    // Whether the processing running now reads inputs that share no sample
    // with its outputs: the frame tested them or kept a dry copy, and no
    // road step maps an output onto an input (channel modes transform
    // copies and swap only outputs, surround packs subsets). audio thread
    bool ProcessingInputsApart() const { return processingInputsApart_ != 0; }
    // A class with per-block flags of its own registers the step that sets
    // them, once at construction; UpdateProcessingFlags runs it after the
    // base's flags. A step rather than an override, so that the roads of
    // every other class take the base's flags in line. audio thread when
    // run; allocates nothing; never waits.
    using ProcessingFlagsStep = void (*)(YAudioPlugin& plugin, int32_t frames);
    void SetProcessingFlagsStep(ProcessingFlagsStep step) { processingFlagsStep_ = step; }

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
    // The tempo of the block the process ran last (GetCurrentTempo).
    static inline std::atomic<double> currentTempo_{120.0};
    int32_t compensationLatency_ = 0;
    int32_t subBlockOffset_ = 0;
    // The limiter's gain and release coefficients (e^(-1/441), e^(-1/4410))
    // until the first set-up.
    double limiterGain_ = 1.0;
    double limiterRelease_ = 0.9977349953069204;
    double limiterSlowRelease_ = 0.9997732683378947;
    // Written under the set-up locks; hosts read it from their own threads.
    std::atomic<int32_t> reportedTotalLatency_{0};
    int32_t latencyCountdown_ = -1;
    int32_t silenceCounter_ = 0;

private:
    // Whether a channel's first sample sounds; NaN does not, as in the
    // silence test.
    static bool OutputSampleSounds(const float* out) {
        return out != nullptr && std::fabs(out[0]) >= YSleepMonitor::kThreshold;
    }
    // FirstOutputSampleSounds for any layout.
    bool AnyFirstOutputSampleSounds(float* const* outputs) const;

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
    // True as soon as onList answers true for a link list (MultiParameters,
    // modulators, the lock list) or onLink for a MIDI controller or note
    // link; Self is the plug-in, const or not.
    template <typename Self, typename OnList, typename OnLink>
    static bool AnyLinkOwner(Self& self, OnList&& onList, OnLink&& onLink);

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
    YArray<YMultiParameter*> multiParameters_;  // owned
    int32_t synchronizePhaseIndex_ = -1;
    YArray<YLFO*> modulators_;  // owned
    YModulatorSourceList modulationSources_;
    int32_t modulatorFeedbackChannels_ = 0;
    YLFOFeedbackTake modulatorFeedbackTake_ = nullptr;
    YArray<YMIDIControllerLink*> controllerLinks_;  // owned
    YArray<YMIDINoteLink*> noteLinks_;              // owned
    uint8_t modulatorsExist_ = 0;
    uint8_t modulatorsUseSidechain_ = 0;
    int32_t midiControllerSlots_[kMIDIControllerSlots] = {1,   2,   11,  135, 135, 135, 135, 135,
                                                          135, 135, 135, 135, 135, 135, 135, 135};
    uint8_t controllersOutOfPresets_ = 0;
    uint8_t controllersSingleChannel_ = 1;
    // On from the start, as a state without the key loads it, so that a
    // new plug-in and one loaded from its own state agree.
    uint8_t controllersEnabled_ = 1;
    uint8_t noteControllersEnabled_ = 0;
    int32_t lastNoteChannel_ = -1;  // -1 until a note-on after a set-up
    int32_t heldNotes_ = 0;
    bool releasesPending_ = false;  // a link counts down to its trigger release
    uint8_t lastKeyNote_ = 0;
    YPairEvent programChangeEvent_;
    uint8_t programChangeNotification_ = 0;
    // Serialises the MIDI handlers with resets from other threads.
    YCriticalSection midiLock_;
    // The controller sources of the note events: channel rule without the
    // single-channel part.
    void DispatchNoteControllerLinks(const YMIDINoteEvent& event);
    void DispatchNoteLinks(const YMIDINoteEvent& event);
    void ApplyNoteLink(YMIDINoteLink& link, double value);
    // Whether a controller link's source s (after the main controllers)
    // and channel rule match an event.
    // The source a link listens to, its main-controller slot resolved.
    int32_t ControllerLinkSource(const YMIDIControllerLink& link) const {
        const int32_t s = link.GetSource();
        return s >= YMIDIControllerLink::kMainFirst
                   ? midiControllerSlots_[std::min(s - YMIDIControllerLink::kMainFirst, kMIDIControllerSlots - 1)]
                   : s;
    }
    bool ControllerLinkChannelMatches(const YMIDIControllerLink& link, int32_t channel, bool singleChannelRule) const;
    bool ControllerLinkMatches(const YMIDIControllerLink& link, int32_t source, int32_t channel,
                               bool singleChannelRule) const;
    void StoreLinkList(YStoreContext& context, YXmlNode& element, const char* stem, bool controllers);
    bool ArpTakesNotes() const { return arp_ != nullptr && arp_->IsEnabled(); }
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

    // --- processing set-up, channel modes and the sub-block road -------------
    void SetupChannels();
    void ResetPhaseSyncGroups();
    void RewritePhaseSyncGroups();
    // ProcessAudio's steps, in line in the piece loop; a piece that failed
    // is silence (SilenceFailedPiece).
    void RunPiece(float** inputs, float** outputs, int32_t frames);
    // A piece's length in quarter notes at the tempo and rate: length times
    // tempo, over 60, over the rate, from the sub-block memos when one holds
    // it. audio thread; allocates nothing; never waits.
    double PieceBeats(int32_t length, double tempo, double rate);
    void RunPieces(float* const* procIn, float* const* procOut, int32_t inEntries, int32_t outEntries, int32_t frames,
                   int32_t first, int32_t limit);
    void SilenceFailedPiece(float** outputs, int32_t frames);
    // Sorts the scheduled MIDI events by position, keeping the order of
    // equal ones, without allocating.
    void SortScheduledMIDI();
    // The bus stride and active channels as the road uses them: within its
    // pointer arrays.
    int32_t RoadStride() const {
        return busStride_ < 1 ? 1 : busStride_ > kMaxRoadPointers ? kMaxRoadPointers : busStride_;
    }
    int32_t RoadActiveChannels() const {
        return activeChannels_ < 0 ? 0 : activeChannels_ > RoadStride() ? RoadStride() : activeChannels_;
    }
    void FinishTwoChannelMode(float* const* in, int32_t inBuses, float* const* out, float* const* outputs,
                              int32_t outBuses, int32_t frames);
    void CaptureDryInput(float* const* inputs, float* dry, int32_t buses, int32_t frames);
    void SubtractDryInput(const float* dry, float* const* outputs, int32_t buses, int32_t frames);
    void PassUnprocessed(const float* from, float* to, int32_t line, int32_t frames);
    int32_t effectiveChannelMode_ = 0;
    int32_t modeChannels_ = 2;
    int32_t processedChannels_ = 2;
    int32_t enabledChannels_ = 2;
    int32_t ambisonicsOrder_ = 0;
    int32_t customAmbisonicsChannels_ = kAmbisonicsChannels[0];
    uint8_t modulatorsActive_ = 0;
    // On the tree's top: a module's link parameter kept a host's value.
    std::atomic<uint8_t> moduleLinkValuesLeft_{0};
    uint8_t modulatorAudio_ = 0;
    ProcessingFlagsStep processingFlagsStep_ = nullptr;
    // UpdateProcessingFlags in line, for the steady roads.
    void UpdateProcessingFlagsInLine(int32_t frames);
    // The flags' block sizes and step, with or without per-block work.
    void UpdateBlockSizesInLine(bool perBlockWork, int32_t frames);
    // The steady piece's pointer arrays by way, into in and out (each
    // kMaxRoadPointers long): what the road hands the processing.
    void SteadyRoadPointers(float** inputs, float** outputs, uint8_t way, float** in, float** out, float**& roadIn,
                            float**& roadOut) const;

    // --- processing frame -----------------------------------------------------
    void PassExtraChannels(float** inputs, float** outputs, int32_t frames);
    // Copies the active input channels into dry (one pooled block), so the
    // bypass mix still has them once the processing wrote its outputs.
    float** CopyDryInput(float** inputs, float** outputs, float** dry, YScratchBuffer*& buffer, int32_t frames);
    // One stereo bus a side on buffers known apart (TwoChannelsKnownApart),
    // so CopyDryInput would find them apart again. In line: most blocks are
    // such blocks.
    bool StereoBuffersKnownApart(float* const* inputs, float* const* outputs, int32_t frames) const {
        return inputs != nullptr && busStride_ == 2 && inputBusCount_ == 1 && outputBusCount_ == 1 &&
               TwoChannelsKnownApart(inputs, outputs, frames);
    }
    // Whether the first two inputs and outputs, all four given, share no
    // sample at this length (TwoChannelsApart): answered from the last
    // finding when they are the very buffers and length it was made for,
    // else looked at and, when apart, kept. A host hands the same buffers
    // block after block. audio thread; allocates nothing; never waits.
    bool TwoChannelsKnownApart(const float* const* inputs, const float* const* outputs, int32_t frames) const {
        return frames == stereoApartFrames_ && inputs[0] == stereoApart_[0] && inputs[1] == stereoApart_[1] &&
               outputs[0] == stereoApart_[2] && outputs[1] == stereoApart_[3];
    }
    bool FindTwoChannelsApart(const float* const* inputs, const float* const* outputs, int32_t frames);
    // One block's dry input (CopyDryInput); the pooled buffer goes back when
    // the block ends, however it ends.
    class DryInput {
    public:
        DryInput() = default;
        // In line: most blocks take no pooled buffer.
        ~DryInput() {
            if (plugin_ != nullptr) {
                plugin_->processingInputsApart_ = 0;
            }
            if (buffer_ != nullptr) {
                ReleaseBuffer();
            }
        }
        DryInput(const DryInput&) = delete;
        DryInput& operator=(const DryInput&) = delete;
        // The inputs the processing is to read: the host's own where they
        // share no sample with the outputs, else the dry copy. From here
        // until the scope ends the processing's inputs stand apart from its
        // outputs (ProcessingInputsApart).
        float** Take(YAudioPlugin& plugin, float** inputs, float** outputs, int32_t frames) {
            // A parent that knows the inputs apart from the outputs said so
            // (the first thing CopyDryInput asks, here without its call).
            // The same stereo buffers as a block found apart before need no
            // second look (nor the call).
            float** taken = plugin.inputsApart_ != 0 || plugin.StereoBuffersKnownApart(inputs, outputs, frames)
                                ? inputs
                                : plugin.CopyDryInput(inputs, outputs, pointers_, buffer_, frames);
            plugin_ = &plugin;
            plugin.processingInputsApart_ = 1;
            return taken;
        }

    private:
        void ReleaseBuffer();

        float* pointers_[kMaxBlockPointers];
        YScratchBuffer* buffer_ = nullptr;
        YAudioPlugin* plugin_ = nullptr;
    };
    void ProcessOversampled(float** inputs, float** outputs, int32_t frames);
    // A class with an output ceiling has every road's processed output
    // clamped to it (after the oversampler, before loudness matching, the
    // limiter and the bypass mix), whether or not it oversamples; any other
    // pays one test a block. audio thread; allocates nothing; never waits.
    void LimitToOutputCeiling(float** outputs, int32_t frames) {
        if (options_.Has(14, 5)) {
            ClampToOutputCeiling(outputs, frames);
        }
    }
    void ClampToOutputCeiling(float** outputs, int32_t frames);
    void ApplyLimiter(float** outputs, int32_t frames);
    // Stores the dry input's last samples in the bypass delay lines, so that
    // a later bypass starts aligned.
    void RecordDryInput(float** inputs, int32_t frames);
    // The bypass delay lines' length: the total latency, 0 without lines.
    int32_t BypassDelayLength() const;
    // The samples a whole bypass fade lasts at the host's rate.
    int32_t BypassFadeSamples() const { return std::max(int32_t(sampleRate_ / kFadesPerSecond + 0.5), 1); }
    // The clamp of a finished block: every active output channel into
    // +-kSampleLimit, NaN to 0.
    void ClampOutputs(float** outputs, int32_t frames) const;
    // Whether the frame left the outputs as the processing wrote them: no
    // bypass mix, loudness gain, limiter, oversampling, channel mode or
    // audition difference after it.
    bool FrameKeptProcessedOutputs() const;
    // The steps after the processing other than the bypass mix.
    bool FrameAddsNothingAfterProcessing() const;
    // Buses that are both input and output, and output buses alone, capped
    // to the pointer arrays of one block.
    int32_t SharedBusCount() const;
    int32_t OutputBusLimit() const;

    int32_t lastBlockLength_ = 0;
    double lastPPQPosition_ = -1.0;  // -1 after a set-up
    int64_t blockStartSample_ = -1;  // -1 after a set-up
    // A block's and a sub-block's length in quarter notes, divided again
    // only when the length, tempo or rate changes. Two sub-block lengths: a
    // block cut at evenly spaced points has a first piece of one length and
    // the rest of another (PieceBeats).
    YQuotientMemo blockBeats_;
    YQuotientMemo subBlockBeats_[2];
    uint8_t recentPieceBeats_ = 0;  // the one of the two used last
    YBarStartMemo barStarts_;
    // The Bypass as the frame last saw it: off (0), on (1), or not yet seen
    // by a block since construction or the last set-up, whose first block
    // takes the value as it stands.
    static constexpr uint8_t kBypassUnseen = 2;
    uint8_t bypassState_ = kBypassUnseen;
    // The processing's weight in the cross-fade with the bypass: a switch
    // sets it off along a curve that leaves and arrives flat, and one
    // during the fade turns it round with its slope (TurnTo), so that
    // neither takes a corner, which the output would bend at by the
    // corner times the difference of the two signals.
    YSmoothFade bypassFade_{0, 0, 1.0f, 1.0f};
    uint8_t bypassSilent_ = 0;
    // The frame has stopped processing the module for a finished bypass
    // (its state was cleared when it stopped).
    uint8_t bypassFrozen_ = 0;
    // The block the frame ran last began on a finished bypass fade.
    uint8_t bypassWhole_ = 0;
    // Its host skipped it while its bypass passed the input through
    // (StopBypassed): the bypass's end takes no fade.
    uint8_t bypassUnheard_ = 0;
    // Samples the fade in after a stop still waits for (the latency of
    // processing started again from nothing).
    int32_t bypassWait_ = 0;
    // A host's bypass stopped the module while its own set-up held it, so
    // its running state is still to be emptied (CallStoppedChild, or its
    // first block back, ProcessLockedBlock).
    uint8_t audioStateLeft_ = 0;
    // The same for the first block back's ramp start (StartTreeRampsAtValues).
    uint8_t rampsLeft_ = 0;
    // The same for every stopped block's taking of the values sent
    // meanwhile (TakeStoppedBlockValues).
    uint8_t valuesLeft_ = 0;
    // The frame mixed the dry input into this block's outputs (MixBypass),
    // the last block of a fade too.
    uint8_t dryMixed_ = 0;
    // SetBlockInputsApart's word for the coming block.
    uint8_t inputsApart_ = 0;
    // The last blocks' buffers found apart: the dry copy's and the asleep
    // road's.
    YApartMemo dryApart_;
    // The two inputs and two outputs FindTwoChannelsApart last found apart,
    // and the block's length (-1: none yet). Whether four channels overlap
    // depends on these alone.
    const float* stereoApart_[4] = {};
    int32_t stereoApartFrames_ = -1;
    YApartMemo sleepApart_;
    // SetRoadArraysRead's word.
    uint8_t roadArraysRead_ = 0;
    // The host whose block this one runs inside (SetBlockHost), or null.
    const YAudioPlugin* blockHost_ = nullptr;
    // ProcessingInputsApart: set while a frame's DryInput holds the block.
    uint8_t processingInputsApart_ = 0;
    // Blocks FinishClamp ended, and blocks begun.
    uint32_t clampedBlocks_ = 0;
    uint32_t begunBlocks_ = 0;
    int64_t steadyBlocks_ = 0;
    // The output channels that ended the last processed block quiet, as
    // bits (YSleepMonitor::ZeroFadedTails).
    uint64_t quietOutputEnds_ = 0;
    // What the block that left it found: the express road runs blocks of
    // this length while nothing outside the plan has moved. frames 0: no
    // plan.
    struct ExpressPlan {
        uint32_t generation = 0;
        int32_t frames = 0;
        GlobalOptions globals;
        // The host's record continues without a position of its own: the
        // kept record, the beats one block moves the position by and the
        // flags it leaves.
        uint8_t continues = 0;
        uint8_t flags = 0;
        // Planned by a block skipped while asleep, on as many channels a
        // side (one or more whole buses), the arrays its channel lists.
        uint8_t asleep = 0;
        uint8_t asleepChannels = 0;
        double beats = 0.0;
        YPlaybackInfo host;
        // SteadyPointerWayOf without and with inputs.
        uint8_t pointerWay[2] = {kPointersMapped, kPointersMapped};
        // The last block went the express road whole, and left no
        // modulator, arpeggiator, MultiParameter step, queued point or
        // MIDI to run: a child block may take the short road on it
        // (RunUpkeptBlock). The dry line's length that block found.
        uint8_t upkept = 0;
        int32_t dryDelay = 0;
        // A block of this plan at the top of the road asked all of it with
        // the upkeep word taken down first (ExpressPlanHolds).
        uint8_t checked = 0;
    };
    ExpressPlan express_;
    int64_t expressBlocks_ = 0;
    int64_t upkeptBlocks_ = 0;
    uint8_t expressOn_ = 1;
    // This block's pieces skip the modulators and the block modulation
    // (PieceStepsIdle); cleared when MIDI goes out and after the block.
    bool pieceStepsIdle_ = false;
    // The piece running is not its block's first: the first gave the MIDI
    // processor the block's tempo, rate and play state (set-ups change them
    // only between blocks), so a later one synchronises its position only.
    bool laterPiece_ = false;
    uint8_t limiterOn_ = 0;
    uint8_t loudnessOn_ = 0;
    // RoadLayout packed in 16-bit fields.
    std::atomic<uint64_t> roadLayout_{0};
    // Energy and envelope per active channel.
    YArray<double, 0, YArrayAligned> limiterState_;
    YAutoGain loudness_;

    // --- state: the walk, the chunk, the store lock ---------------------------
    // Runs one section of the walk; a failure ends the section only, is
    // counted, and other exceptions are logged under label.
    template <typename Body>
    void RunStoreSection(const char* label, Body&& body);
    void StoreMultiParameterSection(YStoreContext& context, bool targets);
    void StoreModulatorSection(YStoreContext& context, bool targets);
    void StoreModulatorsEnabled(YStoreContext& context, YXmlNode& element);
    void StoreChannelMode(YStoreContext& context);
    void StoreOversamplingItem(YStoreContext& context, const YHashedString& key, YEnumParameterItem& item);
    void RebuildAfterModulationLoad();
    void SetUpAfterLoad();
    YAudioPlugin* GetTopPlugin();
    bool StoreLocked(YStoreContext& context, YAudioPlugin& top);
    void RunAfterLoadSteps(YAudioPlugin& top);
    void FinishMissingResourceReport();
    uint8_t modulatorsOn_ = 1;
    uint8_t midiControllerMPE_[kMIDIControllerSlots] = {};
    // Failures counted by the walk's sections since the store lock began.
    int32_t storeFailures_ = 0;
    int32_t loadNesting_ = 0;  // on the top plug-in
    // Set while the store lock runs on this plug-in. Kept apart from the
    // option bits, which blocks read while a save runs on another thread.
    std::atomic<uint8_t> inStore_{0};
    YStringArray missingResources_;
    YString missingResourceReport_;
    int32_t storedEditorWidth_ = 0;
    int32_t storedEditorHeight_ = 0;
    uint8_t editorResizePending_ = 0;

    // --- the parameter context menu, help and the replacement log -----------
    // Sets an item to its default the way the menu's reset does.
    static void ResetItemToDefault(YParameterItem& item);
    static std::atomic<bool> presetsShowReplacementLog_;
};
