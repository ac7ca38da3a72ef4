/*
 * Exercises what can be done with a finished XML tree without reading or writing a file: walking
 * it whole or child by child, comparing, searching and randomly mixing it. The trees are built in
 * place with AddSubItem or BuildSample, and results are checked as lists of names, counts or the
 * sign of equality that Compare gives. Both iterators follow one pattern: Begin sets the start,
 * each Next moves on, and GetCurrent is valid while Next returns true.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XmlTestSupport.h"
#include "core/variant/YRandom.h"
#include "io/xml/YXmlIterator.h"
#include "io/xml/YXmlNode.h"

using namespace xmltest;

namespace {

// Expects Begin to have been called and runs the iterator to its end. Each name is followed by a
// space, the last one too.
std::string Names(YXmlTreeIterator& it) {
    std::string out;
    while (it.Next()) out += Str(it.GetCurrent()->GetName()) + " ";
    return out;
}

TEST(YXmlTreeIterator, VisitsParentsBeforeChildrenInDocumentOrder) {
    YXmlNode root;
    root.SetName(S("root"));
    root.AddSubItem(S("a"))->AddSubItem(S("a1"));
    root.AddSubItem(S("b"));
    YXmlTreeIterator it;
    it.Begin(&root);
    EXPECT_EQ(Names(it), "root a a1 b ");
    EXPECT_EQ(it.GetCurrent(), nullptr);
    // Asking again after the end stays false and does not start over.
    EXPECT_FALSE(it.Next());

    YXmlNode leaf;
    leaf.SetName(S("leaf"));
    // The same iterator can be used again after another Begin.
    it.Begin(&leaf);
    EXPECT_EQ(Names(it), "leaf ");
}

TEST(YXmlSubItemIterator, MatchesWholeNamesOrPrefixes) {
    YXmlNode root;
    for (const char* name : {"preset", "folder", "Preset", "resource", "Resources", "myresource"}) {
        root.AddSubItem(S(name));
    }
    YXmlSubItemIterator it;
    it.Begin(&root, S("preset"));
    std::string found;
    while (it.Next()) found += Str(it.GetCurrent()->GetName()) + " ";
    EXPECT_EQ(found, "preset Preset ");
    // Whole names and prefixes both match without regard to case. A prefix has to stand at the
    // start of the name, so res finds Resources but not myresource.
    it.Begin(&root, S("res"));
    found.clear();
    while (it.NextPrefix()) found += Str(it.GetCurrent()->GetName()) + " ";
    EXPECT_EQ(found, "resource Resources ");
}

TEST(YXmlCompare, AttributeOrderIsFreeChildOrderIsNot) {
    YXmlNode a;
    YXmlNode b;
    BuildSample(a);
    BuildSample(b);
    EXPECT_EQ(a.Compare(b), 0);
    a.SetAttribute(H("x"), YVariant::FromInt(1));
    a.SetAttribute(H("y"), YVariant::FromInt(2));
    // The same two attributes as in a, set in the opposite order.
    b.SetAttribute(H("y"), YVariant::FromInt(2));
    b.SetAttribute(H("x"), YVariant::FromInt(1));
    EXPECT_EQ(a.Compare(b), 0);
    b.SetAttribute(H("x"), YVariant::FromInt(3));
    EXPECT_NE(a.Compare(b), 0);
    // The text 1 equals the integer 1, so Compare looks at what a value says and not at its type.
    b.SetAttribute(H("x"), YVariant::FromString(S("1")));
    EXPECT_EQ(a.Compare(b), 0);

    YXmlNode swapped;
    swapped.Assign(a);
    YXmlNode* first = swapped.GetFirstChild();
    // UnlinkChild hands the node to the caller, who reads it and later deletes it. The copy in
    // tail must be made before the delete; CopySubItems then appends it, which turns the order b,
    // c into c, b.
    swapped.UnlinkChild(first, true);
    YXmlNode tail;
    tail.AddSubItem(first->GetName())->Assign(*first);
    delete first;
    swapped.CopySubItems(tail);
    EXPECT_EQ(Str(swapped.GetFirstChild()->GetName()), "c");
    EXPECT_NE(swapped.Compare(a), 0);
}

TEST(YXmlSearch, QueryGroupsAreAlternativesOfRequiredPatterns) {
    YXmlNode root;
    const char* names[][2] = {{"Warm Pad", ""}, {"Lead 1", "bright"}, {"Bass", "deep"}};
    YXmlNode* folder = root.AddSubItem(S("folder"));
    for (const auto& n : names) {
        YXmlNode* preset = folder->AddSubItem(S("preset"));
        preset->SetAttribute(H("name"), YVariant::FromString(S(n[0])));
        preset->SetAttribute(H("info"), YVariant::FromString(S(n[1])));
    }
    root.AddSubItem(S("Preset"));
    const auto count = [&](const YTextSearchQuery& q) {
        return root.CountMatchingSubItems(S("preset"), S("name"), S("info"), q);
    };
    YTextSearchQuery empty;
    // A query without patterns matches everything: the three presets inside the folder and the
    // Preset without attributes directly under the root. The count thus goes below the first level
    // and ignores case.
    EXPECT_EQ(count(empty), 4);
    YTextSearchQuery warmPad;
    warmPad.AddPattern(S("warm"), false);
    warmPad.AddPattern(S("pad"), false);
    EXPECT_EQ(count(warmPad), 1);
    YTextSearchQuery bassOrLead;
    bassOrLead.AddPattern(S("bass"), false);
    // Patterns within one group must all match, and AddGroup starts an alternative. Warm and pad
    // together find one preset, bass or lead find two.
    bassOrLead.AddGroup();
    bassOrLead.AddPattern(S("lead"), false);
    EXPECT_EQ(count(bassOrLead), 2);
    EXPECT_TRUE(bassOrLead.Matches(S("Lead 1")));
    YTextSearchQuery none;
    none.AddPattern(S("strings"), false);
    EXPECT_EQ(count(none), 0);
}

// The ampersand joins required terms and the bar separates alternatives. Empty parts create no
// group, so |lead&&1| is one group of two terms. The last case shows that accents are ignored
// along with case.
TEST(YXmlSearch, QueryTextsSplitIntoAlternativesOfTerms) {
    struct Case {
        const char* query;
        int32_t groups;
        std::vector<std::pair<const char*, bool>> names;
    } cases[] = {
        {"pad&warm|bass", 2, {{"Warm Pad 2", true}, {"Bass 1", true}, {"Warm Lead", false}, {"pad", false}}},
        {"", 0, {{"anything", true}, {"", true}}},
        {"|lead&&1|", 1, {{"Lead 1", true}, {"Lead 2", false}}},
        {"CAF\xC9", 1, {{"le cafe", true}, {"CAFE", true}, {"caf", false}}},
    };
    YTextSearchQuery query;
    // Set has to replace this pattern; if it stayed, it would change the group counts.
    query.AddPattern(S("stale"), false);
    for (const Case& c : cases) {
        query.Set(YString::FromCString(c.query));
        EXPECT_EQ(query.GetGroupCount(), c.groups) << c.query;
        for (const auto& [name, match] : c.names) EXPECT_EQ(query.Matches(S(name)), match) << c.query << " " << name;
    }
    query.Clear(false, true);
    EXPECT_EQ(query.GetGroupCount(), 0);
    EXPECT_TRUE(query.Matches(S("stale")));
}

TEST(YXmlRandomMix, MixingAnEqualCopyKeepsTheContent) {
    // The random state is shared by the whole process, so it is saved here and put back at the
    // end.
    const uint64_t saved = GetRandomState();
    for (uint64_t seed = 1; seed < 40; ++seed) {
        SetRandomState(seed * 7919);
        YXmlNode a;
        BuildSample(a);
        // Element c now has two children of the same name, so mixing may leave it with one to
        // three.
        a.FindSubItem(S("c"))->AddSubItem(S("d"));
        YXmlNode b;
        b.Assign(a);
        a.RandomMix(b);
        // Apart from the duplicate-name rule, every element keeps its content.
        EXPECT_EQ(Attr(a, "n"), "5");
        EXPECT_EQ(a.FindSubItem(S("b"))->GetValue().AsString(), S("x"));
        YXmlNode* c = a.FindSubItem(S("c"));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Attr(*c, "k"), "v");
        EXPECT_GE(c->GetChildCount(), 1);
        EXPECT_LE(c->GetChildCount(), 3);
        // Mixing uses up the children of its argument, so b must not be counted on afterwards.
        EXPECT_EQ(b.FindSubItem(S("b")), nullptr);
        EXPECT_EQ(b.FindSubItem(S("c")), nullptr);
    }
    SetRandomState(saved);
}

}  // namespace
