// Image registries, entries decoded on first use, and image sets. The
// images are YIMG blobs made here.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "core/errors/YException.h"
#include "graphics/image/YImageRegistry.h"
#include "tests/graphics/image/ImageTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using lh::test::Bytes;
using lh::test::MakePattern;
using lh::test::ToStd;
using lh::test::ToYString;

// A registry of generated YIMG blobs; the blobs live as long as the fixture.
class Blobs {
public:
    // The seed is taken from the number of blobs held, so images registered under different names
    // get different pixels. Using a name twice on one object would replace the bytes that the
    // earlier registration was given.
    void Register(YImageRegistry& registry, const std::string& name, int32_t width, int32_t height) {
        auto& bytes = blobs_[name] =
            lh::test::MakeYimgType0(MakePattern(width, height, uint32_t(blobs_.size()), false));
        RegisterBuiltinImage(registry, ToYString(name), bytes.data(), int32_t(bytes.size()));
    }
    void RegisterBroken(YImageRegistry& registry, const std::string& name) {
        // The header announces a 5 x 5 image but no packed data follows, so the size can be read
        // while decoding must fail.
        auto& bytes = blobs_[name] = lh::test::MakeYimgHeader({5, 5, 0, 0, 0, 0});
        RegisterBuiltinImage(registry, ToYString(name), bytes.data(), int32_t(bytes.size()));
    }

private:
    // The registry is handed raw pointers into these vectors. A map does not move its elements
    // when others are added, so earlier pointers stay valid.
    std::map<std::string, Bytes> blobs_;
};

// The entries are matched by address, and the names come out in the order of the set, which is
// what the tests compare. An entry that matches no candidate is left out, so it shows up as a
// missing name.
std::vector<std::string> Names(const YImageSet& set, YImageRegistry& registry,
                               const std::vector<std::string>& candidates) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < set.GetCount(); ++i) {
        for (const std::string& name : candidates) {
            if (registry.Find(ToYString(name)) == set.GetEntry(i)) names.push_back(name);
        }
    }
    return names;
}

TEST(ImageRegistry, FindIgnoresCaseAndReadsOnlyTheSize) {
    YImageRegistry registry;
    EXPECT_EQ(registry.Find(YString::Literal("2d_copy")), nullptr);
    Blobs blobs;
    blobs.Register(registry, "2d_copy", 15, 14);
    YImageEntry* entry = registry.Find(YString::Literal("2D_COPY"));
    ASSERT_NE(entry, nullptr);
    // Until the first GetBitmap the entry's bitmap has its width and height but no pixels, so a
    // layout can use the size without paying for decoding.
    EXPECT_FALSE(entry->loaded);
    EXPECT_EQ(entry->bitmap.GetSize(), (YSize{15, 14}));
    EXPECT_TRUE(entry->bitmap.IsEmpty());
    // This call decodes the blob and sets the loaded flag.
    const YBitmap& decoded = entry->GetBitmap();
    EXPECT_TRUE(entry->loaded);
    EXPECT_EQ(decoded.GetSize(), (YSize{15, 14}));
    EXPECT_FALSE(decoded.IsEmpty());
}

TEST(ImageRegistry, ABrokenEntryFailsOnce) {
    YImageRegistry registry;
    Blobs blobs;
    blobs.RegisterBroken(registry, "broken");
    YImageEntry* entry = registry.Find(YString::Literal("broken"));
    try {
        entry->GetBitmap();
        FAIL() << "decoded";
    } catch (const YException& e) {
        EXPECT_EQ(ToStd(e.Message()), "Error loading image from a data storage.");
    }
    // The failure is reported once. Later calls do not try again but return an empty bitmap, and
    // the 5 x 5 size from the header is gone as well.
    EXPECT_NO_THROW(entry->GetBitmap());
    EXPECT_EQ(entry->GetBitmap().GetSize(), (YSize{0, 0}));
}

// The expected names are in set order, which puts higher numbers before lower ones and the
// requested name last.
struct NumberedCase {
    const char* name;
    std::vector<std::string> registered;
    std::vector<std::string> expected;
};

TEST(ImageSet, LoadNumberedCollectsSiblingsSmallestFirst) {
    // Only the last digit counts as the number: "icon12" is base "icon1" with number 2, so 13 and
    // 14 follow. A name without a digit goes on with 2, and a gap ends the search, which is why
    // "lone3" and "2d_copy4" stay out. "x64" is left out too, although it is registered and
    // directly follows "x63".
    const NumberedCase cases[] = {
        {"2d_copy", {"2d_copy", "2d_copy2", "2d_copy4"}, {"2d_copy2", "2d_copy"}},
        {"2d_a", {"2d_a", "2d_a2"}, {"2d_a2", "2d_a"}},
        {"lone", {"lone", "lone3"}, {"lone"}},
        {"icon12", {"icon12", "icon13", "icon14"}, {"icon14", "icon13", "icon12"}},
        {"icon5", {"icon5", "icon6"}, {"icon6", "icon5"}},
        {"12", {"12", "13", "14"}, {"14", "13", "12"}},  // base "1", number 2
        {"x62", {"x62", "x63", "x64"}, {"x63", "x62"}},
        {"", {""}, {}},
    };
    for (const NumberedCase& c : cases) {
        YImageRegistry registry;
        Blobs blobs;
        // All the images are 20 x 20, so the order can only come from the names and not from
        // measured sizes.
        for (const std::string& name : c.registered) blobs.Register(registry, name, 20, 20);
        YImageSet set;
        set.LoadNumbered(ToYString(c.name), &registry, YImageAdjustments(), YString());
        EXPECT_EQ(Names(set, registry, c.registered), c.expected) << c.name;
    }
}

TEST(ImageSet, GetForSizeChoosesTheFirstThatFits) {
    YImageRegistry registry;
    Blobs blobs;
    blobs.Register(registry, "knob", 130, 31);
    blobs.Register(registry, "knob2", 65, 15);
    YImageSet set;
    set.LoadNumbered(YString::Literal("knob"), &registry, YImageAdjustments(), YString());
    ASSERT_EQ(set.GetCount(), 2);
    // The set holds widths 65 and 130 in that order. An image may be slightly too narrow: 65 still
    // serves a request of 67, but 68 moves on to 130. A request of 200 exceeds both and gets the
    // last one.
    struct Case {
        int32_t requested;
        int32_t width;
    } cases[] = {{60, 65}, {67, 65}, {68, 130}, {100, 130}, {200, 130}, {30, 65}};
    for (const Case& c : cases) EXPECT_EQ(set.GetForSize(c.requested, true).GetWidth(), c.width) << c.requested;
    EXPECT_EQ(set.GetCount(), 2) << "65 is odd: no half copy";
}

TEST(ImageSet, HalfSizeCopyIsMadeOnceAndKept) {
    YImageRegistry registry;
    Blobs blobs;
    blobs.Register(registry, "big", 130, 140);
    blobs.Register(registry, "tiny", 7, 7);
    YImageSet set;
    set.LoadImage(YString::Literal("big"), &registry, YImageAdjustments(), YString());
    // The only image is 130 wide, far more than 60, so a copy of half the size, 65 x 70, is made
    // and added to the set.
    YBitmap& half = set.GetForSize(60, true);
    EXPECT_EQ(half.GetSize(), (YSize{65, 70}));
    EXPECT_EQ(set.GetCount(), 2);
    // The addresses are compared to show that the second request returns the kept copy and does
    // not build an equal one.
    EXPECT_EQ(&set.GetForSize(60, true), &half);
    EXPECT_EQ(set.GetCount(), 2);
    // With the flag off no new half copy is wanted, but the one already in the set is still found.
    EXPECT_EQ(set.GetForSize(60, false).GetWidth(), 65);

    // 7 wide: never chosen unless last.
    YImageSet small;
    small.LoadImage(YString::Literal("big"), &registry, YImageAdjustments(), YString());
    small.LoadImage(YString::Literal("tiny"), &registry, YImageAdjustments(), YString());
    // A width of 7 would cover a request of 1, yet the 130 wide image is returned.
    EXPECT_EQ(small.GetForSize(1, false).GetWidth(), 130);
}

TEST(ImageSet, AdjustedVariantsAreSharedByKey) {
    YImageRegistry style;
    // The process-wide registry keeps its entries, and so the blob.
    static Blobs blobs;
    // The process-wide registry outlives a single run of this test, so a repeated run in the same
    // process must not register the name again. Doing so would replace the blob that the existing
    // entry uses.
    if (GetBuiltinImageRegistry().Find(YString::Literal("variant_source")) == nullptr) {
        blobs.Register(GetBuiltinImageRegistry(), "variant_source", 8, 8);
    }
    YImageAdjustments off;
    // The brightness is set but the adjustments are not enabled, so this load must behave as if
    // there were none.
    off.brightness = 0.5;
    YImageAdjustments on = off;
    on.enabled = true;
    on.tint = 0;
    YImageSet plain, first, second;
    ASSERT_TRUE(plain.LoadImage(YString::Literal("variant_source"), &style, off, YString()));
    ASSERT_TRUE(first.LoadImage(YString::Literal("variant_source"), &style, on, YString()));
    ASSERT_TRUE(second.LoadImage(YString::Literal("variant_source"), &style, on, YString()));
    // Without active adjustments the set refers to the built-in entry itself, although the style
    // registry was the one passed in.
    EXPECT_EQ(plain.GetEntry(0), GetBuiltinImageRegistry().Find(YString::Literal("variant_source")));
    EXPECT_NE(first.GetEntry(0), plain.GetEntry(0));
    EXPECT_EQ(first.GetEntry(0), second.GetEntry(0));
    // The single entry is the adjusted variant. The plain load added nothing here, and the second
    // adjusted load found the first one's entry.
    EXPECT_EQ(style.GetEntryCount(), 1);
    YBitmap& source = plain.GetEntry(0)->GetBitmap();
    YBitmap& brighter = first.GetEntry(0)->GetBitmap();
    ASSERT_EQ(brighter.GetSize(), source.GetSize());
    // A different pixel at the same size shows that the brightness was really applied, and that it
    // went into a separate bitmap and not into the shared source.
    EXPECT_NE(brighter.GetPixel(0, 0), source.GetPixel(0, 0));
}

TEST(ImageSet, FolderImagesAndNamesThatWouldLeaveTheFolder) {
    lh::test::TempFolder folder;
    const YBitmap picture = MakePattern(12, 10, 7, false);
    picture.SavePNG(ToYString(folder.Join("onlypng.png")));
    // The two files take different paths: the PNG is decoded while loading, whereas the YIMG gives
    // only its size until its pixels are asked for.
    lh::test::WriteFileBytes(folder.Join("lazy.yimg"), lh::test::MakeYimgType0(picture));
    YImageRegistry style;
    YImageSet set;
    const YString imageFolder = ToYString(folder.Path());
    ASSERT_TRUE(set.LoadImage(YString::Literal("onlypng"), &style, YImageAdjustments(), imageFolder));
    EXPECT_TRUE(set.GetEntry(0)->loaded);
    EXPECT_EQ(set.GetEntry(0)->bitmap.GetSize(), (YSize{12, 10}));
    ASSERT_TRUE(set.LoadImage(YString::Literal("lazy"), &style, YImageAdjustments(), imageFolder));
    EXPECT_FALSE(set.GetEntry(0)->loaded);
    EXPECT_EQ(set.GetEntry(0)->bitmap.GetSize(), (YSize{12, 10}));
    EXPECT_FALSE(set.LoadImage(YString::Literal("missing"), &style, YImageAdjustments(), imageFolder));
    // The two images found were added, and the failed lookup left no entry behind.
    EXPECT_EQ(style.GetEntryCount(), 2);

    picture.SavePNG(ToYString(folder.Join("inner.png")));
    // The names cover parent steps with either separator, also after a subfolder, as well as an
    // absolute path and a drive prefix.
    for (const char* name : {"../inner", "sub/../../inner", "/etc/passwd", "a\\..\\inner", "C:inner"}) {
        EXPECT_FALSE(set.LoadImage(ToYString(name), &style, YImageAdjustments(), imageFolder)) << name;
        // LoadImage also returns false for a missing file, so this second check shows that the
        // name itself is refused.
        EXPECT_FALSE(IsImageNameInsideFolder(ToYString(name))) << name;
    }
    // Two dots matter only as a whole path component. Inside a longer name, as in "dots..inside"
    // or "..hidden", they are ordinary characters.
    for (const char* name : {"inner", "sub/inner", "dots..inside", "..hidden"}) {
        EXPECT_TRUE(IsImageNameInsideFolder(ToYString(name))) << name;
    }
}

}  // namespace
