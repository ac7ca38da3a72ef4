#include "core/text/ValueText.h"

#include <cmath>

#include "core/text/NumberText.h"
#include "core/text/YFormatter.h"

namespace {

constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr double kZero = 1e-10;
constexpr double kDbPerNeper = 8.685889638065037;         // 20 / ln 10
constexpr double kInverseA4 = 0.0022727272727272726;      // 1 / 440
constexpr double kSemitonesPerNeper = 17.31234049066756;  // 12 / ln 2
// Notes are counted from 1200 semitones below note 0, so that the octave
// and name come from non-negative numbers; farther down gives no text.
constexpr double kNoteOffset = 1200;
// Beyond this many semitones a frequency is not a note (infinity).
constexpr double kHighestNote = 1e6;

// Rounds half to even, held within the int64 range (NaN gives 0).
int64_t RoundToInt(double x) {
    const double r = std::nearbyint(x);
    if (!(r == r)) return 0;
    if (r >= 9.2e18) return INT64_C(9200000000000000000);
    if (r <= -9.2e18) return -INT64_C(9200000000000000000);
    return int64_t(r);
}

YString WithUnit(YString text, const YString& unit) {
    text.Append(unit);
    return text;
}

YString Number(int64_t value) { return IntToText(value, 10, 0, u' '); }

// Floor division and the matching non-negative remainder, so that negative
// note numbers name real notes (-1 is B-2) instead of indexing before the
// table.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

YString NoteName(int64_t note) { return YString::Literal(kNoteNames[FloorMod(note, 12)]); }

// The nearest note of hz, counted from kNoteOffset semitones below note 0,
// with the exact position in a; false when there is none.
bool NearestNote(double hz, double& a, int64_t& b) {
    a = std::log(hz * kInverseA4) * kSemitonesPerNeper + 69 + kNoteOffset;
    const double rounded = std::nearbyint(a);
    if (!(rounded >= 0 && rounded < kHighestNote)) return false;
    b = int64_t(rounded);
    return true;
}

// A time-axis label of t >= 0 milliseconds: "1,05" (seconds with the
// fraction's significant digits), "2 s", or "500ms" on short axes.
YString AxisLabel(int64_t t, bool shortRange) {
    if (t == 0) return "0 s"_ys;
    const int64_t r = t % 1000;
    if (shortRange && r != 0) return WithUnit(Number(t), "ms"_ys);
    YString text = Number(t / 1000);
    if (r == 0) return WithUnit(text, " s"_ys);
    text.AppendChar(u',');
    text.AppendChar(char16_t(u'0' + r / 100));
    if (r % 100 != 0) text.AppendChar(char16_t(u'0' + r / 10 % 10));
    if (r % 10 != 0) text.AppendChar(char16_t(u'0' + r % 10));
    return text;
}

}  // namespace

YString FormatTimeMs(double seconds) {
    const double s = std::fabs(seconds);
    if (s < kZero) return "0 ms"_ys;
    const int8_t precision = s >= 0.01 ? 0 : s >= 0.001 ? 1 : s >= 0.0001 ? 2 : 3;
    return WithUnit(DoubleToText(seconds * 1000, precision), " ms"_ys);
}

YString FormatTimeAxisLabel(int32_t milliseconds, bool shortRange) {
    if (milliseconds >= 0) return AxisLabel(milliseconds, shortRange);
    YString text = "-"_ys;
    text.Append(AxisLabel(-int64_t(milliseconds), shortRange));
    return text;
}

YString FormatPercent(double fraction) {
    const YString format = std::fabs(fraction) >= 0.01 ? "{0.1}%"_ys : "{0.2}%"_ys;
    return YFormatter(format).AddDouble(fraction * 100).Result();
}

YString FormatPercentSigned(double fraction) {
    const YString format = std::fabs(fraction) >= 0.01 ? "{0+.1}%"_ys : "{0+.2}%"_ys;
    return YFormatter(format).AddDouble(fraction * 100).Result();
}

YString FormatNoteName(int32_t note) {
    YString text = NoteName(note);
    text.Append(Number(FloorDiv(note, 12) - 1));
    return text;
}

YString FormatDbValue(double gain) {
    if (!(gain >= kZero)) return "-inf"_ys;
    const double db = std::log(gain) * kDbPerNeper;
    return DoubleToText(db, std::fabs(db) >= 10 ? 1 : 2);
}

YString FormatGainDb(double gain) {
    if (!(gain >= kZero)) return "silence"_ys;
    return WithUnit(FormatDbValue(gain), " dB"_ys);
}

YString FormatFrequency(double hz) {
    const double f = std::fabs(hz);
    if (f < 9.9999e-6) return "0 Hz"_ys;
    if (f >= 9999.9999999999) return WithUnit(DoubleToText(hz * 0.001, 1), " kHz"_ys);
    const int8_t precision = f >= 999.9999999999  ? 0
                             : f >= 99.9999999999 ? 1
                             : f >= 9.9999999999  ? 2
                             : f >= 0.9999999999  ? 3
                                                  : 4;
    return WithUnit(DoubleToText(hz, precision), " Hz"_ys);
}

double ParseFrequencyText(const YString& text) {
    const double value = text.ToDouble();
    return text.FindNoCase("kHz"_ys, 0) >= 0 ? value * 1000 : value;
}

YString FormatFrequencyAsNote(double hz) {
    double a = 0;
    int64_t b = 0;
    if (!NearestNote(hz, a, b)) return YString();
    YString text = NoteName(b);
    text.Append(Number(b / 12 - 101));
    return text;
}

YString FormatCentsOffset(double hz) {
    double a = 0;
    int64_t b = 0;
    if (!NearestNote(hz, a, b)) return YString();
    return YFormatter("{0+} cents"_ys).AddInt(RoundToInt((a - double(b)) * 100)).Result();
}

YString FormatCents(double hz) {
    double a = 0;
    int64_t b = 0;
    if (!NearestNote(hz, a, b)) return YString();
    return YFormatter("{0}{1} ({2+} cents)"_ys)
        .AddString(NoteName(b))
        .AddInt(b / 12 - 101)
        .AddInt(RoundToInt((a - double(b)) * 100))
        .Result();
}

YString FormatPan(double position) {
    if (!(std::fabs(position) >= kZero)) return "center"_ys;  // also NaN
    if (position > 0) return WithUnit(Number(RoundToInt(position * 100)), "% right"_ys);
    return WithUnit(Number(RoundToInt(-position * 100)), "% left"_ys);
}

YString FormatBandQ(double position) {
    // Wide bands sit at the bottom of the control: Q 20 at 0 down to 0.05 at 1.
    const double p = position > 0 ? (position < 1 ? position : 1.0) : 0.0;
    return YFormatter("{0;.2}"_ys).AddDouble(20.0 - 19.95 * std::sqrt(std::sqrt(p))).Result();
}

double BandWidthFromQ(double q) {
    constexpr double kNarrowestQ = 20.0;
    constexpr double kWidestQ = 0.05;
    const double clamped = q < kNarrowestQ ? (q > kWidestQ ? q : kWidestQ) : kNarrowestQ;
    const double root = (kNarrowestQ - clamped) / (kNarrowestQ - kWidestQ);
    return (root * root) * (root * root);
}

YString FormatPhase(double fraction) {
    if (!(std::fabs(fraction) >= kZero)) return YFormatter("0{0} (0%)"_ys).AddString("\xB0"_ys).Result();
    return YFormatter("{0}{1} ({2.1}%)"_ys)
        .AddInt(RoundToInt(360 * fraction))
        .AddString("\xB0"_ys)
        .AddDouble(fraction * 100)
        .Result();
}
