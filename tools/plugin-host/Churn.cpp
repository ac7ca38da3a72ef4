// The test host's churn: what a host does around the blocks rather than in
// them. The audio thread (this one) runs sessions one after another, each
// at its own sample rate and largest block, stopping and starting between
// them (now and then twice without a block between), with blocks of 0 to
// the largest frames (and now and then longer than announced), the rate
// and largest block changed while active with processing switched off
// around the change, automation and MIDI, the host's bypass switched on
// and off mid-run and the Mode moved. A second thread saves and loads the
// state all along and loads the states found in the seed folders (older
// sessions' chunks), each also cut short and with a byte changed (a
// refusal is fine, the plug-in must go on working); a third reads every
// parameter's name and display text; three more make instances of their
// own all the while and throw them away at once, right after a set-up
// without a block, after a few blocks without a stop, after loading a
// seed, or with the Mode just moved. Checked: every output sample finite and no denormal, every state
// the plug-in saved loaded again, texts within their bounds, MIDI back
// inside its block, no thread left once the last instance is gone (the
// instances beside start and stop the library's pools); the latencies
// reported after each session are listed.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/plugin-host/HostedPlugin.h"

namespace lh::pluginhost {
namespace {

constexpr double kChurnRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0};
constexpr int32_t kChurnLargest[] = {1, 16, 64, 100, 256, 441, 512, 1024, 2048, 4096, 8192};
constexpr int32_t kChurnMaxFrames = 8192;
constexpr int kInstanceThreads = 3;

struct ChurnFindings : FailureList {
    std::atomic<bool> done{false};
    std::atomic<int64_t> loads{0};
    std::atomic<int64_t> seedLoads{0};
    std::atomic<int64_t> seedRefusals{0};
    std::atomic<int64_t> instances{0};
    std::atomic<int64_t> texts{0};
};

// The input: a tone with noise, silent now and then.
void FillChurnInput(Random& random, int64_t position, int32_t frames, double rate, Buffers& buffers) {
    const bool silent = (position / int64_t(rate)) % 7 == 6;
    for (size_t c = 0; c < buffers.in.size(); ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            const double t = double(position + i) / rate;
            const float tone = float(0.3 * std::sin(2.0 * M_PI * (110.0 * double(c + 1)) * t));
            buffers.in[c][size_t(i)] = silent ? 0.0f : tone + 0.1f * (random.Unit() - 0.5f);
        }
    }
}

// Empty when the block's output and MIDI back are fit, else why not.
std::string CheckBlock(const HostedPlugin& plugin, const Buffers& buffers, int32_t frames,
                       const std::vector<MidiMessage>& midiOut) {
    for (int32_t c = 0; c < plugin.OutputCount(); ++c) {
        if (const char* why = UnfitSample(buffers.out[size_t(c)].data(), frames)) {
            return why;
        }
    }
    for (const MidiMessage& m : midiOut) {
        if (m.offset < 0) {
            return "MIDI back outside its block";
        }
    }
    return std::string();
}

void ChurnState(HostedPlugin& plugin, const std::vector<std::vector<uint8_t>>& seeds, ChurnFindings& findings) {
    for (int64_t round = 0; !findings.done.load(); ++round) {
        if (!seeds.empty() && round % 2 == 1) {
            const std::vector<uint8_t>& seed = seeds[size_t(round / 2) % seeds.size()];
            findings.seedRefusals += plugin.LoadState(seed) ? 0 : 1;
            ++findings.seedLoads;
        } else {
            const std::vector<uint8_t> state = plugin.SaveState();
            if (!plugin.LoadState(state)) {
                findings.Fail("a state saved mid-run was refused (" + std::to_string(state.size()) + " bytes)");
            }
            ++findings.loads;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChurnTexts(HostedPlugin& plugin, ChurnFindings& findings) {
    while (!findings.done.load()) {
        for (int32_t i = 0; i < plugin.ParameterCount(); ++i) {
            if (plugin.ParameterName(i) == "<overflow>" || plugin.ParameterDisplay(i) == "<overflow>") {
                findings.Fail("parameter " + std::to_string(i) + " text beyond its bound");
            }
            ++findings.texts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Instances made and thrown away the ways hosts do it: a scan that only
// looks, a set-up and nothing more, a few blocks and no stop, a seed
// loaded, a Mode moved in the one block before it goes.
void ChurnInstances(PluginLoader& loader, const std::vector<std::vector<uint8_t>>& seeds, uint32_t seed,
                    ChurnFindings& findings) {
    Random random{seed};
    Buffers buffers(2, 2, kChurnMaxFrames);
    std::vector<MidiMessage> none;
    std::vector<MidiMessage> back;
    back.reserve(256);
    while (!findings.done.load()) {
        std::unique_ptr<HostedPlugin> plugin = loader.Instantiate();
        ++findings.instances;
        if (plugin == nullptr) {
            findings.Fail("an instance made beside others was not made");
            continue;
        }
        if (plugin->InputCount() > 2 || plugin->OutputCount() > 2) {
            continue;
        }
        const int32_t way = random.Below(6);
        const double rate = kChurnRates[random.Below(int32_t(std::size(kChurnRates)))];
        const int32_t largest = kChurnLargest[random.Below(int32_t(std::size(kChurnLargest)))];
        if (way == 0) {
            continue;
        }
        if (way == 4 && !seeds.empty()) {
            plugin->LoadState(seeds[size_t(random.Below(int32_t(seeds.size())))]);
        }
        plugin->Start(rate, largest);
        if (way == 1) {
            continue;
        }
        // The Mode moved in the first block: its engine is still being
        // built when the instance goes.
        const int32_t mode = way == 5 ? FindParameter(*plugin, "Mode") : -1;
        const int32_t blocks = way == 5 ? 1 : 1 + random.Below(8);
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t frames = 1 + random.Below(largest);
            if (mode >= 0) {
                plugin->Automate(mode, 0, random.Unit());
            }
            FillChurnInput(random, int64_t(b) * largest, frames, rate, buffers);
            back.clear();
            plugin->Process(buffers.inPointers.data(), buffers.outPointers.data(), frames, none, back);
            const std::string why = CheckBlock(*plugin, buffers, frames, back);
            if (!why.empty()) {
                findings.Fail(why + " in an instance made beside others");
                break;
            }
        }
        if (way == 3) {
            plugin->Stop();
        }
    }
}

}  // namespace

std::vector<std::vector<uint8_t>> ReadSeeds(const std::vector<std::string>& folders) {
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string& folder : folders) {
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) {
            continue;
        }
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.push_back(folder + "/" + entry->d_name);
            }
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::ifstream file(name, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (!bytes.empty()) {
                seeds.push_back(std::move(bytes));
            }
        }
    }
    // Each seed cut short as well, and with one byte in its middle
    // changed: a session saved by a host that crashed while writing, or
    // damaged since. The plug-in refuses or reads what it can, and goes on.
    // Both follow their seed, so a short run loads every kind.
    std::vector<std::vector<uint8_t>> forms;
    for (const std::vector<uint8_t>& seed : seeds) {
        forms.push_back(seed);
        const size_t half = seed.size() / 2;
        if (half > 0) {
            forms.emplace_back(seed.begin(), seed.begin() + std::ptrdiff_t(half));
            forms.push_back(seed);
            forms.back()[half] ^= 0x5A;
        }
    }
    return forms;
}

int Churn(PluginLoader& loader, const std::string& path, double seconds, const std::vector<std::string>& seedFolders,
          bool keepLoaded) {
    // LH_CHURN_OVERLONG=0 keeps every block within the announced largest.
    const char* overlongEnv = std::getenv("LH_CHURN_OVERLONG");
    const bool oversized = overlongEnv == nullptr || std::strcmp(overlongEnv, "0") != 0;
    const int threadsBefore = CountThreadsBeforeLoad();
    if (!LoadForRun(loader, path)) {
        return 1;
    }
    const std::vector<std::vector<uint8_t>> seeds = ReadSeeds(seedFolders);
    std::printf("%s: churn of %.0f s of audio, %zu seed states\n", path.c_str(), seconds, seeds.size());
    std::fflush(stdout);
    int failures = 0;
    {
        std::unique_ptr<HostedPlugin> plugin = FirstInstance(loader);
        if (plugin == nullptr) {
            return 1;
        }
        const int32_t mode = FindParameter(*plugin, "Mode");
        Buffers buffers(plugin->InputCount(), plugin->OutputCount(), kChurnMaxFrames);
        std::vector<MidiMessage> midiIn;
        midiIn.reserve(16);
        std::vector<MidiMessage> midiOut;
        midiOut.reserve(4096);
        ChurnFindings findings;
        std::thread stateThread([&] { ChurnState(*plugin, seeds, findings); });
        std::thread textThread([&] { ChurnTexts(*plugin, findings); });
        std::vector<std::thread> instanceThreads;
        for (int t = 0; t < kInstanceThreads; ++t) {
            instanceThreads.emplace_back([&, t] { ChurnInstances(loader, seeds, 777u + uint32_t(t), findings); });
        }

        Random random{4242u};
        double audioSeconds = 0.0;
        int64_t sessions = 0;
        int64_t blocks = 0;
        int64_t bypassSwitches = 0;
        int64_t emptyBlocks = 0;
        int64_t resetups = 0;
        int64_t overlong = 0;
        bool bypassed = false;
        std::vector<int32_t> latencies;
        std::string unfit;
        while (audioSeconds < seconds && unfit.empty()) {
            double rate = kChurnRates[random.Below(int32_t(std::size(kChurnRates)))];
            int32_t largest = kChurnLargest[random.Below(int32_t(std::size(kChurnLargest)))];
            plugin->Start(rate, largest);
            if (random.Below(4) == 0) {
                // Hosts settle their set-up in more than one go.
                plugin->Stop();
                plugin->Start(rate, largest);
            }
            ++sessions;
            const int64_t length = int64_t((0.05 + 1.5 * random.Unit()) * rate);
            int64_t position = 0;
            while (position < length && unfit.empty()) {
                if (random.Below(500) == 0) {
                    rate = kChurnRates[random.Below(int32_t(std::size(kChurnRates)))];
                    largest = kChurnLargest[random.Below(int32_t(std::size(kChurnLargest)))];
                    plugin->Resetup(rate, largest);
                    ++resetups;
                }
                // Now and then a block longer than announced, as hosts
                // bouncing offline send.
                const int32_t pick = random.Below(64);
                const int32_t frames = pick < 4                 ? 0
                                       : pick < 8               ? largest
                                       : pick == 8 && oversized ? std::min(kChurnMaxFrames, 2 * largest)
                                                                : 1 + random.Below(largest);
                overlong += frames > largest ? 1 : 0;
                FillChurnInput(random, position, frames, rate, buffers);
                midiIn.clear();
                for (int32_t e = 0; frames > 0 && e < random.Below(4); ++e) {
                    const uint8_t note = uint8_t(36 + random.Below(48));
                    midiIn.push_back(MidiMessage{random.Below(frames), {0x90, note, 100, 0}});
                    midiIn.push_back(MidiMessage{frames - 1, {0x80, note, 0, 0}});
                }
                std::sort(midiIn.begin(), midiIn.end(),
                          [](const MidiMessage& a, const MidiMessage& b) { return a.offset < b.offset; });
                for (int32_t k = 0; frames > 0 && k < 3; ++k) {
                    const int32_t p = random.Below(std::max<int32_t>(1, plugin->ParameterCount()));
                    if (p != mode || random.Below(64) == 0) {
                        plugin->Automate(p, random.Below(frames), random.Unit());
                    }
                }
                if (random.Below(200) == 0 && plugin->SetBypass(!bypassed)) {
                    bypassed = !bypassed;
                    ++bypassSwitches;
                }
                midiOut.clear();
                plugin->Process(buffers.inPointers.data(), buffers.outPointers.data(), frames, midiIn, midiOut);
                const std::string why = CheckBlock(*plugin, buffers, frames, midiOut);
                if (!why.empty()) {
                    unfit = why + " at " + std::to_string(int(rate)) + " Hz, " + std::to_string(frames) + " of " +
                            std::to_string(largest) + " frames, session " + std::to_string(sessions);
                }
                position += frames;
                emptyBlocks += frames == 0 ? 1 : 0;
                ++blocks;
            }
            audioSeconds += double(position) / rate;
            plugin->Stop();
            const int32_t latency = plugin->Latency();
            if (std::find(latencies.begin(), latencies.end(), latency) == latencies.end()) {
                latencies.push_back(latency);
            }
        }
        findings.done.store(true);
        stateThread.join();
        textThread.join();
        for (std::thread& thread : instanceThreads) {
            thread.join();
        }
        plugin->SetBypass(false);
        std::printf(
            "  %.1f s of audio in %lld sessions, %lld set-ups changed while active, %lld blocks (%lld empty, %lld "
            "longer than announced), %lld bypass switches\n",
            audioSeconds, (long long)sessions, (long long)resetups, (long long)blocks, (long long)emptyBlocks,
            (long long)overlong, (long long)bypassSwitches);
        std::printf(
            "  state: %lld loads of saved states, %lld seed loads (%lld refused); %lld instances beside; "
            "%lld texts read\n",
            (long long)findings.loads.load(), (long long)findings.seedLoads.load(),
            (long long)findings.seedRefusals.load(), (long long)findings.instances.load(),
            (long long)findings.texts.load());
        std::sort(latencies.begin(), latencies.end());
        std::string seen;
        for (int32_t latency : latencies) {
            seen += (seen.empty() ? "" : ", ") + std::to_string(latency);
        }
        std::printf("  latencies reported after a session: %s\n", seen.c_str());
        for (const std::string& failure : findings.failures) {
            std::printf("FAIL %s\n", failure.c_str());
            ++failures;
        }
        if (!unfit.empty()) {
            std::printf("FAIL %s\n", unfit.c_str());
            ++failures;
        }
    }
    return FinishRun(loader, path, keepLoaded, threadsBefore, failures, "churn");
}

}  // namespace lh::pluginhost
