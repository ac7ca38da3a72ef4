// A modulator's element in the plug-in state ("LFO" + index of "LFOs").
#include <algorithm>
#include <memory>

#include "dsp/modulation/YModulation.h"
#include "dsp/modulation/YSettingsWalk.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

namespace {

// The names are what a state stores, and a name's position in its list is the value of the
// setting. Renaming an entry would lose it in saved states, and reordering would give them another
// mode.
const char* const kModeNames[] = {"Normal", "Envelope", "MIDI Envelope", "Random", "Pitch"};
const char* const kFollowerModeNames[] = {"Linear", "Squared", "Logarithmic", "Direct"};
const char* const kTransientModeNames[] = {"Enhanced", "Basic", "Enhanced (attack only)", "Basic (attack only)"};
const char* const kRandomModeNames[] = {"Smooth", "Steps", "Change on MIDI note"};

// One look-up table per name list, made on first use.
template <const auto& Names>
const YKeywordTable& Keywords() {
    // Each name list has its own instance of this function and so its own table. The language
    // guarantees that the first use constructs it once, even with several threads.
    static const YKeywordTable table(Names);
    return table;
}

// Stored defaults that differ from the initial values.
constexpr double kStoredFrequency = 0.1;
constexpr double kLevelFloorDb = -120.0;
// Together with the interval default below, a projected level from 0 to 1 reads the shape from
// position 0.75 to 1.25.
constexpr double kPhaseDefault = 0.75;
constexpr double kIntervalDefault = 0.5;
constexpr double kIntervalMax = 2.0;
constexpr double kRandomSpeedRange = 10.0;  // octaves either way
// Ranges of the follower's detector times and band-pass Q, seconds.
constexpr double kLongestAttack = 1.0;
// Release, hold and the follower's delay may run this long. The RMS length shares the shorter
// limit of the attack.
constexpr double kLongestTime = 10.0;
constexpr double kDefaultQ = 0.7071067811865476;
constexpr double kMinQ = 0.05;
constexpr double kMaxQ = 10.0;
constexpr double kMinRecognized = 1.6989700043360187;  // log10 of 50 Hz

// Loading also adds the child if it is missing, and the reads then find an empty element. Callers
// that must tell a missing child from an empty one ask HasSubItem beforehand.
YStoreContext ChildContext(YStoreContext& context, const char* name) {
    return context.ForChild(context.node->GetOrAddSubItem(YString::Literal(name)));
}

// The "MIDIReset" child: the reset filter, and "ArpReset" where an
// arpeggiator restarts patterns.
void StoreMIDIReset(YStoreContext& context, YMIDITriggerProcessor& filter, bool hasArpeggiator, bool& arpReset) {
    // The child is made before it is known whether anything goes into it, and taken out again
    // below if it stays empty.
    YStoreContext reset = ChildContext(context, "MIDIReset");
    filter.Store(reset);
    if (hasArpeggiator) {
        YSettingsWalk walk(reset);
        walk.Bool("ArpReset", arpReset, false);
    }
    // A reset filter at its defaults leaves no trace, in either direction.
    if (reset.node->GetAttributeCount() == 0 && reset.node->GetChildCount() == 0) {
        // The context's node is gone after this, so nothing may use it further.
        reset.node->Remove();
    }
}

// A display's "Meters2" child: its time graph keeps what was loaded and
// gives it back; a graph that holds nothing writes no child, so states
// without display settings stay as they were.
void StoreMeters(YStoreContext& context, YTimeGraph& graph) {
    // The presence test has to come before GetOrAddSubItem, which would create the child and make
    // every state look as if it had display settings.
    const YString name = YString::Literal("Meters2");
    if (context.IsStoring()) {
        const YXmlNode& kept = graph.GetSettings();
        if (kept.GetAttributeCount() == 0 && kept.GetChildCount() == 0) {
            return;
        }
    } else if (!context.node->HasSubItem(name)) {
        // A state without them: nothing of an earlier one is given back.
        graph.ForgetSettings();
        return;
    }
    YStoreContext meters = context.ForChild(context.node->GetOrAddSubItem(name));
    graph.Store(meters);
}

// What a modulator's generator at its defaults writes; made once.
const YXmlNode& DefaultSignal() {
    // Stores a freshly made generator into a loose node and keeps it as the pattern for
    // IsDefaultSignal. Assignable is cleared first, to match a modulator's generator as its
    // constructor leaves it.
    static const std::unique_ptr<YXmlNode> node = [] {
        auto written = std::make_unique<YXmlNode>();
        YSignalGenerator generator;
        generator.Assignable = false;  // as every modulator starts
        YStoreContext context{YStoreContext::kStoring, written.get()};
        generator.Store(context);
        return written;
    }();
    return *node;
}

// Whether node holds what a default generator writes and nothing more.
bool IsDefaultSignal(const YXmlNode& node) {
    // Equal attribute counts plus a match for each attribute of the node mean that both hold the
    // same set, since names are unique within an element. A child on either side counts as a
    // difference.
    const YXmlNode& d = DefaultSignal();
    if (node.GetChildCount() != 0 || d.GetChildCount() != 0 || node.GetAttributeCount() != d.GetAttributeCount()) {
        return false;
    }
    for (const YXmlAttribute* a = node.GetAttributes().First(); a != nullptr; a = a->next) {
        const YXmlAttribute* b = d.GetAttributes().Find(a->name);
        // The values are compared as numbers, so two spellings of one number, such as 1 and 1.0,
        // do not count as a change.
        if (b == nullptr || a->value.ToDouble() != b->value.ToDouble()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Puts all settings at their initial values, without reading any state. The detector and pitch
// settings are passed on after the structures they come from have been replaced, so stages that
// already exist follow.
void YLFO::CreateParameters() {
    mode_ = kLFONormal;
    // A new modulator starts at 1, while a state without a "Frequency" attribute loads as
    // kStoredFrequency, 0.1. The two values must stay apart, or older states would change speed.
    frequency_ = 1.0;
    restoreWhenDisabled_ = false;
    phaseSyncGroup_ = 0;
    feedbackChannel_ = 0;
    sideChain_ = 0;
    midiResetParameter_ = 0;
    midiResetPrevious_ = false;
    pitchModulation_ = 0.0;
    transientModulation_ = 0.0;
    transientMode_ = 0;
    follower_ = YLFOFollowerSettings{};
    envelope_.ResetSettings(facts_.inputBuses != 0);
    ApplyDetectorSettings();
    pitch_ = YLFOPitchSettings{};
    ApplyPitchSettings();
    // Only the settings are copied, one by one. The seeds, the beat clock and the note value also
    // live in random_ and run on undisturbed.
    const YLFORandomSettings fresh;
    random_.lfoModulation = fresh.lfoModulation;
    random_.speed = fresh.speed;
    random_.smoothness = fresh.smoothness;
    random_.randomMode = fresh.randomMode;
    random_.eachTargetDifferent = fresh.eachTargetDifferent;
    random_.syncToLFO = fresh.syncToLFO;
    random_.project = fresh.project;
    random_.phaseShift = fresh.phaseShift;
    random_.intervalSize = fresh.intervalSize;
    random_.trueRandom = fresh.trueRandom;
}

// Reads or writes the follower's part. Its settings are present only in the Envelope mode; in
// other modes storing writes none of them and loading sets them back. The mode must have been read
// before.
void YLFO::StoreFollower(YStoreContext& context) {
    YSettingsWalk walk(context);
    // When present, this attribute overrides the mode read from "Mode", and the branch below
    // already goes by the result.
    if (!walk.IsStoring() && walk.Node().HasAttribute("Enabled"_yh)) {
        // Older states switched the follower on and off.
        mode_ = walk.Node().GetAttribute().ToBool() ? kLFOEnvelope : kLFONormal;
    }
    YLFOFollowerSettings& f = follower_;
    if (mode_ == kLFOEnvelope) {
        walk.Real("LFOModulation", f.lfoModulation, 0.0, 0.0, 1.0);
        walk.Real("Attack", f.detector.attack, 0.01, 0.0, kLongestAttack);
        walk.Real("Release", f.detector.release, 0.1, 0.0, kLongestTime);
        walk.Enum("ReleaseTimeMode", f.detector.releaseTimeMode, Keywords<ReleaseTimeModeNames>(), kReleaseManual);
        walk.Real("Hold", f.detector.hold, 0.0, 0.0, kLongestTime);
        walk.Real("RMSLength", f.detector.rmsLength, 0.01, 0.0, kLongestAttack);
        walk.Real("Delay", f.detector.delay, 0.0, 0.0, kLongestTime);
        walk.Bool("Project", f.project, true);
        walk.Real("PhaseShift", f.phaseShift, kPhaseDefault, 0.0, 1.0);
        walk.Real("IntervalSize", f.intervalSize, kIntervalDefault, 0.0, kIntervalMax);
        walk.Bool("Maximize", f.maximize, false);
        walk.Enum("FollowerMode", f.followerMode, Keywords<kFollowerModeNames>(), kFollowerLinear);
        walk.Real("LevelMin", f.levelMinDb, -50.0, kLevelFloorDb, 0.0);
        // The two level limits have the same range and are not checked against each other, so a
        // loaded minimum may lie above the maximum.
        walk.Real("LevelMax", f.levelMaxDb, 0.0, kLevelFloorDb, 0.0);
        walk.Real("Threshold", f.threshold, 0.025, 0.0, 1.0);
        StoreMeters(context, followerFeeds_.graph);
        walk.Real("BandPassMin", f.bandpassMin, YLFOAnalysisStage::kLowestEdge, YLFOAnalysisStage::kLowestEdge,
                  YLFOAnalysisStage::kHighestEdge);
        walk.Real("BandPassMax", f.bandpassMax, YLFOAnalysisStage::kHighestEdge, YLFOAnalysisStage::kLowestEdge,
                  YLFOAnalysisStage::kHighestEdge);
        walk.Real("BandPassQ", f.bandpassQ, kDefaultQ, kMinQ, kMaxQ);
    } else if (!walk.IsStoring()) {
        // Without this a state loaded in another mode would keep the follower settings of the one
        // before it.
        f = YLFOFollowerSettings{};
        f.project = true;
        f.followerMode = kFollowerLinear;
    }
    // This stands outside the mode test, because the envelope's gate takes its input through the
    // same channel choice as the follower.
    if (facts_.feedbackChannels > 0) {
        // A channel the plug-in does not have would index past its list.
        walk.Int("FeedbackChannel", feedbackChannel_, 0, 0, facts_.feedbackChannels);
    } else if (!walk.IsStoring()) {
        feedbackChannel_ = 0;
    }
}

// Reads or writes the triggered envelope in two children: "MIDIEnvelope" has the curve and the
// note filter, "AudioEnvelope" the gate, the trigger and the projection. In other modes nothing is
// written, and loading puts the trigger settings and the display back to their defaults.
void YLFO::StoreEnvelope(YStoreContext& context) {
    YLFOEnvelope& e = envelope_;
    const bool audio = facts_.inputBuses != 0;
    if (mode_ != kLFOMIDIEnvelope) {
        if (!context.IsStoring()) {
            e.ResetTriggerSettings(audio);
            envelopeFeeds_.graph.ForgetSettings();
        }
        return;
    }
    YStoreContext midi = ChildContext(context, "MIDIEnvelope");
    e.adsr.Store(midi);
    YSettingsWalk notes(midi);
    notes.Enum("ActionOn", e.actionOn, Keywords<kLFOEnvelopeActionNames>(), kEnvelopeStartSingle);
    notes.Enum("ActionOff", e.actionOff, Keywords<kLFOEnvelopeActionNames>(), kEnvelopeStopSingle);
    notes.Int("MIDIChannel", e.midiChannel, 0, 0, YLFOEnvelope::kLastChannel);
    // By default the range runs from 0 to the last note, so it shuts out no note.
    notes.Int("MIDINoteMin", e.noteMin, 0, 0, YLFOEnvelope::kLastNote);
    notes.Int("MIDINoteMax", e.noteMax, YLFOEnvelope::kLastNote, 0, YLFOEnvelope::kLastNote);

    YStoreContext gate = ChildContext(context, "AudioEnvelope");
    YSettingsWalk walk(gate);
    walk.Real("LFOModulation", e.lfoModulation, 0.0, 0.0, 1.0);
    walk.Bool("Trigger", e.trigger, false);
    if (audio) {
        constexpr double lo = YLFOEnvelope::kThresholdMinDb;
        constexpr double hi = YLFOEnvelope::kThresholdMaxDb;
        // "Threshold" names the trigger source, audio or MIDI; the levels themselves are the two
        // items after it.
        walk.Enum("Threshold", e.triggerSource, Keywords<kLFOTriggerSourceNames>(), kTriggerAudio);
        // The defaults for on and off, -40 and -60 dB, lie 20 dB apart.
        walk.Real("ThresholdOn", e.gate.thresholdOnDb, -40.0, lo, hi);
        walk.Real("ThresholdOff", e.gate.thresholdOffDb, -60.0, lo, hi);
        walk.Real("Attack", e.gate.detector.attack, 0.01, 0.0, kLongestAttack);
        walk.Real("Release", e.gate.detector.release, 0.01, 0.0, kLongestTime);
        walk.Enum("ReleaseTimeMode", e.gate.detector.releaseTimeMode, Keywords<ReleaseTimeModeNames>(), kReleaseManual);
        walk.Real("Hold", e.gate.detector.hold, 0.02, 0.0, kLongestTime);
        walk.Real("RMSLength", e.gate.detector.rmsLength, 0.02, 0.0, kLongestAttack);
        walk.Real("BandPassMin", e.gate.bandpassMin, YLFOAnalysisStage::kLowestEdge, YLFOAnalysisStage::kLowestEdge,
                  YLFOAnalysisStage::kHighestEdge);
        walk.Real("BandPassMax", e.gate.bandpassMax, YLFOAnalysisStage::kHighestEdge, YLFOAnalysisStage::kLowestEdge,
                  YLFOAnalysisStage::kHighestEdge);
        walk.Real("BandPassQ", e.gate.bandpassQ, kDefaultQ, kMinQ, kMaxQ);
    } else if (!walk.IsStoring()) {
        // Without an audio input the gate would have nothing to hear, so notes become the source
        // whatever was set earlier.
        e.triggerSource = kTriggerMIDI;
    }
    // These three, like the amount and the trigger above, are stored with or without an audio
    // input, since a note-driven envelope is projected as well.
    walk.Bool("Project", e.project, true);
    walk.Real("PhaseShift", e.phaseShift, kPhaseDefault, 0.0, 1.0);
    walk.Real("IntervalSize", e.intervalSize, kIntervalDefault, 0.0, kIntervalMax);
    StoreMeters(gate, envelopeFeeds_.graph);
    // Before the sample rate is known there is nothing to compile for. In that case Setup prepares
    // the envelope once it has a rate.
    if (!walk.IsStoring() && e.adsr.SampleRate > 0.0) {
        // The curve is compiled here, off the audio thread; blocks only run it.
        e.Prepare(e.adsr.SampleRate);
    }
}

// Reads or writes the randomizer's settings, only in the Random mode. In other modes storing
// leaves the child empty, so StoreSettings can remove it.
void YLFO::StoreRandom(YStoreContext& context) {
    YSettingsWalk walk(context);
    YLFORandomSettings& r = random_;
    if (mode_ != kLFORandom) {
        if (!walk.IsStoring()) {
            // The fields are set one by one, because assigning a fresh structure would also wipe
            // the seeds and the clock.
            r.lfoModulation = 0.0;
            r.speed = 0.0;
            r.smoothness = 1.0;
            r.phaseShift = kPhaseDefault;
            r.intervalSize = kIntervalDefault;
            r.randomMode = kRandomSmooth;
            r.eachTargetDifferent = false;
            r.syncToLFO = false;
            r.project = true;
            r.trueRandom = false;
        }
        return;
    }
    walk.Real("LFOModulation", r.lfoModulation, 0.0, 0.0, 1.0);
    // The stored speed is an exponent that goes into LFORandomStep, so 0 is a middle setting and
    // not a standstill. When synced to the LFO, RandomStage adds 1 to it.
    walk.Real("Speed", r.speed, 0.0, -kRandomSpeedRange, kRandomSpeedRange);
    walk.Real("Smoothness", r.smoothness, 1.0, 0.0, 1.0);
    walk.Enum("Mode", r.randomMode, Keywords<kRandomModeNames>(), kRandomSmooth);
    walk.Bool("SyncToLFO", r.syncToLFO, false);
    walk.Bool("EachTargetDifferent", r.eachTargetDifferent, false);
    walk.Bool("Project", r.project, true);
    walk.Real("PhaseShift", r.phaseShift, kPhaseDefault, 0.0, 1.0);
    walk.Real("IntervalSize", r.intervalSize, kIntervalDefault, 0.0, kIntervalMax);
    walk.Bool("TrueRandom", r.trueRandom, false);
}

// Reads or writes the "Pitch" child, which exists only in the Pitch mode. The new values reach the
// analyser only through ApplyPitchSettings, which StoreSettings calls at its end.
void YLFO::StorePitch(YStoreContext& context) {
    YLFOPitchSettings& p = pitch_;
    if (mode_ != kLFOPitch) {
        if (!context.IsStoring()) {
            // Every pitch setting but the FFT size goes back to its default.
            const int32_t fftSize = p.fftSize;
            p = YLFOPitchSettings{};
            p.fftSize = fftSize;
        }
        return;
    }
    YStoreContext child = ChildContext(context, "Pitch");
    YSettingsWalk walk(child);
    constexpr double lo = YLFOPitchSettings::kLog20Hz;
    constexpr double hi = YLFOPitchSettings::kLog20kHz;
    walk.Real("LFOModulation", p.lfoModulation, 0.0, 0.0, 1.0);
    walk.Int("ShiftOctaves", p.shiftOctaves, 0, -10, 10);
    walk.Int("ShiftSemitones", p.shiftSemitones, 0, -24, 24);
    walk.Real("ShiftCents", p.shiftCents, 0.0, -100.0, 100.0);
    // Frequencies are kept as log10 of hertz, so the range is about 1.301 to 4.301 for 20 Hz to 20
    // kHz.
    walk.Real("MinFrequency", p.minFrequency, lo, lo, hi);
    walk.Real("MaxFrequency", p.maxFrequency, hi, lo, hi);
    walk.Real("MinFrequencyRec", p.minRecognized, kMinRecognized, lo, hi);
    // A state without this attribute loads as 20 kHz, while a new modulator starts at 1000 Hz.
    walk.Real("MaxFrequencyRec", p.maxRecognized, hi, lo, hi);
    walk.Enum("PitchDetectionMode", p.detectionMode, Keywords<kLFOPitchDetectionModeNames>(), 0);
    // This default and those of the speed and the threshold also differ from the initial values in
    // YLFOPitchSettings: 0 against 0.01, 1 against 0.75 and 0 against 0.1. Making them agree would
    // change how states without these attributes sound.
    walk.Real("Stabilization", p.stabilization, 0.0, 0.0, 1.0);
    walk.Real("Speed", p.speed, 1.0, 0.0, 1.0);
    walk.Real("Threshold", p.threshold, 0.0, 0.0, 1.0);
    walk.Real("Accuracy", p.accuracy, 0.8, 0.0, 1.0);
    // The FFT size is an exponent: out of 8 .. 14 it would ask for a frame
    // no analyser can be made for.
    walk.Int("FFTSize", p.fftSize, 12, kLFOMinFFTSize, kLFOMaxFFTSize);
    walk.Bool("AutoTuneEnable", p.autoTune, false);
    walk.Real("AutoTuneSpeed", p.autoTuneSpeed, 0.5, 0.0, 1.0);
    walk.Real("AutoTuneDepth", p.autoTuneDepth, 0.5, 0.0, 1.0);
}

// Reads or writes the whole modulator, with the same calls in both directions. The mode comes
// early because the follower, envelope, random and pitch parts branch on it. After loading, the
// stages and the shape table are brought up to date at the end.
void YLFO::StoreSettings(YStoreContext& context) {
    YSettingsWalk walk(context);
    walk.Real("Frequency", frequency_, kStoredFrequency, kMinFrequency, kMaxFrequency);
    walk.Bool("RestoreWhenDisabled", restoreWhenDisabled_, false);
    // The upper limit is the number of groups the plug-in has, and 0 means no group.
    walk.Int("PhaseSyncGroup", phaseSyncGroup_, 0, 0, facts_.phaseSyncGroups);
    walk.Enum("Mode", mode_, Keywords<kModeNames>(), kLFONormal);
    if (facts_.inputBuses == 2) {
        walk.Bool("SideChain", sideChain_, false);
    }
    StoreMIDIReset(context, midi_, facts_.hasArpeggiator, arpReset_);
    if (facts_.inputBuses != 0) {
        YStoreContext envelope = ChildContext(context, "Envelope");
        StoreFollower(envelope);
        // Only the two level-detecting modes use these amounts. They sit on the modulator's own
        // element, not in the "Envelope" child.
        if (mode_ == kLFOEnvelope || mode_ == kLFOMIDIEnvelope) {
            walk.Real("PitchModulation", pitchModulation_, 0.0, 0.0, 1.0);
            walk.Real("TransientModulation", transientModulation_, 0.0, 0.0, 1.0);
            walk.Enum("TransientMode", transientMode_, Keywords<kTransientModeNames>(), 0);
        } else if (!walk.IsStoring()) {
            pitchModulation_ = 0.0;
            transientModulation_ = 0.0;
            transientMode_ = 0;
            if (mode_ == kLFOPitch) {
                // StoreFollower has just read a feedback channel for this mode as well, so the
                // reset has to come after it.
                feedbackChannel_ = 0;
            }
        }
    }
    StoreEnvelope(context);
    YStoreContext random = ChildContext(context, "Random");
    StoreRandom(random);
    // A modulator that is not random leaves no empty child behind. When loading, this also takes
    // out the one ChildContext has just added.
    if (random.node->GetAttributeCount() == 0 && random.node->GetChildCount() == 0) {
        random.node->Remove();
    }
    if (facts_.inputBuses != 0) {
        StorePitch(context);
    }
    // The shape generator; a generator at its defaults leaves no trace,
    // and an element without one gives the default shape.
    if (walk.IsStoring() || context.node->HasSubItem(YString::Literal("Signal"))) {
        YStoreContext signal = ChildContext(context, "Signal");
        signal_->Store(signal);
        // The generator is written first and the result compared, so the test sees exactly what
        // would be saved. Loading never removes the child.
        if (walk.IsStoring() && IsDefaultSignal(*signal.node)) {
            signal.node->Remove();
        }
    } else {
        // The generator may still hold the shape of an earlier state, so it is reset, and
        // Assignable is cleared as in the constructor.
        signal_->Reset(false);
        signal_->Assignable = false;
    }
    YStoreContext sync = ChildContext(context, "Sync");
    sync_.StoreSettings(sync);
    // The local starts from the current state, which is what storing writes. Loading overwrites it
    // and passes it on below.
    bool ranges = AreRangesEnabled();
    walk.Bool("ParameterRangesEnabled", ranges, true);
    if (!walk.IsStoring()) {
        // Ranges of links the element does not hold show nothing.
        SetRangesEnabled(ranges && walk.Node().HasSubItem("Parameter"_ys));
        sync_.UpdateSyncLength();
        // The generator has new settings by now, and blocks see them only once the table is
        // rendered again.
        RenderShape();
        // PrepareAnalysis returns early if the stage already exists. The two calls after it are
        // therefore needed to give an existing stage the loaded settings.
        PrepareAnalysis();
        ApplyDetectorSettings();
        ApplyPitchSettings();
    }
}
