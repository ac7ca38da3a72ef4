/*
 * Checks that MultiParameter settings and links survive a trip through XML, and that odd, old or
 * oversized input is brought into range or refused. The same store calls serve both directions: a
 * context marked kStoring writes the element, and one with flags 0 reads it. Tests either save and
 * inspect the attributes, or fill an element by hand and load it. The failure tests also check
 * that a load which throws leaves the earlier state standing.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/errors/YException.h"
#include "io/xml/YXmlNode.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModulationRig;
using lh::test::Narrow;
using lh::test::Text;

namespace {

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

// The fallback text tells an attribute that was never written from one stored empty.
std::string Attribute(YXmlNode& node, const char* key) {
    return Narrow(node.GetAttributeText(Key(key), Text("<none>")));
}

// Writes a MultiParameter's settings and links into one element.
void Save(YMultiParameter& multi, YXmlNode& node) {
    YStoreContext save{YStoreContext::kStoring, &node};
    multi.StoreSettings(save);
    multi.StoreTargets(save);
}

// Settings are read before links, because a link's bank values are measured against the mode and
// bank count that the settings bring.
void Load(YMultiParameter& multi, YXmlNode& node) {
    YStoreContext load{0, &node};
    multi.StoreSettings(load);
    multi.StoreTargets(load);
}

}  // namespace

TEST(MultiParameterSettings, ADefaultMultiParameterInUseWritesFourAttributes) {
    ModulationRig rig;
    rig.Link(0, 0);
    // The settings' defaults, where a reset MultiParameter differs.
    rig.Multi(0).SpeedItem().Value().SetValue(0.2);
    rig.Multi(0).SetRangesEnabled(true);
    YXmlNode node(Text("MultiParameter0"));
    YStoreContext save{YStoreContext::kStoring, &node};
    // Only the settings are stored, so the link made above adds nothing to the attribute count.
    rig.Multi(0).StoreSettings(save);
    EXPECT_EQ(node.GetAttributeCount(), 4);
    EXPECT_EQ(Attribute(node, "Mode"), "Normal");
    EXPECT_EQ(Attribute(node, "ValueMode"), "Percents");
    EXPECT_EQ(Attribute(node, "GUIEditorMode2"), "Normal");
    EXPECT_EQ(Attribute(node, "GUISameRow"), "0");
}

TEST(MultiParameterSettings, BanksAndLinksComeBackAsSaved) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    multi.SetMode(YMultiParameter::kBanks);
    multi.SetBankCount(3);
    multi.BankNames()[0] = Text("Dark");
    // Bank 1 stays unnamed on purpose: it must write no attribute and still load as an empty name
    // between two named ones.
    multi.BankNames()[2] = Text("Bright");
    multi.SetMultiName(Text(" Tone "));
    YMultiParameterLink& link = rig.Link(0, 1);
    link.SetBank(0, 0.2);
    link.SetBank(2, 0.9);
    link.SetInterpolate(false);
    link.SetRangeMode(2);
    link.SetExpressionEnabled(true);
    link.SetExpressionText(Text("x*x"));
    link.CompileExpression();
    YXmlNode node(Text("MultiParameter0"));
    Save(multi, node);
    EXPECT_EQ(Attribute(node, "Name"), " Tone ") << "written before trimming";
    // The attribute keeps the blanks around the name, while the name read after saving has lost
    // them.
    EXPECT_EQ(Narrow(multi.GetMultiName()), "Tone");
    EXPECT_EQ(Attribute(node, "BankName1"), "<none>");

    // A second rig starts from defaults, so whatever matches below can only have come from the
    // element.
    ModulationRig other;
    YMultiParameter& loaded = other.Multi(0);
    Load(loaded, node);
    ASSERT_EQ(loaded.GetLinkCount(), 1);
    EXPECT_EQ(loaded.GetMode(), YMultiParameter::kBanks);
    EXPECT_EQ(loaded.GetBankCount(), 3);
    EXPECT_EQ(Narrow(loaded.BankNames()[2]), "Bright");
    EXPECT_TRUE(loaded.BankNames()[1].IsEmpty());
    YMultiParameterLink& back = loaded.GetBankLink(0);
    // Compared exactly, not within a tolerance: bank values must come back without rounding.
    EXPECT_EQ(back.Banks()[0], 0.2);
    EXPECT_EQ(back.Banks()[2], 0.9);
    EXPECT_FALSE(back.Interpolates());
    EXPECT_EQ(back.GetRangeMode(), 2);
    // Nothing here compiles the loaded link, so the load itself has to compile the stored text.
    EXPECT_TRUE(back.HasActiveExpression());
    EXPECT_EQ(back.GetTargetIndex(), 1);
}

TEST(MultiParameterSettings, OutsideCountsAndNamesAreBroughtIntoRange) {
    struct Case {
        const char* mode;
        const char* bankCount;
        int32_t expectedMode;
        int32_t expectedBanks;
    };
    // Counts out of range or unreadable fall back to 4 instead of the nearest bound: 100000 gives
    // 4, not 128. The 7 would fit, but is dropped along with the unknown mode.
    const Case cases[] = {
        {"banks", "3", YMultiParameter::kBanks, 3},  // names in any case
        {"Banks", "0", YMultiParameter::kBanks, 4},      {"Banks", "many", YMultiParameter::kBanks, 4},
        {"Banks", "100000", YMultiParameter::kBanks, 4}, {"Meter", "128", YMultiParameter::kMeter, 128},
        {"Sideways", "7", YMultiParameter::kNormal, 4},  // unknown: Normal, banks reset
    };
    for (const Case& c : cases) {
        ModulationRig rig;
        YXmlNode node(Text("MultiParameter0"));
        node.SetAttribute(Key("Mode"), YVariant::FromString(Text(c.mode)));
        node.SetAttribute(Key("BankCount"), YVariant::FromString(Text(c.bankCount)));
        // Stored as on for every row, yet it must load as off in Banks, Meter and Normal mode.
        node.SetAttribute(Key("Randomizer"), YVariant::FromInt(1));
        YStoreContext load{0, &node};
        rig.Multi(0).StoreSettings(load);
        EXPECT_EQ(rig.Multi(0).GetMode(), c.expectedMode) << c.mode;
        EXPECT_EQ(rig.Multi(0).GetBankCount(), c.expectedBanks) << c.bankCount;
        EXPECT_EQ(rig.Multi(0).BankNames().GetCount(), c.expectedBanks);
        EXPECT_FALSE(rig.Multi(0).IsRandomizer());
    }
}

TEST(MultiParameterSettings, LegacyEditorModes) {
    struct Case {
        const char* key;
        const char* text;
        int32_t expected;
    };
    // Unlike the Mode names, these are matched by case, so "xy-pad big" falls back to 0.
    // Check-boxes can arrive under either of two keys and give 9 both ways.
    const Case cases[] = {
        {"GUIEditorMode", "XY-pad big", 20},
        {"GUIEditorMode", "XY-pad", 20},
        {"GUIEditorMode", "XY-pad 1", 18},
        {"GUIEditorMode", "xy-pad big", 0},
        {"GUIEditorMode", "Check-boxes", 9},
        {"GUICheckBoxes", "1", 9},
        {"GUISize", "1", 1},
    };
    for (const Case& c : cases) {
        ModulationRig rig;
        YXmlNode node(Text("MultiParameter0"));
        node.SetAttribute(Key(c.key), YVariant::FromString(Text(c.text)));
        YStoreContext load{0, &node};
        rig.Multi(0).StoreSettings(load);
        EXPECT_EQ(rig.Multi(0).GetStyleIndex(), c.expected) << c.key << " " << c.text;
    }
}

TEST(LinkSettings, DefaultsAreLeftOutAndEmptyIdsLoadDisabled) {
    ModulationRig rig;
    YMultiParameterLink& link = rig.Link(0, 0);
    link.ValueItem().Value().SetValue(0.5);
    // Range mode 0 does get written, as FullRange, and is the second attribute beside the name;
    // the value 0.5 and the text "X" leave nothing in the element.
    link.SetRangeMode(0);
    link.SetExpressionText(Text("X"));
    YXmlNode node(Text("Parameter"));
    YStoreContext save{YStoreContext::kStoring, &node};
    link.Store(save);
    EXPECT_EQ(node.GetAttributeCount(), 2);
    EXPECT_EQ(Attribute(node, "ParameterName"), "P1");
    EXPECT_EQ(Attribute(node, "FullRange"), "0");

    YXmlNode empty(Text("Parameter"));
    empty.SetAttribute(Key("ParameterName"), YVariant::FromString(YString()));
    // With an empty name the link must also ignore what follows, so this inversion may not show up
    // after the load.
    empty.SetAttribute(Key("Invert"), YVariant::FromInt(1));
    YMultiParameterLink other(&rig);
    YStoreContext load{0, &empty};
    other.Store(load);
    EXPECT_FALSE(other.IsEnabled());
    EXPECT_FALSE(other.IsInverted());
}

// Loads build the new list aside: a list that is refused, or a load that
// runs out of memory at any step, leaves the links as they were.
TEST(LinkSettings, RefusedOrFailedLoadsLeaveTheListAsItWas) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 2);
    // The refused and failing lists all name P1, which is index 0, so a link still aimed at index
    // 2 can only be the original one.
    const auto unchanged = [&] { return multi.GetLinkCount() == 1 && multi.GetLink(0).GetTargetIndex() == 2; };
    YXmlNode tooMany(Text("MultiParameter0"));
    // Runs up to and including kMaxLinks, which makes exactly one element too many.
    for (int32_t i = 0; i <= YParameterLinkList::kMaxLinks; ++i) {
        tooMany.AddSubItem(Text("Parameter"))->SetAttribute(Key("ParameterName"), YVariant::FromString(Text("P1")));
    }
    YStoreContext load{0, &tooMany};
    EXPECT_THROW(multi.StoreLinks(load), YException);
    EXPECT_TRUE(unchanged());

    // In bank mode the element's binary values are loaded as banks; the single one stored below
    // falls short of the default count of 4.
    multi.SetMode(YMultiParameter::kBanks);
    YXmlNode shortBanks(Text("MultiParameter0"));
    YXmlNode* element = shortBanks.AddSubItem(Text("Parameter"));
    element->SetAttribute(Key("ParameterName"), YVariant::FromString(Text("P1")));
    element->SetAttribute(Key("ExtRes"), YVariant::FromInt(1));
    const double one = 0.5;
    element->SetBinaryValue(&one, sizeof one, false);  // fewer than the bank count
    YStoreContext loadShort{0, &shortBanks};
    EXPECT_THROW(multi.StoreLinks(loadShort), YException);
    EXPECT_TRUE(unchanged());

    YXmlNode good(Text("MultiParameter0"));
    for (int32_t i = 0; i < 3; ++i) {
        good.AddSubItem(Text("Parameter"))->SetAttribute(Key("ParameterName"), YVariant::FromString(Text("P1")));
    }
    multi.SetMode(YMultiParameter::kNormal);
    int64_t failures = 0;
    // Each round makes a later allocation fail: the first, then the second, and so on, until a
    // load finishes before reaching the planted failure. The upper bound only keeps the loop from
    // running forever.
    for (int64_t n = 1; n < 100000; ++n) {
        if (!unchanged()) {
            // Puts the list back if an earlier round changed it, so that one failure is not
            // reported again in each later round. The qualified name calls the base list's
            // version.
            multi.YParameterLinkList::ClearLinks();
            rig.Link(0, 2);
        }
        YStoreContext attempt{0, &good};
        bool triggered = false;
        {
            // Lives in a scope of its own, so the planted failure is lifted before the checks
            // below, which may allocate themselves.
            lh::test::AllocationFailure failure(n);
            try {
                multi.StoreLinks(attempt);
            } catch (const std::bad_alloc&) {
            }
            triggered = failure.Triggered();
        }
        // The load got through without meeting the failure, so all three links must be there and
        // each allocation step has been tried.
        if (!triggered) {
            EXPECT_EQ(multi.GetLinkCount(), 3);
            break;
        }
        ++failures;
        EXPECT_TRUE(unchanged()) << n;
    }
    // Guards against a loop that ends on its first round without testing any failure.
    EXPECT_GT(failures, 0);
}

TEST(MultiParameterSettings, LongTemplatesAreRefusedBeforeAnythingChanges) {
    ModulationRig rig;
    YXmlNode node(Text("MultiParameter0"));
    node.SetAttribute(Key("Name"), YVariant::FromString(Text("New")));
    node.SetAttribute(Key("ValueMode"), YVariant::FromString(Text("Expression")));
    node.SetAttribute(Key("VMExpression"), YVariant::FromString(YString::FromCString(std::string(5000, 'x').c_str())));
    YStoreContext load{0, &node};
    EXPECT_THROW(rig.Multi(0).StoreSettings(load), YException);
    // The element also carried the valid name "New"; a name that is still empty shows that the
    // template's length is checked before any setting is taken over.
    EXPECT_TRUE(rig.Multi(0).GetMultiName().IsEmpty());
}
