// The module's globals panel: Dry/Wet, predelay, the early/late balance,
// the output stage and the switches of the mixing topology, with Mid and
// Side kept exclusive.
#include "reverb/YReverbModule.h"

void YReverbModule::CreateGlobalParameters() {
    GlobalsPanel.DefineSection(this, "Globals"_ys);
    GlobalsPanel.SetInfo("<name>Globals panel</name> contains basic audio processing features."_ys);
    DryWet.DefineParameter(this, "Dry/Wet"_ys, "DryWet"_ys, YString());
    Predelay.DefineParameter(this, "Predelay"_ys, YString(), YString());
    EarlyLate.DefineParameter(this, "Early/late"_ys, "Reverbation"_ys, YString());
    Widening.DefineParameter(this, "Widening"_ys, YString(), YString());
    Gain.DefineParameter(this, "Gain"_ys, YString(),
                         "<name>Output gain</name> defines the gain performed on the reverberation signal."_ys);
    Volume.DefineParameter(this, "Volume"_ys, YString(),
                           "<name>Volume</name> defines the gain performed on the reverberation signal."_ys);
    Panorama.DefineParameter(this, "Panorama"_ys, YString(),
                             "<name>Panorama</name> defines the panorama applied to the reverberation signal."_ys);
    RightDelay.DefineParameter(this, "Right delay"_ys, "RightDelay"_ys, YString());
    Mid.Define(this, "Mid"_ys, YString(), YString(), false, 0, true);
    Side.Define(this, "Side"_ys, YString(),
                "<name>Side</name> button lets you audition the side from the reverberation signal only, that is "
                "the stereo part of the output."_ys,
                false, 0, true);
    SwapLR.Define(this, "Swap L/R"_ys, "SwapLR"_ys, YString(), false, 0, true);
    Invert.Define(this, "Invert"_ys, YString(), YString(), false, 0, true);
    Parallel.Define(this, "Parallel"_ys, "Topology"_ys, YString(), false, 0, false);
    GainCompensation.Define(this, "Gain compensation"_ys, "GainCompensation"_ys, YString(), true, 0, true);
    // Connected only after both switches are defined, since each handler reads and may change the
    // other switch.
    Mid.ChangeEvent().Connect(this, &YReverbModule::OnMidChanged);
    Side.ChangeEvent().Connect(this, &YReverbModule::OnSideChanged);
}

// Runs on a change of Mid in either direction without reading Mid. While the pair is exclusive,
// Side is already off when Mid goes off, so that call changes nothing.
void YReverbModule::OnMidChanged(YEventPayload*) { ExcludeSwitch(Side); }

void YReverbModule::OnSideChanged(YEventPayload*) { ExcludeSwitch(Mid); }

// Turns the other switch off if it is on. With Side on and Mid just switched on, the guard goes 0
// to 1 and Side is set to 0.0 and announced; OnSideChanged then finds 1 and returns, so Mid stays
// on.
void YReverbModule::ExcludeSwitch(YSwitchParameterItem& other) {
    // The strong form matters: a weak exchange may fail with the guard at 0, and both switches
    // would stay on.
    int32_t expected = 0;
    // The other handler is running: the switch it turned off calls here.
    if (!midSideGuard_.compare_exchange_strong(expected, 1)) return;
    if (other.IsOn()) {
        try {
            // The value is already 0.0 when the announcement goes out.
            other.SetNormalizedQuiet(0.0);
            other.AnnounceValue(true, false, true);
        } catch (...) {
            // A guard left at 1 would make later calls return early and end the exclusion.
            midSideGuard_.store(0);
            throw;
        }
    }
    midSideGuard_.store(0);
}
