/*
 * Drives the VST3 adapter as a host would and checks its result codes, the state of the plug-in
 * behind it and the samples it plays. Make() leaves an initialized adapter in the fixture; a test
 * needing another one calls terminate(), then release(), then clears the pointer before building
 * again. New buses are given in a host's order: processing off, component off, arrangement,
 * component on, processing on. Latency reports pass a restart guard: while it is not zero they are
 * kept back, and a later setActive() sends them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/hosts/common/HostRateCases.h"
#include "tests/hosts/common/SetupWatchPlugin.h"
#include "tests/hosts/vst3/Vst3Fixture.h"

namespace {

namespace vst = lh::vst3;
using lh::test::MockApplication;
using lh::test::MockStream;
using lh::test::Vst3Instance;

TEST_F(Vst3Instance, AnswersEveryFaceOfOneObjectAndRefusesTheConnectionPoint) {
    Make();
    struct Case {
        const char* name;
        vst::Iid iid;
        vst::tresult result;
    };
    const Case cases[] = {
        {"FUnknown", vst::FUnknown::kIid, vst::kResultOk},
        {"IPluginBase", vst::IPluginBase::kIid, vst::kResultOk},
        {"IComponent", vst::IComponent::kIid, vst::kResultOk},
        {"IAudioProcessor", vst::IAudioProcessor::kIid, vst::kResultOk},
        {"IEditController", vst::IEditController::kIid, vst::kResultOk},
        {"IEditController2", vst::IEditController2::kIid, vst::kResultOk},
        {"IMidiMapping", vst::IMidiMapping::kIid, vst::kResultOk},
        {"IUnitInfo", vst::IUnitInfo::kIid, vst::kResultOk},
        {"IInfoListener", vst::IInfoListener::kIid, vst::kResultOk},
        {"IConnectionPoint", vst::kIConnectionPointIid, vst::kNoInterface},
        {"IPlugView", vst::IPlugView::kIid, vst::kNoInterface},
        {"IPluginFactory", vst::IPluginFactory::kIid, vst::kNoInterface},
    };
    // Pins the number itself, since the table compares by name and would still pass if the
    // constant changed.
    EXPECT_EQ(vst::kNoInterface, -1);
    for (const Case& c : cases) {
        // Starts out non-null so that a refused query passes only if the adapter writes null
        // itself; a host may look at the pointer instead of the result.
        void* face = reinterpret_cast<void*>(1);
        // Asked through a face other than the one handed out first.
        EXPECT_EQ(static_cast<vst::IEditController*>(adapter)->queryInterface(c.iid.bytes, &face), c.result) << c.name;
        if (c.result != vst::kResultOk) {
            EXPECT_EQ(face, nullptr) << c.name;
            continue;
        }
        // The face's own table: its release reaches the shared count.
        auto* unknown = static_cast<vst::FUnknown*>(face);
        // The fixture holds one reference and the query took a second, so addRef gives 3 and the
        // two releases give 2 and 1. Each pass thus ends where it began, and a face with a count
        // of its own would show other numbers.
        EXPECT_EQ(unknown->addRef(), 3u) << c.name;
        EXPECT_EQ(unknown->release(), 2u) << c.name;
        EXPECT_EQ(unknown->release(), 1u) << c.name;
    }
    auto* controller = static_cast<vst::IEditController*>(adapter);
    void* face = nullptr;
    ASSERT_EQ(controller->queryInterface(vst::IMidiMapping::kIid.bytes, &face), vst::kResultOk);
    vst::ParamID id = 0;
    // Controller 7 on bus 0, channel 0 is parameter 10007. Calling through the returned pointer
    // also checks that it points at this face's own method table; with another face's pointer the
    // call would land in some other method.
    EXPECT_EQ(static_cast<vst::IMidiMapping*>(face)->getMidiControllerAssignment(0, 0, 7, id), vst::kResultOk);
    EXPECT_EQ(id, 10007u);
    static_cast<vst::IMidiMapping*>(face)->release();
}

TEST_F(Vst3Instance, ASecondInitializeChangesNothingAndAFailedOneCanBeRepeated) {
    Make();
    const int32_t count = adapter->getParameterCount();
    EXPECT_EQ(static_cast<vst::IEditController*>(adapter)->initialize(&application), vst::kResultOk);
    EXPECT_EQ(adapter->getParameterCount(), count);
    EXPECT_EQ(lh::test::Wide(adapter->GetHostName()), u"Mock Host");

    // A fresh instance whose host throws while asked for its name.
    adapter->terminate();
    adapter->release();
    adapter = nullptr;
    vst::FUnknown* unknown = YVST3DispatchCreateInstance(nullptr, "Lanternhall", "Reverb");
    // The adapter inherits FUnknown by several faces, so a direct cast down would be ambiguous.
    // Going by way of IAudioProcessor is valid only while the creating function returns that
    // face's FUnknown.
    adapter = static_cast<YAudioPluginVST3Adapter*>(static_cast<vst::IAudioProcessor*>(unknown));
    MockApplication faulty;
    faulty.throwOnQuery = true;
    // The mock throws from queryInterface. The exception has to stop inside the adapter and come
    // back as a result code, and whatever was half done must not block the second try or double
    // its parameters.
    EXPECT_EQ(adapter->initialize(&faulty), vst::kResultFalse);
    EXPECT_EQ(adapter->initialize(&application), vst::kResultOk);
    EXPECT_EQ(adapter->getParameterCount(), count);
}

TEST_F(Vst3Instance, ReportsAudioAndEventBuses) {
    Make();
    EXPECT_EQ(adapter->getBusCount(vst::kAudio, vst::kInput), 1);
    EXPECT_EQ(adapter->getBusCount(vst::kAudio, vst::kOutput), 1);
    EXPECT_EQ(adapter->getBusCount(vst::kEvent, vst::kInput), 1);
    // Type 2 is neither audio nor event, and an unknown type counts no buses.
    EXPECT_EQ(adapter->getBusCount(2, vst::kInput), 0);
    vst::BusInfo info{};
    ASSERT_EQ(adapter->getBusInfo(vst::kAudio, vst::kInput, 0, info), vst::kResultOk);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, vst::kMain);
    EXPECT_EQ(info.flags, vst::kDefaultActive);
    EXPECT_EQ(std::u16string(info.name), u"In");
    ASSERT_EQ(adapter->getBusInfo(vst::kEvent, vst::kOutput, 0, info), vst::kResultOk);
    EXPECT_EQ(info.channelCount, 16);
    EXPECT_EQ(std::u16string(info.name), u"Midi Out");
    EXPECT_EQ(adapter->getBusInfo(vst::kAudio, vst::kInput, 1, info), vst::kResultFalse);
    EXPECT_EQ(adapter->activateBus(vst::kAudio, vst::kOutput, 3, 1), vst::kResultFalse);
}

TEST_F(Vst3Instance, AcceptsOnlyArrangementsThePluginCanProcess) {
    struct Case {
        const char* name;
        std::vector<vst::SpeakerArrangement> inputs;
        std::vector<vst::SpeakerArrangement> outputs;
        bool noInputBuses;
        vst::tresult result;
        // Channel counts expected after the call. A refused arrangement has to leave the starting
        // 2 and 2, even when only one side was at fault.
        int32_t hostIn, hostOut;
    };
    // An arrangement is a bit mask with one bit per speaker, so the channel count is the number of
    // set bits: 1u << 19 has one, 3 has two, 7 has three and 0 none.
    const vst::SpeakerArrangement mono = 1u << 19, stereo = 3, three = 7;
    const Case cases[] = {
        {"mono in, stereo out", {mono}, {stereo}, false, vst::kResultOk, 1, 2},
        {"three channels in", {three}, {stereo}, false, vst::kResultFalse, 2, 2},
        {"three channels out", {stereo}, {three}, false, vst::kResultFalse, 2, 2},
        {"empty input with input buses", {0}, {stereo}, false, vst::kResultFalse, 2, 2},
        {"empty input without input buses", {0}, {stereo}, true, vst::kResultOk, 0, 2},
        {"empty output", {stereo}, {0}, false, vst::kResultFalse, 2, 2},
    };
    for (const Case& c : cases) {
        // A new adapter for each case, so that the 2 and 2 after a refusal is the starting state
        // and not left from the case before.
        Make(c.noInputBuses ? &lh::test::MakeNoInputPlugin : nullptr);
        auto inputs = c.inputs;
        auto outputs = c.outputs;
        EXPECT_EQ(
            adapter->setBusArrangements(inputs.data(), int32_t(inputs.size()), outputs.data(), int32_t(outputs.size())),
            c.result)
            << c.name;
        EXPECT_EQ(adapter->GetInputChannelCount(), c.hostIn) << c.name;
        EXPECT_EQ(adapter->GetOutputChannelCount(), c.hostOut) << c.name;
        vst::SpeakerArrangement out = 0;
        ASSERT_EQ(adapter->getBusArrangement(vst::kOutput, 0, out), vst::kResultOk);
        // An accepted mask is read back as given, not only as a channel count; after a refusal the
        // stereo default still stands.
        EXPECT_EQ(out, c.result == vst::kResultOk ? outputs[0] : stereo) << c.name;
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

TEST_F(Vst3Instance, ReadsAStateInPiecesUntilAReadBringsNothing) {
    Make();
    MockStream stream;
    stream.bytes.assign(10000, 0x55);
    EXPECT_EQ(adapter->setState(&stream), vst::kInternalError);  // not a chunk of ours
    // 10000 bytes come as 4096 + 4096 + 1808. The short third read is not taken for the end, since
    // a stream may deliver less than asked; only the read of 0 ends the loop.
    EXPECT_EQ(stream.reads, (std::vector<int32_t>{4096, 4096, 1808, 0}));
}

TEST_F(Vst3Instance, StopsReadingAStateAtAFailedReadOrAtTheCap) {
    Make();
    MockStream failing;
    failing.bytes.assign(10000, 0x55);
    failing.failAfter = 1;  // the count of the failed read stays untouched
    EXPECT_EQ(adapter->setState(&failing), vst::kInternalError);
    // Only the first read is recorded, as the mock returns before recording a failed one. The
    // second must end the loop by its result code, because the mock leaves the count as it found
    // it.
    EXPECT_EQ(failing.reads.size(), 1u);

    MockStream endless;
    endless.endless = true;
    EXPECT_EQ(adapter->setState(&endless), vst::kInternalError);
    // Each read delivers a full piece, so this is the first number of reads whose total passes the
    // cap. With a cap of 10 and pieces of 4 the totals would be 4, 8, 12, and 10 / 4 + 1 gives
    // those 3 reads.
    EXPECT_EQ(int64_t(endless.reads.size()),
              YAudioPluginVST3Adapter::kMaxStateBytes / YAudioPluginVST3Adapter::kStateReadPiece + 1);
}

TEST_F(Vst3Instance, AStateGoesIntoAFreshInstanceAndComesBackBitExact) {
    Make();
    for (int32_t i = 0; i < N(); ++i) {
        // Index 0 gives 0.125 and index 14 gives exactly 1.0; later ones would go above 1, so the
        // expected values are read back below instead of computed.
        adapter->HandleParameterChange(vst::ParamID(i), 0, 0.125 + 0.0625 * i);
    }
    MockStream saved;
    ASSERT_EQ(adapter->getState(&saved), vst::kResultOk);
    ASSERT_FALSE(saved.bytes.empty());
    std::vector<double> values;
    for (int32_t i = 0; i < N(); ++i) {
        values.push_back(adapter->getParamNormalized(vst::ParamID(i)));
    }
    adapter->terminate();
    adapter->release();
    adapter = nullptr;

    Make();
    // No rewind is needed: the mock appends on write and moves its position only on read, so
    // reading starts at byte 0.
    ASSERT_EQ(adapter->setState(&saved), vst::kResultOk);
    for (int32_t i = 0; i < N(); ++i) {
        EXPECT_EQ(adapter->getParamNormalized(vst::ParamID(i)), values[size_t(i)]) << i;
    }
    MockStream again;
    // The first save went through the adapter itself, this one goes through the controller face;
    // both must write the same bytes.
    ASSERT_EQ(static_cast<vst::IEditController*>(adapter)->getState(&again), vst::kResultOk);
    EXPECT_EQ(again.bytes, saved.bytes);
}

TEST_F(Vst3Instance, SetsUpProcessingFromTheHostsRecord) {
    Make();
    vst::ProcessSetup setup{vst::kOffline, vst::kSample32, 512, 100.0};
    const double rate = Plugin().GetSampleRate();
    // A rate of 100.0 is not taken, yet the call succeeds and the offline mode is. The 100.1 below
    // is taken, so the limit lies between them.
    EXPECT_EQ(adapter->setupProcessing(setup), vst::kResultOk);
    EXPECT_EQ(Plugin().GetSampleRate(), rate);
    EXPECT_TRUE(Plugin().IsOffline());
    setup = {vst::kRealtime, vst::kSample32, 512, 100.1};
    EXPECT_EQ(adapter->setupProcessing(setup), vst::kResultOk);
    EXPECT_EQ(Plugin().GetSampleRate(), 100.1);
    EXPECT_FALSE(Plugin().IsOffline());
    setup = {vst::kOffline, vst::kSample64, 512, 96000.0};
    // 64-bit samples turn down the whole record: neither its rate nor its mode may reach the
    // plug-in.
    EXPECT_EQ(adapter->setupProcessing(setup), vst::kResultFalse);
    EXPECT_EQ(Plugin().GetSampleRate(), 100.1);
    EXPECT_FALSE(Plugin().IsOffline());
}

// A rate not finite or past ten times 384 kHz is refused to the host and
// the plug-in keeps its rate; the offline flag is still taken, and the
// plug-in set up under it.
TEST_F(Vst3Instance, RatesNotFiniteOrFarPastTheLargestAreRefused) {
    Make(&lh::test::MakeSetupWatchPlugin);
    auto& watch = static_cast<lh::test::SetupWatchPlugin&>(Plugin());
    for (const lh::test::HostRateCase& c : lh::test::kHostRateCases) {
        const double before = Plugin().GetSampleRate();
        vst::ProcessSetup setup{vst::kOffline, vst::kSample32, 512, c.rate};
        EXPECT_EQ(adapter->setupProcessing(setup), c.taken ? vst::kResultOk : vst::kResultFalse) << c.rate;
        EXPECT_EQ(Plugin().GetSampleRate(), c.taken ? c.rate : before) << c.rate;
        EXPECT_TRUE(Plugin().IsOffline());
        EXPECT_TRUE(watch.offlineAtLastSetup) << c.rate;
        // Back to realtime at 48000, so that the offline flag seen in the next case comes from its
        // own call and the rate a refusal must keep is known.
        setup = {vst::kRealtime, vst::kSample32, 512, 48000.0};
        ASSERT_EQ(adapter->setupProcessing(setup), vst::kResultOk);
    }
}

TEST_F(Vst3Instance, AHostRestartingInsideSetActiveIsNotAnsweredWithASecondRestart) {
    Make();
    int inner = 0;
    handler.onRestart = [&] {
        ++inner;
        // Runs while restartComponent is still on the stack. If this setActive sent a restart of
        // its own, the callback would be entered again, which the count of 1 rules out.
        EXPECT_EQ(adapter->setActive(1), vst::kResultOk);
    };
    // Outside the guard the report reaches the host, whose setActive only
    // records the state.
    adapter->ReportLatency(7);
    EXPECT_EQ(handler.restarts, std::vector<int32_t>{vst::kLatencyChanged});
    EXPECT_EQ(inner, 1);
    EXPECT_TRUE(adapter->IsActive());
    EXPECT_EQ(adapter->RestartGuard().load(), 0);
}

// The stand-in serving one or two channels, as many as its buses have.
class MonoOrStereoPlugin : public YStandInPlugin {
public:
    explicit MonoOrStereoPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {
        // Lets a mono set-up bring GetChannelCount() down to 1, which the tests below rely on.
        Options().minChannels = 1;
    }
    // Halves the input so that three outcomes can be told apart: an input of 0.5 gives 0.25 when
    // processed, 0.5 when passed through and 0 when left silent. A missing input plays as silence
    // and a missing output is skipped.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        for (int32_t c = 0; c < GetChannelCount(); ++c) {
            if (outputs[c] != nullptr) {
                for (int32_t i = 0; i < frames; ++i) {
                    outputs[c][i] = inputs != nullptr && inputs[c] != nullptr ? 0.5f * inputs[c][i] : 0.0f;
                }
            }
        }
    }
};

YAudioPlugin* MakeMonoOrStereoPlugin(const YPluginCreationContext& context) { return new MonoOrStereoPlugin(context); }

// A host answering a latency change by switching the component off, giving
// new buses and switching it on again, all inside its restart callback,
// then switching processing on: the plug-in is set up for the new buses by
// then and plays on them, and nothing is left owed for a later set-up call
// to make (which would reset the plug-in in the middle of playing).
// Without new buses the activation changes nothing, and still nothing is
// owed.
TEST_F(Vst3Instance, AnActivationInsideARestartSetsThePluginUpForItsBuses) {
    for (const bool newBuses : {true, false}) {
        SCOPED_TRACE(newBuses ? "new buses" : "the same buses");
        Make(&MakeMonoOrStereoPlugin);
        Start(48000.0, 256);
        ASSERT_EQ(Plugin().GetChannelCount(), 2);
        adapter->setProcessing(0);
        handler.onRestart = [&] {
            adapter->setActive(0);
            if (newBuses) {
                vst::SpeakerArrangement mono = 1;
                EXPECT_EQ(adapter->setBusArrangements(&mono, 1, &mono, 1), vst::kResultOk);
            }
            adapter->setActive(1);
        };
        adapter->ReportLatency(7);
        // Cleared so that a later restart cannot run the switching again once the sequence is
        // over.
        handler.onRestart = nullptr;
        adapter->setProcessing(1);
        EXPECT_EQ(Plugin().GetChannelCount(), newBuses ? 1 : 2);
        EXPECT_FALSE(adapter->IsConfigurationOwed());
        EXPECT_EQ(adapter->RestartGuard().load(), 0);
        lh::test::MockBlock block(64);
        block.inBus.numChannels = newBuses ? 1 : 2;
        block.outBus.numChannels = newBuses ? 1 : 2;
        std::fill(block.in[0].begin(), block.in[0].end(), 0.5f);
        adapter->process(block.data);
        EXPECT_EQ(block.out[0], std::vector<float>(64, 0.25f));
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

// Blocks on either road (host events to hand over or none) after a set-up
// of the buses the plug-in starts with and after one that gives it fewer
// channels: every block plays on the buses of the set-up before it, none
// passes its input through as if an earlier block's layout were still the
// plug-in's.
TEST_F(Vst3Instance, BlocksPlayOnTheBusesOfEachSetUpBetweenThem) {
    Make(&MakeMonoOrStereoPlugin);
    Start(48000.0, 256);
    const vst::SpeakerArrangement mono = 1, stereo = 3;
    for (const vst::SpeakerArrangement buses : {stereo, mono}) {
        const int32_t channels = buses == mono ? 1 : 2;
        SCOPED_TRACE(channels);
        adapter->setProcessing(0);
        adapter->setActive(0);
        vst::SpeakerArrangement in = buses, out = buses;
        ASSERT_EQ(adapter->setBusArrangements(&in, 1, &out, 1), vst::kResultOk);
        adapter->setActive(1);
        adapter->setProcessing(1);
        ASSERT_EQ(Plugin().GetChannelCount(), channels);
        // Without, with and again without events, so that each road also follows the other under
        // the same set-up.
        for (const bool events : {false, true, false}) {
            lh::test::MockBlock block(64);
            block.inBus.numChannels = channels;
            block.outBus.numChannels = channels;
            std::fill(block.in[0].begin(), block.in[0].end(), 0.5f);
            std::fill(block.in[1].begin(), block.in[1].end(), 0.5f);
            lh::test::MockEvents list;
            if (events) {
                // ProcessBasicPlugin pays no heed to notes, so the same 0.25 is due on both roads.
                vst::Event note{};
                note.type = vst::Event::kNoteOnEvent;
                note.noteOn.pitch = 60;
                note.noteOn.velocity = 0.5f;
                list.events.push_back(note);
                block.data.inputEvents = &list;
            }
            adapter->process(block.data);
            EXPECT_EQ(block.out[0], std::vector<float>(64, 0.25f)) << (events ? "with events" : "without");
            if (channels == 2) {
                EXPECT_EQ(block.out[1], std::vector<float>(64, 0.25f)) << (events ? "with events" : "without");
            }
        }
    }
}

// A host that stops processing and starts it again with no other call, the
// plug-in asleep after a long silence or sounding: the first block after
// plays its input at once (asleep, it wakes within that block), and
// nothing is left owed.
TEST_F(Vst3Instance, ProcessingStoppedAndStartedAgainPlaysOn) {
    for (const bool asleep : {true, false}) {
        SCOPED_TRACE(asleep ? "asleep" : "sounding");
        Make();
        Start(48000.0, 512);
        // 200 blocks of 512 frames are 102400 frames, a little over two seconds at 48000, long
        // enough for the plug-in to fall asleep on silence.
        for (int32_t block = 0; block < 200; ++block) {
            lh::test::MockBlock quiet(512);
            if (!asleep) {
                std::fill(quiet.in[0].begin(), quiet.in[0].end(), 0.25f);
                std::fill(quiet.in[1].begin(), quiet.in[1].end(), 0.25f);
            }
            adapter->process(quiet.data);
        }
        ASSERT_EQ(Plugin().IsAsleep(), asleep);
        adapter->setProcessing(0);
        adapter->setProcessing(1);
        EXPECT_FALSE(adapter->IsConfigurationOwed());
        lh::test::MockBlock block(512);
        std::fill(block.in[0].begin(), block.in[0].end(), 0.5f);
        // The opposite sign shows up channels that are swapped or copied from one another.
        std::fill(block.in[1].begin(), block.in[1].end(), -0.5f);
        adapter->process(block.data);
        EXPECT_EQ(block.out[0], block.in[0]);
        EXPECT_EQ(block.out[1], block.in[1]);
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

TEST_F(Vst3Instance, ALatencyReportedUnderTheGuardIsSentAfterItsRelease) {
    Make();
    handler.restarts.clear();
    adapter->RestartGuard().store(1);
    adapter->ReportLatency(9);
    EXPECT_TRUE(handler.restarts.empty());
    EXPECT_TRUE(adapter->IsLatencyPending());
    adapter->RestartGuard().store(0);
    // setProcessing may come on the audio thread: it never calls the host.
    adapter->setProcessing(1);
    adapter->setProcessing(0);
    EXPECT_TRUE(handler.restarts.empty());
    // Unlike setProcessing, this call may reach the host: it sends the one report kept back and
    // clears the pending mark.
    adapter->setActive(1);
    EXPECT_EQ(handler.restarts, std::vector<int32_t>{vst::kLatencyChanged});
    EXPECT_FALSE(adapter->IsLatencyPending());
    // The restart flag carries no number, so a host asks afterwards; the answer is compared with
    // the plug-in's own total, not with the 9 reported.
    EXPECT_EQ(adapter->getLatencySamples(), uint32_t(Plugin().GetTotalLatency()));
}

}  // namespace
