#include "dsp/modules/YProportion.h"

#include <algorithm>
#include <cmath>

#include "core/containers/YScratchBufferPool.h"
#include "platform/ipp/Vector.h"
#include "simd/kernels/KernelTable.h"

namespace ipp = lh::platform::ipp;

namespace {

constexpr double kUnchanged = 1e-10;

bool IsMoving(const YTypedParameterItem& item) { return item.IsModulated() && item.GetModulator() != nullptr; }

// Standing at `neutral` with no modulator that could move it.
bool HoldsAt(const YTypedParameterItem& item, double neutral) {
    return item.GetModulator() == nullptr && std::fabs(item.Value().Get() - neutral) < kUnchanged;
}

// A piece of `n` positions `at` samples into a block: the given ones (the
// modulation's), or the ramp start + i x step.
void PiecePositions(float* x, int32_t n, int32_t at, double start, double step, const float* positions) {
    if (positions != nullptr) {
        std::copy(positions + at, positions + at + n, x);
    } else {
        VecRampFill(x, n, start + at * step, step);
    }
}

}  // namespace

YProportion::YProportion(const YPluginCreateInfo& info) : YProportion(info, "YProportion", 2, true) {}

YProportion::YProportion(const YPluginCreateInfo& info, const char* name, int32_t inputs, bool gainParameters)
    : YPassThroughModule(info, name, "Tools", inputs), gainParameters_(gainParameters) {
    options_.Set(0, 3, false);
}

void YProportion::CreateParameters() {
    YPassThroughModule::CreateParameters();
    Ratio.DefineParameter(this, "Ratio"_ys, YString(),
                          "<name>Ratio</name> defines ratio between the 2 inputs, the main one and side-chain. It is "
                          "the main feature of this plugin. It is often handy when having 2 different signals to mix "
                          "them in requested ratio."_ys);
    AddModuleRoadItem(Ratio);
    if (gainParameters_) {
        Gain.DefineParameter(this, "Gain"_ys, YString(),
                             "<name>Input gain</name> defines the input gain applied to the input only, not the "
                             "side-chain. It serves as compensation for volume differences between input and "
                             "side-chain."_ys);
        Gain.SetAlternativeName("Input"_ys);
        Volume.DefineParameter(this, "Volume"_ys, YString(),
                               "<name>Volume</name> defines the input volume adjustment applied to the input only, "
                               "not the side-chain. It is basically only alternative to gain with different range."_ys);
        Panorama.DefineParameter(this, "Panorama"_ys, "panorama"_ys,
                                 "<name>Panorama</name> defines the panorama applied to the input."_ys);
        Panorama.Value().SetIncrements(0.0005, 0.005);
        // The steady plan follows the input gain's target itself.
        AddPlannedGain(Gain, gainGlide_);
        volumeBit_ = AddModuleRoadItem(Volume);
        panoramaBit_ = AddModuleRoadItem(Panorama);
    }
    Mode.Define(this, "Mode"_ys, YString(),
                "<name>Mode</name> defines how the 2 signals are merged. You can see the profile in the bottom of "
                "the plugin."_ys,
                kCrossfadeConstantPower);
}

YCrossfadeMode YProportion::CurrentMode() {
    const int32_t index = Mode.Value().Get();
    return YCrossfadeMode{uint32_t(std::clamp<int32_t>(index, 0, kCrossfadeCurveCount - 1))};
}

bool YProportion::TakeBlockRatio(double& ratio, double& rampStart, double& rampStep, int32_t frames) {
    ratio = Ratio.Value().Get();
    const double last = Ratio.GetPrevious();
    rampStart = last;
    rampStep = 0.0;
    if (std::fabs(ratio - last) < kUnchanged || frames <= 0) {
        return true;
    }
    rampStep = (ratio - last) / frames;
    Ratio.SyncPrevious();
    return false;
}

void YProportion::Prepare() {
    YPassThroughModule::Prepare();
    modeTaken_ = false;
}

void YProportion::ClearAudioState() {
    YPassThroughModule::ClearAudioState();
    modeTaken_ = false;
}

bool YProportion::TakeMode(bool cyclic) {
    const YCrossfadeMode mode = CurrentMode();
    if (!modeTaken_) {
        mode_ = mode;
        cyclic_ = cyclic;
        modeTaken_ = true;
        modeFade_.Hold(1.0f);
    }
    if (mode.mode == mode_.mode && cyclic == cyclic_) {
        return modeFade_.Active();
    }
    const double rate = GetSampleRate() > 0.0 ? GetSampleRate() : 44100.0;
    const int32_t length = std::max(1, int32_t(std::lround(kModeFadeSeconds * rate)));
    if (!modeFade_.Active()) {
        leftMode_ = mode_;
        leftCyclic_ = cyclic_;
        mode_ = mode;
        cyclic_ = cyclic;
        modeFade_.Start(0.0f, 1.0f, length);
    } else if (mode.mode == leftMode_.mode && cyclic == leftCyclic_) {
        // Back to the setting the fade leaves: it turns round where it
        // stands, the two settings' roles swapped.
        const float weight = 1.0f - modeFade_.Weight();
        const float slope = -modeFade_.Slope();
        std::swap(leftMode_, mode_);
        std::swap(leftCyclic_, cyclic_);
        modeFade_.Start(weight, 1.0f, length, slope);
    }
    // Any other change while a fade runs waits for it to end: the fade
    // started afresh from the setting it heads for would jump from the
    // blend heard now. The next block reads the setting again.
    return modeFade_.Active();
}

void YProportion::MixSideChainFading(float* const* inputs, float* const* outputs, int32_t frames, double start,
                                     double step, const float* positions) {
    alignas(32) float x[kFadePiece], a[kFadePiece], b[kFadePiece], leftA[kFadePiece], leftB[kFadePiece];
    for (int32_t at = 0; at < frames; at += kFadePiece) {
        const int32_t n = std::min(kFadePiece, frames - at);
        PiecePositions(x, n, at, start, step, positions);
        ComputeCrossfadeGainsBlock(leftMode_, x, n, leftA, leftB);
        ComputeCrossfadeGainsBlock(mode_, x, n, a, b);
        for (int32_t i = 0; i < n; ++i) {
            const float w = modeFade_.WeightAt(i);
            a[i] = leftA[i] + w * (a[i] - leftA[i]);
            b[i] = leftB[i] + w * (b[i] - leftB[i]);
        }
        modeFade_.Advance(n);
        MixSideChain(inputs, outputs, n, a, b, at);
    }
}

void YProportion::MixSideChain(float* const* inputs, float* const* outputs, int32_t frames, const float* a,
                               const float* b, int32_t offset) {
    for (int32_t c = 0; c < GetActiveChannelCount(); ++c) {
        const float* side = SideChainChannel(inputs, c);
        if (side != nullptr) {
            VecMixInPlaceGains(outputs[c] + offset, side + offset, frames, b, a);
        } else {
            ipp::Mul_32f_I(b, outputs[c] + offset, frames);
        }
    }
}

void YProportion::MixSideChainConstant(float* const* inputs, float* const* outputs, int32_t frames, double x) {
    float a = 0.0f, b = 0.0f;
    ComputeCrossfadeGains(mode_, x, a, b);
    for (int32_t c = 0; c < GetActiveChannelCount(); ++c) {
        const float* side = SideChainChannel(inputs, c);
        if (side != nullptr) {
            VecMixInPlace(outputs[c], side, frames, b, a);
        } else {
            ipp::MulC_32f_I(b, outputs[c], frames);
        }
    }
}

void YProportion::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    if (inputs == nullptr || outputs == nullptr || frames <= 0) {
        YPassThroughModule::ProcessBasicPlugin(inputs, outputs, frames);
        return;
    }
    ApplyGainAndBalance(Volume, Panorama, inputs, outputs, frames, 1.0, 0.0, false);
    ApplyGainRampInPlace(Gain, outputs, frames, 1.0);
    if (!HasSideChain(inputs)) {
        modeTaken_ = false;
        return;
    }
    const bool fading = TakeMode();
    double x = 0.0, start = 0.0, step = 0.0;
    const bool held = TakeBlockRatio(x, start, step, frames);
    if (fading) {
        MixSideChainFading(inputs, outputs, frames, held ? x : start, held ? 0.0 : step, nullptr);
        return;
    }
    if (held) {
        MixSideChainConstant(inputs, outputs, frames, x);
        return;
    }
    alignas(32) float a[kPiece], b[kPiece];
    for (int32_t at = 0; at < frames; at += kPiece) {
        const int32_t n = std::min(kPiece, frames - at);
        ComputeCrossfadeRamp(mode_, start + at * step, step, n, a, b);
        MixSideChain(inputs, outputs, n, a, b, at);
    }
}

int32_t YProportion::ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                                   int32_t frames) {
    if (inputs == nullptr || outputs == nullptr || frames <= 0) {
        return 0;
    }
    if (IsSteady()) {
        if (!HasSideChain(inputs)) {
            ProcessSteady(inputs, outputs, frames);
            return 0;
        }
        // A side-chain routed again ends the plan after this block's start
        // passed it by: a modulated ratio takes its ramp and marks now.
        BeginModuleRoadBlock();
    }
    ProcessPlanned(context, inputs, outputs, frames);
    return 0;
}

void YProportion::ProcessPlanned(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                                 int32_t frames) {
    const bool sideChain = HasSideChain(inputs);
    const uint32_t changed = BeginPlan();
    // A volume and panorama standing still at neutral leave the gain to
    // make the outputs in one pass.
    const bool gainAlone = StandsNeutral(volumeBit_, changed, [&] { return HoldsAt(Volume, 1.0); }) &&
                           StandsNeutral(panoramaBit_, changed, [&] { return HoldsAt(Panorama, 0.0); });
    HeldGain gain;
    if (gainAlone) {
        gain = ApplyModuleGain(context, Gain, gainGlide_, inputs, outputs, frames);
    } else {
        ApplyVolumeAndPanorama(context, Volume, Panorama, inputs, outputs, frames, false);
        ApplyModuleGain(context, Gain, gainGlide_, outputs, outputs, frames);
    }
    if (!sideChain) {
        // Only the input gain: the next blocks are that gain alone.
        modeTaken_ = false;
        EndPlan(gainAlone, gain);
        return;
    }
    const bool fading = TakeMode();
    if (!IsMoving(Ratio)) {
        const double x = Ratio.GetModulatedValue(context, 0);
        if (fading) {
            MixSideChainFading(inputs, outputs, frames, x, 0.0, nullptr);
        } else {
            MixSideChainConstant(inputs, outputs, frames, x);
        }
        return;
    }
    MixSideChainModulated(context, inputs, outputs, frames);
}

void YProportion::MixSideChainModulated(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                                        int32_t frames) {
    YModuleScratch values(frames);
    float* positions = values.Lane(0);
    Ratio.RenderBlock(context, frames, positions);
    if (modeFade_.Active()) {
        MixSideChainFading(inputs, outputs, frames, 0.0, 0.0, positions);
        return;
    }
    ComputeCrossfadeGainsBlock(mode_, positions, frames, values.Lane(1), values.Lane(2));
    MixSideChain(inputs, outputs, frames, values.Lane(1), values.Lane(2), 0);
}

// ---------------------------------------------------------------------------
// Any number of inputs

YProportionMulti::YProportionMulti(const YPluginCreateInfo& info)
    : YProportion(info, "YProportionMulti", kVariableInputs, false) {}

void YProportionMulti::CreateParameters() {
    YProportion::CreateParameters();
    Cyclic.Define(this, "Cyclic mode"_ys, "Cyclic"_ys,
                  "<name>Cyclic mode</name> makes the the ratio switch to the first input for the maximum value. For "
                  "example, if there are 3 inputs, normally ratio of 0% would mean input 1, 50% input 2 and 100% "
                  "input 3. With this option enabled, the ratio of 0% would remain input 1, but then 33% input 2, "
                  "66% input 3 and 100% input 1."_ys,
                  false, 0, true);
}

void YProportionMulti::SetInputCount(int32_t count) {
    inputBusCount_ = std::max(count, 1);
    inputBusesUsed_ = std::max(count, 0);
    LayoutChanged();
}

int32_t YProportionMulti::InputCount() const { return std::clamp(GetInputBusesUsed(), 0, GetInputBusCount()); }

bool YProportionMulti::PassFewInputs(float* const* inputs, float* const* outputs, int32_t frames) {
    const int32_t count = inputs != nullptr ? InputCount() : 0;
    if (count >= 2) {
        return false;
    }
    if (count == 1) {
        CopyChannels(inputs, outputs, frames);
    } else {
        ClearChannels(outputs, frames);
    }
    return true;
}

void YProportionMulti::MixConstant(float* const* inputs, float* const* outputs, int32_t frames, double x) {
    const int32_t inputCount = InputCount();
    const bool cyclic = Cyclic.IsOn();
    const int32_t transitions = cyclic ? inputCount : inputCount - 1;
    const float e = float(transitions * (std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0)));
    const int32_t f = std::clamp(int32_t(e), 0, transitions);
    const double t = std::clamp(double(e - float(f)), 0.0, 1.0);
    const int32_t first = cyclic ? f % inputCount : f;
    const int32_t second = cyclic ? (f + 1) % inputCount : f + 1;
    float a = 0.0f, b = 0.0f;
    mode_ = CurrentMode();
    ComputeCrossfadeGains(mode_, t, a, b);
    for (int32_t c = 0; c < GetActiveChannelCount(); ++c) {
        const float* one = InputChannel(inputs, first, c);
        const float* two = second < inputCount ? InputChannel(inputs, second, c) : nullptr;
        // Element by element, so an output that is one of the inputs (the
        // first bus read in place) is read before it is written.
        if (one != nullptr && two != nullptr) {
            VecMix2(outputs[c], one, two, frames, b, a);
        } else if (one != nullptr || two != nullptr) {
            ipp::MulC_32f(one != nullptr ? one : two, one != nullptr ? b : a, outputs[c], frames);
        } else {
            ipp::Zero_32f(outputs[c], frames);
        }
    }
}

void YProportionMulti::SplitPositions(const float* positions, int32_t frames, bool cyclic, YCrossfadeMode mode,
                                      int32_t* whole, float* a, float* b) const {
    const int32_t transitions = cyclic ? InputCount() : InputCount() - 1;
    // The scaled positions go through b, which the gains then overwrite.
    VecClamp(b, positions, frames, 0.0f, 1.0f);
    ipp::MulC_32f_I(float(transitions), b, frames);
    VecSplitTruncate(whole, a, b, frames);
    // Held below the last transition: a position at the very end reads the
    // last pair with a fraction of 1, never a bus past the last.
    for (int32_t i = 0; i < frames; ++i) {
        if (whole[i] >= transitions) {
            whole[i] = transitions - 1;
            a[i] = 1.0f;
        } else if (whole[i] < 0) {
            whole[i] = 0;
            a[i] = 0.0f;
        }
    }
    ComputeCrossfadeGainsBlock(mode, a, frames, a, b);
}

void YProportionMulti::MixRamp(float* const* inputs, float* const* outputs, int32_t frames, const float* positions,
                               int32_t offset) {
    const int32_t inputCount = InputCount();
    frames = std::min(frames, kPiece);
    alignas(32) float a[kPiece], b[kPiece];
    alignas(32) int32_t whole[kPiece];
    mode_ = CurrentMode();
    SplitPositions(positions, frames, Cyclic.IsOn(), mode_, whole, a, b);
    for (int32_t c = 0; c < GetActiveChannelCount(); ++c) {
        float* out = outputs[c] + offset;
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t j1 = whole[i] % inputCount;
            const int32_t j2 = (whole[i] + 1) % inputCount;
            const float* one = InputChannel(inputs, j1, c);
            const float* two = InputChannel(inputs, j2, c);
            const float x1 = one != nullptr ? one[offset + i] : 0.0f;
            const float x2 = two != nullptr ? two[offset + i] : 0.0f;
            out[i] = a[i] * x2 + b[i] * x1;
        }
    }
}

void YProportionMulti::MixFading(float* const* inputs, float* const* outputs, int32_t frames, double start, double step,
                                 const float* positions) {
    const int32_t inputCount = InputCount();
    alignas(32) float x[kFadePiece], w[kFadePiece], a0[kFadePiece], b0[kFadePiece], a1[kFadePiece], b1[kFadePiece];
    alignas(32) int32_t g0[kFadePiece], g1[kFadePiece];
    for (int32_t at = 0; at < frames; at += kFadePiece) {
        const int32_t n = std::min(kFadePiece, frames - at);
        PiecePositions(x, n, at, start, step, positions);
        SplitPositions(x, n, leftCyclic_, leftMode_, g0, a0, b0);
        SplitPositions(x, n, cyclic_, mode_, g1, a1, b1);
        for (int32_t i = 0; i < n; ++i) {
            w[i] = modeFade_.WeightAt(i);
        }
        modeFade_.Advance(n);
        for (int32_t c = 0; c < GetActiveChannelCount(); ++c) {
            const auto in = [&](int32_t bus, int32_t i) {
                const float* channel = InputChannel(inputs, bus % inputCount, c);
                return channel != nullptr ? channel[at + i] : 0.0f;
            };
            float* out = outputs[c] + at;
            // Every input read before the sample is written: an output may
            // be one of the inputs.
            for (int32_t i = 0; i < n; ++i) {
                const float left = a0[i] * in(g0[i] + 1, i) + b0[i] * in(g0[i], i);
                const float now = a1[i] * in(g1[i] + 1, i) + b1[i] * in(g1[i], i);
                out[i] = left + w[i] * (now - left);
            }
        }
    }
}

void YProportionMulti::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    if (outputs == nullptr || frames <= 0 || PassFewInputs(inputs, outputs, frames)) {
        modeTaken_ = false;
        return;
    }
    const bool fading = TakeMode(Cyclic.IsOn());
    double x = 0.0, start = 0.0, step = 0.0;
    const bool held = TakeBlockRatio(x, start, step, frames);
    if (fading) {
        MixFading(inputs, outputs, frames, held ? x : start, held ? 0.0 : step, nullptr);
        return;
    }
    if (held) {
        MixConstant(inputs, outputs, frames, x);
        return;
    }
    alignas(32) float positions[kPiece];
    for (int32_t at = 0; at < frames; at += kPiece) {
        const int32_t n = std::min(kPiece, frames - at);
        VecRampFill(positions, n, start + at * step, step);
        MixRamp(inputs, outputs, n, positions, at);
    }
}

int32_t YProportionMulti::ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                                        int32_t frames) {
    if (outputs == nullptr || frames <= 0 || PassFewInputs(inputs, outputs, frames)) {
        modeTaken_ = false;
        return 0;
    }
    const bool fading = TakeMode(Cyclic.IsOn());
    if (!IsMoving(Ratio)) {
        const double x = Ratio.GetModulatedValue(context, 0);
        if (fading) {
            MixFading(inputs, outputs, frames, x, 0.0, nullptr);
        } else {
            MixConstant(inputs, outputs, frames, x);
        }
        return 0;
    }
    YModuleScratch values(frames);
    float* positions = values.Lane(0);
    Ratio.RenderBlock(context, frames, positions);
    if (fading) {
        MixFading(inputs, outputs, frames, 0.0, 0.0, positions);
        return 0;
    }
    for (int32_t at = 0; at < frames; at += kPiece) {
        MixRamp(inputs, outputs, std::min(kPiece, frames - at), positions + at, at);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Per band

YProportionMB::YProportionMB(const YPluginCreateInfo& info) : YCompanionMB(info, "YProportionMB", "Tools") {
    CreateBands<YProportion>(info);
    inputBusCount_ = 2;
    inputBusesUsed_ = 2;
}
