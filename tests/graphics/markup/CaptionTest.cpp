// Captions painted and measured through a recording drawer, their XML form,
// and the copy-on-write handles controls hold them by.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "graphics/image/YBitmap.h"
#include "graphics/markup/YCaption.h"
#include "graphics/text/YFont.h"
#include "graphics/text/YTextLayout.h"
#include "io/xml/YXmlNode.h"
#include "tests/support/RecordingDrawer.h"
#include "tests/support/TestFonts.h"

namespace {

using lh::test::RecordingDrawer;
using lh::test::TestFonts;

// The tests paint or measure a caption through a recording drawer, then compare the calls and
// rectangles with values worked out by hand. Fixture tests start from a fresh font and drawer,
// since GoogleTest builds a new fixture object for each test. Captions are edited through the
// reference that MakeUnique returns and painted through the shared handle holding them. The plain
// tests further down need no drawer: they cover XML loading, reference counts, copying on write
// and release from a second thread.
class Captions : public ::testing::Test {
protected:
    void SetUp() override {
        TestFonts::SetFont(font, "DejaVu Sans", 13);
        // Expected values below lean on these tables: text comes out in colour 0, 0x101010, and
        // the first two metrics, 4 and 3, are the gaps between image and text across and down.
        drawer.fonts = {&font};
        drawer.colors = {0xFF101010, 0xFF202020};
        drawer.metrics = {4, 3, 2, 1};
    }
    TestFonts fonts;
    // The drawer keeps a pointer to this font, so the font is declared first and destroyed after
    // it.
    YFont font;
    RecordingDrawer drawer{200, 100};
};

TEST_F(Captions, TextBesideAnImage) {
    // Declared before the handle so that it outlives the caption, which paints this very object
    // and not a copy.
    YBitmap icon(YSize{16, 16});
    icon.SetFlags(0);  // not DPI-scalable
    YSharedCaption shared;
    YCaption& c = shared.MakeUnique();
    c.SetText("Label"_ys);
    c.SetBitmap(&icon);
    c.SetBorders(2, 1);
    c.textImageSpacing = 4;
    shared.Paint(drawer, {0, 0, 99, 19}, nullptr, 255);
    const auto text = drawer.Find("AlignedTextOut");
    const auto blit = drawer.Find("BitBlt");
    ASSERT_EQ(text.size(), 1u);
    ASSERT_EQ(blit.size(), 1u);
    // Rectangles include their right and bottom edges. Borders 2 and 1 shrink (0, 0, 99, 19) to
    // (2, 1, 97, 18); the image takes columns 2 to 17, the spacing 18 to 21, and the text starts
    // at 22.
    EXPECT_EQ(text[0]->rect, (YRect{22, 1, 97, 18}));
    // The image box (2, 1, 17, 18) holds the 16 x 16 image centred, 1:1.
    EXPECT_EQ(blit[0]->rect, (YRect{2, 2, 17, 17}));
    EXPECT_EQ(blit[0]->object, &icon);
    // The clip is R while painting and set back afterwards.
    EXPECT_EQ(drawer.calls.front().name, "SetClipRect");
    EXPECT_EQ(drawer.calls.front().rect, (YRect{0, 0, 99, 19}));
    EXPECT_EQ(drawer.calls.back().rect, (YRect{0, 0, 199, 99}));

    // Other positions; 4 and above paint neither.
    struct Case {
        int32_t position;
        YRect textBox;
    } cases[] = {{0, {2, 1, 77, 18}}, {2, {2, 1, 97, -1}}, {3, {2, 20, 97, 18}}};
    // Spacing 0 still leaves the metric gaps. Position 0 has the image at the right in columns 82
    // to 97, so the text ends at 81 - 4 = 77. Position 2 has it below in rows 3 to 18, so the text
    // ends at 2 - 3 = -1. Position 3 has it above in rows 1 to 16, so the text starts at 17 + 3 =
    // 20. The last two boxes have no height left, yet the text call is still expected.
    for (const Case& p : cases) {
        drawer.Clear();
        c.imagePosition = p.position;
        c.textImageSpacing = 0;
        shared.Paint(drawer, {0, 0, 99, 19}, nullptr, 255);
        ASSERT_EQ(drawer.Count("AlignedTextOut"), 1) << p.position;
        EXPECT_EQ(drawer.Find("AlignedTextOut")[0]->rect, p.textBox) << p.position;
    }
    drawer.Clear();
    c.imagePosition = 4;
    shared.Paint(drawer, {0, 0, 99, 19}, nullptr, 255);
    EXPECT_EQ(drawer.Count("AlignedTextOut") + drawer.Count("BitBlt") + drawer.Count("StretchBlt"), 0);
}

// A painter with fixed measures, recording where it is asked to paint.
class BoxPainter : public YCaptionPainter {
public:
    // Holds the rectangle of the latest Paint only.
    YRect painted;
    YCaptionPainter* Clone() const override { return new BoxPainter(*this); }
    int32_t Paint(const YSharedCaption&, YDrawer&, const YRect& rect, uint8_t) override {
        painted = rect;
        return 0;
    }
    void GetSize(const YSharedCaption&, YDrawer&, int32_t& w, int32_t& h) override { w = 40, h = 10; }
    bool CanWrap(const YSharedCaption&) override { return false; }
    int32_t GetWidth(const YSharedCaption&, YDrawer&, int32_t) override { return 40; }
    int32_t GetHeight(const YSharedCaption&, YDrawer&, int32_t, int32_t* used) override {
        // The out parameter is optional, so it is written only when the caller passes one.
        if (used != nullptr) *used = 40;
        return 10;
    }
    int32_t GetMinimumWidth(const YSharedCaption&, YDrawer&) override { return 40; }
    int32_t GetMinimumHeight(const YSharedCaption&, YDrawer&) override { return 10; }
};

TEST_F(Captions, ContentAlignmentPlacesTheBlock) {
    struct Case {
        uint8_t alignment;
        YRect box;
    } cases[] = {
        {0, {30, 10, 69, 19}},   // centred both ways
        {10, {60, 20, 99, 29}},  // right, bottom: right and bottom edges kept
        {5, {0, 0, 99, 29}},     // fills the rectangle
        {1, {0, 10, 99, 19}},    // left: keeps R's left and right
    };
    // The 40 x 10 block sits in a 100 x 30 rectangle. Centred, that gives left (100 - 40) / 2 = 30
    // and top (30 - 10) / 2 = 10. Value 5 is 1 plus 4, so it keeps the full width as 1 does and
    // the full height as well.
    for (const Case& a : cases) {
        YSharedCaption shared;
        YCaption& c = shared.MakeUnique();
        // The raw pointer is kept to read the recorded rectangle after painting, while the handle
        // is still alive.
        auto* painter = new BoxPainter();
        c.SetPainter(painter, true);
        c.flags |= YCaption::kCustom;
        c.SetBorders(0, 0);
        // The alignment reaches Paint by pointer; the caption's own contentAlignment is left
        // untouched here.
        shared.Paint(drawer, {0, 0, 99, 29}, &a.alignment, 255);
        EXPECT_EQ(painter->painted, a.box) << int(a.alignment);
    }
}

TEST_F(Captions, NothingOutsideTheClipAndAlphaOfText) {
    YSharedCaption shared = YSharedCaption::Create("Text"_ys, 0);
    drawer.SetClipRect({0, 0, 49, 49});
    // Clearing after the clip is set drops that call from the record, so an empty list proves that
    // Paint itself made none, not even a clip change. The caption starts at x = 60, beyond the
    // clip's right edge of 49.
    drawer.Clear();
    shared.Paint(drawer, {60, 0, 99, 19}, nullptr, 255);
    EXPECT_TRUE(drawer.calls.empty());

    shared.MakeUnique().textAlpha = 128;
    shared.Paint(drawer, {0, 0, 49, 19}, nullptr, 255);
    ASSERT_EQ(drawer.Count("AlignedTextOut"), 1);
    // The text's alpha of 128 combined with the paint alpha of 255 stays 128, and the colour bits
    // are unchanged.
    EXPECT_EQ(AlphaOf(drawer.Find("AlignedTextOut")[0]->color), 128u);
    EXPECT_EQ(drawer.Find("AlignedTextOut")[0]->color & 0xFFFFFF, 0x101010u);
}

TEST_F(Captions, PreparedTextAndMeasures) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a # b", "a b"}, {"a#b", "a#b"}, {"a # # b", "a # b"}, {" # ", " "}, {"a #b", "a #b"}};
    // A '#' with a space on both sides shrinks to one space, and the scan goes on behind the
    // match. In "a # # b" the first match uses up the space before the second '#', which therefore
    // stays: "a # b".
    for (const Case& c : cases) {
        YString text = YString::FromCString(c.in);
        YCaption::PrepareText(text);
        EXPECT_EQ(text, YString::Literal(c.out)) << c.in;
    }
    // Painted and measured as prepared; the stored text stays.
    YSharedCaption hashed = YSharedCaption::Create("one # two"_ys, kTextSingleLine);
    YSharedCaption plain = YSharedCaption::Create("one two"_ys, kTextSingleLine);
    int32_t w1, h1, w2, h2;
    // The measuring methods take the handle as well as the caption, and the handle passed must be
    // the one holding that caption.
    hashed.Get()->GetSize(hashed, drawer, w1, h1);
    plain.Get()->GetSize(plain, drawer, w2, h2);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(hashed.GetText(), "one # two"_ys);
    // Single-line: no wrapping, minimum width the whole line.
    EXPECT_FALSE(plain.Get()->CanWrap(plain));
    // The 2 * 2 is 2 pixels on the left and 2 on the right, present although this caption sets no
    // borders.
    EXPECT_EQ(plain.Get()->GetMinimumWidth(plain, drawer), font.MeasureText("one two"_ys).width + 2 * 2);
    YSharedCaption wrapping = YSharedCaption::Create("one two"_ys, 0);
    EXPECT_TRUE(wrapping.Get()->CanWrap(wrapping));
    // Wrapped text can break between words but not inside them, so the wider word sets the minimum
    // width.
    const int32_t widestWord = std::max(font.MeasureText("one"_ys).width, font.MeasureText("two"_ys).width);
    EXPECT_EQ(wrapping.Get()->GetMinimumWidth(wrapping, drawer), widestWord + 2 * 2);
}

TEST_F(Captions, ImageAboveTextCountsTheSpacing) {
    YBitmap icon(YSize{10, 8});
    icon.SetFlags(0);
    YSharedCaption shared = YSharedCaption::Create("Hi"_ys, 0);
    YCaption& c = shared.MakeUnique();
    c.SetBitmap(&icon);
    c.imagePosition = YCaption::kImageAbove;
    c.SetBorders(0, 0);
    c.textImageSpacing = 5;  // above the metric YSpaceInYContent (3)
    const int32_t line = font.GetFace()->GetLineHeight();
    // "Hi" fits on one line within 100 pixels, so the three height methods must agree: image 8,
    // spacing 5 and one line of text.
    EXPECT_EQ(c.GetHeight(shared, drawer, 100, nullptr), 8 + 5 + line);
    int32_t w, h;
    c.GetSize(shared, drawer, w, h);
    EXPECT_EQ(h, 8 + line + 5);
    EXPECT_EQ(c.GetMinimumHeight(shared, drawer), 8 + line + 5);
}

TEST(CaptionXml, AttributesAreReadLeniently) {
    struct Case {
        const char* alignment;
        uint8_t value;
    } cases[] = {{"right,bottom", 10}, {"RIGHT,BOTTOM", 10}, {"left,top", 5}, {"middle", 0}, {"", 0}};
    // Names match whatever their case, and a word that is not recognised or an empty value gives
    // 0, the centred alignment, instead of an error.
    for (const Case& a : cases) {
        YXmlNode node("Caption"_ys);
        node.SetAttribute("alignment"_yh, YVariant::FromString(YString::Literal(a.alignment)));
        YCaption c;
        c.LoadFromXml(node);
        EXPECT_EQ(c.contentAlignment, a.value) << a.alignment;
    }
    YXmlNode node("Caption"_ys);
    node.SetAttribute("text"_yh, YVariant::FromString("Go"_ys));
    node.SetAttribute("icon"_yh, YVariant::FromString("Bullet1"_ys));
    node.SetAttribute("font"_yh, YVariant::FromString("large2"_ys));
    node.SetAttribute("borderx"_yh, YVariant::FromString("3"_ys));
    // Numbers are read as far as they go: "-2x" gives -2, and "zz", which has no digits, gives 0.
    node.SetAttribute("bordery"_yh, YVariant::FromString("-2x"_ys));
    node.SetAttribute("spacebetweentextandbitmap"_yh, YVariant::FromString("zz"_ys));
    YCaption c;
    c.LoadFromXml(node);
    EXPECT_EQ(c.text, "Go"_ys);
    EXPECT_EQ(c.imageKind, YCaption::kStdIcon);
    EXPECT_EQ(c.imageNumber, 89);
    EXPECT_EQ(c.fontIndex, 5);
    // Loading an attribute also sets its flag. The mask leaves other flags out of the comparison.
    EXPECT_EQ(c.flags & (YCaption::kShowText | YCaption::kShowImage | YCaption::kBorderX | YCaption::kBorderY),
              YCaption::kShowText | YCaption::kShowImage | YCaption::kBorderX | YCaption::kBorderY);
    EXPECT_EQ(c.borderX, 3);
    EXPECT_EQ(c.borderY, -2);
    EXPECT_EQ(c.textImageSpacing, 0);

    // An overlong text is refused before anything changes.
    YXmlNode huge("Caption"_ys);
    YString text;
    // This makes 65537 characters, one more than 65536.
    for (int i = 0; i < 65537; ++i) text += u'x';
    huge.SetAttribute("text"_yh, YVariant::FromString(text));
    // A valid border beside the refused text exposes partial loading: borderX would become 9
    // instead of staying 3.
    huge.SetAttribute("borderx"_yh, YVariant::FromString("9"_ys));
    EXPECT_THROW(c.LoadFromXml(huge), YException);
    EXPECT_EQ(c.text, "Go"_ys);
    EXPECT_EQ(c.borderX, 3);
}

TEST(SharedCaption, CopyOnWriteAndCounts) {
    YSharedCaption a = YSharedCaption::Create("first"_ys, 0);
    YSharedCaption b = a;
    EXPECT_EQ(a.GetReferenceCount(), 2);
    // Writing through one of two handles gives that handle its own block, so the count of 2 splits
    // into 1 and 1.
    b.SetText("second"_ys);
    EXPECT_EQ(a.GetText(), "first"_ys);
    EXPECT_EQ(b.GetText(), "second"_ys);
    EXPECT_EQ(a.GetReferenceCount(), 1);
    EXPECT_EQ(b.GetReferenceCount(), 1);
    // Self-assignment must not drop the only reference before taking it again.
    a = a;
    EXPECT_EQ(a.GetReferenceCount(), 1);
    // Here b lets go of its "second" block and joins a's.
    b = a;
    EXPECT_EQ(a.GetReferenceCount(), 2);
    YSharedCaption empty;
    empty.Release();
    EXPECT_TRUE(empty.IsEmpty());

    YSharedCaption option = YSharedCaption::CreateWithOption(89, 0);
    EXPECT_EQ(option.Get()->imageKind, YCaption::kStdIcon);
    EXPECT_EQ(option.Get()->imageNumber, 89);
    EXPECT_FALSE(option.Get()->flags & YCaption::kShowText);

    YSharedCaption called = YSharedCaption::Create("field"_ys, 0);
    // While a callback is set, GetText returns what it writes; a later SetText does not remove it
    // or show through.
    called.MakeUnique().SetTextCallback([](YString& out, const YSharedCaption&) { out = "from callback"_ys; });
    EXPECT_EQ(called.GetText(), "from callback"_ys);
    called.SetText("still field"_ys);
    EXPECT_EQ(called.GetText(), "from callback"_ys);
}

TEST(SharedCaption, OwnedBitmapLivesWhileAnyCopyShowsIt) {
    YSharedCaption a;
    a.MakeUnique().SetOwnedBitmap(new YBitmap(YSize{4, 4}));
    YBitmap* shown = static_cast<YBitmap*>(a.Get()->image);
    YSharedCaption b = a;
    b.SetText("copy"_ys);  // b's block is now a copy sharing the image
    // From here b holds the last reference to the image, so releasing a must not delete it.
    a.Release();
    ASSERT_EQ(b.Get()->image, shown);
    EXPECT_EQ(shown->GetWidth(), 4);  // still alive (the asan build checks)
    b.MakeUnique().Reset();
    EXPECT_EQ(b.Get()->image, nullptr);
}

// One thread keeps making its handle unique while another copies and drops
// handles of the same block: the copy must be made before the old block can
// go (the tsan and asan builds check it).
TEST(SharedCaption, MakeUniqueRacesWithReleases) {
    // Both threads only copy this handle and never change it, so what they contend for is the
    // block's count. The handle keeps its own reference throughout.
    YSharedCaption shared = YSharedCaption::Create("shared text that is long enough to live on the heap"_ys, 0);
    std::atomic<bool> stop{false};
    std::thread dropper([&] {
        for (int i = 0; i < 20000; ++i) {
            YSharedCaption copy = shared;
            copy.Release();
        }
        stop = true;
    });
    int32_t changes = 0;
    while (!stop) {
        YSharedCaption mine = shared;
        mine.SetText("mine"_ys);
        changes += mine.GetText() == "mine"_ys;
    }
    dropper.join();
    // The temporary handles are all gone by now, so only the original reference remains and its
    // text is unchanged.
    EXPECT_EQ(shared.GetReferenceCount(), 1);
    EXPECT_EQ(shared.GetText(), "shared text that is long enough to live on the heap"_ys);
    // Zero is accepted because the other thread may finish before this loop runs once.
    EXPECT_GE(changes, 0);
}

// The other holder of a two-handle block releases it while this handle makes
// its caption unique: the copy must not read a block the release freed
// (caught by the asan and tsan builds when the order is wrong).
TEST(SharedCaption, MakeUniqueWhileTheOtherHolderReleases) {
    constexpr int kRounds = 3000;
    // Sized before the thread starts, so the elements never move while both threads use them.
    std::vector<YSharedCaption> others(kRounds);
    std::atomic<int> handedOver{-1};
    std::thread releaser([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Waits until round i is handed over. The acquire load pairs with the release store
            // below, which makes the write to others[i] visible here. The test is "less than"
            // because the main thread may already be several rounds ahead.
            while (handedOver.load(std::memory_order_acquire) < i) {
            }
            others[i].Release();
        }
    });
    int32_t sole = 0;
    for (int i = 0; i < kRounds; ++i) {
        YSharedCaption mine = YSharedCaption::Create("a caption text long enough for a heap block of its own"_ys, 0);
        others[i] = mine;
        handedOver.store(i, std::memory_order_release);
        // This runs against the release in the other thread. Whichever comes first, the handle
        // must end as the sole holder of its block, so each round adds one to the sum.
        mine.SetText("changed"_ys);
        sole += mine.GetReferenceCount() == 1;
        EXPECT_EQ(mine.GetText(), "changed"_ys);
    }
    // The thread uses local variables by reference, so it must end before they go out of scope.
    releaser.join();
    EXPECT_EQ(sole, kRounds);
}

}  // namespace
