// Mark-up texts come from GUI descriptions, help texts and user-installable
// styles: text -> document -> layout at several sizes -> painting on a
// drawer that records its calls, plain and inverted, and the copies a
// caption makes.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "core/errors/YException.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/markup/YMarkupDocument.h"
#include "graphics/text/YFont.h"
#include "io/streams/YMemoryStream.h"
#include "tests/support/RecordingDrawer.h"

namespace {

// One real face, so that lines wrap and glyphs have masks.
YFont* SharedFont() {
    static YFont* font = [] {
        StartFontSystem();
        static std::vector<char> bytes;
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (bytes.empty()) return static_cast<YFont*>(nullptr);
        auto* loaded = new YFont();
        YMemoryStream stream;
        stream.Attach(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
        try {
            loaded->LoadFromStream(stream, false, false, -13.0, 0.0);
        } catch (const YException&) {
            delete loaded;
            return static_cast<YFont*>(nullptr);
        }
        return loaded;
    }();
    return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YString text;
    for (size_t i = 0; i < size; ++i) text += static_cast<char16_t>(data[i]);
    auto document = std::make_unique<YMarkupDocument>();
    document->singleLine = size % 5 == 1;
    try {
        document->SetText(text);
    } catch (const YException&) {
        // What was built before the parser stopped is painted all the same.
    }
    lh::test::RecordingDrawer drawer(300, 200);
    YAlphaMask icon;
    icon.SetSize({7, 5});
    drawer.fonts.assign(8, SharedFont());
    drawer.icons.assign(138, &icon);
    drawer.colors = {0xFF101010, 0xC0808080, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    drawer.metrics.assign(50, 9);
    drawer.scale = size % 3 == 2 ? 1.5 : 1.0;

    volatile int64_t sum = 0;
    YRichTextContext context = document->MakeContext(drawer, -1);
    int32_t used = 0;
    sum = sum + int64_t(document->Measure(context, 160, used)) + used + document->GetMinWidth(context) +
          document->GetMinHeight(context) + document->GetWidthForHeight(drawer, 60, 1);
    document->PaintInRect(drawer, {0, 0, 119, 39}, false, -1, 0);
    document->PaintInRect(drawer, {-5, 3, 250, 180}, true, 2, 0x80FF8000);
    drawer.Clear();
    std::unique_ptr<YMarkupDocument> copy(document->Copy());
    std::unique_ptr<YRichTextElement> clone(document->Clone());
    document.reset();
    copy->PaintInRect(drawer, {0, 0, 59, 19}, false, -1, 0);
    sum = sum + static_cast<int64_t>(drawer.calls.size());
    return 0;
}
