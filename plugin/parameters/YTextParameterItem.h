#pragma once
// A parameter whose value is a text, such as a late slot's algorithm. It has
// no position of its own (0 for hosts and automation) and no display text;
// the text itself is stored with the settings under the item's key.
#include <atomic>
#include <cstdint>

#include "plugin/parameters/YParameterItem.h"

class YTextParameterItem : public YParameterItem {
public:
    // The text as stored and typed; a longer text from a tree is refused.
    static constexpr int32_t kMaxTextLength = 1 << 16;
    // Only plain text is built so far; list mode selects among texts.
    static constexpr int32_t kPlainMode = 0;

    YItemKind GetKind() const override { return YItemKind::Text; }
    YString GetValueText() const override { return YString(); }
    YString FormatNormalized(double position) const override { return YString(); }
    double ParseToNormalized(const YString& text) const override { return 0.0; }
    // Writes the text when it is not empty (or the walk is generic); a
    // missing key loads the empty text. A text over kMaxTextLength throws
    // YException and leaves the item's text as it was.
    // set-up thread (under the plug-in's store lock); allocates.
    void Store(YStoreContext& context, bool generic) override;

    // Defines the item with its first text; host changes apply at once.
    // set-up thread; allocates.
    void Define(YStorable* owner, const YString& name, const YString& label, const YString& info, const YString& text,
                int32_t mode);

    // The owner reads the text under its parameter lock; writers hold that
    // lock too. Setting a different text counts a new version and posts the
    // change notification. set-up thread; allocates.
    const YString& GetText() const { return text_; }
    void SetText(const YString& text);
    // Counts every change of the text, so that readers can tell a change
    // without comparing texts. Any thread; allocates nothing; never waits.
    uint32_t GetVersion() const { return version_.load(std::memory_order_acquire); }
    int32_t GetMode() const { return mode_; }
    // The list index a list-mode item starts from.
    int32_t GetListIndex() const { return listIndex_; }

private:
    YString text_;
    std::atomic<uint32_t> version_{0};
    int32_t mode_ = kPlainMode;
    int32_t listIndex_ = -1;
};
