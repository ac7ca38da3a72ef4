/*
 * Implements the number, integer, flag and choice values behind parameters and controls. A typical
 * set operation writes through the cell's target, raises the changed flag, clamps, and then
 * compares the old number with the clamped one to tell whether anything really moved. Positions in
 * [0, 1] reach the number through the curve functions and the range, and typed texts reach it
 * through the display format. Descriptions load bounds first, then default and number, then steps,
 * because the steps derived from the range would otherwise overwrite the requested ones. Settings
 * trees hold only numbers that differ from their default.
 */
#include "plugin/parameters/YValue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "core/text/NumberText.h"
#include "core/text/YFormatScanner.h"
#include "core/text/YFormatter.h"
#include "core/variant/YVariant.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/ValueMath.h"
#include "simd/kernels/KernelTable.h"

using lh::parameters::Clamp01;
using lh::parameters::Differs;
using lh::parameters::ParseLeadingInteger;
using lh::parameters::SaturateTo;

// Steps follow the range: a fine step is 1/4000 of it, a coarse one ten
// fine steps.
static constexpr double kFineStepOfRange = 0.00025;
static constexpr double kCoarseStepsPerFine = 10.0;

// Rounds by hand from floor, so the processor's rounding mode has no say: 2.5 has floor 2, which
// is even, and stays 2, while 3.5 has floor 3 and goes up to 4. The tests for NaN and huge numbers
// come first because converting a double outside the int32 range is undefined.
int32_t NearestEven(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (x <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    double r = std::floor(x);
    const double rest = x - r;
    // The parity test compares with zero because fmod keeps the sign: for -0.5 the floor is -1,
    // fmod gives -1, and the result is 0.
    if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0)) {
        r += 1.0;
    }
    return int32_t(r);
}

namespace {

YString TinyText(const YTinyString& tiny) {
    YString text;
    text.AssignTiny(tiny);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// YValueBase

YValueBase::YValueBase() { id_.AssignLiteral("value"); }

YValueBase::~YValueBase() { ReleaseCompanion(); }

void YValueBase::SetCompanion(YValueCompanion* companion) {
    ReleaseCompanion();
    companion_ = companion;
    companionKind_ = companion != nullptr ? 2 : 0;
}

// Pointer and kind are reset together, so a second call, such as the destructor's after
// SetCompanion(nullptr), deletes nothing.
void YValueBase::ReleaseCompanion() {
    if (companionKind_ == 2) {
        delete companion_;
    }
    companion_ = nullptr;
    companionKind_ = 0;
}

// An absent attribute stands for the default, which is why storing may leave the number out and
// loading must reset when it finds none. A tree therefore follows the default of the value that
// reads it, not that of the value that wrote it.
void YValueBase::Store(YStoreContext& context) {
    const YHashedString key(TinyText(id_));
    if (context.IsStoring()) {
        if (!IsDefault()) {
            context.node->SetAttribute(key, YVariant::FromString(GetText()));
        }
    } else if (context.node->HasAttribute(key)) {
        // GetAttribute takes no key and relies on the HasAttribute call just before it, so the two
        // must stay together here and in the LoadAttributes methods.
        SetText(context.node->GetAttribute().AsString());
    } else {
        ResetToDefault();
    }
    Clamp();
}

void YValueBase::LoadAttributes(YXmlNode& element) {
    if (element.HasAttribute("id"_yh)) {
        id_.Assign(element.GetAttribute().AsString());
    }
}

// ---------------------------------------------------------------------------
// YValue

YValue::YValue() {
    cell_.number = 0.0;
    cell_.target = &cell_.number;
    cell_.changed = 1;
    format_.AssignLiteral("{0.2}");
    EndConstruction();
}

// The default is the source's number as it was before Clamp. Virtual calls made during
// construction reach this class's own Clamp, so a derived kind with a different one has to apply
// it in its own constructor.
YValue::YValue(const YValueCell<double>& cell, double min, double max) : min_(min), max_(max) {
    cell_.TakeFrom(cell);
    default_ = *cell.target;
    Clamp();
    DeriveIncrements();
    format_.AssignLiteral("{+0.2} dB");
    EndConstruction();
}

// The result compares the old number with the clamped one. At 1 in a range of 0 to 1, SetValue(5)
// stores 5, is clamped back to 1 and returns false, yet the changed flag is up.
bool YValue::SetValue(double x) {
    const double old = Get();
    cell_.changed = 1;
    if (Differs(x, old)) {
        StoreUntorn(*cell_.target, x);
    }
    Clamp();
    return Differs(old, Get());
}

void YValue::SetRange(double min, double max) {
    min_ = min;
    max_ = max;
    // Writers that keep copies of the bounds notice the change only through the layout count.
    TouchLayout();
    RangeChanged();
}

// Settings get the plain number rather than the display format, so changing the format leaves
// stored texts readable by SetText.
YString YValue::GetText() const { return DoubleToText(Get(), 10); }

// Unlike SetValue, this raises the changed flag only if Clamp has to move the number.
void YValue::SetText(const YString& text) {
    StoreUntorn(*cell_.target, text.ToDouble());
    Clamp();
}

bool YValue::ResetToDefault() { return Differs(cell_.Exchange(default_), Get()); }

// The tolerance lets a number that differs from the default only by rounding still count as
// default, so Store leaves it out.
bool YValue::IsDefault() const { return std::fabs(Get() - default_) < 1e-10; }

void YValue::LoadAttributes(YXmlNode& element) {
    YValueBase::LoadAttributes(element);
    if (element.HasAttribute("min"_yh)) {
        min_ = element.GetAttribute().ToDouble();
    }
    if (element.HasAttribute("max"_yh)) {
        max_ = element.GetAttribute().ToDouble();
    }
    TouchLayout();
    // A default also sets the number, and a value read after it replaces the number alone. With
    // default 0 and value 3 the number starts at 3 and resets to 0; with value 3 alone, 3 becomes
    // the default too.
    const bool hasDefault = element.HasAttribute("default"_yh);
    if (hasDefault) {
        default_ = element.GetAttribute().ToDouble();
        StoreUntorn(*cell_.target, default_);
        cell_.changed = 1;
    }
    if (element.HasAttribute("value"_yh)) {
        StoreUntorn(*cell_.target, element.GetAttribute().ToDouble());
        if (!hasDefault) {
            default_ = Get();
        }
    }
    // The requested steps wait in locals until RangeChanged has derived its own. For a range of 0
    // to 100 it derives 0.025 and 0.25; an inc of 1 then lifts maxinc to 1, and a requested maxinc
    // of 0.5 is lifted to 1 as well, so maxinc never ends up below a requested inc.
    const bool hasInc = element.HasAttribute("inc"_yh);
    const double inc = hasInc ? element.GetAttribute().ToDouble() : 0.0;
    const bool hasMaxInc = element.HasAttribute("maxinc"_yh);
    const double maxinc = hasMaxInc ? element.GetAttribute().ToDouble() : 0.0;
    if (element.HasAttribute("format"_yh)) {
        format_.Assign(element.GetAttribute().AsString());
    }
    RangeChanged();
    // Steps a description asks for outlast the ones derived from the range;
    // nonsense (zero, negative, NaN) keeps the derived ones.
    if (hasInc && inc > 0.0 && std::isfinite(inc)) {
        inc_ = inc;
        maxinc_ = std::max(maxinc_, inc_);
    }
    if (hasMaxInc && maxinc > 0.0 && std::isfinite(maxinc)) {
        maxinc_ = std::max(maxinc, inc_);
    }
}

YString YValue::FormatNumber(double x) const {
    if (!format_.IsEmpty()) {
        try {
            return YFormatter(TinyText(format_)).AddDouble(x).Result();
        } catch (const YException&) {
            // A broken format from a description shows the plain number.
        }
    }
    return DoubleToText(x, 4);
}

bool YValue::ParseNumber(const YString& text, double& x) const {
    if (format_.IsEmpty()) {
        x = text.ToDouble();
        return true;
    }
    try {
        YFormatScanner scan(TinyText(format_), text);
        // A format that captures no field, or more than one, does not say which number was meant,
        // so the text is refused.
        if (scan.GetMatchedCount() != 1) {
            return false;
        }
        scan.ReadDouble(x);
        return true;
    } catch (const YException&) {
        return false;
    }
}

// False has two meanings here: the text did not parse, or it gave the number already held.
bool YValue::SetDisplayText(const YString& text) {
    double x = 0.0;
    return ParseNumber(text, x) && SetValue(x);
}

// With inc 0.025 and maxinc 0.25, a shift of 2 gives a step of 0.1, and a shift of 4 would give
// 0.4 but is held at 0.25. The cap applies to one step, before the multiplication by count. The
// mask keeps the exponent between 0 and 31.
bool YValue::Step(int32_t count, int32_t shift) {
    const double old = Get();
    const double d = std::min(inc_ * std::ldexp(1.0, shift & 31), maxinc_);
    const double x = old + count * d;
    if (Differs(x, old)) {
        StoreUntorn(*cell_.target, x);
    }
    cell_.changed = 1;
    Clamp();
    return Differs(old, Get());
}

bool YValue::StepFine(int32_t count) { return SetValue(Get() + count * inc_); }

double YValue::ValueToNormalized(double x) const {
    // An empty range has one position; dividing by it would give NaN.
    if (!(max_ != min_)) {
        return 0.0;
    }
    // Clamping before the curve means that CurveForward is asked only about fractions inside the
    // range.
    return CurveForward(Clamp01((x - min_) / (max_ - min_)));
}

double YValue::GetNormalized() const { return max_ == min_ ? 0.0 : ValueToNormalized(Get()); }

// Snaps the position to one of steps_ evenly spaced places: with 5 steps, 0.3 becomes 1.2, rounds
// to 1 and gives 0.25. Fewer than two steps means no grid, which also keeps the divisor above
// zero.
double YValue::GetNormalizedQuantized() const {
    const double x = GetNormalized();
    if (steps_ < 2) {
        return x;
    }
    return NearestEven(x * (steps_ - 1)) / double(steps_ - 1);
}

bool YValue::SetNormalized(double position) { return SetValue(NormalizedToValue(position)); }

// A text that does not parse gives 0, which a caller cannot tell from a real position of 0.
double YValue::ParseToNormalized(const YString& text) const {
    double x = 0.0;
    return ParseNumber(text, x) ? ValueToNormalized(x) : 0.0;
}

// The step count of this class is 0, so any step selects position 0 unless a derived kind reports
// a count of its own.
bool YValue::SetStep(int32_t step) {
    const int32_t c = GetStepCount();
    return SetNormalized(c < 2 ? 0.0 : double(step) / double(c - 1));
}

void YValue::DeriveIncrements() {
    inc_ = (max_ - min_) * kFineStepOfRange;
    // Written as a negation so that NaN is caught along with empty and reversed ranges. A range of
    // -24 to 24 gives 0.012 and, for maxinc, 0.12.
    if (!(inc_ > 0.0)) {
        inc_ = 1.0;
    }
    maxinc_ = kCoarseStepsPerFine * inc_;
}

void YValue::RangeChanged() {
    Clamp();
    DeriveIncrements();
}

// Works in place: positions become curve fractions, then numbers, so 0.5 in -24 to 24 becomes 0 on
// a straight curve. The base array curve does nothing, which matches the straight CurveInverse; a
// kind that bends CurveInverse must override both array forms too, or blocks and single
// conversions disagree.
void YValue::NormalizedToValues(double* positions, int32_t count) const {
    CurveInverseArray(positions, count);
    VecScaleOffsetDouble(positions, positions, count, max_ - min_, min_);
}

void YValue::NormalizedToValuesFloat(float* positions, int32_t count) const {
    CurveInverseArrayFloat(positions, count);
    // The range is subtracted in double and narrowed afterwards, so only the result is rounded to
    // float.
    VecScaleOffset(positions, positions, count, float(max_ - min_), float(min_));
}

// Moves by equal distances in position rather than in number, so a curved kind feels even along
// its whole travel. Clamp01 stops the move at either end before the curve is inverted.
bool YValue::StepFineInPositions(int32_t count) {
    const double d = max_ != min_ ? ValueToNormalized(Get()) : 0.0;
    const double x = Clamp01(count * kFineStepOfRange + d);
    return SetValue(NormalizedToValue(x));
}

// ---------------------------------------------------------------------------
// YIntegralValue

template <class T>
YIntegralValue<T>::YIntegralValue(const YValueCell<T>& cell, T min, T max, T inc, T maxinc, const char* format)
    : min_(min), max_(max), inc_(inc), maxinc_(maxinc) {
    // Neither Clamp nor RangeChanged runs here. A derived constructor that wants the number in
    // range and the steps derived calls RangeChanged itself; otherwise the steps passed in stand.
    cell_.TakeFrom(cell);
    default_ = *cell.target;
    if (format != nullptr) {
        format_.AssignLiteral(format);
    }
}

template <class T>
bool YIntegralValue<T>::SetValue(T x) {
    const T old = cell_.Exchange(x);
    Clamp();
    return old != Get();
}

template <class T>
void YIntegralValue<T>::SetRange(T min, T max) {
    min_ = min;
    max_ = max;
    RangeChanged();
}

template <class T>
YString YIntegralValue<T>::GetText() const {
    return IntToText(Get(), 10, 0, u' ');
}

template <class T>
void YIntegralValue<T>::SetText(const YString& text) {
    StoreUntorn(*cell_.target, ParsePlain(text));
    Clamp();
}

template <class T>
bool YIntegralValue<T>::ResetToDefault() {
    return cell_.Exchange(default_) != Get();
}

template <class T>
T YIntegralValue<T>::FromVariant(const YVariant& value) const {
    // Saturates instead of wrapping, so 300 becomes 127 in an 8-bit value.
    return SaturateTo<T>(double(value.ToInt()));
}

// Follows the order of YValue::LoadAttributes for the same reasons. The reads go through the
// virtual FromVariant, so in a YBoolValue each number of the description, bounds and steps
// included, becomes 0 or 1.
template <class T>
void YIntegralValue<T>::LoadAttributes(YXmlNode& element) {
    YValueBase::LoadAttributes(element);
    if (element.HasAttribute("min"_yh)) {
        min_ = FromVariant(element.GetAttribute());
    }
    if (element.HasAttribute("max"_yh)) {
        max_ = FromVariant(element.GetAttribute());
    }
    const bool hasDefault = element.HasAttribute("default"_yh);
    if (hasDefault) {
        default_ = FromVariant(element.GetAttribute());
        StoreUntorn(*cell_.target, default_);
        cell_.changed = 1;
    }
    if (element.HasAttribute("value"_yh)) {
        StoreUntorn(*cell_.target, FromVariant(element.GetAttribute()));
        if (!hasDefault) {
            default_ = Get();
        }
    }
    const bool hasInc = element.HasAttribute("inc"_yh);
    const T inc = hasInc ? FromVariant(element.GetAttribute()) : T(0);
    const bool hasMaxInc = element.HasAttribute("maxinc"_yh);
    const T maxinc = hasMaxInc ? FromVariant(element.GetAttribute()) : T(0);
    if (element.HasAttribute("format"_yh)) {
        format_.Assign(element.GetAttribute().AsString());
    }
    RangeChanged();
    if (hasInc && inc > 0) {
        inc_ = inc;
        maxinc_ = std::max(maxinc_, inc_);
    }
    if (hasMaxInc && maxinc > 0) {
        maxinc_ = std::max(maxinc, inc_);
    }
}

template <class T>
YString YIntegralValue<T>::FormatNumber(T x) const {
    if (!format_.IsEmpty()) {
        try {
            return YFormatter(TinyText(format_)).AddInt(x).Result();
        } catch (const YException&) {
        }
    }
    return IntToText(x, 10, 0, u' ');
}

template <class T>
T YIntegralValue<T>::ParsePlain(const YString& text) const {
    return SaturateTo<T>(double(ParseLeadingInteger(text)));
}

template <class T>
bool YIntegralValue<T>::ParseNumber(const YString& text, T& x) const {
    if (format_.IsEmpty()) {
        x = ParsePlain(text);
        return true;
    }
    try {
        YFormatScanner scan(TinyText(format_), text);
        if (scan.GetMatchedCount() != 1) {
            return false;
        }
        int64_t value = 0;
        scan.ReadInt64(value);
        // The field is read in 64 bits so that a large entry is limited rather than cut:
        // 3000000000 becomes 2147483647 in an int32 value. Numbers that fit T pass through double
        // exactly.
        x = SaturateTo<T>(double(value));
        return true;
    } catch (const YException&) {
        return false;
    }
}

template <class T>
bool YIntegralValue<T>::SetDisplayText(const YString& text) {
    T x = 0;
    return ParseNumber(text, x) && SetValue(x);
}

template <class T>
void YIntegralValue<T>::Clamp() {
    const T v = Get();
    if (v < min_) {
        StoreUntorn(*cell_.target, min_);
        cell_.changed = 1;
    } else if (v > max_) {
        StoreUntorn(*cell_.target, max_);
        cell_.changed = 1;
    }
}

template <class T>
bool YIntegralValue<T>::Step(int32_t count, int32_t shift) {
    const T old = Get();
    // At most 2^31 x 2^31: no overflow in 64 bits.
    const int64_t d = std::min<int64_t>(int64_t(inc_) * (int64_t(1) << (shift & 31)), int64_t(maxinc_)) * count;
    // With inc 1 and maxinc 10, a shift of 3 steps by 8 and a shift of 4 by 10 instead of 16; a
    // count of -2 then moves by -20. The sum is formed in 64 bits and saturated before it is
    // stored.
    if (d != 0) {
        StoreUntorn(*cell_.target, SaturateTo<T>(double(int64_t(old) + d)));
    }
    cell_.changed = 1;
    Clamp();
    return old != Get();
}

template <class T>
bool YIntegralValue<T>::StepFine(int32_t count) {
    const int64_t sign = count > 0 ? 1 : (count < 0 ? -1 : 0);
    // A quarter of the count, but at least one inc: counts 1 to 7 move by one inc, 10 by two. A
    // count of 0 has sign 0 and leaves the number alone. Widening before llabs keeps the lowest
    // int32 from overflowing.
    const int64_t m = std::max<int64_t>(std::llabs(int64_t(count)) / 4, 1);
    return SetValue(SaturateTo<T>(double(int64_t(Get()) + sign * m * int64_t(inc_))));
}

template <class T>
double YIntegralValue<T>::ValueToNormalized(double x) const {
    if (max_ == min_) {
        return 0.0;
    }
    // Both differences are taken in double, since the full int32 range does not fit an int32.
    return CurveForward(Clamp01((x - double(min_)) / (double(max_) - double(min_))));
}

template <class T>
double YIntegralValue<T>::GetNormalized() const {
    return max_ == min_ ? 0.0 : ValueToNormalized(double(Get()));
}

template <class T>
bool YIntegralValue<T>::SetNormalized(double position) {
    return SetValue(NormalizedToValue(position));
}

template <class T>
double YIntegralValue<T>::ParseToNormalized(const YString& text) const {
    T x = 0;
    return ParseNumber(text, x) ? ValueToNormalized(double(x)) : 0.0;
}

template <class T>
bool YIntegralValue<T>::SetStep(int32_t step) {
    const int32_t c = GetStepCount();
    // For a range of 0 to 4 there are 5 steps, so step 3 becomes position 0.75, which a straight
    // curve turns back into 3.
    return SetNormalized(c < 2 ? 0.0 : double(step) / double(c - 1));
}

template <class T>
void YIntegralValue<T>::RangeChanged() {
    Clamp();
    // Integer steps are whole and at least 1. A range of 0 to 10000 gives 2.5, cut to 2, with
    // maxinc 20; a range of 0 to 100 gives 1 and 10.
    const double inc = std::trunc((double(max_) - double(min_)) * kFineStepOfRange);
    inc_ = inc < 2.0 ? T(1) : SaturateTo<T>(inc);
    maxinc_ = SaturateTo<T>(kCoarseStepsPerFine * double(inc_));
}

template <class T>
T YIntegralValue<T>::NormalizedToValue(double position) const {
    const double range = double(max_) - double(min_);
    // Rounds the distance from the minimum, which is not negative in an ordered range, so adding
    // 0.5 and truncating gives the nearest integer. In -10 to 10, position 0.53 is 10.6 above the
    // minimum, becomes 11 and gives 1.
    return SaturateTo<T>(double(min_) + std::trunc(range * CurveInverse(position) + 0.5));
}

// The results stay fractional: position 0.53 in -10 to 10 gives about 0.6 here, where
// NormalizedToValue gives 1.
template <class T>
void YIntegralValue<T>::NormalizedToValues(double* positions, int32_t count) const {
    CurveInverseArray(positions, count);
    VecScaleOffsetDouble(positions, positions, count, double(max_) - double(min_), double(min_));
}

template <class T>
void YIntegralValue<T>::NormalizedToValuesFloat(float* positions, int32_t count) const {
    CurveInverseArrayFloat(positions, count);
    VecScaleOffset(positions, positions, count, float(double(max_) - double(min_)), float(min_));
}

// The member bodies live in this source file, so each number type needs an instantiation here to
// match the extern declaration in the header.
template class YIntegralValue<int32_t>;
template class YIntegralValue<int8_t>;

// ---------------------------------------------------------------------------
// YIntValue and YBoolValue

namespace {

// The source of the no-argument constructors: number 0, marked changed.
template <class T>
struct ZeroCell {
    YValueCell<T> cell{T(0)};
};

}  // namespace

// The temporary cell lives until the base constructor returns. That is enough, because a source
// holding its own number is copied by TakeFrom and never pointed to.
YIntValue::YIntValue() : YIntegralValue<int32_t>(ZeroCell<int32_t>().cell, 0, 1, 1, 10, "{+0}") { EndConstruction(); }

YIntValue::YIntValue(const YValueCell<int32_t>& cell, int32_t min, int32_t max)
    : YIntegralValue<int32_t>(cell, min, max, 1, 10, "{+0}") {
    // Replaces the steps 1 and 10 passed above with those derived from the range, and clamps the
    // number.
    RangeChanged();
    EndConstruction();
}

// RangeChanged is left out, so both steps remain 1; it would derive a maxinc of 10. The null
// format leaves display and typed texts to the plain forms.
YBoolValue::YBoolValue(const YValueCell<int8_t>& cell) : YIntegralValue<int8_t>(cell, 0, 1, 1, 1, nullptr) {
    EndConstruction();
}

int8_t YBoolValue::ParsePlain(const YString& text) const {
    if (text.IsEmpty()) {
        return 0;
    }
    return text.CharAt(0) == u'0' ? 0 : 1;
}

int8_t YBoolValue::FromVariant(const YVariant& value) const { return value.ToBool() ? 1 : 0; }

// ---------------------------------------------------------------------------
// YEnumValue

YEnumValue::YEnumValue(int32_t count, int32_t defaultIndex, int32_t index, const char* const* entries)
    : count_(std::max(count, 0)), default_(defaultIndex), entries_(&table_), table_(entries) {
    cell_.number = index;
    cell_.target = &cell_.number;
    cell_.changed = 1;
    Clamp();
    EndConstruction();
}

bool YEnumValue::SetIndex(int32_t index) {
    const int32_t old = cell_.Exchange(index);
    Clamp();
    return old != Get();
}

void YEnumValue::SetEntries(const char* const* entries, int32_t count) {
    table_ = entries;
    // Ends an earlier BindEntries: the value reads its own table_ again.
    entries_ = &table_;
    count_ = std::max(count, 0);
    Clamp();
}

YString YEnumValue::GetEntry(int32_t index) const {
    const char* const* table = *entries_;
    // count_ limits the access but does not follow a bound table, so a table the owner swaps in
    // needs at least count_ entries.
    if (table == nullptr || index < 0 || index >= count_ || table[index] == nullptr) {
        return YString();
    }
    return YString::Literal(table[index]);
}

// The first match wins when entries repeat, and null entries are skipped, so a gap in the table
// keeps the indices after it.
int32_t YEnumValue::FindEntry(const YString& text) const {
    const char* const* table = *entries_;
    if (table == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < count_; ++i) {
        if (table[i] != nullptr &&
            YString::Literal(table[i]).CompareNoCase(0, text, 0, std::numeric_limits<int32_t>::max()) == 0) {
            return i;
        }
    }
    return -1;
}

// A text that matches no entry leaves the current index in place; it does not fall back to the
// default.
void YEnumValue::SetText(const YString& text) {
    SetDisplayText(text);
    Clamp();
}

bool YEnumValue::ResetToDefault() { return cell_.Exchange(default_) != Get(); }

// Only the id is read: bounds, default, steps and format of a description have no effect on a
// choice.
void YEnumValue::LoadAttributes(YXmlNode& element) { YValueBase::LoadAttributes(element); }

bool YEnumValue::SetDisplayText(const YString& text) {
    const int32_t index = FindEntry(text);
    return index >= 0 && SetIndex(index);
}

void YEnumValue::Clamp() {
    const int32_t v = Get();
    // An empty table is handled apart because std::clamp requires its lower bound not to exceed
    // the upper, which would be -1.
    const int32_t clamped = count_ <= 0 ? 0 : std::clamp(v, 0, count_ - 1);
    if (clamped != v) {
        StoreUntorn(*cell_.target, clamped);
        cell_.changed = 1;
    }
}

// The shift is ignored: each count is one entry. Clamp stops at the first and last entry, without
// wrapping round.
bool YEnumValue::Step(int32_t count, int32_t shift) {
    return SetIndex(SaturateTo<int32_t>(double(Get()) + double(count)));
}

bool YEnumValue::StepFine(int32_t count) {
    const int64_t sign = count > 0 ? 1 : (count < 0 ? -1 : 0);
    // The quarter rule of the integers, in entries: a count of 12 moves by three.
    const int64_t m = std::max<int64_t>(std::llabs(int64_t(count)) / 4, 1);
    return SetIndex(SaturateTo<int32_t>(double(int64_t(Get()) + sign * m)));
}

double YEnumValue::ParseToNormalized(const YString& text) const {
    const int32_t index = FindEntry(text);
    return index < 0 ? 0.0 : IndexToNormalized(index);
}

// Takes the step as the index itself, without a detour through positions, and refuses one outside
// the table instead of clamping it.
bool YEnumValue::SetStep(int32_t step) {
    if (step < 0 || step >= count_) {
        return false;
    }
    return cell_.Exchange(step) != Get();
}

int32_t YEnumValue::NormalizedToIndex(double position) const {
    if (count_ <= 0) {
        return 0;
    }
    // Gives each entry an equal share of the travel. With 4 entries, 0.3 becomes 0.7 and selects
    // 1; position 0 gives -0.5, which rounds to 0, and position 1 gives 3.5, which rounds to 4 and
    // is clamped to 3.
    return std::clamp(NearestEven(count_ * position - 0.5), 0, count_ - 1);
}

double YEnumValue::IndexToNormalized(int32_t index) const {
    // A single entry has one position; 0/0 would hand hosts a NaN.
    if (count_ < 2) {
        return 0.0;
    }
    // Spreads the entries from 0 to 1 so that NormalizedToIndex finds them again: index 1 of 4
    // gives 1/3, which maps to about 0.83 and rounds back to 1.
    return double(std::clamp(index, 0, count_ - 1)) / double(count_ - 1);
}
