/*
 * Checks how a MultiParameter's value passes through presets, random moves and presses, and how
 * help, group and label texts are converted. Each test builds its own objects, so nothing carries
 * over between tests. Where links matter, the effect is read on the linked targets, which shows
 * that a load or press reached them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/text/TextForms.h"
#include "io/xml/YXmlNode.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/plugin/parameters/TestText.h"

using lh::test::ModulationRig;
using lh::test::Narrow;
using lh::test::Text;

namespace {

// Counts the undo steps and suspensions a press asks for.
class UndoRig : public ModulationRig {
public:
    void StoreMultiParameterUndoStep() override { ++steps; }
    void SuspendMultiParameterUndo() override { ++suspended; }
    // Takes back one suspension, so zero at the end means suspends and resumes were balanced.
    void ResumeMultiParameterUndo() override { --suspended; }
    int steps = 0;
    int suspended = 0;
};

}  // namespace

TEST(MultiParameterPresets, ValuesRoundTripAndOutsideNumbersAreClampedOrRefused) {
    ModulationRig rig;
    rig.Link(1, 0);
    YMultiParameter& multi = rig.Multi(1);
    multi.SpeedItem().Value().SetValue(1.0);  // a preset jumps past the glide
    multi.SetValue(0.3);
    YXmlNode preset(Text("Preset"));
    multi.SaveValueToPreset(preset, true);
    // The key is the index plus one: Multi(1) is stored under "2", while its snapshot slot below
    // is 1.
    EXPECT_EQ(Narrow(preset.GetAttributeText(YHashedString(Text("2")), YString())), "0.3");
    multi.SetValue(0.9);
    double snapshot[4] = {};
    multi.LoadValueFromPreset(preset, snapshot, true);
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.3);
    EXPECT_DOUBLE_EQ(snapshot[1], 0.3);
    struct Case {
        const char* stored;
        double expected;
    };
    for (const Case& c : {Case{"7", 1.0}, Case{"-2", 0.0}, Case{"nan", 0.0}}) {
        // From 0, a stored 7 has to move the value up to 1, while -2 and nan must leave it at 0.
        multi.SetValue(0.0);
        preset.SetAttribute(YHashedString(Text("2")), YVariant::FromString(Text(c.stored)));
        multi.LoadValueFromPreset(preset, nullptr, true);
        EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), c.expected) << c.stored;
        EXPECT_FALSE(std::isnan(rig.Target(0)));
    }
    const uint8_t locked = 1;
    multi.SetPresetLock(&locked);
    multi.SetValue(0.4);
    multi.LoadValueFromPreset(preset, nullptr, true);
    EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 0.4) << "locked against presets";
}

TEST(MultiParameterPresets, RandomizeStaysNearInSmallSteps) {
    ModulationRig rig;
    rig.Link(0, 0);
    YMultiParameter& multi = rig.Multi(0);
    multi.SpeedItem().Value().SetValue(1.0);
    // The draw is random, hence fifty rounds from the same start: a step of at most 0.1 down from
    // 0.95 gives 0.85, and a step up must stop at 1.0.
    for (int i = 0; i < 50; ++i) {
        multi.SetValue(0.95);
        multi.Randomize(true);
        EXPECT_GE(multi.ValueItem().GetTarget(), 0.85);
        EXPECT_LE(multi.ValueItem().GetTarget(), 1.0);
        EXPECT_DOUBLE_EQ(rig.Target(0), multi.ValueItem().GetTarget()) << "no glide";
    }
}

TEST(MultiParameterPresets, PressTogglesOrFiresTheRandomizerAsOneUndoStep) {
    UndoRig rig;
    YMultiParameter& multi = rig.Multi(0);
    multi.SetValue(0.3);
    multi.Press();
    EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 1.0);
    multi.Press();
    EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 0.0);

    multi.SetMode(YMultiParameter::kTrigger);
    multi.SetRandomizer(true);
    rig.Link(0, 0);
    rig.Link(0, 1);
    multi.Press();
    EXPECT_NE(rig.Target(0), rig.Target(1)) << "each link its own draw";
    EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 0.0);
    // All three presses are counted here, so the two toggles added no step.
    EXPECT_EQ(rig.steps, 1);
    EXPECT_EQ(rig.suspended, 0);
}

TEST(MultiParameterPresets, HelpAndGroupTexts) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    multi.SetInfo(Text("Line one\nLine two"));
    EXPECT_EQ(Narrow(multi.GetHelpText()), "Line one<p>Line two");
    // Text that already holds markup keeps its line break, where plain text gets a paragraph tag.
    multi.SetInfo(Text("<b>Bold</b>\nkept"));
    EXPECT_EQ(Narrow(multi.GetHelpText()), "<b>Bold</b>\nkept");
    multi.SetGroup(Text("2#Filter"));
    EXPECT_EQ(Narrow(multi.GetGroupDisplayName()), "Filter");
}

TEST(TextForms, SentenceCaseAndPlainText) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Capitals after the first letter are lowered only when the text has no lower-case letter:
    // "A1B" becomes "A1b", but "hello WORLD" keeps its second word.
    for (const Case& c : {Case{"  hello WORLD ", "Hello WORLD"}, Case{"LOUD DRUMS", "Loud drums"},
                          Case{"loud Drums", "Loud Drums"}, Case{"A1B", "A1b"}, Case{"", ""}}) {
        EXPECT_EQ(Narrow(ToSentenceCase(Text(c.in))), c.out) << c.in;
    }
    YString text = Text("A<br/>B &amp; X<b>Y</b>&nbsp;>z");
    MarkupToPlainText(text);
    EXPECT_EQ(Narrow(text), "A\nB & XY z");
}
