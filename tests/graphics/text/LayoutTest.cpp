// Text layout over a monospaced font, so that every position follows from
// one advance; text masks and their additions.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "graphics/image/YAlphaMask.h"
#include "graphics/text/YFont.h"
#include "graphics/text/YTextLayout.h"
#include "tests/support/TestFonts.h"

namespace {

using lh::test::TestFonts;

class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        TestFonts::SetFont(mono, "DejaVu Sans Mono", 14);
        w = mono.PixelAdvance(u'a');
        lineHeight = mono.GetFace()->GetLineHeight();
        ASSERT_GT(w, 0);
    }

    struct Placed {
        std::u16string text;
        std::vector<YRect> cells;
    };
    // Lays text out and groups the handed-out items by line (cell top).
    std::vector<Placed> Lines(const std::u16string& text, const YRect& box, uint8_t flags) {
        YPlainTextSource source(YString::FromUtf16(text.c_str(), int32_t(text.size())), &mono);
        YTextLayout layout;
        layout.Begin(box, source, flags);
        std::vector<Placed> lines;
        YGlyphPlacement g;
        int32_t lastTop = INT32_MIN;
        while (layout.NextGlyph(g)) {
            if (g.cell.top != lastTop) {
                lines.push_back({});
                lastTop = g.cell.top;
            }
            lines.back().cells.push_back(g.cell);
            const YGlyph* glyph = layout.GetCurrentGlyph();
            char16_t c = u'?';
            for (char16_t probe = 32; probe < 127; ++probe)
                if (glyph == mono.GetGlyph(probe)) c = probe;
            lines.back().text += c;
        }
        return lines;
    }

    TestFonts fonts;
    YFont mono;
    int32_t w = 0;
    int32_t lineHeight = 0;
};

TEST_F(Layout, LinesBreakAlignAndJustify) {
    struct Case {
        const char16_t* text;
        int32_t room;   // box width in characters
        int32_t extra;  // pixels added to the box width
        uint8_t flags;
        std::vector<std::u16string> lines;
        std::vector<int32_t> firstX;  // first cell's left, in pixels
    } cases[] = {
        {u"one two three", 6, 0, 0, {u"one", u"two", u"three"}, {0, 0, 0}},
        {u"one two three", 9, 0, 0, {u"one two", u"three"}, {0, 0}},
        // the breaking space is not part of the width: centred by 7 chars
        {u"one two three", 9, 0, kTextCenter, {u"one two", u"three"}, {w, 2 * w}},
        {u"one two three", 9, 0, kTextRight, {u"one two", u"three"}, {2 * w, 4 * w}},
        // a word longer than the box is cut and goes on
        {u"abcdefgh", 3, 0, 0, {u"abc", u"def", u"gh"}, {0, 0, 0}},
        // a line 3 px too wide, centred, starts 1 px left
        {u"abcdef", 6, -3, kTextCenter | kTextSingleLine, {u"abcdef"}, {-1}},
        {u"ab\ncd", 10, 0, kTextSingleLine, {u"ab"}, {0}},
        {u"trailing  ", 20, 0, kTextRight, {u"trailing  "}, {10 * w}},
    };
    for (const Case& c : cases) {
        const YRect box{0, 0, c.room * w - 1 + c.extra, 1000};
        const auto lines = Lines(c.text, box, c.flags);
        ASSERT_EQ(lines.size(), c.lines.size())
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.lines[i]);
            EXPECT_EQ(lines[i].cells[0].left, c.firstX[i]) << "line " << i << " flags " << int(c.flags);
            EXPECT_EQ(lines[i].cells[0].top, int32_t(i) * lineHeight);
        }
    }
}

TEST_F(Layout, JustifySpreadsWrappedLinesOnly) {
    const YRect box{0, 0, 10 * w - 1, 1000};
    const auto lines = Lines(u"aa bb cc dd\nee ff", box, kTextJustify);
    ASSERT_EQ(lines.size(), 3u) << lines.size();
    // "aa bb cc" is wrapped: the 2w left over are spread, an equal part
    // after each of the 9 items it takes (its breaking space counts), the
    // rest over its two spaces.
    EXPECT_EQ(lines[0].text, u"aa bb cc");
    const int32_t extra = 2 * w / 8, rest = 2 * w - 8 * extra;
    EXPECT_EQ(lines[0].cells.back().right, 8 * w + rest + 7 * extra - 1);
    EXPECT_EQ(lines[0].cells[1].left, w + extra);
    // A line ended by a line feed and the last line start left, unspread.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(lines[i].cells[0].left, 0);
        EXPECT_EQ(lines[i].cells.back().right, int32_t(lines[i].cells.size()) * w - 1);
    }
}

TEST_F(Layout, VerticalPlacementAndEmptyLines) {
    YPlainTextSource empty(YString(), &mono);
    YTextLayout layout;
    layout.Begin({0, 0, 99, 99}, empty, 0);
    YGlyphPlacement g;
    EXPECT_EQ(layout.GetLineCount(), 0);
    EXPECT_EQ(layout.GetTotalHeight(), 0);
    EXPECT_FALSE(layout.NextGlyph(g));
    EXPECT_EQ(mono.MeasureText(YString()), (YSize{0, 0}));

    struct Case {
        const char* text;
        int32_t boxHeight;
        uint8_t flags;
        int32_t lines;
        int32_t firstTop;
    } cases[] = {
        {"ab\n", 100, 0, 1, 0},
        {"ab\n\ncd", 100, 0, 3, 0},
        {"ab", 100, kTextBottom, 1, 100 - lineHeight},
        {"ab", 101, kTextVCenter | kTextBottom, 1, (101 - lineHeight) / 2},
        {"a\nb\nc\nd", 2 * lineHeight, kTextVCenter, 4, 0},  // too tall: from the top
    };
    for (const Case& c : cases) {
        YPlainTextSource source(YString::FromCString(c.text), &mono);
        layout.Begin({0, 0, 99, c.boxHeight - 1}, source, c.flags);
        EXPECT_EQ(layout.GetLineCount(), c.lines) << c.text;
        ASSERT_TRUE(layout.NextGlyph(g)) << c.text;
        EXPECT_EQ(g.cell.top, c.firstTop) << c.text;
    }
    // Lines whose top lies below the box are never started.
    YPlainTextSource four("a\nb\nc\nd"_ys, &mono);
    layout.Begin({0, 0, 99, lineHeight}, four, 0);
    int32_t handed = 0;
    while (layout.NextGlyph(g)) ++handed;
    EXPECT_EQ(handed, 2);
}

TEST_F(Layout, WidthMeasures) {
    YPlainTextSource source("aaa bbbbb cc"_ys, &mono);
    EXPECT_EQ(source.GetWidestWord(), 5 * w);
    EXPECT_EQ(source.GetMinimumWidth(0), 5 * w);
    EXPECT_EQ(source.GetMinimumWidth(kTextSingleLine), 12 * w);
    int32_t widest = 0;
    EXPECT_EQ(YTextLayout::MeasureHeight(source, 9 * w, &widest, 0), 2 * lineHeight);
    EXPECT_EQ(widest, 9 * w);
    // Two lines of room: the narrowest width that keeps two lines
    // ("aaa", "bbbbb cc").
    EXPECT_EQ(source.GetWidthForHeight(2 * lineHeight, 0), 8 * w);
    EXPECT_EQ(source.GetWidthForHeight(100 * lineHeight, 0), 5 * w);
    EXPECT_EQ(source.GetWidthForHeight(lineHeight / 2, 0), 12 * w);
    EXPECT_EQ(mono.MeasureText("ab\nabcd"_ys), (YSize{4 * w, 2 * lineHeight}));
}

TEST(TextMasks, AddMaskClipsAndSaturates) {
    YAlphaMask target, source;
    target.SetSize({6, 4});
    target.Fill(200);
    source.SetSize({3, 3});
    source.Fill(100);
    // Half alpha: 100 * 128 >> 8 = 50; 200 + 50 = 250; then 250 + 50 -> 255.
    target.AddMask({-1, 1, 1, 3}, source, 0, 0, 127, false);
    EXPECT_EQ(target.GetByte(0, 1), 250);
    EXPECT_EQ(target.GetByte(1, 3), 250);
    EXPECT_EQ(target.GetByte(2, 1), 200);
    EXPECT_EQ(target.GetByte(0, 0), 200);
    target.AddMask({0, 1, 5, 3}, source, 0, 0, 127, false);
    EXPECT_EQ(target.GetByte(0, 1), 255);
    EXPECT_EQ(target.GetByte(3, 1), 200);  // beyond the source's width
    // Inverted: 255 - 100 = 155 at full alpha.
    YAlphaMask zero;
    zero.SetSize({2, 2});
    zero.Fill(0);
    zero.AddMask({0, 0, 1, 1}, source, 2, 2, 255, true);
    EXPECT_EQ(zero.GetByte(0, 0), 155);
    EXPECT_EQ(zero.GetByte(1, 0), 0);
}

TEST_F(Layout, TextTurnedByAQuarter) {
    YAlphaMask ccw, cw;
    const YString text = "|"_ys;
    const YSize size = mono.MeasureText(text);
    mono.RenderTextToMask(text, ccw, true);
    mono.RenderTextToMask(text, cw, false);
    ASSERT_EQ(ccw.GetSize(), (YSize{size.height, size.width}));
    ASSERT_EQ(cw.GetSize(), (YSize{size.height, size.width}));
    YAlphaMask flat;
    flat.SetSize(size);
    flat.Fill(0);
    RenderTextIntoMask(flat, {0, 0, size.width - 1, size.height - 1}, text, &mono, 0x19, 255);
    int32_t covered = 0;
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            EXPECT_EQ(ccw.GetByte(y, size.width - 1 - x), flat.GetByte(x, y));
            EXPECT_EQ(cw.GetByte(size.height - 1 - y, x), flat.GetByte(x, y));
            covered += flat.GetByte(x, y) > 0;
        }
    EXPECT_GT(covered, 0);
}

// Two threads lay out and measure with one shared face while its glyph
// cache fills (the tsan build checks the locking).
TEST_F(Layout, TwoThreadsShareOneFace) {
    YFont other;
    TestFonts::SetFont(other, "DejaVu Sans Mono", 14);
    ASSERT_EQ(other.GetFace(), mono.GetFace());
    auto work = [](YFont* font, char16_t first, int32_t* total) {
        std::u16string text;
        for (int i = 0; i < 3000; ++i) text += char16_t(first + (i * 7) % 600);
        YPlainTextSource source(YString::FromUtf16(text.c_str(), int32_t(text.size())), font);
        YTextLayout layout;
        layout.Begin({0, 0, 299, 1 << 20}, source, 0);
        YGlyphPlacement g;
        while (layout.NextGlyph(g)) *total += g.cell.right - g.cell.left + 1;
    };
    int32_t a = 0, b = 0;
    std::thread one(work, &mono, char16_t(0x21), &a);
    std::thread two(work, &other, char16_t(0x21), &b);
    one.join();
    two.join();
    EXPECT_EQ(a, b);
    EXPECT_GT(a, 0);
}

}  // namespace
