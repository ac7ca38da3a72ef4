// Clipboard text from outside pasted into a preset target: any stored form
// ("$" base64 line, XML text, YBX) loads or changes nothing.
#include <cstdint>
#include <cstdlib>

#include "core/strings/YByteBuffer.h"
#include "core/text/Utf8.h"
#include "presets/manager/YPresetManager.h"

namespace {

// Only loading does anything here: it keeps one text attribute, enough for a paste to have a
// visible effect on the target.
class Target : public YStorable {
public:
    void Store(YStoreContext& context) override {
        if (!context.IsStoring()) level = context.node->GetAttributeText("level"_yh, YString());
    }
    YString level;
};

// Holds the clipboard in memory, so a run never touches the system's.
class Clipboard : public YPresetUserInterface {
public:
    bool GetClipboardText(YString& out) override {
        out = text;
        return true;
    }
    bool SetClipboardText(const YString& in) override {
        text = in;
        return true;
    }
    uint32_t GetModifierKeys() override { return 0; }
    void SetPresetButtonCaption(const YString&, bool) override {}
    YString text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The three objects are created once and never deleted, so the pointers the manager is given
    // stay valid. What one input leaves in them carries over to the next.
    static Target* target = new Target;
    static Clipboard* ui = new Clipboard;
    static YPresetManager* manager = [] {
        auto* m = new YPresetManager;
        m->SetTarget(target, "fuzz"_ys, nullptr, nullptr);
        m->SetUserInterface(ui);
        return m;
    }();
    YByteBuffer bytes;
    bytes.Borrow(data, int64_t(size));
    // The text must be in place before ClipboardPaste, which gets it through the user interface
    // object.
    ui->text = DecodeUtf8(bytes);
    manager->ClipboardPaste();
    return 0;
}
