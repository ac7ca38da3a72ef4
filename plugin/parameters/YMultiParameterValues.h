#pragma once
// The value and item variants that MultiParameters, modulators and the
// arpeggiator build their parameters from: a value whose texts come from
// its MultiParameter, an integer that shows an off text at its minimum, a
// choice among captions, the table of MultiParameter GUI style names, and
// the similarity score used to match typed texts.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YValue.h"

// How similar two texts are, higher is closer: a text found in the other
// (without ASCII case) scores in thousands per occurrence, less the two
// lengths; otherwise each word of a scores the longest run of its first
// characters found in b.
int32_t TextMatchScore(const YString& a, const YString& b);

// The 33 MultiParameter GUI style names.
class YMultiParameterStyleTable {
public:
    static constexpr int32_t kCount = 33;
    // The index of the name equal to text without ASCII case, or -1.
    static int32_t Find(const YString& text);
    static const char* GetName(int32_t index) { return index >= 0 && index < kCount ? kNames[index] : ""; }

private:
    static const char* const kNames[kCount];
};

// What a MultiParameter offers its value for texts: its own clamp, the
// text of a position, and the value a typed text means.
class YMultiParameterTexts {
public:
    virtual ~YMultiParameterTexts() = default;
    virtual double ClampValue(double value) const = 0;
    virtual YString FormatPosition(double position) const = 0;
    virtual double ParseText(const YString& text) const = 0;
    // The steps the value item reports (0: continuous).
    virtual int32_t GetValueStepCount() const { return 0; }
    // The name the MultiParameter's user gave, for hosts: empty when none.
    virtual YString GetValueDisplayName(bool groupFirst) const { return YString(); }
    // A quiet change of the value to position x, before it is stored.
    virtual void OnQuietValue(double position) {}
};

// A real value whose texts and clamp are its MultiParameter's.
class YMultiParameterValue : public YValue {
public:
    using YValue::YValue;
    void SetTexts(const YMultiParameterTexts* texts) { texts_ = texts; }
    const YMultiParameterTexts* GetTexts() const { return texts_; }

    YString FormatValue() const override;
    // The parse gives the value itself (not a position); false when it is
    // within 1e-10 of the current one.
    bool SetDisplayText(const YString& text) override;
    void Clamp() override;
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;

private:
    const YMultiParameterTexts* texts_ = nullptr;  // not owned
};

// The item of a MultiParameter's value.
class YMultiParameterValueItem : public YTypedItem<YMultiParameterValue> {
public:
    explicit YMultiParameterValueItem(const YRange& range)
        : YTypedItem<YMultiParameterValue>(YValueCell<double>(range.defaultValue), range.min, range.max) {}
    void SetTexts(YMultiParameterTexts* texts) {
        texts_ = texts;
        value_.SetTexts(texts);
    }
    double ParseToNormalized(const YString& text) const override;
    // Unchanged (within 1e-8) is no change; otherwise the MultiParameter
    // hears of it first.
    bool SetNormalizedQuiet(double position) override;
    // As SetNormalizedQuiet, with the typed modulated write in place of the
    // quiet setter's post. audio thread; allocates nothing; never waits.
    bool WriteModulated(double position) override;
    // Snapped to the reported steps when there are three or more.
    double GetNormalized() const override;
    int32_t GetStepCount() const override { return texts_ != nullptr ? texts_->GetValueStepCount() : 0; }
    bool HasHostName() const override { return texts_ != nullptr && !texts_->GetValueDisplayName(true).IsEmpty(); }
    YString GetHostName(bool longForm) const override {
        return texts_ != nullptr ? texts_->GetValueDisplayName(longForm) : YString();
    }

private:
    // Whether position is a change (beyond 1e-8); when it is, the
    // MultiParameter hears of it.
    bool TakesPosition(double position);

    YMultiParameterTexts* texts_ = nullptr;  // not owned
};

// An integer that shows an off text at its minimum.
class YIntValueOff : public YIntValue {
public:
    using YIntValue::YIntValue;
    void SetOffText(const YString& text) { offText_ = text; }
    const YString& GetOffText() const { return offText_; }
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;

private:
    YString offText_;
};

// An integer item with an off text at its minimum.
class YIntOffParameterItem : public YIntParameterItem {
public:
    using YIntParameterItem::YIntParameterItem;
    void SetOffText(const YString& text) { offText_ = text; }
    const YString& GetOffText() const { return offText_; }
    YString GetValueText() const override;
    YString FormatNormalized(double position) const override;

private:
    YString offText_;
};

// A choice whose entries are captions. Captions are kept as their texts
// (the rich-text caption objects are the editor's).
class YCaptionEnumValue : public YEnumValue {
public:
    explicit YCaptionEnumValue(int32_t defaultIndex = 0) : YEnumValue(0, defaultIndex, defaultIndex, nullptr) {}
    // A new table; the index is clamped to it. set-up thread; allocates.
    void SetCaptions(const YArray<YString>& captions);
    int32_t GetCaptionCount() const { return captions_.GetCount(); }

    YString FormatValue() const override { return GetStepCaption(Get()); }
    YString GetDisplayCaption() const { return GetStepCaption(Get()); }
    // Selects the first entry equal to text without case; false when none
    // is, or it is the current one.
    bool SetDisplayText(const YString& text) override;
    YString FormatNormalized(double position) const override { return GetNormalizedCaption(position); }
    YString GetNormalizedCaption(double position) const;
    // k / (count - 1) for the first entry k equal to text; 0 when none is,
    // and for a table of one entry.
    double ParseToNormalized(const YString& text) const override;
    // The caption of entry i; empty outside the table.
    YString GetStepCaption(int32_t index) const;

private:
    int32_t FindCaption(const YString& text) const;

    YArray<YString> captions_;
};
