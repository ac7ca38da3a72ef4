/*
 * Maps compressor parameters onto a dynamics processor and runs audio blocks through it; a
 * multiband module at the end holds bands of the same kind. UpdateFromParameters is the centre: it
 * fills settings_, builds the transfer curve from the two sections and the gate or takes the drawn
 * shape, and then applies the result to the channel states. Prepare has to create those states
 * before a block can reach the processor. Thresholds and customShape_ hold amplitudes, while the
 * curves given to the processor hold their squares, so conversions between the two must stay
 * paired.
 */
#include "dsp/modules/YCompander.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/strings/YStringCompare.h"
#include "dsp/modules/YModuleTexts.h"

using lh::modules::Help;

namespace {

constexpr double kDecibelToLog = 0.11512925464970228;  // ln(10) / 20
constexpr double kUnchanged = 1e-10;
// A ratio set to this value means infinity to MapRatio, not 20:1.
constexpr double kTopRatio = 20.0;

// The position in this list is the value that UpdateFromParameters writes to TransferDomain, so
// reordering the names changes what a setting does.
const char* const kLevelShapes[] = {"Linear", "Squared", "Logarithmic"};
// These positions likewise become ReleaseTimeMode. The constructor passes the number of names by
// hand, so it has to follow any change to the list.
const char* const kReleaseTimes[] = {"Manual", "Automatic", "Automatic fast", "Linear 1", "Linear 2", "Opto"};

bool SameNoCase(const YString& a, const YString& b) { return a.Length() == b.Length() && CompareNoCase(a, b) == 0; }

double Db(double decibels) { return std::exp(decibels * kDecibelToLog); }

template <class Item>
double ValueOf(Item& item) {
    return item.Value().Get();
}

// Only a set flag is written, and a missing key loads as false whatever the field held before. A
// flag that starts out true, such as TrueHold, therefore comes back off if its key is absent.
void StoreFlag(YStoreContext& context, const YHashedString& key, bool& flag) {
    if (context.IsStoring()) {
        if (flag) {
            context.node->SetAttribute(key, YVariant::FromInt(1));
        }
        return;
    }
    flag = context.node->HasAttribute(key) && context.node->GetAttribute().ToBool();
}

// Unlike a flag, a number is written in every case, and a missing or non-finite one leaves the
// current value alone when loading.
void StoreNumber(YStoreContext& context, const YHashedString& key, double& value) {
    if (context.IsStoring()) {
        context.node->SetAttribute(key, YVariant::FromDouble(value));
    } else if (context.node->HasAttribute(key)) {
        const double x = context.node->GetAttribute().ToDouble();
        if (std::isfinite(x)) {
            value = x;
        }
    }
}

}  // namespace

const char* const YCompander::kShapeModeNames[kShapeModeCount] = {
    "Slowest", "Slow", "Medium", "Fast", "Fastest", "Extreme", "Custom", "Custom (logarithmic)"};

YCompander::YCompander(const YPluginCreateInfo& info)
    : YPassThroughModule(info, "YCompander", "Dynamics", 2), ShapeMode(3, kLevelShapes), ReleaseTime(6, kReleaseTimes) {
    options_.multiParameterCount = 64;
    options_.modulatorCount = 4;
    processor_.LinkChannels = 1.0;
    // The curves get their room here because parameter updates later copy and rebuild them again
    // and again.
    for (YEnvelope* curve : {&customShape_, &settings_.TransferCurve, &settings_.SecondCurve}) {
        curve->ReservePoints(kReservedCurvePoints);
    }
    processor_.ReserveCurves(kReservedCurvePoints);
    mirrorSegments_.Reserve(kReservedCurvePoints);
    customShape_.SetLine(0.0, 1.0);
}

YCompander::~YCompander() = default;

// Ratios below 1 mirror those above it: a value d below 1 maps to 1 / (1 + d). So 4 stays 4, 0
// becomes 1 / 2 and -2 becomes 1 / 4, the reciprocal of the 4 that lies equally far above 1. The
// denominator is above 1 on that path, so it cannot reach zero.
double YCompander::MapRatio(double r) {
    if (std::fabs(r - kTopRatio) < kUnchanged) {
        return kInfiniteRatio;
    }
    return r >= 1.0 - kUnchanged ? r : 1.0 / (2.0 - r);
}

// ---------------------------------------------------------------------------
// Items

void YCompander::CreateParameters() {
    YPassThroughModule::CreateParameters();
    Expander1 = Expander2 = EnabledCustomShape = false;
    TrueHold = true;
    AttackMode = ReleaseMode = 3;
    DoNotLimitAbove0dB = false;
    // The curve shares the processing lock, and it gets it before the reset below changes its
    // points.
    customShape_.Lock = &ProcessingLock();
    ResetCustomShape();
    processor_.InitSideChain(this);
    DefineGeneral();
    DefineDetector();
    // A module created under the multiband type name, compared without case, defines no side-chain
    // parameters of its own.
    if (!SameNoCase(GetCreateInfo().typeName, "YCompanderMB"_ys)) {
        DefineSideChain();
    }
    DefineGate();
    // The two sections differ in their keys and in the last argument, which switches the first on
    // by default and leaves the second off.
    DefineSection(Processor1, {"Processor 1", "Processor1", "threshold1", "ratio1", "kneesize1", "range1"}, true);
    DefineSection(Processor2, {"Processor 2", "Processor2", "threshold2", "ratio2", "kneesize2", "range2"}, false);
}

void YCompander::DefineGeneral() {
    General.DefineOff(this, "General parameters"_ys, "General"_ys,
                      "<name>General parameters</name> hold the gains, the mix and the shape of the processing."_ys,
                      false);
    InputGain.DefineParameter(this, "Input gain"_ys, "gain"_ys,
                              "<name>Input gain</name> defines gain applied to the incoming signal. If you set ratio "
                              "to 1:1 and custom shape is disabled, then the plugin works simply as a fast gain "
                              "processor."_ys);
    InputGain.SetAlternativeName("Input"_ys);
    OutputGain.DefineParameter(this, "Output gain"_ys, "outputgain"_ys,
                               "<name>Output gain</name> defines gain applied to the processed signal."_ys);
    OutputGain.SetAlternativeName("Output"_ys);
    TempGain.DefineParameter(this, "Temp gain"_ys, "subgain"_ys, Help("D_TempGain"));
    DryWet.DefineParameter(this, "Dry/Wet"_ys, "depth"_ys, Help("D_DryWet"));
    ShapeMode.Define(this, "Mode"_ys, "ShapeMode"_ys, Help("D_ShapeMode"), 1);
    Maximize.DefineParameter(this, "Maximize"_ys, "Maximize"_ys,
                             "<name>Maximize</name> controls the automatic output gain according to current "
                             "processing shape. In most cases it is better to use the AGC feature and let the "
                             "processor set the output gain automatically."_ys);
    Invert.Define(this, "Invert"_ys, "Invert"_ys,
                  "<name>Invert</name> reverts the polarity of the compressed signal, so the "
                  "<reference>Dry/Wet</reference> can then be used to invert the transfer shape. It can be used to "
                  "convert a gate into a ducker for example, dry/wet can then serve as amount of ducking."_ys,
                  false, 0, true);
    LinkChannels.DefineParameter(this, "Link channels"_ys, "LinkChannels"_ys, Help("D_LinkChannels"));
}

void YCompander::DefineDetector() {
    Detector.DefineOff(this, "Dynamic detection"_ys, "Detector"_ys,
                       "<name>Dynamic detection</name> sets how the level of the signal is followed."_ys, false);
    Attack.DefineParameter(this, "Attack"_ys, "Attack"_ys, Help("D_Attack"));
    Release.DefineParameter(this, "Release"_ys, "Release"_ys, Help("D_Release"));
    ReleaseTime.Define(this, "Release mode"_ys, "ReleaseMode"_ys, Help("D_ReleaseMode"), 0);
    Speed.DefineParameter(this, "Auto speed"_ys, "Speed"_ys, Help("D_AutoReleaseSpeed"));
    PeakHold.DefineParameter(this, "Peak hold"_ys, "PeakHold"_ys, Help("D_PeakHold"));
    RMSLength.Value().SetRange(0.0, 0.1);
    RMSLength.Value().SetDefault(0.001);
    RMSLength.DefineParameter(this, "RMS length"_ys, "RMSLength"_ys, Help("D_RMSLength"));
    // The upper end matters beyond the control itself: Prepare reserves delay lines for it, so at
    // 48000 Hz a range of 1 s means room for 48000 samples.
    LookAhead.Value().SetRange(0.0, 1.0);
    LookAhead.Value().SetDefault(0.0);
    LookAhead.DefineParameter(this, "Look-ahead"_ys, "LookAhead"_ys, Help("D_LookAhead"));
    LookAhead.ChangeEvent().Connect(this, &YCompander::OnLookAheadChanged);
}

void YCompander::DefineSideChain() {
    // The switch is bound to the processor's own field, which is why ApplySideChain tests
    // EnabledSideChain there and not the item.
    SideChain.BindTarget(&processor_.GetSideChain().EnabledSideChain);
    SideChain.Define(this, "Side-chain"_ys, "SideChain"_ys, Help("D_SideChainPanel"), false, false);
    Minimal.DefineParameter(
        this, "Minimal"_ys, "sidechainhighpass"_ys,
        "<name>Minimal frequency</name> defines the cut-off of the side-chain high-pass filter."_ys);
    Minimal.SetAlternativeName("Min freq"_ys);
    Maximal.DefineParameter(this, "Maximal"_ys, "sidechainlowpass"_ys,
                            "<name>Maximal frequency</name> defines the cut-off of the side-chain low-pass filter."_ys);
    Maximal.SetAlternativeName("Max freq"_ys);
    Resonance.DefineParameter(this, "Resonance"_ys, "resonance"_ys,
                              "<name>Resonance</name> defines the resonance of side-chain lowpass filter. A higher "
                              "resonance makes the response steeper; the high-pass filter at the bottom of the "
                              "range keeps a resonance of 0.5."_ys);
    // Without a second input bus the gain and the switch below stay undefined. ApplySideChain
    // checks the same bus count before it reads either, and the two conditions have to stay in
    // step.
    if (GetInputBusCount() < 2) {
        return;
    }
    SideChainGain.DefineParameter(this, "Side-chain gain"_ys, "sidechaingain"_ys,
                                  "<name>Side-chain gain</name> defines the gain of the side-chain signal."_ys);
    UseSecondaryChannel.Define(
        this, "Use secondary input channel"_ys, "usesecondarychannel"_ys,
        "<name>Use side-chain input</name> enables the secondary input channel to be used for the level detector. If "
        "you want to drive the processor with a signal other than the main input, you need to route it to the plugin "
        "and enable this switch. If disabled the first channel is used as an audio input and its filtered version as "
        "the side-chain."_ys,
        false, 0, true);
    UseSecondaryChannel.SetAlternativeName("Use side-chain input"_ys);
}

void YCompander::DefineGate() {
    Gate.Define(this, "Gate"_ys, "Gate"_ys, "<name>Gate</name> closes on signals below its threshold."_ys, false,
                false);
    GateThreshold.DefineParameter(this, "Threshold"_ys, "gatethreshold"_ys, Help("D_GateThreshold"));
    GateSize.DefineParameter(this, "Size"_ys, "gatesize"_ys,
                             "<name>Size</name> defines how far below the threshold the gate closes."_ys);
    GateKnee.DefineParameter(this, "Knee"_ys, "gateknee"_ys,
                             "<name>Knee</name> defines how softly the gate opens and closes."_ys);
    GateBottom.DefineParameter(this, "Bottom"_ys, "gatebottom"_ys,
                               "<name>Bottom</name> defines the volume reached when the gate is fully closed, hence "
                               "the Threshold minus Size. In most cases you can leave this set to "
                               "<value>silence</value>."_ys);
}

// Both sections get the same items under different storage keys. The keys identify saved values,
// so renaming one would leave existing settings unread.
void YCompander::DefineSection(Section& section, const SectionKeys& keys, bool on) {
    section.On.Define(this, YString::Literal(keys.name), YString::Literal(keys.key),
                      "<name>Processor</name> compresses above or expands below its threshold."_ys, false, on);
    section.Threshold.DefineParameter(this, "Threshold"_ys, YString::Literal(keys.threshold), Help("D_Threshold"));
    section.Ratio.DefineParameter(this, "Ratio"_ys, YString::Literal(keys.ratio), Help("D_Ratio"));
    section.Knee.DefineParameter(
        this, "Knee size"_ys, YString::Literal(keys.knee),
        "<name>Knee size</name> defines how softly the ratio sets in around the threshold."_ys);
    section.Range.Value().SetRange(1.0, 96.0);
    section.Range.Value().SetDefault(96.0);
    section.Range.Value().SetFormat("{+0.2} dB"_ys);
    section.Range.DefineParameter(this, "Range"_ys, YString::Literal(keys.range),
                                  "<name>Range</name> defines size of the interval above the threshold after which "
                                  "the original signal ratio is restored."_ys);
}

// Look-ahead delays the output, so a change is announced at once through the latency event.
void YCompander::OnLookAheadChanged(YEventPayload*) {
    YValueEventPayload payload;
    payload.value = 1;
    Event(kEventLatency).ExecuteImmediately(&payload);
}

// ---------------------------------------------------------------------------
// Settings and the transfer curve

bool YCompander::IsActive() {
    // Any one of these gives the processor a curve to apply. With all of them off,
    // UpdateFromParameters switches to bypass and no curve is built.
    return Gate.IsOn() || Processor1.On.IsOn() || Processor2.On.IsOn() || EnabledCustomShape;
}

void YCompander::ResetCustomShape() {
    YScopedLock lock(ProcessingLock());
    ResetCustomShapeLocked();
}

// Takes no lock itself, so it suits callers such as ResetCustomShape that already hold the
// processing lock. Afterwards the shape is a plain line again, whatever was drawn.
void YCompander::ResetCustomShapeLocked() {
    customShape_.FreePoints();
    customShape_.AdvanceChangeCounter();
    customShape_.SetLine(0.0, 1.0);
}

void YCompander::ResetStates() {
    for (int32_t i = 0; i < stateCount_; ++i) {
        // The gain last applied stays known: the processor fades from it to
        // the gain it passes the signal with. The detector goes on following
        // the signal through the side chain, so that a section switched on
        // finds it at its level.
        processor_.ResetLookAhead(states_[i]);
    }
}

// Squares both coordinates, turning the drawn amplitudes into the power values the processor's
// curve uses: a point at 0.5, 0.8 becomes 0.25, 0.64. It works on the copy, so the drawn shape
// itself is left as it was.
void YCompander::TakeCustomShape(YDynamicsSettings& s) {
    s.TransferCurve.CopyFrom(customShape_);
    bool found = false;
    for (int32_t i = 0; i < s.TransferCurve.GetPointCount(); ++i) {
        YEnvelopePoint& p = s.TransferCurve.Point(i);
        p.x *= p.x;
        p.y *= p.y;
        // The first point with an output above practically zero supplies the threshold. If the
        // whole shape is silent, the 0.3 set by UpdateFromParameters stays.
        if (!found && p.y > 1e-10) {
            s.Threshold = p.x;
            found = true;
        }
    }
}

// The reverse of TakeCustomShape: square roots bring the computed power curve back to amplitudes,
// so 0.25 becomes 0.5. Because the result lands in customShape_, switching the custom shape on
// later starts from the curve last computed. The price is that anything held there before is
// overwritten.
void YCompander::MirrorComputedCurve(const YEnvelope& curve) {
    customShape_.CopyFrom(curve);
    for (int32_t i = 0; i < customShape_.GetPointCount(); ++i) {
        YEnvelopePoint& p = customShape_.Point(i);
        // Clamping at zero keeps a slightly negative coordinate from becoming NaN.
        p.x = std::sqrt(std::max(p.x, 0.0));
        p.y = std::sqrt(std::max(p.y, 0.0));
    }
    const double maximize = ValueOf(Maximize);
    if (maximize > 1e-8) {
        mirrorSegments_.Build(customShape_, false, true);
        const double v = mirrorSegments_.ValueAt(1.0);
        // Blends between no change and full normalisation. If the curve reaches v = 0.5 at full
        // input, a Maximize of 1 gives a factor of 2 and lifts that end to 1, while 0.5 gives 1 +
        // 0.5 = 1.5. The lower limit on v avoids a division by zero when the curve ends in
        // silence.
        const double factor = maximize / std::max(v, 1e-5) + (1.0 - maximize);
        for (int32_t i = 0; i < customShape_.GetPointCount(); ++i) {
            customShape_.Point(i).y *= factor;
        }
    }
    // Advanced last, once the points have their final values.
    customShape_.AdvanceChangeCounter();
}

void YCompander::BuildCurve(YDynamicsSettings& s) {
    // The drawn shape replaces the sections and the gate altogether, and Maximize and Invert are
    // not read for it. It must not go through MirrorComputedCurve either, which would write over
    // the user's own points.
    if (EnabledCustomShape) {
        TakeCustomShape(s);
        s.SecondCurve.CopyFrom(s.TransferCurve);
        return;
    }
    YTransferBand bands[2];
    int32_t count = 0;
    for (Section* section : {&Processor1, &Processor2}) {
        if (!section->On.IsOn()) {
            continue;
        }
        const double threshold = ValueOf(section->Threshold) * ValueOf(section->Threshold);
        // Sections that are on are packed from the front, so with only the second one on it takes
        // bands[0] and count is 1.
        YTransferBand& band = bands[count++];
        band.threshold = threshold;
        band.ratio = MapRatio(ValueOf(section->Ratio));
        // A threshold at full level, 1.0, gets no knee; elsewhere the knee parameter applies.
        band.smoothing = std::fabs(threshold - 1.0) < kUnchanged ? 0.0 : ValueOf(section->Knee);
        band.width = ValueOf(section->Range);
        // An expander works below its threshold, a compressor above it.
        band.above = !(section == &Processor1 ? Expander1 : Expander2);
    }
    YTransferFloor floor;
    if (Gate.IsOn()) {
        // Gate levels are squared like the thresholds: an amplitude of 0.1 becomes a power of
        // 0.01. Knee and size are passed on as they are.
        floor.startLevel = ValueOf(GateThreshold) * ValueOf(GateThreshold);
        floor.smoothing = ValueOf(GateKnee);
        floor.range = ValueOf(GateSize);
        floor.floorLevel = ValueOf(GateBottom) * ValueOf(GateBottom);
    }
    const double level = YDynamicsProcessor::BuildTransferCurve(bands, count, Gate.IsOn() ? &floor : nullptr,
                                                                s.TransferCurve, 0.0, DoNotLimitAbove0dB);
    // A level above 1 is not taken over, so the preset threshold of 0.3 remains in that case.
    if (level <= 1.0) {
        s.Threshold = level;
    }
    s.SecondCurve.CopyFrom(s.TransferCurve);
    s.Compensation = ValueOf(Maximize);
    s.Invert = Invert.IsOn();
    // Has to follow the build, since it copies the finished curve.
    MirrorComputedCurve(s.TransferCurve);
}

void YCompander::ApplySideChain() {
    lh::dsp::YSideChainSettings& sc = processor_.GetSideChain();
    if (sc.EnabledSideChain != 0) {
        const double r = ValueOf(Resonance);
        sc.SideChainMinF = ValueOf(Minimal);
        sc.SideChainMaxF = ValueOf(Maximal);
        // The cube gives fine control at the low end: 0 yields 0.1, 0.5 yields 1.35 and 1 yields
        // 10.1. The added 0.1 keeps the resonance above zero.
        sc.SideChainResonance = 10.0 * r * r * r + 0.1;
    }
    const bool twoBuses = GetInputBusCount() >= 2;
    useSecondaryInput_ = twoBuses && UseSecondaryChannel.IsOn();
    // With a single bus the gain parameter is never defined, so unity is used in its place.
    sc.SideChainGain = twoBuses ? Db(ValueOf(SideChainGain)) : 1.0;
    processor_.SideChainSecondaryChannel = useSecondaryInput_;
}

void YCompander::ApplyLink() {
    const double link = std::clamp(ValueOf(LinkChannels), 0.0, 1.0);
    processor_.LinkChannels = link;
    // Only crossing the border of full linking needs the states brought into line, in either
    // direction. Moving from 1 to 0.9 synchronises them, moving from 0.9 to 0.5 does not.
    const bool full = std::fabs(link - 1.0) < kUnchanged;
    if (full != fullyLinked_) {
        fullyLinked_ = full;
        processor_.SyncLinkedStates(stateCount_, states_.get());
    }
}

void YCompander::UpdateFromParameters() {
    // Falls back to a usual rate while the host has not set one, so that the sample counts below
    // stay meaningful.
    const double rate = GetSampleRate() > 0.0 ? GetSampleRate() : 44100.0;
    YDynamicsSettings& s = settings_;
    // Everything from the last update except the curves is dropped, so each field that matters has
    // to be set again further down.
    s.ResetKeepingCurves();
    s.SampleRate = rate;
    s.Mix = ValueOf(DryWet);
    double temp = ValueOf(TempGain);
    s.InputGain = Db(ValueOf(InputGain) + temp);
    // A positive temporary gain comes out compressed, so the output takes back only its share: 6
    // dB at a ratio of 3 is undone by 2 dB. A negative one, or one with the first section off, is
    // undone in full. Ratios below 1 count as 1, which keeps the correction from exceeding the
    // gain itself.
    if (Processor1.On.IsOn() && temp > 0.0) {
        temp /= std::max(ValueOf(Processor1.Ratio), 1.0);
    }
    s.OutputGain = Db(ValueOf(OutputGain) - temp);
    s.Attack = ValueOf(Attack);
    s.Release = ValueOf(Release);
    // Preset before the curve is built, because BuildCurve and TakeCustomShape replace it only
    // when they find a usable level.
    s.Threshold = 0.3;
    s.RMSLength = ValueOf(RMSLength);
    s.AttackMode = AttackMode;
    s.ReleaseMode = ReleaseMode;
    s.PeakHold = ValueOf(PeakHold);
    s.TrueHold = TrueHold;
    s.TransferDomain = 1;
    // Nothing shapes the signal here, so the processor passes it, the look-ahead is reset and
    // GetLatency reports 0. The shown curve returns to the straight line.
    if (!IsActive()) {
        processor_.Bypass = true;
        ResetStates();
        ResetCustomShapeLocked();
    } else {
        processor_.Bypass = false;
        BuildCurve(s);
        s.TransferDomain = std::clamp<int32_t>(ShapeMode.Value().Get(), 0, 2);
    }
    // Passing, the detector listens through the side chain as well.
    ApplySideChain();
    ApplyLink();
    s.ReleaseTimeMode = std::clamp<int32_t>(ReleaseTime.Value().Get(), 0, kReleaseTimeModeCount - 1);
    s.AutoReleaseSpeed = ValueOf(Speed);
    // Converted to whole samples: 0.01 s at 48000 Hz is 480.
    lookAhead_ = int32_t(std::nearbyint(rate * ValueOf(LookAhead)));
    processor_.LookAheadDelay = std::clamp(lookAhead_, 0, YDynamicsProcessor::kMaxLookAheadDelay);
    processor_.UpdateSideChainFilters(s);
    // Runs after the settings, side chain, link and look-ahead are all in place, since the channel
    // states take over their values from the processor here.
    for (int32_t i = 0; i < stateCount_; ++i) {
        processor_.ApplyToChannelState(states_[i]);
    }
    if (GetInputBusCount() >= 2) {
        inputBusesUsed_ = UseSecondaryChannel.IsOn() ? 2 : 1;
    }
    RequestEditorUpdate(false);
}

// ---------------------------------------------------------------------------
// Set-up and blocks

void YCompander::Prepare() {
    YPassThroughModule::Prepare();
    processor_.UpdateSideChain(GetSampleRate());
    const int32_t channels = std::max(GetProcessedChannelCount(), 1);
    // States are rebuilt only when the channel count changes; otherwise the existing ones are kept
    // and reset below. The calls that follow receive the array and its count, so both must be up
    // to date by now.
    if (channels != stateCount_) {
        states_ = std::make_unique<YDynamicsChannelState[]>(size_t(channels));
        stateCount_ = channels;
    }
    // The larger of the internal and host block sizes, and at least 1 even if neither is known
    // yet.
    const int32_t block = std::max({GetInternalMaxBlockSize(), GetHostMaxBlockSize(), 1});
    processor_.Prepare(block, stateCount_, states_.get());
    // Room for the longest look-ahead, RMS window and hold, which the
    // blocks may then move to.
    processor_.ReserveLookAhead(int32_t(std::nearbyint(GetSampleRate() * LookAhead.Value().GetMax())), stateCount_,
                                states_.get());
    processor_.ReserveDetectorWindows(RMSLength.Value().GetMax(), PeakHold.Value().GetMax(), GetSampleRate(),
                                      stateCount_, states_.get());
    // Reset comes first and the current settings are applied on top, so a state does not start out
    // with blank settings.
    for (int32_t i = 0; i < stateCount_; ++i) {
        processor_.ResetChannelState(states_[i]);
        processor_.ApplyToChannelState(states_[i]);
    }
    processor_.LevelMeterOn = true;
    processor_.GainMeterOn = true;
}

void YCompander::ClearAudioState() {
    YPassThroughModule::ClearAudioState();
    for (int32_t i = 0; i < stateCount_; ++i) {
        // As Prepare leaves them: the windows and lines keep their lengths'
        // room, so nothing is allocated again.
        processor_.ResetChannelState(states_[i]);
        processor_.ApplyToChannelState(states_[i]);
    }
}

void YCompander::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    const int32_t channels = std::min(GetActiveChannelCount(), stateCount_);
    // Missing buffers, an empty block or no prepared states leave the block to the pass-through
    // base.
    if (inputs == nullptr || outputs == nullptr || frames <= 0 || channels <= 0) {
        YPassThroughModule::ProcessBasicPlugin(inputs, outputs, frames);
        return;
    }
    const float* side[kMaxRoadChannels];
    // A side chain counts as present only if its first channel exists. Whether the detector
    // listens to it was already decided in ApplySideChain through SideChainSecondaryChannel.
    const bool sideChain = GetInputBusCount() >= 2 && SideChainChannel(inputs, 0) != nullptr;
    for (int32_t c = 0; c < channels && c < kMaxRoadChannels; ++c) {
        const float* s = sideChain ? SideChainChannel(inputs, c) : nullptr;
        // A channel the side chain lacks falls back to its own main input: a mono side chain under
        // stereo audio feeds channel 0, and channel 1 follows itself.
        side[c] = s != nullptr ? s : inputs[c];
    }
    processor_.ProcessDetector(inputs, outputs, sideChain ? side : nullptr, frames, channels, states_.get(), false);
}

// Look-ahead delays nothing while bypassed, so switching the last section off also changes the
// reported latency.
int32_t YCompander::GetLatency() const { return processor_.Bypass ? 0 : lookAhead_; }

bool YCompander::CanSleep() const {
    // IsSettled is not a const method, hence the cast. A bypassed module may sleep without asking
    // it.
    return processor_.Bypass || const_cast<YDynamicsProcessor&>(processor_).IsSettled(stateCount_, states_.get());
}

// ---------------------------------------------------------------------------
// Stored settings

void YCompander::Store(YStoreContext& context) {
    YPassThroughModule::Store(context);
    StoreSettings(context);
}

// Makes a loaded curve fit for use: finite points inside the curve's range, in order and limited
// in number.
void YCompander::CleanLoadedCurve(YEnvelope& e) {
    // std::clamp needs its lower bound not to exceed the upper one, so a reversed or non-finite
    // range is replaced by 0 to 1 for that axis pair as a whole.
    const bool ranges = std::isfinite(e.MinX) && std::isfinite(e.MaxX) && std::isfinite(e.MinY) &&
                        std::isfinite(e.MaxY) && e.MinX <= e.MaxX && e.MinY <= e.MaxY;
    const double minX = ranges ? e.MinX : 0.0, maxX = ranges ? e.MaxX : 1.0;
    const double minY = ranges ? e.MinY : 0.0, maxY = ranges ? e.MaxY : 1.0;
    // Walking backwards means that removing a point shifts only those already checked.
    for (int32_t i = e.GetPointCount() - 1; i >= 0; --i) {
        YEnvelopePoint& p = e.Point(i);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            e.RemovePoint(i, false, false);
            continue;
        }
        p.x = std::clamp(p.x, minX, maxX);
        p.y = std::clamp(p.y, minY, maxY);
    }
    e.SortPoints();
    // Trimmed after sorting, so the surplus comes off the end of the ordered curve and not from
    // arbitrary places.
    while (e.GetPointCount() > kMaxCurvePoints) {
        e.RemovePoint(e.GetPointCount() - 1, false, false);
    }
}

void YCompander::CleanCustomShape() {
    // The range is forced before cleaning, so loaded limits have no say and every point is clamped
    // into 0 to 1. Squaring in TakeCustomShape then stays within that range too.
    customShape_.MinX = customShape_.MinY = 0.0;
    customShape_.MaxX = customShape_.MaxY = 1.0;
    CleanLoadedCurve(customShape_);
    // One point or none does not describe a curve, so the line takes its place.
    if (customShape_.GetPointCount() <= 1) {
        ResetCustomShapeLocked();
    }
}

void YCompander::StoreSettings(YStoreContext& context) {
    YXmlNode* graph = context.node->GetOrAddSubItem("graph"_ys);
    YStoreContext graphContext = context.ForChild(graph);
    customShape_.Store(graphContext);
    if (!context.IsStoring()) {
        CleanCustomShape();
    }
    StoreFlag(context, "DoNotLimitAbove0dB"_yh, DoNotLimitAbove0dB);
    StoreFlag(context, "TrueHold"_yh, TrueHold);
    YXmlNode* zoom = context.node->GetOrAddSubItem("Zoom"_ys);
    YStoreContext zoomContext = context.ForChild(zoom);
    StoreNumber(zoomContext, "MinX"_yh, ZoomMinX);
    StoreNumber(zoomContext, "MaxX"_yh, ZoomMaxX);
    StoreNumber(zoomContext, "MinY"_yh, ZoomMinY);
    StoreNumber(zoomContext, "MaxY"_yh, ZoomMaxY);
    processor_.Store(context, false);
    StoreFlag(context, "EnabledCustomShape"_yh, EnabledCustomShape);
    StoreFlag(context, "Expander1"_yh, Expander1);
    StoreFlag(context, "Expander2"_yh, Expander2);
    struct Mode {
        YHashedString key;
        int32_t& value;
        int32_t defaultValue;
    };
    // Modes are stored by name, which keeps saved settings independent of the numbering. The
    // default is not written, nor is an index outside the table; in both cases the key is missing
    // and loads as the default.
    for (const Mode& mode : {Mode{"AttackMode"_yh, AttackMode, kDefaultAttackMode},
                             Mode{"ReleaseMode"_yh, ReleaseMode, kDefaultReleaseMode}}) {
        if (context.IsStoring()) {
            if (mode.value != mode.defaultValue && mode.value >= 0 && mode.value < kShapeModeCount) {
                context.node->SetAttribute(mode.key,
                                           YVariant::FromString(YString::Literal(kShapeModeNames[mode.value])));
            }
            continue;
        }
        if (!context.node->HasAttribute(mode.key)) {
            mode.value = mode.defaultValue;
            continue;
        }
        YString name;
        context.node->GetAttribute().ToString(name);
        // A name that matches nothing leaves 3, which is "Fast", and this is separate from the
        // default used for a missing key.
        mode.value = 3;
        for (int32_t i = 0; i < kShapeModeCount; ++i) {
            if (SameNoCase(name, YString::Literal(kShapeModeNames[i]))) {
                mode.value = i;
            }
        }
    }
    YXmlNode* shapes = context.node->GetOrAddSubItem("CustomShapes"_ys);
    struct Shape {
        const char* key;
        bool custom;
        YEnvelope& curve;
    };
    // Indices 6 and 7 are the two custom modes, and only they have a curve worth storing. The
    // modes must already be loaded at this point, since they decide which shapes are read.
    for (const Shape& shape : {Shape{"CustomAttackShape", AttackMode >= 6, processor_.GetAttackCurve()},
                               Shape{"CustomReleaseShape", ReleaseMode >= 6, processor_.GetReleaseCurve()}}) {
        if (!shape.custom) {
            continue;
        }
        // Storing creates the node, whereas loading only looks for it; if it is absent, the
        // processor's curve stays as it is.
        YXmlNode* node = context.IsStoring() ? shapes->GetOrAddSubItem(YString::Literal(shape.key))
                                             : shapes->FindSubItem(YString::Literal(shape.key));
        if (node != nullptr) {
            YStoreContext shapeContext = context.ForChild(node);
            shape.curve.Store(shapeContext);
            if (!context.IsStoring()) {
                CleanLoadedCurve(shape.curve);
            }
        }
    }
    if (!context.IsStoring()) {
        // The flags, modes and curves loaded above are plain fields, so the change has to be
        // reported explicitly.
        MarkParametersChanged();
    }
}

// ---------------------------------------------------------------------------
// Six bands

YCompanderMB::YCompanderMB(const YPluginCreateInfo& info) : YCompanionMB(info, "YCompanderMB", "Dynamics") {
    CreateBands<YCompander>(info);
    // A temporary gain drives the bands' detectors harder; what it raised
    // comes out compressed, so the output undoes it divided by the bands'
    // ratio, as a single dynamics module undoes its own.
    features_ |= kHasTempGain;
    // The callback captures nothing and gets its module back from the plugin argument, so the cast
    // relies on being registered by this class alone.
    SetProcessingFlagsStep([](YAudioPlugin& plugin, int32_t) {
        auto& module = static_cast<YCompanderMB&>(plugin);
        module.UpdateMultibandFlags();
        // Per block: a ratio or a section switch moved since the last one.
        module.UpdateTempGainReversal();
    });
}

void YCompanderMB::Setup_Locked() {
    // Before the base's set-up, which starts the output's ramp on it.
    UpdateTempGainReversal();
    YCompanionMB::Setup_Locked();
}

void YCompanderMB::UpdateTempGainReversal() {
    const double rate = GetProcessingRate() > 0 ? GetProcessingRate() : GetSampleRate();
    // The bands' processors fade a settings change out over this many
    // samples and one more, the first of them already on the way.
    const int32_t fade = rate > 0.0 ? int32_t(std::nearbyint(YDynamicsProcessor::kSettingsFadeSeconds * rate)) + 1 : 0;
    SetTempGainReversal(ComputeTempGainFactor(GetTempGainDecibels()), fade);
}

// Returns the share of the temporary gain that the output takes back, with 1 meaning all of it.
// Bands at ratios 4 and 2 average 3, so the share is 1/3 and a 9 dB gain is undone by 3 dB.
double YCompanderMB::ComputeTempGainFactor(double tempGainDb) const {
    // A lowered signal is undone in full, matching the test for a positive gain in
    // UpdateFromParameters.
    if (tempGainDb < 0.0) {
        return 1.0;
    }
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t band = 0; band < std::min(GetBandCount(), GetMaxBands()); ++band) {
        YCompander& module = Band(band);
        // Bands with the first section off are left out of the mean and do not count as a ratio of
        // 1.
        if (module.Processor1.On.IsOn()) {
            sum += module.Processor1.Ratio.Value().Get();
            ++count;
        }
    }
    // With no band counted the share is 1, which also avoids dividing by zero, and a mean below 1
    // is raised to 1 so that the share never exceeds the whole gain.
    return count > 0 ? 1.0 / std::max(sum / count, 1.0) : 1.0;
}
