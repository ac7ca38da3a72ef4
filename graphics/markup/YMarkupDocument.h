#pragma once
// The root of a mark-up text and the builder that makes it: SetText hands
// the text to the XML event parser, and the tag and text events grow the
// element tree. Stacks of font, colour and alpha give each new run its
// look; "tr", "td" and "li" open table rows and cells; named tag sets
// ("tagset") define tags as sequences of other tags.
//
// Mark-up comes from GUI descriptions and user-installable styles, so the
// build is bounded: a text longer than kMaxTextLength is refused before
// anything changes, and tags beyond the caps on nesting, elements, runs
// and replayed tag-set events are ignored as unknown tags are. Unbalanced
// tags never fail; malformed mark-up is the parser's YException, after
// which what was built so far stays.
//
// GUI thread; no locks.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "graphics/markup/YRichText.h"
#include "io/xml/YXmlEventParser.h"

class YAlphaMask;
class YBitmap;

class YMarkupDocument : public YRichTextGroup, public YXmlEventHandler {
public:
    static constexpr int32_t kMaxTextLength = 1 << 20;
    // Rows inside cells inside rows: each level multiplies the measuring
    // work of autosize cells, and the painting recursion is as deep.
    static constexpr int32_t kMaxTableNesting = 8;
    // Font, colour and alpha tags open at once.
    static constexpr int32_t kMaxStyleNesting = 256;
    // Elements (paragraphs, rows, cells, items) of one document, and runs
    // of one paragraph.
    static constexpr int32_t kMaxElements = 1 << 16;
    static constexpr int32_t kMaxRunsPerParagraph = 1 << 12;
    // Tag sets replaying tag sets: how deep, and how many events one text
    // may replay in all (sets that use each other twice double each level).
    static constexpr int32_t kMaxReplayDepth = 16;
    static constexpr int32_t kMaxReplayedEvents = 1 << 16;
    static constexpr int32_t kImageSlots = 64;

    struct ImageEntry {
        int32_t id = -1;  // -1: free
        YBitmap* bitmap = nullptr;
        YAlphaMask* mask = nullptr;
    };

    YMarkupDocument();
    ~YMarkupDocument() override;

    // Clears the builder and parses the text into the document, appending
    // to its children (so give it a document without children). Throws
    // "Mark-up text is too long." before anything changes, and passes the
    // parser's exception on.
    void SetText(const YString& markup);
    // The builder's start state; the children stay.
    void Clear();

    // The builder's steps, as the parser calls them; always false (the
    // parse goes on).
    bool HandleTag(const YString& name, const YXmlAttributeList& attributes, bool closing);
    bool HandleText(const YString& text);
    // Starts a new run in the look of new text unless the last one is still
    // empty, which then takes that look.
    void RefreshRun();
    void StartParagraph();
    // The item (owned from here on) in a run of its own, one position long.
    void AddInlineItem(YRichTextElement* item);

    // The image table does not own its images. An entry with id exists once;
    // false when the table is full.
    bool SetImage(int32_t id, YBitmap* bitmap, YAlphaMask* mask);
    const ImageEntry* FindImage(int32_t id) const;

    // Lays the document out in the box and paints it; fontIndex -1 is the
    // style's normal font, a colour of alpha 0 the style's text colour.
    void PaintInRect(YDrawer& drawer, const YRect& box, bool inverted, int32_t fontIndex, YColor color);
    // The narrowest width at which the children fit into height.
    int32_t GetWidthForHeight(YDrawer& drawer, int32_t height, int32_t fontIndex);
    // The context of a caption's measures: the font index (-1 gives 0) and
    // the style's text colour.
    YRichTextContext MakeContext(YDrawer& drawer, int32_t fontIndex);
    // A copy for a copied caption: clones of the children, the image table
    // and the single-line flag; the builder starts empty.
    YMarkupDocument* Copy() const;

    // New paragraphs are single-line (layout flag 0x10).
    bool singleLine = false;

    // YXmlEventHandler
    bool OnTag(const YString& name, YXmlAttributeList& attributes, bool closing) override {
        return HandleTag(name, attributes, closing);
    }
    bool OnText(const YString& text) override { return HandleText(text); }

private:
    struct TagSet;
    struct RecordedTag;

    bool HandleTableTag(int32_t tag, const YXmlAttributeList& attributes, bool closing);
    bool HandleStyleTag(int32_t tag, const YXmlAttributeList& attributes, bool closing);
    bool HandleBlockTag(int32_t tag, const YXmlAttributeList& attributes, bool closing);
    void HandleFontTag(int32_t fontIndex, bool closing);
    void HandleColorTag(int32_t colorIndex, bool closing, YColor explicitColor);
    void HandleAlphaTag(const YXmlAttributeList& attributes, bool closing);
    void HandleAlignmentTag(uint8_t alignment, const YXmlAttributeList& attributes, bool closing);
    void HandleParagraphTag(const YXmlAttributeList& attributes, bool closing);
    void HandleHeaderTag(int32_t fontIndex, bool closing);
    void HandleRowTag(const YXmlAttributeList& attributes, bool closing);
    void HandleCellTag(const YXmlAttributeList& attributes, bool closing);
    void HandleListItemTag(const YXmlAttributeList& attributes, bool closing);
    void CloseRow();
    void ReplayTagSets(const YString& name, bool closing);
    void ClearTagSets() noexcept;
    // Takes a new element into the element count; false (and the element
    // is deleted) when the document is full.
    bool Admit(YRichTextElement* element);
    void ApplyLook(YRichTextRun& run) const;

    ImageEntry images_[kImageSlots];
    YArray<int32_t> fonts_;
    YArray<int32_t> colors_;
    YArray<YColor> explicitColors_;
    YArray<uint8_t> alphas_;
    int32_t highlight_ = 0;
    YRichTextGroup* group_ = nullptr;
    YRichTextParagraph* paragraph_ = nullptr;
    YArray<YRichTextRow*> rows_;
    uint8_t alignment_ = 0;
    YOwnedPointerArray<TagSet> tagSets_;
    TagSet* recording_ = nullptr;
    int32_t elements_ = 0;
    int32_t replayDepth_ = 0;
    int32_t replayBudget_ = kMaxReplayedEvents;
};
