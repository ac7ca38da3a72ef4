/*
 * Turns the gate and compressor parameters of the reverb into one transfer curve with detector
 * settings and runs audio blocks through it. Define sets up the parameters, Prepare creates the
 * channel states, and Configure composes a plan from the parameter targets and applies it to the
 * processor. Process then runs the blocks and returns early while there are no channel states, so
 * Prepare has to come first. Two locks guard what is shared with the display: CurveLock the drawn
 * curve, GraphLock the meter sources. The processing path asks for both with Lock(false) and
 * carries on when it is refused.
 */
#include "reverb/YReverbDynamics.h"

#include <algorithm>
#include <cmath>

#include "core/text/ValueText.h"
#include "core/text/YFormatter.h"
#include "plugin/core/YAudioPlugin.h"
#include "reverb/YReverbLateHelp.h"

// Compose clamps the release mode with the same count. Raising the count without adding a name
// here would leave a null pointer at the end of the table.
const char* const YReverbDynamics::kReleaseModeNames[kReleaseModeCount] = {"Manual",   "Automatic", "Automatic fast",
                                                                           "Linear 1", "Linear 2",  "Opto"};

namespace {

// Values within this of each other count as equal (a ratio at the top of
// its range, a threshold at 0 dB).
constexpr double kTolerance = 1e-10;
// The detector's threshold before the curve names one.
constexpr double kStartThreshold = 0.3;
// One over the square root of two. YDynamicsPlan::Clear writes the same number into an empty plan,
// so keep the two alike.
constexpr double kSideChainQ = 0.7071067811865476;

// Range and default are in place before the value is set, and the value before the parameter is
// made known to its owner, so the owner meets a finished item.
template <class Item>
void Continuous(Item& item, YStorable* owner, const char* label, const char* id, const YString& help, double min,
                double max, double def) {
    item.Value().SetRange(min, max);
    item.Value().SetDefault(def);
    item.Value().MarkChanged();
    if (item.Value().Get() != def) item.Value().SetValue(def);
    item.DefineParameter(owner, YString::Literal(label), YString::Literal(id), help);
}

// The top of the ratio range stands for a hard limit: 20 becomes kInfiniteRatio while 19.9 stays
// 19.9. The 20 here must match the maximum that Define gives both ratios.
double Ratio(double r) { return std::fabs(r - 20.0) < kTolerance ? YReverbDynamics::kInfiniteRatio : r; }

const char* const kKneeHelp = "<name>Knee size</name> defines size of the knee.";
const char* const kRangeHelp =
    "<name>Range</name> defines size of the interval above the threshold after which the original signal ratio is "
    "restored.";

}  // namespace

// Makes room for the largest curve ahead of time, so that composing a plan later can fill both
// curves within it.
void YDynamicsPlan::Reserve() {
    Settings.TransferCurve.ReservePoints(YReverbDynamics::kMaxCurvePoints);
    Settings.SecondCurve.ReservePoints(YReverbDynamics::kMaxCurvePoints);
}

void YDynamicsPlan::Clear() {
    // The curves' change counters move on: a curve composed again is a new
    // one to whoever compiles it.
    Settings.ResetKeepingCurves();
    for (YDynamicsStage& stage : Stages) stage = YDynamicsStage();
    StageCount = 0;
    // With these two ends, the same as the limits of the frequency parameters, the detector's
    // filters are as wide as they go.
    SideChainHighPass = 20.0;
    SideChainLowPass = 20000.0;
    SideChainQ = 0.7071067811865476;
    ExternalSideChain = false;
    LookAhead = 0;
}

double TransferCurveMapX(double x) { return x < 0.01 ? 0.01 : x > 1.0 ? 1.0 : x; }

// Takes the amplitudes of the drawn curve and squares them, which undoes the square root taken in
// ApplyPlan: an x of 0.5 is formatted from 0.25.
YString FormatTransferPoint(double x, double y) {
    return YFormatter("In : {0}\nOut : {1}"_ys).AddString(FormatGainDb(x * x)).AddString(FormatGainDb(y * y)).Result();
}

YReverbDynamics::YReverbDynamics() {
    // The plan, the two display copies and the processor share one point limit, so a curve that
    // fits one of them fits the others when it is copied on.
    plan_.Reserve();
    transferCurveMade_.ReservePoints(kMaxCurvePoints);
    transferCurveView_.ReservePoints(kMaxCurvePoints);
    processor_.ReserveCurves(kMaxCurvePoints);
    RMSLength.TypedValue().SetOffText("Peak"_ys);
    LookAhead.TypedValue().SetOffText("Off"_ys);
    CompRange.TypedValue().SetOffText("Off"_ys);
}

YReverbDynamics::~YReverbDynamics() = default;

void YReverbDynamics::Define(YAudioPlugin* owner) {
    // Kept for OnLookAheadChanged, which does nothing while this is null.
    owner_ = owner;
    const auto help = [](const char* key, const char* fallback) { return LibraryHelpOr(key, fallback); };
    Tab.DefineSection(owner, "Dynamics"_ys);
    Enabled.Define(
        owner, "Dynamics"_ys, "Dynamics"_ys,
        help("Reverb_Dynamics", "<name>Dynamics</name> switches the gate and compressor of the reverb on or off."),
        true, false);
    Globals.DefineOff(owner, "Globals"_ys, "Globals"_ys, YString(), false);
    Pre.Define(owner, "Pre"_ys, "DPre"_ys,
               "<name>Pre</name> switches between processing the input or reverbation signal. By default it is on, "
               "so that the dynamics section is processing the input signal allowing you to produce reveberation only "
               "to loud snare hits for example."_ys,
               true, 0, true);
    SideChain.Define(owner, "Side-chain"_ys, "DSideChain"_ys,
                     "<name>Side-chain</name> button activates the side-chain input as a source for dynamics."_ys,
                     false, 0, true);
    DrySideChain.Define(
        owner, "Dry as side-chain"_ys, "DDrySideChain"_ys,
        "<name>Dry as side-chain</name> button makes the plugin send the dry signal to the side-chain. When "
        "<reference>Side-chain</reference> switch is enabled, the dynamics module is listening to whatever you send "
        "to the side-chain. When it is disabled however, the dynamics processes the same signal it is listening to. "
        "So either it is directly processing the dry input or the reverberation signal. Enabling this option makes "
        "the plugin always listen to the dry signal. While that makes no difference when <reference>Pre</reference> "
        "is enabled, when it is disabled, the dynamics will be processing the reverbation signal, but listening to "
        "the dry input. This can be useful to duck the reverberation while the input audio is loud enough, hence "
        "avoiding the 2 signals to collide and let the reverb fill the gaps in the actual performance."_ys,
        false, 0, true);
    Continuous(Depth, owner, "Dry/Wet", "DDepth",
               help("D_DryWet", "<name>Dry/Wet</name> defines the mix of the processed and the unprocessed signal."),
               0.0, 1.0, 1.0);
    Continuous(RMSLength, owner, "RMS length", "DRMSLength",
               help("D_RMSLength", "<name>RMS length</name> defines the window the detector averages the level over."),
               0.0, 1.0, 0.001);
    // In decibels; Compose turns both gains into linear factors.
    Continuous(GainIn, owner, "Input gain", "DGainIn",
               "<name>Input gain</name> defines gain applied to the incoming signal."_ys, -24.0, 24.0, 0.0);
    Continuous(GainOut, owner, "Output gain", "DGainOut",
               "<name>Output gain</name> defines gain applied to the processed signal."_ys, -24.0, 24.0, 0.0);
    GainIn.SetAlternativeName("Input"_ys);
    GainOut.SetAlternativeName("Output"_ys);
    Continuous(Attack, owner, "Attack", "DAttack",
               help("D_Attack", "<name>Attack</name> defines how fast the detector follows a rising level."), 0.0, 10.0,
               0.01);
    Continuous(Release, owner, "Release", "DRelease",
               help("D_Release", "<name>Release</name> defines how fast the detector follows a falling level."), 0.0,
               10.0, 0.1);
    ReleaseMode.Define(owner, "Release mode"_ys, "DReleaseMode"_ys,
                       help("D_ReleaseMode", "<name>Release mode</name> chooses how the release time is found."), 0);
    Continuous(PeakHold, owner, "Peak hold", "DPeakHold",
               help("D_PeakHold", "<name>Peak hold</name> defines how long the detector holds a peak."), 0.0, 1.0, 0.0);
    // In seconds: Compose multiplies it by the sample rate. Prepare reserves for the maximum given
    // here, so a longer range also costs more memory per channel.
    Continuous(LookAhead, owner, "Look-ahead", "DLookAhead",
               help("D_LookAhead", "<name>Look-ahead</name> delays the audio so the detector reacts in time."), 0.0,
               1.0, 0.0);
    Continuous(BandPassMin, owner, "Frequency min", "DBandPassMin",
               "<name>Frequency min</name> defines the cut-off frequency for the detector's high pass filter - "
               "minimal frequency."_ys,
               20.0, 20000.0, 20.0);
    Continuous(BandPassMax, owner, "Frequency max", "DBandPassMax",
               "<name>Frequency max</name> defines the cut-off frequency for the detector's low pass filter - "
               "maximal frequency."_ys,
               20.0, 20000.0, 20000.0);
    Gate.Define(owner, "Gate"_ys, "DGate"_ys, "<name>Gate panel</name> contains the controls of the gate processor."_ys,
                false, true);
    // Thresholds are amplitudes here and are squared in Compose, so the default of 0.4 works as
    // 0.16. The minimum of 0.01 also keeps the threshold away from zero.
    Continuous(GateThreshold, owner, "Threshold", "DGateThreshold",
               help("D_GateThreshold", "<name>Threshold</name> defines the level below which the gate closes."), 0.01,
               1.0, 0.4);
    Continuous(GateRatio, owner, "Ratio", "DGateRatio",
               help("D_GateRatio", "<name>Ratio</name> defines how strongly the gate lowers quiet signals."), 1.0, 20.0,
               8.0);
    Continuous(GateKnee, owner, "Knee size", "DGateKnee", YString::Literal(kKneeHelp), 0.0, 1.0, 0.5);
    Continuous(GateRange, owner, "Range", "DGateRange", YString::Literal(kRangeHelp), 1.0, 96.0, 96.0);
    Compressor.Define(owner, "Compressor"_ys, "DCompressor"_ys,
                      "<name>Processor 2 panel</name> contains parameters of the secondary processor, which can "
                      "behave like a compressor or expander."_ys,
                      false, false);
    Continuous(CompThreshold, owner, "Threshold", "DCompThreshold",
               help("D_Threshold", "<name>Threshold</name> defines the level above which the compressor works."), 0.01,
               1.0, 0.5);
    Continuous(CompRatio, owner, "Ratio", "DComprRatio",
               help("D_Ratio", "<name>Ratio</name> defines how strongly the compressor lowers loud signals."), 1.0,
               20.0, 2.0);
    Continuous(CompKnee, owner, "Knee size", "DCompKnee", YString::Literal(kKneeHelp), 0.0, 1.0, 0.5);
    Continuous(CompRange, owner, "Range", "DCompRange", YString::Literal(kRangeHelp), 1.0, 96.0, 96.0);

    for (YValue* range : {static_cast<YValue*>(&GateRange.Value()), static_cast<YValue*>(&CompRange.Value())})
        range->SetFormat("{+0.2} dB"_ys);
    // A braced list in a range-based for needs a single element type, hence the casts to the base
    // class.
    for (YParameterItem* item : {static_cast<YParameterItem*>(&Depth), static_cast<YParameterItem*>(&GainIn),
                                 static_cast<YParameterItem*>(&GainOut), static_cast<YParameterItem*>(&GateThreshold),
                                 static_cast<YParameterItem*>(&GateRatio), static_cast<YParameterItem*>(&GateKnee),
                                 static_cast<YParameterItem*>(&GateRange), static_cast<YParameterItem*>(&CompThreshold),
                                 static_cast<YParameterItem*>(&CompRatio), static_cast<YParameterItem*>(&CompKnee),
                                 static_cast<YParameterItem*>(&CompRange)})
        item->ChangeFlags(0, YParameterItem::kModulationBlock, 0);
    for (YParameterItem* item : {static_cast<YParameterItem*>(&ReleaseMode), static_cast<YParameterItem*>(&LookAhead)})
        item->ChangeFlags(0, YParameterItem::kImmediate, 0);
    // Connected after the default has been set above, so defining the parameter does not itself
    // send a latency event.
    LookAhead.ChangeEvent().Connect(this, &YReverbDynamics::OnLookAheadChanged);
    // The sections inside the panel end no group: a group preset of the
    // "Dynamics" switch takes in the whole panel, and hosts see the items
    // as "Dynamics - Globals", "Dynamics - Gate" and "Dynamics - Compressor".
    for (YGroupParameterItem* section : {&Globals, &Gate, &Compressor})
        section->SetItemFlags(uint8_t(section->GetItemFlags() & ~YParameterItem::kSection));
}

void YReverbDynamics::OnLookAheadChanged(YEventPayload*) {
    if (owner_ == nullptr) return;
    // The plug-in core waits a quarter second of audio for further changes
    // before it reports the new latency to the host.
    YValueEventPayload payload;
    // The payload lives on this function's stack, so a handler must not keep a pointer to it.
    payload.value = 1;
    owner_->Event(YAudioPluginBase::kEventLatency).ExecuteImmediately(&payload);
}

// Must run before the first block and again when the channel count, rate or block size changes.
// Zero or negative channel counts and block sizes are raised to 1, so there is at least one state.
void YReverbDynamics::Prepare(int32_t channels, double rate, int32_t maxBlock) {
    const int32_t count = std::max(channels, 1);
    if (count != stateCount_) {
        // Only a changed count makes a new array. With the same count the old states stay and are
        // emptied by ClearState below.
        states_ = std::make_unique<YDynamicsChannelState[]>(size_t(count));
        stateCount_ = count;
    }
    processor_.UpdateSideChain(rate);
    processor_.Prepare(std::max(maxBlock, 1), stateCount_, states_.get());
    // Room for the longest look-ahead, RMS window and hold, which the
    // blocks may then move to.
    processor_.ReserveLookAhead(int32_t(std::nearbyint(rate * LookAhead.Value().GetMax())), stateCount_, states_.get());
    // Both windows are reserved at their parameters' maxima, not their present values, so later
    // changes stay within the reserved room.
    processor_.ReserveDetectorWindows(RMSLength.Value().GetMax(), PeakHold.Value().GetMax(), rate, stateCount_,
                                      states_.get());
    // Comes after the reservations, so the states are reset and given the current settings in
    // their final size.
    ClearState();
    processor_.LevelMeterOn = true;
    processor_.GainMeterOn = true;
    // Feed limits its channels by the graph's count, which this sets.
    MeterGraph.SetWidth(count, rate);
    MeterGraph.Clear();
}

// Resets each state first and applies the settings second, so whatever the reset touches ends up
// with the processor's current settings. Before Prepare there are no states and only the shown
// level is zeroed.
void YReverbDynamics::ClearState() {
    for (int32_t i = 0; i < stateCount_; ++i) {
        processor_.ResetChannelState(states_[i]);
        processor_.ApplyToChannelState(states_[i]);
    }
    detectorLevel_.store(0.0f, std::memory_order_relaxed);
}

// Translates parameter targets into a plan and leaves the processor alone; ApplyPlan does that
// part. Levels go in squared, as powers, while the display and the parameters use amplitudes.
void YReverbDynamics::Compose(double rate, YDynamicsPlan& plan) const {
    // Used to read parameters through accessors that are called on a non-const object; the
    // assignments below go to the plan.
    auto& self = const_cast<YReverbDynamics&>(*this);
    plan.Clear();
    YDynamicsSettings& s = plan.Settings;
    s.Reset();
    s.SampleRate = rate;
    s.Attack = self.Attack.GetTarget();
    s.Release = self.Release.GetTarget();
    // Provisional: BuildCurve replaces it when the finished curve yields a threshold of its own.
    s.Threshold = kStartThreshold;
    s.RMSLength = self.RMSLength.GetTarget();
    s.PeakHold = self.PeakHold.GetTarget();
    s.TrueHold = true;
    // Keeps an out-of-range value within the known modes: -1 becomes 0, and anything too large
    // becomes the last mode.
    s.ReleaseTimeMode = std::clamp<int32_t>(self.ReleaseMode.Value().Get(), 0, kReleaseModeCount - 1);
    s.Mix = self.Depth.GetTarget();
    // Decibels to a linear factor: 0 dB gives exp(0), which is 1. The result is positive for each
    // setting, so a gain cannot mute the signal.
    s.InputGain = std::exp(self.GainIn.GetTarget() * kDecibelToExponent);
    s.OutputGain = std::exp(self.GainOut.GetTarget() * kDecibelToExponent);
    s.LevelGain = 1.0;
    s.Compensation = 0.0;
    s.Invert = false;
    s.TransferDomain = 1;
    s.SeparateCurve = true;
    if (Gate.IsOn()) {
        const double k = self.GateKnee.GetTarget();
        const double t = self.GateThreshold.GetTarget();
        // The fields are threshold, ratio, knee, range and the compress flag. The defaults give
        // 0.16, 8, 0.25, 96 and false: threshold and knee are both squared here.
        plan.Stages[0] = {t * t, Ratio(self.GateRatio.GetTarget()), k * k, self.GateRange.GetTarget(), false};
        plan.StageCount = 1;
    }
    if (Compressor.IsOn()) {
        // The default of 0.5 becomes 0.25. A threshold of 1 stays 1 and drops the knee, whatever
        // the knee parameter says.
        const double t = self.CompThreshold.GetTarget();
        const double c = t * t;
        // At 0 dB the knee would reach above full level: none there.
        const double knee = std::fabs(c - 1.0) >= kTolerance ? self.CompKnee.GetTarget() : 0.0;
        // Takes the next free slot: 1 behind an active gate, 0 when the gate is off. Unlike the
        // gate's, the knee goes in unsquared, so 0.5 stays 0.5.
        plan.Stages[plan.StageCount++] = {c, Ratio(self.CompRatio.GetTarget()), knee, self.CompRange.GetTarget(), true};
    }
    plan.SideChainHighPass = self.BandPassMin.GetTarget();
    plan.SideChainLowPass = self.BandPassMax.GetTarget();
    plan.SideChainQ = kSideChainQ;
    // Listening to the dry signal also counts as external, because the detector then hears
    // something other than the signal being processed.
    plan.ExternalSideChain = SideChain.IsOn() || DrySideChain.IsOn();
    // Seconds to whole samples: 0.005 at 48000 Hz gives 240. ApplyPlan limits the result to what
    // the processor can delay.
    plan.LookAhead = int32_t(std::nearbyint(rate * self.LookAhead.GetTarget()));
}

void YReverbDynamics::Configure(double rate) {
    // Only the shown bit changes; other marker flags are kept. Both markers are updated before the
    // test below, so they follow their switches even while the section is off.
    gateMarkerFlags_ = Gate.IsOn() ? gateMarkerFlags_ | kMarkerShown : gateMarkerFlags_ & ~kMarkerShown;
    compressorMarkerFlags_ =
        Compressor.IsOn() ? compressorMarkerFlags_ | kMarkerShown : compressorMarkerFlags_ & ~kMarkerShown;
    enabled_ = Enabled.IsOn();
    // While switched off, the plan and the processor keep their last settings. Process does not
    // test enabled_ itself.
    if (!enabled_) return;
    Compose(rate, plan_);
    ApplyPlan(plan_);
}

// Merges the active stages into a single curve, in slot order, gate before compressor. Slots from
// StageCount on are not read, and with no stage the curve is built from zero bands.
void YReverbDynamics::BuildCurve(YDynamicsPlan& plan) {
    YDynamicsSettings& s = plan.Settings;
    YTransferBand bands[YDynamicsPlan::kStageCount];
    for (int32_t i = 0; i < plan.StageCount; ++i) {
        const YDynamicsStage& st = plan.Stages[i];
        bands[i].threshold = st.Threshold;
        bands[i].ratio = st.Ratio;
        bands[i].smoothing = st.Knee;
        bands[i].width = st.Range;
        bands[i].above = st.Compress;
    }
    const double level =
        YDynamicsProcessor::BuildTransferCurve(bands, plan.StageCount, nullptr, s.TransferCurve, 0.0, false);
    // A returned level above 1, which is full scale, is not taken over, and the start threshold
    // from Compose stays in force.
    if (level <= 1.0) s.Threshold = level;
    // Compose sets SeparateCurve, so the second curve is filled too, with the same shape as the
    // first.
    s.SecondCurve.CopyFrom(s.TransferCurve);
}

// The curve has to be built first, since both the display copy and the filter update below read
// the settings it completes.
void YReverbDynamics::ApplyPlan(YDynamicsPlan& plan) {
    BuildCurve(plan);
    YDynamicsSettings& s = plan.Settings;
    // Made aside: the processor converts the settings' curves in place,
    // and a hand-over left to a later block copies this one.
    transferCurveMade_.CopyFrom(s.TransferCurve);
    for (int32_t i = 0; i < transferCurveMade_.GetPointCount(); ++i) {
        YEnvelopePoint& p = transferCurveMade_.Point(i);
        // From power back to amplitude for display, so a point at 0.16 is drawn at 0.4, where the
        // threshold parameter stands. The limit at zero keeps a slightly negative coordinate from
        // becoming NaN.
        p.x = std::sqrt(std::max(p.x, 0.0));
        p.y = std::sqrt(std::max(p.y, 0.0));
    }
    // Marked as owed before the attempt. If the lock is taken, the mark survives and Process tries
    // again with the next block.
    transferCurveOwed_ = 1;
    HandOverTransferCurve();

    processor_.Bypass = false;
    lh::dsp::YSideChainSettings& sc = processor_.GetSideChain();
    sc.EnabledSideChain = 1;
    sc.SideChainMinF = plan.SideChainHighPass;
    sc.SideChainMaxF = plan.SideChainLowPass;
    sc.SideChainResonance = plan.SideChainQ;
    sc.SideChainMaxQ = plan.SideChainQ;
    processor_.SideChainSecondaryChannel = plan.ExternalSideChain;
    // The limited value is kept in lookAhead_ as well, so the member agrees with the delay the
    // processor really uses.
    lookAhead_ = std::clamp(plan.LookAhead, 0, YDynamicsProcessor::kMaxLookAheadDelay);
    processor_.LookAheadDelay = lookAhead_;
    processor_.UpdateSideChainFilters(s);
    // The settings are applied without the reset that ClearState does, so a parameter change does
    // not ask the detectors to start over.
    for (int32_t i = 0; i < stateCount_; ++i) processor_.ApplyToChannelState(states_[i]);
}

// Publishes the finished curve if the lock is free and otherwise returns with transferCurveOwed_
// still set, so audio does not wait for a reader.
void YReverbDynamics::HandOverTransferCurve() {
    if (!CurveLock.Lock(false)) return;
    transferCurveView_.CopyFrom(transferCurveMade_);
    const int32_t changes = transferCurveChanges_.load(std::memory_order_relaxed);
    // Counted after the copy and still under the lock: a reader who sees the new number and then
    // calls CopyTransferCurve gets this curve or a later one. A count of -1 or lower moves to 0.
    transferCurveChanges_.store(changes < -1 ? 0 : changes + 1, std::memory_order_release);
    CurveLock.Unlock();
    transferCurveOwed_ = 0;
}

// Waits for the lock, unlike the hand-over. It reads the view and not transferCurveMade_, which
// ApplyPlan rewrites without holding the lock.
void YReverbDynamics::CopyTransferCurve(YEnvelope& curve) {
    YScopedLock hold(CurveLock);
    curve.CopyFrom(transferCurveView_);
}

// Process calls this with GraphLock held. A source that is disabled or has no meter is skipped,
// and channels beyond the graph's count are dropped.
void YReverbDynamics::Feed(Source& source, const float* const* blocks, int32_t n, int32_t channels) {
    if (!source.Enabled || source.Meter == nullptr || !MeterGraph.ShouldCapture()) return;
    source.Meter->UpdateFromBlocks(blocks, n, std::min(channels, MeterGraph.GetChannelCount()));
}

void YReverbDynamics::Process(const float* const* dry, const float* const* signal, const float* const* side,
                              float* const* output, int32_t n, int32_t channels) {
    // Channels without a state are left out: with 6 channels and states for 2, the last 4 outputs
    // are not written here.
    const int32_t m = std::min(channels, stateCount_);
    if (m <= 0 || n <= 0) return;
    if (transferCurveOwed_ != 0) HandOverTransferCurve();
    // Recorded before processing, so that the input is still unprocessed should signal and output
    // share buffers. A refused lock costs the meters this stretch but does not hold up the audio.
    if (GraphLock.Lock(false)) {
        Feed(InputSource, signal, n, m);
        if (side != nullptr) Feed(SideChainSource, side, n, m);
        GraphLock.Unlock();
    }
    const float* const* detector = DetectorSignal(DrySideChain.IsOn(), dry, signal, side);
    processor_.ProcessDetector(signal, output, detector, n, m, states_.get(), false);
    if (GraphLock.Lock(false)) {
        Feed(OutputSource, output, n, m);
        GraphLock.Unlock();
    }
    // Shows the first channel alone; m is at least 1 here, so that state exists. Relaxed order is
    // enough for a single number that guards no other data.
    detectorLevel_.store(float(states_[0].detector.level), std::memory_order_relaxed);
    const float* levels[YAudioPlugin::kMaxRoadChannels];
    const float* gains[YAudioPlugin::kMaxRoadChannels];
    // Bounds the two fixed arrays above; further channels are processed but not metered.
    const int32_t shown = std::min(m, YAudioPlugin::kMaxRoadChannels);
    MeterBlocks(levels, gains, n, shown);
    if (GraphLock.Lock(false)) {
        // A null first entry means that the detector's meter holds fewer than n values, so there
        // is no full block to show.
        if (levels[0] != nullptr) Feed(DetectorSource, levels, n, shown);
        if (gains[0] != nullptr) Feed(GainSource, gains, n, shown);
        // Counted once per block, after the sources have been fed, and not once for each source.
        if (MeterGraph.ShouldCapture()) MeterGraph.CountRecorded(n);
        GraphLock.Unlock();
    }
}

// Points into the detectors' own buffers without copying, so the pointers serve only until those
// buffers are next written or resized. Both arrays need room for m entries.
void YReverbDynamics::MeterBlocks(const float** levels, const float** gains, int32_t n, int32_t m) {
    const int32_t used = std::max(processor_.GetStatesInUse(), 1);
    for (int32_t c = 0; c < m; ++c) {
        // Channels may share states. With 2 in use, channels 0 to 3 show states 0, 1, 0, 1. The
        // minimum of 1 above prevents a division by zero.
        YDetectorState& state = states_[c % used].detector;
        levels[c] = state.levelMeter.GetCount() >= n ? state.levelMeter.Data() : nullptr;
        gains[c] = state.gainMeter.GetCount() >= n ? state.gainMeter.Data() : nullptr;
    }
}

// Takes an amplitude in the parameter's own unit, not a power. The value is stored quietly first
// and announced afterwards, so listeners find the new one. It enters the curve when Configure next
// composes a plan.
void YReverbDynamics::SetGateThresholdFromGraph(double amplitude) {
    GateThreshold.SetNormalizedQuiet(GateThreshold.Value().ValueToNormalized(amplitude));
    GateThreshold.AnnounceValue(true, false, true);
}

// Works like the gate's setter, on the compressor's threshold. Dragging it to 1 also removes the
// knee in Compose.
void YReverbDynamics::SetCompressorThresholdFromGraph(double amplitude) {
    CompThreshold.SetNormalizedQuiet(CompThreshold.Value().ValueToNormalized(amplitude));
    CompThreshold.AnnounceValue(true, false, true);
}
