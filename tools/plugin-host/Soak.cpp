// The test host's soak: a plug-in driven as a host drives it for hours,
// pressed into as many seconds of audio as asked, faster than real time.
// The audio thread (this one) runs blocks of changing length with every
// parameter automated (points inside the block where the format has them),
// the Mode moved now and then, MIDI notes and controllers, and stretches of
// silence for the tail to die into; a second thread saves and loads the
// state all along, and now and then, with automation held back, loads an
// older state and then the one just saved, which must give back the values
// saved; a third reads every parameter's name and display text. Checked:
// every output sample finite and no denormal, no allocation on the audio
// thread after warm-up (ours), every load taken, texts within their bounds,
// what the plug-in sends back in order and inside its block, and the
// resident memory at the end against the memory after warm-up; no thread
// of the plug-in's left once it is gone.
// LH_SOAK_SKIP=letters leaves parts out to find which one a fault needs:
// s the state thread, t the text thread, a automation (and Mode), m the
// Mode alone, n MIDI, v the comparison of the values after a quiet load
// (the loads still run). LH_SOAK_ALLOC_STACKS=1 keeps the call stacks of
// the first audio-thread allocations after warm-up and prints them at the
// end (binary and offset a frame, for addr2line).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tools/plugin-host/HostedPlugin.h"

namespace lh::pluginhost {
namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kMaxBlock = 1024;
constexpr int32_t kMaxEvents = 16;
// The memory after this much audio is the baseline: caches, pools and the
// engines of every Mode have been made by then.
constexpr double kWarmSeconds = 20.0;
constexpr double kModeSeconds = 3.0;
constexpr double kReportSeconds = 60.0;
constexpr int kQuietEvery = 8;
constexpr double kQuietWaitSeconds = 60.0;

// What the helper threads found; failures off the audio thread are kept
// under a lock (the audio thread keeps its own).
struct Findings : FailureList {
    std::atomic<bool> done{false};
    std::atomic<bool> quietAsked{false};
    std::atomic<bool> quietGiven{false};
    std::atomic<int64_t> saves{0};
    std::atomic<int64_t> loads{0};
    std::atomic<int64_t> checkedLoads{0};
    std::atomic<int64_t> changedBytes{0};
    std::atomic<int64_t> texts{0};
    std::atomic<int64_t> emptyTexts{0};
    std::atomic<int64_t> neutralReads{0};
    std::atomic<int64_t> unreadable{0};
};

// The values as the host reads them. A read that finds the parameter lock
// busy answers at once what the parameter last showed (the adapters never
// wait there), and the values stand still while this runs: the last of a
// few reads is the value, mended by any read that found the lock free.
std::vector<float> ReadValues(HostedPlugin& plugin, Findings& findings) {
    std::vector<float> values(size_t(plugin.ParameterCount()), 0.0f);
    for (int read = 0; read < 40; ++read) {
        for (int32_t i = 0; i < plugin.ParameterCount(); ++i) {
            const float v = plugin.GetParameter(i);
            findings.neutralReads += read > 0 && v != values[size_t(i)] ? 1 : 0;
            values[size_t(i)] = v;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return values;
}

void SaveAndLoad(HostedPlugin& plugin, bool compare, Findings& findings) {
    std::vector<uint8_t> older;
    for (int64_t round = 0; !findings.done.load(); ++round) {
        // The second round is the first quiet one: short runs check too.
        if (round % kQuietEvery != 1) {
            const std::vector<uint8_t> state = plugin.SaveState();
            ++findings.saves;
            if (!plugin.LoadState(state)) {
                findings.Fail("a state saved mid-run was refused (" + std::to_string(state.size()) + " bytes)");
            }
            ++findings.loads;
            older = older.empty() || round % 3 == 0 ? state : older;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Automation held back, the values saved are the values a load
        // must give, also after another state came between.
        findings.quietAsked.store(true);
        while (!findings.quietGiven.load() && !findings.done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::vector<uint8_t> saved = plugin.SaveState();
        const std::vector<float> values = ReadValues(plugin, findings);
        ++findings.saves;
        const bool olderTaken = older.empty() || plugin.LoadState(older);
        const bool savedTaken = plugin.LoadState(saved);
        findings.loads += older.empty() ? 1 : 2;
        if (!olderTaken || !savedTaken) {
            findings.Fail("a state was refused in the quiet check");
        }
        const std::vector<float> loaded = ReadValues(plugin, findings);
        // Every value 0 through all the reads, before or after: the lock
        // stayed busy the whole time (counted and reported), nothing to compare.
        const auto allZero = [](const std::vector<float>& v) {
            return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
        };
        const bool unreadable = compare && (allZero(values) || allZero(loaded));
        findings.unreadable += unreadable ? 1 : 0;
        for (size_t i = 0; compare && !unreadable && i < values.size(); ++i) {
            if (loaded[i] != values[i]) {
                findings.Fail("parameter " + std::to_string(i) + " reads " + std::to_string(loaded[i]) +
                              " after loading the state saved at " + std::to_string(values[i]));
            }
        }
        findings.changedBytes += plugin.SaveState() != saved ? 1 : 0;
        ++findings.checkedLoads;
        findings.quietAsked.store(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// While another thread holds the parameter lock the adapters answer the
// name and text a parameter last showed (they never wait there): an empty
// name is counted and fails the run. The reads pause while the state
// thread checks values, which take the same lock.
void ReadTexts(HostedPlugin& plugin, Findings& findings) {
    while (!findings.done.load()) {
        if (findings.quietAsked.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        for (int32_t i = 0; i < plugin.ParameterCount(); ++i) {
            const std::string name = plugin.ParameterName(i);
            const std::string display = plugin.ParameterDisplay(i);
            if (name == "<overflow>" || display == "<overflow>") {
                findings.Fail("parameter " + std::to_string(i) + " text beyond its bound");
            }
            findings.emptyTexts += name.empty() ? 1 : 0;
            ++findings.texts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The block's MIDI, in time order: notes on and off on every channel and
// controllers (which VST3 hosts turn into the plug-in's mapped parameters).
void MakeMidi(Random& random, int32_t frames, std::vector<int32_t>& held, bool controllers,
              std::vector<MidiMessage>& midi) {
    midi.clear();
    const int32_t count = random.Below(7);
    for (int32_t e = 0; e < count; ++e) {
        MidiMessage m;
        m.offset = random.Below(frames);
        const int32_t kind = random.Below(3);
        if (kind == 0 && held.size() < 64) {
            const int32_t note = ((random.Below(16)) << 8) | (36 + random.Below(48));
            held.push_back(note);
            m.bytes[0] = uint8_t(0x90 | (note >> 8));
            m.bytes[1] = uint8_t(note & 0x7F);
            m.bytes[2] = uint8_t(1 + random.Below(127));
        } else if (kind == 1 && !held.empty()) {
            const size_t which = size_t(random.Below(int32_t(held.size())));
            const int32_t note = held[which];
            held.erase(held.begin() + std::ptrdiff_t(which));
            m.bytes[0] = uint8_t(0x80 | (note >> 8));
            m.bytes[1] = uint8_t(note & 0x7F);
        } else if (controllers) {
            static constexpr uint8_t kControllers[] = {1, 7, 10, 11, 64, 71, 74, 91};
            m.bytes[0] = uint8_t(0xB0 | random.Below(16));
            m.bytes[1] = kControllers[random.Below(int32_t(std::size(kControllers)))];
            m.bytes[2] = uint8_t(random.Below(128));
        } else {
            continue;
        }
        midi.push_back(m);
    }
    // In place and in order of arrival for equal offsets: the host side of
    // a block allocates nothing.
    for (size_t i = 1; i < midi.size(); ++i) {
        for (size_t j = i; j > 0 && midi[j].offset < midi[j - 1].offset; --j) {
            std::swap(midi[j], midi[j - 1]);
        }
    }
}

// Noise and tones in bursts, with stretches of silence now and then.
void FillInput(Random& random, int64_t position, int32_t frames, std::vector<std::vector<float>>& in) {
    const int64_t second = position / int64_t(kRate);
    const bool silent = second % 29 >= 25;
    for (size_t c = 0; c < in.size(); ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            const double t = double(position + i) / kRate;
            const float tone = float(0.3 * std::sin(2.0 * M_PI * (110.0 * double(c + 1)) * t));
            const float noise = 0.2f * (random.Unit() - 0.5f);
            in[c][size_t(i)] = silent ? 0.0f : (second % 2 == 0 ? tone : noise + 0.5f * tone);
        }
    }
}

}  // namespace

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t ResidentKb() {
    int64_t kb = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof(line), status) != nullptr) {
            if (std::strncmp(line, "VmRSS:", 6) == 0) {
                kb = std::atoll(line + 6);
            }
        }
        std::fclose(status);
    }
    return kb;
}

int Soak(PluginLoader& loader, const std::string& path, double seconds, bool keepLoaded) {
    const int threadsBefore = CountThreadsBeforeLoad();
    if (!LoadForRun(loader, path)) {
        return 1;
    }
    std::printf("%s: soak of %.0f s of audio at %.0f Hz\n", path.c_str(), seconds, kRate);
    std::fflush(stdout);
    int failures = 0;
    {
        std::unique_ptr<HostedPlugin> plugin = FirstInstance(loader);
        if (plugin == nullptr) {
            return 1;
        }
        const bool ours = loader.IsOurs();
        const int32_t mode = FindParameter(*plugin, "Mode");
        Buffers buffers(plugin->InputCount(), plugin->OutputCount(), kMaxBlock);
        std::vector<std::vector<float>>& in = buffers.in;
        std::vector<std::vector<float>>& out = buffers.out;
        std::vector<float*>& inPointers = buffers.inPointers;
        std::vector<float*>& outPointers = buffers.outPointers;
        std::vector<float> values = plugin->ParameterValues();
        std::vector<MidiMessage> midiIn;
        midiIn.reserve(kMaxEvents);
        std::vector<MidiMessage> midiOut;
        midiOut.reserve(4096);
        std::vector<int32_t> held;
        held.reserve(64);
        std::vector<int32_t> offsets(4);
        Random random{12345u};

        plugin->Start(kRate, kMaxBlock);
        // One block with the most events a block carries sizes the host's
        // own event storage before anything is counted.
        midiIn.assign(kMaxEvents, MidiMessage{0, {0xB0, 1, 0, 0}});
        plugin->Process(inPointers.data(), outPointers.data(), kMaxBlock, midiIn, midiOut);

        Findings findings;
        const char* skipEnv = std::getenv("LH_SOAK_SKIP");
        const std::string skip = skipEnv ? skipEnv : "";
        const char* stacksEnv = std::getenv("LH_SOAK_ALLOC_STACKS");
        const bool keepStacks = stacksEnv != nullptr && std::strcmp(stacksEnv, "1") == 0;
        std::thread stateThread([&] {
            if (skip.find('s') == std::string::npos) {
                SaveAndLoad(*plugin, skip.find('v') == std::string::npos, findings);
            }
        });
        std::thread textThread([&] {
            if (skip.find('t') == std::string::npos) {
                ReadTexts(*plugin, findings);
            }
        });

        const double wallStart = WallSeconds();
        const int64_t total = int64_t(seconds * kRate);
        int64_t position = 0;
        int64_t blocks = 0;
        int64_t allocations = 0;
        int64_t midiSent = 0;
        int64_t midiBack = 0;
        int64_t modeMoves = 0;
        int64_t points = 0;
        int64_t rssWarm = -1;
        int64_t rssPeak = 0;
        // A short soak takes its baseline sooner.
        const double warmSeconds = std::min(kWarmSeconds, 0.25 * seconds);
        double nextMode = kModeSeconds;
        double nextReport = kReportSeconds;
        std::string unfit;
        // A short soak runs on past its length until the state thread's
        // first quiet check is done (a slow first load can take all of a
        // short run), for at most a minute more.
        const bool wantsQuietCheck = skip.find('s') == std::string::npos;
        const auto more = [&] {
            return position < total || (wantsQuietCheck && findings.checkedLoads.load() == 0 &&
                                        WallSeconds() - wallStart < kQuietWaitSeconds);
        };
        while (more()) {
            const int64_t left = position < total ? total - position : kMaxBlock;
            const int32_t frames = int32_t(std::min<int64_t>(
                left, random.Below(8) == 0 ? 1 + random.Below(64) : 64 + random.Below(kMaxBlock - 63)));
            FillInput(random, position, frames, in);
            const bool quiet = findings.quietAsked.load() || skip.find('a') != std::string::npos;
            MakeMidi(random, frames, held, !quiet, midiIn);
            if (skip.find('n') != std::string::npos) {
                midiIn.clear();
            }
            if (!quiet) {
                for (int32_t p = 0; p < plugin->ParameterCount(); ++p) {
                    if (p == mode) {
                        continue;
                    }
                    const int32_t count = 1 + random.Below(3);
                    for (int32_t k = 0; k < count; ++k) {
                        offsets[size_t(k)] = random.Below(frames);
                    }
                    std::sort(offsets.begin(), offsets.begin() + count);
                    for (int32_t k = 0; k < count; ++k) {
                        float& v = values[size_t(p)];
                        v = random.Below(64) == 0 ? random.Unit()
                                                  : std::clamp(v + 0.1f * (random.Unit() - 0.5f), 0.0f, 1.0f);
                        plugin->Automate(p, offsets[size_t(k)], v);
                        ++points;
                    }
                }
                if (skip.find('m') == std::string::npos && mode >= 0 && double(position) / kRate >= nextMode) {
                    plugin->Automate(mode, random.Below(frames), random.Unit());
                    nextMode += kModeSeconds;
                    ++modeMoves;
                }
            }
            midiOut.clear();
            {
                lh::test::AllocationCounter counter;
                plugin->Process(inPointers.data(), outPointers.data(), frames, midiIn, midiOut);
                allocations += rssWarm >= 0 ? counter.Count() : 0;
            }
            // Told once a whole block without automation has run: values sent
            // while a load held the plug-in land at the start of the next
            // block that holds it, and a state saved before that block would
            // miss them (the values then move under the check's reads).
            findings.quietGiven.store(quiet);
            midiSent += int64_t(midiIn.size());
            midiBack += int64_t(midiOut.size());
            for (size_t i = 0; i < midiOut.size(); ++i) {
                if (midiOut[i].offset < 0 || (i > 0 && midiOut[i].offset < midiOut[i - 1].offset)) {
                    unfit = unfit.empty() ? "MIDI back outside its block or out of order" : unfit;
                }
            }
            for (int32_t c = 0; c < plugin->OutputCount() && unfit.empty(); ++c) {
                if (const char* why = UnfitSample(out[size_t(c)].data(), frames)) {
                    unfit = std::string(why) + " at " + std::to_string(double(position) / kRate) + " s";
                }
            }
            position += frames;
            ++blocks;
            const double audioSeconds = double(position) / kRate;
            if (rssWarm < 0 && audioSeconds >= warmSeconds) {
                rssWarm = ResidentKb();
                lh::test::KeepAllocationStacks(keepStacks);
            }
            if (audioSeconds >= nextReport) {
                const int64_t rss = ResidentKb();
                rssPeak = std::max(rssPeak, rss);
                std::printf("  %.0f s of audio in %.1f s: RSS %lld kB, %lld saves, %lld loads (%lld checked)\n",
                            audioSeconds, WallSeconds() - wallStart, (long long)rss, (long long)findings.saves.load(),
                            (long long)findings.loads.load(), (long long)findings.checkedLoads.load());
                std::fflush(stdout);
                nextReport += kReportSeconds;
            }
        }
        findings.done.store(true);
        stateThread.join();
        textThread.join();
        plugin->Stop();
        const double wall = WallSeconds() - wallStart;
        const int64_t rssEnd = ResidentKb();
        rssPeak = std::max(rssPeak, rssEnd);

        std::printf("  %.1f s of audio in %.1f s (%.1fx real time), %lld blocks of 1-%d frames\n", seconds, wall,
                    seconds / wall, (long long)blocks, kMaxBlock);
        std::printf("  automation points %lld, Mode moves %lld, MIDI sent %lld, back %lld\n", (long long)points,
                    (long long)modeMoves, (long long)midiSent, (long long)midiBack);
        std::printf(
            "  state: %lld saves, %lld loads, %lld quiet checks (%lld read back other bytes, %lld value reads "
            "that moved between reads, %lld checks with every value 0 through 40 ms of reads)\n",
            (long long)findings.saves.load(), (long long)findings.loads.load(), (long long)findings.checkedLoads.load(),
            (long long)findings.changedBytes.load(), (long long)findings.neutralReads.load(),
            (long long)findings.unreadable.load());
        std::printf(
            "  texts read: %lld (%lld names empty); audio-thread allocations "
            "after warm-up: %lld\n",
            (long long)findings.texts.load(), (long long)findings.emptyTexts.load(), (long long)allocations);
        std::printf("  RSS after %.0f s %lld kB, at the end %lld kB, peak %lld kB\n", warmSeconds, (long long)rssWarm,
                    (long long)rssEnd, (long long)rssPeak);
        for (const std::string& failure : findings.failures) {
            std::printf("FAIL %s\n", failure.c_str());
            ++failures;
        }
        if (!unfit.empty()) {
            std::printf("FAIL %s\n", unfit.c_str());
            ++failures;
        }
        if (ours && findings.emptyTexts.load() != 0) {
            std::printf("FAIL %lld names read empty\n", (long long)findings.emptyTexts.load());
            ++failures;
        }
        if (ours && allocations != 0) {
            std::printf("FAIL %lld allocations on the audio thread after warm-up\n", (long long)allocations);
            ++failures;
        }
        if (keepStacks) {
            lh::test::KeepAllocationStacks(false);
            std::fflush(stdout);
            lh::test::PrintKeptAllocationStacks(1);
        }
        if (findings.checkedLoads.load() == 0 && skip.find('s') == std::string::npos) {
            std::printf("FAIL no quiet state check ran\n");
            ++failures;
        }
        if (rssWarm >= 0 && rssEnd - rssWarm > kRssSlackKb) {
            std::printf("FAIL resident memory grew by %lld kB\n", (long long)(rssEnd - rssWarm));
            ++failures;
        }
    }
    return FinishRun(loader, path, keepLoaded, threadsBefore, failures, "soak");
}

bool LoadForRun(PluginLoader& loader, const std::string& path) {
    std::string error;
    if (!loader.Load(path, error)) {
        std::printf("FAIL %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<HostedPlugin> FirstInstance(PluginLoader& loader) {
    std::unique_ptr<HostedPlugin> plugin = loader.Instantiate();
    if (plugin == nullptr) {
        std::printf("FAIL no instance\n");
    }
    return plugin;
}

int32_t FindParameter(HostedPlugin& plugin, const std::string& name) {
    for (int32_t i = 0; i < plugin.ParameterCount(); ++i) {
        // A control in a group reaches hosts as "NAME (GROUP)".
        const std::string shown = plugin.ParameterName(i);
        if (shown == name || (shown.size() > name.size() + 3 && shown.compare(0, name.size(), name) == 0 &&
                              shown.compare(name.size(), 2, " (") == 0 && shown.back() == ')')) {
            return i;
        }
    }
    return -1;
}

int FinishRun(PluginLoader& loader, const std::string& path, bool keepLoaded, int threadsBefore, int failures,
              const char* run) {
    if (keepLoaded) {
        loader.LeaveLoaded();
    } else {
        loader.Unload();
    }
    if (const int left = ThreadsLeftOver(threadsBefore)) {
        std::printf("FAIL %d threads left after the last instance went\n", left);
        ++failures;
    }
    std::printf("%s: %s %s\n", path.c_str(), run, failures == 0 ? "passed" : "failed");
    return failures == 0 ? 0 : 1;
}

}  // namespace lh::pluginhost
