// Caption descriptions come from GUI descriptions and user-installable
// styles: XML text -> tree -> caption -> measures and painting on a drawer
// that records its calls.
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "graphics/markup/YCaption.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "tests/support/RecordingDrawer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YXmlNode root;
    YMemoryStream stream;
    stream.Attach(data, static_cast<int64_t>(size));
    try {
        root.LoadFromStream(stream);
    } catch (const YException&) {
        return 0;
    }
    lh::test::RecordingDrawer drawer(300, 200);
    drawer.metrics = {4, 3, 2, 1};
    // Follows the chain of first children only, so the root and one node per level are tried as
    // captions; siblings are not visited.
    for (YXmlNode* node = &root; node != nullptr; node = node->GetFirstChild()) {
        // A new caption for each node, so nothing from a partly loaded one reaches the next.
        YSharedCaption shared;
        try {
            shared.MakeUnique().LoadFromXml(*node);
        } catch (const YException&) {
            // A refused node does not end the run: the loop still steps down to its first child.
            continue;
        }
        YCaption& caption = *shared.Get();
        int32_t w = 0, h = 0;
        caption.GetSize(shared, drawer, w, h);
        (void)caption.GetHeight(shared, drawer, 120, nullptr);
        (void)caption.GetWidth(shared, drawer, 40);
        (void)caption.GetMinimumWidth(shared, drawer);
        (void)caption.GetMinimumHeight(shared, drawer);
        shared.Paint(drawer, {0, 0, 119, 39}, nullptr, 200);
        // Drops the recorded calls, which would otherwise pile up with the depth of the tree.
        drawer.Clear();
    }
    return 0;
}
