// The test host's stress run: what a user's hours of loud and odd audio do to
// the plug-in at the edges of its settings, faster than real time. The run
// is a chain of stretches, each with one kind of input (full-scale noise,
// full-scale square waves, DC, long silence, single-sample impulses in
// silence) and one kind of settings (every parameter automated at random,
// with small moves and jumps, several points a block where the format has
// them; every parameter held at an edge; every parameter jumping between its
// edges; the long-tail edge: the longest Length, the largest Size, the most
// Modulation under a Mode of long tails, Infinite among them). Once in the
// run a NaN and an infinity go in as single samples.
// Checked: every output sample finite, none below 1e-30 but 0 (a denormal's
// forerunner), the output bounded (no late network running away at settings
// a user can reach), no allocation on the audio thread after warm-up (ours),
// resident memory at the end against that after warm-up, and no click after
// the run: the soaked instance, set to its defaults, must render a steady
// sine with no larger steps than a fresh instance does, and after a NaN and
// an infinity in that sine within 1 dB of the fresh one's level.
// Reported: the peak output, the resident memory sampled, the processor
// time per block of the silent stretches in the first and the last fifth of
// the run (their settings differ), and that of the same held tail's silence
// before and after the run (denormals or a growing structure show there as
// drift).
// To narrow a finding down: LH_STRESS_TRACE=1 prints each stretch's first
// sample below 1e-30 with the parameter values sent last;
// LH_STRESS_DUMP=FILE writes the whole output there as interleaved 32-bit
// floats.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tools/plugin-host/HostedPlugin.h"

namespace lh::pluginhost {
namespace {

enum class Input { Noise, Square, Dc, Silence, Impulses, kCount };
enum class Settings { Random, Edges, Flips, LongTail, kCount };

const char* InputName(Input input) {
    static const char* const kNames[] = {"full-scale noise", "square wave", "DC", "silence", "impulses"};
    return kNames[int(input)];
}
const char* SettingsName(Settings settings) {
    static const char* const kNames[] = {"random automation", "held at the edges", "jumping between the edges",
                                         "long-tail edge"};
    return kNames[int(settings)];
}

// Largest block of the varying lengths.
constexpr int32_t kMaxVaryingBlock = 2048;
constexpr int32_t kModes = 9;
// A stretch lasts about a 24th of the run, between these.
constexpr double kLeastStretchSeconds = 0.25;
constexpr double kMostStretchSeconds = 20.0;
constexpr double kWarmShare = 0.1;
constexpr double kMostWarmSeconds = 60.0;
constexpr double kRssEverySeconds = 60.0;
// Bounded input (|x| <= 1) must give bounded output (the infinity let in
// may pass the dry share at its own sample, as the output clamp leaves it): a late network
// running away passes this within seconds; the loudest reachable settings
// (the endless Mode's gain and full-scale square waves) stay far below it.
constexpr float kMostOutput = 256.0f;
// Below this a sample that is not 0 is on its way to a denormal.
constexpr float kLeastNonZero = 1e-30f;
// An address or thread sanitizer holds freed memory back in its quarantine
// (256 MB by default), so under one the growth is reported, not checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGrowthChecked = false;
#else
constexpr bool kGrowthChecked = true;
#endif
// The click check after the run: silence for the tails, then a sine.
constexpr double kDrainSeconds = 12.0;
constexpr int64_t kSineSeconds = 6;
// How far the soaked instance's level may lie from a fresh one's.
constexpr double kMostLevelDb = 1.0;
constexpr double kSineHz = 220.0;
constexpr double kSineLevel = 0.25;
constexpr double kClickRatio = 3.0;

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4g", v);
    return text;
}

struct Stretch {
    Input input = Input::Silence;
    Settings settings = Settings::Random;
    int64_t frames = 0;
    float mode = 0.0f;
    float squareHz = 100.0f;
    float dc = 1.0f;
    // The held stretch: the rest at their defaults (no ducking or
    // compression to hold the level down).
    bool held = false;
};

// The parameters the long-tail edge pushes to their maximum.
struct Indices {
    int32_t mode = -1, length = -1, size = -1, modulation = -1, mix = -1;
};

// Each Mode's position in the continuous Mode (between two banks where
// `between`), the long-tail ones (Hall, Cathedral, Infinite) more often.
float PickMode(Random& random, bool longTail) {
    if (longTail) {
        static constexpr int kLong[] = {6, 7, 8, 8};
        return float(kLong[random.Below(4)]) / float(kModes - 1);
    }
    return random.Below(4) == 0 ? random.Unit() : float(random.Below(kModes)) / float(kModes - 1);
}

// The stretch of the endless Mode held under full-scale noise.
constexpr int kHeldStretch = int(Input::kCount);

std::vector<Stretch> Plan(Random& random, int64_t total, double rate) {
    const double mean = std::clamp(double(total) / rate / 24.0, kLeastStretchSeconds, kMostStretchSeconds);
    std::vector<Stretch> plan;
    int64_t planned = 0;
    for (int i = 0; planned < total; ++i) {
        Stretch s;
        // Every kind of input and of settings comes round within the
        // first few stretches whatever the seed, the rest at random; after
        // a silence and impulses the endless Mode at the long-tail edge,
        // the rest at their defaults, takes full-scale noise for a twelfth
        // of the run (whether its level keeps growing shows between the
        // stretch's halves).
        const bool held = i == kHeldStretch;
        s.input = held ? Input::Noise : i < int(Input::kCount) ? Input(i) : Input(random.Below(int(Input::kCount)));
        s.settings = held                        ? Settings::LongTail
                     : i < int(Settings::kCount) ? Settings((i + 1) % int(Settings::kCount))
                                                 : Settings(random.Below(int(Settings::kCount)));
        const double length = held ? std::max(mean, double(total) / rate / 12.0) : mean * (0.5 + random.Unit());
        s.frames = std::min<int64_t>(std::max<int64_t>(1, int64_t(length * rate)), total - planned);
        s.mode = held ? 1.0f : PickMode(random, s.settings == Settings::LongTail);
        s.held = held;
        s.squareHz = 20.0f * std::pow(400.0f, random.Unit());
        s.dc = random.Below(2) == 0 ? 1.0f : -1.0f;
        planned += s.frames;
        plan.push_back(s);
    }
    return plan;
}

// One input sample of the stretch at frame i of it.
float InputSample(const Stretch& s, Random& random, int64_t i, double rate, size_t channel) {
    switch (s.input) {
        case Input::Noise: return 2.0f * random.Unit() - 1.0f;
        case Input::Square: {
            const double phase = std::fmod(double(i) * double(s.squareHz) / rate + 0.25 * double(channel), 1.0);
            return phase < 0.5 ? 1.0f : -1.0f;
        }
        case Input::Dc: return channel == 0 ? s.dc : -s.dc;
        case Input::Impulses: return random.Below(int32_t(rate)) == 0 ? (random.Below(2) == 0 ? 1.0f : -1.0f) : 0.0f;
        default: return 0.0f;
    }
}

// The block's automation for the stretch's kind of settings.
void AutomateBlock(HostedPlugin& plugin, const Stretch& s, const Indices& p, Random& random, int32_t frames,
                   bool blockStartsStretch, std::vector<float>& values) {
    const int32_t count = plugin.ParameterCount();
    auto set = [&](int32_t index, int32_t offset, float value) {
        values[size_t(index)] = value;
        plugin.Automate(index, offset, value);
    };
    switch (s.settings) {
        case Settings::Random: {
            for (int32_t index = 0; index < count; ++index) {
                // The Mode builds engines: it moves less often than the rest.
                if (index == p.mode) {
                    if (blockStartsStretch || random.Below(256) == 0) {
                        set(index, random.Below(frames), PickMode(random, false));
                    }
                    continue;
                }
                const int32_t points = random.Below(4);
                int32_t offset = 0;
                for (int32_t k = 0; k < points; ++k) {
                    offset = std::min(frames - 1, offset + random.Below(std::max(1, frames / 2)));
                    const float v = values[size_t(index)];
                    set(index, offset,
                        random.Below(16) == 0 ? random.Unit()
                                              : std::clamp(v + 0.1f * (random.Unit() - 0.5f), 0.f, 1.f));
                }
            }
            break;
        }
        case Settings::Edges:
            for (int32_t index = 0; blockStartsStretch && index < count; ++index) {
                set(index, 0, index == p.mode ? s.mode : float(random.Below(2)));
            }
            break;
        case Settings::Flips:
            for (int32_t index = 0; index < count; ++index) {
                if (index == p.mode) {
                    if (blockStartsStretch) {
                        set(index, 0, s.mode);
                    }
                    continue;
                }
                if (blockStartsStretch || random.Below(4) == 0) {
                    set(index, random.Below(frames), values[size_t(index)] < 0.5f ? 1.0f : 0.0f);
                }
            }
            break;
        case Settings::LongTail:
            for (int32_t index = 0; blockStartsStretch && index < count; ++index) {
                const bool edge = index == p.length || index == p.size || index == p.modulation;
                const float rest = s.held ? values[size_t(index)] : random.Unit();
                set(index, 0, index == p.mode ? s.mode : edge || index == p.mix ? 1.0f : rest);
            }
            break;
        default: break;
    }
}

// These runs go far faster than real time, and what new settings need built
// off the audio thread (a Mode's engines) comes in at a block boundary once
// it is ready: each second of audio before `until` also waits a tenth of a
// second, so that it lands there whatever the machine's load.
void WaitForBuildsEachSecond(int64_t done, int32_t n, int64_t until, double rate) {
    const int64_t second = int64_t(rate);
    if (done < until && (done + n) / second != done / second) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The processor time per block of a held tail's silence: the long-tail
// edge under Cathedral (a tail that lasts, so the plug-in stays awake),
// two seconds of full-scale noise, then ten of silence, whose blocks are
// timed. Run at the start and at the end of the run on the same instance:
// denormals or a structure that grows show as the end's time above the
// start's.
constexpr double kProbeNoiseSeconds = 2.0;
constexpr double kProbeSilenceSeconds = 10.0;
constexpr float kProbeMode = 7.0f / 8.0f;

double HeldTailCost(HostedPlugin& plugin, const Indices& p, const std::vector<float>& defaults, double rate,
                    int32_t block, Buffers& buffers, Random& random) {
    std::vector<MidiMessage> none;
    std::vector<MidiMessage> back;
    back.reserve(256);
    for (int32_t i = 0; i < int32_t(defaults.size()); ++i) {
        const bool edge = i == p.length || i == p.size || i == p.modulation || i == p.mix;
        plugin.Automate(i, 0, i == p.mode ? kProbeMode : edge ? 1.0f : defaults[size_t(i)]);
    }
    const int64_t noise = int64_t(kProbeNoiseSeconds * rate);
    const int64_t frames = noise + int64_t(kProbeSilenceSeconds * rate);
    double cpu = 0.0;
    int64_t timed = 0;
    for (int64_t done = 0; done < frames; done += block) {
        const int32_t n = int32_t(std::min<int64_t>(block, frames - done));
        for (auto& channel : buffers.in) {
            for (int32_t i = 0; i < n; ++i) {
                channel[size_t(i)] = done + i < noise ? 2.0f * random.Unit() - 1.0f : 0.0f;
            }
        }
        back.clear();
        const double start = ThreadSeconds();
        plugin.Process(buffers.inPointers.data(), buffers.outPointers.data(), n, none, back);
        if (done >= noise) {
            cpu += ThreadSeconds() - start;
            ++timed;
        }
        WaitForBuildsEachSecond(done, n, noise, rate);
    }
    return timed > 0 ? 1e6 * cpu / double(timed) : 0.0;
}

// What a steady sine gives after the tail has drained at the defaults: the
// largest absolute second difference of any output channel from a second
// into the sine (its own start is a step) to two and a half, and the
// output's level from its fourth second to its sixth, after a NaN (at 3 s,
// left) and an infinity (at 3.5 s, right) went in where `inject`. A late
// network that a non-finite sample reached gives silence for its piece of
// the block, from before that sample, and is built afresh: the steps are
// watched only before the block the NaN comes in.
struct SineCheck {
    double steps = 0.0;
    double stepAt = 0.0;  // seconds into the sine
    double db = -400.0;
};

SineCheck RunSine(HostedPlugin& plugin, const std::vector<float>& defaults, double rate, int32_t block,
                  Buffers& buffers, bool inject) {
    std::vector<MidiMessage> none;
    std::vector<MidiMessage> back;
    back.reserve(256);
    for (int32_t i = 0; i < int32_t(defaults.size()); ++i) {
        plugin.Automate(i, 0, defaults[size_t(i)]);
    }
    const int64_t drain = int64_t(kDrainSeconds * rate);
    const int64_t second = int64_t(rate);
    const int64_t frames = drain + kSineSeconds * second;
    std::vector<double> last1(buffers.out.size(), 0.0);
    std::vector<double> last2(buffers.out.size(), 0.0);
    SineCheck check;
    double sum = 0.0;
    int64_t summed = 0;
    for (int64_t done = 0; done < frames; done += block) {
        const int32_t n = int32_t(std::min<int64_t>(block, frames - done));
        for (size_t c = 0; c < buffers.in.size(); ++c) {
            for (int32_t i = 0; i < n; ++i) {
                const int64_t t = done + i - drain;
                float v = t < 0 ? 0.0f : float(kSineLevel * std::sin(2.0 * M_PI * kSineHz * double(t) / rate));
                if (inject && c == 0 && t == 3 * second) {
                    v = std::numeric_limits<float>::quiet_NaN();
                } else if (inject && c == 1 && t == 3 * second + second / 2) {
                    v = std::numeric_limits<float>::infinity();
                }
                buffers.in[c][size_t(i)] = v;
            }
        }
        back.clear();
        plugin.Process(buffers.inPointers.data(), buffers.outPointers.data(), n, none, back);
        WaitForBuildsEachSecond(done, n, drain, rate);
        for (size_t c = 0; c < buffers.out.size(); ++c) {
            for (int32_t i = 0; i < n; ++i) {
                const int64_t t = done + i - drain;
                const double v = double(buffers.out[c][size_t(i)]);
                const double step = std::isfinite(v) ? std::fabs(v - 2.0 * last1[c] + last2[c])
                                                     : std::numeric_limits<double>::infinity();
                if (t >= second && t < 5 * second / 2 && step > check.steps) {
                    check.steps = step;
                    check.stepAt = double(t) / rate;
                }
                if (t >= 4 * second) {
                    sum += v * v;
                    ++summed;
                }
                last2[c] = last1[c];
                last1[c] = v;
            }
        }
    }
    check.db = summed > 0 && sum > 0.0 ? 10.0 * std::log10(sum / double(summed)) : -400.0;
    return check;
}

}  // namespace

int Stress(PluginLoader& loader, const std::string& path, const StressOptions& options, bool keepLoaded) {
    const int threadsBefore = CountThreadsBeforeLoad();
    if (!LoadForRun(loader, path)) {
        return 1;
    }
    const double rate = options.rate;
    const int32_t maxBlock = options.block > 0 ? options.block : kMaxVaryingBlock;
    std::printf("%s: stress run of %.0f s of audio at %.0f Hz in blocks of %s, seed %u\n", path.c_str(),
                options.seconds, rate, options.block > 0 ? std::to_string(options.block).c_str() : "1 to 2048",
                options.seed);
    std::fflush(stdout);
    PrintedFailures fail{20};
    {
        std::unique_ptr<HostedPlugin> plugin = FirstInstance(loader);
        if (plugin == nullptr) {
            return 1;
        }
        const bool ours = loader.IsOurs();
        Indices p;
        p.mode = FindParameter(*plugin, "Mode");
        p.length = FindParameter(*plugin, "Length");
        p.size = FindParameter(*plugin, "Size");
        p.modulation = FindParameter(*plugin, "Modulation");
        p.mix = FindParameter(*plugin, "Dry / Wet");
        // Our controls the stretches set by name: one not found would leave
        // its edge unvisited without a word.
        if (ours && std::min({p.mode, p.length, p.size, p.modulation, p.mix}) < 0) {
            fail("a control the run sets by name (Mode, Length, Size, Modulation, Dry / Wet) was not found");
        }
        const std::vector<float> defaults = plugin->ParameterValues();
        std::vector<float> values = defaults;

        Random random{options.seed};
        const int64_t total = int64_t(options.seconds * rate);
        const std::vector<Stretch> plan = Plan(random, total, rate);
        // One NaN and one infinity, each a single sample on the first input.
        const int64_t nanAt = total * 2 / 5;
        const int64_t infAt = total * 3 / 5;
        const int64_t warm = int64_t(std::min(kMostWarmSeconds, kWarmShare * options.seconds) * rate);

        Buffers buffers(plugin->InputCount(), plugin->OutputCount(), maxBlock);
        std::vector<MidiMessage> none;
        std::vector<MidiMessage> back;
        back.reserve(4096);
        plugin->Start(rate, maxBlock);
        const int32_t probeBlock = options.block > 0 ? options.block : 512;
        const double heldTailStart = HeldTailCost(*plugin, p, defaults, rate, probeBlock, buffers, random);
        const double wallStart = WallSeconds();

        int64_t position = 0;
        int64_t blocks = 0;
        int64_t allocations = 0;
        int64_t rssWarm = -1;
        int64_t rssPeak = 0;
        double nextRss = kRssEverySeconds;
        float peak = 0.0f;
        std::string peakWhere;
        int64_t tiny = 0;
        int64_t nonFinite = 0;
        int64_t overs = 0;
        // Silent stretches' processor time in the first and the last fifth.
        double silentCpu[2] = {0.0, 0.0};
        int64_t silentBlocks[2] = {0, 0};
        std::vector<float> stretchPeaks;
        float heldHalves[2] = {0.0f, 0.0f};
        double heldSeconds = 0.0;
        FILE* dump =
            std::getenv("LH_STRESS_DUMP") != nullptr ? std::fopen(std::getenv("LH_STRESS_DUMP"), "wb") : nullptr;
        for (const Stretch& s : plan) {
            float stretchPeak = 0.0f;
            float halfPeaks[2] = {0.0f, 0.0f};
            int64_t stretchTiny = 0;
            const std::string what =
                std::string(InputName(s.input)) + ", " + SettingsName(s.settings) + ", Mode at " + Number(s.mode);
            for (int64_t done = 0; done < s.frames;) {
                const int32_t wanted = options.block > 0
                                           ? options.block
                                           : (random.Below(8) == 0 ? 1 + random.Below(64) : 1 + random.Below(maxBlock));
                const int32_t n = int32_t(std::min<int64_t>(wanted, s.frames - done));
                for (size_t c = 0; c < buffers.in.size(); ++c) {
                    for (int32_t i = 0; i < n; ++i) {
                        buffers.in[c][size_t(i)] = InputSample(s, random, done + i, rate, c);
                    }
                }
                for (int64_t at : {nanAt, infAt}) {
                    if (at >= position && at < position + n) {
                        buffers.in[0][size_t(at - position)] = at == nanAt ? std::numeric_limits<float>::quiet_NaN()
                                                                           : std::numeric_limits<float>::infinity();
                    }
                }
                if (s.held && done == 0) {
                    values = defaults;
                }
                AutomateBlock(*plugin, s, p, random, n, done == 0, values);
                back.clear();
                const double start = ThreadSeconds();
                {
                    lh::test::AllocationCounter counter;
                    plugin->Process(buffers.inPointers.data(), buffers.outPointers.data(), n, none, back);
                    allocations += rssWarm >= 0 ? counter.Count() : 0;
                }
                const double cpu = ThreadSeconds() - start;
                const int fifth = position < total / 5 ? 0 : position >= total - total / 5 ? 1 : -1;
                if (s.input == Input::Silence && fifth >= 0 && position >= warm) {
                    silentCpu[fifth] += cpu;
                    ++silentBlocks[fifth];
                }
                for (int32_t c = 0; c < plugin->OutputCount(); ++c) {
                    const float* out = buffers.out[size_t(c)].data();
                    for (int32_t i = 0; i < n; ++i) {
                        const float v = out[i];
                        const float a = std::fabs(v);
                        const auto when = [&] {
                            return std::to_string(double(position + i) / rate) + " s (" + what + ")";
                        };
                        if (!std::isfinite(v)) {
                            if (nonFinite++ == 0) {
                                fail("a non-finite output sample at " + when());
                            }
                        } else if (a > 0.0f && a < kLeastNonZero) {
                            if (std::getenv("LH_STRESS_TRACE") != nullptr && stretchTiny++ == 0) {
                                std::printf("  tiny %g at %s, %.3f s into the stretch; values", double(v),
                                            when().c_str(), double(done + i) / rate);
                                for (float value : values) {
                                    std::printf(" %.3f", double(value));
                                }
                                std::printf("\n");
                            }
                            if (tiny++ == 0) {
                                fail("an output sample of " + Number(v) + " (below 1e-30 and not 0) at " + when());
                            }
                        } else if (a > kMostOutput && position + i != infAt) {
                            if (overs++ == 0) {
                                fail("the output reached " + Number(v) + " at " + when());
                            }
                        }
                        const bool injected = position + i == infAt;
                        if (std::isfinite(v) && a > peak && !injected) {
                            peak = a;
                            peakWhere = when();
                        }
                        stretchPeak = std::isfinite(v) && !injected ? std::max(stretchPeak, a) : stretchPeak;
                        float& half = halfPeaks[done + i >= s.frames / 2 ? 1 : 0];
                        half = std::isfinite(v) && !injected ? std::max(half, a) : half;
                    }
                }
                if (dump != nullptr) {
                    for (int32_t i = 0; i < n; ++i) {
                        for (int32_t c = 0; c < plugin->OutputCount(); ++c) {
                            std::fwrite(&buffers.out[size_t(c)][size_t(i)], sizeof(float), 1, dump);
                        }
                    }
                }
                position += n;
                done += n;
                ++blocks;
                if (rssWarm < 0 && position >= warm) {
                    rssWarm = ResidentKb();
                }
                if (double(position) / rate >= nextRss) {
                    const int64_t rss = ResidentKb();
                    rssPeak = std::max(rssPeak, rss);
                    // The C library's bytes in use beside it: what it keeps
                    // freed in its heaps counts in the one, not the other.
                    const struct mallinfo2 heap = mallinfo2();
                    std::printf("  %.0f s of audio in %.0f s: RSS %lld kB (%lld kB in use), peak output so far %.3g\n",
                                double(position) / rate, WallSeconds() - wallStart, (long long)rss,
                                (long long)((heap.uordblks + heap.hblkhd) / 1024), double(peak));
                    std::fflush(stdout);
                    nextRss += kRssEverySeconds;
                }
            }
            stretchPeaks.push_back(stretchPeak);
            if (stretchPeaks.size() == size_t(kHeldStretch) + 1) {
                heldHalves[0] = halfPeaks[0];
                heldHalves[1] = halfPeaks[1];
                heldSeconds = double(s.frames) / rate;
            }
        }
        const double heldTailEnd = HeldTailCost(*plugin, p, defaults, rate, probeBlock, buffers, random);
        plugin->Stop();
        if (dump != nullptr) {
            std::fclose(dump);
        }
        const int64_t rssEnd = ResidentKb();
        rssPeak = std::max(rssPeak, rssEnd);

        const double wall = WallSeconds() - wallStart;
        std::printf("  %.0f s of audio in %.1f s (%.1fx real time)\n", options.seconds, wall, options.seconds / wall);
        std::printf("  %lld stretches, %lld blocks; peak output %.4g at %s\n", (long long)plan.size(),
                    (long long)blocks, double(peak), peakWhere.c_str());
        // The loudest stretch of each kind of settings.
        for (int k = 0; k < int(Settings::kCount); ++k) {
            float loudest = 0.0f;
            for (size_t i = 0; i < plan.size(); ++i) {
                loudest = int(plan[i].settings) == k ? std::max(loudest, stretchPeaks[i]) : loudest;
            }
            std::printf("    peak under %s: %.4g\n", SettingsName(Settings(k)), double(loudest));
        }
        std::printf(
            "    the endless Mode at the long-tail edge (the rest at their defaults) under full-scale noise for %.0f "
            "s: peak %.4g in the "
            "first half, %.4g in the second\n",
            heldSeconds, double(heldHalves[0]), double(heldHalves[1]));
        std::printf("  non-finite samples %lld, samples below 1e-30 not 0 %lld, beyond %g %lld\n", (long long)nonFinite,
                    (long long)tiny, double(kMostOutput), (long long)overs);
        std::printf(
            "  processor time per silent block: first fifth %.2f us (%lld blocks), last fifth %.2f us (%lld)\n",
            silentBlocks[0] > 0 ? 1e6 * silentCpu[0] / double(silentBlocks[0]) : 0.0, (long long)silentBlocks[0],
            silentBlocks[1] > 0 ? 1e6 * silentCpu[1] / double(silentBlocks[1]) : 0.0, (long long)silentBlocks[1]);
        std::printf(
            "  processor time per block of a held tail's silence (Cathedral, the long-tail edge, blocks of %d): at "
            "the start %.2f us, at the end %.2f us\n",
            probeBlock, heldTailStart, heldTailEnd);
        std::printf("  audio-thread allocations after warm-up: %lld\n", (long long)allocations);
        std::printf("  RSS after warm-up %lld kB, at the end %lld kB, peak %lld kB\n", (long long)rssWarm,
                    (long long)rssEnd, (long long)rssPeak);
        if (ours && allocations != 0) {
            fail(std::to_string(allocations) + " allocations on the audio thread after warm-up");
        }
        if (kGrowthChecked && rssWarm >= 0 && rssEnd - rssWarm > kRssSlackKb) {
            fail("resident memory grew by " + std::to_string(rssEnd - rssWarm) + " kB");
        }

        // After the run: the soaked instance and a fresh one, both at the
        // defaults, drain and take the same sine; the soaked one must step
        // no more than the fresh one does, and, with a NaN and an infinity
        // let in, sound as loud as the fresh one without them.
        plugin->Start(rate, maxBlock);
        const SineCheck soaked = RunSine(*plugin, defaults, rate, maxBlock, buffers, true);
        plugin->Stop();
        SineCheck fresh;
        if (std::unique_ptr<HostedPlugin> other = loader.Instantiate()) {
            other->Start(rate, maxBlock);
            fresh = RunSine(*other, defaults, rate, maxBlock, buffers, false);
            other->Stop();
        }
        std::printf(
            "  a sine after the run at the defaults: largest step %.3g (%.3f s in), a fresh instance's %.3g; level "
            "after a NaN and an infinity %.2f dB, a fresh instance's without them %.2f dB\n",
            soaked.steps, soaked.stepAt, fresh.steps, soaked.db, fresh.db);
        if (!(soaked.steps <= kClickRatio * fresh.steps)) {
            fail("after the run a sine steps by " + Number(soaked.steps) + " where a fresh instance steps by " +
                 Number(fresh.steps));
        }
        if (!(std::fabs(soaked.db - fresh.db) <= kMostLevelDb)) {
            fail("after the run and a NaN and an infinity in its input a sine comes out at " + Number(soaked.db) +
                 " dB where a fresh instance gives " + Number(fresh.db) + " dB");
        }
    }
    return FinishRun(loader, path, keepLoaded, threadsBefore, fail.count, "stress run");
}

}  // namespace lh::pluginhost
