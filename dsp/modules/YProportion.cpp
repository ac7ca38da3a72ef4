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
// modulation's), the glide's, or the ramp start + i x step.
void PiecePositions(float* x, int32_t n, int32_t at, double start, double step, const float* positions,
                    const YSmoothFade* glide) {
    if (glide != nullptr) {
        glide->Weights(x, at, n);
    } else if (positions != nullptr) {
        std::copy(positions + at, positions + at + n, x);
    } else {
        VecRampFill(x, n, start + at * step, step);
    }
}

// A move of the ratio's position by more than this takes a glide longer
// than the shortest in proportion: end to end in 5 ms, the two inputs'
// gains swap fast enough to bend the mix more than a click's worth.
constexpr double kRatioGlideSpan = 0.5;

// The glide's length in samples for a move from `heard` to `goal`, both
// counted in hand-overs between two inputs (the whole range for two).
int32_t RatioGlideLength(int32_t shortest, double heard, double goal) {
    const double span = std::fabs(goal - heard) / kRatioGlideSpan;
    return int32_t(shortest * std::min(std::max(span, 1.0), 1.0 / kRatioGlideSpan));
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

void YProportion::Prepare() {
    YPassThroughModule::Prepare();
    modeTaken_ = false;
    ForgetModuleValues();
}

void YProportion::ClearAudioState() {
    YPassThroughModule::ClearAudioState();
    modeTaken_ = false;
    ForgetModuleValues();
}

void YProportion::ForgetModuleValues() {
    volumeGlide_.Forget();
    panGlide_.Forget();
    ratioGlide_.Forget();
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
                                     double step, const float* positions, const YSmoothFade* glide) {
    alignas(32) float x[kFadePiece], a[kFadePiece], b[kFadePiece], leftA[kFadePiece], leftB[kFadePiece];
    for (int32_t at = 0; at < frames; at += kFadePiece) {
        const int32_t n = std::min(kFadePiece, frames - at);
        PiecePositions(x, n, at, start, step, positions, glide);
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
    // The volume, panorama and mix position glide over a move as on the
    // module road; standing, each is the plug-in core's as it always was.
    if (FollowVolumeAndPanorama(false, Volume.Value().Get(), Panorama.Value().Get(), inputs, outputs, frames, [&] {
            ApplyGainAndBalance(Volume, Panorama, inputs, outputs, frames, 1.0, 0.0, false);
        })) {
        // A glide left the items' previous values behind: the core's ramp
        // from them would run the move once more.
        Volume.SyncPrevious();
        Panorama.SyncPrevious();
    }
    ApplyLevelGlide(*this, Gain, gainGlide_, kLevelGlideSeconds, outputs, outputs, frames, 1.0, false);
    if (!HasSideChain(inputs)) {
        modeTaken_ = false;
        ratioGlide_.Forget();
        return;
    }
    const bool fading = TakeMode();
    // The glide keeps what was heard; the first block after a set-up, a
    // clear or blocks without a side-chain takes the position as it stands.
    if (Ratio.GetPrevious() != Ratio.Value().Get()) {
        Ratio.SyncPrevious();
    }
    MixSideChainFollowing(inputs, outputs, frames, Ratio.Value().Get(), fading);
}

void YProportion::OnChannelsMapped(float**, float**, int32_t) {
    if (gainParameters_) {
        NoteLevelPoints(*this, Gain, gainGlide_);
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
    // A value moved to neutral glides there before its step is left out.
    // Both asked: an item left unasked while its bit was taken would keep
    // a neutral mark from an earlier plan after it moved.
    const bool volumeNeutral =
        StandsNeutral(volumeBit_, changed, [&] { return HoldsAt(Volume, 1.0) && volumeGlide_.StandsAt(1.0f); });
    const bool panoramaNeutral =
        StandsNeutral(panoramaBit_, changed, [&] { return HoldsAt(Panorama, 0.0) && panGlide_.StandsAt(0.0f); });
    const bool gainAlone = volumeNeutral && panoramaNeutral;
    HeldGain gain;
    if (gainAlone) {
        volumeGlide_.Heard(1.0f);
        panGlide_.Heard(0.0f);
        gain = ApplyModuleGain(context, Gain, gainGlide_, inputs, outputs, frames);
    } else {
        ApplyModuleVolumeAndPanorama(context, inputs, outputs, frames);
        ApplyModuleGain(context, Gain, gainGlide_, outputs, outputs, frames);
    }
    if (!sideChain) {
        // Only the input gain: the next blocks are that gain alone.
        modeTaken_ = false;
        ratioGlide_.Forget();
        EndPlan(gainAlone, gain);
        return;
    }
    const bool fading = TakeMode();
    if (!IsMoving(Ratio)) {
        MixSideChainFollowing(inputs, outputs, frames, Ratio.GetModulatedValue(context, 0), fading);
        return;
    }
    ratioGlide_.Forget();
    MixSideChainModulated(context, inputs, outputs, frames);
}

void YProportion::MixSideChainFollowing(float* const* inputs, float* const* outputs, int32_t frames, double x,
                                        bool fading) {
    // The length counts only for a move: a standing block leaves it unmade.
    const bool moved = float(x) != ratioGlide_.level.to;
    const int32_t length = moved ? RatioGlideLength(LevelGlideSamples(), ratioGlide_.level.Weight(), x) : 0;
    if (ratioGlide_.FollowValue(x, frames, length)) {
        MixSideChainGliding(inputs, outputs, frames);
    } else if (fading) {
        MixSideChainFading(inputs, outputs, frames, x, 0.0, nullptr);
    } else {
        MixSideChainConstant(inputs, outputs, frames, x);
    }
    ratioGlide_.Advance(frames);
}

void YProportion::ApplyModuleVolumeAndPanorama(const YProcessingContext* context, const float* const* inputs,
                                               float* const* outputs, int32_t frames) {
    const bool moving = IsMoving(Volume) || IsMoving(Panorama);
    const double v = moving ? 0.0 : Volume.GetModulatedValue(context, 0);
    const double position = moving ? 0.0 : Panorama.GetModulatedValue(context, 0);
    FollowVolumeAndPanorama(moving, v, position, inputs, outputs, frames,
                            [&] { ApplyVolumeAndPanorama(context, Volume, Panorama, inputs, outputs, frames, false); });
}

template <class Standing>
bool YProportion::FollowVolumeAndPanorama(bool moving, double volume, double position, const float* const* inputs,
                                          float* const* outputs, int32_t frames, Standing&& standing) {
    const bool stereo = GetActiveChannelCount() == 2;
    bool volumeGlides = false, panGlides = false;
    if (!moving) {
        const int32_t minimum = LevelGlideSamples();
        volumeGlides = volumeGlide_.FollowValue(volume * volume, frames, minimum);
        panGlides = stereo && FollowPanorama(position, frames, minimum);
    }
    if (!volumeGlides && !panGlides) {
        // Standing (or modulated): the levels as they always were.
        standing();
    } else if (!stereo) {
        volumeGlide_.ApplyChannels(inputs, outputs, GetActiveChannelCount(), frames, false);
    } else {
        GlideVolumeAndPanorama(inputs, outputs, frames);
    }
    if (moving) {
        volumeGlide_.Forget();
        panGlide_.Forget();
        return false;
    }
    volumeGlide_.Advance(frames);
    if (stereo) {
        panGlide_.Advance(frames);
    } else {
        panGlide_.Forget();
    }
    return volumeGlides || panGlides;
}

bool YProportion::FollowPanorama(double position, int32_t frames, int32_t minimum) {
    return panGlide_.FollowAcross(position, 0.0, frames, minimum);
}

void YProportion::GlideVolumeAndPanorama(const float* const* inputs, float* const* outputs, int32_t frames) {
    alignas(32) float gains[kFadePiece], pans[kFadePiece];
    for (int32_t at = 0; at < frames; at += kFadePiece) {
        const int32_t n = std::min(kFadePiece, frames - at);
        volumeGlide_.level.Weights(gains, at, n);
        panGlide_.level.Weights(pans, at, n);
        const float* inL = inputs[0] + at;
        const float* inR = inputs[1] + at;
        float* outL = outputs[0] + at;
        float* outR = outputs[1] + at;
        // As the plug-in core pans per sample: the attenuated side carried
        // over to the other, both inputs read before either output.
        for (int32_t i = 0; i < n; ++i) {
            const float l = inL[i], r = inR[i], g = gains[i], p = pans[i];
            if (p >= 0.0f) {
                outL[i] = (1.0f - p) * g * l;
                outR[i] = g * r + p * g * l;
            } else {
                outL[i] = g * l + -p * g * r;
                outR[i] = (p + 1.0f) * g * r;
            }
        }
    }
}

void YProportion::MixSideChainModulated(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                                        int32_t frames) {
    YModuleScratch values(frames);
    Ratio.RenderBlock(context, frames, values.Lane(0));
    MixSideChainAt(inputs, outputs, frames, values);
}

void YProportion::MixSideChainGliding(float* const* inputs, float* const* outputs, int32_t frames) {
    if (modeFade_.Active()) {
        MixSideChainFading(inputs, outputs, frames, 0.0, 0.0, nullptr, &ratioGlide_.level);
        return;
    }
    // In pieces on the stack: the block road's blocks have any length.
    alignas(32) float x[kFadePiece], a[kFadePiece], b[kFadePiece];
    for (int32_t at = 0; at < frames; at += kFadePiece) {
        const int32_t n = std::min(kFadePiece, frames - at);
        ratioGlide_.level.Weights(x, at, n);
        ComputeCrossfadeGainsBlock(mode_, x, n, a, b);
        MixSideChain(inputs, outputs, n, a, b, at);
    }
}

void YProportion::MixSideChainAt(float* const* inputs, float* const* outputs, int32_t frames, YModuleScratch& values) {
    const float* positions = values.Lane(0);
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
                                 const float* positions, const YSmoothFade* glide) {
    const int32_t inputCount = InputCount();
    alignas(32) float x[kFadePiece], w[kFadePiece], a0[kFadePiece], b0[kFadePiece], a1[kFadePiece], b1[kFadePiece];
    alignas(32) int32_t g0[kFadePiece], g1[kFadePiece];
    for (int32_t at = 0; at < frames; at += kFadePiece) {
        const int32_t n = std::min(kFadePiece, frames - at);
        PiecePositions(x, n, at, start, step, positions, glide);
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
        ratioGlide_.Forget();
        return;
    }
    const bool fading = TakeMode(Cyclic.IsOn());
    // As on the module road: the first block after a set-up, a clear or
    // blocks with fewer inputs takes the position as it stands.
    if (Ratio.GetPrevious() != Ratio.Value().Get()) {
        Ratio.SyncPrevious();
    }
    MixFollowing(inputs, outputs, frames, Ratio.Value().Get(), fading);
}

int32_t YProportionMulti::ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                                        int32_t frames) {
    if (outputs == nullptr || frames <= 0 || PassFewInputs(inputs, outputs, frames)) {
        modeTaken_ = false;
        ratioGlide_.Forget();
        return 0;
    }
    const bool fading = TakeMode(Cyclic.IsOn());
    if (!IsMoving(Ratio)) {
        MixFollowing(inputs, outputs, frames, Ratio.GetModulatedValue(context, 0), fading);
        return 0;
    }
    ratioGlide_.Forget();
    YModuleScratch values(frames);
    Ratio.RenderBlock(context, frames, values.Lane(0));
    MixAt(inputs, outputs, frames, values.Lane(0), fading);
    return 0;
}

void YProportionMulti::MixAt(float* const* inputs, float* const* outputs, int32_t frames, const float* positions,
                             bool fading) {
    if (fading) {
        MixFading(inputs, outputs, frames, 0.0, 0.0, positions);
        return;
    }
    for (int32_t at = 0; at < frames; at += kPiece) {
        MixRamp(inputs, outputs, std::min(kPiece, frames - at), positions + at, at);
    }
}

void YProportionMulti::MixFollowing(float* const* inputs, float* const* outputs, int32_t frames, double x,
                                    bool fading) {
    if (!FollowRatio(x, frames)) {
        if (fading) {
            MixFading(inputs, outputs, frames, x, 0.0, nullptr);
        } else {
            MixConstant(inputs, outputs, frames, x);
        }
    } else if (fading) {
        MixFading(inputs, outputs, frames, 0.0, 0.0, nullptr, &ratioGlide_.level);
    } else {
        // In pieces on the stack: the block road's blocks have any length.
        alignas(32) float positions[kPiece];
        for (int32_t at = 0; at < frames; at += kPiece) {
            const int32_t n = std::min(kPiece, frames - at);
            ratioGlide_.level.Weights(positions, at, n);
            MixRamp(inputs, outputs, n, positions, at);
        }
    }
    ratioGlide_.Advance(frames);
}

bool YProportionMulti::FollowRatio(double x, int32_t frames) {
    // Where two neighbouring buses hand over (bus k alone), the curves'
    // gains turn a corner: a move past one glides there first, arrives
    // flat, and sets off again on the next block.
    const int32_t transitions = Cyclic.IsOn() ? InputCount() : InputCount() - 1;
    const double goal = (std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0)) * transitions;
    const double heard = double(ratioGlide_.level.Weight()) * transitions;
    double target = goal;
    if (ratioGlide_.taken && transitions > 1) {
        // A glide that arrived at a hand-over stands within rounding of it.
        constexpr double kAt = 1e-5;
        const double next = goal > heard ? std::floor(heard + kAt) + 1.0 : std::ceil(heard - kAt) - 1.0;
        if ((next - heard) * (goal - next) > 0.0) {
            target = next;
        }
    }
    const int32_t length = RatioGlideLength(LevelGlideSamples(), heard, target);
    return ratioGlide_.FollowValue(target / transitions, frames, length);
}

// ---------------------------------------------------------------------------
// Per band

YProportionMB::YProportionMB(const YPluginCreateInfo& info) : YCompanionMB(info, "YProportionMB", "Tools") {
    CreateBands<YProportion>(info);
    inputBusCount_ = 2;
    inputBusesUsed_ = 2;
}
