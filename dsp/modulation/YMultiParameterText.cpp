// A MultiParameter's value as text and typed text as a value: by the value
// mode, by bank names and numbers, through the first link's parameter, or
// through a template of braced expressions.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>

#include "core/concurrency/YBusyGuard.h"
#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "core/text/ValueText.h"
#include "dsp/modulation/YMultiParameter.h"
#include "plugin/parameters/YParameterRegistry.h"

namespace {

// Turns a MultiParameter's position into display text and typed text back into a position.
// FormatValueText and ParseValueText are the two entries: each takes its own busy guard, then
// branches on the value mode and, for the bank modes, on whether the MultiParameter is in Banks
// mode. Two modes need more than the position: one goes through the first link's target under the
// list lock, the other through a compiled template that both directions share under the template
// lock. The const wrappers near the end are the outward form, and ParseText also brings the result
// into the value's range.
enum ValueMode : int32_t {
    kPercents = 0,
    kSignedPercents = 1,
    kByFirstParameter = 2,
    kByBankName = 3,
    kByBankNamesWithPercents = 4,
    kByBankNameInterpolated = 5,
    kByBankNameInterpolatedLog = 6,
    kByBankNumber = 7,
    kByBankNumberAndName = 8,
    kExpression = 9,
};

// The kinds a braced entry may name after ';' (index 0 is the empty name).
constexpr const char* kKindNames[] = {"",      "percents",  "volume", "panorama", "time",
                                      "phase", "frequency", "note",   "cents",    "noteandcents"};
// Must match both the length of kKindNames and the cases of KindText, because ReadSpec stores the
// index of the name as the kind.
constexpr int32_t kKindCount = 10;
constexpr int32_t kMaxDecimals = 10;

// The lengths are compared first because CompareNoCase looks only at the given number of
// characters; without that, "time" would match the start of "timer".
bool EqualNoCase(const YString& a, const YString& b) {
    return a.Length() == b.Length() && a.CompareNoCase(0, b, 0, a.Length()) == 0;
}

// The decimals count only for kind 0; the other kinds choose their own format. The three pitch
// kinds raise the input to at least 1.0, so zero and negative results still give a text.
YString KindText(int32_t kind, int32_t decimals, double v) {
    switch (kind) {
        case 1: return FormatPercent(v);
        case 2: return FormatGainDb(v);
        case 3: return FormatPan(v);
        case 4: return FormatTimeMs(v);
        case 5: return FormatPhase(v);
        case 6: return FormatFrequency(v);
        case 7: return FormatFrequencyAsNote(std::max(v, 1.0));
        case 8: return FormatCentsOffset(std::max(v, 1.0));
        case 9: return FormatCents(std::max(v, 1.0));
        default: return DoubleToText(v, int8_t(decimals));
    }
}

int32_t RoundEven(double x) { return int32_t(std::nearbyint(x)); }

// The texts joined in order.
YString Join(std::initializer_list<YString> parts) {
    YString text;
    for (const YString& part : parts) {
        text += part;
    }
    return text;
}

// Whether a bank name reads as a number: it begins with a digit or a sign.
bool IsNumberName(const YString& name) {
    const char16_t c = name.CharAt(0);
    return !name.IsEmpty() && ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+');
}

}  // namespace

// The compiled template of the "Expression" value mode: literal text with
// entries inserted at positions, and the expression that turns a typed
// number back into a value. Format and parse share it under the
// MultiParameter's template lock.
class YValueTextExpression {
public:
    // One braced part of the template. The position counts characters in the literal text with all
    // the braced parts removed, not in the template as typed.
    struct Entry {
        std::unique_ptr<YExpressionNode> program;
        int32_t position = 0;
        int32_t decimals = 2;
        int32_t kind = 0;
    };

    // Both variables are registered before anything is compiled, so that expressions can refer to
    // x and SR. Their values are filled in just before each evaluation.
    YValueTextExpression() {
        table_.SetVariableCount(2);
        x_ = table_.AddOwnedVariable(YString::Literal("x"), 0.0);
        rate_ = table_.AddOwnedVariable(YString::Literal("SR"), 0.0);
    }

    YString Format(const YString& templateText, double rate, double x) {
        if (!compiled_ || !EqualNoCase(templateText, templateText_)) {
            Compile(templateText);
        }
        YString text = literal_;
        if (entries_.IsEmpty()) {
            return text;
        }
        rate_->ownValue = rate;
        x_->ownValue = x;
        // Inserting from the highest position down keeps the lower positions valid. "a{x}b{x}"
        // leaves the literal "ab" with entries at 1 and 2; filling 1 first would shift the place
        // of the other.
        for (const Entry* entry : entries_) {
            const YString part = KindText(entry->kind, entry->decimals, entry->program->Evaluate(table_));
            const int32_t at = std::min(entry->position, text.Length());
            text = Join({text.Mid(0, at), part, text.Mid(at, text.Length() - at)});
        }
        return text;
    }

    double ParseToValue(const YString& toValueText, double rate, const YString& typed) {
        if (!toValueCompiled_ || !EqualNoCase(toValueText, toValueText_)) {
            toValueText_ = toValueText;
            // Set before the attempt, so an expression that does not compile is tried once and not
            // again at each parse.
            toValueCompiled_ = true;
            toValue_.reset();
            try {
                toValue_ = table_.Compile(toValueText);
            } catch (const YException&) {
                // Typed text then reads as a plain number.
            }
        }
        const double number = typed.ToDouble();
        if (toValue_ == nullptr) {
            // This plain number is not limited here; ParseText brings it into range afterwards.
            return number;
        }
        rate_->ownValue = rate;
        x_->ownValue = number;
        // A NaN from the expression passes through std::clamp unchanged and is caught later by
        // ClampValue.
        return std::clamp(toValue_->Evaluate(table_), 0.0, 1.0);
    }

    ~YValueTextExpression() { DeleteEntries(); }

private:
    // The array holds plain pointers, so each entry is deleted by hand before the array is
    // emptied.
    void DeleteEntries() {
        for (Entry* entry : entries_) {
            delete entry;
        }
        entries_.Free();
    }

    // Cuts the braced parts out one at a time and compiles each. The text and the flag are
    // recorded first, so a template that fails is not compiled again on every format call.
    void Compile(const YString& templateText) {
        templateText_ = templateText;
        compiled_ = true;
        DeleteEntries();
        try {
            YString work = templateText;
            int32_t t = 0;
            for (int32_t open = work.FindNoCase(YString::Literal("{"), t); open >= 0;
                 open = work.FindNoCase(YString::Literal("{"), t)) {
                const int32_t close = work.FindNoCase(YString::Literal("}"), open);
                if (close < 0) {
                    throw YException(YString::Literal("Missing '}'"));
                }
                YString inner = work.Mid(open + 1, close - open - 1);
                // The braced part is removed at once and the search resumes at the same place,
                // which makes open the final position in the literal text. For "a{x}b{x}" the work
                // text goes from "ab{x}" to "ab". A '}' with no '{' before it stays as literal
                // text.
                work = Join({work.Mid(0, open), work.Mid(close + 1, work.Length() - close - 1)});
                t = open;
                auto entry = std::make_unique<Entry>();
                entry->position = open;
                const int32_t semicolon = inner.FindNoCase(YString::Literal(";"), 0);
                if (semicolon >= 0) {
                    ReadSpec(inner.Mid(semicolon + 1, inner.Length() - semicolon - 1), *entry);
                    inner = inner.Mid(0, semicolon);
                }
                entry->program = table_.Compile(inner);
                // The unique_ptr keeps the entry until the array has it, so an exception while
                // compiling or appending does not leak it.
                entries_.Append(entry.get());
                entry.release();
            }
            // Gives Format the order it relies on. Entries at the same position also come out
            // right: for "{x}{SR}" the second is inserted first, and the first then lands in front
            // of it.
            std::reverse(entries_.begin(), entries_.end());
            literal_ = work;
        } catch (const YException& e) {
            // The error message takes the place of the literal text, and dropping the entries
            // compiled so far makes Format return that message alone.
            literal_ = e.Message();
            DeleteEntries();
        }
    }

    // Reads what follows ';' in an entry: a number sets the decimals, a name sets the kind. "3"
    // gives 3 decimals, "12" is limited to 10 and "-2" to 0. A name not in the list gives a plain
    // number with 2 decimals.
    static void ReadSpec(const YString& spec, Entry& entry) {
        bool numeric = true;
        for (int32_t i = 0; i < spec.Length(); ++i) {
            const char16_t c = spec.CharAt(i);
            numeric = numeric && ((c >= u'0' && c <= u'9') || c == u'-');
        }
        if (numeric) {
            entry.kind = 0;
            entry.decimals = std::clamp(int32_t(spec.ToDouble()), 0, kMaxDecimals);
            return;
        }
        entry.kind = 0;
        entry.decimals = 2;
        for (int32_t k = 1; k < kKindCount; ++k) {
            if (EqualNoCase(spec, YString::Literal(kKindNames[k]))) {
                entry.kind = k;
            }
        }
    }

    // Declared before the programs compiled from it, so it is destroyed after them.
    YExpression table_;
    YExpressionBinding* x_ = nullptr;
    YExpressionBinding* rate_ = nullptr;
    YString templateText_;
    YString toValueText_;
    // These two flags tell a first call with an empty text from a repeated one, which comparing
    // the texts alone could not.
    bool compiled_ = false;
    bool toValueCompiled_ = false;
    YString literal_;
    YArray<Entry*> entries_;  // owned; highest position first
    // Null until an expression has compiled; typed text then reads as a plain number.
    std::unique_ptr<YExpressionNode> toValue_;
};

// Defined here because only this file sees the complete class; code that merely holds the pointer
// could not delete it properly.
void YValueTextExpressionDeleter::operator()(YValueTextExpression* expression) const { delete expression; }

// The number of steps between banks across the value range 0 to 1. Four banks give 3, or 4 when
// cyclic, where the last step leads back to the first bank. A single bank that is not cyclic gives
// 0, so callers that divide by the span must check it.
int32_t YMultiParameter::GetBankSpan() const { return cyclic_ != 0 ? bankCount_ : bankCount_ - 1; }

YString YMultiParameter::GetBankName(int32_t index) const {
    const int32_t count = bankNames_.GetCount();
    if (count == 0) {
        return YString();
    }
    // Wraps in both directions: with 4 banks, index 4 gives bank 0 and index -1 gives bank 3.
    // Cyclic mode depends on this for the name after the last bank.
    return bankNames_[((index % count) + count) % count];
}

YString YMultiParameter::FormatValueText(double x) {
    // Tested on the position as passed in, before snapping, so a position that only snaps to an
    // end does not read as "Off".
    if ((minIsOff_ != 0 && x <= 1e-10) || (maxIsOff_ != 0 && x + 1e-10 >= 1.0) ||
        (originIsOff_ != 0 && std::fabs(value_.Value().GetCentre() - x) < 1e-10)) {
        return YString::Literal("Off");
    }
    YBusyGuard guard(valueTextGuard_);
    // When the guard is already held the call does not wait; it answers with the plain percent
    // text.
    if (!guard.Taken()) {
        return FormatPercent(x);
    }
    const int32_t d = stepCount_.Value().Get();
    const bool snapped = d >= 2;
    if (snapped) {
        // Moves the position to the nearest of d evenly spaced steps: with 5 steps, 0.3 becomes
        // 1.2, rounds to 1 and gives 0.25. One step would divide by zero, hence the test for at
        // least 2.
        x = std::nearbyint(x * (d - 1)) / (d - 1);
    }
    // These modes work without banks. The bank modes go on to the second switch, and outside Banks
    // mode they read as percent.
    switch (valueMode_) {
        case kSignedPercents: return FormatPercentSigned(2.0 * x - 1.0);
        case kByFirstParameter: return FormatByFirstParameter(x);
        case kExpression: return FormatByTemplate(x);
        default: break;
    }
    if (GetMode() != kBanks) {
        return FormatPercent(x);
    }
    const int32_t span = GetBankSpan();
    switch (valueMode_) {
        case kByBankName: return GetBankName(std::max(RoundEven(x * span), 0));
        case kByBankNamesWithPercents: {
            const double p = x * span;
            int32_t i = int32_t(p);
            double f = p - i;
            // A fraction within 0.001 of a bank shows that bank's name alone. With three banks,
            // 0.6 gives p = 1.2 and so 80% of the second name and 20% of the third.
            if (f > 0.999) {
                ++i;
                f = 0.0;
            }
            const YString a = i < 0 ? YString() : GetBankName(i);
            if (f < 0.001) {
                return a;
            }
            const YString b = i < -1 ? YString() : GetBankName(i + 1);
            return Join({IntToText(RoundEven(100.0 - 100.0 * f), 10, 0, u' '), YString::Literal("% "), a,
                         YString::Literal(", "), IntToText(RoundEven(100.0 * f), 10, 0, u' '), YString::Literal("% "),
                         b});
        }
        case kByBankNameInterpolated:
        case kByBankNameInterpolatedLog:
            // With this option set and no snapping, the nearest bank's own name is shown in place
            // of an interpolated number.
            if (allowSteppedContinuous_ != 0 && !snapped) {
                return GetBankName(std::max(RoundEven(x * span), 0));
            }
            return FormatInterpolated(x, valueMode_ == kByBankNameInterpolatedLog);
        // Banks are numbered from 1 for the user: four banks at 0.5 give 1.5 + 1 = 2.5.
        case kByBankNumber: return DoubleToText(x * span + 1.0, 2);
        case kByBankNumberAndName:
            return Join({DoubleToText(x * span + 1.0, 2), YString::Literal(" "),
                         GetBankName(std::max(RoundEven(x * span), 0))});
        default: return FormatPercent(x);
    }
}

YString YMultiParameter::FormatByFirstParameter(double x) {
    if (GetLinkCount() == 0) {
        return FormatPercent(x);
    }
    YScopedLock hold(ListLock());
    // Asked again under the lock, since the list may have been emptied between the first test and
    // taking it. The first test spares the lock when there are no links.
    if (GetLinkCount() == 0) {
        return FormatPercent(x);
    }
    const double h = GetMode() == kBanks ? GetLinkValueAt(GetBankLink(0), x) : GetFirstLinkValue(x);
    const int32_t target = GetLink(0).GetTargetIndex();
    // Without an owner, or with a target outside its parameters, the text is empty. The lock is
    // held until the target has formatted its value, so the link cannot change halfway.
    if (GetOwner() == nullptr || target < 0 || target >= GetOwner()->GetParameterCount()) {
        return YString();
    }
    return GetOwner()->GetParameter(target).item->FormatNormalized(h);
}

// Interpolates between the numbers that begin two neighbouring bank names. "100 Hz" and "200 Hz"
// at 0.5 give 150 on the linear scale and about 141.4 on the logarithmic one, followed by the
// first name's unit.
YString YMultiParameter::FormatInterpolated(double x, bool logarithmic) {
    const int32_t span = GetBankSpan();
    const double p = x * span;
    const int32_t i = std::max(std::min(int32_t(p), bankCount_ - 1), 0);
    const YString a = GetBankName(i);
    const YString b = GetBankName(i + 1);
    // Both names must begin with a number; otherwise the nearest bank's name is shown as it
    // stands.
    if (!IsNumberName(a) || !IsNumberName(b)) {
        return GetBankName(std::max(RoundEven(p), 0));
    }
    const double na = a.ToDouble();
    const double nb = b.ToDouble();
    const double f = p - i;
    double v;
    if (logarithmic) {
        // The floor of 1e-10 keeps the division and the power defined when a name holds zero or a
        // negative number.
        const double la = std::max(na, 1e-10);
        v = la * std::pow(std::max(nb, 1e-10) / la, f);
    } else {
        v = na + f * (nb - na);
    }
    YString text = std::fabs(v) >= 1000.0  ? IntToText(RoundEven(v), 10, 0, u' ')
                   : std::fabs(v) >= 100.0 ? DoubleToText(v, 1)
                                           : DoubleToText(v, 2);
    // A plus sign in either name marks a signed scale, so positive results carry one too; values
    // up to 0.0001 do not.
    if (v > 0.0001 && (a.CharAt(0) == u'+' || b.CharAt(0) == u'+')) {
        text = Join({YString::Literal("+"), text});
    }
    // Skips the leading digits, signs and points of the first name; what is left, including any
    // space, is the unit.
    int32_t unit = 0;
    while (unit < a.Length()) {
        const char16_t c = a.CharAt(unit);
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')) {
            break;
        }
        ++unit;
    }
    return Join({text, a.Mid(unit, a.Length() - unit)});
}

YString YMultiParameter::FormatByTemplate(double x) {
    YScopedLock hold(templateLock_);
    // Created on first use, under the same lock that guards its use, so two threads cannot both
    // create it. Parsing does the same, and whichever runs first makes the object for both.
    if (valueText_ == nullptr) {
        valueText_.reset(new YValueTextExpression());
    }
    return valueText_->Format(vmExpression_, set_ != nullptr ? set_->GetMultiParameterRate() : 0.0, x);
}

// Reverses FormatValueText by value mode. The result may lie outside 0 to 1 or be NaN, so callers
// that need a valid value go through ParseText. If the guard is already held the answer is 0.
double YMultiParameter::ParseValueText(const YString& text) {
    YBusyGuard guard(valueParseGuard_);
    if (!guard.Taken()) {
        return 0.0;
    }
    if (GetMode() == kBanks) {
        const int32_t span = GetBankSpan();
        switch (valueMode_) {
            case kByBankName: {
                int32_t best = 0;
                int32_t bestScore = 0;
                for (int32_t i = 0; i < bankNames_.GetCount(); ++i) {
                    const int32_t score = TextMatchScore(bankNames_[i], text);
                    // Only a better score replaces the best, so equal matches keep the lower bank,
                    // and a text that matches nothing gives bank 0. With five banks that are not
                    // cyclic, the third has index 2 and gives 2 / 4 = 0.5.
                    if (score > bestScore) {
                        best = i;
                        bestScore = score;
                    }
                }
                // A single bank has no span: it is the value 0.
                return span > 0 ? double(best) / span : 0.0;
            }
            case kByBankNamesWithPercents:
            case kByBankNumber:
            // Undoes the numbering from 1: "3" with five banks that are not cyclic gives (3 - 1) /
            // 4 = 0.5.
            case kByBankNumberAndName: return span > 0 ? std::clamp((text.ToDouble() - 1.0) / span, 0.0, 1.0) : 0.0;
            default: break;
        }
    }
    switch (valueMode_) {
        case kExpression: {
            YScopedLock hold(templateLock_);
            if (valueText_ == nullptr) {
                valueText_.reset(new YValueTextExpression());
            }
            return valueText_->ParseToValue(vmExpressionToValue_, set_ != nullptr ? set_->GetMultiParameterRate() : 0.0,
                                            text);
        }
        case kByFirstParameter:
            if (GetLinkCount() > 0) {
                return ParseByFirstParameter(text);
            }
            break;
        // The inverse of 2x - 1 in percent: "-50" gives -0.25 + 0.5 = 0.25.
        case kSignedPercents: return text.ToDouble() * 0.005 + 0.5;
        default: break;
    }
    return text.ToDouble() * 0.01;
}

// The target parameter parses the text, and bisection then looks for the position at which the
// first link yields that number. This relies on the link value moving in one direction over the
// range.
double YMultiParameter::ParseByFirstParameter(const YString& text) {
    YScopedLock hold(ListLock());
    if (GetLinkCount() == 0) {
        return text.ToDouble() * 0.01;
    }
    const int32_t target = GetLink(0).GetTargetIndex();
    const bool inside = GetOwner() != nullptr && target >= 0 && target < GetOwner()->GetParameterCount();
    const double o = inside ? GetOwner()->GetParameter(target).item->ParseToNormalized(text) : 0.0;
    double lo = 0.0;
    double hi = 1.0;
    double flo = GetFirstLinkValue(0.0);
    // Stops when the link value at lo is within 1e-10 of the goal or the interval is that narrow,
    // which takes at most 34 halvings.
    while (std::fabs(flo - o) > 1e-10 && lo < hi - 1e-10) {
        const double m = 0.5 * (lo + hi);
        const double fm = GetFirstLinkValue(m);
        // Comparing the goal with both ends keeps the half that contains it, whether the link
        // rises or falls. For a rising link with goal 0.3 and a value of 0.5 at the middle, the
        // upper end moves down.
        if ((o < fm) != (o <= flo)) {
            hi = m;
        } else {
            lo = m;
            flo = fm;
        }
    }
    return lo;
}

double YMultiParameter::ClampValue(double value) const {
    const YValue& v = value_.Value();
    // NaN needs its own test because std::clamp would return it unchanged; it becomes the minimum.
    return std::isnan(value) ? v.GetMin() : std::clamp(value, v.GetMin(), v.GetMax());
}

YString YMultiParameter::FormatPosition(double position) const {
    // Formatting takes a guard and may compile the template, so the function behind this const one
    // cannot be const itself.
    return const_cast<YMultiParameter*>(this)->FormatValueText(position);
}

double YMultiParameter::ParseText(const YString& text) const {
    // Typed text never leaves the value's range, and a NaN is refused.
    return ClampValue(const_cast<YMultiParameter*>(this)->ParseValueText(text));
}

int32_t YMultiParameter::GetValueStepCount() const {
    if (GetMode() == kSwitch || GetMode() == kTrigger) {
        return 2;
    }
    // Check boxes, switchers and selectors (editor modes 9 to 15) show one
    // position per bank.
    constexpr int32_t kFirstSelectorMode = 9;
    constexpr int32_t kLastSelectorMode = 15;
    if (GetMode() == kBanks && editorMode_ >= kFirstSelectorMode && editorMode_ <= kLastSelectorMode) {
        return GetBankSpan() + 1;
    }
    const int32_t steps = const_cast<YIntParameterItem&>(stepCount_).Value().Get();
    // A count of 1 or 2 is reported as 0; from 3 up the count itself is returned.
    return steps >= 3 ? steps : 0;
}

// Gives "Group -> Name" or "Name (Group)", and the name alone without a group. An empty name gives
// an empty text in both forms.
YString YMultiParameter::GetValueDisplayName(bool groupFirst) const {
    if (name_.IsEmpty()) {
        return YString();
    }
    YString text;
    if (groupFirst) {
        if (!group_.IsEmpty()) {
            text += group_;
            text += YString::Literal(" -> ");
        }
        text += name_;
        return text;
    }
    // A leading '*' hides the name in this form only; the group-first form above has already
    // returned it.
    if (name_.CharAt(0) == u'*') {
        return YString();
    }
    text += name_;
    if (!group_.IsEmpty()) {
        text += YString::Literal(" (");
        text += group_;
        text += YString::Literal(")");
    }
    return text;
}

void YMultiParameter::OnQuietValue(double position) {
    // Without a switch time there is nothing to glide, so the ramp position jumps along with the
    // value. With one, it stays where it was.
    if (switchTime_.Value().Get() <= 1e-10) {
        StoreUntorn(rampPosition_, position);
    }
}
