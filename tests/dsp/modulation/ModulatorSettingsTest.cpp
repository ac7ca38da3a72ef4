/*
 * Checks that a modulator's settings survive being written to an XML node and read back, and that
 * a load brings outside values into range. Save and Load both go through StoreSettings and differ
 * only in the flag of the context they pass. The usual path is to set up one modulator, save it,
 * sometimes edit the node by hand, load the node and compare. Where one modulator is loaded
 * several times the order matters, because a later state has to replace what an earlier one left
 * behind. No audio block is run, so the checks see only the state left by setters and loads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "dsp/modulation/YModulation.h"
#include "io/xml/YXmlNode.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/plugin/parameters/TestText.h"

using lh::test::ModulationRig;
using lh::test::Narrow;
using lh::test::Text;

namespace {

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

void Save(YLFO& lfo, YXmlNode& node) {
    YStoreContext save{YStoreContext::kStoring, &node};
    lfo.StoreSettings(save);
}

// Flags of 0 leave out kStoring, so the same StoreSettings call reads from the node instead of
// writing to it.
void Load(YLFO& lfo, YXmlNode& node) {
    YStoreContext load{0, &node};
    lfo.StoreSettings(load);
}

// The displays: the mode whose display it is and its element in the state.
struct DisplayCase {
    int32_t mode;
    const char* child;
};
// The element name doesn't always follow the mode's name: the state of kLFOMIDIEnvelope sits under
// "AudioEnvelope".
constexpr DisplayCase kDisplayCases[] = {{kLFOEnvelope, "Envelope"}, {kLFOMIDIEnvelope, "AudioEnvelope"}};

// A modulator in `mode` on a plug-in with an audio input.
std::unique_ptr<YLFO> DisplayModulator(ModulationRig& rig, int32_t mode) {
    auto lfo = std::make_unique<YLFO>(&rig);
    YLFOPluginFacts facts;
    // The input bus is set before the mode, so the mode is chosen with the audio input already
    // known.
    facts.inputBuses = 1;
    lfo->SetPluginFacts(facts);
    lfo->SetMode(mode);
    return lfo;
}

// Each test gets a new rig and modulator. The rig must stay declared above the modulator, which is
// built with its address: members are constructed in order and destroyed in reverse, so the rig
// outlives it.
class ModulatorSettingsTest : public ::testing::Test {
protected:
    ModulationRig rig;
    YLFO lfo{&rig};
};

}  // namespace

TEST_F(ModulatorSettingsTest, AFollowerRoundTripsWithItsMode) {
    lfo.SetMode(kLFOEnvelope);
    lfo.Follower().levelMinDb = -60.0;
    lfo.Follower().followerMode = kFollowerSquared;
    lfo.SetFrequency(2.5);
    lfo.Sync().SetEnabled(true);
    YXmlNode node(Text("LFO0"));
    Save(lfo, node);
    EXPECT_EQ(Narrow(node.GetAttributeText(Key("Mode"), YString())), "Envelope");
    EXPECT_EQ(Narrow(node.GetAttributeText(Key("TransientMode"), YString())), "Enhanced");
    ASSERT_TRUE(node.HasSubItem(Text("Envelope")));
    // GetSubItem takes no name here. Each such call follows a HasSubItem for the element that is
    // meant, so keep the two together when adding checks.
    EXPECT_EQ(Narrow(node.GetSubItem()->GetAttributeText(Key("FollowerMode"), YString())), "Squared");
    EXPECT_FALSE(node.HasSubItem(Text("Random")));

    // The load goes into a new modulator, so the values compared below can't be left over from the
    // setters above.
    YLFO copy(&rig);
    Load(copy, node);
    EXPECT_EQ(copy.GetMode(), kLFOEnvelope);
    EXPECT_DOUBLE_EQ(copy.GetFrequency(), 2.5);
    EXPECT_DOUBLE_EQ(copy.Follower().levelMinDb, -60.0);
    EXPECT_EQ(copy.Follower().followerMode, kFollowerSquared);
    EXPECT_TRUE(copy.Sync().IsEnabled());
}

TEST_F(ModulatorSettingsTest, OlderFollowerSwitchesDecideTheMode) {
    // The stored mode is "Envelope" in both passes and only the element's Enabled flag differs: 1
    // keeps the follower, 0 turns the mode into normal. The switched-on pass runs first, so the
    // second load has to take the modulator out of follower mode.
    for (bool on : {true, false}) {
        YXmlNode node(Text("LFO0"));
        node.SetAttribute(Key("Mode"), YVariant::FromString(Text("Envelope")));
        YVariant flag;
        flag.SetInt8(on ? 1 : 0);
        node.AddSubItem(Text("Envelope"))->SetAttribute(Key("Enabled"), flag);
        Load(lfo, node);
        EXPECT_EQ(lfo.GetMode(), on ? kLFOEnvelope : kLFONormal);
    }
}

TEST_F(ModulatorSettingsTest, OutsideValuesAreReadIntoRange) {
    YLFOPluginFacts facts;
    // Two feedback channels set the upper limit for the table below: a stored 7 reads as 2, and -1
    // reads as 0.
    facts.feedbackChannels = 2;
    lfo.SetPluginFacts(facts);
    // The first four fields are stored and the last four are expected back. Frequencies are held
    // to 0.001 to 100, so 1e9 gives 100 and -5 gives 0.001, while NaN, which has no nearest limit,
    // gives 0.1. Groups are held to 0 to 4, so 9 gives 4 and -3 gives 0. The mode name matches in
    // lower case too, and an unknown name gives normal mode.
    struct Case {
        double frequency;
        int32_t group;
        int32_t feedback;
        const char* mode;
        double expectFrequency;
        int32_t expectGroup;
        int32_t expectFeedback;
        int32_t expectMode;
    } cases[] = {
        {std::nan(""), 9, 7, "pitch", 0.1, 4, 2, kLFOPitch},
        {1e9, -3, -1, "Envelope", 100.0, 0, 0, kLFOEnvelope},
        {-5.0, 2, 1, "Nonsense", 0.001, 2, 1, kLFONormal},
        {std::numeric_limits<double>::infinity(), 4, 2, "", 100.0, 4, 2, kLFONormal},
    };
    // All rows load into the same modulator, so each must also overwrite the row before: the third
    // has to leave the follower mode set by the second.
    for (const Case& c : cases) {
        YXmlNode node(Text("LFO0"));
        node.SetAttribute(Key("Frequency"), YVariant::FromDouble(c.frequency));
        node.SetAttribute(Key("PhaseSyncGroup"), YVariant::FromInt(c.group));
        node.SetAttribute(Key("Mode"), YVariant::FromString(Text(c.mode)));
        // The feedback channel is stored in the Envelope element but read in other modes too: the
        // "Nonsense" row ends in normal mode and still expects channel 1.
        node.AddSubItem(Text("Envelope"))->SetAttribute(Key("FeedbackChannel"), YVariant::FromInt(c.feedback));
        Load(lfo, node);
        EXPECT_DOUBLE_EQ(lfo.GetFrequency(), c.expectFrequency) << c.frequency;
        EXPECT_EQ(lfo.GetPhaseSyncGroup(), c.expectGroup);
        EXPECT_EQ(lfo.GetMode(), c.expectMode) << c.mode;
        // Pitch mode drops the feedback channel.
        EXPECT_EQ(lfo.GetFeedbackChannel(), c.expectMode == kLFOPitch ? 0 : c.expectFeedback);
    }
}

TEST_F(ModulatorSettingsTest, ReadingResetsTheRandomizerOfAnotherMode) {
    lfo.SetMode(kLFORandom);
    lfo.Randomizer().speed = 3.0;
    lfo.Randomizer().eachTargetDifferent = true;
    YXmlNode node(Text("LFO0"));
    Save(lfo, node);
    ASSERT_TRUE(node.HasSubItem(Text("Random")));
    YLFO copy(&rig);
    Load(copy, node);
    EXPECT_DOUBLE_EQ(copy.Randomizer().speed, 3.0);
    EXPECT_TRUE(copy.Randomizer().eachTargetDifferent);
    // Only the mode attribute changes. The Random element with speed 3 is still in the node, and
    // the copy still holds 3 from the load before, so the zero below shows that the mode decides
    // and not the element's presence.
    node.SetAttribute(Key("Mode"), YVariant::FromString(Text("Normal")));
    Load(copy, node);
    EXPECT_DOUBLE_EQ(copy.Randomizer().speed, 0.0);
    EXPECT_FALSE(copy.Randomizer().eachTargetDifferent);
    // The reset doesn't simply clear everything: this switch comes back on.
    EXPECT_TRUE(copy.Randomizer().project);
}

TEST_F(ModulatorSettingsTest, TheResetFilterIsStoredOnlyWhenItHoldsSomething) {
    YXmlNode plain(Text("LFO0"));
    Save(lfo, plain);
    EXPECT_FALSE(plain.HasSubItem(Text("MIDIReset")));

    YLFOPluginFacts facts;
    facts.hasArpeggiator = true;
    lfo.SetPluginFacts(facts);
    lfo.MIDIPart().triggerEnabled = true;
    lfo.MIDIPart().maxNote = 300;  // read back into the note range below
    lfo.SetArpReset(true);
    YXmlNode node(Text("LFO0"));
    Save(lfo, node);
    ASSERT_TRUE(node.HasSubItem(Text("MIDIReset")));
    YLFO copy(&rig);
    // The copy needs the arpeggiator fact before the load, since the key is read only with it.
    copy.SetPluginFacts(facts);
    Load(copy, node);
    EXPECT_TRUE(copy.MIDIPart().triggerEnabled);
    EXPECT_EQ(copy.MIDIPart().maxNote, 127);
    // Without an arpeggiator the key is neither read nor written.
    YLFO plainCopy(&rig);
    Load(plainCopy, node);
    YXmlNode again(Text("LFO0"));
    // The fact is added between load and save on purpose. This save may write the key, so its
    // absence below shows that the load passed over the stored value.
    plainCopy.SetPluginFacts(facts);
    Save(plainCopy, again);
    ASSERT_TRUE(again.HasSubItem(Text("MIDIReset")));
    EXPECT_FALSE(again.GetSubItem()->HasAttribute(Key("ArpReset")));
}

TEST_F(ModulatorSettingsTest, PitchAndFollowerSettingsRoundTripAndComeBackIntoRange) {
    lfo.SetMode(kLFOPitch);
    lfo.Pitch().shiftSemitones = -7;
    lfo.Pitch().fftSize = 10;
    lfo.Pitch().detectionMode = 2;
    lfo.Pitch().autoTune = true;
    YXmlNode node(Text("LFO0"));
    Save(lfo, node);
    ASSERT_TRUE(node.HasSubItem(Text("Pitch")));
    YLFO copy(&rig);
    Load(copy, node);
    EXPECT_EQ(copy.Pitch().shiftSemitones, -7);
    EXPECT_EQ(copy.Pitch().fftSize, 10);
    EXPECT_EQ(copy.Pitch().detectionMode, 2);
    EXPECT_TRUE(copy.Pitch().autoTune);
    // Outside values: an FFT size of 40 would ask for a 2^40 frame.
    YXmlNode* pitch = node.FindSubItem(Text("Pitch"));
    // The edits go into the node saved above, so the other pitch settings stay valid and only
    // these three are out of range.
    pitch->SetAttribute(Key("FFTSize"), YVariant::FromInt(40));
    pitch->SetAttribute(Key("ShiftOctaves"), YVariant::FromInt(-99));
    pitch->SetAttribute(Key("MinFrequency"), YVariant::FromDouble(std::nan("")));
    Load(copy, node);
    EXPECT_EQ(copy.Pitch().fftSize, kLFOMaxFFTSize);
    EXPECT_EQ(copy.Pitch().shiftOctaves, -10);
    // NaN must not get through, but the value that replaces it is left open.
    EXPECT_TRUE(std::isfinite(copy.Pitch().minFrequency));
    // Another mode resets the pitch settings but keeps the FFT size.
    node.SetAttribute(Key("Mode"), YVariant::FromString(Text("Normal")));
    // The node still holds the octave shift of -99. It now reads as 0 and not as the limit of -10,
    // because the pitch settings are reset instead of read.
    Load(copy, node);
    EXPECT_EQ(copy.Pitch().shiftOctaves, 0);
    EXPECT_FALSE(copy.Pitch().autoTune);
    EXPECT_EQ(copy.Pitch().fftSize, kLFOMaxFFTSize);

    YLFO follower(&rig);
    follower.SetMode(kLFOEnvelope);
    follower.Follower().detector.release = 2.5;
    follower.Follower().bandpassMin = 300.0;
    YXmlNode followed(Text("LFO1"));
    Save(follower, followed);
    YXmlNode* envelope = followed.FindSubItem(Text("Envelope"));
    ASSERT_NE(envelope, nullptr);
    envelope->SetAttribute(Key("BandPassQ"), YVariant::FromDouble(1e6));
    // The copy was last in normal mode, so this load has to change its mode as well as its
    // settings. The stored Q of 1e6 comes back as 10.
    Load(copy, followed);
    EXPECT_DOUBLE_EQ(copy.Follower().detector.release, 2.5);
    EXPECT_DOUBLE_EQ(copy.Follower().bandpassMin, 300.0);
    EXPECT_DOUBLE_EQ(copy.Follower().bandpassQ, 10.0);
    EXPECT_NE(copy.GetAnalysisStage(), nullptr);  // made by the load, not a block
}

// The follower's and the envelope's displays keep their stored settings
// ("Meters2") as loaded and give them back; a modulator whose states carry
// none writes none.
TEST_F(ModulatorSettingsTest, DisplaySettingsPassThroughAndNoneAreWritten) {
    for (const DisplayCase& c : kDisplayCases) {
        YXmlNode plain(Text("LFO0"));
        // The temporary modulator lives until the end of the full statement, so it is still there
        // while Save uses it.
        Save(*DisplayModulator(rig, c.mode), plain);
        ASSERT_TRUE(plain.HasSubItem(Text(c.child))) << c.child;
        EXPECT_FALSE(plain.GetSubItem()->HasSubItem(Text("Meters2"))) << c.child;

        ASSERT_TRUE(plain.HasSubItem(Text(c.child)));
        // The settings are made by hand with an attribute and a nested element, so the check
        // covers the whole subtree and not just its top level.
        YXmlNode* meters = plain.GetSubItem()->AddSubItem(Text("Meters2"));
        meters->SetAttribute(Key("SecondsPerPixel"), YVariant::FromString(Text("0.01")));
        meters->AddSubItem(Text("LevelM"))->SetAttribute(Key("Shown"), YVariant::FromString(Text("1")));
        // Starting in normal mode makes the load itself switch the mode and hand the settings to
        // the right display.
        const auto loaded = DisplayModulator(rig, kLFONormal);
        YLFO& copy = *loaded;
        Load(copy, plain);
        const YTimeGraph& graph = c.mode == kLFOEnvelope ? copy.FollowerFeeds().graph : copy.EnvelopeFeeds().graph;
        EXPECT_EQ(Narrow(graph.GetSettings().GetAttributeText(Key("SecondsPerPixel"), YString())), "0.01") << c.child;
        YXmlNode again(Text("LFO0"));
        Save(copy, again);
        ASSERT_TRUE(again.HasSubItem(Text(c.child)));
        YXmlNode& section = *again.GetSubItem();
        ASSERT_TRUE(section.HasSubItem(Text("Meters2"))) << c.child;
        YXmlNode& stored = *section.GetSubItem();
        EXPECT_EQ(Narrow(stored.GetAttributeText(Key("SecondsPerPixel"), YString())), "0.01") << c.child;
        EXPECT_TRUE(stored.HasSubItem(Text("LevelM"))) << c.child;
        // The display of the other mode must have received nothing from this load.
        const YTimeGraph& other = c.mode == kLFOEnvelope ? copy.EnvelopeFeeds().graph : copy.FollowerFeeds().graph;
        EXPECT_EQ(other.GetSettings().GetAttributeCount(), 0) << "each display its own";
    }
}

// A state without display settings, loaded after one with them, stores as it
// was read: the displays give back nothing of the earlier state.
TEST_F(ModulatorSettingsTest, AStateWithoutDisplaySettingsForgetsEarlierOnes) {
    // Each state's element with display settings added.
    const auto shownState = [&](int32_t mode, const char* child, YXmlNode& plain, YXmlNode& shown) {
        const auto source = DisplayModulator(rig, mode);
        // The display settings are added to the saved node and not to the source modulator, so the
        // second save below gives the same state without them.
        Save(*source, shown);
        ASSERT_TRUE(shown.HasSubItem(Text(child))) << child;
        shown.GetSubItem()
            ->AddSubItem(Text("Meters2"))
            ->SetAttribute(Key("SecondsPerPixel"), YVariant::FromDouble(0.01));
        Save(*source, plain);
    };
    for (const DisplayCase& c : kDisplayCases) {
        YXmlNode plain(Text("LFO0")), shown(Text("LFO0"));
        shownState(c.mode, c.child, plain, shown);
        const auto lfo = DisplayModulator(rig, kLFONormal);
        Load(*lfo, shown);
        // The order is the point: the second state has no Meters2 element, and the load must clear
        // what the first one set instead of leaving it alone.
        Load(*lfo, plain);
        YXmlNode again(Text("LFO0"));
        Save(*lfo, again);
        ASSERT_TRUE(again.HasSubItem(Text(c.child))) << c.child;
        EXPECT_FALSE(again.GetSubItem()->HasSubItem(Text("Meters2")))
            << c.child << ": an earlier state's display settings";
    }
    // A state of another mode holds no envelope display settings either: a
    // later switch to the envelope writes none.
    YXmlNode shown(Text("LFO0")), unused(Text("LFO0"));
    shownState(kLFOMIDIEnvelope, "AudioEnvelope", unused, shown);
    YXmlNode normal(Text("LFO0"));
    Save(*DisplayModulator(rig, kLFONormal), normal);
    const auto lfo = DisplayModulator(rig, kLFONormal);
    Load(*lfo, shown);
    Load(*lfo, normal);
    // The modulator is in normal mode now, so the graph is asked directly instead of looking for
    // the envelope's element in a saved state.
    EXPECT_EQ(lfo->EnvelopeFeeds().graph.GetSettings().GetAttributeCount(), 0);
}
