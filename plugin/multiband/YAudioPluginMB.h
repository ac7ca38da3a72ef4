#pragma once
// The base of multiband modules: one complete plug-in per band (the band
// modules) and an optional master module that processes their sum. Each
// block the input is split with the crossover, each band is lined up with
// the slowest, run through its module, mixed with its own dry signal and
// added into the sum; the sum goes through the master when it is active.
//
// Per-channel state and channel tables are indexed bus x stride + channel
// (the plug-in's bus stride), for the main bus and the side-chain alike.
//
// The derived module creates its band modules (AddBandModule) and its
// master (SetMasterModule) in its constructor and sets the feature bits;
// CreateParameters attaches them as child modules.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/analyzer/YSpectrumAnalyzer.h"
#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YThreadPool.h"
#include "dsp/gain/YSmoothFade.h"
#include "dsp/multiband/YBandLatencyCompensation.h"
#include "dsp/multiband/YCrossoverExchange.h"
#include "dsp/multiband/YMultibandCrossover.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/multiband/YCrossoverLimitItem.h"

class YAudioPluginMB : public YAudioPlugin {
public:
    // Bits of Features().
    static constexpr uint8_t kFixedBands = 0x01;
    static constexpr uint8_t kHasDryWet = 0x08;
    static constexpr uint8_t kHasDryWet2 = 0x10;
    static constexpr uint8_t kHasInputGain = 0x20;
    static constexpr uint8_t kHasOutputGain = 0x40;
    static constexpr uint8_t kHasTempGain = 0x80;
    // Bits of Features2().
    static constexpr uint8_t kDefaultMBDryWetAffectsInputGain = 0x02;
    static constexpr uint8_t kDefaultMBDryWetAffectsOutputGain = 0x04;
    static constexpr uint8_t kCompensateBandLatency = 0x08;
    static constexpr uint8_t kSwitchableMaster = 0x40;

    static constexpr int32_t kMaxBands = YCrossoverAnalog::kMaxBands;
    // The crossover points are kept within these.
    static constexpr double kMinPoint = 20.0;
    static constexpr double kMaxPoint = 20000.0;
    // Ranges of the crossover's shape settings: the tone in dB, the
    // transient measure's analysis and release times in seconds.
    static constexpr double kMinTone = -12.0, kMaxTone = 12.0;
    static constexpr double kMaxTransientResolution = 0.2;
    static constexpr double kMaxTransientRelease = 1.0;
    // Band gains in dB.
    static constexpr double kMinBandGain = -24.0, kMaxBandGain = 24.0;
    // The crossover view's analyzer curves stay faint behind the bands.
    static constexpr float kAnalyzerAlpha = 0.3f;

    // The names of the "Crossover type" and "Crossover analog mode" choices.
    static const char* const kCrossoverTypeNames[kCrossoverTypeCount];
    static constexpr int32_t kSlopeCount = 8;
    static const char* const kCrossoverSlopeNames[kSlopeCount];
    // The band count a module without fixed bands starts with.
    static constexpr int32_t kDefaultBandCount = 3;

    explicit YAudioPluginMB(const YPluginCreateInfo& info);
    ~YAudioPluginMB() override;

    // Defines the mix, gain and crossover items and every band's gain,
    // panorama, mute, bypass and limit items, lays the bands out by
    // default and attaches the band modules and the master as child
    // modules. set-up thread; allocates
    void CreateParameters() override;
    // The default crossover points (200 / 2000 Hz for three bands ...),
    // 0 dB and centre for every band, switches off, then n bands.
    // set-up thread; allocates
    void ApplyDefaultBandLayout(int32_t n);
    void Shutdown() override;
    // The base set-up, the modules' set-up with this plug-in's layout, the
    // crossover and the band alignment for the bands' current latencies.
    // set-up thread; allocates
    void Setup_Locked() override;
    // The base's block size, held to what the active band modules and the
    // master take at most, so that every nested block fits them.
    // set-up thread; allocates nothing
    void UpdateMaxBlockSize() override;
    // The base's editor-side update, only while the editor is shown: the
    // deferred updates wait for it. GUI thread; allocates
    void ProcessUpdate() override;
    // The base's reset; the plug-in then keeps its state (stays sleep
    // capable) only when every active band module and the active master
    // keep theirs: the first that does not ends the walk.
    // set-up thread; allocates nothing
    void ResetBlockState() override;
    // The crossover's filters and the alignment and pass delays emptied in
    // place, so that nothing from before comes out after (the modules the
    // blocks run are emptied by the tree's walk).
    // audio thread; allocates nothing; never waits
    void ClearAudioState() override;
    // The per-block flags step this class registers (after the base's
    // flags): whether anyone reads the side-chain bands this block, the
    // active master or a band module that uses its side-chain input, or an
    // enabled modulator listening to it. Without one, the filter crossovers
    // split the main bus alone and give the side-chain bands copies of its
    // bands. audio thread; allocates nothing; never waits
    void UpdateSideChainUse();
    bool IsSideChainUsed() const { return sideChainUsed_; }
    // audio thread; allocates nothing; never waits for a set-up
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    // An unprocessed channel passes the all-pass sum of an Analog split, so
    // that it keeps the phase of the processed bands' sum.
    // audio thread; allocates nothing; never waits
    void ProcessBypassed(float* channel, int32_t frames, int32_t index) override;
    // The band modules the blocks run (the bands in use, not bypassed) and
    // the master while it is active, which a bypass stops with the plug-in.
    void ForEachStoppedChild(void (YAudioPlugin::*call)()) override;
    // What the path delays by: the slowest band in use (the sum of the
    // bands for Serial; a bypassed band counts its module's delay, which
    // its input waits for), the master while it is active, and the
    // crossover's own delay.
    int32_t GetLatency() const override;
    // -1 (endless) when a band or the master has an endless tail.
    int32_t GetTailLength() const override;
    void CollectPlugins(YArray<YAudioPlugin*>& plugins) override;
    // When the plug-in collects its children's parameters, the master's
    // enter the list under masterGroupName and each band module's under
    // "Band " + its number, before the groups. set-up thread; allocates
    void BuildParameterList() override;
    // After the usual report to the host, an edit of one band module's
    // parameter reaches the same parameter of every other active band,
    // while Link is on or Alt is held in the open editor. A guard keeps
    // the mirrored edits from mirroring again. GUI thread; allocates
    void SetParameterAutomated(int32_t index, double value) override;
    // False for a parameter of a band module beyond the active bands.
    // any thread; allocates
    bool IsParameterAvailable(int32_t index) const;
    // The modifier keys held over the editor's window (0x20 Alt), which the
    // window layer answers; 0 without one. GUI thread
    virtual uint8_t GetEditorModifierKeys() const { return 0; }
    static constexpr uint8_t kAltKey = 0x20;
    // The multiband settings (crossover, switches, bands) and the master's
    // and every band module's state in child elements, then the base keys.
    // Loaded values are limited to their ranges; the band count to
    // 1..maxBands; the bands beyond the loaded count go back to their
    // defaults, module state included, so a state loads the same into any
    // instance. Older states convert: the four crossover switches become a
    // type, "Disabled" becomes "Parallel", a state without "band0" becomes
    // band 0's state. set-up or GUI thread, under the store lock; allocates
    void Store(YStoreContext& context) override;

    // The master runs unless it may be switched off and is.
    bool IsMasterActive() const {
        return master_ != nullptr && ((features2_ & kSwitchableMaster) == 0 || masterEnabled_);
    }

    // --- gain curves of the gain-reduction meters --------------------------
    // Curves hold one gain per sample (1 = no change) for the first two
    // channels; buffers are laid out by the next set-up. set-up thread
    void SetGainCurveMetering(bool on) { gainCurveMetering_ = on; }
    bool HasGainCurveMetering() const { return gainCurveMetering_; }
    // A band module's curves: band 0's become the plug-in's (1 where it
    // gave none, is muted or bypassed), a later band's deepen them sample
    // by sample unless it is muted (skipped where it gave none or is
    // bypassed). So the curves hold the deepest reduction of all bands.
    // Senders that are no active band, and blocks longer than the buffers,
    // are ignored. audio thread; allocates nothing; never waits
    void MeasureInput(const YAudioPlugin* sender, const float* const* curves, int32_t frames, int32_t channels);
    // Scales the curves by the mix (a dry mix shows no reduction) and hands
    // them to a multiband parent. audio thread; allocates nothing; never
    // waits
    void ForwardMeterCurves(int32_t channels, int32_t frames);
    // How a band module hands its gain curves to the multiband plug-in it
    // belongs to (nothing happens for a module of another parent).
    // audio thread; allocates nothing; never waits
    static void ReportGainCurves(YAudioPlugin& sender, const float* const* curves, int32_t frames, int32_t channels);
    // channel 0 or 1; null without metering. audio thread
    const float* GetGainCurve(int32_t channel) const {
        return gainCurves_[channel].empty() ? nullptr : gainCurves_[channel].data();
    }

    // --- settings; each re-initialises the plug-in, so that the crossover,
    // the alignment and the reported latency follow at once ---------------
    // set-up or GUI thread; allocates; waits for blocks to end
    //
    // The band count re-initialises only before the first block after a
    // set-up (a count from a state or the editor as the plug-in starts is
    // taken whole, as a render expects), or where the new count would move
    // the block size or the band modules' latencies moved since the
    // alignment was laid. While blocks run it is a fade instead (a spectral
    // split's analysis starts afresh and settles while the bands are
    // silent): the split for the new count is designed here, the blocks
    // fade the bands out, swap it in, line the new count's bands up afresh
    // (the bands that join start from silence) and, once the
    // split's and the bands' delay has passed, fade them back in; a count
    // moved back before the swap turns the fade round. A count that moves
    // the path's latency (a split of another delay, a slower band, a
    // Serial chain's sum) reports it to the host at once; the fades hide
    // the move. The audio thread allocates nothing for it.
    // set-up or GUI thread; allocates; may wait for a design
    void SetBandCount(int32_t count);
    // The crossover type changes as the band count does: whole before the
    // first block after a set-up, else a fade around the new split's swap
    // (the latency it moves reported at once).
    void SetCrossoverType(int32_t type);
    void SetCrossoverSlope(int32_t slope);
    // Point j between band j and band j + 1, in Hz.
    void SetCrossoverPoint(int32_t point, double hz);
    // A band's bypass fades while blocks run: the band's output crossfades
    // between its module's and its input, the module running until the
    // fade has ended and starting from silence when it comes back (heard
    // once its own delay has passed). A bypassed band passes its input as
    // late as its module gives its output, so that the switch moves
    // nothing in time and the path's latency stays. Before the first
    // block after a set-up, or where the delays are not laid for the
    // module's latency as it is, the plug-in is set up again instead.
    // set-up or GUI thread; allocates only for a set-up
    void SetBandBypass(int32_t band, bool bypass);
    void SetMasterEnabled(bool enabled);
    // Taken by the next block, which fades the band out or in.
    // any thread; allocates nothing; never waits
    void SetBandMute(int32_t band, bool mute);
    void SetBandGain(int32_t band, double decibels);
    void SetDryWet(double wet);
    // With a dry gain of its own ("DryWet2"), "DryWet" is the wet gain and
    // this the dry gain added to the band's output.
    void SetDry(double dry);
    void SetFilterSideChain(bool on);
    // The gain stages in dB (-24..24), where the module has them: the input
    // before the split, the output after the sum, and a temporary gain on
    // the input that the output undoes. Taken by the next block, which
    // glides to them. any thread; allocates nothing; never waits
    void SetInputGain(double decibels);
    void SetOutputGain(double decibels);
    void SetTempGain(double decibels);
    double GetTempGainDecibels() const { return tempGain_.load(std::memory_order_relaxed); }
    // The linear factors of the input and output stages (1 without them).
    // any thread; allocates nothing; never waits
    double GetInputGain() const override;
    double GetOutputGain() const override;
    // Pins the mix fully dry or fully wet whatever "DryWet" holds.
    // any thread; allocates nothing; never waits
    void SetDryWetPins(bool dry, bool wet) {
        dryWet0_.store(dry, std::memory_order_relaxed);
        dryWet100_.store(wet, std::memory_order_relaxed);
    }
    // The same pins for "DryWet2".
    void SetDryPins(bool none, bool full) {
        dry20_.store(none, std::memory_order_relaxed);
        dry2100_.store(full, std::memory_order_relaxed);
    }
    // Spreads the band between the channels of a stereo plug-in: -1 all
    // left, 1 all right. any thread; allocates nothing; never waits
    void SetBandPan(int32_t band, double pan);
    void SetLink(bool on) { link_ = on; }
    // The "Level crossover value" q (0..1): the Level split weighs the bands
    // by the level 40 log10(q) dB, gliding across the next block from the
    // previous value. any thread; allocates nothing; never waits
    void SetCrossoverLevelValue(double q);
    // The crossover's shape: the Level gates' slope, the spectral splits'
    // tone, smoothing and transient times. The crossover is redesigned at
    // once without reset, so the running filters carry on and a move does
    // not interrupt the sound. set-up or GUI thread; allocates; the audio
    // thread passes at most one block through meanwhile, never waits
    void SetCrossoverLevelSlope(double s);
    void SetCrossoverShape(double tone, double smoothing, double transientResolution, double transientRelease);
    // A crossover point from a thread that must not design (host automation
    // inside a block): taken by a redesign that a worker prepares and a
    // later block swaps in. any thread; allocates nothing; never waits
    void PostCrossoverPoint(int32_t point, double hz);
    // Until the redesign that a posted change asked for is ready for the
    // next block: offline renders and tests repeat exactly with it.
    // set-up or GUI thread; waits for the worker
    void WaitForCrossover();
    // Whether a change still waits for its redesign (also after a design
    // that failed). any thread
    bool IsCrossoverRedesignPending() const { return crossoverReinitPending_.load(std::memory_order_acquire); }
    // The spectral splits' resolution (0..1) sets their FFT size and with it
    // the latency, so the plug-in is set up again and the latency reported.
    // set-up or GUI thread; allocates; waits for blocks to end
    void SetCrossoverSpectralResolution(double r);

    int32_t GetBandCount() const { return bandCount_; }
    int32_t GetCrossoverType() const { return crossoverSettings_.type; }
    int32_t GetCrossoverSlope() const { return crossoverSettings_.slope; }
    // Read under the designers' lock: a worker may be taking posted points
    // into the settings. GUI or set-up thread; waits for a design to end
    double GetCrossoverPoint(int32_t point) const {
        YScopedLock design(designLock_);
        return crossoverSettings_.points[point];
    }
    double GetBandGain(int32_t band) const { return bands_[band].decibels.load(std::memory_order_relaxed); }
    double GetBandPan(int32_t band) const { return bands_[band].pan.load(std::memory_order_relaxed); }
    bool IsBandMuted(int32_t band) const { return bands_[band].mute.load(std::memory_order_relaxed); }
    bool IsBandBypassed(int32_t band) const { return bands_[band].bypass.load(std::memory_order_relaxed); }
    double GetDryWet() const { return dryWet_.load(std::memory_order_relaxed); }
    double GetDry() const { return dry2_.load(std::memory_order_relaxed); }
    bool IsMasterEnabled() const { return masterEnabled_; }
    bool GetFilterSideChain() const { return filterSideChain_; }
    bool GetLink() const { return link_; }
    // A copy taken under the designers' lock, as GetCrossoverPoint: a worker
    // may be taking posted points and shape settings into them. GUI or
    // set-up thread; waits for a design to end
    YCrossoverSettings GetCrossoverSettings() const {
        YScopedLock design(designLock_);
        return crossoverSettings_;
    }
    int32_t GetMaxBands() const { return int32_t(bandModules_.size()); }
    YAudioPlugin* GetBandModule(int32_t band) const { return bandModules_[size_t(band)].get(); }
    YAudioPlugin* GetMasterModule() const { return master_.get(); }
    // The crossover the blocks run. audio thread, or while no block runs
    const YMultibandCrossover& GetCrossover() const { return crossover_.Active(); }
    // The analyzer of the crossover view: fed the input and the output of
    // every block while a view shows it (or it runs hidden), its settings
    // stored in the child "CrossoverAnalyzer2".
    YSpectrumAnalyzer& GetCrossoverAnalyzer() { return crossoverAnalyzer_; }
    // The band mask the last set-up gave band module b: its own bit and
    // every bit from the band count of the module up, or -1 with one band.
    int32_t GetBandMask(int32_t band) const { return bands_[band].mask; }
    uint8_t Features() const { return features_; }

    // --- parameter items (the settings keys in brackets) -------------------
    YPercentParameterItem DryWet{YRange{1.0, 0.0, 1.0}};   // "DryWet"
    YPercentParameterItem DryWet2{YRange{1.0, 0.0, 1.0}};  // "DryWet2"
    YGainParameterItem InputGain{YRange{0.0, kMinBandGain, kMaxBandGain}};
    YGainParameterItem OutputGain{YRange{0.0, kMinBandGain, kMaxBandGain}};
    YGainParameterItem TempGain{YRange{0.0, kMinBandGain, kMaxBandGain}};
    YEnumParameterItem CrossoverType{kCrossoverTypeCount, kCrossoverTypeNames};
    YEnumParameterItem CrossoverMode{kSlopeCount, kCrossoverSlopeNames};
    YPercentParameterItem CrossoverLevelSlope{YRange{0.5, 0.0, 1.0}};
    YSqrtLevelParameterItem CrossoverLevelValue{YRange{0.0, 0.0, 1.0}};
    YDoubleParameterItem CSSlope{YRange{0.0, kMinTone, kMaxTone}};
    YPercentParameterItem CSSmoothing{YRange{0.0, 0.0, 1.0}};
    YRangedItem<YTimeValue> CSTransientRelease{YRange{0.05, 0.0, kMaxTransientRelease}};
    YRangedItem<YQuadraticTimeValue> CSTransientResolution{YRange{0.05, 0.0, kMaxTransientResolution}};
    YPercentParameterItem CSSpectralResolution{YRange{0.5, 0.0, 1.0}};
    // One per band ("Gain" i, "Pan" i, "Mute" i, "Bypass" i) and one per
    // point between bands ("Limit" i).
    YOwnedPointerArray<YGainParameterItem> bandGains;
    YOwnedPointerArray<YPanParameterItem> bandPans;
    YOwnedPointerArray<YBandSwitchItem> bandMutes;
    YOwnedPointerArray<YBandSwitchItem> bandBypasses;
    YOwnedPointerArray<YCrossoverLimitItem> bandLimits;
    // What a limit's text means for the crossover types that do not split
    // by frequency: a level, a share of the mix, a stereo position.
    YSqrtGainValue limitLevelForm{YValueCell<double>(0.0), 0.0, 1.0};
    YPercentValue limitPercentForm{YValueCell<double>(0.0), 0.0, 1.0};
    YPanValue limitPanForm{YValueCell<double>(0.0), -1.0, 1.0};
    uint8_t Features2() const { return features2_; }

protected:
    // Derived constructors: the band modules (their number fixes the
    // maximum band count), the master, the feature bits.
    void AddBandModule(std::unique_ptr<YAudioPlugin> module);
    void SetMasterModule(std::unique_ptr<YAudioPlugin> module) { master_ = std::move(module); }
    // This class's per-block flags. A derived module that registers a flags
    // step of its own runs this first. audio thread; allocates nothing;
    // never waits
    void UpdateMultibandFlags() { UpdateSideChainUse(); }
    // The share of the temporary gain the output undoes from the next block
    // on: a derived module whose bands compress what the temporary gain
    // raised undoes less of it. The output glides to a moved share along
    // the cubic of `fade` samples that the bands' own gain takes (turned
    // from where it stands, with its slope, like theirs), or across the
    // block where 0. audio thread (the flags step) or set-up thread;
    // allocates nothing
    void SetTempGainReversal(double factor, int32_t fade = 0) {
        tempGainReversal_ = factor;
        reversalFade_ = std::max(fade, 0);
    }
    uint8_t features_ = kHasDryWet;
    uint8_t features2_ = kSwitchableMaster;

private:
    struct Band {
        std::atomic<double> decibels{0.0};
        std::atomic<double> pan{0.0};
        std::atomic<float> gain{1.0f};
        std::atomic<float> panTarget{0.0f};
        // Where the last block ended: a change glides over the next block.
        // audio thread (and set-up)
        float gainFrom = 1.0f;
        float panFrom = 0.0f;
        std::atomic<bool> mute{false};
        // The band's share of the sum, fading after a mute switch.
        // audio thread (and set-up)
        YSmoothFade heard;
        std::atomic<bool> bypass{false};
        // The module's share of the band's output (the input's the rest),
        // fading after a bypass switch, and whether the blocks run the
        // module: until a fade to bypass has ended. audio thread (and
        // set-up)
        YSmoothFade processed;
        bool runs = true;
        int32_t mask = -1;
        // The mute and bypass switches as they stand, no fade under way.
        void HoldSwitches() {
            heard.Hold(mute.load(std::memory_order_relaxed) ? 0.0f : 1.0f);
            runs = !bypass.load(std::memory_order_relaxed);
            processed.Hold(runs ? 1.0f : 0.0f);
        }
        // The glides and the switch fades start where the settings stand.
        void HoldRamps() {
            gainFrom = gain.load(std::memory_order_relaxed);
            panFrom = panTarget.load(std::memory_order_relaxed);
            HoldSwitches();
        }
    };
    // --- parameter items ------------------------------------------------------
    // Band module 0's input buses (a side-chain) and its gain-curve
    // metering become the plug-in's. set-up thread; allocates nothing
    void TakeOverFromFirstBand();
    void DefineMixItems();
    void DefineCrossoverItems();
    void DefineBandItems();
    // Value-set handlers: they may run on the audio thread (host
    // automation) and only store values and ask for a redesign.
    // any thread; allocates nothing; never waits
    void OnMixItemApplied(YEventPayload* payload);
    void OnBandItemApplied(YEventPayload* payload);
    void OnShapeItemApplied(YEventPayload* payload);
    // Deferred handlers of the items that re-initialise the plug-in.
    // GUI thread; allocates; waits for blocks to end
    void OnCrossoverChoiceChanged(YEventPayload* payload);
    void OnSpectralResolutionChanged(YEventPayload* payload);
    void OnBandBypassChanged(YEventPayload* payload);
    // The values the plug-in holds shown on its items, without running
    // their handlers. set-up or GUI thread; allocates nothing
    void ShowOnItems();
    // The limit items' texts follow the crossover type. set-up thread
    void UpdateLimitForms();
    void ApplyBandGain(int32_t band, double decibels);
    void ApplyBandPan(int32_t band, double pan);
    // The latencies of the first `bands` bands as the path counts them.
    void BandLatencies(int32_t* latencies, int32_t bands) const;
    // What the first `bands` bands delay the path by: the slowest, or for
    // a Serial chain their sum. any thread
    int32_t BandPathDelay(int32_t bands, bool serial) const;
    // Each band's bit and the bits from the band count up. set-up thread
    void LayBandMasks();
    // Whether a change to bandCount_ may fade in the running blocks: they
    // have run since the set-up, the block size stays, the alignment is laid
    // for the modules' latencies as they are, so that the swap retunes it
    // for any count (the path's latency may move: the fades hide it).
    // set-up or GUI thread
    bool CanFadeBandCount() const;
    // Whether band b's bypass switch may fade in the running blocks: they
    // have run since the set-up, and the band's input can pass as late as
    // its module (it delays by nothing, or its delays are laid for it), so
    // the path's latency and alignment hold bypassed or not.
    // set-up or GUI thread
    bool CanFadeBandBypass(int32_t band) const;
    // A bypass switch taken by the band's blocks: a module coming back
    // takes the values set meanwhile and starts from silence; one faded
    // out stops and is emptied. The fade of this chunk.
    // audio thread; allocates nothing; never waits
    YSmoothFade TakeBandBypass(int32_t band, int32_t frames);
    // The bands out of the count run no blocks, yet what is sent to their
    // modules meanwhile (points queued for them, host values kept while
    // their locks were busy) lands as it comes, as a stopped block takes
    // it: a state saved meanwhile holds it, and a band that joins runs on
    // the values last sent. audio thread; allocates nothing; never waits
    void TakeValuesOfBandsOut();
    // Publishes the split for bandCount_ and reports its delay and tail;
    // false (nothing published) when it could not be designed.
    // set-up or GUI thread; allocates; waits for a design to end
    bool PublishBandCount();
    // A band count or crossover type just set: published for the blocks to
    // fade over (the latency reported where it moved from latencyBefore),
    // else the plug-in set up again. set-up or GUI thread; allocates
    void ApplySplitChange(int32_t latencyBefore);
    // A staged split of another band count: the bands fade out, and once
    // they are silent it is swapped in. The chunk to run, cut to end where
    // the fade out does. audio thread; allocates nothing; never waits
    int32_t BeginBandChange(int32_t frames);
    void SwapBandCount();
    // How long a spectral split swapped in settles beyond its latency
    // before the bands are heard: its frames' overlap, and the transient
    // measure's analysis and release times, twice. any thread
    static int32_t SplitSettleSamples(const YMultibandCrossover& split, const YCrossoverSettings& s);
    static constexpr double kTransientSettleFactor = 2.0;
    // That of the split a count change publishes, for its swap.
    std::atomic<int32_t> splitSettleSamples_{0};
    // The band sum's fade of a count change over one chunk.
    // audio thread; allocates nothing; never waits
    void FadeBands(float* const* table, int32_t frames);
    // A band's output into the sum at its mute fade's weight.
    // audio thread; allocates nothing; never waits
    void AddToSum(const YSmoothFade& heard, const float* const* result, int32_t frames);
    // set-up thread, under the set-up lock; allocates
    void SetupCrossover(bool reset);
    // Parts of the stored walk.
    void StoreCrossoverChoice(YStoreContext& context);
    void StoreSwitches(YStoreContext& context);
    void StoreTuning(YStoreContext& context);
    void StoreBands(YStoreContext& context);
    void StoreModules(YStoreContext& context);
    void StoreAnalyzer(YStoreContext& context);
    // The analyzer's sources follow the plug-in's input buses. set-up thread
    void SetupAnalyzer();
    // One side of the block to the analyzer (absent channels as silence).
    // audio thread; allocates nothing; waits at most for a display copy
    void FeedAnalyzer(float* const* channels, const float* const* sideChain, bool input, int32_t frames);
    // A band back at its defaults, its module included. set-up thread,
    // under the store lock; allocates
    void ResetBand(int32_t band, YStoreContext& context);
    // Who redesigns: a designer (set-up or GUI thread) always does; a
    // worker only while a request is pending, since an offline block may
    // have taken it meanwhile; an offline block already holds what the
    // set-up lock waits for.
    enum class RedesignBy { kDesigner, kWorker, kOfflineBlock };
    // Redesigns the crossover without reset for the band count the blocks
    // run: a new crossover published for the next block boundary, or, for
    // the spectral kinds, the running one retuned under the set-up lock.
    // The request stays pending when the design fails.
    // set-up, GUI or worker thread, or an offline block; allocates; never
    // holds a real-time block up
    void RedesignCrossover(RedesignBy by = RedesignBy::kDesigner);
    void PublishRedesign(RedesignBy by);
    void RedesignInPlace(RedesignBy by);
    // The crossover settings in the road's layout. Under designLock_
    YCrossoverSettings RoadCrossoverSettings() const;
    // Asks for a redesign without making one. any thread; never waits
    void RequestRedesign();
    // The worker's part. worker thread; allocates
    void RunRedesign();
    // Points and shape values posted from any thread into the settings.
    // Under designLock_
    void TakeMail();
    // Queues a requested redesign on a worker and swaps in a prepared one;
    // offline, makes the requested redesign itself, so that a render
    // repeats exactly however busy the workers are.
    // audio thread; allocates nothing and never waits in real time
    void BeginCrossoverBlock();
    // Band b of one input bus, by the crossover's kind.
    // audio thread; allocates nothing; never waits
    // The band's stereo spread, gliding from the previous block's.
    // audio thread; allocates nothing; never waits
    void PanBand(int32_t band, int32_t frames);
    // The mix and the gain stages of this block: from the previous block's
    // to the current. audio thread; allocates nothing; never waits
    void BeginMix(int32_t frames);
    // The input and output stages' targets as factors (temporary gain
    // included). any thread; allocates nothing
    double InputTarget() const;
    double OutputTarget() const;
    // The output stage over the band output table, scaled by the mix when
    // the mix acts on it. audio thread; allocates nothing; never waits
    void ApplyOutputGain(float* const* table, int32_t frames);
    // The same while the output stage follows a moved share of the
    // temporary gain, sample by sample; the fade moves on by the block.
    void ApplyOutputFade(float* const* table, int32_t frames);
    static double LimitGain(double decibels) {
        return std::isfinite(decibels) ? std::clamp(decibels, kMinBandGain, kMaxBandGain) : 0.0;
    }
    // A mix value held at 1 or 0 by its pins. any thread; allocates nothing
    static float Pinned(const std::atomic<bool>& full, const std::atomic<bool>& none, const std::atomic<float>& value);
    // Every ramp starts where its setting is now. set-up thread
    void SyncRamps();
    bool AnyoneReadsSideChain() const;
    // The crossovers that filter each channel apart (Analog, Analog LP,
    // Linear-phase, Hybrid).
    static bool IsFilterType(int32_t type) { return type >= kCrossoverAnalog && type <= kCrossoverHybrid; }
    void SplitBus(int32_t band, int32_t bus, const float* const* from, float* const* to, int32_t frames);
    void LayBuffers();
    void SplitBand(int32_t band, float* const* source, int32_t frames);
    void ProcessBand(int32_t band, float* const* bandOutputs, int32_t frames);
    void CopyTable(const float* const* from, float* const* to, int32_t buses, int32_t frames) const;
    int32_t Channels() const;
    int32_t Stride() const;

    std::vector<std::unique_ptr<YAudioPlugin>> bandModules_;
    std::unique_ptr<YAudioPlugin> master_;
    Band bands_[kMaxBands];
    YCrossoverSettings crossoverSettings_;
    YCrossoverExchange crossover_;
    // Serialises the designers (set-up, GUI, worker) over the crossover
    // settings; the audio thread takes it only offline, at a block start.
    mutable YCriticalSection designLock_;
    // Rate, channels and block of the last set-up's crossover, and the band
    // count the designs are made for (a count change's since).
    YCrossoverSettings roadLayout_;
    // A change waits for a redesign; cleared by the designer that takes
    // it, set again when the design fails.
    std::atomic<bool> crossoverReinitPending_{false};
    std::atomic<bool> redesignFailed_{false};
    // Counts the changes asked for, so that a failure does not hold back a
    // change that came while the design ran.
    std::atomic<uint32_t> redesignRequests_{0};
    // Points and shape values posted from any thread, NaN when none waits.
    static constexpr double kNoMail = std::numeric_limits<double>::quiet_NaN();
    enum Mail : int32_t {
        kMailLevelSlope = kMaxBands - 1,
        kMailTone,
        kMailSmoothing,
        kMailTransientResolution,
        kMailTransientRelease,
        kMailCount
    };
    std::atomic<double> settingMail_[kMailCount];
    void PostSetting(int32_t slot, double value);
    // What the running crossover reports, for readers on any thread.
    std::atomic<int32_t> crossoverType_{kCrossoverAnalog}, crossoverLatency_{0}, crossoverTail_{0};
    class RedesignTask : public YTask {
    public:
        explicit RedesignTask(YAudioPluginMB& owner) : owner_(owner) {}
        void Run(YTaskQueue*, YWorkerThread*) override { owner_.RunRedesign(); }

    private:
        YAudioPluginMB& owner_;
    };
    RedesignTask redesignTask_{*this};
    YBandLatencyCompensation alignment_;
    // Without the alignment's dry delays: each band's input as late as its
    // module, for the band's bypass (no compensation laid).
    YBandLatencyCompensation passDelays_;
    // The delays a bypassed band's input passes through. audio thread (and
    // set-up)
    YBandLatencyCompensation& PassDelays() { return alignment_.HasDryDelays() ? alignment_ : passDelays_; }
    const YBandLatencyCompensation& PassDelays() const { return alignment_.HasDryDelays() ? alignment_ : passDelays_; }
    YSpectrumAnalyzer crossoverAnalyzer_;
    int32_t bandCount_ = 1;
    // The band count the blocks run with: the last set-up's, or a count
    // change's the blocks swapped in. A loaded count takes effect with the
    // set-up after the load. audio thread (and set-up)
    int32_t roadBands_ = 1;
    // A count change and a mute switch fade over this long.
    static constexpr double kBandFadeSeconds = 0.01;
    // The bands stay silent this long after a count change's swap (beyond
    // the split's and the bands' delay), while the detectors of the bands
    // that joined, which start from nothing, settle on the input.
    static constexpr double kBandSettleSeconds = 0.01;
    int32_t bandFadeSamples_ = 1, bandSettleSamples_ = 0;
    // The band sum's weight while a count change fades. audio thread (and
    // set-up)
    YSmoothFade bandFade_;
    // A block ran since the last set-up. Set by the audio thread.
    std::atomic<bool> ranSinceSetUp_{false};
    // The band modules' latencies the last set-up laid the alignment for.
    int32_t laidLatencies_[kMaxBands] = {};
    std::atomic<float> dryWet_{1.0f};
    std::atomic<float> dry2_{1.0f};
    std::atomic<bool> dry20_{false}, dry2100_{false};
    // "DryWet2" of the running block: start and step per sample.
    float dry2From_ = 1.0f;
    double dry2Start_ = 1.0, dry2Step_ = 0.0;
    std::atomic<double> levelValue_{0.0};
    // The dry/wet mix of the running block: start and step per sample.
    // audio thread (and set-up)
    float wetFrom_ = 1.0f;
    double wetStart_ = 1.0, wetStep_ = 0.0;
    std::atomic<double> inputGain_{0.0}, outputGain_{0.0}, tempGain_{0.0};
    // The output's share of the temporary gain it undoes, the share the
    // last block began with, and the fade a moved share takes (0: the
    // block's ramp).
    double tempGainReversal_ = 1.0, reversalFrom_ = 1.0;
    int32_t reversalFade_ = 0;
    // The output stage while it follows a moved share of the temporary
    // gain sample by sample: a ramp across a long block would lag the
    // bands, whose gain lets go of (or takes up) the compression within
    // their fade. audio thread (and set-up)
    YSmoothFade outputFade_;
    // The stages' factors where the last block ended, and this block's.
    // audio thread (and set-up)
    double inputFrom_ = 1.0, outputFrom_ = 1.0;
    double inputStart_ = 1.0, inputEnd_ = 1.0, outputStart_ = 1.0, outputEnd_ = 1.0;
    bool masterEnabled_ = true;
    bool link_ = false;
    std::atomic<int32_t> linkGuard_{0};
    YString masterGroupName_;
    std::atomic<bool> dryWet0_{false}, dryWet100_{false};
    // Stored switches whose consumers are the derived module and the editor.
    bool dryWetAffectsInputGain_ = true;
    bool dryWetAffectsInputPan_ = true;
    bool mbDryWetAffectsInputGain_ = false;
    bool mbDryWetAffectsOutputGain_ = true;
    bool collapsedBandEditor_ = false;
    bool collapsedMultiBandMeters_ = true;
    bool filterSideChain_ = true;
    // Someone reads the side-chain bands this block. audio thread (and
    // set-up)
    bool sideChainUsed_ = false;
    bool attached_ = false;
    // Block buffers laid out at set-up for the longest block: band inputs
    // (input buses), band outputs and sums (output buses), one dry channel
    // and one channel of silence for absent inputs.
    std::vector<float> storage_;
    static constexpr int32_t kCurveChannels = 2;
    bool gainCurveMetering_ = false;
    std::vector<float> gainCurves_[kCurveChannels];
    std::vector<float*> bandInputs_, bandOutputs_, sums_;
    float* dry_ = nullptr;
    const float* silence_ = nullptr;
    int32_t blockCapacity_ = 0;
};
