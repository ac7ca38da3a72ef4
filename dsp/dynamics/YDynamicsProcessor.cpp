// The gain engine of YDynamicsProcessor: side chain, look-ahead, linking and
// the transfer curve's gains. The detector is in YDynamicsDetector.cpp.
#include "dsp/dynamics/YDynamicsProcessor.h"

#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorMath.h"
#include "plugin/state/YStateKeys.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ipp = lh::platform::ipp;

namespace {

constexpr double kTiny = 1e-10;
constexpr float kLevelOffset = 1e-15f;  // division by the level never meets 0
constexpr double kLogRange = 690;       // ln of the largest and smallest levels a float curve holds
// Per-block channel pointer tables live on the stack.
constexpr int32_t kMaxChannels = 64;

const YHashedString kLinkChannels("LinkChannels"_ys);
const YHashedString kSideChainPlay("SideChainPlay"_ys);
const YHashedString kSideChainSecondaryChannel("SideChainSecondaryChannel"_ys);
const YHashedString kLookAheadDelay("LookAheadDelay"_ys);
const YHashedString kTrueRMS("TrueRMS"_ys);
const YHashedString kSuperFastAttack("SuperFastAttack"_ys);

// A key written at every store; an absent key leaves the value alone.
void StoreAlways(YStoreContext& context, const YHashedString& key, double& value, double lo, double hi) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        node.SetAttribute(key, YVariant::FromDouble(value));
    } else if (node.HasAttribute(key)) {
        const double v = node.GetAttribute().ToDouble();
        if (std::isfinite(v)) value = std::clamp(v, lo, hi);
    }
}

void StoreAlways(YStoreContext& context, const YHashedString& key, bool& value) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        YVariant flag;
        flag.SetInt8(value ? 1 : 0);
        node.SetAttribute(key, flag);
    } else if (node.HasAttribute(key)) {
        value = node.GetAttribute().ToBool();
    }
}

void StoreBool(YStoreContext& context, const YHashedString& key, bool& value, bool defaultValue) {
    uint8_t flag = value ? 1 : 0;
    StoreBoolKey(context, key, flag, defaultValue);
    value = flag != 0;
}

// Domain 1 keeps the curve in square roots of levels, domain 2 in natural
// logarithms (ranges widened to hold them).
void ConvertCurve(YEnvelope& curve, int32_t domain) {
    for (int32_t i = 0; i < curve.GetPointCount(); ++i) {
        YEnvelopePoint& p = curve.Point(i);
        if (domain == 1) {
            p.x = std::sqrt(std::max(p.x, 0.0));
            p.y = std::sqrt(std::max(p.y, 0.0));
        } else {
            p.x = std::log(std::max(p.x, 1e-30));
            p.y = std::log(std::max(p.y, 1e-30));
        }
    }
    if (domain == 2) {
        curve.MinX = curve.MinY = -kLogRange;
        curve.MaxX = curve.MaxY = kLogRange;
        curve.ClampAndSortPoints();
    }
}

}  // namespace

void YDynamicsSettings::ResetKeepingCurves() {
    Reset();
    Mix = InputGain = OutputGain = LevelGain = 1;
    Compensation = 0;
    Invert = false;
    TransferDomain = 1;
    SeparateCurve = false;
    for (YEnvelope* curve : {&TransferCurve, &SecondCurve}) {
        curve->FreePoints();
        curve->MinX = curve->MinY = 0;  // the logarithmic domain widens them
        curve->MaxX = curve->MaxY = 1;
        curve->AdvanceChangeCounter();
    }
}

void YDynamicsProcessor::ReserveCurves(int32_t points) {
    for (YEnvelopeSegments* segments : {&transferSegments_, &secondSegments_, &unitySegments_}) {
        segments->Reserve(points);
    }
}

void YDynamicsProcessor::InitSideChain(YStorable* owner) {
    owner_ = owner;
    sideChain_.Init(owner);
}

void YDynamicsProcessor::Store(YStoreContext& context, bool storeRange) {
    StoreAlways(context, kLinkChannels, LinkChannels, 0, 1);
    StoreAlways(context, kSideChainPlay, SideChainPlay);
    StoreAlways(context, kSideChainSecondaryChannel, SideChainSecondaryChannel);
    double lookAhead = LookAheadDelay;
    StoreAlways(context, kLookAheadDelay, lookAhead, 0, kMaxLookAheadDelay);
    LookAheadDelay = static_cast<int32_t>(lookAhead);
    StoreBool(context, kTrueRMS, TrueRMS, true);
    StoreBool(context, kSuperFastAttack, SuperFastAttack, false);
    sideChain_.Store(context, storeRange);
}

void YDynamicsProcessor::ApplySettings(YDynamicsSettings& s) {
    UpdateDetector(s);
    ++settingsSerial_;
    settingsFade_ = static_cast<int32_t>(std::max(0.0, std::nearbyint(kSettingsFadeSeconds * s.SampleRate)));
    mix_ = s.Mix;
    inputGain_ = s.InputGain;
    outputGain_ = s.OutputGain;
    if (s.Compensation > 1e-8 && s.TransferCurve.GetPointCount() > 0) {
        unitySegments_.Build(s.TransferCurve, false, true);
        const double atUnity = std::max(unitySegments_.ValueAt(1.0), 1e-5);
        outputGain_ = (s.Compensation / atUnity + 1 - s.Compensation) * outputGain_;
    }
    const double g = inputGain_ * s.LevelGain * outputGain_;
    appliedFactor_ = s.Invert ? -mix_ * g : mix_ * g;
    if (s.TransferDomain >= 0 && s.TransferDomain <= 2) {
        transferDomain_ = s.TransferDomain;
        if (transferDomain_ != 0) {
            ConvertCurve(s.TransferCurve, transferDomain_);
            if (s.SeparateCurve) ConvertCurve(s.SecondCurve, transferDomain_);
        }
    }
    transferSegments_.Build(s.TransferCurve, false, true);
    if (s.SeparateCurve) {
        if (s.SecondCurve.GetPointCount() == 0) s.SecondCurve.CopyFrom(s.TransferCurve);
        secondSegments_.Build(s.SecondCurve, false, false);
    }
}

bool YDynamicsProcessor::UpdateSideChainFilters(YDynamicsSettings& s) {
    s.TrueRMS = TrueRMS;
    s.FloorLevel = SuperFastAttack ? s.Threshold : 0;
    ApplySettings(s);
    // Passing the signal, the detector goes on listening through the side
    // chain, so that a section switched on finds it where it would stand.
    sideChain_.SideChainEq.owner = owner_;
    sideChain_.UpdateFilters(s.SampleRate);
    lookAheadActive_ = !Bypass && LookAheadDelay > 0;
    useSideChainInput_ = SideChainSecondaryChannel;
    return SideChainSecondaryChannel;
}

void YDynamicsProcessor::UpdateSideChain(double sampleRate) { sideChain_.SetSampleRate(sampleRate); }

void YDynamicsProcessor::EnsureScratch(int32_t n) {
    if (gains_.GetCount() < n) gains_.SetCount(n);
    if (mapped_.GetCount() < n) mapped_.SetCount(n);
}

void YDynamicsProcessor::Prepare(int32_t maxBlock, int32_t channels, YDynamicsChannelState* states) {
    EnsureScratch(maxBlock);
    for (int32_t i = 0; i < channels; ++i) {
        YDynamicsChannelState& st = states[i];
        st.scratch.SetCapacity(std::max(st.scratch.GetCapacity(), maxBlock));
        st.detector.levelMeter.SetCapacity(std::max(st.detector.levelMeter.GetCapacity(), maxBlock));
        st.detector.gainMeter.SetCapacity(std::max(st.detector.gainMeter.GetCapacity(), maxBlock));
        sideChain_.PrepareChannelState(st.sideChain);
    }
}

void YDynamicsProcessor::ReserveLookAhead(int32_t maxDelay, int32_t channels, YDynamicsChannelState* states) {
    const int32_t room = std::clamp(maxDelay, 1, kMaxLookAheadDelay);
    for (int32_t i = 0; i < channels; ++i) {
        // Written, so that the first blocks of a longer delay fault no pages
        // in on the audio thread.
        states[i].lookAhead.Reserve(room, true);
    }
}

void YDynamicsProcessor::ReserveDetectorWindows(double maxRMSLength, double maxPeakHold, double sampleRate,
                                                int32_t channels, YDynamicsChannelState* states) {
    // The lengths UpdateDetector gives the longest settings: the window
    // truncated, the hold rounded and one more.
    const double rms = std::clamp(maxRMSLength * sampleRate, 0.0, double(YMovingAverage::kMaxLength));
    const double hold = std::clamp(maxPeakHold * sampleRate, 0.0, double(YSlidingMaximum::kMaxLength - 1));
    for (int32_t i = 0; i < channels; ++i) {
        YDetectorState& st = states[i].detector;
        st.movingAverage.Reserve(static_cast<int32_t>(rms));
        st.slidingMaximum.Reserve(static_cast<uint32_t>(std::nearbyint(hold)) + 1);
    }
}

void YDynamicsProcessor::ApplyToChannelState(YDynamicsChannelState& st) {
    ApplyToDetectorState(st.detector);
    if (Bypass) return;
    if (LookAheadDelay > 0) st.lookAhead.Reserve(LookAheadDelay);
    if (!lineStanding_) return;
    // Nothing has run since the set-up or reset: the delay as it stands.
    st.lookAhead.SetLength(LookAheadDelay > 0 ? LookAheadDelay : 0);
    lineDelay_ = lineAudio_ = std::max(LookAheadDelay, 0);
    lineSilence_ = 0;
    lineFade_.Hold(1.0f);
}

void YDynamicsProcessor::ResetChannelState(YDynamicsChannelState& st) const {
    ResetDetectorState(st.detector);
    st.continuity = YGainContinuity();
    sideChain_.ClearChannelState(st.sideChain);
    ResetLookAhead(st);
}

void YDynamicsProcessor::ResetLookAhead(YDynamicsChannelState& st) const {
    // The line keeps its storage (this may run on the audio thread); the
    // next ApplyToChannelState sets its length again.
    st.lookAhead.Clear();
    lineStanding_ = true;
}

void YDynamicsProcessor::SyncLinkedStates(int32_t count, YDynamicsChannelState* states) const {
    if (count < 2) return;
    const bool fullyLinked = std::fabs(LinkChannels - 1) < kTiny;
    // The later channels' detectors start again; a look-ahead move under
    // way goes on.
    const bool standing = lineStanding_;
    for (int32_t i = 1; i < count; ++i) {
        if (fullyLinked) {
            ResetChannelState(states[i]);
        } else {
            states[i].detector.level = states[0].detector.level;
            states[i].detector.releaseTimeSamples = states[0].detector.releaseTimeSamples;
        }
    }
    lineStanding_ = standing;
}

void YDynamicsProcessor::BeginLookAheadBlock(int32_t channels, YDynamicsChannelState* states) {
    const int32_t target = std::max(LookAheadDelay, 0);
    if (lineStanding_) {
        lineStanding_ = false;
        if (target != lineDelay_) {
            // A caller that set the delay without applying it to the states.
            for (int32_t i = 0; i < channels; ++i) states[i].lookAhead.SetLength(target);
            lineDelay_ = lineAudio_ = target;
        }
        lineSilence_ = 0;
        lineFade_.Hold(1.0f);
        return;
    }
    if (lineFade_.Active()) {
        lineFade_.HeadFor(target == lineDelay_ ? 1.0f : 0.0f, settingsFade_);
        return;
    }
    if (lineFade_.to > 0.0f) {
        if (target != lineDelay_) lineFade_.Fall(lineFade_.Weight(), settingsFade_);
        return;
    }
    // Faded out (or waiting for the lines to hold audio again).
    if (target != lineDelay_) {
        // The lines' newest audio stays where the new delay reaches it; a
        // longer delay reaches back past it into silence first.
        const int32_t kept = std::min(lineAudio_, target);
        for (int32_t i = 0; i < channels; ++i) {
            if (target > 0) {
                states[i].lookAhead.SetLengthKeepingNewest(target, kept);
            } else {
                states[i].lookAhead.SetLength(0);
            }
        }
        lineDelay_ = target;
        lineAudio_ = kept;
        lineSilence_ = target - kept;
    }
    if (lineSilence_ == 0) lineFade_.Rise(0.0f, settingsFade_);
}

void YDynamicsProcessor::FadeLookAhead(float* const* out, int32_t n, int32_t channels) {
    constexpr int32_t kChunk = 256;
    float w[kChunk];
    for (int32_t at = 0; at < n; at += kChunk) {
        const int32_t m = std::min(kChunk, n - at);
        for (int32_t k = 0; k < m; ++k) {
            if (lineSilence_ > 0) {
                w[k] = 0.0f;
                // The first of the audio that the new delay reaches comes
                // next: the fade in sets off there.
                if (--lineSilence_ == 0) lineFade_.Rise(0.0f, settingsFade_);
                continue;
            }
            w[k] = lineFade_.Weight();
            lineFade_.Advance(1);
        }
        for (int32_t i = 0; i < channels; ++i) {
            for (int32_t k = 0; k < m; ++k) out[i][at + k] *= w[k];
        }
    }
}

bool YDynamicsProcessor::SideChainHasWork() const { return sideChain_.IsActive() || SideChainPlay; }

void YDynamicsProcessor::ProcessDetector(const float* const* in, float* const* out, const float* const* sc, int32_t n,
                                         int32_t channels, YDynamicsChannelState* states, bool gainsOnly) {
    if (n <= 0 || channels <= 0) return;
    channels = std::min(channels, kMaxChannels);
    const float* const* source = useSideChainInput_ && sc != nullptr ? sc : in;
    if (Bypass) {
        // Before the outputs are written: in place, they are the inputs.
        FollowWhilePassing(source, n, channels, states);
        const float c = float(1 - mix_ + appliedFactor_);
        if (!FadeIntoBypass(in, out, n, channels, states, c, gainsOnly)) {
            for (int32_t i = 0; i < channels; ++i) {
                if (gainsOnly) {
                    ipp::Set_32f(c, out[i], n);
                } else {
                    ipp::MulC_32f(in[i], c, out[i], n);
                }
            }
        }
        lookAheadActive_ = false;
        SetBypassMeters(states[0].detector, n);
        // Once the fade into the constant has ended the trace stands at it:
        // settings that let the processor work again (a section switched
        // on) give a gain of their own, which a temporary gain or the
        // maximizer sets apart from the constant, and it fades from there
        // like any other settings' gain.
        for (int32_t i = 0; i < channels; ++i) {
            YGainContinuity& g = states[i].continuity;
            if (g.left == 0) g = YGainContinuity{c, true, settingsSerial_};
        }
        return;
    }
    const float* detector[kMaxChannels];
    DetectorInputs(source, out, n, channels, states, detector);
    if (!gainsOnly) {
        BeginLookAheadBlock(channels, states);
        for (int32_t i = 0; i < channels; ++i) {
            if (lineDelay_ > 0) {
                states[i].lookAhead.Process(in[i], out[i], n);
            } else if (in[i] != out[i]) {
                std::memcpy(out[i], in[i], sizeof(float) * size_t(n));
            }
        }
        lineAudio_ = lineDelay_ > 0 ? int32_t(std::min<int64_t>(lineDelay_, int64_t(lineAudio_) + n)) : 0;
    }
    ComputeLinkedGains(detector, out, n, channels, states, LinkChannels, gainsOnly);
    if (!gainsOnly && sideChain_.EnabledSideChain != 0 && SideChainPlay) {
        for (int32_t i = 0; i < channels; ++i) std::memcpy(out[i], detector[i], sizeof(float) * size_t(n));
    }
    if (!gainsOnly && (lineFade_.Active() || lineFade_.to < 1.0f || lineSilence_ > 0)) FadeLookAhead(out, n, channels);
}

bool YDynamicsProcessor::FadeIntoBypass(const float* const* in, float* const* out, int32_t n, int32_t channels,
                                        YDynamicsChannelState* states, float c, bool gainsOnly) {
    const bool linked = std::fabs(LinkChannels - 1) < kTiny;
    const int32_t traces = linked ? 1 : channels;
    bool fading = false;
    for (int32_t i = 0; i < traces; ++i) {
        const YGainContinuity& g = states[i].continuity;
        fading |= g.seen && (g.serial != settingsSerial_ || g.left > 0);
    }
    if (!fading || n > gains_.GetCount()) return false;
    // The settings that let the processor pass the signal came with the
    // gain still where the last section left it: it fades from there to
    // the constant, as to any other new settings' gain.
    float* e = gains_.Data();
    for (int32_t i = 0; i < channels; ++i) {
        if (!linked || i == 0) {
            ipp::Set_32f(c, e, n);
            YGainContinuity& g = states[i].continuity;
            if (g.seen) KeepGainContinuous(g, e, n);
        }
        if (gainsOnly) {
            std::memcpy(out[i], e, sizeof(float) * size_t(n));
        } else {
            ipp::Mul_32f(in[i], e, out[i], n);
        }
    }
    return true;
}

void YDynamicsProcessor::DetectorPower(float* e, const float* const* src, int32_t n, int32_t channels, int32_t i,
                                       double link) const {
    const float g = float(inputGain_ * inputGain_);
    if (std::fabs(link - 1) < kTiny) {
        VecChannelPowerSumScaled(e, src, channels, n, g / float(channels));
        return;
    }
    const bool separate = channels == 1 || std::fabs(link) < kTiny;
    const float own = float(((1 - link) + link / channels) * g), other = float(link / channels * g);
    VecMultiplyScaled(e, src[i], src[i], n, separate ? g : own);
    if (!separate) {
        for (int32_t j = 0; j < channels; ++j) {
            if (j != i) VecAddProductScaled(e, src[j], src[j], n, other);
        }
    }
}

void YDynamicsProcessor::DetectorInputs(const float* const* source, float* const* out, int32_t n, int32_t channels,
                                        YDynamicsChannelState* states, const float** detector) {
    const bool sideChained = SideChainHasWork();
    for (int32_t i = 0; i < channels; ++i) {
        YDynamicsChannelState& st = states[i];
        if (st.scratch.GetCount() < n) st.scratch.SetCount(n);
        if (sideChained) {
            sideChain_.ProcessChannel(st.sideChain, source[i], st.scratch.Data(), n, !SideChainPlay);
            detector[i] = st.scratch.Data();
        } else if (out != nullptr && source[i] == out[i]) {
            // The outputs are written before every channel's detector input
            // is read (look-ahead, partial links): read a copy.
            std::memcpy(st.scratch.Data(), source[i], sizeof(float) * size_t(n));
            detector[i] = st.scratch.Data();
        } else {
            detector[i] = source[i];
        }
    }
}

void YDynamicsProcessor::FollowWhilePassing(const float* const* src, int32_t n, int32_t channels,
                                            YDynamicsChannelState* states) {
    // A section switched on later then finds its detector at the level of
    // the signal heard, and its gain reduction comes in along the settings
    // fade; started from nothing, the detector would rise to a loud signal
    // within about a millisecond and the gain would fall as fast. It hears
    // what a working detector hears, the side chain's output, whose filters
    // run on; a block longer than the storage reserved for it is not
    // followed rather than allocate here.
    if (n > gains_.GetCount()) return;
    for (int32_t i = 0; i < channels; ++i) {
        if (states[i].scratch.GetCapacity() < n) return;
    }
    const float* detector[kMaxChannels];
    DetectorInputs(src, nullptr, n, channels, states, detector);
    float* e = gains_.Data();
    const int32_t traces = std::fabs(LinkChannels - 1) < kTiny ? 1 : channels;
    for (int32_t i = 0; i < traces; ++i) {
        DetectorPower(e, detector, n, channels, i, LinkChannels);
        DetectLevel(states[i].detector, e, n);
    }
}

void YDynamicsProcessor::ComputeLinkedGains(const float* const* src, float* const* out, int32_t n, int32_t channels,
                                            YDynamicsChannelState* states, double link, bool gainsOnly) {
    EnsureScratch(n);
    float* e = gains_.Data();
    const auto apply = [&](int32_t i) {
        if (gainsOnly) {
            std::memcpy(out[i], e, sizeof(float) * size_t(n));
        } else {
            ipp::Mul_32f_I(e, out[i], n);
        }
    };
    if (std::fabs(link - 1) < kTiny) {
        DetectorPower(e, src, n, channels, 0, link);
        ComputeGain(states[0].detector, e, n);
        KeepGainContinuous(states[0].continuity, e, n);
        statesInUse_ = 1;
        for (int32_t i = 0; i < channels; ++i) apply(i);
        return;
    }
    statesInUse_ = channels;
    for (int32_t i = 0; i < channels; ++i) {
        DetectorPower(e, src, n, channels, i, link);
        ComputeGain(states[i].detector, e, n);
        KeepGainContinuous(states[i].continuity, e, n);
        apply(i);
    }
}

void YDynamicsProcessor::KeepGainContinuous(YGainContinuity& g, float* e, int32_t n) const {
    if (n <= 0) return;
    // What is left of the step with `left` samples to go: it goes out along
    // a cubic that sets off with the fade's slope and arrives flat. A
    // straight fade's corners, where it sets off and where it ends, are
    // steps of the gain's slope, heard on a loud low tone.
    const float length = float(settingsFade_ + 1);
    const auto fadeLeft = [&g, length](int32_t left) {
        const float u = float(left) / length;
        return g.offset * (u * u * (3.0f - 2.0f * u)) + g.slope * length * (1.0f - u) * u * u;
    };
    if (g.seen && g.serial != settingsSerial_ && settingsFade_ > 0) {
        // From the gain last applied (a fade under way included), at the
        // pace a fade under way had: set off flat again, a gain moved before
        // every short block would hardly leave where it stood until the
        // moves stop. A gain that was no number has nothing to fade from.
        const float slope = g.left > 0 ? fadeLeft(g.left) - fadeLeft(g.left + 1) : 0.0f;
        g.offset = g.last - e[0];
        g.slope = std::isfinite(slope) ? slope : 0.0f;
        g.left = std::isfinite(g.offset) ? settingsFade_ : 0;
    }
    g.serial = settingsSerial_;
    g.seen = true;
    if (g.left > 0) {
        const int32_t m = std::min(g.left, n);
        for (int32_t i = 0; i < m; ++i) e[i] += fadeLeft(g.left - i);
        g.left -= m;
    }
    g.last = e[n - 1];
}

void YDynamicsProcessor::ComputeGain(YDetectorState& st, float* e, int32_t n) {
    EnsureScratch(n);
    DetectLevel(st, e, n);
    if (LevelMeterOn) {
        st.levelMeter.SetCountKeepingStorage(n);
        std::memcpy(st.levelMeter.Data(), e, sizeof(float) * size_t(n));
    }
    ipp::AddC_32f_I(kLevelOffset, e, n);
    float* d = mapped_.Data();
    switch (transferDomain_) {
        case 0: ProcessPiecewise(transferSegments_, d, e, n); break;
        case 1:
            ipp::Sqrt_32f(e, d, n);
            ProcessPiecewise(transferSegments_, d, d, n);
            ipp::Sqr_32f_I(d, n);
            break;
        default:
            VecLog(d, e, n);
            ProcessPiecewise(transferSegments_, d, d, n);
            VecExp(d, d, n);
            break;
    }
    VecDivide(e, d, e, n);
    if (GainMeterOn) {
        st.gainMeter.SetCountKeepingStorage(n);
        VecScaleOffset(st.gainMeter.Data(), e, n, float(mix_), float(1 - mix_));
    }
    VecScaleOffset(e, e, n, float(appliedFactor_), float(1 - mix_));
}

void YDynamicsProcessor::ProcessSilentChannel(YDetectorState& st, int32_t n) {
    EnsureScratch(n);
    float* zero = mapped_.Data();
    ipp::Zero_32f(zero, n);
    DetectLevel(st, zero, n);
    if (LevelMeterOn) {
        st.levelMeter.SetCountKeepingStorage(n);
        std::memcpy(st.levelMeter.Data(), zero, sizeof(float) * size_t(n));
    }
    if (GainMeterOn) {
        st.gainMeter.SetCountKeepingStorage(n);
        ipp::Set_32f(1.0f, st.gainMeter.Data(), n);
    }
}

void YDynamicsProcessor::ProcessSilence(int32_t n, int32_t channels, YDynamicsChannelState* states) {
    if (Bypass || n <= 0) return;
    if (sideChain_.IsActive()) {
        for (int32_t i = 0; i < channels; ++i) sideChain_.ClearChannelState(states[i].sideChain);
    }
    const bool fullyLinked = std::fabs(LinkChannels - 1) < kTiny;
    statesInUse_ = fullyLinked ? 1 : channels;
    for (int32_t i = 0; i < statesInUse_; ++i) ProcessSilentChannel(states[i].detector, n);
}

void YDynamicsProcessor::SetBypassMeters(YDetectorState& st, int32_t n) {
    statesInUse_ = 1;
    if (LevelMeterOn) {
        st.levelMeter.SetCountKeepingStorage(n);
        ipp::Zero_32f(st.levelMeter.Data(), n);
    }
    if (GainMeterOn) {
        st.gainMeter.SetCountKeepingStorage(n);
        ipp::Set_32f(1.0f, st.gainMeter.Data(), n);
    }
}

bool YDynamicsProcessor::IsSettled(int32_t channels, YDynamicsChannelState* states) {
    if (Bypass || channels <= 0) return true;
    const int32_t count = statesInUse_ > 0 ? std::min(statesInUse_, channels) : channels;
    for (int32_t i = 0; i < count; ++i) {
        YDetectorState& st = states[i].detector;
        const double level = st.level;
        // A floor below 0 has not seen a level since the reset; no level
        // falls below it, so it would report "settled" while a release is
        // still running. The first level seen becomes the floor instead.
        const bool unmeasured = st.settleFloor < 0;
        if (unmeasured || level < st.settleFloor - 1e-8) {
            st.settleFloor = level;
            if (unmeasured || level >= 1e-5) return false;
        }
    }
    return true;
}

double YDynamicsProcessor::GainAtLevel(double level, bool second) {
    YEnvelopeSegments& list = second ? secondSegments_ : transferSegments_;
    switch (transferDomain_) {
        case 0: return list.ValueAt(level) / level;
        case 1: {
            const double f = list.ValueAt(std::sqrt(level));
            return f * f / level;
        }
        default:
            if (level <= 1e-10) return 1;
            return std::exp(list.ValueAt(std::log(level))) / level;
    }
}
