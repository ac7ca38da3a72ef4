#include "dsp/equalizer/YEqBandDynamics.h"

#include "core/strings/YHashedString.h"
#include "dsp/equalizer/YEqDynamicsRules.h"
#include "dsp/equalizer/YEqGraph.h"
#include "io/xml/YXmlNode.h"
#include "plugin/state/YStateKeys.h"

#include <algorithm>
#include <cmath>

namespace lh::dsp {

namespace {

// A placed band links two channels until the format says otherwise.
constexpr int32_t kPlacedGridChannels = 2;
// Grid keys join row and entry without a separator, which is unique only
// up to this many channels; larger grids separate them with '_'.
constexpr int32_t kJoinedGridKeyChannels = 11;
// The gain-shape offset and factor have no parameter; these bound them.
constexpr double kMaxShapeShift = 1.0;
constexpr double kMaxShapeScale = 4.0;
// Parameter ranges the loaded values are held to.
constexpr double kMaxDepthDb = 24.0;
constexpr double kMaxRelease = 10.0;
// A grid entry scales channel k's level in channel j's detector (its
// square weighs the power). A loaded entry lifts a channel at most as far
// as the band's level gain lifts the whole detector, +24 dB (10^(24/20)),
// so that a loud side's weighted power stays finite however many channels
// add up. A magnitude below 1e-15 (-300 dB) is silence to the detector and
// loads as 0: its square would weigh in float's denormal range. The sign
// changes nothing (the entry is squared) and is kept.
constexpr float kMaxGridEntry = 15.848932f;
constexpr float kMinGridEntry = 1e-15f;

const char* const kModeNames[kEqMeasurementModeCount] = {"Filtered compensated", "Filtered", "Entire spectrum"};
const char* const kShapeNames[kEqShapeCount] = {"Linear", "Squared", "Logarithmic"};

int32_t FindMode(const YString& text) { return FindNameNoCase(text, kModeNames, kEqMeasurementModeCount); }
int32_t FindShape(const YString& text) { return FindNameNoCase(text, kShapeNames, kEqShapeCount); }

YString GridKey(int32_t row, int32_t entry, bool separated) {
    YString key = MakeIndexedName("LinkGrid"_ys, row);
    if (separated) key.AppendChar(u'_');
    return MakeIndexedName(key, entry);
}

float LimitGridEntry(float value) {
    const float magnitude = std::fabs(value);
    if (magnitude < kMinGridEntry) return std::copysign(0.0f, value);
    if (magnitude > kMaxGridEntry) return std::copysign(kMaxGridEntry, value);
    return value;
}

void StoreGrid(YStoreContext& context, YEqLinkGrid& grid) {
    YXmlNode& node = *context.node;
    const bool separated = grid.size > kJoinedGridKeyChannels;
    for (int32_t row = 0; row < grid.size; ++row) {
        for (int32_t entry = 0; entry < grid.size; ++entry) {
            float& value = grid.At(row, entry);
            if (context.IsStoring()) {
                StoreFloatKey(context, YHashedString(GridKey(row, entry, separated)), value, 1.0f);
                continue;
            }
            // A separated key wins: an old joined one may belong to another entry.
            const YHashedString split(GridKey(row, entry, true));
            if (separated && node.HasAttribute(split)) {
                StoreFloatKey(context, split, value, 1.0f);
            } else {
                StoreFloatKey(context, YHashedString(GridKey(row, entry, separated)), value, 1.0f);
            }
            value = LimitGridEntry(value);
        }
    }
}

}  // namespace

void YEqLinkGrid::Resize(int32_t channels) {
    size = std::clamp(channels, 0, kMaxEqLinkGridChannels);
    entries.SetCount(0);
    entries.AppendRepeated(size * size, 1.0f);
}

YEqBandDynamics::YEqBandDynamics() : HighPassQ(kEqDefaultWidth), LowPassQ(kEqDefaultWidth) {
    LinkGrid.Resize(kPlacedGridChannels);
}

void YEqBandDynamics::Reset(double width) {
    Enabled = true;
    Depth = Attack = Release = Threshold = LevelGain = DetectorDelay = Transient = 0.0;
    RMSLength = PeakHold = kEqDefaultDetectorWindow;
    LinkChannels = 1.0;
    Mode = kEqFilteredCompensated;
    Shape = kEqShapeSquared;
    InputMeasurement = SideChain = BandPassEnabled = GainShapeEnabled = LinkGridEnabled = false;
    HarmonicsByFundamental = false;
    HighPass = kEqDetectorHighPassOff;
    LowPass = kEqDetectorLowPassOff;
    HighPassQ = LowPassQ = width;
    GainShapeShift = 0.0;
    GainShapeScale = 1.0;
    DynamicGainShape.SetLine(0.0, 1.0);
    LinkGrid.Resize(kPlacedGridChannels);
}

void YEqBandDynamics::CopyFrom(const YEqBandDynamics& o) {
    Enabled = o.Enabled;
    Depth = o.Depth;
    Attack = o.Attack;
    Release = o.Release;
    RMSLength = o.RMSLength;
    PeakHold = o.PeakHold;
    Threshold = o.Threshold;
    LevelGain = o.LevelGain;
    LinkChannels = o.LinkChannels;
    DetectorDelay = o.DetectorDelay;
    Transient = o.Transient;
    Mode = o.Mode;
    Shape = o.Shape;
    InputMeasurement = o.InputMeasurement;
    SideChain = o.SideChain;
    BandPassEnabled = o.BandPassEnabled;
    HighPass = o.HighPass;
    LowPass = o.LowPass;
    HighPassQ = o.HighPassQ;
    LowPassQ = o.LowPassQ;
    LinkGridEnabled = o.LinkGridEnabled;
    LinkGrid.size = o.LinkGrid.size;
    LinkGrid.entries = o.LinkGrid.entries;
    DynamicGainShape.CopyFrom(o.DynamicGainShape);
    GainShapeEnabled = o.GainShapeEnabled;
    GainShapeShift = o.GainShapeShift;
    GainShapeScale = o.GainShapeScale;
    HarmonicsByFundamental = o.HarmonicsByFundamental;
}

void YEqBandDynamics::Store(YStoreContext& context, double defaultWidth) {
    StoreFlagKey(context, "Dynamics.Enabled"_yh, Enabled, true);
    StoreDoubleKeyInRange(context, "Dynamics.Depth"_yh, Depth, 0.0, -kMaxDepthDb, kMaxDepthDb);
    StoreDoubleKeyInRange(context, "Dynamics.Attack"_yh, Attack, 0.0, 0.0, 1.0);
    StoreDoubleKeyInRange(context, "Dynamics.Release"_yh, Release, 0.0, 0.0, kMaxRelease);
    StoreDoubleKeyInRange(context, "Dynamics.RMSLength"_yh, RMSLength, kEqDefaultDetectorWindow, 0.0, 1.0);
    StoreDoubleKeyInRange(context, "Dynamics.PeakHold"_yh, PeakHold, kEqDefaultDetectorWindow, 0.0, 1.0);
    StoreDoubleKeyInRange(context, "Dynamics.Threshold"_yh, Threshold, 0.0, 0.0, 1.0);
    StoreDoubleKeyInRange(context, "Dynamics.LevelGain"_yh, LevelGain, 0.0, -kMaxDepthDb, kMaxDepthDb);
    StoreDoubleKeyInRange(context, "Dynamics.LinkChannels"_yh, LinkChannels, 1.0, 0.0, 1.0);
    StoreDoubleKeyInRange(context, "Dynamics.DetectorDelay"_yh, DetectorDelay, 0.0, 0.0, 1.0);
    StoreDoubleKeyInRange(context, "Dynamics.Transient"_yh, Transient, 0.0, 0.0, 1.0);
    // An unusable mode name is the first mode; an unusable shape name is
    // "Squared", while a missing shape is "Linear".
    StoreNamedKey(context, "Dynamics.Mode"_yh, Mode, kEqFilteredCompensated, kEqFilteredCompensated, kModeNames,
                  kEqMeasurementModeCount, FindMode);
    StoreNamedKey(context, "Dynamics.Shape"_yh, Shape, kEqShapeLinear, kEqShapeSquared, kShapeNames, kEqShapeCount,
                  FindShape);
    StoreFlagKey(context, "Dynamics.InputMeasurement"_yh, InputMeasurement, false);
    StoreFlagKey(context, "Dynamics.SideChain"_yh, SideChain, false);
    StoreFlagKey(context, "Dynamics.BandPassEnabled"_yh, BandPassEnabled, false);
    StoreDoubleKeyInRange(context, "Dynamics.HighPass"_yh, HighPass, kEqDetectorHighPassOff, kEqMinLogFrequency,
                          kEqMaxLogFrequency);
    StoreDoubleKeyInRange(context, "Dynamics.HighPassQ"_yh, HighPassQ, defaultWidth, 0.0, 1.0);
    StoreDoubleKeyInRange(context, "Dynamics.LowPass"_yh, LowPass, kEqDetectorLowPassOff, kEqMinLogFrequency,
                          kEqMaxLogFrequency);
    StoreDoubleKeyInRange(context, "Dynamics.LowPassQ"_yh, LowPassQ, defaultWidth, 0.0, 1.0);
    StoreFlagKey(context, "Dynamics.GainShapeEnabled"_yh, GainShapeEnabled, false);
    if (GainShapeEnabled) {
        StoreDoubleKeyInRange(context, "Dynamics.GainShapeShift"_yh, GainShapeShift, 0.0, -kMaxShapeShift,
                              kMaxShapeShift);
        StoreDoubleKeyInRange(context, "Dynamics.GainShapeScale"_yh, GainShapeScale, 1.0, -kMaxShapeScale,
                              kMaxShapeScale);
        YStoreContext curve = context.ForChild(context.node->GetOrAddSubItem("DynamicGainShape"_ys));
        DynamicGainShape.Store(curve);
        if (!context.IsStoring() && DynamicGainShape.GetPointCount() == 0) DynamicGainShape.SetLine(0.0, 1.0);
    }
    StoreFlagKey(context, "Dynamics.LinkGridEnabled"_yh, LinkGridEnabled, false);
    if (LinkGridEnabled) StoreGrid(context, LinkGrid);
    StoreFlagKey(context, "Dynamics.HarmonicsByFundamental"_yh, HarmonicsByFundamental, false);
}

}  // namespace lh::dsp
