// The module's own state nodes: what Store writes, the bitwise round trip,
// partial and short states, and a refused load that changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <limits>
#include <set>
#include <string>

#include "core/text/YFormatter.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "tests/reverb/ReverbHarness.h"

using lh::test::ReverbHarness;
using lh::test::SetItem;

namespace {

// Gives a node as text, so that whole trees can be compared as strings. The length comes from the
// stream's size, not from a terminator.
std::string TreeText(const YXmlNode& node) {
    YMemoryStream stream;
    node.WriteText(stream, false, true);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

// Adds the module's state under root. The kStoring flag is what makes Store write; LoadFrom makes
// the same call without it.
void StoreInto(YReverbModule& module, YXmlNode& root) {
    YStoreContext storing{YStoreContext::kStoring | YStoreContext::kHashKeys, &root};
    module.Store(storing);
}

// Reads the module's state from root. An exception from Store passes through to the caller, which
// the tests of refused nodes depend on.
void LoadFrom(YReverbModule& module, YXmlNode& root) {
    YStoreContext loading{YStoreContext::kHashKeys, &root};
    module.Store(loading);
}

// Stores into a fresh root each time, so two results differ only where the modules' stored states
// differ.
std::string Stored(YReverbModule& module) {
    YXmlNode root(YString::FromCString("PluginSettings"));
    StoreInto(module, root);
    return TreeText(root);
}

// Moves what the module's own nodes hold away from the defaults.
void Change(YReverbModule& module, double gain) {
    // The two equalizers get different values, so that one loaded in place of the other shows up.
    // With gain 5.0 the first has a band gain of 5 and a slope of 4.5, the second 6 and 5.5.
    for (int32_t k = 0; k < 2; ++k) {
        YReverbEqualizer& eq = module.Equalizers[k].Equalizer;
        eq.Band(1).enabled = 1;
        eq.Band(1).gain = gain + k;
        eq.Band(1).frequency = 3.1;
        eq.Band(1).Dynamics.Depth = -gain;
        // Comes after the band's fields are set, so that what it copies includes them.
        eq.Band(1).CopyToApplied();
        eq.highPassF = 2.0;
        module.Equalizers[k].Analyzer.Slope = 4.5 + k;
        module.Equalizers[k].Analyzer.EnableWhenHidden = true;
    }
    // This is the entry that the short-column test looks at: slot 1, set 0, stored in column
    // c0Time of node ERTaps1.
    module.EarlySlot(1).tapTime[0][3].SetNormalized(0.123456789);
}

// One taps node for each early slot, then the equalizer and analyser nodes of both stages, then
// the meter graph's. The names must match what Store writes exactly, since they are looked up
// directly under the root.
const char* const kNodes[] = {"ERTaps0",  "ERTaps1", "ERTaps2",    "ERTaps3",       "Eq",
                              "Analyzer", "EqMS",    "AnalyzerMS", "DynamicMeters2"};

}  // namespace

// Stores a changed module, loads the tree into a fresh one and stores that again. Equal texts
// cover the whole state, and the two direct checks at the end show that the values reached the
// live objects too.
TEST(ReverbModuleState, StoreWritesEveryNodeAndLoadsBackBitwise) {
    auto fromHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& from = *fromHolder;
    from.Configure(48000.0, 2);
    Change(from, 5.0);
    YXmlNode meters(YString::FromCString("DynamicMeters2"));
    meters.SetAttribute("Zoom"_yh, YVariant::FromDouble(3.0));
    // The graph's zoom is set by loading a small node into it, the same road a stored state takes.
    YStoreContext metersLoad{YStoreContext::kHashKeys, &meters};
    from.Dynamics.MeterGraph.Store(metersLoad);

    YXmlNode root(YString::FromCString("PluginSettings"));
    StoreInto(from, root);
    for (const char* name : kNodes) EXPECT_NE(root.FindSubItem(YString::FromCString(name)), nullptr) << name;

    auto toHolder = std::make_unique<ReverbHarness>();

    ReverbHarness& to = *toHolder;
    to.Configure(48000.0, 2);
    // Taken before the load because Store gets a root it could modify, and a load that created
    // absent nodes would otherwise go unnoticed.
    const std::string loadedBefore = TreeText(root);
    LoadFrom(to, root);
    EXPECT_EQ(TreeText(root), loadedBefore) << "loading adds nothing to the loaded tree";
    EXPECT_EQ(Stored(to), Stored(from));
    // Change adds the stage's index to the gain, so the second equalizer holds 5.0 + 1.
    EXPECT_EQ(to.Equalizers[1].Equalizer.Band(1).gain, 6.0);
    EXPECT_EQ(to.Equalizers[0].Analyzer.Slope, 4.5);
}

// Damages a stored tree in two places and loads it into a module that already has settings of its
// own. What the damaged parts describe must keep the target's values, while the nodes around them
// still load.
TEST(ReverbModuleState, MissingOrShortNodesLeaveTheirPartAndLoadTheRest) {
    auto fromHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& from = *fromHolder;
    from.Configure(48000.0, 2);
    Change(from, 5.0);
    YXmlNode root(YString::FromCString("PluginSettings"));
    StoreInto(from, root);
    // ERTaps1 with one short column, no "Eq" node at all.
    YXmlNode* taps = root.FindSubItem("ERTaps1"_ys);
    // Stops the test here if the node is absent, as the next lines go through the pointer.
    ASSERT_NE(taps, nullptr);
    double shortColumn[10] = {};
    taps->FindSubItem("c0Time"_ys)->SetBinaryValue(shortColumn, sizeof(shortColumn), false);
    root.RemoveSubItems("Eq"_ys);

    auto toHolder = std::make_unique<ReverbHarness>();

    ReverbHarness& to = *toHolder;
    to.Configure(48000.0, 2);
    // A gain of -3.0 gives the target band gains of -3 and -2, against 5 and 6 in the source, so a
    // kept value can be told from a loaded one.
    Change(to, -3.0);
    // Entry 3 lies within the ten zeros of the short column, so a load that took as many values as
    // it found would reach it.
    const double tapBefore = to.EarlySlot(1).tapTime[0][3].GetTarget();
    LoadFrom(to, root);
    EXPECT_EQ(to.Equalizers[0].Equalizer.Band(1).gain, -3.0) << "no Eq node: the bands stay";
    EXPECT_EQ(to.Equalizers[1].Equalizer.Band(1).gain, 6.0) << "EqMS still loads";
    EXPECT_EQ(to.Equalizers[0].Analyzer.Slope, 4.5) << "the analyser after it still loads";
    EXPECT_EQ(to.EarlySlot(1).tapTime[0][3].GetTarget(), tapBefore) << "a short column is skipped";
    EXPECT_EQ(to.EarlySlot(1).tapLevel[0][3].GetTarget(), from.EarlySlot(1).tapLevel[0][3].GetTarget());
}

// Puts a NaN or an infinity into each point of the second equalizer's graph and loads the result.
// The load may throw or may clean the values; either outcome passes as long as the bands read back
// finite.
TEST(ReverbModuleState, NonFiniteBandValuesNeverReachTheBands) {
    auto fromHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& from = *fromHolder;
    from.Configure(48000.0, 2);
    Change(from, 5.0);
    YXmlNode root(YString::FromCString("PluginSettings"));
    StoreInto(from, root);
    YXmlNode* graph = root.FindSubItem("EqMS"_ys)->FindSubItem("Graph"_ys);
    ASSERT_NE(graph, nullptr);
    // Walks the siblings to the end, so no point keeps a finite position.
    for (YXmlNode* point = graph->GetFirstChild(); point != nullptr; point = point->GetNextSibling()) {
        point->SetAttribute("X"_yh, YVariant::FromDouble(std::numeric_limits<double>::quiet_NaN()));
        point->SetAttribute("Y"_yh, YVariant::FromDouble(std::numeric_limits<double>::infinity()));
    }
    auto toHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& to = *toHolder;
    to.Configure(48000.0, 2);
    try {
        LoadFrom(to, root);
    } catch (...) {
        // Refusing the node is as good as cleaning it; the bands must be
        // finite either way.
    }
    // Looks at the second equalizer, whose node was altered; the first one's node still holds
    // ordinary values.
    for (int32_t b = 0; b < 5; ++b) {
        EXPECT_TRUE(std::isfinite(to.Equalizers[1].Equalizer.Band(b).frequency)) << b;
        EXPECT_TRUE(std::isfinite(to.Equalizers[1].Equalizer.Band(b).gain)) << b;
    }
}

// A refused equalizer node refuses the whole state before any part of the
// module changed: taps, items and the other equalizer stay as they were.
TEST(ReverbModuleState, ARefusedLoadLeavesTheModuleAsItWas) {
    auto fromHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& from = *fromHolder;
    from.Configure(48000.0, 2);
    Change(from, 5.0);
    // On in the source and off in the target, so a load that took the items before it met the bad
    // node would leave the switch on, which the last check catches.
    SetItem(from.Equalizers[1].EnableItem, 1.0);
    YXmlNode root(YString::FromCString("PluginSettings"));
    StoreInto(from, root);
    // A gain-shape point no band can take, in the second equalizer's node.
    YXmlNode* point = root.FindSubItem("EqMS"_ys)->FindSubItem("Graph"_ys)->GetFirstChild();
    ASSERT_NE(point, nullptr);
    // The flag goes in together with the shape's points, so that the node describes a gain shape
    // in use.
    point->SetAttribute("Dynamics.GainShapeEnabled"_yh, YVariant::FromInt(1));
    // Works whether or not the stored point already has a shape node; the points below are
    // appended to whatever is there.
    YXmlNode* shape = point->GetOrAddSubItem("DynamicGainShape"_ys);
    // Only the first point is bad, with an infinite y at x = 0; the second, at (1, 1), is
    // ordinary.
    const double points[2][2] = {{0.0, std::numeric_limits<double>::infinity()}, {1.0, 1.0}};
    for (const auto& xy : points) {
        YXmlNode* p = shape->AddSubItem("Point"_ys);
        p->SetAttribute("x"_yh, YVariant::FromDouble(xy[0]));
        p->SetAttribute("y"_yh, YVariant::FromDouble(xy[1]));
    }

    auto toHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& to = *toHolder;
    to.Configure(48000.0, 2);
    Change(to, -3.0);
    // Must be taken after Change, as it is the state the refused load has to leave behind.
    // Comparing the full text also covers parts that have no check of their own.
    const std::string before = Stored(to);
    EXPECT_ANY_THROW(LoadFrom(to, root));
    EXPECT_EQ(Stored(to), before);
    EXPECT_FALSE(to.Equalizers[1].EnableItem.IsOn());
}

namespace {

// Stores the group that item heads into node and returns its text. A refusal is recorded as a
// failure without ending the test, and callers can go on to read node itself.
std::string GroupOf(YReverbModule& module, YParameterItem& item, YXmlNode& node) {
    YStoreContext storing{YStoreContext::kStoring | YStoreContext::kHashKeys, &node};
    EXPECT_TRUE(module.StoreChildItem(&item, storing));
    return TreeText(node);
}

}  // namespace

// A slot's group preset carries its tap tables; no other group does.
TEST(ReverbModuleState, AnEarlySlotsGroupPresetCarriesItsTaps) {
    auto fromHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& from = *fromHolder;
    from.Configure(48000.0, 2);
    // Two entries in different sets and columns, a time in set 1 and a level in set 0, so that
    // mixed-up columns are noticed in the comparison below.
    from.EarlySlot(2).tapTime[1][7].SetNormalized(0.987654321);
    from.EarlySlot(2).tapLevel[0][0].SetNormalized(0.1234567);
    YXmlNode group(YString::FromCString("Preset"));
    GroupOf(from, from.EarlySlot(2).enable, group);
    for (const char* name : {"c0Time", "c0Level", "c1Time", "c1Level"}) {
        const YXmlNode* child = group.FindSubItem(YString::FromCString(name));
        ASSERT_NE(child, nullptr) << name;
        // Eight bytes more than a column needs, so that the buffer's size is not what makes the
        // length come out right.
        char bytes[YEarlySlot::kTapColumnBytes + 8];
        EXPECT_EQ(child->GetBinaryValue(bytes, sizeof(bytes), true, YXmlNode::kBinaryLenient),
                  YEarlySlot::kTapColumnBytes)
            << name;
    }
    EXPECT_EQ(group.FindSubItem("ERTaps2"_ys), nullptr) << "the taps sit in the group node itself";

    // Recalled into another module's slot 2, the taps come back bitwise.
    auto toHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& to = *toHolder;
    to.Configure(48000.0, 2);
    YStoreContext loading{YStoreContext::kHashKeys, &group};
    // Recalling goes through the same item as storing did, the slot's enable switch, with a
    // context that lacks kStoring.
    ASSERT_TRUE(to.StoreChildItem(&to.EarlySlot(2).enable, loading));
    // Compares every tap of both columns with no tolerance, so the untouched taps have to match as
    // well as the two that were moved.
    for (int32_t set = 0; set < YEarlySlot::kSetCount; ++set)
        for (int32_t t = 0; t < YEarlySlot::kTapCount; ++t) {
            EXPECT_EQ(to.EarlySlot(2).tapTime[set][t].Value().Get(), from.EarlySlot(2).tapTime[set][t].Value().Get());
            EXPECT_EQ(to.EarlySlot(2).tapLevel[set][t].Value().Get(), from.EarlySlot(2).tapLevel[set][t].Value().Get());
        }

    // Two heads of other panels, and the mode item of the very slot whose taps were changed: being
    // in the slot is not enough, the group has to be stored through its switch.
    for (YParameterItem* other :
         {static_cast<YParameterItem*>(&from.LateSlot(1).Enabled), static_cast<YParameterItem*>(&from.Dynamics.Enabled),
          static_cast<YParameterItem*>(&from.EarlySlot(2).mode)}) {
        YXmlNode node(YString::FromCString("Preset"));
        YStoreContext storing{YStoreContext::kStoring | YStoreContext::kHashKeys, &node};
        // The result is not looked at, because only the absence of a tap column matters here,
        // whether or not the item stores a group.
        from.StoreChildItem(other, storing);
        EXPECT_EQ(node.FindSubItem("c0Time"_ys), nullptr) << lh::test::IdOf(*other);
    }
}

// The dynamics switch's group preset takes in the whole panel (its
// sections included) and nothing of the equalizers; an equalizer's switch
// takes in its own stage only.
TEST(ReverbModuleState, GroupPresetsOfTheDynamicsAndEqualizerPanels) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    // The values are moved first because the walk writes items that are away from their defaults;
    // an item left alone could be missing from the preset for that reason alone.
    SetItem(module.Dynamics.Enabled, 1.0);
    SetItem(module.Dynamics.Pre, 0.0);
    module.Dynamics.GateRatio.Value().SetValue(3.0);
    module.Dynamics.CompRatio.Value().SetValue(5.0);
    for (YReverbEqualizerStage& stage : module.Equalizers) {
        SetItem(stage.EnableItem, 1.0);
        stage.Equalizer.DryWetItem.Value().SetValue(0.5);
    }
    // Stores the group headed by the given item into a fresh node and returns which of the eight
    // keys it holds. The keys span all three panels, so comparing the whole set catches a foreign
    // key as well as a missing one.
    const auto keys = [&](YParameterItem& head) {
        YXmlNode node(YString::FromCString("Preset"));
        YStoreContext storing{YStoreContext::kStoring | YStoreContext::kHashKeys, &node};
        EXPECT_TRUE(module.StoreChildItem(&head, storing));
        std::set<std::string> found;
        for (const char* key :
             {"#Dynamics", "#DPre", "#DGateRatio", "#DComprRatio", "#Eq", "#DepthEQ", "#EqMS", "#DepthEQMS"})
            if (node.HasAttribute(YHashedString(YString::FromCString(key)))) found.insert(key);
        return found;
    };
    EXPECT_EQ(keys(module.Dynamics.Enabled),
              (std::set<std::string>{"#Dynamics", "#DPre", "#DGateRatio", "#DComprRatio"}));
    EXPECT_EQ(keys(module.Equalizers[0].EnableItem), (std::set<std::string>{"#Eq", "#DepthEQ"}));
    EXPECT_EQ(keys(module.Equalizers[1].EnableItem), (std::set<std::string>{"#EqMS", "#DepthEQMS"}));
}

// Each equalizer keeps its own cut pair through a stored state, and hosts
// see the dynamics' sections under the panel's name.
TEST(ReverbModuleState, BothEqualizersKeepTheirOwnCutPair) {
    auto fromHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& from = *fromHolder;
    from.Configure(48000.0, 2);
    // Four different indexes, 4 and 7 for the high-pass and 0 and 9 for the low-pass, so that a
    // pair shared between the equalizers or swapped cannot pass.
    from.Equalizers[0].Equalizer.passParameters->HighPassType.Value().SetIndex(4);
    from.Equalizers[1].Equalizer.passParameters->HighPassType.Value().SetIndex(7);
    from.Equalizers[0].Equalizer.passParameters->LowPassType.Value().SetIndex(0);
    from.Equalizers[1].Equalizer.passParameters->LowPassType.Value().SetIndex(9);
    YXmlNode root(YString::FromCString("PluginSettings"));
    StoreInto(from, root);
    auto toHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& to = *toHolder;
    to.Configure(48000.0, 2);
    LoadFrom(to, root);
    // The types were set through the parameter items but are read here from the equalizers' own
    // fields, so the load has to carry them all the way there.
    EXPECT_EQ(to.Equalizers[0].Equalizer.highPassType, 4);
    EXPECT_EQ(to.Equalizers[1].Equalizer.highPassType, 7);
    EXPECT_EQ(to.Equalizers[0].Equalizer.lowPassType, 0);
    EXPECT_EQ(to.Equalizers[1].Equalizer.lowPassType, 9);

    // Indexes and names come from the parameter list, so it is brought up to date before the
    // lookup.
    to.UpdateParameterList();
    const int32_t pre = to.FindParameterOfItem(&to.Dynamics.Pre);
    const int32_t ratio = to.FindParameterOfItem(&to.Dynamics.CompRatio);
    // A negative index means that the item is not in the list, and it must not be passed on to
    // GetParameterName.
    ASSERT_GE(pre, 0);
    ASSERT_GE(ratio, 0);
    EXPECT_EQ(lh::test::TextOf(to.GetParameterName(pre, true)), "Dynamics - Globals - Pre");
    EXPECT_EQ(lh::test::TextOf(to.GetParameterName(ratio, true)), "Dynamics - Compressor - Ratio");
}

// An early slot's modulation and filter panels belong to the slot: hosts
// and controls reach them under the slot's name (one name per item, so a
// link cannot land on another slot's panel), and the slot's group preset
// takes them in, up to the next slot.
TEST(ReverbModuleState, AnEarlySlotsPanelsAreListedAndStoredWithTheSlot) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    module.UpdateParameterList();
    YEarlySlot& first = module.EarlySlot(0);
    YEarlySlot& last = module.EarlySlot(3);
    // Names run from slot to panel to item. An item directly in the slot, such as invert, has two
    // parts, and a panel's own switch repeats the panel's name. The first and last early slots are
    // both covered, with a late slot beside them.
    const struct {
        const YParameterItem* item;
        const char* name;
    } cases[] = {
        {&first.invert, "Early reflections 1 - Invert"},
        {&first.modulation, "Early reflections 1 - Modulation - Modulation"},
        {&first.modulationDepth, "Early reflections 1 - Modulation - Depth"},
        {&first.modulationRate, "Early reflections 1 - Modulation - Rate"},
        {&first.highPass, "Early reflections 1 - High-pass - High-pass"},
        {&first.highPassFrequency, "Early reflections 1 - High-pass - Frequency"},
        {&first.lowPassQ, "Early reflections 1 - Low-pass - Q"},
        {&last.modulationDepth, "Early reflections 4 - Modulation - Depth"},
        {&last.lowPassFrequency, "Early reflections 4 - Low-pass - Frequency"},
        {&module.LateSlot(0).ModulationDepth, "Late reflections 1 - Modulation - Depth"},
    };
    for (const auto& c : cases) {
        const int32_t index = module.FindParameterOfItem(c.item);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(lh::test::TextOf(module.GetParameterName(index, true)), c.name);
    }
    // insert reports false for a name that is already there, so each duplicate fails and is
    // printed.
    std::set<std::string> names;
    for (int32_t i = 0; i < module.GetParameterCount(); ++i)
        EXPECT_TRUE(names.insert(lh::test::TextOf(module.GetParameterName(i, true))).second)
            << lh::test::TextOf(module.GetParameterName(i, true));

    // A middle slot, with neighbours on both sides, so that a walk running on too far has another
    // slot to run into.
    YEarlySlot& second = module.EarlySlot(1);
    SetItem(second.modulation, 1.0);
    second.modulationDepth.Value().SetValue(0.25);
    second.highPassFrequency.Value().SetValue(2.0);
    second.lowPassQ.Value().SetValue(2.0);
    YXmlNode node(YString::FromCString("Preset"));
    YStoreContext storing{YStoreContext::kStoring | YStoreContext::kHashKeys, &node};
    EXPECT_TRUE(module.StoreChildItem(&second.enable, storing));
    // A group preset keys its values without the slot number, so that it
    // loads into any slot.
    for (const char* key : {"#ModulationE2", "#ModulationDepthE", "#ModulationRateE", "#HPE2", "#HPEF", "#LPEQ"})
        EXPECT_TRUE(node.HasAttribute(YHashedString(YString::FromCString(key)))) << key;
    // Any of these keys would mean that the walk went on past the end of the stored slot.
    for (const char* key : {"#Early3", "#ModulationE3", "#LPE3"})
        EXPECT_FALSE(node.HasAttribute(YHashedString(YString::FromCString(key)))) << key;
}

// The state also goes out as XML text (with "DisableYBX"): every key the
// module writes must be an attribute name there, and it loads back.
TEST(ReverbModuleState, TheTextFormLoadsBack) {
    auto fromHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& from = *fromHolder;
    from.Configure(48000.0, 2);
    Change(from, 5.0);
    // Every item away from its default, so the walk writes every key.
    for (int32_t i = 0; i < from.GetChildItemCount(); ++i) SetItem(*from.GetChildItem(i), 0.37);
    // Set after the loop over the items, so that it cannot overwrite them with the common
    // position.
    from.Equalizers[0].Equalizer.passParameters->HighPass.Value().SetValue(2.5);
    from.Equalizers[1].Equalizer.passParameters->HighPassType.Value().SetIndex(7);
    YXmlNode root(YString::FromCString("PluginSettings"));
    StoreInto(from, root);
    const std::string text = TreeText(root);
    YMemoryStream stream;
    stream.Write(text.data(), int64_t(text.size()));
    // Writing leaves the stream at its end, so it has to go back to the start before it is parsed.
    stream.Seek(0, 0);
    YXmlNode parsed(YString::FromCString("x"));
    // The exception is caught only to show its message. FAIL returns from the test, so a half-read
    // tree is never loaded.
    try {
        parsed.LoadTextFromStream(stream);
    } catch (const YException& e) {
        FAIL() << lh::test::TextOf(e.Message());
    }
    auto toHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& to = *toHolder;
    to.Configure(48000.0, 2);
    LoadFrom(to, parsed);
    // Change had put 2.0 here; 2.5 is the later value, set through the parameter item, and it is
    // the one that has to survive the text form.
    EXPECT_EQ(to.Equalizers[0].Equalizer.highPassF, 2.5);
    EXPECT_EQ(to.Equalizers[1].Equalizer.highPassType, 7);
    EXPECT_EQ(Stored(to), Stored(from));
}
