// Font files come from style folders and the user's font folders: bytes ->
// private face -> layout and glyph walk -> text turned into masks.
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/text/YFont.h"
#include "graphics/text/YTextLayout.h"
#include "io/streams/YMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser starts the font system once per process, before the first font is
    // loaded.
    static const bool started = [] {
        StartFontSystem();
        return true;
    }();
    (void)started;
    YFont font;
    YMemoryStream stream;
    stream.Attach(data, static_cast<int64_t>(size));
    try {
        // The input's length picks the two flags, so all four combinations occur: 6 gives neither,
        // 9 the first, 4 the second and 7 both.
        font.LoadFromStream(stream, size % 2 == 1, size % 3 == 1, -13.0, 0.0);
    } catch (const YException&) {
        return 0;
    }
    const YString text = "Lanternhall\nReverb \xe9\xe8 0123 \t wrapped words"_ys;
    YPlainTextSource source(text, &font);
    YTextLayout layout;
    layout.Begin({0, 0, 119, 400}, source, 0x03);
    YGlyphPlacement glyph;
    // Volatile keeps the compiler from dropping the reads. A glyph without a mask adds only its
    // cell's right edge.
    volatile int32_t sum = 0;
    while (layout.NextGlyph(glyph)) sum = sum + glyph.cell.right + (glyph.mask != nullptr ? glyph.mask->GetWidth() : 0);
    YAlphaMask mask;
    font.RenderTextToMask("Tall"_ys, mask, true);
    sum = sum + mask.GetWidth();
    return 0;
}
