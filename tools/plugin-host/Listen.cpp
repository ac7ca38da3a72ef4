// The test host's listening run: what a user hears from a session of hours,
// pressed into as many seconds of audio as asked. The run goes round a
// fixed script: the plug-in as created, then every Mode in turn, each with
// pink noise, then a music-like phrase (plucked chords), then a silence for
// the tail to die into (long for the Mode whose tail is meant to hold), with
// the main parameters (Mode, Length, Dry / Wet, Damp low, Damp high) moving
// as a host's automation moves them, one value a block. Checked: every
// sample finite and no denormal; no DC in the output; in each silence the
// tail decays (it never rises by more than 1 dB from one half second to the
// next and ends at least 20 dB down) or, for "Infinite", holds within 1 dB;
// every few minutes, in a silence the plug-in slept through, its state goes
// into a fresh instance and both render the next seconds; where they
// differ, how much and when is reported.
// The run renders as fast as the processor goes, so it tells the plug-in it
// renders offline, as a host bouncing a session does: in real time the
// plug-in's background builds (a new Mode, a walk of Length) land blocks
// later the busier the machine is, and neither the tails nor the fresh
// instance's comparison would repeat from one run to the next.
// LH_LISTEN_REALTIME=1 renders in real time instead, to hear what late
// builds do.
// Reported: the processor time per block of each part of the script in the
// first round against the last (a structure that grows, or denormals, show
// as drift) and the resident memory round by round.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/plugin-host/HostedPlugin.h"

namespace lh::pluginhost {
namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr int32_t kModes = 9;
constexpr double kNoiseSeconds = 12.0;
constexpr double kMusicSeconds = 12.0;
constexpr double kGapSeconds = 16.0;
constexpr double kHoldGapSeconds = 60.0;
// The tail's level is taken over windows this long.
constexpr double kTailWindowSeconds = 0.5;
constexpr double kHoldWindowSeconds = 2.0;
// Below this a tail counts as gone: its level there is rounding, not decay.
constexpr double kTailFloorDb = -100.0;
constexpr double kStateEverySeconds = 240.0;
constexpr double kCompareSeconds = 6.0;
// Largest mean of an output channel over a sounding stretch of the script.
constexpr double kMostDc = 1e-3;

// Pink noise by a sum of first-order filters of white noise, one filter
// set per channel.
struct Pink {
    std::array<double, 7> b{};
    double lastIn = 0.0;
    double lastOut = 0.0;
    // With its lowest octaves the sum wanders far from 0 over seconds; a
    // DC blocker (a pole at 3.8 Hz) keeps the input's own mean out of the
    // output's.
    float Next(Random& random) {
        const double pink = Raw(random);
        lastOut = pink - lastIn + 0.9995 * lastOut;
        lastIn = pink;
        return float(lastOut);
    }
    double Raw(Random& random) {
        const double white = 2.0 * double(random.Unit()) - 1.0;
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        return 0.05 * pink;
    }
};

// Plucked chords: voices of six decaying harmonics, each harmonic a
// rotating phasor so the phrase costs little beside the plug-in.
struct Plucks {
    static constexpr int kVoices = 8;
    static constexpr int kHarmonics = 6;
    struct Voice {
        std::array<double, kHarmonics> re{}, im{}, cr{}, ci{};
        double level = 0.0;
        double decay = 1.0;
        double pan = 0.5;
    };
    std::array<Voice, kVoices> voices;
    int next = 0;
    int64_t untilChord = 0;

    void Strike(Random& random) {
        static constexpr int kScale[] = {0, 2, 3, 5, 7, 8, 10};
        const int root = 40 + random.Below(12);
        for (int n = 0; n < 3; ++n) {
            Voice& v = voices[size_t(next)];
            next = (next + 1) % kVoices;
            const int note = root + 12 * (n / 2) + kScale[random.Below(7)];
            const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            for (int h = 0; h < kHarmonics; ++h) {
                const double w = 2.0 * M_PI * f * (h + 1) / kRate;
                v.re[size_t(h)] = w < M_PI ? 0.12 / (h + 1) : 0.0;
                v.im[size_t(h)] = 0.0;
                v.cr[size_t(h)] = std::cos(w);
                v.ci[size_t(h)] = std::sin(w);
            }
            v.level = 1.0;
            v.decay = std::exp(-1.0 / (kRate * (0.3 + 1.2 * random.Unit())));
            v.pan = 0.2 + 0.6 * random.Unit();
        }
    }
    void Next(Random& random, float& left, float& right) {
        if (--untilChord <= 0) {
            Strike(random);
            untilChord = int64_t(kRate * (0.25 + 0.5 * random.Unit()));
        }
        double l = 0.0;
        double r = 0.0;
        for (Voice& v : voices) {
            if (v.level < 1e-5) {
                continue;
            }
            double s = 0.0;
            for (int h = 0; h < kHarmonics; ++h) {
                const double re = v.re[size_t(h)] * v.cr[size_t(h)] - v.im[size_t(h)] * v.ci[size_t(h)];
                v.im[size_t(h)] = v.re[size_t(h)] * v.ci[size_t(h)] + v.im[size_t(h)] * v.cr[size_t(h)];
                v.re[size_t(h)] = re;
                s += v.im[size_t(h)];
            }
            s *= v.level;
            v.level *= v.decay;
            l += s * (1.0 - v.pan);
            r += s * v.pan;
        }
        left = float(l);
        right = float(r);
    }
};

// One part of the script: a Mode (-1: as created) and what goes in.
enum class Part { Noise, Music, Gap };

struct Step {
    int mode;
    Part part;
    double seconds;
};

std::vector<Step> Script() {
    std::vector<Step> script;
    for (int mode = -1; mode < kModes; ++mode) {
        const bool holds = mode == kModes - 1;
        script.push_back({mode, Part::Noise, kNoiseSeconds});
        script.push_back({mode, Part::Music, kMusicSeconds});
        script.push_back({mode, Part::Gap, holds ? kHoldGapSeconds : kGapSeconds});
    }
    return script;
}

const char* PartName(Part part) { return part == Part::Noise ? "noise" : part == Part::Music ? "music" : "silence"; }

// The main parameters by name, -1 where the plug-in has none of the name.
struct Main {
    int32_t mode = -1, length = -1, mix = -1, dampLow = -1, dampHigh = -1;
};

float ModePosition(int mode) { return float(mode) / float(kModes - 1); }

// The automation at time t (seconds into the step): one value a block for
// each main parameter, as a host plays back drawn curves. In a silence the
// values stand still so the tail shows the plug-in's own decay.
void Automate(const Main& p, const Step& step, double t, HostedPlugin* const* plugins, int count,
              const std::vector<float>& created, bool still, double heldMode) {
    auto set = [&](int32_t index, double value) {
        if (index < 0) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            plugins[i]->Automate(index, 0, float(std::clamp(value, 0.0, 1.0)));
        }
    };
    if (step.mode < 0) {
        // The plug-in as created, again in every round.
        for (int32_t index = 0; t == 0.0 && index < int32_t(created.size()); ++index) {
            set(index, created[size_t(index)]);
        }
        return;
    }
    if (step.part == Part::Gap || still) {
        set(p.mode, heldMode >= 0.0 ? heldMode : ModePosition(step.mode));
        set(p.length, 0.5);
        set(p.mix, 0.5);
        set(p.dampLow, 0.3);
        set(p.dampHigh, 0.4);
        return;
    }
    const double tau = 2.0 * M_PI;
    set(p.length, 0.5 + 0.4 * std::sin(tau * t / 7.3));
    set(p.mix, 0.35 + 0.3 * std::sin(tau * t / 5.1 + 1.0));
    set(p.dampLow, 0.35 + 0.3 * std::sin(tau * t / 11.0 + 2.0));
    set(p.dampHigh, 0.45 + 0.4 * std::sin(tau * t / 9.0 + 0.5));
    if (step.part == Part::Music) {
        // To the next Mode and back, once at a step, once by a sweep.
        const int other = (step.mode + 1) % kModes;
        double position = ModePosition(step.mode);
        if (t >= 3.0 && t < 5.0) {
            position = ModePosition(other);
        } else if (t >= 7.0 && t < 9.0) {
            position += (ModePosition(other) - position) * (t < 8.0 ? t - 7.0 : 9.0 - t);
        }
        set(p.mode, position);
    } else {
        set(p.mode, heldMode >= 0.0 ? heldMode : ModePosition(step.mode));
    }
}

struct Level {
    double sum = 0.0;
    int64_t frames = 0;
    double Db() const { return frames > 0 && sum > 0.0 ? 10.0 * std::log10(sum / double(frames)) : -400.0; }
};

std::string ModeName(const std::vector<std::string>& names, int mode) {
    return mode < 0 ? std::string("as created") : names[size_t(mode)];
}

}  // namespace

int Listen(PluginLoader& loader, const std::string& path, double seconds, bool keepLoaded) {
    const int threadsBefore = CountThreadsBeforeLoad();
    if (!LoadForRun(loader, path)) {
        return 1;
    }
    const bool realtime = std::getenv("LH_LISTEN_REALTIME") != nullptr;
    loader.SetOffline(!realtime);
    std::printf("%s: listening run of %.0f s of audio at %.0f Hz in blocks of %d, %s\n", path.c_str(), seconds, kRate,
                kBlock, realtime ? "real time" : "offline");
    std::fflush(stdout);
    PrintedFailures fail{40};
    {
        std::unique_ptr<HostedPlugin> plugin = FirstInstance(loader);
        if (plugin == nullptr) {
            return 1;
        }
        // To narrow a finding down: LH_LISTEN_STILL=1 holds the automation at
        // the silences' values all along, LH_LISTEN_MODE=POSITION holds the
        // Mode there, LH_LISTEN_STATE_EVERY=SECONDS checks the state more often.
        const bool still = std::getenv("LH_LISTEN_STILL") != nullptr;
        const double heldMode =
            std::getenv("LH_LISTEN_MODE") != nullptr ? std::atof(std::getenv("LH_LISTEN_MODE")) : -1.0;
        const double stateEvery = std::getenv("LH_LISTEN_STATE_EVERY") != nullptr
                                      ? std::max(1.0, std::atof(std::getenv("LH_LISTEN_STATE_EVERY")))
                                      : kStateEverySeconds;
        Main p;
        p.mode = FindParameter(*plugin, "Mode");
        p.length = FindParameter(*plugin, "Length");
        p.mix = FindParameter(*plugin, "Dry / Wet");
        p.dampLow = FindParameter(*plugin, "Damp low");
        p.dampHigh = FindParameter(*plugin, "Damp high");
        const std::vector<float> created = plugin->ParameterValues();
        std::vector<std::string> modeNames;
        for (int mode = 0; mode < kModes; ++mode) {
            const float before = p.mode >= 0 ? plugin->GetParameter(p.mode) : 0.0f;
            if (p.mode >= 0) {
                plugin->SetParameter(p.mode, ModePosition(mode));
            }
            modeNames.push_back(p.mode >= 0 ? plugin->ParameterDisplay(p.mode) : "mode " + std::to_string(mode));
            if (p.mode >= 0) {
                plugin->SetParameter(p.mode, before);
            }
        }
        const std::vector<Step> script = Script();
        double roundSeconds = 0.0;
        for (const Step& s : script) {
            roundSeconds += s.seconds;
        }
        const int rounds = std::max(1, int(std::ceil(seconds / roundSeconds)));
        std::printf("  %d rounds of %.0f s; Modes:", rounds, roundSeconds);
        for (const std::string& name : modeNames) {
            std::printf(" %s", name.c_str());
        }
        std::printf("\n");

        Buffers buffers(plugin->InputCount(), plugin->OutputCount(), kBlock);
        Buffers fresh(plugin->InputCount(), plugin->OutputCount(), kBlock);
        const int32_t outputs = plugin->OutputCount();
        std::vector<MidiMessage> none;
        std::vector<MidiMessage> back;
        back.reserve(256);
        Random random{424242u};
        std::vector<Pink> pink(buffers.in.size());
        Plucks plucks;

        // Processor time per block and blocks, for each step of each round.
        std::vector<std::vector<double>> cpu(size_t(rounds), std::vector<double>(script.size(), 0.0));
        std::vector<std::vector<int64_t>> blocks(size_t(rounds), std::vector<int64_t>(script.size(), 0));
        std::vector<double> worstDc(size_t(rounds), 0.0);
        std::vector<int64_t> rss(size_t(rounds), 0);
        int64_t position = 0;
        double nextState = stateEvery;
        int stateChecks = 0;
        int stateDiffer = 0;
        int sleeps = 0;
        std::string unfit;
        plugin->Start(kRate, kBlock);
        std::unique_ptr<HostedPlugin> twin;
        int64_t twinLeft = 0;
        double twinWorst = 0.0;
        int64_t twinFirst = -1;
        std::string twinWhere;
        std::array<double, 12> twinWindows{};

        auto finishTwin = [&]() {
            ++stateChecks;
            if (twinFirst >= 0) {
                // Reported, not failed: the engines' modulators run on from
                // where they stand and no state carries their phase, so a
                // fresh instance may differ once a modulated engine sounds.
                ++stateDiffer;
                std::printf(
                    "DIFFERS a fresh instance loaded with the state saved at %s: first difference %.6f s in, "
                    "largest %.3g; largest by half second:",
                    twinWhere.c_str(), double(twinFirst) / kRate, twinWorst);
                for (double d : twinWindows) {
                    std::printf(" %.2g", d);
                }
                std::printf("\n");
                std::fflush(stdout);
            } else {
                std::printf("  state saved at %s: a fresh instance renders the same (%.0f s compared)\n",
                            twinWhere.c_str(), kCompareSeconds);
            }
            twin->Stop();
            twin.reset();
        };

        for (int round = 0; round < rounds && position < int64_t(seconds * kRate); ++round) {
            for (size_t s = 0; s < script.size(); ++s) {
                const Step& step = script[s];
                const int64_t frames = int64_t(step.seconds * kRate);
                std::vector<double> mean(size_t(outputs), 0.0);
                double inMean = 0.0;
                const int32_t window =
                    int32_t((step.mode == kModes - 1 ? kHoldWindowSeconds : kTailWindowSeconds) * kRate);
                std::vector<Level> windows;
                Level current;
                int64_t zeroSince = -1;
                for (int64_t done = 0; done < frames; done += kBlock) {
                    const int32_t n = int32_t(std::min<int64_t>(kBlock, frames - done));
                    for (int32_t i = 0; i < n; ++i) {
                        float l = 0.0f;
                        float r = 0.0f;
                        if (step.part == Part::Noise) {
                            l = pink[0].Next(random);
                            r = pink.size() > 1 ? pink[1].Next(random) : l;
                        } else if (step.part == Part::Music) {
                            plucks.Next(random, l, r);
                        }
                        buffers.in[0][size_t(i)] = l;
                        inMean += 0.5 * (double(l) + double(r));
                        for (size_t c = 1; c < buffers.in.size(); ++c) {
                            buffers.in[c][size_t(i)] = c == 1 ? r : l;
                        }
                    }
                    HostedPlugin* both[2] = {plugin.get(), twin.get()};
                    Automate(p, step, double(done) / kRate, both, twin != nullptr ? 2 : 1, created, still, heldMode);
                    back.clear();
                    const double start = ThreadSeconds();
                    plugin->Process(buffers.inPointers.data(), buffers.outPointers.data(), n, none, back);
                    cpu[size_t(round)][s] += ThreadSeconds() - start;
                    ++blocks[size_t(round)][s];
                    if (twin != nullptr) {
                        for (size_t c = 0; c < buffers.in.size(); ++c) {
                            std::copy_n(buffers.in[c].begin(), n, fresh.in[c].begin());
                        }
                        back.clear();
                        twin->Process(fresh.inPointers.data(), fresh.outPointers.data(), n, none, back);
                        for (int32_t c = 0; c < outputs; ++c) {
                            for (int32_t i = 0; i < n; ++i) {
                                const double d = std::fabs(double(buffers.out[size_t(c)][size_t(i)]) -
                                                           double(fresh.out[size_t(c)][size_t(i)]));
                                if (d > 0.0 && twinFirst < 0) {
                                    twinFirst = int64_t(kCompareSeconds * kRate) - twinLeft + i;
                                }
                                twinWorst = std::max(twinWorst, d);
                                twinWindows[size_t(std::min<int64_t>(
                                    11, (int64_t(kCompareSeconds * kRate) - twinLeft + i) / int64_t(kRate / 2)))] =
                                    std::max(twinWindows[size_t(std::min<int64_t>(
                                                 11, (int64_t(kCompareSeconds * kRate) - twinLeft + i) /
                                                         int64_t(kRate / 2)))],
                                             d);
                            }
                        }
                        twinLeft -= n;
                        if (twinLeft <= 0) {
                            finishTwin();
                        }
                    }
                    bool silent = true;
                    for (int32_t c = 0; c < outputs; ++c) {
                        const float* out = buffers.out[size_t(c)].data();
                        if (const char* why = UnfitSample(out, n); why != nullptr && unfit.empty()) {
                            unfit = std::string(why) + " at " + std::to_string(double(position + done) / kRate) +
                                    " s (" + ModeName(modeNames, step.mode) + ", " + PartName(step.part) + ")";
                            fail(unfit);
                        }
                        for (int32_t i = 0; i < n; ++i) {
                            mean[size_t(c)] += out[i];
                            current.sum += double(out[i]) * double(out[i]);
                            silent = silent && out[i] == 0.0f;
                        }
                    }
                    current.frames += n;
                    if (current.frames >= window) {
                        windows.push_back(current);
                        current = Level{};
                    }
                    zeroSince = silent ? (zeroSince < 0 ? done : zeroSince) : -1;
                }
                const double audio = double(position) / kRate;
                const std::string where = std::to_string(int64_t(audio)) + " s (" + ModeName(modeNames, step.mode) +
                                          ", " + PartName(step.part) + ", round " + std::to_string(round + 1) + ")";
                if (step.part != Part::Gap) {
                    for (int32_t c = 0; c < outputs; ++c) {
                        const double dc = (mean[size_t(c)] - inMean) / double(frames);
                        worstDc[size_t(round)] = std::max(worstDc[size_t(round)], std::fabs(dc));
                        if (std::fabs(dc) > kMostDc) {
                            fail("output " + std::to_string(c) + "'s mean is " + std::to_string(dc) +
                                 " from the input's at " + where);
                        }
                    }
                } else if (step.mode == kModes - 1 && windows.size() > 2) {
                    // A held tail: every window after the first within 1 dB of the second.
                    const double reference = windows[1].Db();
                    for (size_t w = 2; w < windows.size(); ++w) {
                        if (std::fabs(windows[w].Db() - reference) > 1.0) {
                            fail("the held tail moved from " + std::to_string(reference) + " dB to " +
                                 std::to_string(windows[w].Db()) + " dB " +
                                 std::to_string(double(w) * kHoldWindowSeconds) + " s into the silence at " + where);
                            break;
                        }
                    }
                } else if (step.mode >= 0 && windows.size() > 2) {
                    for (size_t w = 2; w < windows.size(); ++w) {
                        if (windows[w].Db() > windows[w - 1].Db() + 1.0 && windows[w].Db() > kTailFloorDb) {
                            fail("the tail rose from " + std::to_string(windows[w - 1].Db()) + " dB to " +
                                 std::to_string(windows[w].Db()) + " dB " +
                                 std::to_string(double(w) * kTailWindowSeconds) + " s into the silence at " + where);
                            break;
                        }
                    }
                    if (windows.back().Db() > windows[0].Db() - 20.0) {
                        fail("the tail fell only from " + std::to_string(windows[0].Db()) + " dB to " +
                             std::to_string(windows.back().Db()) + " dB in the silence at " + where);
                    }
                }
                position += frames;
                if (step.part == Part::Gap && zeroSince >= 0) {
                    ++sleeps;
                }
                // The plug-in slept through the end of this silence: its
                // state alone decides what comes next.
                if (step.part == Part::Gap && zeroSince >= 0 && twin == nullptr &&
                    double(position) / kRate >= nextState) {
                    nextState += stateEvery;
                    const std::vector<uint8_t> state = plugin->SaveState();
                    twin = loader.Instantiate();
                    if (twin == nullptr) {
                        fail("no fresh instance at " + where);
                    } else {
                        twin->Start(kRate, kBlock);
                        if (!twin->LoadState(state)) {
                            fail("a fresh instance refused the state saved at " + where);
                        }
                        twinLeft = int64_t(kCompareSeconds * kRate);
                        twinWorst = 0.0;
                        twinFirst = -1;
                        twinWindows.fill(0.0);
                        twinWhere = where;
                    }
                }
            }
            rss[size_t(round)] = ResidentKb();
            double roundCpu = 0.0;
            int64_t roundBlocks = 0;
            for (size_t s = 0; s < script.size(); ++s) {
                roundCpu += cpu[size_t(round)][s];
                roundBlocks += blocks[size_t(round)][s];
            }
            // The C library's bytes in use beside the resident memory: what
            // it keeps freed in its heaps counts in the one, not the other.
            const struct mallinfo2 heap = mallinfo2();
            std::printf(
                "  round %d done at %.0f s of audio: RSS %lld kB (%lld kB in use), largest DC %.2e, %.2f us a block\n",
                round + 1, double(position) / kRate, (long long)rss[size_t(round)],
                (long long)((heap.uordblks + heap.hblkhd) / 1024), worstDc[size_t(round)],
                1e6 * roundCpu / double(std::max<int64_t>(roundBlocks, 1)));
            std::fflush(stdout);
        }
        if (twin != nullptr) {
            finishTwin();
        }
        plugin->Stop();

        const int done = int(std::count_if(rss.begin(), rss.end(), [](int64_t k) { return k > 0; }));
        std::printf("  processor time per block, microseconds: first round, middle round, last round (last / first)\n");
        for (size_t s = 0; s < script.size() && done > 0; ++s) {
            const auto perBlock = [&](int r) {
                return blocks[size_t(r)][s] > 0 ? 1e6 * cpu[size_t(r)][s] / double(blocks[size_t(r)][s]) : 0.0;
            };
            const double first = perBlock(0);
            const double middle = perBlock(done / 2);
            const double last = perBlock(done - 1);
            std::printf("    %-12s %-8s %8.2f %8.2f %8.2f (%.3f)\n", ModeName(modeNames, script[s].mode).c_str(),
                        PartName(script[s].part), first, middle, last, first > 0.0 ? last / first : 0.0);
        }
        std::printf(
            "  %d state checks (%d rendered otherwise), %d silences slept through, RSS first round %lld kB, "
            "last %lld kB\n",
            stateChecks, stateDiffer, sleeps, (long long)rss[0], (long long)rss[size_t(std::max(0, done - 1))]);
    }
    return FinishRun(loader, path, keepLoaded, threadsBefore, fail.count, "listening run");
}

}  // namespace lh::pluginhost
