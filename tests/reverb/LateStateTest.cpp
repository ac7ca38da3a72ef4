/*
 * Checks how late-slot items take values from stored state trees and how a slot's group preset is
 * cut out of the module. The first test builds a one-attribute tree for each case, loads it into a
 * single item and compares the result with the nearest value the item may hold, then reads the
 * slot's build inputs. The second stores a group through the slot's Enabled item and looks at
 * which slot's values arrived.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/strings/YHashedString.h"
#include "core/variant/YVariant.h"
#include "io/xml/YXmlNode.h"
#include "tests/reverb/ReverbHarness.h"

using lh::test::ReverbHarness;

namespace {

// A state tree with one attribute, loaded into one item.
template <class Item>
void Load(Item& item, const char* key, YVariant value) {
    YXmlNode node(YString::Literal("State"));
    node.SetAttribute(YHashedString(YString::FromCString(key)), value);
    // Without kStoring the same Store call reads instead of writes. The context only points at
    // node, so node has to outlive the call.
    YStoreContext loading{YStoreContext::kHashKeys, &node};
    item.Store(loading, false);
}

}  // namespace

TEST(LateSlotState, ValuesFromStatesAndPresetsStayInTheirRanges) {
    ReverbHarness module;
    YReverbLateSlot& s = module.LateSlot(0);
    struct IntCase {
        YIntParameterItem* item;
        const char* key;
        int32_t stored, loaded;
    };
    // Values past either end land on that end: 500 gives 64, while 0 and -7 both give 1. The cases
    // run in order on shared items, so the last one for an item decides what it holds afterwards.
    const IntCase ints[] = {
        {&s.Complexity, "#ComplexityL1", 500, 64},       {&s.Complexity, "#ComplexityL1", 0, 1},
        {&s.Complexity, "#ComplexityL1", -7, 1},         {&s.DampLowSparse, "#DampLowSparseL1", 0, 1},
        {&s.DampHighSparse, "#DampHighSparseL1", 99, 8}, {&s.Seed, "#SeedL1", -1, 0},
    };
    for (const IntCase& c : ints) {
        Load(*c.item, c.key, YVariant::FromInt(c.stored));
        EXPECT_EQ(c.item->Value().Get(), c.loaded) << c.key << " " << c.stored;
    }
    struct RealCase {
        YTypedParameterItem* item;
        const char* key;
        double stored, loaded;
    };
    const RealCase reals[] = {
        {&s.Length, "#LengthL1", 1000.0, 60.0},
        {&s.Length, "#LengthL1", 0.0, 0.1},
        {&s.Size, "#SizeL1", -3.0, 0.0},
        {&s.FocusIn, "#FocusInL1", 9.0, 4.0},
    };
    // Both the value and the target are compared, so a clamp that reached only one of them fails
    // here.
    for (const RealCase& c : reals) {
        Load(*c.item, c.key, YVariant::FromDouble(c.stored));
        EXPECT_EQ(c.item->Value().Get(), c.loaded) << c.key << " " << c.stored;
        EXPECT_EQ(c.item->GetTarget(), c.loaded) << c.key << " " << c.stored;
    }
    // What the engine is then built from is within the builder's ranges.
    const YReverbLateInputs in = s.ReadInputs(48000.0, 2);
    // The cases above left Complexity at 1, DampLowSparse at 1 and DampHighSparse at 8, so these
    // checks are made right at the edges.
    EXPECT_GE(in.Complexity, 1);
    EXPECT_LE(in.Complexity, 64);
    EXPECT_GE(in.Record.DampLowSparse, 1);
    EXPECT_LE(in.Record.DampHighSparse, 8);
}

TEST(LateSlotState, ASlotsGroupRunsFromItsLatePanelToTheNextSlot) {
    ReverbHarness module;
    // Away from their defaults, so the walk writes them.
    module.LateSlot(0).Seed.Value().SetValue(1);
    module.LateSlot(1).Seed.Value().SetValue(2);
    module.LateSlot(1).DampHighSparse.Value().SetValue(5);
    module.LateSlot(1).Modulation.SetNormalizedQuiet(1.0);
    module.LateSlot(2).Seed.Value().SetValue(3);
    YXmlNode node(YString::Literal("Preset"));
    YStoreContext storing{YStoreContext::kStoring | YStoreContext::kHashKeys, &node};
    ASSERT_TRUE(module.StoreChildItem(&module.LateSlot(1).Enabled, storing));
    // A group preset keys items without their slot number, so it loads
    // into any slot: slot 2's values, nothing of slots 1 and 3.
    ASSERT_TRUE(node.HasAttribute(YHashedString(YString::Literal("#SeedL"))));
    // GetAttribute takes no key: it reads the attribute that HasAttribute just found, so each pair
    // must stay together.
    EXPECT_EQ(node.GetAttribute().ToInt(), 2);
    ASSERT_TRUE(node.HasAttribute(YHashedString(YString::Literal("#DampHighSparseL"))));
    EXPECT_EQ(node.GetAttribute().ToInt(), 5);
}
