// The test host's click hunt: a steady sine goes through the plug-in while
// one parameter moves (then several at once), at blocks of 32, 512 and
// 4096 frames, under each Mode. A move is a host's drawn curve (one value
// a block for half a second) or a jump between two blocks. A click is a
// step in the output: its second difference, over the second after the move
// starts, against the output's own second difference while nothing moves
// (before the move, and once it has settled after). A sine's own second
// difference is small beside its level (amplitude times the square of its
// angular step), so a step of a hundredth of the level stands out.
// LH_CLICKS_DUMP=FOLDER writes the watched second of each click there, as
// interleaved 32-bit floats with a line of text saying what it holds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/plugin-host/HostedPlugin.h"

namespace lh::pluginhost {
namespace {

constexpr double kRate = 48000.0;
constexpr double kSineHz = 220.0;
constexpr double kSineLevel = 0.25;
constexpr double kSettleSeconds = 3.0;
constexpr double kQuietSeconds = 1.0;
constexpr double kMoveSeconds = 0.5;
constexpr double kWatchSeconds = 1.0;
constexpr double kAfterSeconds = 1.5;
constexpr int kModes = 9;
// A move is a click when its largest second difference passes the still
// output's by this much.
constexpr double kClickRatio = 3.0;
constexpr int32_t kBlocks[] = {32, 512, 4096};

enum class Move { Sweep, Jump };

struct Finding {
    double ratio = 0.0;
    double at = 0.0;    // seconds after the move began
    double step = 0.0;  // the largest second difference in the watched second
};

// Runs `seconds` of the sine through the plug-in from `position`, calling
// `automate(t)` before each block with its time; gives the largest absolute
// second difference of any output channel and when it was.
template <typename Automate>
double Run(HostedPlugin& plugin, Buffers& buffers, int32_t block, int64_t& position, double seconds,
           std::vector<float>& last1, std::vector<float>& last2, Automate automate, double* when = nullptr,
           std::vector<float>* record = nullptr) {
    std::vector<MidiMessage> none;
    std::vector<MidiMessage> back;
    back.reserve(256);
    const int64_t frames = int64_t(seconds * kRate);
    double worst = 0.0;
    for (int64_t done = 0; done < frames; done += block) {
        const int32_t n = int32_t(std::min<int64_t>(block, frames - done));
        for (size_t c = 0; c < buffers.in.size(); ++c) {
            for (int32_t i = 0; i < n; ++i) {
                buffers.in[c][size_t(i)] =
                    float(kSineLevel * std::sin(2.0 * M_PI * kSineHz * double(position + i) / kRate));
            }
        }
        automate(double(done) / kRate);
        back.clear();
        plugin.Process(buffers.inPointers.data(), buffers.outPointers.data(), n, none, back);
        if (record != nullptr) {
            for (int32_t i = 0; i < n; ++i) {
                for (size_t c = 0; c < buffers.out.size(); ++c) record->push_back(buffers.out[c][size_t(i)]);
            }
        }
        for (size_t c = 0; c < buffers.out.size() && c < last1.size(); ++c) {
            const float* out = buffers.out[c].data();
            for (int32_t i = 0; i < n; ++i) {
                const double d = std::fabs(double(out[i]) - 2.0 * double(last1[c]) + double(last2[c]));
                if (d > worst) {
                    worst = d;
                    if (when != nullptr) {
                        *when = double(done + i) / kRate;
                    }
                }
                last2[c] = last1[c];
                last1[c] = out[i];
            }
        }
        position += n;
    }
    return worst;
}

// Writes the watched second of click number `index` to FOLDER/click-N.f32
// (interleaved channels) with FOLDER/click-N.txt saying what it is.
void Dump(const char* folder, int index, const std::vector<float>& samples, int32_t channels, const std::string& what,
          int32_t block, const std::string& mode, bool jump, double when) {
    const std::string base = std::string(folder) + "/click-" + std::to_string(index);
    if (FILE* f = std::fopen((base + ".f32").c_str(), "wb")) {
        std::fwrite(samples.data(), sizeof(float), samples.size(), f);
        std::fclose(f);
    }
    if (FILE* f = std::fopen((base + ".txt").c_str(), "w")) {
        std::fprintf(f, "%s %s at block %d under %s; %d channels at %.0f Hz; worst at %.6f s\n", what.c_str(),
                     jump ? "jumping" : "swept", block, mode.c_str(), channels, kRate, when);
        std::fclose(f);
    }
    std::printf("  dumped to %s.f32\n", base.c_str());
}

}  // namespace

int Clicks(PluginLoader& loader, const std::string& path, bool keepLoaded) {
    const int threadsBefore = CountThreadsBeforeLoad();
    if (!LoadForRun(loader, path)) {
        return 1;
    }
    std::printf("%s: click hunt, a %.0f Hz sine at %.2f, %.0f Hz\n", path.c_str(), kSineHz, kSineLevel, kRate);
    int clicks = 0;
    int dumps = 0;
    {
        std::unique_ptr<HostedPlugin> plugin = FirstInstance(loader);
        if (plugin == nullptr) {
            return 1;
        }
        const int32_t count = plugin->ParameterCount();
        const int32_t mode = FindParameter(*plugin, "Mode");
        std::vector<float> created(static_cast<size_t>(count));
        std::vector<std::string> names(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            created[size_t(i)] = plugin->GetParameter(i);
            names[size_t(i)] = plugin->ParameterName(i);
        }
        const double own = kSineLevel * std::pow(2.0 * M_PI * kSineHz / kRate, 2.0);
        std::printf("  the input sine's own second difference: %.3g\n", own);
        // The parameters one at a time, then the five main ones, then all;
        // LH_CLICKS_PARAMETER=NAME moves that one alone.
        const char* parameterEnv = std::getenv("LH_CLICKS_PARAMETER");
        std::vector<std::vector<int32_t>> groups;
        for (int32_t i = 0; i < count; ++i) {
            if (parameterEnv == nullptr || names[size_t(i)] == parameterEnv) {
                groups.push_back({i});
            }
        }
        std::vector<int32_t> all;
        for (int32_t i = 0; i < count; ++i) {
            all.push_back(i);
        }
        // LH_CLICKS_GROUP=NAME,NAME,... moves those together and nothing
        // else, to find which of a group's parameters makes its step.
        const char* groupEnv = std::getenv("LH_CLICKS_GROUP");
        if (groupEnv != nullptr) {
            groups.clear();
            std::vector<int32_t> chosen;
            std::string list(groupEnv);
            for (size_t start = 0; start <= list.size();) {
                const size_t end = std::min(list.find(',', start), list.size());
                const std::string name = list.substr(start, end - start);
                if (const int32_t index = FindParameter(*plugin, name.c_str()); index >= 0) {
                    chosen.push_back(index);
                } else if (!name.empty()) {
                    std::printf("  no parameter %s\n", name.c_str());
                }
                start = end + 1;
            }
            groups.push_back(chosen);
        } else if (parameterEnv == nullptr) {
            std::vector<int32_t> main;
            for (const char* name : {"Mode", "Length", "Dry / Wet", "Damp low", "Damp high"}) {
                if (const int32_t index = FindParameter(*plugin, name); index >= 0) {
                    main.push_back(index);
                }
            }
            groups.push_back(main);
            groups.push_back(all);
        }

        // LH_CLICKS_BLOCK=N and LH_CLICKS_MODE=K (-1 as created) narrow the
        // hunt to one block size or Mode to reproduce a finding.
        const char* blockEnv = std::getenv("LH_CLICKS_BLOCK");
        const char* modeEnv = std::getenv("LH_CLICKS_MODE");
        // LH_CLICKS_EVERY=1 prints every move's ratio, clicked or not, to
        // compare two builds move by move.
        const bool every = std::getenv("LH_CLICKS_EVERY") != nullptr;
        const char* dumpEnv = std::getenv("LH_CLICKS_DUMP");
        std::vector<float> watched;
        if (dumpEnv != nullptr) {
            watched.reserve(size_t(kWatchSeconds * kRate + 8192.0) * size_t(std::max(plugin->OutputCount(), 1)));
        }
        // LH_CLICKS_FROM=X and LH_CLICKS_TO=Y (0..1) move from and to other
        // values than a quarter and three quarters of the range, such as
        // from a control's default, where a setting may sit at a point of
        // its own (a tone control's flat middle).
        const auto valueOf = [](const char* name, float otherwise) {
            const char* text = std::getenv(name);
            return text == nullptr ? otherwise : std::clamp(float(std::atof(text)), 0.0f, 1.0f);
        };
        const float moveFrom = valueOf("LH_CLICKS_FROM", 0.25f);
        const float moveTo = valueOf("LH_CLICKS_TO", 0.75f);
        for (const int32_t block : kBlocks) {
            if (blockEnv != nullptr && std::atoi(blockEnv) != block) {
                continue;
            }
            Buffers buffers(plugin->InputCount(), plugin->OutputCount(), block);
            plugin->Start(kRate, block);
            int64_t position = 0;
            for (int m = -1; m < kModes; ++m) {
                if (modeEnv != nullptr && std::atoi(modeEnv) != m) {
                    continue;
                }
                const float modeAt =
                    m < 0 || mode < 0 ? (mode >= 0 ? created[size_t(mode)] : 0.0f) : float(m) / float(kModes - 1);
                const std::string modeName = m < 0 ? std::string("as created") : [&] {
                    plugin->SetParameter(mode, modeAt);
                    return plugin->ParameterDisplay(mode);
                }();
                for (const std::vector<int32_t>& group : groups) {
                    for (const Move move : {Move::Sweep, Move::Jump}) {
                        // From and to: a quarter and three quarters of the
                        // range unless chosen above; the Mode to the next
                        // Mode.
                        std::vector<float> from(static_cast<size_t>(count));
                        std::vector<float> to(static_cast<size_t>(count));
                        for (int32_t i = 0; i < count; ++i) {
                            from[size_t(i)] = i == mode ? modeAt : created[size_t(i)];
                            to[size_t(i)] = from[size_t(i)];
                        }
                        for (const int32_t i : group) {
                            if (i == mode) {
                                to[size_t(i)] = std::fmod(modeAt + 1.0f / float(kModes - 1), 1.0f + 1e-6f);
                            } else {
                                from[size_t(i)] = moveFrom;
                                to[size_t(i)] = moveTo;
                            }
                        }
                        for (int32_t i = 0; i < count; ++i) {
                            plugin->SetParameter(i, from[size_t(i)]);
                        }
                        std::vector<float> last1(buffers.out.size(), 0.0f);
                        std::vector<float> last2(buffers.out.size(), 0.0f);
                        const auto still = [](double) {};
                        Run(*plugin, buffers, block, position, kSettleSeconds, last1, last2, still);
                        const double before =
                            Run(*plugin, buffers, block, position, kQuietSeconds, last1, last2, still);
                        double when = 0.0;
                        watched.clear();
                        const double moved = Run(
                            *plugin, buffers, block, position, kWatchSeconds, last1, last2,
                            [&](double t) {
                                const double x = move == Move::Jump ? 1.0 : std::min(1.0, t / kMoveSeconds);
                                for (const int32_t i : group) {
                                    plugin->Automate(i, 0,
                                                     float(from[size_t(i)] + (to[size_t(i)] - from[size_t(i)]) * x));
                                }
                            },
                            &when, dumpEnv != nullptr ? &watched : nullptr);
                        Run(*plugin, buffers, block, position, kAfterSeconds, last1, last2, still);
                        const double after = Run(*plugin, buffers, block, position, kQuietSeconds, last1, last2, still);
                        const double reference = std::max({before, after, 1e-3 * own});
                        const double ratio = moved / reference;
                        if (ratio > kClickRatio || every) {
                            clicks += ratio > kClickRatio ? 1 : 0;
                            std::string what = group.size() == 1            ? names[size_t(group[0])]
                                               : group.size() == all.size() ? std::string("every parameter")
                                               : groupEnv != nullptr        ? std::string(groupEnv)
                                                                            : std::string("the main five");
                            std::printf(
                                "%s %s %s at block %d under %s: second difference %.3g at %.4f s against %.3g still "
                                "(%.1fx; the sine's own %.3g)\n",
                                ratio > kClickRatio ? "CLICK" : "still", what.c_str(),
                                move == Move::Jump ? "jumping" : "swept", block, modeName.c_str(), moved, when,
                                reference, ratio, own);
                            std::fflush(stdout);
                            if (dumpEnv != nullptr && ratio > kClickRatio) {
                                Dump(dumpEnv, ++dumps, watched, int32_t(buffers.out.size()), what, block, modeName,
                                     move == Move::Jump, when);
                            }
                        }
                    }
                }
            }
            plugin->Stop();
            std::printf("  block %d done\n", block);
            std::fflush(stdout);
        }
        std::printf("  %d moves clicked\n", clicks);
    }
    // The hunt reports what it finds; a click is a finding, not a crash.
    return FinishRun(loader, path, keepLoaded, threadsBefore, 0, "click hunt");
}

}  // namespace lh::pluginhost
