// The plug-in test host: loads a plug-in file as hosts do and checks that it
// scans, instantiates, takes parameters, processes blocks of 1 to 8192
// frames at 22050 to 384000 Hz (finite output, no denormals, no allocation
// on the audio thread after warm-up, MIDI in and out), round-trips its
// state, passes audio at the reported latency, and unloads without leaving
// a thread behind.
//
//   lh-plugin-host --vst2 <file> | --vst3 <bundle or library> [--skip-missing] [--keep-loaded]
//
// --keep-loaded leaves the file mapped at the end, so that a sanitizer's
// report at exit can name the plug-in's functions.
// Exit code 0: every check passed; 1: a check failed; 77: the file is
// missing and --skip-missing was given.
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tools/plugin-host/HostedPlugin.h"

namespace lh::pluginhost {
namespace {

constexpr int32_t kMaxFrames = 8192;
constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0};
constexpr int32_t kSkipCode = 77;

struct Report {
    int failures = 0;
    void Fail(const std::string& what) {
        std::printf("FAIL %s\n", what.c_str());
        ++failures;
    }
    void Note(const std::string& what) { std::printf("  %s\n", what.c_str()); }
};

int CountThreads() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return count;
}

// Block lengths: every one up to 64, then primes and powers of two.
std::vector<int32_t> BlockLengths() {
    std::vector<int32_t> lengths;
    for (int32_t n = 1; n <= 64; ++n) {
        lengths.push_back(n);
    }
    for (int32_t n : {67, 101, 127, 251, 509, 1021, 2039, 4093, 8191}) {
        lengths.push_back(n);
    }
    for (int32_t n = 128; n <= kMaxFrames; n *= 2) {
        lengths.push_back(n);
    }
    return lengths;
}

// Channel buffers with their pointer tables, made once per plug-in.
struct Buffers {
    Buffers(int32_t inputs, int32_t outputs)
        : in(size_t(inputs > 0 ? inputs : 1), std::vector<float>(kMaxFrames)),
          out(size_t(outputs > 0 ? outputs : 1), std::vector<float>(kMaxFrames)) {
        for (auto& c : in) {
            inPointers.push_back(c.data());
        }
        for (auto& c : out) {
            outPointers.push_back(c.data());
        }
    }
    // A decaying tone with a click, different per channel.
    void FillInput(int64_t start, int32_t frames, double rate) {
        for (size_t c = 0; c < in.size(); ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                const double t = double(start + i) / rate;
                in[c][size_t(i)] = float(0.5 * std::sin(2.0 * M_PI * (220.0 + 110.0 * double(c)) * t) *
                                         std::exp(-3.0 * std::fmod(t, 1.0)));
            }
        }
    }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inPointers;
    std::vector<float*> outPointers;
};

bool OutputIsClean(const Buffers& buffers, int32_t channels, int32_t frames, std::string& why) {
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            const float v = buffers.out[size_t(c)][size_t(i)];
            if (!std::isfinite(v)) {
                why = "a non-finite sample";
                return false;
            }
            if (std::fpclassify(v) == FP_SUBNORMAL) {
                why = "a denormal sample";
                return false;
            }
        }
    }
    return true;
}

void CheckParameters(HostedPlugin& plugin, bool ours, Report& report) {
    for (int32_t i = 0; i < plugin.ParameterCount(); ++i) {
        const float before = plugin.GetParameter(i);
        plugin.SetParameter(i, 0.25f);
        const float after = plugin.GetParameter(i);
        if (!(after >= 0.0f && after <= 1.0f)) {
            report.Fail("parameter " + std::to_string(i) + " reads " + std::to_string(after) + " after 0.25");
        }
        if (ours && std::fabs(after - 0.25f) > 1e-6f) {
            report.Fail("parameter " + std::to_string(i) + " did not keep 0.25");
        }
        if (ours && plugin.ParameterName(i).empty()) {
            report.Fail("parameter " + std::to_string(i) + " has no name");
        }
        plugin.SetParameter(i, before);
    }
    if (ours) {
        // Out-of-range requests are ignored, not crashes.
        plugin.SetParameter(-1, 0.5f);
        plugin.SetParameter(plugin.ParameterCount(), 0.5f);
        if (plugin.GetParameter(-1) != 0.0f || plugin.GetParameter(plugin.ParameterCount()) != 0.0f) {
            report.Fail("a parameter outside the range reads other than 0");
        }
    }
}

void CheckBlocks(HostedPlugin& plugin, bool ours, Report& report) {
    Buffers buffers(plugin.InputCount(), plugin.OutputCount());
    const std::vector<int32_t> lengths = BlockLengths();
    std::vector<MidiMessage> midiIn(2);
    std::vector<MidiMessage> midiOut;
    midiOut.reserve(4096);
    int64_t midiBack = 0;
    for (double rate : kRates) {
        plugin.Start(rate, kMaxFrames);
        int64_t position = 0;
        int64_t allocations = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t frames : lengths) {
                buffers.FillInput(position, frames, rate);
                midiIn[0] = MidiMessage{0, {0x90, 60, 100, 0}};
                midiIn[1] = MidiMessage{frames - 1, {0x80, 60, 0, 0}};
                midiOut.clear();
                {
                    // The first pass warms up; the second must not allocate.
                    lh::test::AllocationCounter counter;
                    plugin.Process(buffers.inPointers.data(), buffers.outPointers.data(), frames, midiIn, midiOut);
                    allocations += pass == 1 ? counter.Count() : 0;
                }
                position += frames;
                std::string why;
                if (!OutputIsClean(buffers, plugin.OutputCount(), frames, why)) {
                    report.Fail(why + " at " + std::to_string(int(rate)) + " Hz, " + std::to_string(frames) +
                                " frames");
                    return;
                }
                for (const MidiMessage& m : midiOut) {
                    if (m.offset < 0) {
                        report.Fail("MIDI from the plug-in outside its block or malformed at " +
                                    std::to_string(int(rate)) + " Hz, " + std::to_string(frames) + " frames");
                        plugin.Stop();
                        return;
                    }
                }
                midiBack += int64_t(midiOut.size());
            }
        }
        plugin.Stop();
        if (allocations != 0) {
            const std::string text = std::to_string(allocations) +
                                     " allocations on the audio thread after warm-up at " + std::to_string(int(rate)) +
                                     " Hz";
            if (ours) {
                report.Fail(text);
            } else {
                report.Note("third-party plug-in: " + text);
            }
        }
    }
    report.Note("blocks: " + std::to_string(lengths.size()) + " lengths x 2 passes at " +
                std::to_string(std::size(kRates)) + " rates; MIDI events back: " + std::to_string(midiBack));
}

void CheckState(PluginLoader& loader, HostedPlugin& plugin, Report& report) {
    for (int32_t i = 0; i < plugin.ParameterCount(); ++i) {
        plugin.SetParameter(i, float((i * 37 % 100) / 100.0));
    }
    const std::vector<uint8_t> first = plugin.SaveState();
    std::unique_ptr<HostedPlugin> fresh = loader.Instantiate();
    if (fresh == nullptr || !fresh->LoadState(first)) {
        report.Fail("a fresh instance refused the state");
        return;
    }
    const std::vector<uint8_t> second = fresh->SaveState();
    if (second != first) {
        report.Fail("the state read back differs from the state loaded (" + std::to_string(first.size()) + " and " +
                    std::to_string(second.size()) + " bytes)");
    }
    for (int32_t i = 0; i < plugin.ParameterCount(); ++i) {
        if (fresh->GetParameter(i) != plugin.GetParameter(i)) {
            report.Fail("parameter " + std::to_string(i) + " differs after the state round trip");
        }
    }
    report.Note("state: " + std::to_string(first.size()) + " bytes round-tripped");
}

// At its defaults our plug-in (or its stand-in) passes audio through, late
// by the latency it reports.
void CheckPassThrough(HostedPlugin& plugin, Report& report) {
    constexpr int32_t kBlock = 256;
    constexpr int32_t kBlocks = 8;
    const int32_t latency = plugin.Latency();
    Buffers buffers(plugin.InputCount(), plugin.OutputCount());
    std::vector<std::vector<float>> history(buffers.in.size());
    std::vector<MidiMessage> none;
    std::vector<MidiMessage> back;
    back.reserve(64);
    plugin.Start(48000.0, kBlock);
    for (int32_t b = 0; b < kBlocks; ++b) {
        buffers.FillInput(int64_t(b) * kBlock, kBlock, 48000.0);
        for (size_t c = 0; c < buffers.in.size(); ++c) {
            history[c].insert(history[c].end(), buffers.in[c].begin(), buffers.in[c].begin() + kBlock);
        }
        back.clear();
        plugin.Process(buffers.inPointers.data(), buffers.outPointers.data(), kBlock, none, back);
        for (int32_t c = 0; c < plugin.OutputCount() && size_t(c) < history.size(); ++c) {
            for (int32_t i = 0; i < kBlock; ++i) {
                const int64_t source = int64_t(b) * kBlock + i - latency;
                const float expected = source >= 0 ? history[size_t(c)][size_t(source)] : 0.0f;
                if (buffers.out[size_t(c)][size_t(i)] != expected) {
                    report.Fail("output differs from the input delayed by the reported latency " +
                                std::to_string(latency));
                    plugin.Stop();
                    return;
                }
            }
        }
    }
    plugin.Stop();
    report.Note("pass-through at the defaults, latency " + std::to_string(latency));
}

int Run(PluginLoader& loader, const std::string& path, bool skipMissing, bool keepLoaded) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        std::printf("%s: not found%s\n", path.c_str(), skipMissing ? " (skipped)" : "");
        return skipMissing ? kSkipCode : 1;
    }
    const int threadsBefore = CountThreads();
    Report report;
    std::string error;
    if (!loader.Load(path, error)) {
        report.Fail(path + ": " + error);
        return 1;
    }
    std::printf("%s\n", path.c_str());
    std::vector<std::string> lines;
    if (!loader.Scan(lines)) {
        ++report.failures;
    }
    for (const std::string& line : lines) {
        std::printf("  %s\n", line.c_str());
    }
    {
        std::unique_ptr<HostedPlugin> plugin = loader.Instantiate();
        if (plugin == nullptr) {
            report.Fail("no instance");
            return 1;
        }
        CheckParameters(*plugin, loader.IsOurs(), report);
        if (loader.IsOurs()) {
            CheckPassThrough(*plugin, report);
        }
        CheckBlocks(*plugin, loader.IsOurs(), report);
        CheckState(loader, *plugin, report);
    }
    if (keepLoaded) {
        loader.LeaveLoaded();
    } else {
        loader.Unload();
    }
    // Threads a plug-in started must end with it; give them a moment.
    int threadsAfter = CountThreads();
    for (int i = 0; i < 100 && threadsAfter > threadsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threadsAfter = CountThreads();
    }
    if (threadsAfter > threadsBefore) {
        report.Fail(std::to_string(threadsAfter - threadsBefore) + " threads left after unloading");
    }
    std::printf("%s: %s\n", path.c_str(), report.failures == 0 ? "all checks passed" : "checks failed");
    return report.failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace lh::pluginhost

int main(int argc, char** argv) {
    std::string vst2Path;
    std::string vst3Path;
    bool skipMissing = false;
    bool keepLoaded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--vst2" && i + 1 < argc) {
            vst2Path = argv[++i];
        } else if (arg == "--vst3" && i + 1 < argc) {
            vst3Path = argv[++i];
        } else if (arg == "--skip-missing") {
            skipMissing = true;
        } else if (arg == "--keep-loaded") {
            keepLoaded = true;
        } else {
            std::fprintf(stderr, "usage: %s --vst2 <file> | --vst3 <bundle> [--skip-missing] [--keep-loaded]\n",
                         argv[0]);
            return 2;
        }
    }
    if (vst2Path.empty() == vst3Path.empty()) {
        std::fprintf(stderr, "usage: %s --vst2 <file> | --vst3 <bundle> [--skip-missing] [--keep-loaded]\n", argv[0]);
        return 2;
    }
    std::unique_ptr<lh::pluginhost::PluginLoader> loader =
        vst3Path.empty() ? lh::pluginhost::MakeVst2Loader() : lh::pluginhost::MakeVst3Loader();
    return lh::pluginhost::Run(*loader, vst3Path.empty() ? vst2Path : vst3Path, skipMissing, keepLoaded);
}
