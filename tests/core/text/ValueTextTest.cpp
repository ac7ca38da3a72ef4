/*
 * Compares the texts shown for times, percentages, notes, gains, frequencies, band widths, pan and
 * phase with literal expectations, and checks the parsing of frequency texts. Formatters that take
 * one double go through a shared helper fed with a case list; those with other arguments loop over
 * their own tables. Many cases sit where a unit, a number of decimals or a special word changes.
 * The last test repeats a few of them under a decimal-comma locale.
 */
#include "core/text/ValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/core/text/TextTestUtil.h"

using lh::test::Utf8Of;

namespace {

struct DoubleCase {
    double value;
    const char* expected;
};

// The formatter comes in as a function pointer, so it must take exactly one double. The name
// serves only to label a failure.
void ExpectTexts(YString (*format)(double), std::initializer_list<DoubleCase> cases, const char* name) {
    for (const DoubleCase& c : cases) EXPECT_EQ(Utf8Of(format(c.value)), c.expected) << name << "(" << c.value << ")";
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Input is in seconds. From 10 ms on, the number is rounded to whole milliseconds, with 12.5 going
// to the even 12; smaller values keep decimals.
TEST(ValueText, TimeInMilliseconds) {
    ExpectTexts(FormatTimeMs,
                {{0.25, "250 ms"},
                 {0.0025, "2.5 ms"},
                 {0.00025, "0.25 ms"},
                 {0.000025, "0.025 ms"},
                 {-0.5, "-500 ms"},
                 {1e-11, "0 ms"},
                 {0.01, "10 ms"},
                 {12.3456, "12346 ms"},
                 {0.0125, "12 ms"}},
                "FormatTimeMs");
}

// The decimal comma belongs to the label itself and does not come from a locale. Whole seconds
// carry " s", while fractions carry no unit and lose trailing zeros: 1050 is 1 s and 050 ms, so
// "1,05". INT32_MIN is included because its magnitude does not fit in int32_t.
TEST(ValueText, TimeAxisLabels) {
    struct Case {
        int32_t ms;
        bool shortRange;
        const char* expected;
    } cases[] = {
        {0, false, "0 s"},
        {0, true, "0 s"},
        {500, true, "500ms"},
        {500, false, "0,5"},
        {1500, false, "1,5"},
        {2000, false, "2 s"},
        {2000, true, "2 s"},
        {1050, false, "1,05"},
        {1005, false, "1,005"},
        {61230, false, "61,23"},
        {-1500, false, "-1,5"},
        {-500, true, "-500ms"},
        {INT32_MIN, false, "-2147483,648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8Of(FormatTimeAxisLabel(c.ms, c.shortRange)), c.expected)
            << c.ms << (c.shortRange ? " short" : "");
    }
}

TEST(ValueText, Percentages) {
    ExpectTexts(FormatPercent, {{0.5, "50.0%"}, {0.005, "0.50%"}, {-0.25, "-25.0%"}, {1, "100.0%"}}, "FormatPercent");
    ExpectTexts(FormatPercentSigned, {{0.5, "+50.0%"}, {-0.5, "-50.0%"}, {0, "0.00%"}, {0.001, "+0.10%"}},
                "FormatPercentSigned");
}

// The octave is note / 12 rounded down, minus 1. For -13 that is -2 - 1 = -3 with remainder 11, so
// "B-3"; division that truncates towards zero would name the wrong octave.
TEST(ValueText, NoteNames) {
    struct Case {
        int32_t note;
        const char* expected;
    } cases[] = {{60, "C4"},
                 {69, "A4"},
                 {0, "C-1"},
                 {127, "G9"},
                 {61, "C#4"},
                 // Below note 0 the names keep going downwards.
                 {-1, "B-2"},
                 {-12, "C-2"},
                 {-13, "B-3"},
                 {INT32_MIN, "E-178956972"}};
    for (const auto& c : cases) EXPECT_EQ(Utf8Of(FormatNoteName(c.note)), c.expected) << c.note;
}

// The decibel value is 20 log10(gain), so 0.5 gives -6.02. Zero, negative and NaN gains have no
// usable logarithm and read "silence".
TEST(ValueText, Gains) {
    ExpectTexts(FormatGainDb,
                {{1, "0.00 dB"},
                 {0.5, "-6.02 dB"},
                 {0.1, "-20.0 dB"},
                 {0, "silence"},
                 {-1, "silence"},
                 {kNaN, "silence"},
                 {10, "20.0 dB"},
                 {2, "6.02 dB"}},
                "FormatGainDb");
    // The bare number marks silence as "-inf", and a gain as small as 1e-11 already counts as
    // silent.
    ExpectTexts(FormatDbValue, {{0, "-inf"}, {1, "0.00"}, {0.1, "-20.0"}, {1e-11, "-inf"}}, "FormatDbValue");
}

// Decimals shrink as the value grows. Values a hair below a limit must take the form of the range
// they round into: 99.99999999995 reads "100.0 Hz", not "100.00 Hz". Exact zero has its own text,
// unlike 1e-5, which merely rounds to zero.
TEST(ValueText, Frequencies) {
    ExpectTexts(FormatFrequency,
                {{9999.99999999995, "10.0 kHz"},
                 {1000, "1000 Hz"},
                 {440, "440.0 Hz"},
                 {44.1, "44.10 Hz"},
                 {5, "5.000 Hz"},
                 {0.5, "0.5000 Hz"},
                 {0, "0 Hz"},
                 {-440, "-440.0 Hz"},
                 {22050, "22.1 kHz"},
                 {99.99999999995, "100.0 Hz"},
                 {1e-5, "0.0000 Hz"}},
                "FormatFrequency");
}

// Point and comma both work as the decimal sign, the case of the unit is ignored, and text without
// a number gives 0.
TEST(ValueText, ParsesFrequencyTexts) {
    EXPECT_DOUBLE_EQ(ParseFrequencyText("2.5 kHz"_ys), 2500);
    EXPECT_DOUBLE_EQ(ParseFrequencyText("440 Hz"_ys), 440);
    EXPECT_DOUBLE_EQ(ParseFrequencyText("1,5KHZ"_ys), 1500);
    EXPECT_DOUBLE_EQ(ParseFrequencyText("abc"_ys), 0);
}

TEST(ValueText, FrequenciesAsNotes) {
    ExpectTexts(FormatFrequencyAsNote,
                {{440, "A4"},
                 {261.6255653, "C4"},
                 {0, ""},
                 {-5, ""},
                 {kNaN, ""},
                 {8.1757989156, "C-1"},
                 {std::numeric_limits<double>::infinity(), ""}},
                "FormatFrequencyAsNote");
    // Cents are 1200 log2(f / nearest note): for 445 Hz against 440 Hz that is 19.6, shown as
    // "+20".
    ExpectTexts(FormatCentsOffset, {{440, "0 cents"}, {445, "+20 cents"}, {436, "-16 cents"}, {0, ""}},
                "FormatCentsOffset");
    ExpectTexts(FormatCents, {{440, "A4 (0 cents)"}, {445, "A4 (+20 cents)"}, {1000, "B5 (+21 cents)"}, {0, ""}},
                "FormatCents");
}

TEST(ValueText, BandWidthAsQ) {
    // Q = 20 - 19.95 p^(1/4): 0.0625^(1/4) = 0.5; positions outside [0, 1]
    // and NaN are held to the ends.
    ExpectTexts(FormatBandQ,
                {{0, "20.00"}, {1, "0.05"}, {0.0625, "10.03"}, {-1, "20.00"}, {2, "0.05"}, {kNaN, "20.00"}},
                "FormatBandQ");
}

// The side is chosen before rounding, so 0.004 still reads "0% right", while 1e-12 counts as the
// center. Phase is a fraction of a full turn: 0.25 * 360 = 90 degrees.
TEST(ValueText, PanAndPhase) {
    ExpectTexts(FormatPan,
                {{1e-12, "center"}, {0.004, "0% right"}, {0.5, "50% right"}, {-1, "100% left"}, {kNaN, "center"}},
                "FormatPan");
    ExpectTexts(FormatPhase, {{0.25, "90\u00B0 (25.0%)"}, {0, "0\u00B0 (0%)"}, {-0.5, "-180\u00B0 (-50.0%)"}},
                "FormatPhase");
}

TEST(ValueText, IgnoresTheDecimalCommaOfTheCLocale) {
    lh::test::CLocaleRestorer restore;
    if (!lh::test::SelectCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma could be set";
    EXPECT_EQ(Utf8Of(FormatGainDb(0.5)), "-6.02 dB");
    EXPECT_EQ(Utf8Of(FormatFrequency(44.1)), "44.10 Hz");
    EXPECT_EQ(Utf8Of(FormatPhase(0.25)), "90\u00B0 (25.0%)");
    // Parsing is covered too: a reader that followed the locale would stop at the point and take 2
    // instead of 2.5.
    EXPECT_DOUBLE_EQ(ParseFrequencyText("2.5 kHz"_ys), 2500);
}

}  // namespace
