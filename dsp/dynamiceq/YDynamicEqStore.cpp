// The dynamic equaliser's settings: its bands with their dynamics, and the
// graph node that holds them with the areas and the cut pair.
#include "core/containers/YNameList.h"
#include "core/strings/YHashedString.h"
#include "dsp/dynamiceq/YDynamicEq.h"
#include "dsp/equalizer/YSideChainEq.h"
#include "io/xml/YXmlNode.h"
#include "plugin/state/YStateKeys.h"

namespace lh::dsp {

namespace {

constexpr int32_t kDefaultOrder = 5;
constexpr int32_t kMaxOrder = 9;  // the last Butterworth row

const char* const kTypeNames[kEqBandTypeCount] = {"Peak",       "PeakAnalog",  "BandShelfHO", "BandShelfOrderHO",
                                                  "LowShelfHO", "HighShelfHO", "LowShelf",    "HighShelf",
                                                  "LowSlope",   "HighSlope",   "BandPass",    "Notch",
                                                  "LowPass",    "HighPass",    "AllPass"};
const YNameList<kEqBandTypeCount> kTypes(kTypeNames);

const char* TypeName(int32_t type) { return kTypes.NameAt(type); }
int32_t FindType(const YString& name) { return kTypes.Find(name); }

}  // namespace

void YDynamicEqBand::Store(YStoreContext& context) {
    StoreBand(context, StoreForm{kEqBandTypeCount, TypeName, FindType, kDefaultOrder, kMaxOrder});
    StoreHarmonicFlags(context);
    Dynamics.Store(context, kEqDefaultWidth);
    if (!context.IsStoring()) CopyToApplied();
}

void YDynamicEq::StoreGraph(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (!context.IsStoring()) {
        EnsureBands(bandCount, true);
        for (YEqBand* band : bandList.bands) band->enabled = 0;
    }
    YStoreContext graph = context.ForChild(node.GetOrAddSubItem("Graph"_ys));
    bandList.Store(graph);
    YStoreContext layer = context.ForChild(node.GetOrAddSubItem("Areas"_ys));
    areas.Store(layer);
    EnsureBands(bandCount, false);
    StoreBoolKey(context, "AutoListenEnabled"_yh, autoListenEnabled, false);
    StoreEqPassPair(context, highPassF, highPassType, lowPassF, lowPassType);
    if (!context.IsStoring()) {
        CopyBandsToApplied();
        MarkDesignPending();
    }
}

}  // namespace lh::dsp
