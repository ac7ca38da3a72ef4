/*
 * Checks a parameter item that holds a text: its state after definition, its change counter, and
 * storing to and loading from an XML node. The fixture defines a fresh item on an owner for each
 * test. Store works in both directions, chosen by the kStoring bit of the context, and Load is the
 * shorthand for reading.
 */
#include "plugin/parameters/YTextParameterItem.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "core/variant/YVariant.h"
#include "io/xml/YXmlNode.h"

#include "tests/plugin/parameters/TestText.h"

using lh::test::Narrow;
using lh::test::Text;

namespace {

class TextItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second text is the key, found again in the node as "#AlgorithmL1"; "reverb" is the
        // starting text that later tests expect.
        item.Define(&owner, Text("Algorithm"), Text("AlgorithmL1"), Text(""), Text("reverb"),
                    YTextParameterItem::kPlainMode);
    }
    void Load(YXmlNode& node) {
        YStoreContext loading{YStoreContext::kHashKeys, &node};
        item.Store(loading, false);
    }

    // Declared before the item, so it is destroyed after it.
    YStorable owner;
    YTextParameterItem item;
};

TEST_F(TextItemTest, DefinedAsAPlainTextWithoutAPosition) {
    EXPECT_EQ(item.GetKind(), YItemKind::Text);
    EXPECT_EQ(static_cast<int32_t>(item.GetKind()), 6);
    EXPECT_EQ(Narrow(item.GetText()), "reverb");
    EXPECT_EQ(item.GetListIndex(), -1);
    EXPECT_NE(item.GetFlags(0) & YParameterItem::kImmediate, 0);
    EXPECT_EQ(item.GetNormalized(), 0.0);
    EXPECT_TRUE(item.GetValueText().IsEmpty());
    EXPECT_EQ(owner.GetChildItemCount(), 1);
}

TEST_F(TextItemTest, VersionCountsOnlyRealChanges) {
    const uint32_t first = item.GetVersion();
    item.SetText(Text("reverb"));
    EXPECT_EQ(item.GetVersion(), first);
    // A change of letter case is a different text.
    item.SetText(Text("Reverb"));
    EXPECT_EQ(item.GetVersion(), first + 1);
}

TEST_F(TextItemTest, StoresTheTextUnderItsKeyAndLoadsItBack) {
    item.SetText(Text("comb(0.25); allpass"));
    YXmlNode node(Text("State"));
    YStoreContext storing{YStoreContext::kStoring | YStoreContext::kHashKeys, &node};
    item.Store(storing, false);
    ASSERT_TRUE(node.HasAttribute("#AlgorithmL1"_yh));

    item.SetText(Text("other"));
    Load(node);
    EXPECT_EQ(Narrow(item.GetText()), "comb(0.25); allpass");

    // An empty text is not written; a missing key loads the empty text.
    item.SetText(Text(""));
    YXmlNode empty(Text("State"));
    YStoreContext storingEmpty{YStoreContext::kStoring | YStoreContext::kHashKeys, &empty};
    item.Store(storingEmpty, false);
    EXPECT_EQ(empty.GetAttributeCount(), 0);
    // Set to something else first, so the empty result can only come from loading.
    item.SetText(Text("x"));
    Load(empty);
    EXPECT_TRUE(item.GetText().IsEmpty());
}

TEST_F(TextItemTest, OverlongTextFromATreeIsRefusedAndTheOldTextStays) {
    // One character over the limit, 65537 in all.
    std::string text(YTextParameterItem::kMaxTextLength + 1, 'a');
    YXmlNode node(Text("State"));
    node.SetAttribute("#AlgorithmL1"_yh, YVariant::FromString(Text(text.c_str())));
    const uint32_t version = item.GetVersion();
    // Caught by hand because the message is checked too, not only the type.
    try {
        Load(node);
        FAIL() << "no exception";
    } catch (const YException& e) {
        EXPECT_EQ(Narrow(e.Message()), "The text of 'AlgorithmL1' is longer than 65536 characters.");
    }
    EXPECT_EQ(Narrow(item.GetText()), "reverb");
    // The refusal must come before any change, so the version stays as well.
    EXPECT_EQ(item.GetVersion(), version);

    // Now exactly 65536 characters: the limit itself is still accepted.
    text.pop_back();
    node.SetAttribute("#AlgorithmL1"_yh, YVariant::FromString(Text(text.c_str())));
    Load(node);
    EXPECT_EQ(item.GetText().Length(), YTextParameterItem::kMaxTextLength);
}

}  // namespace
