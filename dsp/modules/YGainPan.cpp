#include "dsp/modules/YGainPan.h"

#include <algorithm>
#include <cmath>

#include "dsp/modules/YModuleTexts.h"
#include "plugin/core/YMixSupport.h"

namespace {

constexpr double kUnchanged = 1e-10;

// Standing still at a value: no modulation moves it, and it is that value.
bool IsNeutral(const YTypedParameterItem& item, double neutral) {
    return !(item.IsModulated() && item.GetModulator() != nullptr) &&
           std::fabs(item.Value().Get() - neutral) < kUnchanged;
}

// A channel's own gain standing at 0 dB, with no ramp to run.
bool HoldsUnity(const YGainParameterItem& gain) {
    return std::fabs(gain.GetTarget()) < kUnchanged && std::fabs(gain.GetPrevious()) < kUnchanged;
}

// A channel's own gain, ramped when it changed and gliding over a move at
// short blocks; nothing at a steady 0 dB (false).
bool ApplyChannelGain(const YAudioPlugin& module, YGainParameterItem& gain, YLevelGlide& glide, float* channel,
                      int32_t frames) {
    if (HoldsUnity(gain) && !glide.level.Active()) {
        return false;
    }
    ApplyChannelLevelGlide(module, gain, glide, YPassThroughModule::kLevelGlideSeconds, channel, frames);
    return true;
}

// The block road's width law: the plain width's gains made equal in power,
// as the plug-in core's width ramp makes them.
void EqualPowerWidthGains(double c, double& same, double& cross) {
    const double w = c + 1.0;
    const double scale = 0.5 / std::sqrt(0.5 * w * w + 0.5);
    same = (1.0 + w) * scale;
    cross = (1.0 - w) * scale;
}

// Whether the glide stands at `value` already (nearly every block): no
// follow's work to tell that it does not move.
bool StandsAlready(const YLevelGlide& glide, double value) {
    return glide.taken && glide.StandsAt(static_cast<float>(value));
}

// A block road value whose moves glide: a host's move (`moved`, the item's
// ramp from the value before) glides from the value heard; a value set
// directly since the value last followed is taken at once.
void TakeBlockValue(bool moved, double value, YLevelGlide& glide, double& followed) {
    if (!moved && value != followed) {
        glide.Forget();
    }
    followed = value;
}

// TakeBlockValue for an item whose ramp the plug-in core's balance and width
// take: the ramp is used up (the glide makes the move), and the value is
// returned.
double TakeBlockValue(YTypedParameterItem& item, YLevelGlide& glide, double& followed) {
    const double value = item.Value().Get();
    const bool moved = std::fabs(value - item.GetPrevious()) >= kUnchanged;
    if (moved) {
        item.SyncPrevious();
    }
    TakeBlockValue(moved, value, glide, followed);
    return value;
}

}  // namespace

YGainPan::YGainPan(const YPluginCreateInfo& info) : YPassThroughModule(info, "YGainPan", "Filter", 1) {}

void YGainPan::CreateParameters() {
    YPassThroughModule::CreateParameters();
    using lh::modules::Help;
    Volume.DefineParameter(this, "Volume"_ys, YString(), "<name>Volume</name> controls the output level."_ys);
    Volume.Value().SetIncrements(0.00025, 0.0025);
    Gain.DefineParameter(this, "Gain"_ys, YString(), "<name>Output gain</name> defines the output gain."_ys);
    Gain.SetAlternativeName("Output"_ys);
    Panorama.DefineParameter(this, "Panorama"_ys, YString(), "<name>Panorama</name> defines the output panorama."_ys);
    Panorama.Value().SetIncrements(0.0005, 0.005);
    PanoramaLaw.DefineParameter(this, "Panorama law"_ys, "PanoramaLaw"_ys, Help("P_PanLaw"));
    GainLeft.DefineParameter(this, "Gain left"_ys, "GainLeft"_ys,
                             "<name>Gain left</name> defines the output volume adjustment for the left channel."_ys);
    GainRight.DefineParameter(this, "Gain right"_ys, "GainRight"_ys,
                              "<name>Gain right</name> defines the output volume adjustment for the right channel."_ys);
    Widening.DefineParameter(this, "Widening"_ys, YString(), Help("P_Widening"));
    // Every item marks the module when it changes (the default), which
    // ends the module road's steady plan; there is nothing else to update.
    ReadsParametersPerBlock();
    // A moving gain changes every block; the steps whose items stand
    // neutral and did not change are not read again.
    volumeBit_ = AddModuleRoadItem(Volume);
    // The steady plan follows the output gain's target itself.
    AddPlannedGain(Gain, gainGlide_);
    panoramaBit_ = AddModuleRoadItem(Panorama);
    // The law acts only through a panorama off centre, which reads it.
    AddModuleRoadItem(PanoramaLaw);
    wideningBit_ = AddModuleRoadItem(Widening);
    leftBit_ = WatchItem(GainLeft);
    rightBit_ = WatchItem(GainRight);
}

void YGainPan::Prepare() {
    YPassThroughModule::Prepare();
    lawTaken_ = false;
    ForgetModuleValues();
}

void YGainPan::ClearAudioState() {
    YPassThroughModule::ClearAudioState();
    lawTaken_ = false;
    ForgetModuleValues();
}

void YGainPan::ForgetModuleValues() {
    volumeGlide_.Forget();
    panGlide_.Forget();
    widthGlide_.Forget();
}

bool YGainPan::TakeLaw(double law) {
    if (!lawTaken_) {
        lawTaken_ = true;
        lawDb_ = law;
        lawFade_.Hold(1.0f);
        return false;
    }
    if (std::fabs(law - lawDb_) >= kUnchanged) {
        const double level = PanLawLevel(law);
        if (!lawFade_.Active()) {
            // The level the last law stood at, made only now that it moves.
            lawFrom_ = lawTo_ = PanLawLevel(lawDb_);
        }
        lawDb_ = law;
        // From the level heard now, setting off with its change a sample,
        // so that a fade turned round has no corner.
        const double now = lawFrom_ + double(lawFade_.Weight()) * (lawTo_ - lawFrom_);
        const double change = double(lawFade_.Slope()) * (lawTo_ - lawFrom_);
        const double rate = GetSampleRate() > 0.0 ? GetSampleRate() : 44100.0;
        lawFrom_ = now;
        lawTo_ = level;
        const double span = level - now;
        lawFade_.Start(0.0f, 1.0f, std::max(1, int32_t(std::lround(kLawFadeSeconds * rate))),
                       std::fabs(span) > 1e-9 ? float(change / span) : 0.0f);
    }
    return lawFade_.Active();
}

void YGainPan::PanFading(float* left, float* right, int32_t frames, const float* positions, double position,
                         const YSmoothFade* glide) {
    for (int32_t i = 0; i < frames; ++i) {
        const double law = lawFrom_ + double(lawFade_.WeightAt(i)) * (lawTo_ - lawFrom_);
        const double h = glide != nullptr       ? double(glide->WeightAt(i))
                         : positions != nullptr ? double(positions[i])
                                                : position;
        lh::mix::PanSample(left[i], right[i], h, law, left[i], right[i]);
    }
    lawFade_.Advance(frames);
}

void YGainPan::PanFollowingFading(double position, float* const* channels, int32_t frames) {
    if (!StandsAlready(panGlide_, position) && panGlide_.FollowAcross(position, 0.0, frames, LevelGlideSamples())) {
        PanFading(channels[0], channels[1], frames, nullptr, 0.0, &panGlide_.level);
    } else {
        PanFading(channels[0], channels[1], frames, nullptr, position, nullptr);
    }
    panGlide_.Advance(frames);
}

void YGainPan::PanModuleFading(const YProcessingContext* context, float* const* channels, int32_t frames) {
    if (lh::mix::IsMoving(Panorama)) {
        YModuleScratch values(frames);
        Panorama.RenderBlock(context, frames, values.Lane(0));
        PanFading(channels[0], channels[1], frames, values.Lane(0), 0.0, nullptr);
        panGlide_.Forget();
        return;
    }
    PanFollowingFading(Panorama.GetModulatedValue(context, 0), channels, frames);
}

template <class Standing>
void YGainPan::FollowVolume(double level, float* const* outputs, int32_t frames, Standing&& standing) {
    if (!StandsAlready(volumeGlide_, level) && volumeGlide_.FollowValue(level, frames, LevelGlideSamples())) {
        volumeGlide_.ApplyChannels(outputs, outputs, GetActiveChannelCount(), frames, false);
    } else {
        // Standing: the level as it always was.
        standing();
    }
    volumeGlide_.Advance(frames);
}

template <class Law, class Standing>
void YGainPan::FollowPanorama(double position, Law&& law, float* const* outputs, int32_t frames, Standing&& standing) {
    if (!StandsAlready(panGlide_, position) && panGlide_.FollowAcross(position, 0.0, frames, LevelGlideSamples())) {
        const double k = law();
        float* left = outputs[0];
        float* right = outputs[1];
        for (int32_t i = 0; i < frames; ++i) {
            lh::mix::PanSample(left[i], right[i], double(panGlide_.level.WeightAt(i)), k, left[i], right[i]);
        }
    } else {
        standing();
    }
    panGlide_.Advance(frames);
}

template <class Standing>
void YGainPan::FollowWidth(double width, void (*gains)(double, double&, double&), float* const* outputs, int32_t frames,
                           Standing&& standing) {
    if (!StandsAlready(widthGlide_, width) && widthGlide_.FollowAcross(width, 0.0, frames, LevelGlideSamples())) {
        float* left = outputs[0];
        float* right = outputs[1];
        for (int32_t i = 0; i < frames; ++i) {
            double same = 1.0, cross = 0.0;
            gains(double(widthGlide_.level.WeightAt(i)), same, cross);
            const double a = left[i];
            const double b = right[i];
            left[i] = float(same * a + cross * b);
            right[i] = float(cross * a + same * b);
        }
    } else {
        standing();
    }
    widthGlide_.Advance(frames);
}

void YGainPan::ApplyModuleVolume(const YProcessingContext* context, float* const* outputs, int32_t frames) {
    const auto standing = [&] { ApplySquaredGainParameter(context, Volume, outputs, outputs, frames, false); };
    if (lh::mix::IsMoving(Volume)) {
        standing();
        volumeGlide_.Forget();
        return;
    }
    const double v = Volume.GetModulatedValue(context, 0);
    FollowVolume(v * v, outputs, frames, standing);
}

void YGainPan::ApplyModulePanorama(const YProcessingContext* context, float* const* outputs, int32_t frames) {
    const auto standing = [&] { ApplyPanorama(context, Panorama, PanoramaLaw, outputs, outputs, frames, false); };
    if (lh::mix::IsMoving(Panorama) || GetActiveChannelCount() != 2) {
        standing();
        panGlide_.Forget();
        return;
    }
    FollowPanorama(
        Panorama.GetModulatedValue(context, 0), [&] { return PanLawLevel(PanoramaLaw.GetModulatedValue(context, 0)); },
        outputs, frames, standing);
}

void YGainPan::ApplyModuleWidth(const YProcessingContext* context, float* const* outputs, int32_t frames) {
    const auto standing = [&] { ApplyStereoWidth(context, Widening, outputs, frames); };
    if (lh::mix::IsMoving(Widening)) {
        standing();
        widthGlide_.Forget();
        return;
    }
    FollowWidth(Widening.GetModulatedValue(context, 0), &StereoWidthGains, outputs, frames, standing);
}

void YGainPan::ApplyBlockVolume(float* const* outputs, int32_t frames) {
    if (volumeGlide_.points) {
        // A host's points inside the block: the item's own ramps to them,
        // piece by piece, where they are due. The block after takes the
        // level where they left it.
        ApplyLevelGlide(*this, Volume, volumeGlide_, kLevelGlideSeconds, outputs, outputs, frames, 1.0, false);
        volumeGlide_.Forget();
        return;
    }
    double start = 0.0, step = 0.0;
    const bool moved = Volume.GetBlockRamp(frames, start, step, 1.0);
    const double t = Volume.GetTarget();
    const double level = t * t;
    TakeBlockValue(moved, level, volumeGlide_, volumeFollowed_);
    FollowVolume(level, outputs, frames, [&] { ApplyGainSegments(outputs, outputs, frames, level, 0.0); });
}

void YGainPan::ApplyBlockPanoramaAndWidth(float* const* outputs, int32_t frames) {
    // The plain balance takes its position within -1 to 1.
    const double h = std::clamp(TakeBlockValue(Panorama, panGlide_, panFollowed_), -1.0, 1.0);
    if (TakeLaw(PanoramaLaw.Value().Get())) {
        PanFollowingFading(h, outputs, frames);
    } else {
        FollowPanorama(
            h, [&] { return PanLawLevel(PanoramaLaw.Value().Get()); }, outputs, frames,
            [&] {
                ApplyBalanceWithLaw(Panorama, PanoramaLaw, outputs[0], outputs[1], outputs[0], outputs[1], frames,
                                    false);
            });
    }
    const double width = TakeBlockValue(Widening, widthGlide_, widthFollowed_);
    FollowWidth(width, &EqualPowerWidthGains, outputs, frames,
                [&] { ApplyStereoRamp(Widening, outputs, frames, true); });
}

void YGainPan::OnChannelsMapped(float**, float**, int32_t) {
    NoteLevelPoints(*this, Gain, gainGlide_);
    NoteLevelPoints(*this, Volume, volumeGlide_);
}

void YGainPan::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    if (inputs == nullptr || outputs == nullptr || frames <= 0) {
        YPassThroughModule::ProcessBasicPlugin(inputs, outputs, frames);
        return;
    }
    ApplyLevelGlide(*this, Gain, gainGlide_, kLevelGlideSeconds, inputs, outputs, frames, 1.0, false);
    ApplyBlockVolume(outputs, frames);
    ApplyChannelGain(*this, GainLeft, leftGlide_, outputs[0], frames);
    if (GetActiveChannelCount() >= 2) {
        ApplyChannelGain(*this, GainRight, rightGlide_, outputs[1], frames);
        ApplyBlockPanoramaAndWidth(outputs, frames);
    } else {
        // The next block on two channels takes them as they stand.
        lawTaken_ = false;
        panGlide_.Forget();
        widthGlide_.Forget();
    }
}

int32_t YGainPan::ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                                int32_t frames) {
    if (inputs == nullptr || outputs == nullptr || frames <= 0) {
        return 0;
    }
    if (IsSteady()) {
        ProcessSteady(inputs, outputs, frames);
        return 0;
    }
    ProcessPlanned(context, inputs, outputs, frames);
    return 0;
}

void YGainPan::ProcessPlanned(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                              int32_t frames) {
    const uint32_t changed = BeginPlan();
    // Steps whose items stand still at their neutral value are left out:
    // each would be a pass over the block that changes nothing.
    const HeldGain gain = ApplyModuleGain(context, Gain, gainGlide_, inputs, outputs, frames);
    // A value moved to neutral glides there before its step is left out.
    const bool volume =
        !StandsNeutral(volumeBit_, changed, [&] { return IsNeutral(Volume, 1.0) && volumeGlide_.StandsAt(1.0f); });
    if (volume) {
        ApplyModuleVolume(context, outputs, frames);
    } else {
        volumeGlide_.Heard(1.0f);
    }
    const bool panorama =
        !StandsNeutral(panoramaBit_, changed, [&] { return IsNeutral(Panorama, 0.0) && panGlide_.StandsAt(0.0f); });
    // The law is heard only through a panorama off centre on two channels:
    // elsewhere the next block that pans takes it as it stands.
    const bool panned = panorama && GetActiveChannelCount() == 2;
    if (panned && TakeLaw(PanoramaLaw.GetModulatedValue(context, 0))) {
        PanModuleFading(context, outputs, frames);
    } else if (panorama) {
        ApplyModulePanorama(context, outputs, frames);
    } else {
        panGlide_.Heard(0.0f);
    }
    lawTaken_ = lawTaken_ && panned;
    bool channelGains = !StandsNeutral(leftBit_, changed, [&] {
        return HoldsUnity(GainLeft) && !leftGlide_.level.Active();
    }) && ApplyChannelGain(*this, GainLeft, leftGlide_, outputs[0], frames);
    bool widening = false;
    if (GetActiveChannelCount() >= 2) {
        channelGains |= !StandsNeutral(rightBit_, changed, [&] {
            return HoldsUnity(GainRight) && !rightGlide_.level.Active();
        }) && ApplyChannelGain(*this, GainRight, rightGlide_, outputs[1], frames);
        widening = !StandsNeutral(wideningBit_, changed,
                                  [&] { return IsNeutral(Widening, 0.0) && widthGlide_.StandsAt(0.0f); });
        if (widening) {
            ApplyModuleWidth(context, outputs, frames);
        } else {
            widthGlide_.Heard(0.0f);
        }
    }
    // Only the output gain left: the next blocks are that gain alone.
    EndPlan(!volume && !panorama && !channelGains && !widening, gain);
}
