#include "dsp/modules/YWarmth.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "core/containers/YScratchBufferPool.h"

#include "core/strings/YStringCompare.h"
#include "dsp/generators/YChebyshevHarmonics.h"
#include "dsp/modules/YModuleTexts.h"
#include "dsp/resampling/YFilter.h"
#include "platform/ipp/Vector.h"
#include "simd/kernels/KernelTable.h"

namespace ipp = lh::platform::ipp;
using lh::modules::Help;

namespace {

constexpr double kDecibelToLog = 0.11512925464970228;  // ln(10) / 20
constexpr double kUnchanged = 1e-10;
// Even harmonics below this leave the shaper's antialiasing usable.
constexpr double kNoEvenHarmonics = 1e-5;
// The compander's gain is undone by dividing by it; a gain this small (or
// flushed to zero) would send the output to infinity.
constexpr float kSmallestGain = 1e-30f;
// The level marker follows the block peaks with this weight of the new one.
constexpr double kMarkerWeight = 0.8;
constexpr double kRatioTop = 20.0;
constexpr double kInfiniteRatio = 1.7e308;
// Most points the compander's curve has: the bottom, the threshold with a
// corner's start and the top, with room to spare.
constexpr int32_t kCompanderCurvePoints = 16;

bool SameNoCase(const YString& a, const YString& b) { return a.Length() == b.Length() && CompareNoCase(a, b) == 0; }

double Db(double decibels) { return std::exp(decibels * kDecibelToLog); }

// The highest weight of a fade over its next `frames` samples.
double HighestWeight(const YSmoothFade& fade, int32_t frames) {
    constexpr int32_t kPiece = 256;
    alignas(32) float weights[kPiece];
    float highest = fade.WeightAt(0);
    for (int32_t at = 0; at < frames; at += kPiece) {
        const int32_t n = std::min(kPiece, frames - at);
        fade.Weights(weights, at, n);
        highest = std::max(highest, *std::max_element(weights, weights + n));
    }
    return highest;
}

// The block's ramp of an item from the value the last block ended with
// (its previous value), in the value's units.
bool TakeRamp(YTypedParameterItem& item, int32_t frames, double& start, double& step) {
    const double now = item.Value().Get();
    const double last = item.GetPrevious();
    if (std::fabs(now - last) >= kUnchanged && frames > 0) {
        start = last;
        step = (now - last) / frames;
        item.SyncPrevious();
        return true;
    }
    start = now;
    step = 0.0;
    return false;
}

}  // namespace

const char* const YWarmth::kModeNames[kModeCount] = {"Soft 1", "Soft 2", "Soft 3",   "Soft 4",   "Clip 1",
                                                     "Clip 2", "Clip 3", "Folder 1", "Folder 2", "Disabled"};

YWarmth::YWarmth(const YPluginCreateInfo& info) : YPassThroughModule(info, "YWarmth", "Distortion", 1) {
    // The limiter variant holds the plug-in's output below its ceiling.
    options_.Set(14, 5, true);
    outputCeiling_ = -1.0;
    for (YEnvelope* curve : {&companderSettings_.TransferCurve, &companderSettings_.SecondCurve}) {
        curve->ReservePoints(kCompanderCurvePoints);
    }
    compander_.ReserveCurves(kCompanderCurvePoints);
    // The compander works a piece at a time: its scratch for a piece is made
    // here, not when the compander is first switched on while audio runs.
    compander_.Prepare(kPiece, 0, nullptr);
}

bool YWarmth::HasTypeName(const char* name) const { return SameNoCase(GetNameAt(1), YString::Literal(name)); }

// ---------------------------------------------------------------------------
// Items

void YWarmth::DecideVariant() {
    if (IsNested()) {
        standard_ = true;
        multibandBand_ = limiter_ = false;
        marker_ = true;
    } else {
        multibandBand_ = IsBandOf("YWarmthMB");
        const bool limiterBand = IsBandOf("YCeilingMB");
        limiter_ = limiterBand || IsBandOf(kMaximizerName);
        const bool own = HasTypeName("YWarmth");
        standard_ = !(multibandBand_ || limiter_ || !own);
        marker_ = standard_ || SameNoCase(GetCreateInfo().typeName, "YWarmthMB"_ys);
        companderParameters_ = (multibandBand_ || standard_) && !limiterBand;
    }
    saturationUnit_ = !limiter_;
    clipParameters_ = multibandBand_ || standard_;
    if (IsNested()) {
        companderParameters_ = true;
    }
}

void YWarmth::CreateParameters() {
    YPassThroughModule::CreateParameters();
    DecideVariant();
    const double range = HasOwnModulation() ? 48.0 : 24.0;
    DefineGains(range);
    DryWet.Value().SetDefault(limiter_ ? 0.2 : 1.0);
    DryWet.DefineParameter(this, "Dry/Wet"_ys, "depth"_ys,
                           "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully "
                           "processed, 0% means no processing at all."_ys);
    Threshold.DefineParameter(this, "Threshold"_ys, "threshold"_ys,
                              "<name>Threshold</name> determines the minimal signal level above which the effect "
                              "starts to apply. By lowering the threshold you increase loudness and also "
                              "distortion."_ys);
    EvenHarmonics.DefineParameter(
        this, "Even harmonics"_ys, "evenharmonics"_ys,
        "<name>Analog</name> determines the amount of even harmonics added to the signal in addition to the main "
        "saturation, which is typical for analogue saturation. The amount of the harmonics is dependent on the "
        "saturation signal, unlike the full harmonic control in the <reference>Harmonics</reference> panel, which "
        "is completely independent of the actual saturation processing."_ys);
    EvenHarmonics.SetAlternativeName("Analog"_ys);
    Mode.Define(this, "Mode"_ys, "mode"_ys,
                limiter_ ? "<name>Mode</name> defines the limiting shape."_ys
                         : "<name>Mode</name> defines the limiting shape. When disabled the whole saturation unit is "
                           "disabled leaving only the harmonics processor."_ys,
                0);
    if (limiter_) {
        Mode.Value().SetEntries(kModeNames, kDisabledMode);
    }
    if (clipParameters_) {
        // Each switch has its own id: states keep both. Older states knew
        // only "Clip", which is the first switch's id still.
        EnableClipping.Define(this, "Enable clipping"_ys, "Clip"_ys,
                              "<name>Enable clipping</name> activates the clipper performed after the saturation and "
                              "before the harmonics generator."_ys,
                              true, 0, true);
        ClippingAtEnd.Define(this, "Clipping at the end"_ys, "ClipAtEnd"_ys,
                             "<name>Clipping at the end</name> makes the optional clipping performed at the end of "
                             "the signal chain as opposed to after saturation."_ys,
                             false, 0, true);
    }
    if (saturationUnit_) {
        DefineSaturationUnit(range);
    }
    if (companderParameters_) {
        DefineCompander();
    }
    // The module road's items: what the host's modulation may move per sample.
    if (!limiter_) {
        AddModuleRoadItem(InputGain);
    }
    AddModuleRoadItem(OutputGain);
    AddModuleRoadItem(DryWet);
    if (limiter_) {
        outputCeiling_ = 1.0;
    }
    saturating_ = true;
}

void YWarmth::DefineGains(double range) {
    const bool shortIds = standard_;
    if (limiter_) {
        OutputGain.Value().SetRange(-range, 0.0);
        OutputGain.DefineParameter(this, "Ceiling"_ys, "OutputGain"_ys,
                                   "<name>Ceiling</name> defines the gain applied to the output after the "
                                   "saturation, hence this is the maximal level that the output can reach."_ys);
        return;
    }
    InputGain.Value().SetRange(-range, range);
    InputGain.DefineParameter(this, "Gain"_ys, shortIds ? "Gain"_ys : "GainIn"_ys,
                              "<name>Input gain</name> defines the input gain."_ys);
    InputGain.SetAlternativeName("Input"_ys);
    OutputGain.Value().SetRange(-range, range);
    OutputGain.DefineParameter(this, "Output gain"_ys, "OutputGain"_ys,
                               "<name>Output gain</name> defines the gain applied to the output."_ys);
    OutputGain.SetAlternativeName("Output"_ys);
}

void YWarmth::DefineSaturationUnit(double range) {
    Antialiasing.Define(this, "Antialiasing"_ys, YString(),
                        "<name>Antialiasing</name> activates the integrated antialiasing system which lowers the "
                        "level of aliasing without the need for oversampling."_ys,
                        true, 0, true);
    Harmonics.Define(this, "Harmonics"_ys, YString(),
                     "<name>Harmonics panel</name> provides a generator of additional harmonics. This processing is "
                     "applied after the saturation. It is well-known phenomenon, that transistors and digital "
                     "shaping devices generate only odd harmonics (3rd, 5th), while tubes, tapes and other "
                     "nonlinear analog devices create even harmonics (2nd, 4th) too."_ys,
                     false, 0, true);
    HarmonicsGain.Value().SetRange(-range, range);
    HarmonicsGain.DefineParameter(
        this, "Gain"_ys, standard_ ? "HGain"_ys : "Gain"_ys,
        "<name>Gain</name> defines the input gain when the harmonics control is enabled. It may come in handy as the "
        "character of each harmonic depends on the input level and also the clipper being the last module in the "
        "plugin could cause hard digital distortion if overdriven by generated harmonics."_ys);
    H2.DefineParameter(this, "2nd"_ys, "H2"_ys,
                       "<name>2nd</name> controls the amount of 2nd harmonic typical for tubes."_ys);
    H3.DefineParameter(this, "3rd"_ys, "H3"_ys,
                       "<name>3rd</name> controls the amount of 3rd harmonic typical for transistors."_ys);
    H4.DefineParameter(this, "4th"_ys, "H4"_ys,
                       "<name>4th</name> controls the amount of 4th harmonic typical for tubes."_ys);
    H5.DefineParameter(this, "5th"_ys, "H5"_ys,
                       "<name>5th</name> controls the amount of 5th harmonic typical for transistors."_ys);
}

void YWarmth::DefineCompander() {
    CompanderOn.Define(this, "Compander"_ys, "EnableCompander"_ys,
                       "<name>Compander panel</name> controls the integrated compander dynamics section, which "
                       "works like this: a compressor processes the input so that the levels are more stable for the "
                       "saturation section and afterwards the compressor effect is undone. This feature greatly "
                       "improves the saturation stability and produces sort of analogue behaviour, which is "
                       "generally dynamic."_ys,
                       false, 0, true);
    CompanderDryWet.DefineParameter(this, "Dry/Wet"_ys, "CompanderDryWet"_ys, Help("Comp_DryWet"));
    CompanderOutput.DefineParameter(
        this, "Output"_ys, "CompanderOutput"_ys,
        "<name>Output gain</name> defines the power modification applied to the output signal. The compressor "
        "generally lowers the level, it is reasonable to amplify the output, so that the saturator can produce the "
        "desired effect. Since the gain is undone by the compander output, it mostly controls the amount of "
        "saturation actually."_ys);
    CompanderThreshold.DefineParameter(this, "Threshold"_ys, "CompanderThreshold"_ys, Help("D_Threshold"));
    CompanderRatio.DefineParameter(this, "Ratio"_ys, "CompanderRatio"_ys, Help("D_Ratio"));
    CompanderAttack.DefineParameter(this, "Attack"_ys, "CompanderAttack"_ys, Help("D_Attack"));
    CompanderRelease.DefineParameter(this, "Release"_ys, "CompanderRelease"_ys, Help("D_Release"));
}

// ---------------------------------------------------------------------------
// Processor states

int32_t YWarmth::CreateProcessorState(void* address) {
    if (address != nullptr) {
        new (address) YWarmthProcessorState();
    }
    return int32_t(sizeof(YWarmthProcessorState));
}

bool YWarmth::PrepareProcessorState(YWarmthProcessorState& state) {
    const int32_t channels = std::max(GetProcessedChannelCount(), 0);
    state.shaperStates.Clear(false);
    state.shaperStates.AppendRepeated(channels, YWaveShaper::State{});
    state.leftStates.Clear(false);
    state.leftStates.AppendRepeated(channels, YWaveShaper::State{});
    if (channels != state.detectorCount) {
        state.detectors = std::make_unique<YDetectorState[]>(size_t(channels));
        state.companderGains = std::make_unique<YGainContinuity[]>(size_t(channels));
        state.detectorCount = channels;
    }
    ResetCompander(state);
    return true;
}

void YWarmth::ResetCompander(YWarmthProcessorState& state) {
    for (int32_t c = 0; c < state.detectorCount; ++c) {
        compander_.ResetDetectorState(state.detectors[c]);
        // The windows keep their lengths: nothing is allocated again.
        compander_.ApplyToDetectorState(state.detectors[c]);
        state.companderGains[c] = YGainContinuity();
    }
}

void YWarmth::Prepare() {
    YPassThroughModule::Prepare();
    ceilingHeldFor_ = 0;
    ceilingInBlockTaken_ = false;
    harmonicsTaken_ = false;
    shapeTaken_ = false;
    if (!IsNested()) {
        PrepareProcessorState(own_);
    }
}

void YWarmth::ClearAudioState() {
    YPassThroughModule::ClearAudioState();
    // The oversampler's samples are gone too.
    ceilingHeldFor_ = 0;
    ceilingInBlockTaken_ = false;
    harmonicsTaken_ = false;
    shapeTaken_ = false;
    for (YArray<YWaveShaper::State>* states : {&own_.shaperStates, &own_.leftStates}) {
        for (int32_t c = 0; c < states->GetCount(); ++c) {
            (*states)[c] = YWaveShaper::State{};
        }
    }
    // The compander's levels and the gain fades of the audio before the
    // clear would otherwise shape the first blocks after it.
    ResetCompander(own_);
}

// ---------------------------------------------------------------------------
// Settings

void YWarmth::ConfigureCompander(YWarmthProcessorState* state) {
    YDynamicsSettings& s = companderSettings_;
    s.ResetKeepingCurves();
    s.SampleRate = GetSampleRate() > 0.0 ? GetSampleRate() : 44100.0;
    s.Attack = CompanderAttack.Value().Get();
    s.Release = CompanderRelease.Value().Get();
    const double threshold = CompanderThreshold.Value().Get() * CompanderThreshold.Value().Get();
    s.Threshold = threshold;
    s.Mix = CompanderDryWet.Value().Get();
    s.LevelGain = Db(CompanderOutput.Value().Get());
    YTransferBand band;
    band.threshold = threshold;
    const double ratio = CompanderRatio.Value().Get();
    band.ratio = std::fabs(ratio - kRatioTop) < kUnchanged ? kInfiniteRatio : ratio;
    YDynamicsProcessor::BuildTransferCurve(&band, 1, nullptr, s.TransferCurve, kRatioTop, false);
    compander_.ApplySettings(s);
    if (state != nullptr) {
        for (int32_t c = 0; c < state->detectorCount; ++c) {
            compander_.ApplyToDetectorState(state->detectors[c]);
        }
    }
}

void YWarmth::UpdateFromParameters() {
    const int32_t mode = std::clamp<int32_t>(Mode.Value().Get(), 0, kDisabledMode);
    const bool quiet = EvenHarmonics.Value().Get() < kNoEvenHarmonics;
    if (limiter_) {
        antialias_ = quiet;
    } else {
        saturating_ = mode < kDisabledMode;
        antialias_ = quiet && Antialiasing.IsOn();
    }
    const double level = Threshold.Value().Get() * Threshold.Value().Get();
    own_.shaper.SetShape(mode, level, true, antialias_);
    shapeType_.store(mode, std::memory_order_relaxed);
    shapeLevel_.store(level, std::memory_order_relaxed);
    const bool wasOn = companderOn_;
    companderOn_ = companderParameters_ && CompanderOn.IsOn();
    // Switched off, the settings move on too: the gain fades out from there.
    if (companderOn_ || wasOn) {
        ConfigureCompander(IsNested() ? nullptr : &own_);
    }
    RequestEditorUpdate(false);
}

// ---------------------------------------------------------------------------
// The chain

void YWarmth::ProcessPiece(YWarmthProcessorState& state, int32_t c, const float* in, float* out, int32_t n, int32_t at,
                           const Ramp& mix, const Ramp& gain, const Ramp& even, bool ramp, bool clip, float& peak,
                           bool glideGain) {
    alignas(32) float gains[kPiece];
    alignas(32) float glided[kPiece];
    const float* inputGains = nullptr;
    if (glideGain) {
        inputGlide_.level.Weights(glided, at, n);
        inputGains = glided;
    }
    // Off, the compander's gain is 1: switched on, its gain fades in from
    // there; switched off, it fades out to there before the compander rests.
    YGainContinuity* heard = c < state.detectorCount ? &state.companderGains[c] : nullptr;
    const bool on = companderOn_ && heard != nullptr;
    const bool fadingOut = !companderOn_ && heard != nullptr && heard->seen && (heard->left > 0 || heard->last != 1.0f);
    const bool compand = on || fadingOut;
    if (compand) {
        if (on) {
            ipp::Sqr_32f(in, gains, n);
            compander_.ComputeGain(state.detectors[c], gains, n);
        } else {
            ipp::Set_32f(1.0f, gains, n);
        }
        compander_.KeepGainContinuous(*heard, gains, n);
        ipp::Mul_32f(in, gains, out, n);
    } else {
        if (heard != nullptr && !heard->seen) {
            // Seen and not fading out, it stands at 1 already.
            *heard = YGainContinuity{1.0f, true, heard->serial};
        }
        if (in != out) {
            ipp::Copy_32f(in, out, n);
        }
    }
    if (marker_ && SharedState().IsEditorOpen()) {
        for (int32_t i = 0; i < n; ++i) {
            peak = std::max(peak, std::fabs(out[i]));
        }
    }
    if (shapeFade_.Active() && c < state.leftStates.GetCount()) {
        ShapeFading(state, c, out, n, at, mix, gain, even, ramp, clip, inputGains);
    } else if ((limiter_ || saturating_) && c < state.shaperStates.GetCount()) {
        if (inputGains != nullptr) {
            ipp::Mul_32f_I(inputGains, out, n);
        }
        float* channel[1] = {out};
        state.shaper.ProcessChannels(&state.shaperStates[c], channel, channel, n, 1, ramp, mix.At(at), mix.step,
                                     gain.At(at), gain.step, even.At(at), even.step);
        if (clip) {
            VecClamp(out, out, n, -1.0f, 1.0f);
        }
    }
    if (saturationUnit_) {
        ProcessHarmonics(out, n, at);
    }
    if (compand) {
        for (int32_t i = 0; i < n; ++i) {
            const float y = out[i] / std::max(gains[i], kSmallestGain);
            out[i] = std::isfinite(y) ? y : 0.0f;
        }
    }
    if (clipParameters_ && ClippingAtEnd.IsOn() && EnableClipping.IsOn()) {
        VecClamp(out, out, n, -1.0f, 1.0f);
    }
}

bool YWarmth::TakeShape(YWarmthProcessorState& state, int32_t mode, double level, bool antialias) {
    if (!shapeTaken_) {
        heardMode_ = mode;
        heardLevel_ = level;
        heardAntialias_ = antialias;
        shapeFade_.Hold(1.0f);
        shapeTaken_ = true;
    }
    if (mode != heardMode_ || std::fabs(level - heardLevel_) >= kUnchanged || antialias != heardAntialias_) {
        const double rate = GetSampleRate() > 0.0 ? GetSampleRate() : 44100.0;
        const int32_t length = std::max(1, int32_t(std::lround(kShapeFadeSeconds * rate)));
        if (!shapeFade_.Active()) {
            // The curve left goes on from the states it ran with; the new
            // one sets off from them too, at no weight at first.
            leftMode_ = heardMode_;
            leftLevel_ = heardLevel_;
            leftAntialias_ = heardAntialias_;
            heardMode_ = mode;
            heardLevel_ = level;
            heardAntialias_ = antialias;
            const int32_t channels = std::min(state.shaperStates.GetCount(), state.leftStates.GetCount());
            for (int32_t c = 0; c < channels; ++c) {
                state.leftStates[c] = state.shaperStates[c];
            }
            shapeFade_.Start(0.0f, 1.0f, length);
        } else if (mode == leftMode_ && std::fabs(level - leftLevel_) < kUnchanged && antialias == leftAntialias_) {
            // Back to the curve the fade leaves: it turns round where it
            // stands, the two curves' roles and states swapped.
            const float weight = 1.0f - shapeFade_.Weight();
            const float slope = -shapeFade_.Slope();
            std::swap(leftMode_, heardMode_);
            std::swap(leftLevel_, heardLevel_);
            std::swap(leftAntialias_, heardAntialias_);
            const int32_t channels = std::min(state.shaperStates.GetCount(), state.leftStates.GetCount());
            for (int32_t c = 0; c < channels; ++c) {
                std::swap(state.leftStates[c], state.shaperStates[c]);
            }
            shapeFade_.Start(weight, 1.0f, length, slope);
        }
        // Any other change while a fade runs waits for it to end: a fade
        // started afresh from the curve it heads for would jump from the
        // blend heard now. The next block reads the curve again.
    }
    if (!shapeFade_.Active()) {
        return false;
    }
    state.leftShaper.SetShape(leftMode_, leftLevel_, true, leftAntialias_);
    state.shaper.SetShape(heardMode_, heardLevel_, true, heardAntialias_);
    return true;
}

void YWarmth::ShapeFading(YWarmthProcessorState& state, int32_t c, float* out, int32_t n, int32_t at, const Ramp& mix,
                          const Ramp& gain, const Ramp& even, bool ramp, bool clip, const float* inputGains) {
    alignas(32) float left[kPiece];
    ipp::Copy_32f(out, left, n);
    // A side at the disabled curve passes the signal, as the chain does.
    const auto shape = [&](YWaveShaper& shaper, YWaveShaper::State& channelState, int32_t mode, float* x) {
        if (!limiter_ && mode >= kDisabledMode) {
            return;
        }
        if (inputGains != nullptr) {
            ipp::Mul_32f_I(inputGains, x, n);
        }
        float* channel[1] = {x};
        shaper.ProcessChannels(&channelState, channel, channel, n, 1, ramp, mix.At(at), mix.step, gain.At(at),
                               gain.step, even.At(at), even.step);
        if (clip) {
            VecClamp(x, x, n, -1.0f, 1.0f);
        }
    };
    shape(state.leftShaper, state.leftStates[c], leftMode_, left);
    shape(state.shaper, state.shaperStates[c], heardMode_, out);
    for (int32_t i = 0; i < n; ++i) {
        const float w = shapeFade_.WeightAt(at + i);
        out[i] = left[i] + w * (out[i] - left[i]);
    }
}

void YWarmth::TakeHarmonics(double mix) {
    YChebyshevHarmonics target;
    if (Harmonics.IsOn()) {
        target.c0 = Db(HarmonicsGain.Value().Get());
        target.c1 = 1.0;
        target.c2 = H2.Value().Get() * mix;
        target.c3 = H3.Value().Get() * mix;
        target.c4 = H4.Value().Get() * mix;
        target.c5 = H5.Value().Get() * mix;
    }
    if (!harmonicsTaken_) {
        harmonicsFrom_ = harmonicsTo_ = target;
        harmonicsFade_.Hold(1.0f);
        harmonicsTaken_ = true;
        return;
    }
    // New amounts while a glide runs wait for it to end: a glide started
    // afresh every block sets off flat every block, and amounts a host
    // moves before every short block would hardly leave where they stood.
    if (target == harmonicsTo_ || harmonicsFade_.Active()) {
        return;
    }
    // From the coefficients heard now (a glide under way included).
    const double w = harmonicsFade_.Weight();
    const auto at = [w](double from, double into) { return from + w * (into - from); };
    const YChebyshevHarmonics& a = harmonicsFrom_;
    const YChebyshevHarmonics& b = harmonicsTo_;
    harmonicsFrom_ = {at(a.c0, b.c0), at(a.c1, b.c1), at(a.c2, b.c2), at(a.c3, b.c3), at(a.c4, b.c4), at(a.c5, b.c5)};
    harmonicsTo_ = target;
    const double rate = GetSampleRate() > 0.0 ? GetSampleRate() : 44100.0;
    harmonicsFade_.Start(0.0f, 1.0f, std::max(1, int32_t(std::lround(kHarmonicsFadeSeconds * rate))));
}

void YWarmth::ProcessHarmonics(float* out, int32_t n, int32_t at) const {
    if (!harmonicsFade_.Active()) {
        // Off, the generator is the record of no change: nothing to do.
        if (Harmonics.IsOn()) {
            harmonicsTo_.Process(out, n);
        }
        return;
    }
    alignas(32) float weights[kPiece];
    for (int32_t i = 0; i < n; ++i) {
        weights[i] = harmonicsFade_.WeightAt(at + i);
    }
    harmonicsFrom_.ProcessBlended(out, n, harmonicsTo_, weights);
}

void YWarmth::ProcessChain(YWarmthProcessorState& state, const float* const* inputs, float* const* outputs,
                           int32_t frames, bool inputGainApplied) {
    if (frames <= 0) {
        return;
    }
    const bool nested = IsNested();
    Ramp mix{1.0, 0.0}, gain{1.0, 0.0}, even{0.0, 0.0};
    bool ramp = false;
    if (!nested) {
        ramp = TakeRamp(DryWet, frames, mix.start, mix.step);
    }
    // The input gain at the shaper: its block ramp, or gliding over a move
    // across short blocks as the module road's gain does (its weights
    // taken piece by piece at the shaper, and the ramp left at 1).
    bool glideGain = false;
    if (!limiter_ && !nested && !inputGainApplied) {
        double from = 0.0, step = 0.0;
        const bool moved = TakeRamp(InputGain, frames, from, step);
        if (moved) {
            gain = {Db(from), (Db(from + step * frames) - Db(from)) / frames};
        } else {
            gain = {Db(from), 0.0};
        }
        glideGain = inputGlide_.Follow(moved, gain.start, gain.step, frames, LevelGlideSamples());
        if (glideGain) {
            gain = {1.0, 0.0};
        }
    }
    const double markerGain = glideGain ? double(inputGlide_.level.Weight()) : gain.start;
    bool antialias = antialias_;
    if (TakeRamp(EvenHarmonics, frames, even.start, even.step)) {
        ramp = true;
        antialias = false;
    } else {
        antialias = even.start < kNoEvenHarmonics && (limiter_ || Antialiasing.IsOn());
    }
    const int32_t mode = std::clamp<int32_t>(Mode.Value().Get(), 0, kDisabledMode);
    const double level = Threshold.Value().Get() * Threshold.Value().Get();
    // Standing at the curve heard, the shaper is set as it always was;
    // fading, both curves are set and run whatever the unit's switch.
    const bool standing = shapeTaken_ && !shapeFade_.Active() && mode == heardMode_ &&
                          std::fabs(level - heardLevel_) < kUnchanged && antialias == heardAntialias_;
    if ((standing || !TakeShape(state, mode, level, antialias)) && (limiter_ || saturating_)) {
        state.shaper.SetShape(mode, level, true, antialias);
    }
    const bool clipAfter = !(clipParameters_ && ClippingAtEnd.IsOn()) && (!clipParameters_ || EnableClipping.IsOn()) &&
                           (std::fabs(mix.start - 1.0) >= kUnchanged || even.start > kNoEvenHarmonics);
    if (saturationUnit_) {
        TakeHarmonics(mix.start);
    }
    float peak = 0.0f;
    for (int32_t c = 0; c < GetActiveChannelCount(); ++c) {
        for (int32_t at = 0; at < frames; at += kPiece) {
            const int32_t n = std::min(kPiece, frames - at);
            ProcessPiece(state, c, inputs[c] + at, outputs[c] + at, n, at, mix, gain, even, ramp, clipAfter, peak,
                         glideGain);
        }
    }
    harmonicsFade_.Advance(frames);
    shapeFade_.Advance(frames);
    if (glideGain) {
        inputGlide_.Advance(frames);
    }
    if (marker_ && SharedState().IsEditorOpen()) {
        const double level = markerGain * peak;
        markerLevel_.store(markerLevel_.load(std::memory_order_relaxed) * (1.0 - kMarkerWeight) + level * kMarkerWeight,
                           std::memory_order_relaxed);
    }
}

void YWarmth::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    if (inputs == nullptr || outputs == nullptr || frames <= 0) {
        YPassThroughModule::ProcessBasicPlugin(inputs, outputs, frames);
        return;
    }
    ProcessChain(own_, inputs, outputs, frames);
    if (limiter_) {
        ApplyCeiling(outputs, frames);
        return;
    }
    ApplyLevelGlide(*this, OutputGain, outputGlide_, kLevelGlideSeconds, outputs, outputs, frames, 1.0, false);
}

void YWarmth::ApplyCeiling(float* const* outputs, int32_t frames) {
    double start = 0.0, step = 0.0;
    const bool glides = FollowLevelItem(*this, OutputGain, outputGlide_, kLevelGlideSeconds, frames, 1.0, start, step);
    if (glides) {
        outputGlide_.ApplyChannels(outputs, outputs, GetActiveChannelCount(), frames, false);
    } else {
        ApplyGainSegments(outputs, outputs, frames, start, step);
    }
    const bool moving = glides || step != 0.0;
    if (moving || ceilingHeldFor_ > 0) {
        HoldCeiling(frames, moving,
                    glides ? HighestWeight(outputGlide_.level, frames) : std::max(start, start + step * frames));
    } else {
        outputCeiling_ = Db(OutputGain.Value().Get());
    }
    // The frame clamps a host block once, after all of it: a block it cut
    // into pieces (a long block, or one a host's points cut) is clamped at
    // the highest limit of its pieces, not at its last piece's, which
    // would cut a glide an earlier piece set off from the higher ceiling.
    // The frame's count of blocks begun tells a piece of the same block; a
    // block that failed before its clamp leaves its pieces' limit to none.
    const uint32_t block = GetBegunBlockCount();
    if (ceilingInBlockTaken_ && block == ceilingBlock_) {
        outputCeiling_ = std::max(outputCeiling_, ceilingInBlock_);
    }
    ceilingBlock_ = block;
    ceilingInBlock_ = outputCeiling_;
    ceilingInBlockTaken_ = true;
    outputGlide_.Advance(frames);
}

void YWarmth::HoldCeiling(int32_t frames, bool moving, double highest) {
    // The frame clamps what comes out of its oversampler: with one, the
    // samples of blocks before, as long as the oversampler delays them and
    // its response lasts; without, this block's own, whose level the glide
    // gives below the move's highest ceiling.
    const YFilter* oversampler = GetOversampler();
    const int32_t delay =
        GetFactorInUse() >= 2 && oversampler != nullptr
            ? GetFactorInUse() * (oversampler->GetResamplingLatency() + oversampler->GetResamplingTail()) + frames
            : 0;
    ceilingHeld_ = ceilingHeldFor_ > 0 ? std::max(ceilingHeld_, highest) : highest;
    ceilingHeldFor_ = moving ? delay : std::max(ceilingHeldFor_ - frames, 0);
    outputCeiling_ = ceilingHeld_;
}

void YWarmth::OnChannelsMapped(float**, float**, int32_t) {
    if (!limiter_) {
        NoteLevelPoints(*this, InputGain, inputGlide_);
    }
    NoteLevelPoints(*this, OutputGain, outputGlide_);
}

int32_t YWarmth::ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                               int32_t frames) {
    if (inputs == nullptr || outputs == nullptr || frames <= 0) {
        return 0;
    }
    // The chain works on the outputs in place; a dry signal that shares
    // their buffers is kept in pooled scratch for the mix.
    const int32_t channels = std::min(GetActiveChannelCount(), kMaxRoadChannels);
    const float* dry[kMaxRoadChannels] = {};
    std::optional<YScratchBufferHolder> kept;
    for (int32_t c = 0; c < channels; ++c) {
        dry[c] = inputs[c];
        if (inputs[c] == outputs[c]) {
            if (!kept) {
                kept.emplace(int32_t(sizeof(float)) * frames * channels);
            }
            float* copy = kept->As<float>() + c * frames;
            ipp::Copy_32f(inputs[c], copy, frames);
            dry[c] = copy;
        }
    }
    // The module form takes the input gain on the inputs, before the chain:
    // its compander and a disabled curve hear it, where the block road's
    // chain takes it at the shaper.
    if (!limiter_) {
        ApplyModuleGain(context, InputGain, inputGlide_, inputs, outputs, frames);
    } else {
        CopyChannels(inputs, outputs, frames);
    }
    ProcessChain(own_, outputs, outputs, frames, !limiter_);
    ApplyModuleGain(context, OutputGain, outputGlide_, outputs, outputs, frames);
    ApplyDryWetMix(context, DryWet, dry, outputs, frames, false);
    return 0;
}

// ---------------------------------------------------------------------------
// Six bands

YWarmthMB::YWarmthMB(const YPluginCreateInfo& info) : YCompanionMB(info, "YWarmthMB", "Distortion") {
    CreateBands<YWarmth>(info);
}
