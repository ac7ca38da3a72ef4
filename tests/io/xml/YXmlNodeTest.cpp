/*
 * Builds small trees by hand and checks the node operations on them: look-up, attribute storage,
 * copying, sorting, removal, binary values and block pooling. Successful Has calls leave their
 * find in a cache on the node, and GetSubItem and GetAttribute return it, so the order of these
 * calls matters throughout. Many checks compare pointers and not contents, to prove that an
 * existing node was returned and no copy was made. The last tests replace the usual small trees
 * with allocation counting and a very deep chain.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "XmlTestSupport.h"
#include "io/xml/YXmlNode.h"
#include "tests/support/AllocationCounter.h"

using namespace xmltest;

namespace {

TEST(YXmlNodeChildren, NamesMatchWithoutCaseOrAccents) {
    YXmlNode root;
    YXmlNode* preset = root.AddSubItem(S("preset"));
    // The differing case must find the existing child: the same pointer comes back and the count
    // stays 1. "Folder" matches nothing, so the next such call appends it.
    EXPECT_EQ(root.GetOrAddSubItem(S("Preset")), preset);
    EXPECT_EQ(root.GetChildCount(), 1);
    YXmlNode* other = root.GetOrAddSubItem(S("Folder"));
    EXPECT_EQ(root.GetChildCount(), 2);
    EXPECT_EQ(Str(other->GetName()), "Folder");
    EXPECT_EQ(root.FindSubItem(S("PR\xC9SET")), preset);
    EXPECT_TRUE(root.HasSubItem(S("PRESET")));
    // Returns what the HasSubItem call just above found. The failed search for "none" then empties
    // the cache, so the same call throws instead of giving the stale child.
    EXPECT_EQ(root.GetSubItem(), preset);
    EXPECT_FALSE(root.HasSubItem(S("none")));
    EXPECT_EQ(MessageOf([&] { root.GetSubItem(); }),
              "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
    EXPECT_EQ(MessageOf([&] { root.GetRequiredSubItem(S("gone")); }), "Could not find required subitem (gone).");
}

TEST(YXmlNodeAttributes, NamesHashWithoutCase) {
    EXPECT_EQ(H("name").Hash(), 0xe6e17f14u);
    EXPECT_EQ(H("Name").Hash(), H("name").Hash());
    // The literal suffix and the constructor must agree on the hash, or an attribute stored under
    // one form could not be found through the other.
    EXPECT_EQ("name"_yh.Hash(), 0xe6e17f14u);
}

TEST(YXmlNodeAttributes, SetKeepsPositionAndCacheFollowsLookups) {
    YXmlNode node;
    node.SetAttribute(H("a"), YVariant::FromInt(1));
    node.SetAttribute(H("VALUE"), YVariant::FromInt(2));
    node.SetAttribute(H("c"), YVariant::FromInt(3));
    // Matches "VALUE" without case, so it replaces the value 2 with 20 in the second position. The
    // count stays 3 and the name keeps its first spelling.
    node.SetAttribute(H("Value"), YVariant::FromInt(20));
    ASSERT_EQ(node.GetAttributeCount(), 3);
    EXPECT_EQ(Str(node.GetAttributes().First()->next->name.Text()), "VALUE");
    EXPECT_TRUE(node.HasAttribute(H("value")));
    EXPECT_EQ(node.GetAttribute().ToInt(), 20);
    node.SetAttribute(H("d"), YVariant::FromInt(4));
    EXPECT_EQ(Str(node.GetAttributes().Last()->name.Text()), "d");
    // Removes the attribute that the cache refers to. The cache has to be emptied with it, or
    // GetAttribute would return an element that is no longer in the list.
    node.RemoveAttribute(H("value"));
    EXPECT_EQ(MessageOf([&] { node.GetAttribute(); }),
              "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
    EXPECT_FALSE(node.HasAttribute(H("gone")));
    EXPECT_EQ(MessageOf([&] { node.GetAttribute(); }),
              "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
    EXPECT_EQ(MessageOf([&] { node.GetRequiredAttribute(H("gone")); }), "Could not find required attribute (gone).");
    EXPECT_EQ(Attr(node, "missing"), "<none>");
    EXPECT_EQ(Attr(node, "c"), "3");
}

// Large elements answer look-ups from an index; every change of the list
// must leave the answers those of a search in document order.
TEST(YXmlNodeAttributes, LargeElementsFindWhatASearchFinds) {
    // Three times the threshold keeps the list well above the size from which the index is used,
    // also after one attribute is removed.
    const int n = 3 * YXmlAttributeList::kIndexFrom;
    // For each attribute, walks the list from the start to the first equal name and expects the
    // index to give that same element. The inner loop needs no end test, since it stops at the
    // attribute itself at the latest.
    auto check = [&](YXmlNode& node, const std::string& label) {
        for (const YXmlAttribute* a = node.GetAttributes().First(); a != nullptr; a = a->next) {
            const YXmlAttribute* first = node.GetAttributes().First();
            while (first->name.Compare(a->name) != 0) {
                first = first->next;
            }
            EXPECT_EQ(node.GetAttributes().FindIndexed(a->name), first) << label << " " << Str(a->name.Text());
        }
        EXPECT_EQ(node.GetAttributes().FindIndexed(H("absent")), nullptr) << label;
    };
    YXmlNode node;
    for (int i = 0; i < n; ++i) {
        node.SetAttribute(H("k" + std::to_string(i)), YVariant::FromInt(i));
        // A look-up after each append uses the index while the list is still growing, not just
        // once at the end. It asks for an earlier name in the other case: at i = 9 it looks for
        // "K4".
        ASSERT_TRUE(node.HasAttribute(H("K" + std::to_string(i / 2))));
    }
    check(node, "appended");
    node.RemoveAttribute(H("k5"));
    EXPECT_FALSE(node.HasAttribute(H("k5")));
    // The name returns at a new position, so an index entry left from before the removal would
    // point to the wrong element.
    node.SetAttribute(H("k5"), YVariant::FromInt(55));  // now at the end
    EXPECT_EQ(node.GetAttributes().Last(), node.GetAttributes().FindIndexed(H("k5")));
    check(node, "removed and added");
    YXmlNode copy;
    // The copy has attributes of its own, and its index must lead to those and not to the elements
    // of the source.
    copy.Assign(node);
    check(copy, "copied");
    // Duplicate names, as a reader may make: the first one answers.
    YXmlNode read;
    ParseInto(
        read, "<r " + [&] {
            std::string attributes;
            for (int i = 0; i < n; ++i) {
                // Names repeat after 20 attributes: i = 3 and i = 23 both give "a3", with values 3
                // and 23. The look-up must answer 3.
                attributes += "a" + std::to_string(i % 20) + "=\"" + std::to_string(i) + "\" ";
            }
            return attributes;
        }() + "/>");
    check(read, "read");
    EXPECT_EQ(Attr(read, "a3"), "3");
    YXmlNode other;
    // The attributes change owner here, so look-ups through the new owner must still find the
    // first of each name.
    other.SwapContent(read);
    check(other, "swapped");
    EXPECT_EQ(Attr(other, "A19"), "19");
}

// Without memory for the index, look-ups search the list.
TEST(YXmlNodeAttributes, LargeElementsFindWithoutMemoryForTheIndex) {
    const int n = 2 * YXmlAttributeList::kIndexFrom;
    YXmlNode node;
    for (int i = 0; i < n; ++i) {
        node.SetAttribute(H("k" + std::to_string(i)), YVariant::FromInt(i));
    }
    YXmlNode copy;
    copy.Assign(node);
    // Repeats the body with a different allocation failing each time. Adding "extra" may succeed
    // or throw, but the existing names must be found with their values either way.
    lh::test::ForEachAllocationFailure([&](int64_t) {
        try {
            copy.SetAttribute(H("extra"), YVariant::FromInt(-1));
        } catch (const std::bad_alloc&) {
        }
        for (int i = 0; i < n; ++i) {
            const bool found = copy.HasAttribute(H("k" + std::to_string(i)));
            EXPECT_TRUE(found);
            if (found) {
                EXPECT_EQ(copy.GetAttribute().ToInt(), i);
            }
        }
        // Takes away what a successful run added, so that the next run starts from the same n
        // attributes. When the addition failed, there is nothing to remove.
        copy.RemoveAttribute(H("extra"));
    });
}

TEST(YXmlNodeCopy, AssignMakesAnIndependentEqualCopy) {
    YXmlNode source;
    BuildSample(source);
    source.SetAttribute(H("z"), YVariant::FromDouble(0.5));
    source.SetAttribute(H("y"), YVariant::FromString(S("t")));
    YXmlNode copy;
    // Gives the target a child and mode bits of its own, to show that Assign replaces the old
    // state and does not add to it.
    copy.AddSubItem(S("old"));
    copy.SetModeBits(3);
    copy.Assign(source);
    EXPECT_EQ(copy.Compare(source), 0);
    EXPECT_EQ(copy.GetModeBits(), 0);
    EXPECT_EQ(YbxOf(copy), YbxOf(source));
    // Changes a grandchild of the copy: if the two trees shared any node on that path, the
    // source's value would no longer be empty.
    copy.FindSubItem(S("c"))->FindSubItem(S("d"))->GetValue().SetInt32(9);
    EXPECT_NE(copy.Compare(source), 0);
    EXPECT_TRUE(source.FindSubItem(S("c"))->FindSubItem(S("d"))->GetValue().IsEmpty());
}

TEST(YXmlNodeCopy, AssignFromOwnDescendantOrAncestor) {
    YXmlNode root;
    BuildSample(root);
    YXmlNode* c = root.FindSubItem(S("c"));
    // The source lies inside the content being replaced, so it must be copied before the old
    // children are destroyed. Afterwards c must not be used.
    root.Assign(*c);
    EXPECT_EQ(Str(root.GetName()), "c");
    EXPECT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(Attr(root, "k"), "v");

    YXmlNode tree;
    BuildSample(tree);
    YXmlNode* d = tree.FindSubItem(S("c"))->FindSubItem(S("d"));
    // Here the source contains the target, so the copy has to be finished before d changes, or it
    // would copy its own growing result. Assign replaces the content of d but leaves its place
    // under c.
    d->Assign(tree);
    EXPECT_EQ(Str(d->GetName()), "a");
    EXPECT_EQ(d->GetChildCount(), 2);
    EXPECT_EQ(d->GetParent(), tree.FindSubItem(S("c")));
    // Copying onto itself must stop at the children present at the start: 2 become 4, without
    // following the ones just appended.
    tree.CopySubItems(tree);
    EXPECT_EQ(tree.GetChildCount(), 4);
}

TEST(YXmlNodeCopy, MergeSetsAttributesInPlaceAndAppendsChildren) {
    YXmlNode target;
    target.SetAttribute(H("b"), YVariant::FromInt(5));
    target.SetAttribute(H("c"), YVariant::FromInt(3));
    target.AddSubItem(S("first"));
    YXmlNode other;
    other.SetAttribute(H("a"), YVariant::FromInt(1));
    other.SetAttribute(H("b"), YVariant::FromInt(2));
    other.AddSubItem(S("second"))->AddSubItem(S("inner"));
    // "b" exists, so it takes the value 2 where it stands; "a" is new and goes to the end. That
    // gives b, c, a and not the order of the other tree.
    target.Merge(other);
    std::string order;
    for (const YXmlAttribute* a = target.GetAttributes().First(); a; a = a->next) {
        order += Str(a->name.Text()) + "=" + Str(a->value.AsString()) + " ";
    }
    EXPECT_EQ(order, "b=2 c=3 a=1 ");
    ASSERT_EQ(target.GetChildCount(), 2);
    EXPECT_EQ(target.GetLastChild()->GetChildCount(), 1);
}

TEST(YXmlNodeChildren, RemovalSortingAndCounting) {
    YXmlNode root;
    const char* keys[] = {"b", nullptr, "A", "a"};
    for (const char* key : keys) {
        YXmlNode* child = root.AddSubItem(S("item"));
        if (key) child->SetAttribute(H("name"), YVariant::FromString(S(key)));
    }
    // The child without the attribute sorts before the ones that have it. Sorting relinks the
    // siblings, so the backward links are checked too.
    root.SortSubItemsByAttribute(S("name"));
    std::string order;
    for (YXmlNode* c = root.GetFirstChild(); c; c = c->GetNextSibling()) order += Attr(*c, "name") + ",";
    EXPECT_EQ(order, "<none>,A,a,b,");
    EXPECT_EQ(root.GetLastChild()->GetPreviousSibling()->GetNextSibling(), root.GetLastChild());

    YXmlNode folders;
    folders.AddSubItem(S("preset"));
    folders.AddSubItem(S("folder"))->AddSubItem(S("folder"))->AddSubItem(S("Preset"));
    folders.AddSubItem(S("PRESET"));
    // Counts at all levels: two direct children and the one two folders down.
    EXPECT_EQ(folders.CountSubItemsRecursive(S("preset")), 3);
    EXPECT_TRUE(folders.HasSubItemRecursive(S("folder")));
    EXPECT_EQ(folders.GetSubItem(), folders.GetFirstChild()->GetNextSibling());
    // The matches are the first and the last child, so both ends of the list have to move to the
    // remaining folder.
    folders.RemoveSubItems(S("preset"));
    EXPECT_EQ(folders.GetChildCount(), 1);
    EXPECT_EQ(Str(folders.GetFirstChild()->GetName()), "folder");
    EXPECT_EQ(folders.GetFirstChild()->GetPreviousSibling(), nullptr);
    folders.GetFirstChild()->Remove();
    EXPECT_EQ(folders.GetChildCount(), 0);
    EXPECT_EQ(folders.GetFirstChild(), nullptr);
    EXPECT_EQ(folders.GetLastChild(), nullptr);
}

TEST(YXmlNodeChildren, RecursiveSearchLeavesEachSearchedNodeItsOwnFind) {
    YXmlNode root;
    YXmlNode* empty = root.AddSubItem(S("x"));
    empty->AddSubItem(S("y"));
    YXmlNode* a = root.AddSubItem(S("a"));
    YXmlNode* inner = a->AddSubItem(S("inner"));
    YXmlNode* target = inner->AddSubItem(S("Target"));
    target->AddSubItem(S("target"));
    empty->HasSubItem(S("y"));
    // The match lies under a and inner, and each node on that path caches it. The outer "Target"
    // wins over the one nested in it. The node x was searched without success, so its earlier find
    // of "y" is dropped.
    ASSERT_TRUE(root.HasSubItemRecursive(S("target")));
    EXPECT_EQ(root.GetSubItem(), target);
    EXPECT_EQ(a->GetSubItem(), target);
    EXPECT_EQ(inner->GetSubItem(), target);
    EXPECT_EQ(MessageOf([&] { empty->GetSubItem(); }),
              "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
    EXPECT_FALSE(root.HasSubItemRecursive(S("none")));
    EXPECT_EQ(MessageOf([&] { a->GetSubItem(); }),
              "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
}

TEST(YXmlNodeChildren, FindsByAttributeAndValue) {
    YXmlNode root;
    root.AddSubItem(S("slot"))->SetAttribute(H("id"), YVariant::FromInt(1));
    YXmlNode* two = root.AddSubItem(S("slot"));
    two->SetAttribute(H("id"), YVariant::FromString(S("2")));
    root.AddSubItem(S("name"))->GetValue().SetString(S("Hall"));
    // The stored value is the string "2" and still equals the number 2.0. The search for 2.5 must
    // fail, so the fraction may not be cut off in the comparison.
    EXPECT_EQ(root.FindSubItemWithAttribute(S("SLOT"), S("ID"), YVariant::FromDouble(2.0)), two);
    EXPECT_EQ(root.FindSubItemWithAttribute(S("SLOT"), S("ID"), YVariant::FromDouble(2.5)), nullptr);
    EXPECT_EQ(root.FindSubItemWithAttribute(S("SLOT"), S("ID"), YVariant::FromString(S("2"))), two);
    // No slot has the id 3, so a fourth child is added and given the attribute that was searched
    // for.
    YXmlNode* three = root.GetOrAddSubItemWithAttribute(S("slot"), S("id"), YVariant::FromInt(3));
    EXPECT_EQ(root.GetChildCount(), 4);
    EXPECT_EQ(Attr(*three, "id"), "3");
    EXPECT_EQ(root.FindSubItemWithValue(S("name"), S("Hall")), root.FindSubItem(S("name")));
    EXPECT_EQ(root.FindSubItemWithValue(S("name"), S("Room")), nullptr);
}

TEST(YXmlNodeBinary, ModesDecideShortAndEmptyValues) {
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    YXmlNode node;
    node.SetBinaryValue(ten, 10, false);
    uint8_t buffer[16];
    std::memset(buffer, 0xAA, 16);
    // Strict mode refuses 10 stored bytes when 16 are asked for. Lenient mode returns the 10 and
    // leaves the rest of the buffer, and zero fill also clears bytes 10 to 15.
    EXPECT_EQ(MessageOf([&] { node.GetBinaryValue(buffer, 16, false, YXmlNode::kBinaryStrict); }),
              "Value doesn't have correct format.");
    std::memset(buffer, 0xAA, 16);
    EXPECT_EQ(node.GetBinaryValue(buffer, 16, false, YXmlNode::kBinaryLenient), 10);
    EXPECT_EQ(std::memcmp(buffer, ten, 10), 0);
    EXPECT_EQ(buffer[15], 0xAA);
    EXPECT_EQ(node.GetBinaryValue(buffer, 16, false, YXmlNode::kBinaryZeroFill), 10);
    EXPECT_EQ(buffer[10], 0);
    EXPECT_EQ(buffer[15], 0);
    // Asking for fewer bytes than are stored is no error even in strict mode: the first 4 are
    // delivered.
    EXPECT_EQ(node.GetBinaryValue(buffer, 4, false, YXmlNode::kBinaryStrict), 4);

    YXmlNode empty;
    std::memset(buffer, 0xAA, 16);
    // An empty value is not a format error. Strict mode leaves the buffer untouched, while lenient
    // mode clears it, and both return 0.
    EXPECT_EQ(empty.GetBinaryValue(buffer, 16, false, YXmlNode::kBinaryStrict), 0);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(empty.GetBinaryValue(buffer, 16, false, YXmlNode::kBinaryLenient), 0);
    EXPECT_EQ(buffer[0], 0);

    YXmlNode number;
    number.GetValue().SetInt32(7);
    std::memset(buffer, 0xAA, 16);
    EXPECT_EQ(MessageOf([&] { number.GetBinaryValue(buffer, 16, false, YXmlNode::kBinaryStrict); }),
              "Not a buffer variant.");
    EXPECT_EQ(number.GetBinaryValue(buffer, 16, false, YXmlNode::kBinaryLenient), 0);
    EXPECT_EQ(buffer[3], 0);

    // A length of 0 stores an empty string and not an empty buffer, so the type changes as well.
    node.SetBinaryValue(ten, 0, false);
    EXPECT_EQ(node.GetValue().GetType(), YVariantType::String);
    EXPECT_TRUE(node.GetValue().IsEmpty());
}

TEST(YXmlNodeBinary, CompressedValueAndTextFormReadBack) {
    uint8_t data[300];
    for (int i = 0; i < 300; ++i) data[i] = static_cast<uint8_t>(i % 7);
    YXmlNode node;
    node.SetBinaryValue(data, 300, true);
    uint8_t back[300] = {};
    EXPECT_EQ(node.GetBinaryValue(back, 300, true, YXmlNode::kBinaryStrict), 300);
    EXPECT_EQ(std::memcmp(back, data, 300), 0);
    YXmlNode asText;
    // Puts the value back as a string, as a tree read from text would hold it. The same call has
    // to decode it, with the same compression flag as when it was stored.
    asText.GetValue().SetString(node.GetValue().AsString());
    std::memset(back, 0, 300);
    EXPECT_EQ(asText.GetBinaryValue(back, 300, true, YXmlNode::kBinaryStrict), 300);
    EXPECT_EQ(std::memcmp(back, data, 300), 0);
    YMemoryStream stream;
    node.GetBinaryValueToStream(stream, true);
    EXPECT_EQ(stream.GetSize(), 300);
    // The stream is left at its start, so the caller can read the 300 bytes without seeking.
    EXPECT_EQ(stream.GetPosition(), 0);
}

TEST(YXmlNodeStorage, PoolsReuseBlocksWithoutHeapCalls) {
    auto* first = new YXmlNode;
    delete first;
    auto* again = new YXmlNode;
    // The block freed last is the one handed out next, so the address repeats.
    EXPECT_EQ(again, first);
    delete again;
    // Fills the pools before counting starts. The loop below needs far more nodes than this sample
    // gives back, so it passes only if the pools take in blocks in batches.
    YXmlNode warm;
    BuildSample(warm);
    warm.Clear();
    lh::test::AllocationCounter counter;
    YXmlNode tree;
    for (int i = 0; i < 50; ++i) {
        YXmlNode* child = tree.AddSubItem(YString::Literal("item"));
        child->SetAttribute("id"_yh, YVariant::FromInt(i));
    }
    tree.Clear();
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YXmlNodeStorage, DeepTreesDestroyCompareAndCopyWithoutRecursion) {
    // Recursion would need a stack frame for each level: at just 100 bytes a frame, 200000 levels
    // take 20 MB, more than a usual stack. The destructors at the end of the test are under the
    // same limit.
    constexpr int kDepth = 200000;
    YXmlNode a;
    YXmlNode b;
    YXmlNode* x = &a;
    YXmlNode* y = &b;
    for (int i = 0; i < kDepth; ++i) {
        x = x->AddSubItem(YString::Literal("n"));
        y = y->AddSubItem(YString::Literal("n"));
    }
    EXPECT_EQ(a.Compare(b), 0);
    // Puts the only difference in the deepest node, so Compare has to go all the way down to see
    // it.
    y->GetValue().SetInt32(1);
    EXPECT_NE(a.Compare(b), 0);
    YXmlNode copy;
    copy.Assign(a);
    EXPECT_EQ(copy.Compare(a), 0);
    EXPECT_EQ(a.CountSubItemsRecursive(S("n")), kDepth);
}

}  // namespace
