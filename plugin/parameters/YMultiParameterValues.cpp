/*
 * Turns values into texts, and typed texts back into values, for parameters whose wording is set
 * at run time. A MultiParameter value hands clamping, formatting and parsing to the object given
 * to SetTexts, and falls back to YValue while there is none. Its item drops quiet and modulated
 * writes that change nothing and announces the others to that same object before storing them. The
 * integer variants swap in an off text at the minimum, and the caption choice searches its own
 * table.
 */
#include "plugin/parameters/YMultiParameterValues.h"

#include <cmath>

namespace {

constexpr double kUnchanged = 1e-10;

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

bool IsAsciiWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Only A to Z fold, so accented letters must match exactly.
bool EqualNoCase(const YString& a, const YString& b) {
    if (a.Length() != b.Length()) {
        return false;
    }
    for (int32_t i = 0; i < a.Length(); ++i) {
        if (FoldAscii(a.CharAt(i)) != FoldAscii(b.CharAt(i))) {
            return false;
        }
    }
    return true;
}

// Occurrences of pattern in text, searching again one character after each.
int32_t CountOccurrences(const YString& text, const YString& pattern) {
    // An empty pattern counts as absent, so comparing with an empty text scores 0.
    if (pattern.IsEmpty()) {
        return 0;
    }
    int32_t count = 0;
    for (int32_t at = text.FindNoCase(pattern, 0); at >= 0; at = text.FindNoCase(pattern, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

// Containment is counted both ways. "Cut" against "Cutoff" gives s = 3 and 3 * 1000 - 6 - 3 =
// 2991, while "Cut" against itself gives s = 6 and 5994. Without containment, "Low cut" against
// "Cutoff low" scores 3 + 3 = 6.
int32_t TextMatchScore(const YString& a, const YString& b) {
    const int32_t s = CountOccurrences(a, b) * b.Length() + CountOccurrences(b, a) * a.Length();
    if (s >= 1) {
        return s * 1000 - b.Length() - a.Length();
    }
    int32_t score = 0;
    const int32_t n = a.Length();
    for (int32_t pos = 0; pos < n;) {
        while (pos < n && !IsAsciiWordChar(a.CharAt(pos))) {
            ++pos;
        }
        const int32_t start = pos;
        while (pos < n && IsAsciiWordChar(a.CharAt(pos))) {
            ++pos;
        }
        // The longest run of the word's first characters found in b.
        int32_t run = 0;
        while (run < pos - start && b.FindNoCase(a.Mid(start, run + 1), 0) >= 0) {
            ++run;
        }
        score += run;
    }
    return score;
}

// The order is the index that Find returns and GetName takes. The entries must number kCount: a
// shorter list would leave null pointers at the end for Find to read.
const char* const YMultiParameterStyleTable::kNames[kCount] = {
    "Normal",
    "Big",
    "Button",
    "Button (label next to it)",
    "Button (label aligned)",
    "Slider",
    "Slider (label next to it)",
    "Slider (label aligned)",
    "Check-box",
    "Check-boxes",
    "Check-boxes horiz",
    "Check-boxes horiz below",
    "Switcher",
    "Switcher (no arrows)",
    "Selector",
    "Selector (big)",
    "Title button",
    "Title enable button",
    "XY-pad 1",
    "XY-pad 2",
    "XY-pad 3",
    "XY-pad 4",
    "Spacer",
    "Delimiter",
    "Meter up horizontal",
    "Meter down horizontal",
    "Meter up",
    "Meter down",
    "Bars start",
    "Bars start horizontal",
    "Bars end",
    "Order",
    "Order big",
};

int32_t YMultiParameterStyleTable::Find(const YString& text) {
    for (int32_t i = 0; i < kCount; ++i) {
        if (EqualNoCase(text, YString::FromCString(kNames[i]))) {
            return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// MultiParameter values

YString YMultiParameterValue::FormatValue() const {
    // A range of zero width has no position to compute, so it formats as position 0.
    const double n = GetMax() != GetMin() ? ValueToNormalized(Get()) : 0.0;
    return FormatNormalized(n);
}

bool YMultiParameterValue::SetDisplayText(const YString& text) {
    const double x = ParseToNormalized(text);
    if (std::fabs(Get() - x) < kUnchanged) {
        return false;
    }
    // SetValue marks the change, takes x and clamps it into the range.
    SetValue(x);
    return true;
}

void YMultiParameterValue::Clamp() {
    if (texts_ != nullptr) {
        // One read, and only that number replaced: a block's ramp start may
        // write the value meanwhile, and a second read would put the first
        // one back over it.
        const double v = Get();
        const double x = texts_->ClampValue(v);
        if (x != v && ReplaceUntorn(*GetTarget(), v, x)) {
            MarkChanged();
        }
        return;
    }
    YValue::Clamp();
}

YString YMultiParameterValue::FormatNormalized(double position) const {
    return texts_ != nullptr ? texts_->FormatPosition(position) : YValue::FormatNormalized(position);
}

double YMultiParameterValue::ParseToNormalized(const YString& text) const {
    return texts_ != nullptr ? texts_->ParseText(text) : YValue::ParseToNormalized(text);
}

double YMultiParameterValueItem::ParseToNormalized(const YString& text) const { return value_.ParseToNormalized(text); }

// Compares with value_ directly, bypassing the step snapping of this item's GetNormalized. A true
// result means the MultiParameter has already been told, so the caller must go on to store the
// position.
bool YMultiParameterValueItem::TakesPosition(double position) {
    if (std::fabs(value_.GetNormalized() - position) < 1e-8) {
        return false;
    }
    if (texts_ != nullptr) {
        texts_->OnQuietValue(position);
    }
    return true;
}

bool YMultiParameterValueItem::SetNormalizedQuiet(double position) {
    // The && matters: for an unchanged position the base setter never runs, so nothing is stored
    // or posted.
    return TakesPosition(position) && YTypedParameterItem::SetNormalizedQuiet(position);
}

bool YMultiParameterValueItem::WriteModulated(double position) {
    return TakesPosition(position) && YTypedItem<YMultiParameterValue>::WriteModulated(position);
}

double YMultiParameterValueItem::GetNormalized() const {
    if (value_.GetMax() == value_.GetMin()) {
        return 0.0;
    }
    const double v = value_.ValueToNormalized(value_.Get());
    const int32_t d = GetStepCount();
    // With 5 steps, 0.3 becomes nearbyint(1.2) / 4 = 0.25 and 0.4 becomes nearbyint(1.6) / 4 =
    // 0.5.
    return d >= 3 ? std::nearbyint(v * (d - 1)) / (d - 1) : v;
}

// ---------------------------------------------------------------------------
// Integers with an off text

YString YIntValueOff::FormatValue() const { return Get() > GetMin() ? YIntValue::FormatValue() : offText_; }

YString YIntValueOff::FormatNormalized(double position) const {
    // The tolerance lets a position that rounding left just above 0 still show the off text.
    return position > kUnchanged ? YIntValue::FormatNormalized(position) : offText_;
}

YString YIntOffParameterItem::GetValueText() const {
    return GetNormalized() > kUnchanged ? YIntParameterItem::GetValueText() : offText_;
}

YString YIntOffParameterItem::FormatNormalized(double position) const {
    return position > kUnchanged ? YIntParameterItem::FormatNormalized(position) : offText_;
}

// ---------------------------------------------------------------------------
// Choices among captions

void YCaptionEnumValue::SetCaptions(const YArray<YString>& captions) {
    captions_ = captions;
    // No name table is passed, as the texts come from captions_; the count must be read after the
    // copy.
    SetEntries(nullptr, captions_.GetCount());
}

YString YCaptionEnumValue::GetStepCaption(int32_t index) const {
    return index >= 0 && index < captions_.GetCount() ? captions_[index] : YString();
}

YString YCaptionEnumValue::GetNormalizedCaption(double position) const {
    const int32_t count = captions_.GetCount();
    // Gives each caption an equal share of the positions. With 4 captions, 0.5 gives 1.5 and
    // rounds to 2, while 1.0 gives 3.5, rounds to 4 and is capped at 3. An empty table ends with k
    // = -1, and index 0 then yields an empty text.
    int32_t k = NearestEven(count * position - 0.5);
    if (k > count - 1) {
        k = count - 1;
    }
    return GetStepCaption(k < 1 ? 0 : k);
}

int32_t YCaptionEnumValue::FindCaption(const YString& text) const {
    for (int32_t k = 0; k < captions_.GetCount(); ++k) {
        // The lengths are compared first, so a typed beginning of a caption does not select it.
        if (captions_[k].Length() == text.Length() && captions_[k].CompareNoCase(0, text, 0, text.Length()) == 0) {
            return k;
        }
    }
    return -1;
}

bool YCaptionEnumValue::SetDisplayText(const YString& text) {
    const int32_t k = FindCaption(text);
    if (k < 0) {
        return false;
    }
    // Typing the current caption again still marks the value changed, although the call returns
    // false.
    MarkChanged();
    if (k == Get()) {
        return false;
    }
    return SetIndex(k);
}

double YCaptionEnumValue::ParseToNormalized(const YString& text) const {
    const int32_t k = FindCaption(text);
    // The third of 4 captions gives 2 / 3, which GetNormalizedCaption turns back into index 2.
    const int32_t count = captions_.GetCount();
    // One entry would divide 0 by 0 and hand hosts a NaN.
    return k < 0 || count < 2 ? 0.0 : double(k) / double(count - 1);
}
