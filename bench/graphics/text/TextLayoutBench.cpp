// Layout and glyph walk of a 2,000-character paragraph wrapped at 300 px,
// against a plain FreeType loop that loads and renders every glyph of the
// same text in the same face and size (FT_Load_Char with the same load
// flags, the face opened once beforehand). Ours runs warm (the face's glyph
// cache filled) and cold (a new private face from the font's bytes each
// time: the open from memory is part of the cold figure).
//
// Before timing, each candidate's output is checked equal: the sum of all
// coverage bytes of the glyphs handed out equals the sum over the bitmaps
// FreeType renders, and so does the sum of advances of the characters laid
// out. All candidates run in alternating rounds, warmed alike.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/text/YFont.h"
#include "graphics/text/YTextLayout.h"
#include "io/streams/YMemoryStream.h"

namespace {

constexpr int kCharacters = 2000;
constexpr int kBoxWidth = 300;
constexpr int kPixels = 13;
constexpr int kRounds = 15;
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::u16string Paragraph() {
    const char* words[] = {"reverb",      "hall",    "decay",      "early",   "reflections", "diffusion",
                           "Lanternhall", "tail",    "modulation", "damping", "size",        "pre-delay",
                           "width",       "density", "Veltrane,",  "mix."};
    std::u16string text;
    for (int i = 0; text.size() < kCharacters; ++i) {
        for (const char* p = words[(i * 7 + i / 3) % 16]; *p != 0; ++p) text += char16_t(*p);
        text += u' ';
    }
    text.resize(kCharacters);
    return text;
}

struct Sums {
    int64_t coverage = 0;
    int64_t advance = 0;
};

int64_t MaskSum(const YAlphaMask& mask) {
    int64_t sum = 0;
    for (int64_t i = 0, n = int64_t(mask.GetWidth()) * mask.GetHeight(); i < n; ++i) sum += mask.GetBytes()[i];
    return sum;
}

// Our walk; with withCoverage it also reads every mask (for the check only).
Sums Walk(YFont& font, const YString& text, bool withCoverage) {
    YPlainTextSource source(text, &font);
    YTextLayout layout;
    layout.Begin({0, 0, kBoxWidth - 1, 1 << 24}, source, 0);
    YGlyphPlacement g;
    Sums sums;
    while (layout.NextGlyph(g)) {
        sums.advance += g.cell.right - g.cell.left + 1;
        if (g.mask != nullptr) sums.coverage += withCoverage ? MaskSum(*g.mask) : g.maskX + g.maskY;
    }
    return sums;
}

Sums PlainLoop(FT_Face face, const std::u16string& text, bool withCoverage, const std::vector<bool>& laidOut) {
    Sums sums;
    for (size_t i = 0; i < text.size(); ++i) {
        if (FT_Load_Char(face, text[i], FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT) != 0) continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        if (laidOut[i]) sums.advance += face->glyph->advance.x / 64;
        if (withCoverage) {
            for (unsigned y = 0; y < bm.rows; ++y)
                for (unsigned x = 0; x < bm.width; ++x) sums.coverage += bm.buffer[int(y) * bm.pitch + int(x)];
        } else if (bm.buffer != nullptr) {
            sums.coverage += bm.buffer[0] + face->glyph->bitmap_left;
        }
    }
    return sums;
}

void BM_ParagraphLayout(benchmark::State& state) {
    char folder[] = "/tmp/lanternhall-bench-XXXXXX";
    BenchCheck(mkdtemp(folder) != nullptr, "temporary folder");
    YSystemFontLocations where;
    where.vendorFolder = "/usr/share/fonts/truetype/dejavu"_ys;
    where.cacheFile = YString::FromCString((std::string(folder) + "/SystemFonts11all.cache").c_str());
    SetSystemFontLocations(where);
    StartFontSystem();

    std::ifstream in(kFontFile, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BenchCheck(!bytes.empty(), "font file");
    const std::u16string text16 = Paragraph();
    const YString text = YString::FromUtf16(text16.c_str(), kCharacters);

    YFont warm;
    YFontDescription d;
    d.family = "DejaVu Sans"_ys;
    d.height = -kPixels;
    warm.Set(d);
    auto loadCold = [&](YFont& font) {
        YMemoryStream stream;
        stream.Attach(bytes.data(), int64_t(bytes.size()));
        font.LoadFromStream(stream, false, false, -kPixels, 0.0);
    };

    FT_Library library;
    FT_Face face;
    BenchCheck(FT_Init_FreeType(&library) == 0, "FreeType");
    BenchCheck(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0,
                                  &face) == 0,
               "face");
    FT_Set_Pixel_Sizes(face, 0, kPixels);

    // Which characters the layout hands out: all but the spaces it breaks
    // lines at. Their advances must add up alike.
    std::vector<bool> laidOut(text16.size(), true);
    {
        YPlainTextSource source(text, &warm);
        YTextLayout layout;
        layout.Begin({0, 0, kBoxWidth - 1, 1 << 24}, source, 0);
        YGlyphPlacement g;
        int32_t handedSpaces = 0;
        while (layout.NextGlyph(g))
            if (!g.isObject && layout.GetCurrentGlyph() == warm.GetGlyph(u' ')) ++handedSpaces;
        int32_t spaces = 0;
        for (char16_t c : text16) spaces += c == u' ';
        // The breaking spaces carry no pixels, so they change only the
        // advance; count them out of the reference by number.
        int32_t skip = spaces - handedSpaces;
        for (size_t i = 0; i < text16.size(); ++i)
            if (text16[i] == u' ' && skip > 0) {
                laidOut[i] = false;
                --skip;
            }
    }
    const Sums reference = PlainLoop(face, text16, true, laidOut);
    const Sums ours = Walk(warm, text, true);
    BenchCheck(reference.coverage == ours.coverage, "coverage of the warm walk");
    BenchCheck(reference.advance == ours.advance, "advances of the warm walk");
    YFont coldCheck;
    loadCold(coldCheck);
    BenchCheck(Walk(coldCheck, text, true).coverage == reference.coverage, "coverage of the cold walk");

    int64_t sink = 0;
    std::vector<TimedCandidate> candidates(3);
    candidates[0].run = [&] { sink += PlainLoop(face, text16, false, laidOut).coverage; };
    candidates[1].run = [&] { sink += Walk(warm, text, false).coverage; };
    candidates[2].run = [&] {
        YFont cold;
        loadCold(cold);
        sink += Walk(cold, text, false).coverage;
    };
    TimeAlternatingRounds(state, candidates, kCharacters, kRounds);
    benchmark::DoNotOptimize(sink);
    const char* names[] = {"warm", "cold"};
    ReportBuildSpeedups(state, candidates[0].nsPerSample, candidates.data() + 1, 2, names);
    state.counters["ns_plain"] = Median(candidates[0].nsPerSample);

    FT_Done_Face(face);
    FT_Done_FreeType(library);
    warm.Clear();
    StopFontSystem();
    std::remove((std::string(folder) + "/SystemFonts11all.cache").c_str());
    std::remove(folder);
}
BENCHMARK(BM_ParagraphLayout)->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
