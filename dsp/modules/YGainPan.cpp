#include "dsp/modules/YGainPan.h"

#include "dsp/modules/YModuleTexts.h"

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
    // The processing reads every value each block: setting one marks
    // nothing changed.
    for (YParameterItem* item : {static_cast<YParameterItem*>(&Volume), static_cast<YParameterItem*>(&Gain),
                                 static_cast<YParameterItem*>(&Panorama), static_cast<YParameterItem*>(&PanoramaLaw),
                                 static_cast<YParameterItem*>(&GainLeft), static_cast<YParameterItem*>(&GainRight),
                                 static_cast<YParameterItem*>(&Widening)}) {
        item->ChangeFlags(0, 0, YParameterItem::kMarksOwner);
    }
    for (YTypedParameterItem* item :
         {static_cast<YTypedParameterItem*>(&Volume), static_cast<YTypedParameterItem*>(&Gain),
          static_cast<YTypedParameterItem*>(&Panorama), static_cast<YTypedParameterItem*>(&PanoramaLaw),
          static_cast<YTypedParameterItem*>(&Widening)}) {
        AddModuleRoadItem(*item);
    }
}

void YGainPan::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    if (inputs == nullptr || outputs == nullptr || frames <= 0) {
        YPassThroughModule::ProcessBasicPlugin(inputs, outputs, frames);
        return;
    }
    ApplyGainRamp(Gain, inputs, outputs, frames, 1.0, false);
    ApplyGainRampInPlace(Volume, outputs, frames, 1.0);
    ApplyGainRampChannel(GainLeft, outputs[0], outputs[0], frames, 1.0, false);
    if (GetActiveChannelCount() >= 2) {
        ApplyGainRampChannel(GainRight, outputs[1], outputs[1], frames, 1.0, false);
        ApplyBalanceWithLaw(Panorama, PanoramaLaw, outputs[0], outputs[1], outputs[0], outputs[1], frames, false);
        ApplyStereoRamp(Widening, outputs, frames, true);
    }
}

int32_t YGainPan::ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                                int32_t frames) {
    if (inputs == nullptr || outputs == nullptr || frames <= 0) {
        return 0;
    }
    ApplyGainParameter(context, Gain, frames, 1.0, inputs, outputs, GetActiveChannelCount());
    ApplySquaredGainParameter(context, Volume, outputs, outputs, frames, false);
    ApplyPanorama(context, Panorama, PanoramaLaw, outputs, outputs, frames, false);
    ApplyGainRampChannel(GainLeft, outputs[0], outputs[0], frames, 1.0, false);
    if (GetActiveChannelCount() >= 2) {
        ApplyGainRampChannel(GainRight, outputs[1], outputs[1], frames, 1.0, false);
        ApplyStereoWidth(context, Widening, outputs, frames);
    }
    return 0;
}
