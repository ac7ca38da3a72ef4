#pragma once
// The reverb module: global items, four early reflection slots, six late
// reverberation slots whose engines programs describe, the balance between
// them, the global output stage and the dry/wet mix.
//
// Threads: construction, CreateParameters and Prepare run on the set-up
// thread (Prepare under the set-up locks); UpdateFromParameters (the update
// pass) and ProcessBasicPlugin run on the audio thread inside the block
// lock; ProcessUpdate runs on the GUI tick. Late engines are built by a
// worker of the shared pool (YReverbLateEngine) and swapped in at the start
// of a block.
#include <atomic>
#include <cstdint>

#include "core/containers/YArray.h"
#include "dsp/gain/YSmoothFade.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YValueKinds.h"
#include "reverb/YReverbDynamics.h"
#include "reverb/YReverbEarlySlot.h"
#include "reverb/YReverbEqualizer.h"
#include "reverb/YReverbLateSlot.h"
#include "reverb/YReverbValues.h"

class YReverbModule : public YAudioPlugin {
public:
    static constexpr int32_t kEarlySlotCount = 4;
    static constexpr int32_t kLateSlotCount = 6;
    // Slot output is held within this magnitude before any other use.
    static constexpr float kLateClamp = 100.0f;
    // The host block is processed in chunks of at most this many samples;
    // the scratch buffers hold one chunk per channel.
    static constexpr int32_t kChunkFrames = 8192;
    // The block length the late engines' real-time build steps are sized
    // for: longer blocks take longer steps, up to kMaxStepReach times,
    // since each build lands some blocks after it is asked for.
    static constexpr double kStepBlock = 512.0;
    static constexpr double kMaxStepReach = 2.0;
    // A moved Early/late balance glides to its new weights over this long:
    // weights that stepped between two samples would step the output.
    static constexpr double kBalanceGlideSeconds = 0.01;
    // A switch that changes what the output is made of (a slot, the
    // dynamics, the output's channel road, the gain compensation) fades
    // over this long between what it gave and what it gives.
    static constexpr double kSwitchFadeSeconds = 0.01;
    // A walk takes at most as many steps as fit in kWalkSeconds of audio,
    // counting kBlocksPerStep blocks for each build to be made and taken
    // over; at least one (longest blocks: the move comes in whole).
    static constexpr double kWalkSeconds = 1.5;
    static constexpr double kBlocksPerStep = 8.0;
    static int32_t WalkSteps(double sampleRate, int32_t blockFrames);

    // set-up thread; allocates
    explicit YReverbModule(const YPluginCreateInfo& info);
    ~YReverbModule() override;

    // --- the plug-in core's operations --------------------------------------
    // The globals, then the early and the late slots' items.
    // set-up thread; allocates
    void CreateParameters() override;
    // Sample rate or channel count changed: slot stages, phases, engines and
    // scratch for the new set-up. set-up thread; allocates
    void Prepare() override;
    // The update pass: snapshots each late slot's inputs and asks for new
    // engines where they changed. audio thread; allocates nothing; may wait
    // for a slot's request lock, held only to copy a snapshot
    void UpdateFromParameters() override;
    // One block. audio thread; allocates nothing; never waits (offline: may
    // wait for pending late engine builds)
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    // Before the block is cut into pieces: which levels a host's points
    // drive in it (they follow the points, not a glide).
    // audio thread; allocates nothing; never waits
    void OnChannelsMapped(float** inputs, float** outputs, int32_t frames) override;
    // Samples the plug-in core waits after silence before the module sleeps.
    // audio thread; allocates nothing; never waits
    int32_t GetTailLength() const override;
    // The dynamics' look-ahead while the stage runs. Any thread
    int32_t GetLatency() const override { return Dynamics.IsEnabled() ? Dynamics.GetLookAhead() : 0; }
    // Status texts of the late slots; retired engines and early lines freed;
    // the equalizer stages' band notifications left by blocks posted.
    // GUI thread; allocates; may wait for the global event lock
    void ProcessUpdate() override;
    // Every slot's stages and early lines emptied; each live late engine is
    // retired and built afresh off the audio thread (a network cannot be
    // emptied in place without freeing its lines), to be swapped in when
    // the module runs again. audio thread; allocates nothing; never waits
    void ClearAudioState() override;

    // --- what tests, the editor and the state walk reach -------------------
    YReverbEarlySlot& EarlySlot(int32_t index) { return early_[index]; }
    YReverbLateSlot& LateSlot(int32_t index) { return late_[index]; }
    const YReverbLateSlot& LateSlot(int32_t index) const { return late_[index]; }
    int32_t GetModulationUnit() const { return modulationUnit_; }
    // Sets the one-shot impulse request served by the next block.
    // Any thread; allocates nothing; never waits
    void RequestImpulse() { impulsePending_.store(true, std::memory_order_release); }
    // Gives late slot index a new algorithm text: the next update pass
    // prepares it, and the module wakes from sleep so the change is heard.
    // set-up or GUI thread; allocates
    void SetLateAlgorithm(int32_t index, const YString& text);
    // The status line of late slot index in the editor's mark-up: the
    // algorithm's error in red, or a green "Ok". GUI thread; allocates
    YString GetAlgorithmStatusMarkup(int32_t index) const;
    // Waits until every late slot's requested build is finished (offline
    // renders and tests); the next block swaps them in.
    void WaitForLateEngines();

    // --- the globals panel --------------------------------------------------
    YTabParameterItem GlobalsPanel;
    YPercentParameterItem DryWet{YRange{0.5, 0.0, 1.0}};
    YRangedItem<YTimeValue> Predelay{YRange{0.0, 0.0, 1.0}};
    YPercentParameterItem EarlyLate{YRange{0.5, 0.0, 1.0}};
    YWideningParameterItem Widening{YRange{0.0, -1.0, 2.0}};
    YGainParameterItem Gain{YRange{0.0, -24.0, 24.0}};
    YSqrtGainParameterItem Volume{YRange{1.0, 0.0, 2.0}};
    YPanParameterItem Panorama{YRange{0.0, -1.0, 1.0}};
    YRightDelayParameterItem RightDelay{YRange{0.0, -0.1, 0.1}};
    YSwitchParameterItem Mid;
    YSwitchParameterItem Side;
    YSwitchParameterItem SwapLR;
    YSwitchParameterItem Invert;
    YSwitchParameterItem Parallel;
    YSwitchParameterItem GainCompensation;

    // --- equalizers and dynamics ----------------------------------------------
    YReverbDynamics Dynamics;
    // 0: left/right, 1: mid/side.
    YReverbEqualizerStage Equalizers[2];
    // One block of equalizer stage `index` in place on buffers: mid/side
    // conversion for stage 1, the analyser's feeds while the editor is shown
    // (or it feeds when hidden), a design request when the bands changed,
    // then the bands and the saturation. A stage switched off fades out
    // (YReverbEqualizer::FollowSwitch), then touches nothing. audio thread;
    // allocates nothing; never waits (offline: waits for a requested design)
    void ApplyEqualizer(int32_t index, float* const* buffers, const float* const* sideChain, int32_t frames);
    // Waits for every requested equalizer design (offline renders, tests).
    void WaitForEqualizers();

    // --- the module's own state -------------------------------------------------
    // The plug-in's walk, then the early slots' tap tables ("ERTaps" + slot),
    // the equalizers ("Eq", "EqMS"), their analysers ("Analyzer",
    // "AnalyzerMS") and the dynamics time graph ("DynamicMeters2"). Loading
    // reads each node that is there and leaves the part of a missing or
    // short one as it was; it adds no node to the loaded tree. An equalizer
    // node that is refused throws before anything changed.
    // set-up thread (under the store lock); allocates
    void Store(YStoreContext& context) override;
    // A group preset: the item and the rest of its section, as the plug-in
    // does; an early slot's switch (the head of its panel) also brings the
    // slot's tap tables, so a slot preset carries its taps.
    // set-up thread (under the store lock); allocates
    bool StoreChildItem(YParameterItem* item, YStoreContext& context) override;
    // Marks each early slot's tap points in use; also the handler of the
    // slots' Complexity, Length and Monophonic changes. GUI thread;
    // allocates nothing
    void UpdateTapPoints();
    void OnTapLayoutChanged(YEventPayload* payload) { UpdateTapPoints(); }
    // Mid and Side exclude each other: switching one on switches the other
    // off. Whichever thread changes the item; a guard keeps the handler
    // that switches the other off from re-entering.
    void OnMidChanged(YEventPayload* payload);
    void OnSideChanged(YEventPayload* payload);

private:
    // Pointers to one chunk of the per-channel scratch buffers.
    struct Chunk {
        float* work[kMaxRoadChannels];
        float* slotIn[kMaxRoadChannels];
        float* slotOut[kMaxRoadChannels];
        float* wet[kMaxRoadChannels];
        // The early and the late side's balance weights while they glide.
        float* balance[2];
    };
    // The early/late weights of a chunk: the constants, and while the
    // balance glides each sample's (then non-null, from Chunk::balance).
    struct Balance {
        double early;
        double late;
        const float* earlyWeights;
        const float* lateWeights;
    };

    // --- construction and preparation ---------------------------------------
    void CreateGlobalParameters();
    void CreateEarlyParameters();
    void CreateLateParameters();
    void CreateDynamicsParameters();
    void CreateEqualizerParameters(int32_t index);
    void PrepareEarlySlot(YReverbEarlySlot& slot, uint64_t& seed);
    void PrepareLateSlots(uint64_t& seed);
    // audio thread (update pass) or set-up thread; allocates nothing
    void UpdateLateSlot(YReverbLateSlot& slot, bool force);
    // Retires every late engine and asks for none until the module is
    // processed unbypassed. audio or set-up thread; allocates nothing;
    // never waits
    void RestLateEngines();
    // Resting engines of a module no longer bypassed: every switched-on
    // slot asks for its engine, which comes in as a switched-on slot's
    // does (offline blocks wait for it). audio thread; allocates nothing;
    // may wait for a slot's request lock, held only to copy a snapshot
    void WakeLateEngines();

    // --- the block road -------------------------------------------------------
    void ProcessChunk(float** inputs, const float* const* sideChain, float** outputs, int32_t frames);
    // The wet input: the equalizers placed at the input and the dynamics
    // when they run before the reverb (preDynamics, as the chunk read it),
    // on a copy of dry in `wet`.
    float* const* ProcessInputStages(float* const* dry, const float* const* sideChain, float* const* wet,
                                     float* const* scratch, bool preDynamics, int32_t frames);
    // ApplyEqualizer once the stage's switch was followed for the chunk, on
    // the stage's equaliser `runner` (-1: the one that holds it).
    void RunEqualizer(int32_t index, float* const* buffers, const float* const* sideChain, int32_t frames,
                      int32_t runner = -1);
    // The equalizers placed at location that run, left/right first.
    void ApplyEqualizersAt(int32_t location, float* const* buffers, const float* const* sideChain, int32_t frames);
    // The wet input times the ramp after a clear for a bypass (wetRamp_),
    // into scratch (which may be wet). audio thread; allocates nothing
    float* const* RampWetInput(float* const* wet, float* const* scratch, int32_t frames);
    // fade: audio already runs through the module (see lateRunning_).
    void SwapInLateEngines(int32_t frames, bool finish, bool fade = false);
    // Early slots whose Length outgrew their lines ask for longer ones; an
    // offline block waits for them; prepared ones are swapped in.
    // audio thread; allocates nothing; never waits (offline: may wait for
    // the lines' worker)
    void SwapInEarlyLines();
    // Scales the slot's output by its normalising gain while that glides
    // to norm after a move; false when the gain holds (the caller applies
    // it with the slot's volume). audio thread; allocates nothing
    bool GlideNorm(YReverbEarlySlot& slot, double norm, float* const* slotOut, int32_t frames) const;
    // The chunk's balance weights for the angle e (EarlyLate x pi/2): a
    // changed angle glides from where the weights stand over
    // kBalanceGlideSeconds, along the take-over S-curve. audio thread;
    // allocates nothing
    Balance TakeBalance(float e, const Chunk& chunk, int32_t frames);
    // buffers x one side's balance weight. audio thread; allocates nothing
    void ScaleByBalance(float* const* buffers, int32_t frames, double weight, const float* weights) const;
    // The volume (gliding over a move, see YLevelGlide) times scale and
    // one side's balance weight, from slotOut into outputs (added when
    // accumulate); slotOut may be outputs and is scaled in place while the
    // balance glides. audio thread; allocates nothing
    void ApplyVolumeAndBalance(YValueParameterItem& volume, YLevelGlide& glide, float* const* slotOut,
                               float* const* outputs, int32_t frames, double scale, double weight, const float* weights,
                               bool accumulate) const;
    void ProcessEarlySlots(const Chunk& chunk, float* const* wet, float* const* outputs, int32_t frames,
                           const Balance& balance, bool parallel, double& activeCount);
    void ProcessLateSlots(const Chunk& chunk, float* const* wet, float* const* outputs, int32_t frames,
                          const Balance& balance, bool parallel, double& activeCount, bool& earlyScaled);
    // Whether a switched-on late slot still waits for its engine (woken
    // from rest, switched on, rebuilt): an impulse asked for waits too, so
    // that it reaches every late network. audio thread
    bool LateEnginesComing() const;
    // A switched-on slot's build asked for and not yet taken. audio thread
    static bool LateSlotComing(const YReverbLateSlot& slot) { return slot.WasEnabled && slot.Engine.IsBuildComing(); }
    // The slot's engine over the slot input into SlotOut; false (SlotOut
    // silent) when a non-finite sample appeared, and the slot is rebuilt.
    void RunLateEngine(YReverbLateSlot& slot, float* const* input, float* const* output, int32_t frames);
    // Holds a slot's output within kLateClamp; when a sample is NaN or
    // infinite the whole output becomes silence, the slot's modulation lines
    // are emptied (they would feed the NaN back in) and false is returned.
    // audio thread; allocates nothing; never waits.
    bool GuardSlotOutput(YReverbSlotStages& stages, float* const* output, int32_t frames);
    void ProcessGlobalOutput(float* const* outputs, int32_t frames);
    // SwapLR, Mid and Side on channels 0 and 1 (more channels than a pair
    // silent under Mid or Side); a moved switch glides the matrix from
    // where it stands to its new one. audio thread; allocates nothing
    void ApplyOutputRoad(float* const* outputs, int32_t channels, int32_t frames);
    // The switches' fades for this chunk: each heads for its switch, or
    // after a set-up or a clear takes it as it stands. audio thread
    void FollowSwitches();
    // The fades advanced past a chunk. audio thread
    void AdvanceSwitches(int32_t frames);
    // Samples a switch fades over. audio thread
    int32_t SwitchFadeFrames() const;
    // outputs mixed with a slot's output by its Output item as
    // MixTwoSources does, compensated as the gain compensation's fade
    // stands. audio thread; allocates nothing
    void MixSlotOutput(YTypedParameterItem& output, float* const* slotOut, float* const* outputs, int32_t frames) const;
    // A late slot's balance weights while its Early switch fades (share:
    // 1 on the early side) into weights: from the late side's weight to the
    // early side's, times the early side's weight again when owed (the
    // early outputs took their weight ahead of it). audio thread
    const float* FadeEarlyShare(const YSmoothFade& share, const Balance& balance, bool owed, float* weights,
                                int32_t frames) const;
    // to = from x the fade's weights (to may be from). audio thread;
    // allocates nothing
    void ScaleByFade(const YSmoothFade& fade, const float* const* from, float* const* to, int32_t frames) const;
    // MixSlotOutput while the slot's fade runs: what outputs held (copied
    // into scratch) crossfaded into the mix. audio thread; allocates nothing
    void MixFading(const YSmoothFade& fade, YTypedParameterItem& output, float* const* slotOut, float* const* scratch,
                   float* const* outputs, int32_t frames) const;
    // The dynamics over signal in place; while its switch fades, crossfaded
    // against the signal it heard (copied into scratch). audio thread;
    // allocates nothing; never waits
    void RunDynamics(const float* const* dry, float* const* signal, const float* const* sideChain,
                     float* const* scratch, int32_t frames);

    // --- slot stages ------------------------------------------------------------
    // The slot's input mix (Input and Cross), gliding when moved.
    bool MixSlotInput(YReverbSlotStages& stages, YTypedParameterItem* input, YTypedParameterItem& cross,
                      float* const* wet, float* const* previous, float* const* dest, int32_t frames);
    // A modulation switched off runs at depth 0, so that its depth glides
    // down and its line fades out instead of dropping out at once; the
    // lines then go on taking the input for a later switch on, which glides
    // up from none.
    bool ModulateSlotInput(YReverbSlotStages& stages, bool on, YTypedParameterItem& depth, YTypedParameterItem& rate,
                           float* const* source, float* const* dest, int32_t frames);
    void ProcessSlotOutput(YReverbSlotStages& stages, YTypedParameterItem& panorama, YTypedParameterItem& widening,
                           YTypedParameterItem& predelay, YSwitchParameterItem& invert, float* const* channels,
                           int32_t frames);
    // The slot's high-pass, then its low-pass, those that are on.
    void FilterSlot(YReverbSlotStages& stages, YGroupParameterItem& highPass, YTypedParameterItem& highFrequency,
                    YTypedParameterItem& highQ, YGroupParameterItem& lowPass, YTypedParameterItem& lowFrequency,
                    YTypedParameterItem& lowQ, float* const* channels, int32_t frames);

    // The global output stage's state (its delays, as a slot's output).
    YReverbSlotStages globalStages_;
    YReverbEarlySlot early_[kEarlySlotCount];
    YReverbLateSlot late_[kLateSlotCount];
    std::atomic<bool> algorithmStatusChanged_{false};
    // The late engines rest (none live, none asked for) while the module is
    // bypassed. set-up thread under the set-up locks, or audio thread
    bool lateResting_ = false;
    // Blocks have run through the module since its set-up, its last clear
    // or its rest: a late network starting afresh then joins a running
    // signal and fades in. In the first block the whole module starts.
    bool lateRunning_ = false;
    // Samples of the wet input's ramp run since a clear for a bypass, or
    // -1: the module then comes back with empty lines, and a running signal
    // entering them at once would step wherever a line gives it out again
    // (the frame's fade back weighs only the output).
    int64_t wetRamp_ = -1;
    int32_t modulationUnit_ = 0;
    // The balance angle as it glides; after a set-up or a clear the next
    // chunk takes its angle at once.
    YGlidingNumbers<1> balance_;
    std::atomic<bool> impulsePending_{false};
    // The places of the two equalizers' two runners for this chunk, and
    // whether each runs (its switch on, or fading out).
    int32_t eqLocation_[2][2] = {{kEqAtReverb, kEqAtReverb}, {kEqAtReverb, kEqAtReverb}};
    bool eqRunning_[2][2] = {};
    // The Dry/Wet and Shift each equalizer was last designed with.
    double eqDesigned_[2][2] = {{1.0, 0.0}, {1.0, 0.0}};
    // The output's channel road: a matrix on channels 0 and 1 (row-major)
    // and the gain of the channels past them.
    struct OutputRoad {
        float m[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        float others = 1.0f;
        bool operator==(const OutputRoad&) const = default;
    };
    // The road a glide comes from and goes to, and how far it has come.
    OutputRoad roadFrom_, roadTo_;
    YSmoothFade roadFade_;
    // The dynamics' share (1: processed), the serial mixes' compensation
    // (1: compensated) and the parallel topology's gain compensation (the
    // gain itself).
    YSmoothFade dynamicsFade_, compensationFade_, parallelGain_;
    // The dynamics run in this chunk: switched on, or fading out.
    bool dynamicsRuns_ = false;
    // False after a set-up or a clear: the next chunk takes every switch as
    // it stands.
    bool switchesTaken_ = false;
    // Scratch: four blocks (work, slot input, slot output, wet) of kChunkFrames
    // per processed channel, sized by Prepare.
    YArray<float, 0, YArrayAligned> scratch_;
    int32_t scratchChannels_ = 0;
    int32_t chunkFrames_ = 0;

    // --- globals -----------------------------------------------------------------
    void ExcludeSwitch(YSwitchParameterItem& other);
    std::atomic<int32_t> midSideGuard_{0};
};

// Creates the module for the module catalogue. set-up thread; allocates
YAudioPlugin* CreateReverbModule(const YPluginCreateInfo& info);
