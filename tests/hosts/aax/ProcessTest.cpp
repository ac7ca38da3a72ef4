/*
 * Checks what happens in and around an AAX render call: transport facts become playback
 * information, audio and the side-chain pass from the host's channel array to the plug-in, and
 * MIDI flows both ways. AaxProcess owns the channel buffers and puts pointers to them into the
 * context. A test makes the adapter, sets channels and optional fields, calls Render, and then
 * looks at the buffers, the plug-in or the MIDI node. At the end AaxOutgoing fits the same adapter
 * to the shared suite for outgoing MIDI.
 */
#include <gtest/gtest.h>

#include <vector>

#include "plugin/core/YAudioPlugin.h"
#include "tests/hosts/aax/TestHost.h"
#include "tests/hosts/common/OutgoingMIDICases.h"
#include "tests/support/AllocationCounter.h"

namespace {

using namespace lh::test;

// The stand-in with a side-chain bus that keeps the first sample each of
// its input channels saw.
class SideChainPlugin : public YStandInPlugin {
public:
    // The second input bus is set in the constructor, so it is known before any adapter can ask
    // for the bus count.
    explicit SideChainPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) { inputBusCount_ = 2; }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        // Covers both buses, channel after channel. A missing array or channel is kept as -1,
        // which the test signals, being positive, never hold. The samples are taken before the
        // base class runs, as its output could overwrite them if both shared buffers.
        for (int32_t c = 0; c < 2 * kChannels; ++c) {
            seen[c] = inputs != nullptr && inputs[c] != nullptr ? inputs[c][0] : -1.0f;
        }
        YStandInPlugin::ProcessBasicPlugin(inputs, outputs, frames);
    }
    float seen[2 * kChannels] = {};
};

YAudioPlugin* MakeSideChainPlugin(const YPluginCreationContext& context) { return new SideChainPlugin(context); }

struct AaxProcess : AaxInstance {
    static constexpr int32_t kFrames = 64;
    // Host channels, each filled with its own value (channel c holds c + 1).
    void Channels(int32_t inputs, int32_t outputs) {
        // New buffers may lie elsewhere in memory, so the pointer lists are rebuilt from them and
        // the context is set last. Anything that resizes these vectors must renew the context too.
        in.assign(size_t(inputs), std::vector<float>(kFrames));
        out.assign(size_t(outputs), std::vector<float>(kFrames));
        inPointers.clear();
        outPointers.clear();
        for (int32_t c = 0; c < inputs; ++c) {
            // The values are eighths: channels 0, 1 and 2 hold 0.125, 0.25 and 0.375. A float
            // holds these exactly, so the tests may compare them with EXPECT_EQ.
            in[c].assign(kFrames, 0.125f * float(c + 1));
            inPointers.push_back(in[c].data());
        }
        for (auto& channel : out) {
            outPointers.push_back(channel.data());
        }
        context.inputs = inPointers.data();
        context.outputs = outPointers.data();
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
};

TEST_F(AaxProcess, TransportComesFromTicksAndTheMeter) {
    Make();
    struct Case {
        int64_t ticks;
        int32_t numerator, denominator;
        double position, barStart;
        int32_t usedNumerator, usedDenominator;
    };
    // A quarter note has 960000 ticks, so 2400000 is position 2.5. A bar lasts numerator * 4 /
    // denominator quarters: 3 for both 3/4 and 6/8, so position 4.5 lies in the bar that began at
    // 3. A meter with a zero in it, 0/0 or 7/0, counts as 4/4, which puts position 4 at a bar
    // start.
    const Case cases[] = {
        {2400000, 3, 4, 2.5, 0.0, 3, 4}, {3840000, 3, 4, 4.0, 3.0, 3, 4},    {3840000, 6, 8, 4.0, 3.0, 6, 8},
        {4320000, 6, 8, 4.5, 3.0, 6, 8}, {960000 * 9, 4, 4, 9.0, 8.0, 4, 4}, {3840000, 0, 0, 4.0, 4.0, 4, 4},
        {3840000, 7, 0, 4.0, 4.0, 4, 4}, {0, 4, 4, 0.0, 0.0, 4, 4},
    };
    for (const Case& c : cases) {
        transport.ticks = c.ticks;
        transport.numerator = c.numerator;
        transport.denominator = c.denominator;
        // This reads the transport and stores the result; PlaybackInfo only hands out what was
        // stored.
        adapter->GetPlaybackInfo();
        const YPlaybackInfo& info = adapter->PlaybackInfo();
        EXPECT_DOUBLE_EQ(info.ppqPosition, c.position) << c.ticks << " " << c.numerator << "/" << c.denominator;
        EXPECT_DOUBLE_EQ(info.barStartPosition, c.barStart) << c.ticks << " " << c.numerator << "/" << c.denominator;
        EXPECT_EQ(info.numerator, c.usedNumerator);
        EXPECT_EQ(info.denominator, c.usedDenominator);
    }
}

TEST_F(AaxProcess, CycleTempoSampleAndPlayingFollowTheTransport) {
    Make();
    transport.tempo = 97.5;
    transport.location = 4410;
    adapter->GetPlaybackInfo();
    // Bound by reference, so the checks after the second GetPlaybackInfo see the new values.
    const YPlaybackInfo& info = adapter->PlaybackInfo();
    EXPECT_EQ(info.tempo, 97.5);
    EXPECT_EQ(info.samplePosition, 4410);
    // Without a loop both ends are -1, which cannot be mistaken for a loop that starts at position
    // 0.
    EXPECT_EQ(info.cycleStart, -1.0);
    EXPECT_EQ(info.cycleEnd, -1.0);
    EXPECT_EQ(info.flags & YPlaybackInfo::kPlaying, 0);

    transport.looping = true;
    transport.loopStart = 960000 * 2;
    transport.loopEnd = 960000 * 6;
    transport.playing = true;
    // The transport still holds 4410, but says that it is not known, so neither that number nor
    // the earlier position may remain.
    transport.locationKnown = false;
    adapter->GetPlaybackInfo();
    EXPECT_EQ(info.cycleStart, 2.0);
    EXPECT_EQ(info.cycleEnd, 6.0);
    EXPECT_NE(info.flags & YPlaybackInfo::kPlaying, 0);
    // A location the host could not give is not taken.
    EXPECT_EQ(info.samplePosition, -1);
}

TEST_F(AaxProcess, AudioPassesFromTheHostInputsToItsOutputs) {
    Make();
    Channels(2, 2);
    Render(kFrames);
    // The last frame is checked, so a block that was carried over only in part would fail.
    EXPECT_EQ(out[0][kFrames - 1], 0.125f);
    EXPECT_EQ(out[1][kFrames - 1], 0.25f);
}

TEST_F(AaxProcess, AMonoSideChainFeedsEveryChannelOfTheSecondBusWithinTheHostArray) {
    Make(&MakeSideChainPlugin);
    // Left, right, then the side-chain stem: exactly three pointers.
    Channels(3, 2);
    // The index counts from zero in the host's input array, so 2 is the third pointer.
    const int32_t index = 2;
    context.sideChainIndex = &index;
    Render(kFrames);
    auto& plugin = static_cast<SideChainPlugin&>(Plugin());
    EXPECT_EQ(plugin.seen[0], 0.125f);
    EXPECT_EQ(plugin.seen[1], 0.25f);
    EXPECT_EQ(plugin.seen[2], 0.375f);
    // The second bus has two channels and the host gave one, so both must read the same pointer.
    // Going on to inputs[3] would leave the array of three.
    EXPECT_EQ(plugin.seen[3], 0.375f);

    // An index the host array cannot hold maps nothing to the second bus.
    for (int32_t bad : {3, -1, 100}) {
        // Index 3 is the first one past the three pointers. The main bus must go on working with a
        // bad index, which is why channel 0 is checked as well.
        Channels(3, 2);
        const int32_t badIndex = bad;
        context.sideChainIndex = &badIndex;
        Render(kFrames);
        EXPECT_NE(plugin.seen[2], 0.375f) << bad;
        EXPECT_EQ(plugin.seen[0], 0.125f) << bad;
    }
}

TEST_F(AaxProcess, OneInputBusTakesNoSideChainEvenWhenTheFieldIsThere) {
    Make();
    Channels(3, 2);
    // The field points at a valid third channel, but this plug-in has one input bus. Its 0.375
    // must not turn up in either output.
    const int32_t index = 2;
    context.sideChainIndex = &index;
    Render(kFrames);
    EXPECT_EQ(out[0][0], 0.125f);
    EXPECT_EQ(out[1][0], 0.25f);
}

TEST_F(AaxProcess, MIDIFlowsInAndOutWithoutAllocatingPerRenderCall) {
    Make();
    Channels(2, 2);
    TestMIDINode midiIn, midiOut;
    context.midiIn = &midiIn;
    context.midiOut = &midiOut;
    aax::MIDIPacket note;
    note.timestamp = 5;
    note.length = 3;
    note.data[0] = 0x90;
    note.data[1] = 60;
    note.data[2] = 100;
    // The node offers these three packets again on every call, so each block brings three notes.
    midiIn.incoming.assign(3, note);
    Render(kFrames);  // the first call may size buffers
    midiOut.posted.clear();
    int64_t allocations = 0;
    {
        // The counter lives only in this scope, so that the checks after it do not add to the
        // count; the result is copied out before it ends.
        AllocationCounter counter;
        for (int32_t i = 0; i < 8; ++i) {
            Render(kFrames);
        }
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    // Three notes in each of the eight counted calls; those of the first call were cleared.
    ASSERT_EQ(midiOut.posted.size(), 8u * 3u);
    EXPECT_EQ(midiOut.posted[0].data[0], 0x90);
    EXPECT_EQ(midiOut.posted[0].data[1], 60);
    // Outgoing packets carry four bytes, although the note came in with a length of three.
    EXPECT_EQ(midiOut.posted[0].length, 4u);
    EXPECT_EQ(midiOut.posted[0].immediate, 0);
}

TEST_F(AaxProcess, OutgoingMIDIBeyondTheCapacityIsDroppedAndCounted) {
    Make();
    const uint8_t bytes[4] = {0xB0, 7, 100, 0};
    // Ordinary events: the ring's last places are kept for releases.
    using Ring = YHostEventRing<aax::MIDIPacket, YAudioPluginAAXAdapter::kMIDIOutCapacity>;
    // Ordinary events may fill the capacity less the reserve, so sending five more than that must
    // drop exactly five.
    const int32_t room = Ring::kCapacity - Ring::kReserve;
    for (int32_t i = 0; i < room + 5; ++i) {
        adapter->GenerateMIDIEvent(i, bytes);
    }
    EXPECT_EQ(adapter->GetDroppedMIDICount(), 5);
    Channels(2, 2);
    TestMIDINode midiOut;
    context.midiOut = &midiOut;
    Render(kFrames);
    ASSERT_EQ(midiOut.posted.size(), size_t(room));
    // Each event's offset is its number, so the last packet shows which events were lost: the
    // newest ones, while those already queued were kept.
    EXPECT_EQ(midiOut.posted.back().timestamp, uint32_t(room - 1));
    midiOut.posted.clear();
    // The first block emptied the queue, so a second one must post nothing again.
    Render(kFrames);
    EXPECT_TRUE(midiOut.posted.empty());
}

TEST_F(AaxProcess, TheProcedureRunsEveryInstanceOfItsRangeAndSkipsEmptyOnes) {
    Make();
    Channels(2, 2);
    // The procedure is called directly here, so the buffer length that goes with the context is
    // set by hand.
    length = kFrames;
    context.bufferLength = &length;
    YAAXInstanceContext empty;
    void* nothing[1] = {nullptr};
    YAAXInstanceContext unset;
    unset.privateData = nothing;
    // The unusable entries come first: one without private data, one whose private data holds no
    // adapter, and a null pointer. Only a loop that skips them instead of stopping gets to the
    // real context. The end of the range is one past the last entry.
    void* const contexts[4] = {&empty, &unset, nullptr, &context};
    YAAXProcessCallback(contexts, contexts + 4);
    EXPECT_EQ(out[1][0], 0.25f);
}

}  // namespace

namespace {

// The outgoing cases (tests/hosts/common/OutgoingMIDICases.h) over the AAX
// adapter: packets posted to the host's MIDI node each render call.
struct AaxOutgoing : AaxProcess {
    using Ring = YHostEventRing<aax::MIDIPacket, YAudioPluginAAXAdapter::kMIDIOutCapacity>;
    // The shared suite is written without knowledge of the packet type. It sets and reads the
    // number that tells events apart through this pair, here kept in the timestamp.
    static void Stamp(aax::MIDIPacket& p, uint32_t n) { p.timestamp = n; }
    static uint32_t StampOf(const aax::MIDIPacket& p) { return p.timestamp; }
    void SetUp() override {
        AaxProcess::SetUp();
        Make();
        Channels(2, 2);
        // The node is a member, so the pointer in the context stays valid for the whole test.
        context.midiOut = &node;
    }
    void Send(int32_t offset, const uint8_t* bytes) { adapter->GenerateMIDIEvent(offset, bytes); }
    // The node is cleared first, so the result holds just what this one block sent. The first
    // three data bytes of each packet are compared.
    std::vector<lh::test::SentMIDI> Block() {
        node.posted.clear();
        Render(kFrames);
        std::vector<lh::test::SentMIDI> got;
        for (const aax::MIDIPacket& p : node.posted) {
            got.push_back({int32_t(p.timestamp), {p.data[0], p.data[1], p.data[2]}});
        }
        return got;
    }
    int32_t Dropped() { return adapter->GetDroppedMIDICount(); }
    int32_t Queued() { return adapter->GetQueuedMIDICount(); }
    TestMIDINode node;
};

}  // namespace

namespace lh::test {
// GoogleTest needs the instantiation in the namespace where the suite was registered. The fixture
// lives outside it, in the unnamed namespace at global scope, hence the leading colons.
INSTANTIATE_TYPED_TEST_SUITE_P(Aax, OutgoingMIDI, ::AaxOutgoing);
}  // namespace lh::test
