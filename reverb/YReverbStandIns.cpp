// Stand-in for the globals panel's texts and value kinds until they land.
#include "reverb/YReverbModule.h"

#include "platform/ipp/Vector.h"

namespace ipp = lh::platform::ipp;

// The section is defined first, then eight parameters through DefineParameter and six switches
// through Define, each handed this module.
void YReverbModule::CreateGlobalParameters() {
    GlobalsPanel.DefineSection(this, "Globals"_ys);
    DryWet.DefineParameter(this, "Dry/Wet"_ys, "DryWet"_ys, YString());
    Predelay.DefineParameter(this, "Predelay"_ys, YString(), YString());
    // The second text is a word of its own here, while "Dry/Wet" and "Right delay" merely lose
    // their slash or space. Neither text can be derived from the other.
    EarlyLate.DefineParameter(this, "Early/late"_ys, "Reverbation"_ys, YString());
    Widening.DefineParameter(this, "Widening"_ys, YString(), YString());
    Gain.DefineParameter(this, "Gain"_ys, YString(), YString());
    Volume.DefineParameter(this, "Volume"_ys, YString(), YString());
    Panorama.DefineParameter(this, "Panorama"_ys, YString(), YString());
    RightDelay.DefineParameter(this, "Right delay"_ys, "RightDelay"_ys, YString());
    Mid.Define(this, "Mid"_ys, YString(), YString(), false, 0, true);
    Side.Define(this, "Side"_ys, YString(), YString(), false, 0, true);
    SwapLR.Define(this, "Swap L/R"_ys, "SwapLR"_ys, YString(), false, 0, true);
    Invert.Define(this, "Invert"_ys, YString(), YString(), false, 0, true);
    // Here too the second text differs from the label, and the last flag is false, unlike the
    // other five switches.
    Parallel.Define(this, "Parallel"_ys, "Topology"_ys, YString(), false, 0, false);
    GainCompensation.Define(this, "Gain compensation"_ys, "GainCompensation"_ys, YString(), true, 0, true);
}
