/*
 * Drives a YLFO's trigger part and checks the modulator's phase, its saved preset and its random
 * value. Notes enter through a parent YMIDIProcessor that has the modulator's MIDIPart() as a
 * sub-processor, while the wrap test advances the phase directly. Each test builds its own
 * registry and modulator, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include "dsp/modulation/YModulation.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "plugin/parameters/YStoreContext.h"

namespace {

void NoteOn(YMIDIProcessor& parent, uint8_t note) {
    // Note-on for the first channel; the velocity must not be zero, since MIDI reads that as a
    // note-off.
    const uint8_t bytes[3] = {0x90, note, 100};
    parent.ProcessMIDIEvent(0, bytes);
}

}  // namespace

TEST(ModulatorTrigger, NotesRestartAnEnabledModulatorAtThePhaseOfItsTrigger) {
    YParameterRegistry registry;
    YLFO modulator(&registry);
    YMIDIProcessor parent;
    parent.AddSubProcessor(&modulator.MIDIPart());
    modulator.MIDIPart().triggerEnabled = true;
    modulator.MIDIPart().phase = 0.25;
    // Differs from the trigger's phase, so a restart shows as 0.8 turning into 0.25.
    modulator.SetPhase(0.8);
    NoteOn(parent, 60);
    EXPECT_EQ(modulator.GetPhase(), 0.8);  // the modulator itself is off
    modulator.SetModulatorEnabled(true);
    NoteOn(parent, 61);
    EXPECT_EQ(modulator.GetPhase(), 0.25);
    modulator.SetPhase(0.8);
    modulator.SetTriggerBlocked(true);
    NoteOn(parent, 62);
    EXPECT_EQ(modulator.GetPhase(), 0.8);
}

TEST(ModulatorTrigger, SingleShotsStopAtTheirEndAndOthersWrap) {
    struct Case {
        bool singleShot;
        bool reset;
        double expected;
    };
    // 0.75 + 0.75 = 1.5: wrapping leaves 0.5, while a single shot ends at 1.0, or 1/8192 below it
    // without the reset. These are exact in binary, so EXPECT_EQ can compare them.
    const Case cases[] = {{false, true, 0.5}, {true, true, 1.0}, {true, false, 1.0 - 1.0 / 8192.0}};
    for (const Case& c : cases) {
        YParameterRegistry registry;
        YLFO modulator(&registry);
        modulator.MIDIPart().triggerEnabled = true;
        modulator.MIDIPart().singleShot = c.singleShot;
        modulator.MIDIPart().singleShotReset = c.reset;
        modulator.SetPhase(0.75);
        modulator.AdvancePhase(0.75);
        EXPECT_EQ(modulator.GetPhase(), c.expected) << c.singleShot << c.reset;
    }
}

TEST(ModulatorTrigger, ParameterListPresetIsLeftOutWhenItWouldBeEmpty) {
    YParameterRegistry registry;
    YLFO modulator(&registry);
    YXmlNode node(YString::Literal("LFO0"));
    YStoreContext write{YStoreContext::kStoring, &node};
    modulator.StoreParameterListPreset(write);
    EXPECT_EQ(node.GetChildCount(), 0);
    modulator.SetModulatorEnabled(true);
    modulator.StoreParameterListPreset(write);
    YXmlNode* element = node.FindSubItem(YString::Literal("ParameterListPreset"));
    ASSERT_NE(element, nullptr);
    // Only the enabled state was changed, so it alone is written.
    EXPECT_EQ(element->GetAttributeCount(), 1);
    YLFO loaded(&registry);
    YStoreContext read{0, &node};
    loaded.StoreParameterListPreset(read);
    EXPECT_TRUE(loaded.IsModulatorEnabled());
    EXPECT_EQ(loaded.GetLinkCount(), 0);
}

TEST(ModulatorTrigger, NotesDrawANewRandomValueInNoteMode) {
    YParameterRegistry registry;
    YLFO modulator(&registry);
    YMIDIProcessor parent;
    parent.AddSubProcessor(&modulator.MIDIPart());
    modulator.SetModulatorEnabled(true);
    // Outside the 0 to 1 range of a draw, so an untouched value can't pass for a new one.
    modulator.Randomizer().noteValue = -1.0;
    NoteOn(parent, 60);
    EXPECT_EQ(modulator.Randomizer().noteValue, -1.0);  // not in Random mode
    modulator.SetMode(kLFORandom);
    NoteOn(parent, 61);
    EXPECT_GE(modulator.Randomizer().noteValue, 0.0);
    EXPECT_LT(modulator.Randomizer().noteValue, 1.0);
}
