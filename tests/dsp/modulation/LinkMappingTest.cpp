/*
 * Checks how a modulation link turns a source position into a target position, and how it finds
 * and writes its target. Every test builds its own ModulationRig, takes links from it and sets
 * them up before mapping a value or resolving and writing a target. For expressions the order is
 * text, then CompileExpression, then FillVariables where the text names other links or
 * MultiParameters, and MapUnipolar last. The second argument of the mapping calls is the first
 * link of the list, whose range a link may borrow.
 */
#include <gtest/gtest.h>

#include "tests/dsp/modulation/ModulationRig.h"

using lh::test::ModulationRig;

namespace {

// One source position sent through one range. The range field is a width measured from value, so
// mode 3 with value 0.7 and range 0.4 ends at 0.3; max is the far end itself, which mode 4 runs to
// from value.
struct RangeCase {
    const char* what;
    int32_t mode;
    double value, range, max;
    bool invert;
    double source;  // MultiParameter value in [0, 1]
    double expected;
};

// Leaves the invert setting alone, so a test that needs it sets it on the link separately.
void SetRange(YLinkTarget& link, int32_t mode, double value, double range, double max) {
    link.SetRangeMode(mode);
    link.ValueItem().Value().SetValue(value);
    link.RangeItem().Value().SetValue(range);
    link.MaxValueItem().Value().SetValue(max);
}

}  // namespace

TEST(LinkMapping, RangeModesMapSourceValues) {
    // Mode 0 narrows the width to fit: value 0.9 has only 0.1 above it, so the result runs over
    // 0.8..1. Mode 1 keeps the width and moves the centre instead, here to 0.5, giving 0..1. Mode
    // 4 interpolates and may fall: 0.8 + 0.5 * (0.2 - 0.8) = 0.5.
    const RangeCase cases[] = {
        {"symmetric narrowed at the top, bottom", 0, 0.9, 1.0, 1.0, false, 0.0, 0.8},
        {"symmetric narrowed at the top, top", 0, 0.9, 1.0, 1.0, false, 1.0, 1.0},
        {"centre pushed inwards, bottom", 1, 0.9, 1.0, 1.0, false, 0.0, 0.0},
        {"centre pushed inwards, top", 1, 0.9, 1.0, 1.0, false, 1.0, 1.0},
        {"upwards inverted, bottom", 2, 0.0, 0.6, 1.0, true, 0.0, 0.6},
        {"upwards inverted, top", 2, 0.0, 0.6, 1.0, true, 1.0, 0.0},
        {"downwards", 3, 0.7, 0.4, 1.0, false, 1.0, 0.3},
        {"value to a lower max falls", 4, 0.8, 1.0, 0.2, false, 1.0, 0.2},
        {"value to a lower max, middle", 4, 0.8, 1.0, 0.2, false, 0.5, 0.5},
        {"unknown mode stays at value", 7, 0.35, 1.0, 1.0, false, 0.9, 0.35},
    };
    for (const RangeCase& c : cases) {
        ModulationRig rig;
        YLinkTarget& link = rig.Link(0, 0);
        SetRange(link, c.mode, c.value, c.range, c.max);
        link.SetInverted(c.invert);
        EXPECT_NEAR(link.MapUnipolar(c.source, link), c.expected, 1e-12) << c.what;
    }
}

TEST(LinkMapping, NewLinksPassUnipolarAndCentreBipolarValues) {
    ModulationRig rig;
    YLinkTarget& link = rig.Link(0, 0);
    for (double s : {0.0, 0.3, 1.0}) {
        EXPECT_DOUBLE_EQ(link.MapUnipolar(s, link), s);
        // A bipolar source of -1..1 lands on the same 0..1 scale: s = 0.3 goes in as -0.4 and
        // comes out as 0.3.
        EXPECT_DOUBLE_EQ(link.MapBipolar(2.0 * s - 1.0, link), s);
    }
}

TEST(LinkMapping, UseFirstRangeTakesTheFirstLinksRangeButKeepsItsOwnInvert) {
    ModulationRig rig;
    YLinkTarget& first = rig.Link(0, 0);
    YLinkTarget& second = rig.Link(0, 1);
    SetRange(first, 3, 0.8, 0.5, 1.0);
    first.SetUseFirstRange(true);  // no effect on the first link
    second.SetUseFirstRange(true);
    second.SetInverted(true);
    // The first link spans 0.8 down to 0.3. The second borrows that span but applies its own
    // invert, so source 1 gives 0.8 and source 0 gives 0.3.
    EXPECT_NEAR(first.MapUnipolar(1.0, first), 0.3, 1e-12);
    EXPECT_NEAR(second.MapUnipolar(1.0, first), 0.8, 1e-12);
    EXPECT_NEAR(second.MapUnipolar(0.0, first), 0.3, 1e-12);
}

TEST(LinkExpressions, RunBeforeOrAfterTheRangeAndReadLinksAndMultiParameters) {
    struct Case {
        const char* text;
        bool post;
        double value;  // the link's Value (mode 4 up to 1)
        double source;
        double expected;
    };
    const Case cases[] = {
        {"x*x", false, 0.5, 0.5, 0.625},       // 0.25 mapped into 0.5..1
        {"x*x", true, 0.5, 0.5, 0.5625},       // 0.75 squared
        {"2*x", false, 0.0, 0.8, 1.0},         // saturates at 1
        {"p2", false, 0.0, 0.1, 0.4},          // link 2's target
        {"mp3", false, 0.0, 0.1, 0.7},         // MultiParameter 3
        {"p9 + 0.25", false, 0.0, 0.9, 0.25},  // beyond the list: 0
        {" X ", false, 0.0, 0.3, 0.3},         // plain x
        {"x+", false, 0.0, 0.3, 0.3},          // does not compile: passes
    };
    for (const Case& c : cases) {
        ModulationRig rig;
        // Names in expressions count from 1 and the rig's indices from 0: p2 reads items[1] and
        // mp3 reads Multi(2).
        rig.items[1]->SetNormalizedQuiet(0.4);
        rig.Multi(2).SetValue(0.7);
        YLinkTarget& link = rig.Link(0, 0);
        // The other two links must exist for p2 to have a link to read; disabled, they still
        // supply their target's value.
        rig.Link(0, 1).SetEnabled(false);
        rig.Link(0, 2).SetEnabled(false);
        SetRange(link, 4, c.value, 1.0, 1.0);
        link.SetExpressionEnabled(true);
        link.SetExpressionPostProcess(c.post);
        link.SetExpressionText(YString::FromCString(c.text));
        link.CompileExpression();
        // MapUnipolar is handed just the source and a link, so the values behind p2 and mp3 have
        // to be collected from the rig beforehand.
        link.FillVariables(rig.Multi(0), &rig);
        EXPECT_NEAR(link.MapUnipolar(c.source, link), c.expected, 1e-12) << c.text;
    }
}

TEST(LinkExpressions, PlainOrBrokenTextsStayInactiveAndAreNotCompiledAgain) {
    ModulationRig rig;
    YLinkTarget& link = rig.Link(0, 0);
    link.SetExpressionEnabled(true);
    link.SetExpressionText(YString::Literal(" X "));
    link.CompileExpression();
    EXPECT_FALSE(link.HasActiveExpression());
    link.SetExpressionText(YString::Literal("x+"));
    link.CompileExpression();
    // The failed compile's result is kept to compare by pointer: the same object after the next
    // call shows that the text differing in case was not compiled again.
    const YLinkExpression* failed = link.GetExpression();
    EXPECT_FALSE(link.HasActiveExpression());
    link.SetExpressionText(YString::Literal("X+"));  // same text, other case
    link.CompileExpression();
    EXPECT_EQ(link.GetExpression(), failed);
    // One character over the limit. The setter throws and the previous two-character text stays in
    // place.
    std::string longText(YLinkTarget::kMaxExpressionLength + 1, 'x');
    EXPECT_THROW(link.SetExpressionText(YString::FromCString(longText.c_str())), YException);
    EXPECT_EQ(link.GetExpressionText().Length(), 2);
}

TEST(LinkExpressions, TextsThatDifferOnlyInAccentsAreCompiledAgain) {
    // The compiler takes no accented character for a letter: "é*x" does not
    // compile, "e*x" does, so neither may stand in for the other.
    struct Case {
        const char* what;
        const char16_t* first;
        const char16_t* second;
        bool secondActive;
        double expected;  // the second text on 0.5 (mode 4 up to 1)
    };
    const Case cases[] = {
        {"a program, then a text that fails", u"e*x/4", u"\u00e9*x/4", false, 0.5},
        {"a failed text, then a program", u"\u00e9*x/4", u"e*x/4", true, 0.5 * 2.718281828459045 / 4.0},
        {"upper case on both sides", u"E*X/4", u"\u00c9*x/4", false, 0.5},
    };
    for (const Case& c : cases) {
        ModulationRig rig;
        YLinkTarget& link = rig.Link(0, 0);
        SetRange(link, 4, 0.0, 1.0, 1.0);
        link.SetExpressionEnabled(true);
        link.SetExpressionText(YString::FromUtf16(c.first));
        link.CompileExpression();
        // In each case exactly one of the two texts compiles, so a result wrongly reused from the
        // first would show in the active state after the second.
        EXPECT_NE(link.HasActiveExpression(), c.secondActive) << c.what;
        link.SetExpressionText(YString::FromUtf16(c.second));
        link.CompileExpression();
        EXPECT_EQ(link.HasActiveExpression(), c.secondActive) << c.what;
        // The range is 0..1, so it adds nothing: a failed text passes 0.5 through, while e*x/4
        // gives about 0.34.
        EXPECT_NEAR(link.MapUnipolar(0.5, link), c.expected, 1e-12) << c.what;
    }
}

TEST(LinkTargets, EmptyIdsDisableAndUnknownTargetsAreNeverWritten) {
    ModulationRig rig;
    YLinkTarget& empty = rig.Link(0, 0);
    empty.SetParameterName(YString());
    EXPECT_FALSE(empty.ResolveTarget());
    EXPECT_FALSE(empty.IsEnabled());
    // Index 0 is also the first parameter's, so the disabled state is what tells an empty link
    // from one that targets it.
    EXPECT_EQ(empty.GetTargetIndex(), 0);
    YLinkTarget& missing = rig.Link(0, 1);
    // Tries an index on either side of the parameter list; neither write may end up on a
    // neighbouring parameter.
    missing.SetTargetIndex(-1);
    missing.WriteTarget(0.9);
    missing.SetTargetIndex(999);
    missing.WriteTarget(0.9);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rig.Target(i), 0.0);
    }
}

TEST(LinkTargets, NaNIsNeverWrittenToATarget) {
    ModulationRig rig;
    rig.items[0]->SetNormalizedQuiet(0.5);
    YLinkTarget& link = rig.Link(0, 0);
    link.WriteTarget(std::nan(""));
    // The quiet set put the item at 0.5 without reaching what Target reads, hence 0.0 here.
    EXPECT_EQ(rig.Target(0), 0.0);
}

// A renamed target takes the parameter's current id; the id from outside
// reaches the log (shown as mark-up) escaped.
TEST(LinkTargets, RenamedIdsResolveAndAreLoggedEscaped) {
    ModulationRig rig;
    YLinkTarget& link = rig.Link(0, 0);
    link.SetParameterName(YString::Literal("<b>P3"));
    // Emptied first, so that the searches below see just what this resolve logs.
    rig.ReplacementLog() = YString();
    EXPECT_TRUE(link.ResolveTarget());
    EXPECT_EQ(link.GetTargetIndex(), 2);
    EXPECT_EQ(link.GetParameterName(), YString::Literal("P3"));
    const YString& log = rig.ReplacementLog();
    // FindNoCase gives a position, or a negative number when nothing is found: the escaped id must
    // be there and the raw tag must not.
    EXPECT_GE(log.FindNoCase(YString::Literal("&lt;b&gt;P3"), 0), 0);
    EXPECT_LT(log.FindNoCase(YString::Literal("<b>"), 0), 0);
}
