#include "graphics/markup/YMarkupDocument.h"

#include <memory>

#include "core/errors/YException.h"
#include "core/strings/YStringCompare.h"
#include "core/text/Colors.h"
#include "core/text/YKeywordTable.h"
#include "graphics/draw/YDrawer.h"
#include "graphics/text/YTextLayout.h"
#include "io/xml/YXmlNode.h"
#include "io/xml/YXmlTokenizer.h"

namespace {

// The tag table, in the order a name is matched.
enum Tag : int32_t {
    kBold,
    kItalic,
    kSmall,
    kLarge1,
    kLarge2,
    kLarge3,
    kLarge4,
    kNormal,
    kColorDefault,
    kColorRed,
    kColorGreen,
    kColorBlue,
    kHighlight,
    kColor,
    kAlpha,
    kLeft,
    kCenter,
    kRight,
    kJustify,
    kParagraph,
    kHeader1,
    kHeader2,
    kRow,
    kCell,
    kImage,
    kLine,
    kRectangle,
    kIndicator,
    kListItem,
    kSpacer,
};
const char* const kTagNames[] = {"b",      "i",     "s",         "l1",        "l2",      "l3",      "l4",    "normal",
                                 "cd",     "cred",  "cgreen",    "cblue",     "ci",      "c",       "alpha", "left",
                                 "center", "right", "justify",   "p",         "header1", "header2", "tr",    "td",
                                 "img",    "hline", "rectangle", "indicator", "li",      "spacer"};
static_assert(sizeof(kTagNames) / sizeof(kTagNames[0]) == kSpacer + 1);

// Style fonts and colours the tags name.
constexpr int32_t kFontNormal = 0;
constexpr int32_t kFontBold = 1;
constexpr int32_t kFontLarge1 = 4;
constexpr int32_t kFontLarge2 = 5;
constexpr int32_t kColorText = 0;
constexpr int32_t kBulletIcon1 = 89;

const YKeywordTable& TagTable() {
    static const YKeywordTable table(kTagNames);
    return table;
}

bool Named(const YXmlAttribute& a, const char* name) {
    return CompareNoCase(a.name.Text(), YString::Literal(name)) == 0;
}

// The text of the last attribute with the name (empty when none), or of the
// first when first is set; found tells whether there was one.
YString AttributeText(const YXmlAttributeList& attributes, const char* name, bool first, bool* found = nullptr) {
    YString text;
    bool any = false;
    for (const YXmlAttribute* a = attributes.First(); a != nullptr; a = a->next) {
        if (!Named(*a, name)) continue;
        a->value.ToString(text);
        any = true;
        if (first) break;
    }
    if (found != nullptr) *found = any;
    return text;
}

template <typename T>
void Push(YArray<T>& stack, const T& value) {
    if (stack.GetCount() < YMarkupDocument::kMaxStyleNesting) stack.Append(value);
}

// Never takes the start element away.
template <typename T>
void Pop(YArray<T>& stack) {
    if (stack.GetCount() > 1) stack.SetCount(stack.GetCount() - 1);
}

template <typename T>
const T& Top(const YArray<T>& stack) {
    return stack[stack.GetCount() - 1];
}

}  // namespace

struct YMarkupDocument::RecordedTag {
    YString name;
    YXmlAttributeList attributes;
    bool closing = false;
};

struct YMarkupDocument::TagSet {
    YString name;
    YOwnedPointerArray<RecordedTag> events;
};

YMarkupDocument::YMarkupDocument() { Clear(); }

YMarkupDocument::~YMarkupDocument() { ClearTagSets(); }

void YMarkupDocument::ClearTagSets() noexcept {
    tagSets_.Clear();
    recording_ = nullptr;
}

void YMarkupDocument::Clear() {
    fonts_.Clear();
    fonts_.Append(-1);
    colors_.Clear();
    colors_.Append(-1);
    explicitColors_.Clear();
    explicitColors_.Append(0);
    alphas_.Clear();
    alphas_.Append(255);
    highlight_ = 0;
    group_ = this;
    paragraph_ = nullptr;
    alignment_ = 0;
    ClearTagSets();
    replayDepth_ = 0;
    replayBudget_ = kMaxReplayedEvents;
}

void YMarkupDocument::SetText(const YString& markup) {
    if (markup.Length() > kMaxTextLength) {
        throw YException(YString(), "Mark-up text is too long."_ys, YExceptionCode::InvalidData);
    }
    Clear();
    // Rows left open by an earlier text would take this text's cells.
    rows_.Clear();
    YXmlTokenizer tokenizer(markup);
    YXmlEventParser parser;
    parser.SetKeepBlankEnds(true);
    parser.Parse(*this, tokenizer);
}

// ---- Runs and paragraphs ----

bool YMarkupDocument::Admit(YRichTextElement* element) {
    if (elements_ >= kMaxElements) {
        delete element;
        return false;
    }
    ++elements_;
    return true;
}

void YMarkupDocument::ApplyLook(YRichTextRun& run) const {
    run.fontIndex = Top(fonts_);
    run.colorIndex = Top(colors_);
    run.explicitColor = Top(explicitColors_);
    run.alpha = Top(alphas_);
    run.highlight = highlight_ > 0;
}

void YMarkupDocument::StartParagraph() {
    paragraph_ = nullptr;
    if (group_ == nullptr) return;
    auto* paragraph = new YRichTextParagraph();
    if (!Admit(paragraph)) return;
    group_->children.Append(paragraph);
    paragraph->layoutFlags = static_cast<uint8_t>(alignment_ | (singleLine ? kTextSingleLine : 0));
    ApplyLook(*paragraph->runs.Append(new YRichTextRun()));
    paragraph_ = paragraph;
}

void YMarkupDocument::RefreshRun() {
    if (paragraph_ == nullptr) StartParagraph();
    if (paragraph_ == nullptr) return;
    YOwnedPointerArray<YRichTextRun>& runs = paragraph_->runs;
    if (runs[runs.GetCount() - 1]->text.Length() > 0 && runs.GetCount() < kMaxRunsPerParagraph) {
        runs.Append(new YRichTextRun());
    }
    ApplyLook(*runs[runs.GetCount() - 1]);
}

void YMarkupDocument::AddInlineItem(YRichTextElement* item) {
    std::unique_ptr<YRichTextElement> owned(item);
    if (group_ == nullptr) return;
    RefreshRun();
    if (paragraph_ == nullptr) return;
    YRichTextRun& run = *paragraph_->runs[paragraph_->runs.GetCount() - 1];
    // A paragraph out of runs keeps text in its last run: no room there.
    if (run.text.Length() > 0 || !Admit(owned.release())) return;
    run.text = " "_ys;
    run.item = item;
    RefreshRun();
}

bool YMarkupDocument::HandleText(const YString& text) {
    if (group_ == nullptr) return false;
    if (paragraph_ == nullptr) StartParagraph();
    if (paragraph_ == nullptr) return false;
    YRichTextRun& run = *paragraph_->runs[paragraph_->runs.GetCount() - 1];
    if (run.item != nullptr) return false;
    if (paragraph_->runs.GetCount() == 1 && run.text.IsEmpty()) {
        YString trimmed = text;
        trimmed.TrimLeft();
        run.text += trimmed;
    } else {
        run.text += text;
    }
    return false;
}

// ---- Tags ----

bool YMarkupDocument::HandleTag(const YString& name, const YXmlAttributeList& attributes, bool closing) {
    if (CompareNoCase(name, "tagset"_ys) == 0) {
        recording_ = nullptr;
        if (!closing) {
            auto* set = tagSets_.Append(new TagSet());
            set->name = AttributeText(attributes, "name", false);
            recording_ = set;
        }
        return false;
    }
    if (recording_ != nullptr) {
        auto* event = recording_->events.Append(new RecordedTag());
        event->name = name;
        event->attributes = attributes;
        event->closing = closing;
        return false;
    }
    const int32_t tag = TagTable().Find(name);
    if (tag < 0 || !(HandleStyleTag(tag, attributes, closing) || HandleBlockTag(tag, attributes, closing) ||
                     HandleTableTag(tag, attributes, closing))) {
        ReplayTagSets(name, closing);
    }
    return false;
}

bool YMarkupDocument::HandleStyleTag(int32_t tag, const YXmlAttributeList& attributes, bool closing) {
    switch (tag) {
        case kBold:
        case kItalic:
        case kSmall:
        case kLarge1:
        case kLarge2:
        case kLarge3:
        case kLarge4: HandleFontTag(kFontBold + (tag - kBold), closing); return true;
        case kNormal: HandleFontTag(kFontNormal, closing); return true;
        case kColorDefault: HandleColorTag(kColorText, closing, 0); return true;
        case kColorRed:
        case kColorGreen:
        case kColorBlue: HandleColorTag(2 + (tag - kColorRed), closing, 0); return true;
        case kHighlight:
            highlight_ += closing ? -1 : 1;
            if (group_ != nullptr) RefreshRun();
            return true;
        case kColor:
            if (closing) {
                HandleColorTag(kColorText, true, 0);
                return true;
            }
            for (const YXmlAttribute* a = attributes.First(); a != nullptr; a = a->next) {
                if (Named(*a, "color")) HandleColorTag(kColorText, false, HexTextToColor(a->value.AsString()));
            }
            return true;
        case kAlpha: HandleAlphaTag(attributes, closing); return true;
        default: return false;
    }
}

bool YMarkupDocument::HandleBlockTag(int32_t tag, const YXmlAttributeList& attributes, bool closing) {
    switch (tag) {
        case kLeft:
        case kCenter:
        case kRight:
        case kJustify: HandleAlignmentTag(static_cast<uint8_t>(tag - kLeft), attributes, closing); return true;
        case kParagraph: HandleParagraphTag(attributes, closing); return true;
        case kHeader1: HandleHeaderTag(kFontLarge1, closing); return true;
        case kHeader2: HandleHeaderTag(kFontLarge2, closing); return true;
        case kSpacer: HandleText(" "_ys); return true;
        default: break;
    }
    // The closing tags of items act like unknown tags.
    if (closing || (tag != kImage && tag != kLine && tag != kRectangle && tag != kIndicator)) return false;
    if (group_ == nullptr) return true;
    if (tag == kImage) {
        auto image = std::make_unique<YRichTextImage>();
        image->id = 0;
        image->ReadAttributes(attributes);
        AddInlineItem(image.release());
        return true;
    }
    YRichTextItem* item = tag == kLine        ? static_cast<YRichTextItem*>(new YRichTextLine())
                          : tag == kRectangle ? static_cast<YRichTextItem*>(new YRichTextRectangle())
                                              : static_cast<YRichTextItem*>(new YRichTextIndicator());
    if (!Admit(item)) return true;
    group_->children.Append(item);
    if (tag == kLine) {
        static_cast<YRichTextLine*>(item)->ReadAttributes(attributes);
        paragraph_ = nullptr;  // text after a line starts below it
    } else if (tag == kRectangle) {
        static_cast<YRichTextRectangle*>(item)->ReadAttributes(attributes);
    } else {
        static_cast<YRichTextIndicator*>(item)->ReadAttributes(attributes);
    }
    return true;
}

bool YMarkupDocument::HandleTableTag(int32_t tag, const YXmlAttributeList& attributes, bool closing) {
    switch (tag) {
        case kRow: HandleRowTag(attributes, closing); return true;
        case kCell: HandleCellTag(attributes, closing); return true;
        case kListItem: HandleListItemTag(attributes, closing); return true;
        default: return false;
    }
}

void YMarkupDocument::HandleFontTag(int32_t fontIndex, bool closing) {
    if (closing)
        Pop(fonts_);
    else
        Push(fonts_, fontIndex);
    if (group_ != nullptr) RefreshRun();
}

void YMarkupDocument::HandleColorTag(int32_t colorIndex, bool closing, YColor explicitColor) {
    if (closing) {
        Pop(colors_);
        Pop(explicitColors_);
    } else if (colors_.GetCount() < kMaxStyleNesting) {
        colors_.Append(colorIndex);
        explicitColors_.Append(explicitColor);
    }
    if (group_ != nullptr) RefreshRun();
}

void YMarkupDocument::HandleAlphaTag(const YXmlAttributeList& attributes, bool closing) {
    if (closing) {
        Pop(alphas_);
    } else {
        uint8_t alpha = 255;
        for (const YXmlAttribute* a = attributes.First(); a != nullptr; a = a->next) {
            if (!Named(*a, "value")) continue;
            alpha = static_cast<uint8_t>(a->value.ToInt());
            break;
        }
        Push(alphas_, alpha);
    }
    if (group_ != nullptr) RefreshRun();
}

void YMarkupDocument::HandleParagraphTag(const YXmlAttributeList& attributes, bool closing) {
    if (closing) {
        paragraph_ = nullptr;
        return;
    }
    if (group_ == nullptr) return;
    StartParagraph();
    if (paragraph_ != nullptr) paragraph_->ReadAttributes(attributes);
}

void YMarkupDocument::HandleAlignmentTag(uint8_t alignment, const YXmlAttributeList& attributes, bool closing) {
    if (!closing) alignment_ = alignment;
    HandleParagraphTag(attributes, closing);
}

void YMarkupDocument::HandleHeaderTag(int32_t fontIndex, bool closing) {
    const YXmlAttributeList none;
    if (closing) {
        HandleFontTag(fontIndex, true);
    } else if (paragraph_ == nullptr) {
        HandleFontTag(fontIndex, false);
        return;
    }
    // A blank line between the header and what surrounds it.
    HandleParagraphTag(none, false);
    HandleParagraphTag(none, false);
    if (!closing) HandleFontTag(fontIndex, false);
}

void YMarkupDocument::HandleRowTag(const YXmlAttributeList& attributes, bool closing) {
    if (closing) {
        CloseRow();
        return;
    }
    if (group_ == nullptr || rows_.GetCount() >= kMaxTableNesting) return;
    auto* row = new YRichTextRow();
    if (!Admit(row)) return;
    group_->children.Append(row);
    rows_.Append(row);
    row->ReadAttributes(attributes);
    group_ = nullptr;
    paragraph_ = nullptr;
}

void YMarkupDocument::CloseRow() {
    if (rows_.IsEmpty()) return;
    rows_.SetCount(rows_.GetCount() - 1);
    paragraph_ = nullptr;
    if (rows_.IsEmpty()) {
        group_ = this;
        return;
    }
    const YRichTextRow& outer = *rows_[rows_.GetCount() - 1];
    const int32_t cells = outer.children.GetCount();
    group_ = cells > 0 ? static_cast<YRichTextCell*>(outer.children[cells - 1]) : nullptr;
}

void YMarkupDocument::HandleCellTag(const YXmlAttributeList& attributes, bool closing) {
    if (rows_.IsEmpty()) return;
    YRichTextRow& row = *rows_[rows_.GetCount() - 1];
    if (closing) {
        if (row.children.GetCount() == 0) return;
        // Text up to the next cell or the row's end has nowhere to go.
        group_ = nullptr;
        paragraph_ = nullptr;
        return;
    }
    auto* cell = new YRichTextCell();
    if (!Admit(cell)) return;
    row.children.Append(cell);
    cell->ReadAttributes(attributes);
    group_ = cell;
    paragraph_ = nullptr;
}

void YMarkupDocument::HandleListItemTag(const YXmlAttributeList& attributes, bool closing) {
    if (closing) {
        CloseRow();
        return;
    }
    bool found = false;
    const YString sizeText = AttributeText(attributes, "size", true, &found);
    const int32_t size = found ? lh::markup::ParseDecimal<int32_t>(sizeText) : 2;
    const int32_t bullet = kBulletIcon1 + (size == 1 ? 0 : size == 2 ? 1 : 2);
    if (group_ == nullptr || rows_.GetCount() >= kMaxTableNesting || elements_ + 4 > kMaxElements) return;
    auto* row = new YRichTextRow();
    Admit(row);
    group_->children.Append(row);
    rows_.Append(row);
    auto* bulletCell = new YRichTextCell();
    Admit(bulletCell);
    row->children.Append(bulletCell);
    bulletCell->verticalAlignment = 1;
    bulletCell->autosize = 1;
    auto* image = new YRichTextImage();
    Admit(image);
    bulletCell->children.Append(image);
    image->sourceKind = YRichTextImage::kStdIcon;
    image->id = bullet;
    auto* textCell = new YRichTextCell();
    Admit(textCell);
    row->children.Append(textCell);
    group_ = textCell;
    paragraph_ = nullptr;
}

// ---- Tag sets ----

void YMarkupDocument::ReplayTagSets(const YString& name, bool closing) {
    if (replayDepth_ >= kMaxReplayDepth) return;
    struct Depth {
        int32_t& depth;
        explicit Depth(int32_t& d) : depth(++d) {}
        ~Depth() { --depth; }
    } depth(replayDepth_);
    // Sets defined while replaying are not replayed for this tag.
    const int32_t count = tagSets_.GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const TagSet& set = *tagSets_[i];
        if (CompareNoCase(set.name, name) != 0) continue;
        const int32_t events = set.events.GetCount();
        for (int32_t k = 0; k < events; ++k) {
            // Closing replays the openings backwards, each as a closing tag.
            const RecordedTag& event = *set.events[closing ? events - 1 - k : k];
            if (closing && event.closing) continue;
            if (replayBudget_ <= 0) return;
            --replayBudget_;
            HandleTag(event.name, event.attributes, closing || event.closing);
        }
    }
}

// ---- Images ----

namespace {

int32_t ImageSlot(int32_t id) {
    const auto u = static_cast<uint32_t>(id);
    return static_cast<int32_t>((u ^ (u >> 8) ^ (u >> 16) ^ (u >> 24)) & 63u);
}

}  // namespace

const YMarkupDocument::ImageEntry* YMarkupDocument::FindImage(int32_t id) const {
    if (id == -1) return nullptr;
    const int32_t start = ImageSlot(id);
    for (int32_t k = 0; k < kImageSlots; ++k) {
        const ImageEntry& entry = images_[(start + k) & (kImageSlots - 1)];
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

bool YMarkupDocument::SetImage(int32_t id, YBitmap* bitmap, YAlphaMask* mask) {
    if (id == -1) return false;
    auto* entry = const_cast<ImageEntry*>(FindImage(id));
    const int32_t start = ImageSlot(id);
    for (int32_t k = 0; k < kImageSlots && entry == nullptr; ++k) {
        ImageEntry& candidate = images_[(start + k) & (kImageSlots - 1)];
        if (candidate.id == -1) entry = &candidate;
    }
    if (entry == nullptr) return false;
    *entry = {id, bitmap, mask};
    return true;
}

// ---- Captions' use ----

YRichTextContext YMarkupDocument::MakeContext(YDrawer& drawer, int32_t fontIndex) {
    YRichTextContext context;
    context.document = this;
    context.drawer = &drawer;
    context.defaultFontIndex = fontIndex == -1 ? 0 : fontIndex;
    drawer.GetStdColor(context.defaultColor, kColorText);
    return context;
}

void YMarkupDocument::PaintInRect(YDrawer& drawer, const YRect& box, bool inverted, int32_t fontIndex, YColor color) {
    YRichTextContext context = MakeContext(drawer, fontIndex);
    if (AlphaOf(color) != 0) context.defaultColor = color;
    using lh::markup::Saturate;
    Layout(context, Saturate(int64_t(box.right) - box.left + 1), Saturate(int64_t(box.bottom) - box.top + 1));
    Paint(context, box, inverted);
}

int32_t YMarkupDocument::GetWidthForHeight(YDrawer& drawer, int32_t height, int32_t fontIndex) {
    if (children.GetCount() == 0) return 0;
    YRichTextContext context = MakeContext(drawer, fontIndex);
    int32_t lower = 0, upper = 0;
    for (YRichTextElement* child : children) {
        int32_t used = 0;
        child->Measure(context, INT32_MAX, used);
        lower = std::max(lower, child->GetMinWidth(context));
        upper = std::max(upper, used);
    }
    while (int64_t(upper) - lower > 1) {
        const auto mid = static_cast<int32_t>((int64_t(lower) + upper) / 2);
        int64_t sum = 0;
        for (YRichTextElement* child : children) {
            int32_t used = 0;
            sum += child->Measure(context, mid, used);
        }
        if (height < sum)
            lower = mid;
        else
            upper = mid;
    }
    return upper;
}

YMarkupDocument* YMarkupDocument::Copy() const {
    auto copy = std::make_unique<YMarkupDocument>();
    for (const YRichTextElement* child : children) {
        std::unique_ptr<YRichTextElement> clone(child->Clone());
        if (clone) copy->children.Append(clone.get());
        (void)clone.release();
    }
    for (int32_t i = 0; i < kImageSlots; ++i) copy->images_[i] = images_[i];
    copy->singleLine = singleLine;
    copy->elements_ = elements_;
    return copy.release();
}
