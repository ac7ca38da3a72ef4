// The test host's crowd: many instances of one plug-in, each on an audio
// thread of its own as a host with many tracks runs them, all at once. Each
// instance runs sessions at the edges of what hosts give: 22.05 kHz and
// 384 kHz (and rates between), blocks of exactly 1 or 8192 frames or
// anything up to the largest announced, with every event at the block's
// last frame (automation points, notes, controllers and the Mode), some
// sessions with every other parameter held at a corner of its range, a state
// loaded now and then (its own last save or a seed) and stops and starts
// between sessions. Checked: every output sample finite and no denormal,
// every state an instance saved loaded again, MIDI back inside its block,
// no thread left once the last instance is gone.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/plugin-host/HostedPlugin.h"

namespace lh::pluginhost {
namespace {

constexpr double kCrowdRates[] = {22050.0, 384000.0, 22050.0, 384000.0, 44100.0, 96000.0};
constexpr int32_t kCrowdLargest[] = {1, 8192, 1, 8192, 512};
constexpr int32_t kCrowdMaxFrames = 8192;
constexpr int64_t kCrowdBlocksASession = 3000;

struct CrowdFindings : FailureList {
    std::atomic<int64_t> sessions{0};
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> loads{0};
    std::atomic<int64_t> corners{0};
    std::atomic<double> audioSeconds{0.0};
};

void AddSeconds(std::atomic<double>& total, double seconds) {
    double seen = total.load();
    while (!total.compare_exchange_weak(seen, seen + seconds)) {
    }
}

void CrowdMember(HostedPlugin& plugin, const std::vector<std::vector<uint8_t>>& seeds, double seconds, uint32_t seed,
                 CrowdFindings& findings) {
    Random random{seed};
    const int32_t mode = FindParameter(plugin, "Mode");
    Buffers buffers(plugin.InputCount(), plugin.OutputCount(), kCrowdMaxFrames);
    std::vector<MidiMessage> midiIn;
    midiIn.reserve(16);
    std::vector<MidiMessage> midiOut;
    midiOut.reserve(4096);
    double played = 0.0;
    uint8_t held = 0;
    while (played < seconds) {
        const double rate = kCrowdRates[random.Below(int32_t(std::size(kCrowdRates)))];
        const int32_t largest = kCrowdLargest[random.Below(int32_t(std::size(kCrowdLargest)))];
        if (random.Below(3) == 0) {
            if (!seeds.empty() && random.Below(2) == 0) {
                plugin.LoadState(seeds[size_t(random.Below(int32_t(seeds.size())))]);
            } else {
                const std::vector<uint8_t> state = plugin.SaveState();
                if (!plugin.LoadState(state)) {
                    findings.Fail("a state an instance of the crowd saved was refused");
                }
            }
            ++findings.loads;
        }
        // A third of the sessions start with every parameter but the Mode at
        // a corner of its range (all at 0, all at 1, or each at either) and
        // keep them there: the random automation of the others rarely puts
        // two at once at an end.
        const int32_t corner = random.Below(3) == 0 ? random.Below(3) : -1;
        if (corner >= 0) {
            for (int32_t p = 0; p < plugin.ParameterCount(); ++p) {
                if (p != mode) {
                    plugin.SetParameter(p, corner == 2 ? float(random.Below(2)) : float(corner));
                }
            }
            ++findings.corners;
        }
        plugin.Start(rate, largest);
        ++findings.sessions;
        // Long enough for an engine the Mode asked for to be built and
        // taken in, short enough for many sessions (blocks of one frame at
        // 384 kHz would otherwise take most of the run).
        const int64_t length =
            std::min(int64_t((0.05 + 0.5 * random.Unit()) * rate), int64_t(largest) * kCrowdBlocksASession);
        int64_t position = 0;
        while (position < length) {
            const int32_t frames = random.Below(4) == 0 ? 1 + random.Below(largest) : largest;
            const int32_t last = frames - 1;
            buffers.FillInput(position, frames, rate);
            midiIn.clear();
            if (held != 0) {
                midiIn.push_back(MidiMessage{last, {0x80, held, 0, 0}});
                held = 0;
            } else if (random.Below(2) == 0) {
                held = uint8_t(36 + random.Below(48));
                midiIn.push_back(MidiMessage{last, {0xB0, 1, uint8_t(random.Below(128)), 0}});
                midiIn.push_back(MidiMessage{last, {0x90, held, 100, 0}});
            }
            for (int32_t k = 0; corner < 0 && k < 4; ++k) {
                const int32_t p = random.Below(std::max<int32_t>(1, plugin.ParameterCount()));
                if (p != mode) {
                    plugin.Automate(p, last, random.Unit());
                }
            }
            if (mode >= 0 && random.Below(96) == 0) {
                plugin.Automate(mode, last, random.Unit());
            }
            midiOut.clear();
            plugin.Process(buffers.inPointers.data(), buffers.outPointers.data(), frames, midiIn, midiOut);
            for (int32_t c = 0; c < plugin.OutputCount(); ++c) {
                if (const char* why = UnfitSample(buffers.out[size_t(c)].data(), frames)) {
                    findings.Fail(std::string(why) + " at " + std::to_string(int(rate)) + " Hz, " +
                                  std::to_string(frames) + " of " + std::to_string(largest) + " frames");
                    plugin.Stop();
                    return;
                }
            }
            for (const MidiMessage& m : midiOut) {
                if (m.offset < 0 || m.offset >= std::max(frames, 1)) {
                    findings.Fail("MIDI back outside its block in the crowd");
                }
            }
            position += frames;
            ++findings.blocks;
        }
        plugin.Stop();
        played += double(position) / rate;
        AddSeconds(findings.audioSeconds, double(position) / rate);
    }
}

}  // namespace

int Crowd(PluginLoader& loader, const std::string& path, double seconds, int32_t instances,
          const std::vector<std::string>& seedFolders, bool keepLoaded) {
    const int threadsBefore = CountThreadsBeforeLoad();
    if (!LoadForRun(loader, path)) {
        return 1;
    }
    const std::vector<std::vector<uint8_t>> seeds = ReadSeeds(seedFolders);
    std::printf("%s: crowd of %d instances, %.0f s of audio each, %zu seed states\n", path.c_str(), int(instances),
                seconds, seeds.size());
    std::fflush(stdout);
    int failures = 0;
    {
        std::vector<std::unique_ptr<HostedPlugin>> crowd;
        for (int32_t i = 0; i < instances; ++i) {
            crowd.push_back(i == 0 ? FirstInstance(loader) : loader.Instantiate());
            if (crowd.back() == nullptr) {
                std::printf("FAIL instance %d of the crowd not made\n", int(i));
                return 1;
            }
        }
        CrowdFindings findings;
        std::vector<std::thread> threads;
        for (int32_t i = 0; i < instances; ++i) {
            threads.emplace_back(
                [&, i] { CrowdMember(*crowd[size_t(i)], seeds, seconds, 9001u + uint32_t(i) * 17u, findings); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::printf(
            "  %.1f s of audio in %lld sessions (%lld with the parameters at corners), %lld blocks, %lld state "
            "loads\n",
            findings.audioSeconds.load(), (long long)findings.sessions.load(), (long long)findings.corners.load(),
            (long long)findings.blocks.load(), (long long)findings.loads.load());
        for (const std::string& failure : findings.failures) {
            std::printf("FAIL %s\n", failure.c_str());
            ++failures;
        }
    }
    return FinishRun(loader, path, keepLoaded, threadsBefore, failures, "crowd");
}

}  // namespace lh::pluginhost
