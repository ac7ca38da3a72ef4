#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/YHostRoad.h"
#include "hosts/common/YStandInPlugin.h"
#include "platform/Errors.h"
#include "plugin/core/YAudioPlugin.h"
#include "tests/hosts/common/HostRateCases.h"
#include "tests/hosts/common/SetupWatchPlugin.h"
#include "tests/hosts/common/NamingPlugin.h"
#include "tests/hosts/common/RenamingPlugin.h"
#include "tests/hosts/common/SettlingPlugin.h"
#include "tests/hosts/common/SetupHolder.h"
#include "tests/hosts/common/WatchedBlockPlugin.h"
#include "tests/hosts/vst2/MockHost.h"
#include "tests/support/Patience.h"

namespace {

namespace vst = lh::vst2;
using lh::test::MockHost;
using lh::test::MockInstance;

TEST(Vst2Dispatcher, AnswersTheFixedRequests) {
    MockHost host;
    MockInstance plugin(host);
    ASSERT_NE(plugin.effect, nullptr);
    struct Case {
        int32_t opcode;
        intptr_t value;
        intptr_t expected;
    } cases[] = {
        {vst::effIdentify, 0, vst::FourCC('N', 'v', 'E', 'f')},
        {vst::effGetProgram, 0, 0},
        {vst::effCanBeAutomated, 0, 1},
        {vst::effGetVstVersion, 0, 2400},
        {vst::effGetCurrentMidiProgram, 0, -1},
        {vst::effSetTotalSampleToProcess, 12345, 12345},
        {vst::effGetVendorVersion, 0, 0x20900},
        {vst::effGetPlugCategory, 0, 0},  // an effect with inputs is no synth
        {vst::effSetBypass, 1, 0},
        {vst::effGetTailSize, 0, 0},
        {vst::effString2Parameter, 0, 0},
        {vst::effSetProcessPrecision, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin.Dispatch(c.opcode, 0, c.value), c.expected) << "opcode " << c.opcode;
    }
    EXPECT_EQ(plugin.effect->magic, vst::kEffectMagic);
    EXPECT_EQ(plugin.effect->uniqueID, 0x4C6E486C);
    EXPECT_EQ(plugin.effect->flags & vst::kFlagHasEditor, 0);  // no editor until the GUI exists
    EXPECT_NE(plugin.effect->flags & vst::kFlagCanReplacing, 0);
    EXPECT_NE(plugin.effect->flags & vst::kFlagProgramChunks, 0);
    EXPECT_EQ(plugin.effect->numInputs, 2);
    EXPECT_EQ(plugin.effect->numOutputs, 2);
}

// Every request number with a zeroed record behind the pointer: none may
// crash or write past the record.
TEST(Vst2Dispatcher, SweepsEveryOpcodeSafely) {
    MockHost host;
    MockInstance plugin(host);
    for (int32_t opcode = 0; opcode < 100; ++opcode) {
        if (opcode == vst::effClose || opcode == vst::effSetSpeakerArrangement || opcode == vst::effSetChunk) {
            continue;  // closing ends the instance; these two read what value and ptr point at
        }
        alignas(16) std::vector<uint8_t> record(4096, 0);
        plugin.Dispatch(opcode, 0, 0, record.data(), 44100.0f);
        plugin.Dispatch(opcode, -1, 0, nullptr, 0.0f);
    }
    EXPECT_EQ(plugin.Dispatch(vst::effIdentify), vst::kIdentifyAnswer);
}

TEST(Vst2Dispatcher, CanDoAnswersFromItsTable) {
    MockHost host;
    MockInstance plugin(host);
    struct Case {
        const char* text;
        intptr_t expected;
    } cases[] = {{"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstMidiEvents", 1},
                 {"midiProgramNames", 1}, {"plugAsChannelInsert", 1}, {"canMono", 1},
                 {"plugAsSend", 1},       {"receiveVstTimeInfo", 1},  {"bypass", -1},
                 {"offline", 0},          {"ReceiveVstEvents", 0},    {"", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(plugin.Dispatch(vst::effCanDo, 0, 0, const_cast<char*>(c.text)), c.expected) << c.text;
    }
}

TEST(Vst2Dispatcher, IdentityTextsStayInTheirBuffers) {
    MockHost host;
    MockInstance plugin(host);
    struct Case {
        int32_t opcode;
        int32_t bytes;
        const char* expected;
    } cases[] = {{vst::effGetEffectName, vst::kEffectNameBytes, "Lanternhall"},
                 {vst::effGetVendorString, vst::kVendorStringBytes, "Veltrane"},
                 {vst::effGetProductString, vst::kProductStringBytes, "Lanternhall"},
                 {vst::effGetProgramName, vst::kProgramNameBytes, "Stand-in"}};  // the part behind "~"
    for (const Case& c : cases) {
        char text[256];
        std::memset(text, 0x7F, sizeof(text));
        plugin.Dispatch(c.opcode, 0, 0, text);
        EXPECT_STREQ(text, c.expected);
        EXPECT_EQ(text[c.bytes], 0x7F) << "opcode " << c.opcode;
    }
}

TEST(Vst2Parameters, TextsAreBoundedAndOutOfRangeReadsAreNeutral) {
    MockHost host;
    MockInstance plugin(host);
    const int32_t longName = plugin.FindParameter("EarlyReflectionLevelLeft");
    ASSERT_GE(longName, 0) << "the long name is shortened to 24 characters";
    for (int32_t opcode : {vst::effGetParamName, vst::effGetParamDisplay, vst::effGetParamLabel}) {
        for (int32_t index = 0; index < plugin.effect->numParams; ++index) {
            char text[256];
            std::memset(text, 0x7F, sizeof(text));
            plugin.Dispatch(opcode, index, 0, text);
            EXPECT_NE(std::memchr(text, 0, YAudioPluginVSTAdapter::kParameterTextLimit + 1), nullptr);
            EXPECT_EQ(text[YAudioPluginVSTAdapter::kParameterTextLimit + 1], 0x7F);
        }
        char text[8] = {'x', 0};
        plugin.Dispatch(opcode, -1, 0, text);
        EXPECT_STREQ(text, "");
        plugin.Dispatch(opcode, plugin.effect->numParams, 0, text);
        EXPECT_STREQ(text, "");
    }
    EXPECT_EQ(plugin.effect->getParameter(plugin.effect, -1), 0.0f);
    EXPECT_EQ(plugin.effect->getParameter(plugin.effect, plugin.effect->numParams), 0.0f);
}

TEST(Vst2Parameters, HostValuesAreClampedAndEchoesIgnored) {
    MockHost host;
    MockInstance plugin(host);
    const int32_t mix = plugin.FindParameter("Mix");
    ASSERT_GE(mix, 0);
    plugin.effect->setParameter(plugin.effect, mix, 1.5f);
    EXPECT_EQ(plugin.effect->getParameter(plugin.effect, mix), 1.0f);
    plugin.effect->setParameter(plugin.effect, mix, 0.25f);
    EXPECT_EQ(plugin.effect->getParameter(plugin.effect, mix), 0.25f);
    // While the plug-in sends a value, the host's echo is ignored.
    YAudioPlugin& core = *plugin.adapter->GetPlugin();
    core.BeginNoEcho();
    plugin.effect->setParameter(plugin.effect, mix, 0.75f);
    core.EndNoEcho();
    EXPECT_EQ(plugin.effect->getParameter(plugin.effect, mix), 0.25f);
    // A value the plug-in edits reaches the host as automation.
    plugin.adapter->PerformEdit(mix, 0.5);
    ASSERT_EQ(host.automated.size(), 1u);
    EXPECT_EQ(host.automated[0], std::make_pair(mix, 0.5f));
    EXPECT_FALSE(lh::hosts::EchoSuppressed(core));
}

// What a host reads of a parameter: value, name, display and label.
struct HostView {
    float value = -1.0f;
    std::string name, display, label;
    bool operator==(const HostView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const HostView& view) {
    return out << view.value << " \"" << view.name << "\" \"" << view.display << "\" \"" << view.label << "\"";
}

HostView ReadView(MockInstance& plugin, int32_t index) {
    HostView view;
    char text[64] = {};
    view.value = plugin.effect->getParameter(plugin.effect, index);
    plugin.Dispatch(vst::effGetParamName, index, 0, text);
    view.name = text;
    plugin.Dispatch(vst::effGetParamDisplay, index, 0, text);
    view.display = text;
    plugin.Dispatch(vst::effGetParamLabel, index, 0, text);
    view.label = text;
    return view;
}

// The same read from another thread while this one holds the parameter
// lock, as a block does for its length; then, still held, during() (a
// host's call meanwhile).
template <class During>
HostView ReadWhileBusy(MockInstance& plugin, int32_t index, During&& during) {
    YLockable& lock = plugin.adapter->GetPlugin()->ParameterLock();
    HostView busy;
    std::thread holder([&] {
        lock.Lock(true, true, false);
        std::thread reader([&] {
            busy = ReadView(plugin, index);
            during();
        });
        reader.join();
        lock.Unlock(true);
    });
    holder.join();
    return busy;
}

// One tick, driven by the host's idle time; false when none came.
bool TickOnce(MockInstance& plugin) {
    const uint64_t ticks = plugin.adapter->Tick().GetTickCount();
    for (const lh::test::Deadline deadline; !deadline.Passed() && plugin.adapter->Tick().GetTickCount() == ticks;) {
        plugin.adapter->Tick().OnHostIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return plugin.adapter->Tick().GetTickCount() > ticks;
}

// While another thread holds the parameter lock a host's reads answer at
// once with what the parameter last showed, never 0 or empty texts: as
// created, after a state load, after reads that found the lock free. A
// value the host sets meanwhile is read back as set, and once the tick has
// run its display too.
TEST(Vst2Parameters, ABusyParameterLockGivesTheLastValueAndTextsAtOnce) {
    MockHost host;
    std::vector<uint8_t> state;
    {
        MockInstance saved(host);
        saved.effect->setParameter(saved.effect, saved.FindParameter("Mix"), 0.375f);
        void* data = nullptr;
        const intptr_t size = saved.Dispatch(vst::effGetChunk, 0, 0, &data);
        state.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
    struct Case {
        const char* name;
        void (*before)(MockInstance&, int32_t mix, std::vector<uint8_t>& state);
        float setWhileBusy;  // < 0: none
    };
    const Case cases[] = {
        {"as created", [](MockInstance&, int32_t, std::vector<uint8_t>&) {}, -1.0f},
        {"after a state load",
         [](MockInstance& p, int32_t, std::vector<uint8_t>& bytes) {
             ASSERT_EQ(p.Dispatch(vst::effSetChunk, 0, intptr_t(bytes.size()), bytes.data()), 1);
         },
         -1.0f},
        {"after a value set and read with the lock free",
         [](MockInstance& p, int32_t mix, std::vector<uint8_t>&) {
             p.effect->setParameter(p.effect, mix, 0.5f);
             ReadView(p, mix);
         },
         -1.0f},
        {"a value set while the lock is busy", [](MockInstance&, int32_t, std::vector<uint8_t>&) {}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockInstance plugin(host);
        const int32_t mix = plugin.FindParameter("Mix");
        c.before(plugin, mix, state);
        float setRead = -1.0f;
        HostView busy = ReadWhileBusy(plugin, mix, [&] {
            if (c.setWhileBusy >= 0.0f) {
                plugin.effect->setParameter(plugin.effect, mix, c.setWhileBusy);
                setRead = plugin.effect->getParameter(plugin.effect, mix);
            }
        });
        if (c.setWhileBusy >= 0.0f) {
            EXPECT_EQ(setRead, c.setWhileBusy);
            // The next block applies the kept value, the tick (driven by
            // the host's idle time here) makes its text.
            plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
            plugin.Dispatch(vst::effMainsChanged, 0, 1);
            std::vector<float> in(64, 0.25f), out(128);
            float* inputs[2] = {in.data(), in.data()};
            float* outputs[2] = {out.data(), out.data() + 64};
            plugin.effect->processReplacing(plugin.effect, inputs, outputs, 64);
            ASSERT_TRUE(TickOnce(plugin));
            busy = ReadWhileBusy(plugin, mix, [] {});
            EXPECT_EQ(busy.value, c.setWhileBusy);
        }
        EXPECT_FALSE(busy.name.empty());
        EXPECT_FALSE(busy.display.empty());
        EXPECT_EQ(busy, ReadView(plugin, mix));
    }
}

// A value the plug-in moves itself (as a Mode or a load's next block does)
// reaches reads made while the lock is busy through the blocks after them,
// with no tick to bring it: blocks with the host's MIDI and blocks without.
TEST(Vst2Parameters, AValueThePluginMovesReachesBusyReadsThroughTheNextBlocks) {
    for (const bool withMIDI : {false, true}) {
        SCOPED_TRACE(withMIDI ? "blocks with MIDI" : "blocks without MIDI");
        MockHost host;
        MockInstance plugin(host);
        plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        plugin.Dispatch(vst::effMainsChanged, 0, 1);
        std::vector<float> in(64, 0.25f), out(128);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out.data(), out.data() + 64};
        vst::VstMidiEvent note{};
        note.type = vst::kEventMidi;
        note.byteSize = sizeof(vst::VstMidiEvent);
        note.midiData[0] = 0x90;
        note.midiData[1] = 60;
        note.midiData[2] = 100;
        std::vector<uint8_t> bytes(vst::EventListBytes(1));
        auto* list = reinterpret_cast<vst::VstEvents*>(bytes.data());
        list->numEvents = 1;
        reinterpret_cast<vst::VstEvent**>(bytes.data() + offsetof(vst::VstEvents, events))[0] =
            reinterpret_cast<vst::VstEvent*>(&note);
        const auto block = [&] {
            if (withMIDI) {
                plugin.Dispatch(vst::effProcessEvents, 0, 0, list);
            }
            plugin.effect->processReplacing(plugin.effect, inputs, outputs, 64);
        };
        block();
        const int32_t mix = plugin.FindParameter("Mix");
        YAudioPlugin& core = *plugin.adapter->GetPlugin();
        // Straight into the plug-in, past the adapter, as its own changes go.
        lh::hosts::SetParameterFromHost(core, lh::hosts::kNoOffset, mix, 0.3);
        ReadWhileBusy(plugin, mix, [] {});
        block();
        const HostView busy = ReadWhileBusy(plugin, mix, [] {});
        EXPECT_EQ(busy.value, float(core.GetParameter(mix).item->GetNormalized()));
    }
}

// The stand-in with a stepped parameter: five voices, 0 to 4.
class SteppedPlugin : public YStandInPlugin {
public:
    explicit SteppedPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {}
    ~SteppedPlugin() override { ClearParameters(); }
    void CreateParameters() override {
        YStandInPlugin::CreateParameters();
        voices.Define(this, YString::Literal("Voices"), YString(), YString());
    }
    YIntParameterItem voices{2, 0, 4};
};

YAudioPlugin* MakeSteppedPlugin(const YPluginCreationContext& context) { return new SteppedPlugin(context); }

// A value a host sets with the lock free is read back while it is busy as
// the item took it, as a read with the lock free gives it: a stepped
// parameter's rounded position, not the host's own.
TEST(Vst2Parameters, AValueTakenAtOnceIsReadBackWhileBusyAsTheItemTookIt) {
    struct Case {
        const char* parameter;
        float set;
        float taken;
    };
    const Case cases[] = {
        {"Voices", 0.3f, 0.25f},  // to the nearest step
        {"Voices", 0.55f, 0.5f},  // rounds to the value it had
        {"Voices", 1.0f, 1.0f},
        {"Mix", 0.3f, 0.3f},  // continuous: as set
    };
    MockHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " " + std::to_string(c.set));
        MockInstance plugin(host, false, &MakeSteppedPlugin);
        const int32_t index = plugin.FindParameter(c.parameter);
        ASSERT_GE(index, 0);
        plugin.effect->setParameter(plugin.effect, index, c.set);
        const HostView busy = ReadWhileBusy(plugin, index, [] {});
        EXPECT_EQ(busy.value, c.taken);
        EXPECT_EQ(busy.value, plugin.effect->getParameter(plugin.effect, index));
    }
}

// A renaming whose own refresh found the parameter lock busy reaches reads
// made while the lock is busy again by the next tick, without a read ever
// finding it free.
TEST(Vst2Parameters, ARenamingMetByABusyLockReachesBusyReadsByTheNextTick) {
    MockHost host;
    MockInstance plugin(host, false, &lh::test::MakeRenamingPlugin);
    auto& renaming = static_cast<lh::test::RenamingPlugin&>(*plugin.adapter->GetPlugin());
    const int32_t tone = plugin.FindParameter(lh::test::RenamingPlugin::kShort);
    ASSERT_GE(tone, 0);
    renaming.renamed.longName = true;
    ReadWhileBusy(plugin, tone, [&] { plugin.adapter->UpdateParameterNames(); });
    ASSERT_TRUE(TickOnce(plugin));
    const HostView busy = ReadWhileBusy(plugin, tone, [] {});
    const HostView free = ReadView(plugin, tone);
    ASSERT_NE(free.name, lh::test::RenamingPlugin::kShort);
    EXPECT_EQ(busy, free);
}

// A load whose values become final in the next block, and host reads while
// blocks hold the lock: after the first block that ran, every value reads
// as the plug-in holds it, with no tick between and no read finding the
// lock free (while loads follow each other few blocks get their hold).
// An instance running blocks of 64 sounding frames (a silent block may find
// the plug-in asleep), with the chunk it saved after its first block.
struct SoundingInstance {
    explicit SoundingInstance(lh::hosts::ProductFactory factory) : plugin(host, false, factory) {
        plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        plugin.Dispatch(vst::effMainsChanged, 0, 1);
        Block();
        void* data = nullptr;
        const intptr_t size = plugin.Dispatch(vst::effGetChunk, 0, 0, &data);
        if (size > 0) {
            state.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        }
    }
    void Block() { plugin.effect->processReplacing(plugin.effect, inputs, outputs, 64); }
    bool Load() { return plugin.Dispatch(vst::effSetChunk, 0, intptr_t(state.size()), state.data()) == 1; }

    MockHost host;
    MockInstance plugin;
    std::vector<float> in = std::vector<float>(64, 0.25f);
    std::vector<float> out = std::vector<float>(128);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data() + 64};
    std::vector<uint8_t> state;
};

TEST(Vst2Parameters, AfterALoadTheFirstBlockThatRunsBringsEveryValueToBusyReads) {
    SoundingInstance running(&lh::test::MakeSettlingPlugin);
    MockInstance& plugin = running.plugin;
    ASSERT_FALSE(running.state.empty());
    YAudioPlugin& p = *plugin.adapter->GetPlugin();
    const int32_t n = p.GetHostParameterCount();
    ASSERT_GT(n, 3 * 8);
    ASSERT_TRUE(running.Load());
    running.Block();
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const float held = float(p.GetParameter(i).item->GetNormalized());
        ASSERT_EQ(held, float(lh::test::SettlingPlugin::SettledValue(i, n)));
        EXPECT_EQ(ReadWhileBusy(plugin, i, [] {}).value, held);
    }
}

// A value the host sets while a set-up holds the plug-in is kept for the
// next block that holds it, which takes it at its start; a chunk load
// between leaves the plug-in on the load's values until then. Reads made
// while that block runs (they find the parameter lock busy) answer the
// value the plug-in holds in the block, not the load's it replaced.
TEST(Vst2Parameters, ReadsDuringTheBlockThatTakesAKeptValueAnswerIt) {
    SoundingInstance running(&lh::test::MakeWatchedBlockPlugin);
    MockInstance& plugin = running.plugin;
    ASSERT_FALSE(running.state.empty());
    auto& watched = static_cast<lh::test::WatchedBlockPlugin&>(*plugin.adapter->GetPlugin());
    const int32_t mix = plugin.FindParameter("Mix");
    ASSERT_GE(mix, 0);
    struct Case {
        const char* name;
        bool kept;  // set while a set-up holds the plug-in
        bool load;  // then a chunk load
        float value;
    };
    const Case cases[] = {
        {"a kept value", true, false, 0.875f},
        {"a kept value, then a load", true, true, 0.125f},
        {"a load alone", false, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kept) {
            lh::test::SetupHolder holder(watched);
            plugin.effect->setParameter(plugin.effect, mix, c.value);
        }
        if (c.load) {
            ASSERT_TRUE(running.Load());
        }
        float held = -1.0f;
        float read = -1.0f;
        watched.duringBlock = [&] {
            held = float(watched.GetParameter(mix).item->GetNormalized());
            std::thread([&] { read = plugin.effect->getParameter(plugin.effect, mix); }).join();
        };
        running.Block();
        watched.duringBlock = nullptr;
        if (c.kept) {
            EXPECT_EQ(held, c.value) << "the kept value was not taken at the block's start";
        }
        EXPECT_EQ(read, held);
        EXPECT_EQ(plugin.effect->getParameter(plugin.effect, mix), held);
    }
}

// A value kept while a set-up held the plug-in, then a chunk load (once or
// twice), sounds in the next block exactly as the same value set after the
// load with the plug-in free: the block that takes it before it runs puts
// it at the block's first sample, as the block itself would.
TEST(Vst2Parameters, AValueKeptOverALoadSoundsAsOneSetAfterIt) {
    struct Case {
        const char* parameter;
        float value;
        int loads;
    };
    const Case cases[] = {
        {"Output Gain", 0.2f, 1},
        {"Output Gain", 0.9f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parameter << " " << c.loads << " loads");
        SoundingInstance kept(&CreateStandInPlugin);
        SoundingInstance set(&CreateStandInPlugin);
        SoundingInstance loadedOnly(&CreateStandInPlugin);
        const int32_t index = kept.plugin.FindParameter(c.parameter);
        ASSERT_GE(index, 0);
        {
            lh::test::SetupHolder holder(*kept.plugin.adapter->GetPlugin());
            kept.plugin.effect->setParameter(kept.plugin.effect, index, c.value);
        }
        for (int l = 0; l < c.loads; ++l) {
            ASSERT_TRUE(kept.Load());
            ASSERT_TRUE(set.Load());
            ASSERT_TRUE(loadedOnly.Load());
        }
        set.plugin.effect->setParameter(set.plugin.effect, index, c.value);
        for (int b = 0; b < 3; ++b) {
            kept.Block();
            set.Block();
            loadedOnly.Block();
            ASSERT_EQ(kept.out, set.out) << "block " << b;
            // The value is heard: without it the block sounds otherwise.
            ASSERT_NE(loadedOnly.out, set.out) << "block " << b;
        }
        EXPECT_EQ(kept.plugin.effect->getParameter(kept.plugin.effect, index),
                  set.plugin.effect->getParameter(set.plugin.effect, index));
    }
}

TEST(Vst2Chunks, RoundTripIntoAFreshInstanceAndRefuseBadOnes) {
    MockHost host;
    MockInstance first(host);
    const int32_t mix = first.FindParameter("Mix");
    first.effect->setParameter(first.effect, mix, 0.375f);
    void* data = nullptr;
    const intptr_t size = first.Dispatch(vst::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

    MockInstance second(host);
    EXPECT_EQ(second.Dispatch(vst::effSetChunk, 0, intptr_t(saved.size()), saved.data()), 1);
    EXPECT_EQ(second.effect->getParameter(second.effect, mix), 0.375f);
    void* again = nullptr;
    const intptr_t againSize = second.Dispatch(vst::effGetChunk, 1, 0, &again);
    ASSERT_EQ(againSize, size);
    EXPECT_EQ(std::memcmp(again, saved.data(), saved.size()), 0);

    // Malformed chunks are refused and change nothing.
    std::vector<std::string> boxes;
    static std::vector<std::string>* seen = nullptr;
    seen = &boxes;
    auto previous = lh::platform::SetWarningHook([](std::string_view text) { seen->emplace_back(text); });
    std::vector<uint8_t> truncated(saved.begin(), saved.end() - 1);
    std::vector<uint8_t> foreign = saved;
    foreign[0] = 'X';
    std::vector<uint8_t> outOfRange = saved;
    std::memset(outOfRange.data() + 12, 0xFF, 8);  // a NaN value
    for (std::vector<uint8_t>* bad : {&truncated, &foreign, &outOfRange}) {
        EXPECT_EQ(second.Dispatch(vst::effSetChunk, 0, intptr_t(bad->size()), bad->data()), 0);
    }
    EXPECT_EQ(second.Dispatch(vst::effSetChunk, 0, 0, saved.data()), 0);
    EXPECT_EQ(second.Dispatch(vst::effSetChunk, 0, intptr_t(lh::hosts::kMaxChunkBytes + 1), saved.data()), 0);
    lh::platform::SetWarningHook(previous);
    EXPECT_EQ(second.effect->getParameter(second.effect, mix), 0.375f);
}

TEST(Vst2Pins, PropertiesNameEveryPinAndRefuseOthers) {
    MockHost host;
    MockInstance plugin(host);
    struct Case {
        int32_t opcode;
        int32_t index;
        const char* label;
    } cases[] = {{vst::effGetInputProperties, 0, "In 1"},
                 {vst::effGetInputProperties, 1, "In 2"},
                 {vst::effGetOutputProperties, 0, "Out 1"},
                 {vst::effGetOutputProperties, 1, "Out 2"}};
    for (const Case& c : cases) {
        vst::VstPinProperties properties{};
        ASSERT_EQ(plugin.Dispatch(c.opcode, c.index, 0, &properties), 1);
        EXPECT_STREQ(properties.label, c.label);
        EXPECT_EQ(properties.flags, vst::kPinIsActive | vst::kPinIsStereo);
        EXPECT_EQ(properties.arrangementType, vst::kArrStereo);
    }
    vst::VstPinProperties untouched{};
    untouched.flags = 99;
    EXPECT_EQ(plugin.Dispatch(vst::effGetInputProperties, 2, 0, &untouched), 0);
    EXPECT_EQ(plugin.Dispatch(vst::effGetOutputProperties, -1, 0, &untouched), 0);
    EXPECT_EQ(untouched.flags, 99);
}

TEST(Vst2Pins, ArrangementsBeyondThePinsOrMissingAreRefused) {
    MockHost host;
    MockInstance plugin(host);
    EXPECT_EQ(plugin.SetArrangement(3, 2), 0);
    EXPECT_EQ(plugin.SetArrangement(2, 3), 0);
    EXPECT_EQ(plugin.SetArrangement(-1, 2), 0);
    EXPECT_EQ(plugin.SetArrangement(2, -1), 0);
    EXPECT_TRUE(plugin.adapter->ArrangementMatches());
    EXPECT_EQ(plugin.adapter->GetActiveInputCount(), 2);
    EXPECT_EQ(plugin.SetArrangement(1, 2), 1);
    EXPECT_FALSE(plugin.adapter->ArrangementMatches());
    EXPECT_EQ(plugin.adapter->GetActiveInputCount(), 1);
    EXPECT_EQ(plugin.adapter->GetInputChannelCount(), 1);
    EXPECT_EQ(plugin.adapter->GetOutputChannelCount(), 2);
}

TEST(Vst2SetUp, RatesAtOrBelow100HzAreNotPassedOn) {
    MockHost host;
    MockInstance plugin(host);
    plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(plugin.adapter->GetPlugin()->GetSampleRate(), 48000.0);
    plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 100.0f);
    EXPECT_EQ(plugin.adapter->GetPlugin()->GetSampleRate(), 48000.0);
    // Resuming asks the host for MIDI, since the plug-in receives it.
    const int before = host.Count(vst::audioMasterWantMidi);
    plugin.Dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(host.Count(vst::audioMasterWantMidi), before + 1);
}

// VST2 has no answer for a refused rate: the plug-in keeps the old one.
// The host's offline answer read with it is still taken, and the plug-in
// set up under it.
TEST(Vst2SetUp, RatesNotFiniteOrFarPastTheLargestAreNotPassedOn) {
    for (const lh::test::HostRateCase& c : lh::test::kHostRateCases) {
        MockHost host;
        MockInstance plugin(host, false, &lh::test::MakeSetupWatchPlugin);
        plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        host.processLevel = vst::kProcessLevelOffline;
        // The rates taken are floats exactly.
        plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, float(c.rate));
        auto& watch = static_cast<lh::test::SetupWatchPlugin&>(*plugin.adapter->GetPlugin());
        EXPECT_EQ(watch.GetSampleRate(), c.taken ? c.rate : 48000.0) << c.rate;
        EXPECT_TRUE(watch.IsOffline()) << c.rate;
        EXPECT_TRUE(watch.offlineAtLastSetup) << c.rate;
    }
}

TEST(Vst2SetUp, LatencyReachesTheRecordAndTheHost) {
    MockHost host;
    MockInstance plugin(host);
    const int before = host.Count(vst::audioMasterIOChanged);
    plugin.adapter->ReportLatency(512);
    EXPECT_EQ(plugin.effect->initialDelay, 512);
    EXPECT_EQ(plugin.adapter->GetReportedLatency(), 512);
    EXPECT_EQ(host.Count(vst::audioMasterIOChanged), before + 1);
}

TEST(Vst2SetUp, ThePlugInsNoticesReachTheHostByTheirRequests) {
    MockHost host;
    MockInstance plugin(host);
    struct Case {
        void (*tell)(YAudioPluginVSTAdapter&);
        int32_t opcode;
    } cases[] = {{[](YAudioPluginVSTAdapter& a) { a.BeginEdit(1); }, vst::audioMasterBeginEdit},
                 {[](YAudioPluginVSTAdapter& a) { a.EndEdit(1); }, vst::audioMasterEndEdit},
                 {[](YAudioPluginVSTAdapter& a) { a.UpdateParameterNames(); }, vst::audioMasterUpdateDisplay},
                 {[](YAudioPluginVSTAdapter& a) { a.NotifyPresetChanged(); }, vst::audioMasterUpdateDisplay}};
    for (const Case& c : cases) {
        host.opcodes.clear();
        c.tell(*plugin.adapter);
        EXPECT_EQ(host.opcodes, std::vector<int32_t>{c.opcode});
    }
}

TEST(Vst2SetUp, DreamIIIsNeverTreatedAsOffline) {
    MockHost host;
    host.product = "dream ii";
    MockInstance dream(host);
    EXPECT_FALSE(dream.adapter->DetectsOffline());
    host.product = "Dream III";
    MockInstance other(host);
    EXPECT_TRUE(other.adapter->DetectsOffline());
}

// Key names reach the host inside the record's 64 bytes, made to fit by
// words; a key without a name answers 0 with an empty name.
TEST(Vst2Dispatcher, NamesMIDIKeysInsideTheRecord) {
    using lh::test::NamingPlugin;
    MockHost host;
    MockInstance plugin(host, false, &lh::test::MakeNamingPlugin);
    struct Case {
        int32_t channel;
        int32_t key;
        intptr_t answer;
        std::string name;
    } cases[] = {
        {0, NamingPlugin::kKick, 1, "Kick"},
        {0, NamingPlugin::kLongWords, 1, "OpenHiHatWithALongReleaseOnTheSecondStrokeOfThePedal,LeftFoot"},
        {0, NamingPlugin::kLongWord, 1, "X" + std::string(62, 'x')},  // a word begins upper-case
        {0, 40, 0, ""},
        {1, NamingPlugin::kKick, 0, ""},  // the channel reaches the plug-in
    };
    for (const Case& c : cases) {
        vst::MidiKeyName record;
        std::memset(&record, 0x55, sizeof(record));
        record.thisProgramIndex = 0;
        record.thisKeyNumber = c.key;
        EXPECT_EQ(plugin.Dispatch(vst::effGetMidiKeyName, c.channel, 0, &record), c.answer) << c.key;
        EXPECT_EQ(std::string(record.keyName), c.name) << c.key;
        EXPECT_EQ(record.reserved, 0x55555555) << c.key;
        EXPECT_EQ(record.flags, 0x55555555) << c.key;
    }
    EXPECT_EQ(plugin.Dispatch(vst::effGetMidiKeyName, 0, 0, nullptr), 0);
}

}  // namespace
