#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/audio/LoadAudioFile.h"
#include "io/audio/YSampleBuffer.h"
#include "io/streams/YFileStream.h"
#include "tests/support/TempFolder.h"
#include "tools/render/RenderCommand.h"
#include "tools/measures/Measures.h"
#include "tools/render/StandInPlugin.h"

namespace {

using lh::test::TempFolder;

// A plug-in with a tail: each output is the input plus 0.99 of the last
// output, so an impulse dies away by 100 dB after 1146 samples.
class DecayPlugin : public YAudioPlugin {
public:
    DecayPlugin() : YAudioPlugin(Info()) {}
    static YPluginCreateInfo Info() {
        YPluginCreateInfo info;
        info.typeName = YString::Literal("Decay");
        return info;
    }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        for (int32_t c = 0; c < GetActiveChannelCount(); ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                last_[c] = inputs[c][i] + 0.99f * last_[c];
                outputs[c][i] = last_[c];
            }
        }
    }

private:
    float last_[8] = {};
};
YAudioPlugin* CreateDecayPlugin() { return new DecayPlugin; }

// Runs the command with err (and out) captured in memory.
struct CommandRun {
    CommandRun(std::vector<std::string> args, bool terminal = false,
               RenderPluginCreator creator = &CreateStandInPlugin) {
        char* outText = nullptr;
        char* errText = nullptr;
        size_t outSize = 0;
        size_t errSize = 0;
        std::FILE* out = open_memstream(&outText, &outSize);
        std::FILE* err = open_memstream(&errText, &errSize);
        status = RunRenderCommand(args, out, err, terminal, creator);
        std::fclose(out);
        std::fclose(err);
        this->out.assign(outText, outSize);
        this->err.assign(errText, errSize);
        std::free(outText);
        std::free(errText);
    }
    int status = -1;
    std::string out;
    std::string err;
};

std::vector<float> RenderedChannel(const std::string& path, int32_t channel = 0) {
    YSampleBuffer buffer;
    LoadAudioFile(buffer, FromSystemText(path));
    return std::vector<float>(buffer.GetChannel(channel), buffer.GetChannel(channel) + buffer.Frames);
}

TEST(RenderCommand, BadRequestsFailWithOneLineAndWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* names;  // what the line must name
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--set", "Size=3"}, "no parameter named 'Size'"},
        {{"--set", "Gain=5"}, "Gain: 5 is outside 0 to 2"},
        {{"--set", "Gain=loud"}, "Gain: 'loud' is not a number"},
        {{"--set", "Gain"}, "is not NAME=VALUE"},
        {{"--dry-wet", "150"}, "Dry/Wet: 150 is outside 0 to 100"},
        {{"--mode", "Hall"}, "no parameter named 'Mode'"},
        {{"--index", "9=0.5"}, "parameter index 9 is outside 0 to 1"},
        {{"--index", "0=1.5"}, "parameter 0: 1.5 is outside 0 to 1"},
        {{"--block", "0"}, "block size 0 is outside 1 to 8192"},
        {{"--rate", "1000"}, "sample rate 1000 is outside"},
        {{"--tail", "-1"}, "tail limit -1 s is outside"},
        {{"--signal", "sine"}, "'sine' is not impulse, pink or pluck"},
        {{"--block"}, "--block needs a value"},
        {{"--output", "missing/folder/out.wav"}, "does not exist"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        // Every case has an output in the folder, so that nothing may appear
        // there; the case's own arguments come last (a missing value, a
        // second output into a missing folder).
        std::vector<std::string> args = {"--output", folder.Join("out.wav")};
        for (const std::string& arg : c.args) {
            args.push_back(arg.starts_with("missing/") ? folder.Join(arg) : arg);
        }
        const CommandRun run(args);
        SCOPED_TRACE(c.names);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    }
}

TEST(RenderCommand, UnreadableInputGivesTheReadersErrorAndStatusOne) {
    TempFolder folder;
    const std::string input = folder.Join("broken.wav");
    std::FILE* file = std::fopen(input.c_str(), "wb");
    std::fputs("RIFF....WAVEjunk", file);
    std::fclose(file);
    const CommandRun run({input, "--output", folder.Join("out.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("lanternhall-render: "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.Join("out.wav")));
}

TEST(RenderCommand, SettingsByNameAndIndexReachTheSound) {
    // Gain 0.5 by name, then the mix by index and by its shorthand: the
    // impulse comes out scaled by what processing really used.
    struct Case {
        std::vector<std::string> settings;
        float expected;
    };
    const Case cases[] = {
        {{}, 1.0f},
        {{"--set", "Gain=0.5"}, 0.5f},
        {{"--set", "Gain=0.5", "--dry-wet", "0"}, 1.0f},
        {{"--set", "Gain=0.5", "--index", "1=0.5"}, 0.75f},
        {{"--index", "0=1"}, 2.0f},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::vector<std::string> args = {"--quiet", "--output", folder.Join("ir.wav")};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const CommandRun run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<float> left = RenderedChannel(folder.Join("ir.wav"), 0);
        const std::vector<float> right = RenderedChannel(folder.Join("ir.wav"), 1);
        ASSERT_FALSE(left.empty());
        EXPECT_FLOAT_EQ(left[0], c.expected);
        EXPECT_FLOAT_EQ(right[0], c.expected);
    }
}

TEST(RenderCommand, BlockSizeChangesNoSample) {
    // The host loop neither drops nor repeats frames at any block size,
    // including ones that divide nothing.
    TempFolder folder;
    std::vector<std::vector<float>> renders;
    for (const char* block : {"512", "37", "1", "8192"}) {
        const std::string path = folder.Join(std::string("pluck") + block + ".wav");
        ASSERT_EQ(CommandRun({"--signal", "pluck", "--quiet", "--block", block, "--output", path}).status, 0);
        renders.push_back(RenderedChannel(path));
    }
    ASSERT_GT(renders[0].size(), 48000u);
    for (size_t i = 1; i < renders.size(); ++i) EXPECT_EQ(renders[i], renders[0]);
}

TEST(RenderCommand, TailRunsUntilSilentOrTheLimit) {
    TempFolder folder;
    const std::string path = folder.Join("tail.wav");
    // 0.99^n falls below -100 dB at n = 1146: the output ends there.
    ASSERT_EQ(CommandRun({"--quiet", "--output", path}, false, &CreateDecayPlugin).status, 0);
    std::vector<float> tail = RenderedChannel(path);
    ASSERT_EQ(tail.size(), 1146u);
    EXPECT_GE(std::fabs(tail.back()), 1e-5f);
    EXPECT_FLOAT_EQ(tail[100], std::pow(0.99f, 100.0f));
    // A 5 ms limit after the one input frame cuts it short.
    ASSERT_EQ(CommandRun({"--quiet", "--tail", "0.005", "--output", path}, false, &CreateDecayPlugin).status, 0);
    EXPECT_EQ(RenderedChannel(path).size(), 241u);
}

TEST(RenderCommand, ProgressFollowsTheStream) {
    TempFolder folder;
    const std::string path = folder.Join("p.wav");
    const CommandRun quiet({"--quiet", "--output", path}, true);
    EXPECT_EQ(quiet.err, "");
    // Not a terminal: no carriage returns or escapes, a closing line.
    const CommandRun logged({"--signal", "pink", "--output", path}, false);
    EXPECT_EQ(logged.err.find('\r'), std::string::npos);
    EXPECT_NE(logged.err.find("x real time"), std::string::npos) << logged.err;
    // A terminal: the bar redrawn in place, reaching 100%.
    const CommandRun bar({"--signal", "pink", "--output", path}, true);
    EXPECT_NE(bar.err.find("\r["), std::string::npos);
    EXPECT_NE(bar.err.find("100%"), std::string::npos) << bar.err;
}

TEST(RenderCommand, HelpNamesEveryOption) {
    const CommandRun run({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option : {"--signal", "--noise", "--mode", "--dry-wet", "--set", "--index", "--rate", "--block",
                               "--tail", "--output", "--quiet", "--help"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

}  // namespace

namespace {

TEST(RenderCommand, SettingsHoldFromTheFirstSample) {
    // Wet only with the early slot off: nothing sounds before the late
    // slot's first echoes. Settings that glided from their defaults over
    // the first block would let the dry impulse through.
    TempFolder folder;
    const std::string path = folder.Join("ir.wav");
    const CommandRun run({"--quiet", "--module", "--dry-wet", "1", "--output", path, "--set",
                          "Early reflections 1 - Early reflections 1=Off"},
                         false, DefaultRenderPluginCreator());
    ASSERT_EQ(run.status, 0) << run.err;
    for (int32_t channel : {0, 1}) {
        const std::vector<float> response = RenderedChannel(path, channel);
        ASSERT_GT(response.size(), 64u);
        for (size_t i = 0; i < 64; ++i) ASSERT_EQ(response[i], 0.0f) << "channel " << channel << ", sample " << i;
    }
}

TEST(RenderCommand, DefaultLateSlotDecaysInItsSetLength) {
    // One reverb module (--module), dampening off at 48 kHz, wet only (a dry
    // impulse in front keeps the decay curve flat until the first echoes,
    // which drags short T30s out): the impulse response's T30 is the late
    // slot's Length within 10% at 0.2 s and within 5% from 0.5 s on.
    struct Case {
        const char* length;
        double seconds;
        double tolerance;
    };
    for (const Case& c : {Case{"0.2", 0.2, 0.10}, Case{"0.5", 0.5, 0.05}, Case{"1", 1.0, 0.05}, Case{"5", 5.0, 0.05},
                          Case{"20", 20.0, 0.05}}) {
        SCOPED_TRACE(c.length);
        TempFolder folder;
        const std::string path = folder.Join("ir.wav");
        const CommandRun run({"--quiet", "--module", "--dry-wet", "1", "--output", path, "--set",
                              std::string("Late reflections 1 - Length=") + c.length, "--set",
                              "Late reflections 1 - Dampening Low - Dampening Low=Off", "--set",
                              "Late reflections 1 - Dampening High - Dampening High=Off", "--set",
                              "Early reflections 1 - Early reflections 1=Off"},
                             false, DefaultRenderPluginCreator());
        ASSERT_EQ(run.status, 0) << run.err;
        for (int32_t channel : {0, 1}) {
            const std::vector<float> response = RenderedChannel(path, channel);
            const auto fit = lh::measures::ReverbTimeT30(response, 48000.0);
            ASSERT_TRUE(fit.valid);
            EXPECT_NEAR(fit.seconds, c.seconds, c.seconds * c.tolerance) << "channel " << channel;
        }
    }
}

}  // namespace

namespace {

TEST(RenderCommand, TheProductsModesAreListedAndChosenByName) {
    // The product's Mode is continuous (it blends neighbouring banks), so
    // its names come from its banks, not from host steps.
    const CommandRun list({"--list-modes"}, false, DefaultRenderPluginCreator());
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "Spring\nAmbience\nMultiTap\nRoom\nPlate\nChamber\nHall\nCathedral\nInfinite\n");
    for (const char* mode : {"Spring", "Room", "Cathedral", "Infinite"}) {
        SCOPED_TRACE(mode);
        const CommandRun run({"--list", "--mode", mode}, false, DefaultRenderPluginCreator());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), std::string("0\tParam 1\t") + mode);
    }
}

}  // namespace
