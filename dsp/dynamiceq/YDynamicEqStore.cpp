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

// StoreBand receives both orders through the StoreForm built in YDynamicEqBand::Store, so this
// pair is the one place where they are set for these bands.
constexpr int32_t kDefaultOrder = 5;
constexpr int32_t kMaxOrder = 9;  // the last Butterworth row

// The position of a name is the band type's number, and kTypes translates both ways between the
// two. Moving a name changes what its stored text means. If kEqBandTypeCount grows without a name
// being added here, the array still compiles but ends in a null pointer.
const char* const kTypeNames[kEqBandTypeCount] = {"Peak",       "PeakAnalog",  "BandShelfHO", "BandShelfOrderHO",
                                                  "LowShelfHO", "HighShelfHO", "LowShelf",    "HighShelf",
                                                  "LowSlope",   "HighSlope",   "BandPass",    "Notch",
                                                  "LowPass",    "HighPass",    "AllPass"};
const YNameList<kEqBandTypeCount> kTypes(kTypeNames);

const char* TypeName(int32_t type) { return kTypes.NameAt(type); }
int32_t FindType(const YString& name) { return kTypes.Find(name); }

}  // namespace

// One function serves both directions, so every field handled here is written and read in the same
// order.
void YDynamicEqBand::Store(YStoreContext& context) {
    StoreBand(context, StoreForm{kEqBandTypeCount, TypeName, FindType, kDefaultOrder, kMaxOrder});
    StoreHarmonicFlags(context);
    Dynamics.Store(context, kEqDefaultWidth);
    // A load has just replaced the settings, so the applied copy has to follow them. Storing
    // changes no setting and skips this.
    if (!context.IsStoring()) CopyToApplied();
}

// Builds the four cut parameters in a local object, ties them to this node's own fields and only
// then hands them to passParameters. The bindings take the addresses of those fields, so the node
// must stay at its address and outlive the parameters.
void YDynamicEq::CreatePassParameters(YStorable* owner, const YString& prefix) {
    auto made = std::make_unique<YEqPassParameters>();
    const auto name = [&](const char* text) { return JoinWithDash(prefix, YString::Literal(text)); };
    // Keys are the prefix and a short word, without spaces, so that they
    // are attribute names of the text form too, and two equalizers of one
    // owner store side by side.
    const auto key = [&](const char* word) {
        // A prefix "Mid" gives the key "MidHighPass", and an empty prefix leaves "HighPass". Two
        // equalizers of one owner therefore need different prefixes, and a prefix must contain no
        // space.
        YString id = prefix;
        id += YString::Literal(word);
        return id;
    };
    YEqPassParameters& p = *made;
    p.HighPass.Define(owner, name("High-pass"), key("HighPass"),
                      "<name>High-pass</name> controls the high-pass filter frequency. Specify 20Hz to disable it."_ys);
    p.HighPassType.Define(owner, name("High-pass type"), key("HPType"),
                          "<name>High-pass type</name> controls the slope of the high-pass filter."_ys, 2);
    p.LowPass.Define(owner, name("Low-pass"), key("LowPass"),
                     "<name>Low-pass</name> controls the low-pass filter frequency. Specify 20kHz to disable it."_ys);
    p.LowPassType.Define(owner, name("Low-pass type"), key("LPType"),
                         "<name>Low-pass type</name> controls the slope of the low-pass filter."_ys, 2);
    // The alternative names carry no prefix, so unlike the keys they are the same for every
    // equalizer of one owner.
    p.HighPassType.SetAlternativeName("HPType"_ys);
    p.LowPassType.SetAlternativeName("LPType"_ys);
    p.HighPassType.Value().SetEntries(EqPassSlopeNames(true), 12);
    p.LowPassType.Value().SetEntries(EqPassSlopeNames(false), 12);
    // The limits are logarithms of frequency, so the two increments are steps on that scale too,
    // the second ten times the first.
    for (YEqPassFrequencyParameterItem* item : {&p.HighPass, &p.LowPass}) {
        YValue& value = item->Value();
        value.SetRange(kEqMinLogFrequency, kEqMaxLogFrequency);
        value.SetIncrements(0.00075, 0.0075);
    }
    // The value and its item must be given the same field, here and for the low-pass below.
    p.HighPass.Value().BindNumber(&highPassF);
    p.HighPass.BindTarget(&highPassF);
    p.LowPass.Value().BindNumber(&lowPassF);
    p.LowPass.BindTarget(&lowPassF);
    p.HighPassType.Value().BindIndex(&highPassType);
    p.LowPassType.Value().BindIndex(&lowPassType);
    // The items are of different types, and a braced list in a range-for needs one common type,
    // hence the casts to the link base.
    for (YEqBandItemLink* link :
         {static_cast<YEqBandItemLink*>(&p.HighPass), static_cast<YEqBandItemLink*>(&p.LowPass),
          static_cast<YEqBandItemLink*>(&p.HighPassType), static_cast<YEqBandItemLink*>(&p.LowPassType)})
        link->model = this;
    // An earlier set is released here, so pointers to its items end with this assignment.
    passParameters = std::move(made);
}

void YDynamicEqBand::CopyFrom(const YDynamicEqBand& other) {
    // Assigns only the record part of the band. A setting held outside YEqBandRecord needs its own
    // line below, or StoreGraph loses it when it copies the loaded bands over.
    static_cast<YEqBandRecord&>(*this) = other;
    enabled = other.enabled;
    mute = other.mute;
    Dynamics.CopyFrom(other.Dynamics);
    CopyToApplied();
}

void YDynamicEq::StoreGraph(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        YStoreContext graph = context.ForChild(node.GetOrAddSubItem("Graph"_ys));
        bandList.Store(graph);
        YStoreContext layer = context.ForChild(node.GetOrAddSubItem("Areas"_ys));
        areas.Store(layer);
        StoreBoolKey(context, "AutoListenEnabled"_yh, autoListenEnabled, false);
        StoreEqPassPair(context, highPassF, highPassType, lowPassF, lowPassType);
        return;
    }
    // The bands load into a scratch equaliser first: a refused load leaves
    // these bands (which parameter items point into) as they were.
    YDynamicEq loaded;
    loaded.channelCount = channelCount;
    // The scratch gets the same band count as this node, so that the copy below can pair bands by
    // index.
    loaded.EnsureBands(bandCount, true);
    // A band whose flag the load does not write thus comes out switched off instead of keeping a
    // constructor's value.
    for (YEqBand* band : loaded.bandList.bands) band->enabled = 0;
    YStoreContext graph = context.ForChild(node.GetOrAddSubItem("Graph"_ys));
    loaded.bandList.Store(graph);
    loaded.autoListenEnabled = 0;
    StoreBoolKey(context, "AutoListenEnabled"_yh, loaded.autoListenEnabled, false);
    StoreEqPassPair(context, loaded.highPassF, loaded.highPassType, loaded.lowPassF, loaded.lowPassType);
    YStoreContext layer = context.ForChild(node.GetOrAddSubItem("Areas"_ys));
    // The areas load straight into this node, as the last read, after the scratch has taken
    // everything else.
    areas.Store(layer);

    EnsureBands(bandCount, false);
    // Values are copied into the existing band objects instead of swapping the lists, which keeps
    // pointers into the bands valid. The scratch must hold at least as many bands as this list.
    // Each CopyFrom also refreshes that band's applied copy.
    for (int32_t b = 0; b < bandList.GetCount(); ++b) Band(b).CopyFrom(loaded.Band(b));
    autoListenEnabled = loaded.autoListenEnabled;
    highPassF = loaded.highPassF;
    highPassType = loaded.highPassType;
    lowPassF = loaded.lowPassF;
    lowPassType = loaded.lowPassType;
    // Comes last, so that the pending design is marked only once all bands and both cuts hold
    // their new values.
    MarkDesignPending();
}

}  // namespace lh::dsp
