// One modulator block: shape, stage, phase advance, hand-over to the links.
#include <algorithm>
#include <cmath>

#include "core/variant/YRandom.h"
#include "dsp/modulation/YModulation.h"

namespace {

// The randomizer's own clock counts beats of 120 per minute.
constexpr double kOwnClockBeatsPerSecond = 2.0;
// Amounts below this count as off.
constexpr double kSettingTolerance = 1e-10;

}  // namespace

// The finite test comes first because std::clamp hands a NaN straight back. After this call
// frequency_ is finite and within kMinFrequency .. kMaxFrequency, whatever came in.
void YLFO::SetFrequency(double hertz) {
    frequency_ = std::isfinite(hertz) ? std::clamp(hertz, kMinFrequency, kMaxFrequency) : kMinFrequency;
}

YLFO::YLFO(YParameterRegistry* plugin) : YParameterLinkList(plugin) {
    // The runs start out on the current source value, since KeepBlockValue compares a new value
    // with the first sample of the live run and writes nothing when they agree.
    for (auto& run : keptBlocks_) {
        std::fill(run, run + kKeptBlock, GetSourceValue());
    }
    keptValue_.store(GetSourceValue(), std::memory_order_relaxed);
    // A modulator's shape items beyond the four come only on request.
    signal_->Assignable = false;
    items_.Define(*this);
    // The handlers connected here only set bits in pending_. ApplyPendingChanges does the work
    // later, so a value change never rebuilds a stage from inside its event.
    items_.enabled.ValueAppliedEvent().Connect(this, &YLFO::OnEnabledChanged);
    for (YParameterItem* item :
         {static_cast<YParameterItem*>(&items_.attack), static_cast<YParameterItem*>(&items_.release),
          static_cast<YParameterItem*>(&items_.hold), static_cast<YParameterItem*>(&items_.rmsLength),
          static_cast<YParameterItem*>(&items_.delay)}) {
        item->ValueAppliedEvent().Connect(this, &YLFO::OnFollowerDetectorChanged);
    }
    for (YParameterItem* item :
         {static_cast<YParameterItem*>(&items_.detectorAttack), static_cast<YParameterItem*>(&items_.detectorRelease),
          static_cast<YParameterItem*>(&items_.detectorHold), static_cast<YParameterItem*>(&items_.gateRMSLength)}) {
        item->ValueAppliedEvent().Connect(this, &YLFO::OnEnvelopeDetectorChanged);
    }
    // The first render makes sure a filled table is live before any block reads one. Setup renders
    // again.
    RenderShape();
}

// Redraws the shape into the table that is not live and then makes that one live, so the audio
// thread keeps reading a complete table throughout. shapeWriter_ keeps two renders from choosing
// the same target. The generator's settings are committed before it regenerates.
void YLFO::RenderShape() {
    YScopedLock writer(shapeWriter_);
    const int32_t target = 1 - liveShape_.load();
    // A long block may still read the table that was live before the last swap. Say a block
    // claimed table 0 and a render made 1 live: a second render during that block aims at 0 again,
    // finds it claimed, and leaves the pending bit so that ApplyPendingChanges renders later.
    if (readingShape_.load() == target) {
        pending_.fetch_or(kPendingShape, std::memory_order_release);
        return;
    }
    YSignalGenerator& g = *signal_;
    g.CommitSettings();
    g.Regenerate();
    {
        YScopedLock lock;
        lock.AcquireOptional(g.GetLock());
        // The generator keeps the wrap value after its last sample.
        std::copy(g.GetTable(), g.GetTable() + kLFOTableSize + 1, shapeTables_[target]);
    }
    // Publishing comes after the copy, so a block that reads the new index finds every sample, the
    // wrap value included, already in place.
    liveShape_.store(target);
}

// Refreshes both displays' graphs and, if the position highlight is shown, queues a position event
// for the GUI. No exception leaves this method.
void YLFO::ProcessUpdate() {
    try {
        followerFeeds_.graph.ProcessUpdate();
        envelopeFeeds_.graph.ProcessUpdate();
        if (!YSignalGenerator::ShowHighlightPosition.load()) {
            return;
        }
        YGlobalLockGuard global;
        YValueEvent& event = signal_->Events[YSignalGenerator::kPositionChanged];
        // An event without handlers is not queued, and one still waiting is not queued twice, so a
        // slow GUI does not collect a backlog of position events.
        if (event.HandlerCount() == 0 || event.PendingCount() > 0) {
            return;
        }
        YValueEventPayload payload;
        payload.sender = signal_.get();
        event.PostPending(&GetGuiEventQueue(), payload);
    } catch (...) {
        // "SYSTEM EXCEPTION! YAudioPlugin::YLFO::ProcessUpdate" goes to the
        // framework's log, which writes nothing; the next tick tries again.
    }
}

void YLFO::OnEnabledChanged(YEventPayload*) { pending_.fetch_or(kPendingEnabled, std::memory_order_release); }

void YLFO::OnFollowerDetectorChanged(YEventPayload*) {
    pending_.fetch_or(kPendingFollowerDetector, std::memory_order_release);
}

void YLFO::OnEnvelopeDetectorChanged(YEventPayload*) {
    pending_.fetch_or(kPendingEnvelopeDetector, std::memory_order_release);
}

// The exchange takes all bits and clears them in one step, so a change that arrives during the
// work below stays set for the next call. RenderShape may itself set kPendingShape again when its
// table is busy, and that too waits for the next call. Returns the bits it took.
uint8_t YLFO::ApplyPendingChanges() {
    const uint8_t taken = pending_.exchange(0, std::memory_order_acq_rel);
    if ((taken & kPendingEnabled) != 0) {
        FollowEnabledSwitch();
    }
    // The stage holds both modes' times, so either change applies both.
    if ((taken & (kPendingFollowerDetector | kPendingEnvelopeDetector)) != 0) {
        ApplyDetectorSettings();
    }
    // The held points go into the generator before the render, otherwise the new table would still
    // show the old points.
    if ((taken & kPendingShape) != 0) {
        items_.shapeItems.ApplyHeldPoints();
        RenderShape();
    }
    return taken;
}

void YLFO::SetModulatorEnabled(bool on) {
    modulatorEnabled_ = on ? 1 : 0;
    FollowEnabledSwitch();
}

// Acts only when the switch really changes; a repeated on or off does nothing. Switching on saves
// what each target holds now, and switching off writes it back, both only with
// restoreWhenDisabled_ set. wasEnabled_ is updated before that test, so the state is followed even
// when nothing is restored.
void YLFO::FollowEnabledSwitch() {
    const bool on = modulatorEnabled_ != 0;
    if (on == wasEnabled_) {
        return;
    }
    wasEnabled_ = on;
    if (!restoreWhenDisabled_) {
        return;
    }
    // This takes the list lock outright, whereas HandOver only tries it and skips its block if the
    // lock is taken.
    YScopedLock hold(ListLock());
    for (int32_t i = 0; i < GetLinkCount(); ++i) {
        YLinkTarget& link = GetLink(i);
        if (on) {
            link.SetBackup(link.ReadTarget());
        } else if (link.IsEnabled() && link.GetBackup() >= 0.0) {
            // A link whose value was never saved keeps its target.
            WriteLinkTarget(link, link.GetBackup());
        }
    }
}

// The value stays in force until the next draw. RandomStage fills its targets with it and passes
// it on to LFORandomValues.
void YLFO::DrawNoteRandomValue() { random_.noteValue = YSharedRandom::NextUnit(); }

// Takes the rate, channel count and block size and restarts the running state. The stage sizes are
// stored first, because PrepareAnalysis builds from them when the stage is not there yet.
void YLFO::Setup(const YLFOBlockContext& context) {
    stageRate_ = context.sampleRate;
    // The stage reads the main channels or the side chain's, whichever is
    // wider, and feedback channels of up to two.
    stageChannels_ =
        std::clamp(std::max({context.mainChannels, context.sideChainChannels, 2}), 1, YLFOAnalysisStage::kMaxChannels);
    stageMaxBlock_ = context.maxBlock;
    if (facts_.inputBuses != 0) {
        followerFeeds_.Prepare(stageRate_);
        envelopeFeeds_.Prepare(stageRate_);
        // An existing stage is set up again and gets its settings anew; without one,
        // PrepareAnalysis makes it if the mode listens.
        if (analysis_ != nullptr) {
            analysis_->Setup(stageRate_, stageChannels_, stageMaxBlock_);
            ApplyDetectorSettings();
            ApplyPitchSettings();
        } else {
            PrepareAnalysis();
        }
        if (pitchStage_ != nullptr) {
            pitchStage_->Reset();
        }
    }
    phase_ = 1.0;
    followerOutput_ = 0.0;
    midiResetPrevious_ = false;
    lastIncrement_ = LFOPhaseIncrement(frequency_, context.sampleRate);
    random_.beatClock = 0.0;
    // All four seeds start equal. In true random mode each new step shifts one fresh draw in at
    // the end, so after four steps nothing of the starting seed is left.
    const uint64_t seed = DrawRandom();
    for (uint64_t& s : random_.seeds) {
        s = seed;
    }
    DrawNoteRandomValue();
    if (context.sampleRate > 0.0) {
        envelope_.Prepare(context.sampleRate);
    }
    RenderShape();
}

// An index outside the list becomes Normal. The detector settings are applied again only when the
// change crosses into or out of the MIDI Envelope mode: Envelope to MIDI Envelope does so,
// Envelope to Pitch does not. mode_ is set before that, since ApplyDetectorSettings and
// PrepareAnalysis both read it.
void YLFO::SetMode(int32_t mode) {
    const int32_t next = mode >= 0 && mode < kLFOModeCount ? mode : kLFONormal;
    const bool detectorChanges = (next == kLFOMIDIEnvelope) != (mode_ == kLFOMIDIEnvelope);
    mode_ = next;
    if (detectorChanges) {
        ApplyDetectorSettings();
    }
    PrepareAnalysis();
}

// Turns a 0 .. 1 value into a bipolar one. Projected, it picks a place on the shape: with an
// interval of 0.5 and a phase shift of 0.75, x from 0 to 1 reads positions 0.75 to 1.25. Otherwise
// it is a straight line, 0.25 giving -0.5, with the top held at 1.
double YLFO::Bipolar(double x, bool project, double intervalSize, double phaseShift) const {
    if (project) {
        return ShapeAt(x * intervalSize + phaseShift);
    }
    return std::min(2.0 * x - 1.0, 1.0);
}

// Makes the analysis and pitch stages together, once, when a listening mode first needs them. A
// plug-in without audio inputs, or a modulator that stays in Normal or Random, never pays for
// them. Later mode changes keep the stages. This allocates, so it has no place in a block.
void YLFO::PrepareAnalysis() {
    const bool listening = mode_ != kLFONormal && mode_ != kLFORandom;
    if (facts_.inputBuses == 0 || analysis_ != nullptr || !listening) {
        return;
    }
    analysis_ = std::make_unique<YLFOAnalysisStage>(stageRate_, stageChannels_, stageMaxBlock_);
    ApplyDetectorSettings();
    pitchStage_ = std::make_unique<YLFOPitchStage>();
    ApplyPitchSettings();
}

// Prepare may allocate and waits for a running block, so this belongs to the set-up or settings
// thread.
void YLFO::ApplyPitchSettings() {
    if (pitchStage_ != nullptr) {
        pitchStage_->Prepare(stageRate_, pitch_);
    }
}

// Mixes the detected pitch with the shape value s. Without input the last result stands, or 0
// without a stage. lfoModulation 0 gives the pitch alone and 1 the shape alone; a pitch of 0.5, a
// shape of -0.5 and an amount of 0.25 give 0.25.
double YLFO::PitchStage(double s, const Input& input) {
    double t = pitchStage_ != nullptr ? pitchStage_->GetResult() : 0.0;
    if (pitchStage_ != nullptr && input.m >= 1 && input.count >= 1) {
        // Only the first channel is analysed, over the samples it holds.
        t = pitchStage_->Detect(input.channels[0], input.m, false, pitch_);
    }
    return t + (s - t) * pitch_.lfoModulation;
}

void YLFO::ApplyDetectorSettings() {
    if (analysis_ == nullptr) {
        return;
    }
    // The other mode's times first: the stage then holds room for both, and
    // a later switch between follower and envelope needs no new buffers.
    const bool gate = mode_ == kLFOMIDIEnvelope;
    analysis_->ApplyDetectorSettings(gate ? follower_.detector : envelope_.gate.detector);
    // The current mode's settings go last and are therefore the ones left in force.
    analysis_->ApplyDetectorSettings(gate ? envelope_.gate.detector : follower_.detector);
}

// An amount that is not finite counts as 0, and a mode outside the known range falls back to 0
// instead of reaching the level request.
void YLFO::SetTransientModulation(double amount, int32_t mode) {
    transientModulation_ = std::isfinite(amount) ? std::clamp(amount, 0.0, 1.0) : 0.0;
    transientMode_ = mode >= kTransientEnhanced && mode <= kTransientBasicAttack ? mode : 0;
}

void YLFO::SetPitchModulation(double amount) {
    pitchModulation_ = std::isfinite(amount) ? std::clamp(amount, 0.0, 1.0) : 0.0;
}

// Chooses what the detectors hear. The main input is the starting point, the side chain replaces
// it, and a feedback channel replaces either.
void YLFO::SelectInput(const YLFOBlockContext& context, const float* const* inputs, int32_t n, int32_t channels,
                       Input& input) {
    input.channels = inputs;
    input.count = inputs != nullptr ? channels : 0;
    input.m = n;
    // Without a second bus or side chain channels the main input stays selected. With two main and
    // two side chain channels, the pointer moves on by two and the count becomes two.
    if (inputs != nullptr && sideChain_ != 0 && facts_.inputBuses == 2 && context.sideChainChannels > 0) {
        // The side chain's channels follow the main ones; read only those.
        input.channels = inputs + std::max(context.mainChannels, 0);
        input.count = context.sideChainChannels;
    }
    const int32_t c = feedbackChannel_;
    // Feedback channels count from 1 here and 0 means none, hence the c - 1 for the callback.
    if (c >= 1 && c <= facts_.feedbackChannels && context.takeFeedback != nullptr) {
        int32_t count = 0;
        const int32_t m =
            context.takeFeedback(context.owner, c - 1, input.feedback, YLFOAnalysisStage::kMaxChannels, count);
        if (m >= 1 && count >= 1) {
            input.channels = input.feedback;
            input.count = std::min(count, YLFOAnalysisStage::kMaxChannels);
            input.m = m;
        } else {
            // A feedback channel with no samples gives an empty input, not the main one. The
            // detectors test m and skip the block, so their last values hold.
            input.m = 0;
        }
    }
}

// Gathers one detector request from the caller's band and the shared modulation settings. Callers
// check that m and the channel count are at least 1 beforehand, because the first channel is read
// here.
YLFOLevelRequest YLFO::MakeLevelRequest(const Input& input, bool direct, double low, double high, double q,
                                        bool maximize) {
    YLFOLevelRequest request;
    request.direct = direct;
    request.lowEdge = low;
    request.highEdge = high;
    request.q = q;
    request.maximize = maximize;
    request.threshold = follower_.threshold;
    request.pitchModulation = pitchModulation_;
    // The pitch analyser runs only if its modulation is in use. The true argument asks for the
    // pitch on the 0 .. 1 scale for levels, not the Pitch mode's -1 .. 1.
    if (std::fabs(pitchModulation_) >= kSettingTolerance && pitchStage_ != nullptr) {
        request.pitch = pitchStage_->Detect(input.channels[0], input.m, true, pitch_);
    }
    request.transientModulation = transientModulation_;
    request.transientMode = transientMode_;
    return request;
}

void YLFO::DetectFollowerLevel(const Input& input) {
    if (analysis_ == nullptr || input.m < 1 || input.count < 1) {
        return;
    }
    const YLFOFollowerSettings& f = follower_;
    const YLFOLevelRequest request = MakeLevelRequest(input, f.followerMode == kFollowerDirect, f.bandpassMin,
                                                      f.bandpassMax, f.bandpassQ, f.maximize);
    double level = followerOutput_;
    if (analysis_->DetectLevel(input.channels, input.m, input.count, request, level)) {
        // Input that is not finite leaves the follower where it was.
        followerOutput_ = std::isfinite(level) ? level : followerOutput_;
    }
}

double YLFO::FollowerStage(double s, const Input& input) {
    // The follower reaches the targets one block after its detection: this
    // block mixes the value the previous block mapped.
    double t = follower_.project ? ShapeAt(followerOutput_ * follower_.intervalSize + follower_.phaseShift)
                                 : std::clamp(2.0 * followerOutput_ - 1.0, -1.0, 1.0);
    // An amount of 0 leaves the follower alone and 1 the plain shape.
    const double v = t + (s - t) * follower_.lfoModulation;
    DetectFollowerLevel(input);
    if (analysis_ != nullptr && input.m >= 1 && input.count >= 1) {
        // Between the detection and the mapping below, followerOutput_ holds the raw detected
        // power, so its root is the amplitude the display shows. Feeding it after the mapping
        // would plot the wrong quantity.
        followerFeeds_.level.Feed(std::sqrt(std::max(followerOutput_, 0.0)), input.m);
        // The display takes 0 .. 1, so a value of -0.5 is fed as 0.25.
        followerFeeds_.linear.Feed(0.5 * v + 0.5, input.m);
        followerFeeds_.history.FeedAudio(input.channels, input.m, input.count);
    }
    // From here on followerOutput_ is the mapped level, which the next block turns into its
    // modulation value.
    followerOutput_ = LFOMapLevel(followerOutput_, follower_.followerMode, follower_.levelMinDb, follower_.levelMaxDb);
    return v;
}

// Runs the detector over the gate's own band and hands the stage's run of results to GateStep. The
// single level DetectLevel returns is not used here.
void YLFO::DetectEnvelopeGate(const Input& input) {
    if (analysis_ == nullptr || input.m < 1 || input.count < 1) {
        return;
    }
    const YLFOEnvelope& e = envelope_;
    const YLFOLevelRequest request =
        MakeLevelRequest(input, false, e.gate.bandpassMin, e.gate.bandpassMax, e.gate.bandpassQ, false);
    double level = 0.0;
    if (analysis_->DetectLevel(input.channels, input.m, input.count, request, level)) {
        envelope_.GateStep(analysis_->GetResult(), analysis_->GetResultSize());
        // The roots overwrite the stage's buffer, so they are taken only when a display is fed and
        // only after GateStep has read the powers.
        if (envelopeFeeds_.level.IsFed()) {
            // The display shows amplitudes: the detected powers' roots, in
            // place (the gate has read them).
            float* y = analysis_->GetResultForDisplay();
            const int32_t m = analysis_->GetResultSize();
            for (int32_t i = 0; i < m; ++i) {
                y[i] = std::sqrt(std::max(y[i], 0.0f));
            }
            envelopeFeeds_.level.FeedValues(y, m);
        }
    }
}

// One block of the triggered envelope. The order counts: the gate is detected, then settings and
// triggers are taken up, then the tempo is set, and only then does the envelope advance by n
// samples. The result is mapped by Bipolar and mixed with the shape value.
double YLFO::EnvelopeStage(const YLFOBlockContext& context, double s, const Input& input, int32_t n) {
    YLFOEnvelope& e = envelope_;
    if (n >= 1 && context.hasAudioInput && e.triggerSource == kTriggerAudio) {
        DetectEnvelopeGate(input);
    } else if (n >= 1) {
        envelopeFeeds_.level.Feed(0.0, n);  // no gate in use: silence
    }
    e.FollowSettings();
    e.TriggerStep();
    // The running envelope and the next start both follow the tempo.
    e.adsr.UpdateTempoAndTremolo(e.adsr.Curve, context.tempo);
    e.adsr.UpdateTempoAndTremolo(e.runState.Curve, context.tempo);
    const double x = e.Advance(n);
    const double t = Bipolar(x, e.project, e.intervalSize, e.phaseShift);
    const double v = t + (s - t) * e.lfoModulation;
    if (n >= 1) {
        envelopeFeeds_.linear.Feed(0.5 * v + 0.5, n);
        envelopeFeeds_.history.FeedAudio(input.channels, input.m, input.count);
    }
    return v;
}

// Fills w with one bipolar value per random target and returns the first. A clock is split into a
// whole step and a fraction, the step selects four seeds, and LFORandomValues makes the values
// from them.
double YLFO::RandomStage(const YLFOBlockContext& context, double s, int32_t n, double* w) {
    double clock = 0.0;
    double exponent = random_.speed;
    // The clock is the modulator's own phase, the host's song position while it plays, or else a
    // private beat count. The private clock moves only when it is the one in use.
    if (random_.syncToLFO) {
        clock = phase_;
        exponent = random_.speed + 1.0;
    } else if (context.playing && context.songPosition >= 0.0) {
        clock = context.songPosition;
    } else {
        clock = std::max(0.0, random_.beatClock);
        if (context.sampleRate >= 1.0) {
            // The clock is read before it advances, so a block uses the position at its start. At
            // 48000 Hz a block of 480 samples adds 0.02 beats.
            random_.beatClock += n * kOwnClockBeatsPerSecond / context.sampleRate;
        }
    }
    uint64_t step = 0;
    double fraction = 0.0;
    LFORandomStep(clock, exponent, step, fraction);
    uint64_t seeds[4];
    if (random_.trueRandom) {
        // The seeds move along by one place per change of step, however far the step jumped.
        if (step != random_.lastStep) {
            random_.lastStep = step;
            random_.seeds[0] = random_.seeds[1];
            random_.seeds[1] = random_.seeds[2];
            random_.seeds[2] = random_.seeds[3];
            random_.seeds[3] = DrawRandom();
        }
        std::copy(random_.seeds, random_.seeds + 4, seeds);
    } else {
        // Here the seeds are the step numbers themselves: step 7 uses 7, 8, 9, 10 and step 8 uses
        // 8, 9, 10, 11. The same song position therefore gives the same values on each pass.
        for (uint64_t i = 0; i < 4; ++i) {
            seeds[i] = step + i;
        }
    }
    const int32_t k = random_.eachTargetDifferent ? std::clamp(GetLinkCount(), 1, kLFORandomTargets) : 1;
    // Entries beyond k are filled too, so that w holds no undefined value when HandOver indexes
    // it.
    std::fill(w, w + kLFORandomTargets, random_.noteValue);
    LFORandomValues(random_.randomMode, seeds, fraction, random_.smoothness, random_.noteValue, k, w);
    for (int32_t i = 0; i < k; ++i) {
        const double u = Bipolar(w[i], random_.project, random_.intervalSize, random_.phaseShift);
        w[i] = u + (s - u) * random_.lfoModulation;
    }
    return w[0];
}

void YLFO::HandOver(double v, const double* w, bool eachTargetDifferent) {
    // A loader swapping the links holds the list lock only for the swap;
    // this block leaves the targets and the next one writes them.
    YCriticalSection& lock = ListLock();
    // The lock is only tried, so the audio thread does not wait. Any new way out after this point
    // has to unlock, since no guard object does it.
    if (!lock.Lock(false)) {
        return;
    }
    const int32_t count = GetLinkCount();
    if (count > 0) {
        YLinkTarget& first = GetLink(0);
        for (int32_t i = 0; i < count; ++i) {
            YLinkTarget& link = GetLink(i);
            if (!link.IsEnabled()) {
                continue;
            }
            // Links beyond kLFORandomTargets start over at the first value, which keeps the index
            // inside w.
            const double b = eachTargetDifferent ? w[i % kLFORandomTargets] : v;
            WriteLinkTarget(link, link.MapBipolar(b, first));
        }
    }
    lock.Unlock();
}

// Lets the phase group, the tempo and the notes adjust phase and increment, in that order. The
// sync length is refreshed first, because ApplySync follows it.
void YLFO::SyncPhase(const YLFOBlockContext& context, int32_t n, double& inc) {
    sync_.UpdateSyncLength();
    const int32_t g = phaseSyncGroup_;
    // Groups count from 1 and 0 means none. A modulator that syncs to the tempo does not take part
    // in its group.
    if (g >= 1 && g <= facts_.phaseSyncGroups && !sync_.IsEnabled() && context.phaseSync != nullptr) {
        context.phaseSync(context.owner, g - 1, phase_, inc, n);
    }
    const YSyncTransport transport{context.tempo, context.songPosition, context.playing};
    if (!midi_.triggerEnabled) {
        sync_.ApplySync(transport, context.sampleRate, phase_, inc);
        return;
    }
    // Notes own the phase: the tempo may set the speed, not the place.
    double ignored = phase_;
    sync_.ApplySync(transport, context.sampleRate, ignored, inc);
    // Only the change of midiResetParameter_ from zero to nonzero takes over the note's phase.
    // While it stays nonzero the phase runs on freely.
    if (midiResetParameter_ != 0 && !midiResetPrevious_) {
        phase_ = midi_.phase;
    }
    midiResetPrevious_ = midiResetParameter_ != 0;
}

void YLFO::ProcessBlock(const YLFOBlockContext& context, const float* const* inputs, int32_t n, int32_t channels) {
    n = std::max(n, 0);
    // A modulator with its own shape leaves table_ as it is and claims nothing.
    if (!ownShape_) {
        // The table is claimed before it is read again: a render started
        // after the claim writes the other one.
        int32_t live = liveShape_.load();
        readingShape_.store(live);
        // If a render swaps the tables between the read and the claim, the claim would name the
        // old one. Say 0 was read and 1 then became live: the loop claims 1 and checks again. It
        // ends once the claimed table is still the live one.
        while (liveShape_.load() != live) {
            live = liveShape_.load();
            readingShape_.store(live);
        }
        table_ = shapeTables_[live];
    }
    Block(context, inputs, n, channels);
    // The value -1 names neither table, so a render after the block may write to whichever is not
    // live.
    readingShape_.store(-1);
}

// Computes one value for the whole block, from the phase at its start, and moves the phase on at
// the end. The chosen stage replaces or mixes the shape value, which is then kept for readers and
// written to the links.
void YLFO::Block(const YLFOBlockContext& context, const float* const* inputs, int32_t n, int32_t channels) {
    const bool eachTargetDifferent = mode_ == kLFORandom && random_.eachTargetDifferent;
    double inc = LFOPhaseIncrement(frequency_, context.sampleRate);
    SyncPhase(context, n, inc);
    if (!std::isfinite(phase_) || !std::isfinite(inc)) {
        // A group or host that hands over nonsense restarts the shape.
        phase_ = 1.0;
        inc = 0.0;
    }
    lastIncrement_ = inc;
    const double p = LFOShapePosition(phase_, midi_.triggerEnabled && midi_.singleShot, midi_.GetSingleShotEnd());
    const double s = ShapeAt(p);

    // Without audio the listening modes have nothing to follow.
    if (!context.hasAudioInput && (mode_ == kLFOEnvelope || mode_ == kLFOPitch)) {
        // The mode itself is changed, so audio that returns later does not bring the old one back.
        // MIDI Envelope is left alone because notes can still trigger it.
        mode_ = kLFONormal;
    }
    Input input;
    const bool listening = mode_ == kLFOEnvelope || mode_ == kLFOMIDIEnvelope || mode_ == kLFOPitch;
    if (context.hasAudioInput && listening && n >= 1) {
        SelectInput(context, inputs, n, channels, input);
    }
    // Only RandomStage fills this array, and HandOver reads it only with eachTargetDifferent set,
    // which requires the Random mode.
    double w[kLFORandomTargets];
    double v = s;
    switch (mode_) {
        case kLFOEnvelope: v = FollowerStage(s, input); break;
        case kLFOMIDIEnvelope: v = EnvelopeStage(context, s, input, n); break;
        case kLFOPitch: v = PitchStage(s, input); break;
        case kLFORandom: v = RandomStage(context, s, n, w); break;
        default: break;
    }
    // The increment is per sample: 0.0001 over a block of 512 samples moves the phase by 0.0512.
    phase_ += n * inc;
    // A value that is not finite becomes 0 here, before it can reach the targets.
    lastValue_ = std::isfinite(v) ? v : 0.0;
    KeepBlockValue();
    HandOver(lastValue_, w, eachTargetDifferent);
}

// Publishes the block's value as a constant run for a reader on another thread. The new run is
// written into a spare buffer and then made live, so neither the live run nor the one a reader
// holds is overwritten.
void YLFO::KeepBlockValue() {
    const double u = GetSourceValue();
    const int32_t live = keptLive_.load(std::memory_order_relaxed);
    if (keptBlocks_[live][0] == u) {
        return;  // a steady modulator writes nothing
    }
    // The claim is read after the last publication, so a reader that
    // claimed the run before it sees it here and one that claims later
    // finds the live run moved and takes that.
    const int32_t held = keptHeld_.load(std::memory_order_seq_cst);
    // Takes the next run in the ring and skips one further if a reader holds it. With three runs,
    // live 0 and held 1 the spare is 2. This needs at least three runs, since with two the skip
    // would land on the live one.
    int32_t spare = (live + 1) % kKeptRuns;
    if (spare == held) {
        spare = (spare + 1) % kKeptRuns;
    }
    std::fill(keptBlocks_[spare], keptBlocks_[spare] + kKeptBlock, u);
    // The run is filled before its index is published, so a reader that sees the new index finds
    // the whole run written.
    keptLive_.store(spare, std::memory_order_seq_cst);
    keptValue_.store(u, std::memory_order_relaxed);
}
