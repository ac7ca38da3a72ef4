/*
 * Drives a test plug-in without a host by raw MIDI bytes and checks what they do to linked
 * parameters. Rig sets the options, initialises the plug-in and switches the controller links on;
 * a test then points a link at a parameter by its id, sends messages and reads the normalized
 * value back. Later tests store and reload the links through an XML tree, count allocations while
 * messages arrive, and follow program changes through the GUI event queue.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "io/xml/YXmlNode.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

using lh::test::TestPlugin;

namespace {

// A plug-in with its four parameters, a MIDI lock and no host.
struct Rig {
    // The link count and the link-parameter option go in before Initialize, because no links exist
    // until then and the parameter list depends on both.
    explicit Rig(int32_t links = 32) {
        plugin.parameterCount = 4;
        plugin.Options().midiControllerCount = links;
        plugin.Options().midiLinkParameters = true;
        plugin.Initialize();
        plugin.SetControllersEnabled(true);
    }
    bool Send(uint8_t a, uint8_t b, uint8_t c) {
        const uint8_t bytes[4] = {a, b, c, 0};
        return plugin.ProcessMIDIEvent(0, bytes);
    }
    // The looked-up index is used unchecked, so id must name one of the plug-in's parameters.
    double Target(const char* id) {
        return plugin.GetParameter(plugin.FindParameter(YString::Literal(id))).item->GetNormalized();
    }
    // Returns the plug-in's own link, so later changes such as trigger act on it. Interpolation is
    // off because tests compare the target straight after Send.
    YMIDIControllerLink& Link(int32_t i, const char* target, int32_t source) {
        YMIDIControllerLink& link = *plugin.GetControllerLink(i);
        link.SetTarget(YString::Literal(target));
        link.SetSource(source);
        link.interpolated = false;
        link.EnabledItem().SetNormalizedQuiet(1.0);
        return link;
    }
    TestPlugin plugin;
};

}  // namespace

TEST(PluginMIDI, DefaultControllerLinkMapsTheWholeRange) {
    Rig rig;
    rig.Link(0, "Size", 20);
    // The value runs as (v - 1) / 126 with 0 held at zero, so 0 and 1 both give 0.0, 64 gives 0.5
    // and 127 gives 1.0.
    const std::pair<uint8_t, double> cases[] = {{0, 0.0}, {1, 0.0}, {64, 63.0 / 126.0}, {127, 1.0}};
    for (const auto& c : cases) {
        EXPECT_TRUE(rig.Send(0xB0, 20, c.first));
        EXPECT_NEAR(rig.Target("Size"), c.second, 1e-12) << int(c.first);
    }
    // Off as a whole, nothing moves.
    rig.plugin.SetControllersEnabled(false);
    rig.Send(0xB0, 20, 0);
    EXPECT_EQ(rig.Target("Size"), 1.0);
}

TEST(PluginMIDI, SingleChannelFollowsTheLastNotePlayed) {
    Rig rig;
    rig.Link(0, "Decay", 21);
    rig.Send(0xB5, 21, 127);  // before any note: every channel
    EXPECT_EQ(rig.Target("Decay"), 1.0);
    // The low nibble of the status byte is the channel. This note on channel 3 narrows the links
    // to that channel, so the zero on channel 5 is ignored and the one on channel 3 arrives.
    rig.Send(0x93, 60, 100);
    rig.Send(0xB5, 21, 0);
    EXPECT_EQ(rig.Target("Decay"), 1.0);
    rig.Send(0xB3, 21, 0);
    EXPECT_EQ(rig.Target("Decay"), 0.0);
    rig.plugin.SetSingleChannel(false);
    rig.Send(0xB5, 21, 127);
    EXPECT_EQ(rig.Target("Decay"), 1.0);
}

TEST(PluginMIDI, TriggerLinksAreReleasedAfter1024Samples) {
    struct Case {
        int32_t source;
        uint8_t press[3];
    };
    const Case cases[] = {
        {22, {0xB0, 22, 127}},                               // a controller: released by a scheduled zero
        {YMIDIControllerLink::kAftertouch, {0xD0, 127, 0}},  // pressure: released from inside
        {YMIDIControllerLink::kPitchBend, {0xE0, 127, 127}},
    };
    for (const Case& c : cases) {
        Rig rig;
        YMIDIControllerLink& link = rig.Link(0, "Mix", c.source);
        link.trigger = true;
        rig.Send(c.press[0], c.press[1], c.press[2]);
        EXPECT_EQ(rig.Target("Mix"), 1.0) << c.source;
        // Nothing but the release itself may be scheduled: no controller
        // message with a pressure or bend number (it would be volume,
        // sustain or all notes off to everyone else).
        const int32_t scheduled = rig.plugin.GetScheduledMIDICount();
        EXPECT_EQ(scheduled, c.source < 128 ? 1 : 0) << c.source;
        // 1000 and 24 samples add up to the 1024 of the release. Pressure and bend links are
        // released by these blocks alone; a controller's release is an event the test must hand
        // back to ProcessMIDIEvent.
        rig.plugin.ProcessBlockModulation(1000);
        if (scheduled > 0) {
            const auto& event = rig.plugin.ScheduledMIDI()[0];
            EXPECT_EQ(event.offset, YMIDIControllerLink::kTriggerReleaseSamples);
            rig.plugin.ProcessMIDIEvent(event.bytes);
        }
        rig.plugin.ProcessBlockModulation(24);
        EXPECT_EQ(rig.Target("Mix"), 0.0) << c.source;
    }
}

TEST(PluginMIDI, NoteLinksFollowKeysAndTheHeldCountNeverGoesNegative) {
    Rig rig;
    rig.plugin.SetNoteControllersEnabled(true);
    YMIDINoteLink& link = *rig.plugin.GetNoteLink(0);
    link.SetTarget(YString::Literal("Tone"));
    link.EnabledItem().SetNormalizedQuiet(1.0);
    // With no key held the count must stay at 0; at -1 the next note would bring it to 0 instead
    // of 1.
    rig.Send(0x80, 40, 0);  // a stray release
    EXPECT_EQ(rig.plugin.GetHeldNoteCount(), 0);
    rig.Send(0x90, 69, 100);
    // Key 69 is 440 Hz, placed on a logarithmic scale of three decades that starts at 20 Hz:
    // log10(440 / 20) / 3, about 0.447.
    EXPECT_NEAR(rig.Target("Tone"), std::log10(22.0) / 3.0, 1e-9);
    EXPECT_EQ(rig.plugin.GetHeldNoteCount(), 1);
    // Pitch bend moves the held key up to a semitone.
    rig.Send(0xE0, 0x7F, 0x7F);
    // Two data bytes of 0x7F make 16383, which is 8191 above the centre of 8192, so the bend falls
    // just short of a full semitone.
    const double bent = std::log10(440.0 * std::pow(2.0, (8191.0 / 8192.0) / 12.0) / 20.0) / 3.0;
    EXPECT_NEAR(rig.Target("Tone"), bent, 1e-9);
    // On/Off with its key.
    link.mode = YMIDINoteLink::kOnOff;
    link.note = 48;
    rig.Send(0x90, 48, 100);
    EXPECT_EQ(rig.Target("Tone"), 1.0);
    rig.Send(0x80, 48, 0);
    EXPECT_EQ(rig.Target("Tone"), 0.0);
}

TEST(PluginMIDI, FortyLinksGiveThirtyTwoParametersButAllAreStored) {
    TestPlugin small;
    small.Options().midiControllerCount = 0;
    small.Options().midiLinkParameters = true;
    small.Initialize();
    Rig rig(40);
    // The other plug-in has no controller links and lacks the four test parameters. Taking off its
    // count and 4 leaves 192 + 128 = 320, counted by 32 although forty links were asked for.
    const int32_t extra = rig.plugin.GetParameterCount() - small.GetParameterCount() - 4;
    EXPECT_EQ(extra, 32 * 6 + 32 * 4);
    rig.Link(32, "Size", 30);
    YXmlNode root(YString::Literal("Root"));
    YStoreContext write{YStoreContext::kStoring, &root};
    rig.plugin.StoreControllers(write);
    YXmlNode* controllers = root.FindSubItem(YString::Literal("Controllers"));
    ASSERT_NE(controllers, nullptr);
    YXmlNode* child = controllers->FindSubItem(YString::Literal("Controller32"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetAttributeText("ParameterName"_yh, YString()), YString::Literal("Size"));
    EXPECT_EQ(controllers->GetChildCount(), 1);
    // Read back into another plug-in: link 33 finds its target again.
    Rig other(40);
    // Enabled is the default and is not written, so reading must also reset a value that is absent
    // from the tree.
    other.plugin.SetControllersEnabled(false);
    YStoreContext read{0, &root};
    other.plugin.StoreControllers(read);
    EXPECT_TRUE(other.plugin.AreControllersEnabled());
    EXPECT_EQ(other.plugin.GetControllerLink(32)->GetSource(), 30);
    EXPECT_EQ(other.plugin.GetControllerLink(32)->GetTargetIndex(),
              other.plugin.FindParameter(YString::Literal("Size")));
}

TEST(PluginMIDI, AMIDIConfigurationAtItsDefaultsWritesNoSections) {
    Rig rig;
    YXmlNode root(YString::Literal("Root"));
    YStoreContext write{YStoreContext::kStoring, &root};
    rig.plugin.StoreControllers(write);
    EXPECT_EQ(root.GetAttributeCount(), 0);
    EXPECT_EQ(root.GetChildCount(), 0);
    rig.plugin.SetControllersEnabled(false);
    rig.plugin.StoreControllers(write);
    EXPECT_EQ(root.GetAttributeCount(), 1);
}

TEST(PluginMIDI, NotesControllersAndPedalsAllocateNothing) {
    Rig rig;
    rig.plugin.SetNoteControllersEnabled(true);
    rig.Link(0, "Size", 1);
    YMIDINoteLink& link = *rig.plugin.GetNoteLink(0);
    link.SetTarget(YString::Literal("Tone"));
    link.EnabledItem().SetNormalizedQuiet(1.0);
    // One note before the counter starts keeps first-use allocations out of the count.
    rig.Send(0x90, 60, 100);
    rig.Send(0x80, 60, 100);
    lh::test::AllocationCounter counter;
    // Each pass releases the key while the sustain pedal (controller 64) is down and lifts the
    // pedal afterwards, across sixteen channels and keys 40 to 79.
    for (int i = 0; i < 200; ++i) {
        const uint8_t ch = uint8_t(i & 15);
        rig.Send(uint8_t(0x90 | ch), uint8_t(40 + i % 40), 100);
        rig.Send(uint8_t(0xB0 | ch), 1, uint8_t(i & 0x7F));
        rig.Send(uint8_t(0xB0 | ch), 64, 127);
        rig.Send(uint8_t(0x80 | ch), uint8_t(40 + i % 40), 0);
        rig.Send(uint8_t(0xB0 | ch), 64, 0);
        rig.Send(uint8_t(0xE0 | ch), 0, uint8_t(i & 0x7F));
    }
    EXPECT_EQ(counter.Count(), 0);
}

namespace {

// Copies the payload's fields, because the test reads them after the queue has run. The -1 start
// values tell an untouched field from the expected value1 of 0.
struct ProgramListener : YTrackedObject {
    void OnProgram(YPairEventPayload* payload) {
        sender = payload->sender;
        value1 = payload->value1;
        value2 = payload->value2;
        ++calls;
    }
    const void* sender = nullptr;
    int64_t value1 = -1;
    int64_t value2 = -1;
    int calls = 0;
};

}  // namespace

// A program change answers false; while the notification is on the GUI
// hears of it with program + 256 x channel.
TEST(PluginMIDI, ProgramChangesNotifyOnlyWhileTheNotificationIsOn) {
    Rig rig;
    ProgramListener listener;
    rig.plugin.ProgramChangeEvent().Connect(&listener, &ProgramListener::OnProgram);
    EXPECT_FALSE(rig.Send(0xC3, 5, 0));
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.calls, 0);
    rig.plugin.SetProgramChangeNotification(true);
    EXPECT_FALSE(rig.Send(0xC3, 0x85, 0));  // the data byte is masked
    EXPECT_EQ(listener.calls, 0);           // deferred to the GUI queue
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.sender, static_cast<const void*>(&rig.plugin));
    EXPECT_EQ(listener.value1, 0);
    EXPECT_EQ(listener.value2, 5 + 256 * 3);
}

// The arpeggiator's eleven items join the list under "Arpeggiator", in
// their order, with the product's option value; Channel and Bank keep
// their larger ones.
TEST(PluginMIDI, ArpeggiatorItemsJoinTheListWithTheProductsOptionValue) {
    // The option value goes by the whole name without regard to case: changed capitals still
    // match, an added digit does not.
    const std::pair<const char*, int32_t> products[] = {
        {"Reverb", 0}, {"Quorra", 91100}, {"qUORRA", 91100}, {"Quorra2", 0}};
    for (const auto& product : products) {
        SCOPED_TRACE(product.first);
        TestPlugin plugin(product.first);
        plugin.Options().Set(11, 5, true);
        plugin.Initialize();
        YArp& arp = *plugin.GetArp();
        // Hosts' items come first in a list: Bank, Tempo and Hold follow
        // later, still in their order.
        const int32_t first = plugin.FindParameterOfItem(&arp.EnabledItem());
        ASSERT_GE(first, 0);
        int32_t last = -1;
        // The first eight items must sit next to each other; the other three need only come later,
        // each after the one before it.
        for (int32_t i = 0; i < arp.GetChildItemCount(); ++i) {
            const int32_t index = plugin.FindParameterOfItem(arp.GetChildItem(i));
            if (i < 8) {
                EXPECT_EQ(index, first + i) << i;
            } else {
                EXPECT_GT(index, last) << i;
            }
            last = index;
        }
        EXPECT_EQ(plugin.GetParameterID(first + 1), YString::Literal("Arpeggiator - Steps"));
        EXPECT_EQ(arp.StepsItem().GetOptionValue(), product.second);
        EXPECT_EQ(arp.ChannelItem().GetOptionValue(), YArp::kChannelOptionValue);
        EXPECT_EQ(arp.BankItem().GetOptionValue(), YArp::kBankOptionValue);
    }
}
