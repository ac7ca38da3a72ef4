// The plug-in test host: loads a plug-in file as hosts do and checks that it
// scans, instantiates, takes parameters, processes blocks of 1 to 8192
// frames at 22050 to 384000 Hz (finite output, no denormals, no allocation
// on the audio thread after warm-up, MIDI in and out), round-trips its
// state, passes audio at the reported latency, and unloads without leaving
// a thread behind.
//
//   lh-plugin-host --vst2 <file> | --vst3 <bundle or library> [--skip-missing] [--keep-loaded]
//                  [--render SECONDS [--set NAME=VALUE ...]] [--soak SECONDS]
//                  [--churn SECONDS [--seeds FOLDER ...]] [--crowd SECONDS [--instances N]]
//                  [--listen SECONDS] [--clicks]
//                  [--stress SECONDS [--rate HZ] [--block N] [--seed N]]
//
// --soak drives the plug-in for SECONDS of audio as a host does for hours:
// automation, MIDI, state saved and loaded and texts read from two more
// threads (Soak.cpp says what it checks); scripts/soak-plugins runs the long
// form under the sanitizers.
// --churn runs SECONDS of audio through what a host does around the blocks:
// sample rates and block sizes changed between sessions, empty blocks, the
// bypass switched, instances made and thrown away on three more threads,
// and the states in each --seeds FOLDER loaded, whole, cut short and with a
// byte changed (Churn.cpp says what it checks).
// --crowd runs N instances (default 8) at once, each on its own audio thread
// for SECONDS of audio, at 22050 and 384000 Hz with blocks of 1 and 8192
// frames and every event at a block's last frame, the --seeds states loaded
// now and then (Crowd.cpp says what it checks).
// --listen runs SECONDS of audio through a fixed script round after round
// (every Mode with noise, a phrase and a silence, the main parameters
// automated) and checks what a user hears: tails, DC, a saved state in a
// fresh instance; it reports processor time and memory round by round
// (Listen.cpp says what it checks).
// --clicks moves each parameter over a steady sine at blocks of 32, 512 and
// 4096 frames under each Mode and reports each move that steps the output
// (Clicks.cpp says how).
// --stress runs SECONDS of loud and odd input (full-scale noise and square
// waves, DC, long silences, impulses, one NaN and one infinity) through the
// plug-in at the edges of its settings and under random automation, at
// --rate HZ (default 48000) in blocks of --block N frames (default 0:
// lengths varying from 1 to 2048), the run chosen by --seed N (default 1);
// it checks the output finite, free of denormals and bounded, no
// allocation on the audio thread, memory, and a sine after the run against
// a fresh instance's (Stress.cpp says what it checks).
// --render skips the checks and times the plug-in instead: parameters named
// by --set take the normalised VALUE (their display text is printed so the
// value can be confirmed), then SECONDS of seeded stereo noise go through
// at 48 kHz in blocks of 512 on this thread. It prints the processor time
// of the process calls alone, the real-time factor (seconds of audio per
// second of processing), and the echo density of the left impulse response:
// when it first reaches 0.9 and when it falls below again.
// --keep-loaded leaves the file mapped at the end, so that a sanitizer's
// report at exit can name the plug-in's functions.
// Exit code 0: every check passed; 1: a check failed; 77: the file is
// missing and --skip-missing was given.
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tools/measures/Measures.h"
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

bool OutputIsClean(const Buffers& buffers, int32_t channels, int32_t frames, std::string& why) {
    for (int32_t c = 0; c < channels; ++c) {
        if (const char* unfit = UnfitSample(buffers.out[size_t(c)].data(), frames)) {
            why = unfit;
            return false;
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
    Buffers buffers(plugin.InputCount(), plugin.OutputCount(), kMaxFrames);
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

// Runs blocks of the test signal from the first sample on, and from block
// firstChecked on compares the output with the input delayed by the
// latency the plug-in reports; false after reporting the first difference.
bool RunDelayedInput(HostedPlugin& plugin, int32_t blocks, int32_t firstChecked, const std::string& what,
                     Report& report) {
    constexpr int32_t kBlock = 256;
    const int32_t latency = plugin.Latency();
    Buffers buffers(plugin.InputCount(), plugin.OutputCount(), kMaxFrames);
    std::vector<std::vector<float>> history(buffers.in.size());
    std::vector<MidiMessage> none;
    std::vector<MidiMessage> back;
    back.reserve(64);
    for (int32_t b = 0; b < blocks; ++b) {
        buffers.FillInput(int64_t(b) * kBlock, kBlock, 48000.0);
        for (size_t c = 0; c < buffers.in.size(); ++c) {
            history[c].insert(history[c].end(), buffers.in[c].begin(), buffers.in[c].begin() + kBlock);
        }
        back.clear();
        plugin.Process(buffers.inPointers.data(), buffers.outPointers.data(), kBlock, none, back);
        for (int32_t c = 0; b >= firstChecked && c < plugin.OutputCount() && size_t(c) < history.size(); ++c) {
            for (int32_t i = 0; i < kBlock; ++i) {
                const int64_t source = int64_t(b) * kBlock + i - latency;
                const float expected = source >= 0 ? history[size_t(c)][size_t(source)] : 0.0f;
                if (buffers.out[size_t(c)][size_t(i)] != expected) {
                    report.Fail(what + ": output differs from the input delayed by the reported latency " +
                                std::to_string(latency) + " (channel " + std::to_string(c) + ", sample " +
                                std::to_string(int64_t(b) * kBlock + i) + ": " +
                                std::to_string(buffers.out[size_t(c)][size_t(i)]) + " for " + std::to_string(expected) +
                                ")");
                    return false;
                }
            }
        }
    }
    return true;
}

// At its defaults our stand-in passes audio through, late by the latency it
// reports. The product reverberates at its defaults; with its "Dry / Wet"
// set to 0 before processing starts, as a host restoring a session does, it
// passes the input from the first block on.
void CheckPassThrough(HostedPlugin& plugin, Report& report) {
    std::string setting = "at the defaults";
    for (int32_t i = 0; i < plugin.ParameterCount(); ++i) {
        if (plugin.ParameterName(i) == "Dry / Wet") {
            plugin.SetParameter(i, 0.0f);
            setting = "at \"Dry / Wet\" 0";
        }
    }
    plugin.Start(48000.0, 256);
    const bool passed = RunDelayedInput(plugin, 8, 0, "pass-through " + setting, report);
    plugin.Stop();
    if (passed) {
        report.Note("pass-through " + setting + ", latency " + std::to_string(plugin.Latency()));
    }
}

// A bypassed plug-in fades its processing out; after the fade its output is
// its input, late by the latency it reports, so that the host's delay
// compensation stays right. The parameters are set as the state check left
// them (mostly wet).
void CheckBypass(HostedPlugin& plugin, Report& report) {
    constexpr int32_t kFadeBlocks = 64;  // a third of a second at 48 kHz
    if (!plugin.SetBypass(true)) {
        report.Note("bypass: the format offers the host none");
        return;
    }
    plugin.Start(48000.0, 256);
    const bool passed = RunDelayedInput(plugin, kFadeBlocks + 16, kFadeBlocks, "bypass", report);
    plugin.Stop();
    plugin.SetBypass(false);
    if (passed) {
        report.Note("bypass: the input delayed by " + std::to_string(plugin.Latency()) + " after the fade");
    }
}

int Run(PluginLoader& loader, const std::string& path, bool skipMissing, bool keepLoaded) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        std::printf("%s: not found%s\n", path.c_str(), skipMissing ? " (skipped)" : "");
        return skipMissing ? kSkipCode : 1;
    }
    const int threadsBefore = CountThreadsBeforeLoad();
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
        if (loader.IsOurs()) {
            CheckBypass(*plugin, report);
        }
    }
    if (keepLoaded) {
        loader.LeaveLoaded();
    } else {
        loader.Unload();
    }
    if (const int left = ThreadsLeftOver(threadsBefore)) {
        report.Fail(std::to_string(left) + " threads left after unloading");
    }
    std::printf("%s: %s\n", path.c_str(), report.failures == 0 ? "all checks passed" : "checks failed");
    return report.failures == 0 ? 0 : 1;
}

constexpr double kRenderRate = 48000.0;
constexpr int32_t kRenderBlock = 512;
constexpr double kImpulseSeconds = 4.0;
constexpr double kDensityWindowSeconds = 0.02;
constexpr int32_t kDensityHop = 32;
constexpr double kDensityLevel = 0.9;
// Longer renders say nothing more and only hold up the machine.
constexpr double kMaxRenderSeconds = 3600.0;

struct Setting {
    std::string name;
    float value = 0.0f;
};

bool ApplySettings(HostedPlugin& plugin, const std::vector<Setting>& settings) {
    for (const Setting& setting : settings) {
        int32_t found = -1;
        for (int32_t i = 0; i < plugin.ParameterCount() && found < 0; ++i) {
            found = plugin.ParameterName(i) == setting.name ? i : -1;
        }
        if (found < 0) {
            std::printf("FAIL no parameter named \"%s\"\n", setting.name.c_str());
            return false;
        }
        plugin.SetParameter(found, setting.value);
        std::printf("  %s = %.6g: %s\n", setting.name.c_str(), double(setting.value),
                    plugin.ParameterDisplay(found).c_str());
    }
    return true;
}

// Seconds of audio per second of the process calls' own processor time.
double TimeNoise(HostedPlugin& plugin, double seconds, double& processSeconds) {
    Buffers buffers(plugin.InputCount(), plugin.OutputCount(), kMaxFrames);
    std::vector<MidiMessage> none;
    std::vector<MidiMessage> back;
    back.reserve(64);
    const int64_t blocks = int64_t(std::ceil(seconds * kRenderRate / kRenderBlock));
    uint32_t seed = 1;
    processSeconds = 0.0;
    plugin.Start(kRenderRate, kRenderBlock);
    for (int64_t b = 0; b < blocks; ++b) {
        for (auto& channel : buffers.in) {
            for (int32_t i = 0; i < kRenderBlock; ++i) {
                seed = seed * 1664525u + 1013904223u;
                channel[size_t(i)] = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 25);
            }
        }
        back.clear();
        const double start = ThreadSeconds();
        plugin.Process(buffers.inPointers.data(), buffers.outPointers.data(), kRenderBlock, none, back);
        processSeconds += ThreadSeconds() - start;
    }
    plugin.Stop();
    return double(blocks) * kRenderBlock / kRenderRate / processSeconds;
}

// The left output for a unit impulse on every input, from a fresh start.
std::vector<float> ImpulseResponse(HostedPlugin& plugin) {
    Buffers buffers(plugin.InputCount(), plugin.OutputCount(), kMaxFrames);
    std::vector<MidiMessage> none;
    std::vector<MidiMessage> back;
    back.reserve(64);
    std::vector<float> response;
    plugin.Start(kRenderRate, kRenderBlock);
    for (int32_t b = 0; b < int32_t(kImpulseSeconds * kRenderRate) / kRenderBlock; ++b) {
        for (auto& channel : buffers.in) {
            std::fill(channel.begin(), channel.begin() + kRenderBlock, 0.0f);
            channel[0] = b == 0 ? 1.0f : 0.0f;
        }
        back.clear();
        plugin.Process(buffers.inPointers.data(), buffers.outPointers.data(), kRenderBlock, none, back);
        response.insert(response.end(), buffers.out[0].begin(), buffers.out[0].begin() + kRenderBlock);
    }
    plugin.Stop();
    return response;
}

int Render(PluginLoader& loader, const std::string& path, double seconds, const std::vector<Setting>& settings) {
    std::string error;
    if (!loader.Load(path, error)) {
        std::printf("FAIL %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    int result = 1;
    if (std::unique_ptr<HostedPlugin> plugin = loader.Instantiate(); plugin == nullptr) {
        std::printf("FAIL no instance\n");
    } else if (ApplySettings(*plugin, settings)) {
        const std::vector<float> response = ImpulseResponse(*plugin);
        const std::vector<double> profile =
            lh::measures::EchoDensityProfile(response, kRenderRate, kDensityWindowSeconds, kDensityHop);
        double up = -1.0;
        double down = -1.0;
        for (size_t i = 1; i < profile.size(); ++i) {
            const bool rises = profile[i - 1] < kDensityLevel && profile[i] >= kDensityLevel;
            const bool falls = profile[i - 1] >= kDensityLevel && profile[i] < kDensityLevel;
            up = up < 0.0 && rises ? double(i) * kDensityHop / kRenderRate : up;
            down = up >= 0.0 && down < 0.0 && falls ? double(i) * kDensityHop / kRenderRate : down;
        }
        double processSeconds = 0.0;
        const double factor = TimeNoise(*plugin, seconds, processSeconds);
        std::printf(
            "render: %.3f s of 48 kHz noise in blocks of %d, process calls %.6f s of processor time, "
            "real-time factor %.2f\n",
            seconds, kRenderBlock, processSeconds, factor);
        std::printf("impulse: echo density 0.9 reached at %.4f s, left again at %.4f s (-1: never)\n", up, down);
        result = std::isfinite(factor) && factor > 0.0 ? 0 : 1;
    }
    loader.Unload();
    return result;
}

}  // namespace

namespace {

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

}  // namespace

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

int CountThreadsBeforeLoad() {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer starts a background thread of its own with the first thread a
    // process creates; have it running before counting, or it is taken for the plug-in's.
    std::thread([] {}).join();
#endif
    return CountThreads();
}

int ThreadsLeftOver(int before) {
    // Threads a plug-in started must end with it; give them a moment.
    int after = CountThreads();
    for (int i = 0; i < 100 && after > before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = CountThreads();
    }
    return after > before ? after - before : 0;
}

}  // namespace lh::pluginhost

static int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s --vst2 <file> | --vst3 <bundle> [--skip-missing] [--keep-loaded]"
                 " [--render SECONDS [--set NAME=VALUE ...]] [--soak SECONDS]"
                 " [--churn SECONDS [--seeds FOLDER ...]] [--crowd SECONDS [--instances N]]"
                 " [--listen SECONDS] [--clicks]"
                 " [--stress SECONDS [--rate HZ] [--block N] [--seed N]]\n",
                 self);
    return 2;
}

int main(int argc, char** argv) {
    std::string vst2Path;
    std::string vst3Path;
    bool skipMissing = false;
    bool keepLoaded = false;
    double renderSeconds = 0.0;
    double soakSeconds = 0.0;
    double churnSeconds = 0.0;
    double crowdSeconds = 0.0;
    double listenSeconds = 0.0;
    bool clicks = false;
    lh::pluginhost::StressOptions stress;
    int32_t crowdInstances = 8;
    std::vector<std::string> seedFolders;
    std::vector<lh::pluginhost::Setting> settings;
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
        } else if (arg == "--render" && i + 1 < argc) {
            renderSeconds = std::atof(argv[++i]);
            if (!(renderSeconds > 0.0 && renderSeconds <= lh::pluginhost::kMaxRenderSeconds)) {
                std::fprintf(stderr, "--render takes seconds above 0 and up to %g\n",
                             lh::pluginhost::kMaxRenderSeconds);
                return 2;
            }
        } else if (arg == "--clicks") {
            clicks = true;
        } else if ((arg == "--soak" || arg == "--churn" || arg == "--crowd" || arg == "--listen") && i + 1 < argc) {
            // The long runs take seconds of audio up to a day.
            double& seconds = arg == "--soak"    ? soakSeconds
                              : arg == "--churn" ? churnSeconds
                              : arg == "--crowd" ? crowdSeconds
                                                 : listenSeconds;
            seconds = std::atof(argv[++i]);
            if (!(seconds > 0.0 && seconds <= 24.0 * lh::pluginhost::kMaxRenderSeconds)) {
                std::fprintf(stderr, "%s takes seconds above 0 and up to a day\n", arg.c_str());
                return 2;
            }
        } else if (arg == "--stress" && i + 1 < argc) {
            stress.seconds = std::atof(argv[++i]);
            if (!(stress.seconds > 0.0 && stress.seconds <= 24.0 * lh::pluginhost::kMaxRenderSeconds)) {
                std::fprintf(stderr, "--stress takes seconds above 0 and up to a day\n");
                return 2;
            }
        } else if (arg == "--rate" && i + 1 < argc) {
            stress.rate = std::atof(argv[++i]);
            if (!(stress.rate >= 8000.0 && stress.rate <= 384000.0)) {
                std::fprintf(stderr, "--rate takes 8000 to 384000 Hz\n");
                return 2;
            }
        } else if (arg == "--block" && i + 1 < argc) {
            stress.block = std::atoi(argv[++i]);
            if (stress.block < 0 || stress.block > lh::pluginhost::kMaxFrames) {
                std::fprintf(stderr, "--block takes 0 (varying) to %d frames\n", int(lh::pluginhost::kMaxFrames));
                return 2;
            }
        } else if (arg == "--seed" && i + 1 < argc) {
            stress.seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--instances" && i + 1 < argc) {
            crowdInstances = std::atoi(argv[++i]);
            if (crowdInstances < 1 || crowdInstances > 64) {
                std::fprintf(stderr, "--instances takes 1 to 64\n");
                return 2;
            }
        } else if (arg == "--seeds" && i + 1 < argc) {
            seedFolders.push_back(argv[++i]);
        } else if (arg == "--set" && i + 1 < argc) {
            const std::string text = argv[++i];
            const size_t equals = text.find('=');
            char* end = nullptr;
            const float value = equals == std::string::npos ? -1.0f : std::strtof(text.c_str() + equals + 1, &end);
            if (equals == std::string::npos || end == nullptr || *end != 0 || !(value >= 0.0f && value <= 1.0f)) {
                std::fprintf(stderr, "--set takes NAME=VALUE with VALUE normalised, from 0 to 1\n");
                return 2;
            }
            settings.push_back({text.substr(0, equals), value});
        } else {
            return Usage(argv[0]);
        }
    }
    if (vst2Path.empty() == vst3Path.empty()) {
        return Usage(argv[0]);
    }
    std::unique_ptr<lh::pluginhost::PluginLoader> loader =
        vst3Path.empty() ? lh::pluginhost::MakeVst2Loader() : lh::pluginhost::MakeVst3Loader();
    const std::string& path = vst3Path.empty() ? vst2Path : vst3Path;
    if (clicks) {
        return lh::pluginhost::Clicks(*loader, path, keepLoaded);
    }
    if (stress.seconds > 0.0) {
        return lh::pluginhost::Stress(*loader, path, stress, keepLoaded);
    }
    if (listenSeconds > 0.0) {
        return lh::pluginhost::Listen(*loader, path, listenSeconds, keepLoaded);
    }
    if (crowdSeconds > 0.0) {
        return lh::pluginhost::Crowd(*loader, path, crowdSeconds, crowdInstances, seedFolders, keepLoaded);
    }
    if (churnSeconds > 0.0) {
        return lh::pluginhost::Churn(*loader, path, churnSeconds, seedFolders, keepLoaded);
    }
    if (soakSeconds > 0.0) {
        return lh::pluginhost::Soak(*loader, path, soakSeconds, keepLoaded);
    }
    if (renderSeconds > 0.0) {
        return lh::pluginhost::Render(*loader, path, renderSeconds, settings);
    }
    return lh::pluginhost::Run(*loader, path, skipMissing, keepLoaded);
}
