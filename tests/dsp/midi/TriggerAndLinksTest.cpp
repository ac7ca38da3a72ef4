/*
 * Checks MIDI note triggers and the links that turn controller values and notes into parameter
 * values between 0 and 1. Trigger tests send raw note messages through a parent processor and
 * count how often a subprocessor registered with it fires. Link tests need no parent or event
 * stream: they set the link's fields and call its mapping function directly. Storage tests pass
 * both kinds of object an XML node through one Store call, which writes or reads depending on the
 * context's flag. Most cases sit in tables, and each row builds fresh objects because triggers and
 * links keep state between calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dsp/midi/YMIDILinks.h"
#include "dsp/midi/YMIDITriggerProcessor.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

namespace {

// Replaces the trigger action with a counter, so a test sees how many events passed the base
// class's filters. The count is never reset, so expected values are running totals.
class CountingTrigger : public YMIDITriggerProcessor {
public:
    void Trigger() override { ++triggers; }
    int triggers = 0;
};

// Sends a note through a parent, as the plug-in does.
void Note(YMIDIProcessor& parent, uint8_t status, uint8_t note, uint8_t velocity = 100) {
    // The low four bits of the status byte carry the zero-based channel: 0x90 is a note-on on the
    // first channel, 0x80 the matching note-off, 0x95 a note-on on the sixth.
    const uint8_t bytes[3] = {status, note, velocity};
    parent.ProcessMIDIEvent(0, bytes);
}

}  // namespace

TEST(MIDITrigger, SingleShotEndsOnTheFirstOrTheLastPoint) {
    CountingTrigger trigger;
    EXPECT_EQ(trigger.GetSingleShotEnd(), 1.0);
    trigger.singleShotReset = false;
    // 0.9998779296875 is 1 - 1/8192. Binary floating point holds it exactly, so the test can
    // compare for equality without a tolerance.
    EXPECT_EQ(trigger.GetSingleShotEnd(), 0.9998779296875);
}

TEST(MIDITrigger, FirstAndLastNoteRulesWithTwoKeys) {
    struct Case {
        bool onlyFirst;
        bool onlyLast;
        int expected[4];  // triggers after: key A on, key B on, key A off, key B off
    };
    // By default both note-ons fire and note-offs add nothing, giving 1, 2, 2, 2. With
    // noteOnOnlyFirst the second key arrives while the first is still held, so the total stays at
    // 1.
    const Case cases[] = {
        {false, false, {1, 2, 2, 2}},
        {true, false, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // The parent and trigger are rebuilt for each row, so neither held keys nor the running
        // count carry over from the row before.
        YMIDIProcessor parent;
        CountingTrigger trigger;
        trigger.triggerEnabled = true;
        trigger.noteOnOnlyFirst = c.onlyFirst;
        parent.AddSubProcessor(&trigger);
        Note(parent, 0x90, 60);
        EXPECT_EQ(trigger.triggers, c.expected[0]);
        Note(parent, 0x90, 64);
        EXPECT_EQ(trigger.triggers, c.expected[1]);
        Note(parent, 0x80, 60);
        EXPECT_EQ(trigger.triggers, c.expected[2]);
        Note(parent, 0x80, 64);
        EXPECT_EQ(trigger.triggers, c.expected[3]);
    }
    // Note-offs, the last one only.
    YMIDIProcessor parent;
    CountingTrigger trigger;
    trigger.triggerEnabled = true;
    // Note-ons trigger by default, as the first table row shows. They are switched off here so
    // that the count reflects releases alone.
    trigger.noteOn = false;
    trigger.noteOff = true;
    trigger.noteOffOnlyLast = true;
    parent.AddSubProcessor(&trigger);
    Note(parent, 0x90, 60);
    Note(parent, 0x90, 64);
    Note(parent, 0x80, 60);
    // Key 64 is still down when key 60 is released, so this note-off is not the last one and must
    // not fire.
    EXPECT_EQ(trigger.triggers, 0);
    Note(parent, 0x80, 64, 0);  // velocity 0 passes a window from 0
    EXPECT_EQ(trigger.triggers, 1);
}

TEST(MIDITrigger, WindowsOfChannelNoteAndVelocity) {
    // One note-on per row against one set of limits. Channel 0 accepts any channel and 1 to 16
    // select one, counted from 1 while the status byte counts from 0: channel 1 takes 0x90 and
    // refuses 0x91.
    struct Case {
        int32_t channel;
        int32_t minNote;
        // The velocity limit is a fraction of full scale, not a MIDI byte. With 0.5, velocity 60
        // falls below the middle of 0..127 and is refused, while 100 passes.
        double minVelocity;
        uint8_t status;
        uint8_t note;
        uint8_t velocity;
        bool triggers;
    };
    const Case cases[] = {
        {0, 0, 0.0, 0x95, 60, 100, true},   {1, 0, 0.0, 0x90, 60, 100, true}, {1, 0, 0.0, 0x91, 60, 100, false},
        {0, 61, 0.0, 0x90, 60, 100, false}, {0, 0, 0.5, 0x90, 60, 60, false}, {0, 0, 0.5, 0x90, 60, 100, true},
    };
    for (const Case& c : cases) {
        YMIDIProcessor parent;
        CountingTrigger trigger;
        trigger.triggerEnabled = true;
        trigger.channel = c.channel;
        trigger.minNote = c.minNote;
        trigger.minVelocity = c.minVelocity;
        parent.AddSubProcessor(&trigger);
        Note(parent, c.status, c.note, c.velocity);
        EXPECT_EQ(trigger.triggers, c.triggers ? 1 : 0) << c.channel << " " << c.minNote << " " << c.minVelocity;
    }
    // Off by default.
    YMIDIProcessor parent;
    CountingTrigger trigger;
    parent.AddSubProcessor(&trigger);
    Note(parent, 0x90, 60);
    EXPECT_EQ(trigger.triggers, 0);
}

TEST(MIDITrigger, SettingsWriteOnlyWhatDiffersAndReadBack) {
    CountingTrigger trigger;
    YXmlNode empty(YString::Literal("MIDIReset"));
    YStoreContext store{YStoreContext::kStoring, &empty};
    trigger.Store(store);
    // Settings at their defaults leave no attribute behind, so a missing attribute has to mean the
    // default when a node is read.
    EXPECT_EQ(empty.GetAttributeCount(), 0);

    trigger.triggerEnabled = true;
    trigger.noteOffOnlyLast = true;
    trigger.maxVelocity = 0.75;
    trigger.channel = 3;
    trigger.maxNote = 100;
    trigger.phase = 0.25;
    trigger.singleShotReset = false;
    YXmlNode node(YString::Literal("MIDIReset"));
    YStoreContext write{YStoreContext::kStoring, &node};
    trigger.Store(write);
    // Seven settings were changed above, so exactly seven attributes are expected. A setting
    // written needlessly, or one left out, changes this count.
    EXPECT_EQ(node.GetAttributeCount(), 7);
    CountingTrigger loaded;
    // A flag value of 0 makes the same Store call read from the node. The target is a new object,
    // so the values checked below can only come from the attributes.
    YStoreContext read{0, &node};
    loaded.Store(read);
    EXPECT_TRUE(loaded.triggerEnabled);
    EXPECT_TRUE(loaded.noteOffOnlyLast);
    EXPECT_EQ(loaded.maxVelocity, 0.75);
    EXPECT_EQ(loaded.channel, 3);
    EXPECT_EQ(loaded.maxNote, 100);
    EXPECT_EQ(loaded.phase, 0.25);
    EXPECT_FALSE(loaded.singleShotReset);
    // Loaded values outside their ranges are limited.
    node.SetAttribute("Channel"_yh, YVariant::FromInt(40));
    node.SetAttribute("MinNote"_yh, YVariant::FromInt(-5));
    // The context still points to the edited node, so a second load picks up the new values:
    // channel 40 is limited to 16 and note -5 to 0.
    loaded.Store(read);
    EXPECT_EQ(loaded.channel, 16);
    EXPECT_EQ(loaded.minNote, 0);
}

// ---------------------------------------------------------------------------
// Links

TEST(MIDIControllerLink, RangeModesMapControllerValues) {
    struct Case {
        int32_t mode;
        double value;
        double maxValue;
        double range;
        bool invert;
        double x;
        double expected;
    };
    // 63/126 is exactly 0.5, the middle of the controller travel.
    const double mid = 63.0 / 126.0;
    // Mode 4 runs from Value to MaxValue, and invert swaps the ends: with 0.2 and 0.6, x = 1 gives
    // 0.2 and x = 0 gives 0.6. Modes 2 and 3 add or subtract x times Range: 0.5 + 0.25 = 0.75 and
    // 0.5 - 0.25 = 0.25.
    const Case cases[] = {
        // Default link: Value 0 .. MaxValue 1.
        {4, 0.0, 1.0, 1.0, false, 0.0, 0.0},
        {4, 0.0, 1.0, 1.0, false, 1.0, 1.0},
        {4, 0.0, 1.0, 1.0, false, mid, mid},
        {4, 0.2, 0.6, 1.0, true, 1.0, 0.2},
        {4, 0.2, 0.6, 1.0, true, 0.0, 0.6},
        // Mode 0 never moves a Value of 0; around 0.5 with Range 1 it sweeps.
        {0, 0.0, 1.0, 1.0, false, 1.0, 0.0},
        {0, 0.0, 1.0, 1.0, false, 0.0, 0.0},
        {0, 0.5, 1.0, 1.0, false, 0.0, 0.0},
        {0, 0.5, 1.0, 1.0, false, 1.0, 1.0},
        // Mode 1 with Range 1 always sweeps 0..1.
        {1, 0.0, 1.0, 1.0, false, 0.0, 0.0},
        {1, 0.9, 1.0, 1.0, false, 1.0, 1.0},
        {1, 0.3, 1.0, 1.0, false, 0.5, 0.5},
        // Up and down from Value by up to Range.
        {2, 0.5, 1.0, 0.25, false, 1.0, 0.75},
        {3, 0.5, 1.0, 0.25, false, 1.0, 0.25},
        {7, 0.4, 1.0, 1.0, false, 1.0, 0.4},
    };
    for (const Case& c : cases) {
        YMIDIControllerLink link(nullptr, 0);
        link.fullRange = c.mode;
        link.ValueItem().SetNormalizedQuiet(c.value);
        link.MaxValueItem().SetNormalizedQuiet(c.maxValue);
        link.RangeItem().SetNormalizedQuiet(c.range);
        link.InvertItem().SetNormalizedQuiet(c.invert ? 1.0 : 0.0);
        // -1 lies outside the range of results, so a Map call that leaves r untouched fails the
        // comparison. Likewise interpolate starts false, so the check below proves that Map sets
        // it.
        double r = -1.0;
        bool interpolate = false;
        bool release = false;
        ASSERT_TRUE(link.Map(c.x, r, interpolate, release));
        EXPECT_NEAR(r, c.expected, 1e-12) << "mode " << c.mode << " value " << c.value << " x " << c.x;
        EXPECT_TRUE(interpolate);
        EXPECT_FALSE(release);
    }
}

TEST(MIDIControllerLink, ToggleActsOnRisingEdgesAndTriggerAsksForItsRelease) {
    YMIDIControllerLink link(nullptr, 0);
    link.toggle = true;
    // The link remembers its last state, so the order of these values matters. The first 1.0 acts
    // on a new link and the repeated one does not; 0.2 is too low to count as a rise, the next 1.0
    // is a new edge, and 0.6 after it is not.
    const double xs[] = {1.0, 1.0, 0.0, 0.2, 1.0, 0.6};
    const bool acts[] = {true, false, false, false, true, false};
    for (int i = 0; i < 6; ++i) {
        double r = 0.0;
        bool interpolate = true;
        bool release = false;
        EXPECT_EQ(link.Map(xs[i], r, interpolate, release), acts[i]) << i;
        // interpolate starts true in each step, so Map has to clear it even when it returns false
        // and nothing is to be applied.
        EXPECT_FALSE(interpolate);
    }
    YMIDIControllerLink momentary(nullptr, 1);
    momentary.trigger = true;
    double r = 0.0;
    bool interpolate = true;
    bool release = false;
    ASSERT_TRUE(momentary.Map(1.0, r, interpolate, release));
    EXPECT_EQ(r, 1.0);
    // A press reports release = true, which tells the caller that a matching release must follow.
    // The next call, with 0.0, supplies it and has to clear the flag again, as the variable is
    // still true from this call.
    EXPECT_TRUE(release);
    ASSERT_TRUE(momentary.Map(0.0, r, interpolate, release));
    EXPECT_EQ(r, 0.0);
    EXPECT_FALSE(release);
}

TEST(MIDIControllerLink, SourceNamesFollowTheirGroups) {
    const char* const* names = YMIDIControllerLink::SourceNames();
    // Indices 0 to 127 are controller numbers, shown as group, three-digit number and, where there
    // is one, a label. From 128 on, the number is dropped: special sources come first, then Main 1
    // at 135 up to Main 16 at 150.
    const std::pair<int, const char*> cases[] = {
        {0, "Global 000 Bank select"},
        {3, "Global 003"},
        {16, "User 016 Knob 1"},
        {31, "User 031 Ctrl 10"},
        {32, "X 032"},
        {64, "Pedals 064 Sustain"},
        {79, "Synth 079 Control 5"},
        {90, "Synth 090 Tone 11"},
        {95, "Effects 095 Phaser"},
        {119, "Utility 119"},
        {127, "Action 127 Poly on"},
        {128, "Special Aftertouch"},
        {134, "Special Note index (on)"},
        {135, "Main 1"},
        {150, "Main 16"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(names[c.first], c.second);
    }
}

TEST(MIDINoteLink, KeyModesMapNotesOntoTheRange) {
    struct Case {
        int32_t mode;
        int32_t lo;
        int32_t hi;
        // Decides what happens to notes outside lo..hi. When false, MapNote refuses them by
        // returning false; when true, they map to the nearer end, so note 30 in 36..84 gives 0.
        bool fonr;
        int32_t note;
        bool maps;
        double expected;
    };
    // Frequency modes use 440 Hz for note 69 and span 20 Hz to 20 kHz: logarithmic gives
    // log10(440/20)/3, linear (440 - 20)/19980. Key in octave divides the note's place in its
    // octave by 11, so 24 gives 0 and 23 gives 1. Key mode gives (60 - 36)/(84 - 36) = 0.5.
    const Case cases[] = {
        {YMIDINoteLink::kLogarithmic, 0, 127, false, 69, true, std::log10(22.0) / 3.0},
        {YMIDINoteLink::kLogarithmic, 0, 127, false, 60, true, std::log10(440.0 * std::pow(2.0, -0.75) / 20.0) / 3.0},
        {YMIDINoteLink::kLinear, 0, 127, false, 69, true, 420.0 / 19980.0},
        {YMIDINoteLink::kKeyInOctave, 0, 127, false, 24, true, 0.0},
        {YMIDINoteLink::kKeyInOctave, 0, 127, false, 23, true, 1.0},
        {YMIDINoteLink::kKey, 36, 84, false, 60, true, 0.5},
        {YMIDINoteLink::kKey, 36, 84, false, 30, false, 0.0},
        {YMIDINoteLink::kKey, 36, 84, true, 30, true, 0.0},
        // One-note ranges give a step, never NaN.
        {YMIDINoteLink::kKey, 60, 60, false, 60, true, 0.0},
        {YMIDINoteLink::kKey, 60, 60, true, 61, true, 1.0},
        {YMIDINoteLink::kLogarithmic, 60, 60, true, 72, true, 1.0},
        {YMIDINoteLink::kLinear, 70, 40, true, 50, true, 0.0},
    };
    for (const Case& c : cases) {
        YMIDINoteLink link(nullptr, 0);
        link.mode = c.mode;
        link.noteMin = c.lo;
        link.noteMax = c.hi;
        link.fonr = c.fonr;
        double r = -1.0;
        EXPECT_EQ(link.MapNote(c.note, 0.0, r), c.maps) << c.mode << " " << c.note;
        // A refused note has no result to compare, so r is checked only for rows that map.
        if (c.maps) {
            EXPECT_NEAR(r, c.expected, 1e-12) << c.mode << " " << c.note;
            EXPECT_FALSE(std::isnan(r));
        }
    }
    // Checks the formulas used in the table against plain decimals, so a slip in writing the
    // expected expression does not go unnoticed.
    EXPECT_NEAR(std::log10(22.0) / 3.0, 0.4475, 1e-4);
    EXPECT_NEAR(std::log10(440.0 * std::pow(2.0, -0.75) / 20.0) / 3.0, 0.3722, 1e-4);
}

TEST(MIDINoteLink, ModeNamesAreFoundInAnyCaseAndUnknownNamesLoadAsKey) {
    // The position in this list is the number held in the link's mode field, so reordering the
    // names would change what stored modes mean.
    const char* const names[] = {"Key",      "Key (in octave)",      "Linear",        "Logarithmic",
                                 "On/Off",   "On/Off (all octaves)", "Switch",        "Switch (all octaves)",
                                 "Velocity", "Velocity (on)",        "Velocity (off)"};
    const auto& table = YMIDINoteLink::ModeNames();
    for (int32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(table.Find(YString::Literal(names[i])), i) << names[i];
    }
    EXPECT_EQ(table.Find(YString::Literal("kEY (IN OCTAVE)")), 1);
    // Only letter case is ignored. A trailing space is not trimmed, and a name that is not found
    // gives -1.
    EXPECT_EQ(table.Find(YString::Literal("Key (in octave) ")), -1);

    struct Case {
        const char* mode;
        int logarithmic;  // -1 absent
        int32_t expected;
    };
    // A Logarithmic attribute overrides the mode name: with "Key", 1 selects mode 3 and 0 selects
    // mode 2. An unknown name falls back to 0, whereas no name at all keeps the default, 3.
    const Case cases[] = {{"logarithmic", -1, 3}, {"Sideways", -1, 0}, {"Key", 1, 3}, {"Key", 0, 2}, {nullptr, -1, 3}};
    for (const Case& c : cases) {
        YXmlNode node(YString::Literal("NoteController0"));
        // The parameter name is needed for the other attributes to count. Without it the link
        // would reset, and every row would end in the default mode.
        node.SetAttribute("ParameterName"_yh, YVariant::FromString(YString::Literal("Size")));
        if (c.mode != nullptr) {
            node.SetAttribute("Mode"_yh, YVariant::FromString(YString::Literal(c.mode)));
        }
        if (c.logarithmic >= 0) {
            node.SetAttribute("Logarithmic"_yh, YVariant::FromInt(c.logarithmic));
        }
        YMIDINoteLink link(nullptr, 0);
        YStoreContext read{0, &node};
        link.Store(read);
        EXPECT_EQ(link.mode, c.expected) << (c.mode ? c.mode : "(none)");
    }
}

TEST(MIDILinks, StoredValuesAreLimitedOnLoad) {
    YXmlNode node(YString::Literal("Controller0"));
    node.SetAttribute("ParameterName"_yh, YVariant::FromString(YString::Literal("Size")));
    node.SetAttribute("Controller"_yh, YVariant::FromInt(400));
    node.SetAttribute("Channel"_yh, YVariant::FromInt(-3));
    node.SetAttribute("Value"_yh, YVariant::FromDouble(7.0));
    YMIDIControllerLink link(nullptr, 0);
    YStoreContext read{0, &node};
    link.Store(read);
    // Out-of-range numbers go to the nearest limit rather than being rejected: source 400 becomes
    // the last source, channel -3 becomes 0 and value 7.0 becomes 1.0.
    EXPECT_EQ(link.GetSource(), YMIDIControllerLink::kSourceCount - 1);
    EXPECT_EQ(link.GetChannel(), 0);
    EXPECT_EQ(link.GetValue(), 1.0);

    YXmlNode noteNode(YString::Literal("NoteController0"));
    noteNode.SetAttribute("ParameterName"_yh, YVariant::FromString(YString::Literal("Size")));
    noteNode.SetAttribute("Shift"_yh, YVariant::FromInt(99));
    noteNode.SetAttribute("Note"_yh, YVariant::FromInt(300));
    noteNode.SetAttribute("NoteMax"_yh, YVariant::FromInt(-1));
    noteNode.SetAttribute("Channel"_yh, YVariant::FromInt(17));
    YMIDINoteLink noteLink(nullptr, 0);
    YStoreContext readNote{0, &noteNode};
    noteLink.Store(readNote);
    // Shift is limited to 48 at the upper end, notes to 0..127 and the channel to 16, each
    // independently of the others.
    EXPECT_EQ(noteLink.GetShift(), 48);
    EXPECT_EQ(noteLink.note, 127);
    EXPECT_EQ(noteLink.noteMax, 0);
    EXPECT_EQ(noteLink.GetChannel(), 16);
    // Without a parameter name the whole link resets.
    YXmlNode bare(YString::Literal("NoteController0"));
    bare.SetAttribute("Mode"_yh, YVariant::FromString(YString::Literal("Key")));
    YStoreContext readBare{0, &bare};
    // Loads into the link that still holds note 127 from the previous load, so the checks show
    // that old values are cleared and that the node's "Key" mode is ignored.
    noteLink.Store(readBare);
    EXPECT_EQ(noteLink.mode, YMIDINoteLink::kDefaultMode);
    EXPECT_EQ(noteLink.note, YMIDINoteLink::kDefaultNote);
}
