#pragma once
// What the test host's checks need of a loaded plug-in, whatever its format:
// each loader (VST2 here, others beside it) wraps its instances in this.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lh::pluginhost {

struct MidiMessage {
    int32_t offset = 0;
    uint8_t bytes[4] = {0, 0, 0, 0};
};

class HostedPlugin {
public:
    virtual ~HostedPlugin() = default;

    virtual int32_t InputCount() const = 0;
    virtual int32_t OutputCount() const = 0;
    virtual int32_t ParameterCount() const = 0;
    virtual int32_t Latency() const = 0;
    // Prepares processing at rate with blocks of up to maxFrames and starts it.
    virtual void Start(double rate, int32_t maxFrames) = 0;
    virtual void Stop() = 0;
    // A new rate and largest block while the plug-in stays active, with
    // processing switched off around the change, as some hosts do.
    virtual void Resetup(double rate, int32_t maxFrames) = 0;
    // One block; the MIDI goes in with it, what the plug-in sent comes back.
    virtual void Process(float** inputs, float** outputs, int32_t frames, const std::vector<MidiMessage>& midiIn,
                         std::vector<MidiMessage>& midiOut) = 0;
    // A host's automation point for the next block, at a frame offset in
    // it, called from the audio thread between blocks. Formats without
    // sample-accurate points set the value at once.
    virtual void Automate(int32_t index, int32_t offset, float value) = 0;
    virtual float GetParameter(int32_t index) = 0;
    virtual void SetParameter(int32_t index, float value) = 0;
    // Every parameter's value, in index order.
    std::vector<float> ParameterValues() {
        std::vector<float> values(static_cast<size_t>(ParameterCount()));
        for (int32_t i = 0; i < ParameterCount(); ++i) {
            values[size_t(i)] = GetParameter(i);
        }
        return values;
    }
    // Name and display text; an empty optional text means the plug-in wrote
    // past the bound the format gives (the check reports it).
    virtual std::string ParameterName(int32_t index) = 0;
    virtual std::string ParameterDisplay(int32_t index) = 0;
    // Switches the host's bypass of the plug-in; false when the format
    // gives hosts none.
    virtual bool SetBypass(bool on) = 0;
    virtual std::vector<uint8_t> SaveState() = 0;
    virtual bool LoadState(const std::vector<uint8_t>& state) = 0;
};

// Makes instances of one plug-in file and reports what a scan finds.
class PluginLoader {
public:
    virtual ~PluginLoader() = default;
    // Loads the file; false with a reason when it is not a plug-in.
    virtual bool Load(const std::string& path, std::string& error) = 0;
    // The identity and abilities a scan shows, as lines; false when a
    // scan check failed (the reason is in the lines).
    virtual bool Scan(std::vector<std::string>& lines) = 0;
    virtual std::unique_ptr<HostedPlugin> Instantiate() = 0;
    // Unloads the file; every instance must be gone.
    virtual void Unload() = 0;
    // Forgets the file without unloading it (for sanitizer reports at exit).
    virtual void LeaveLoaded() = 0;
    // Our own binaries promise more than third-party ones: bounded texts,
    // a pass-through at the defaults.
    virtual bool IsOurs() const = 0;
    // Whether the instances made from now on are told they render offline,
    // as a host bouncing faster than real time tells them: a plug-in may
    // then wait for its background work, so the render repeats exactly. In
    // real time (the default) work that lands late is heard late.
    void SetOffline(bool offline) { offline_ = offline; }

protected:
    bool offline_ = false;
};

// Channel buffers with their pointer tables, made once per plug-in, each
// channel `frames` long.
struct Buffers {
    Buffers(int32_t inputs, int32_t outputs, int32_t frames)
        : in(size_t(inputs > 0 ? inputs : 1), std::vector<float>(size_t(frames))),
          out(size_t(outputs > 0 ? outputs : 1), std::vector<float>(size_t(frames))) {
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

// Why a run of output samples is unfit for a host ("a non-finite sample",
// "a denormal sample"), or null when every sample is fit.
inline const char* UnfitSample(const float* samples, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        if (!std::isfinite(samples[i])) {
            return "a non-finite sample";
        }
        if (std::fpclassify(samples[i]) == FP_SUBNORMAL) {
            return "a denormal sample";
        }
    }
    return nullptr;
}

// The long runs' numbers: the same every run, so a finding repeats.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float Unit() { return float(Next()) / float(1 << 24); }
    int32_t Below(int32_t n) { return int32_t(Next() % uint32_t(n)); }
};

// What a long run's helper threads found, kept under a lock (the audio
// thread keeps its own); the first twenty are enough to go on.
struct FailureList {
    std::mutex lock;
    std::vector<std::string> failures;
    void Fail(const std::string& what) {
        std::lock_guard<std::mutex> hold(lock);
        if (failures.size() < 20) {
            failures.push_back(what);
        }
    }
};

// The audio thread's failures in a long run, printed as they come, the
// first `shown` of them (the rest only counted).
struct PrintedFailures {
    int shown;
    int count = 0;
    void operator()(const std::string& what) {
        if (count < shown) {
            std::printf("FAIL %s\n", what.c_str());
            std::fflush(stdout);
        }
        ++count;
    }
};

// This thread's processor time in seconds.
double ThreadSeconds();
// Seconds on the steady clock.
double WallSeconds();
// The process's resident memory in kB (-1 when unreadable).
int64_t ResidentKb();
// Growth of the resident memory beyond this over a soak or stress run
// fails it. The C library keeps an arena per thread that allocated;
// engines built on the plug-in's worker and freed elsewhere leave a few
// tens of megabytes there before it levels off.
inline constexpr int64_t kRssSlackKb = 96 * 1024;

// The process's threads, counted before a plug-in file is loaded.
int CountThreadsBeforeLoad();
// How many threads beyond those counted before are still running a
// moment after the plug-in went: a plug-in's threads end with it.
int ThreadsLeftOver(int before);

// The start of a long run: the plug-in file loaded, or false with the
// reason printed.
bool LoadForRun(PluginLoader& loader, const std::string& path);
// The run's first instance, or null with the failure printed.
std::unique_ptr<HostedPlugin> FirstInstance(PluginLoader& loader);
// The index of the parameter of that name (or that name with its group in
// parentheses after it), or -1.
int32_t FindParameter(HostedPlugin& plugin, const std::string& name);

// The end of a long run: the file unloaded (or left mapped for a
// sanitizer's report at exit), a thread the plug-in left counted as a
// failure and the verdict printed; the exit code.
int FinishRun(PluginLoader& loader, const std::string& path, bool keepLoaded, int threadsBefore, int failures,
              const char* run);

// The states in the files of each folder (sorted by name), each followed
// by its first half and by a copy with one byte in its middle changed.
std::vector<std::vector<uint8_t>> ReadSeeds(const std::vector<std::string>& folders);

// Hours of a host's use pressed into seconds: see Soak.cpp.
int Soak(PluginLoader& loader, const std::string& path, double seconds, bool keepLoaded);
// What a host does around the blocks (set-ups, bypass, seeds, instances
// beside): see Churn.cpp.
int Churn(PluginLoader& loader, const std::string& path, double seconds, const std::vector<std::string>& seedFolders,
          bool keepLoaded);

// Many instances at once, each on its own audio thread, at the edges of
// rates, block lengths and event offsets: see Crowd.cpp.
int Crowd(PluginLoader& loader, const std::string& path, double seconds, int32_t instances,
          const std::vector<std::string>& seedFolders, bool keepLoaded);

// What a user hears over hours: tails, DC, state into a fresh instance,
// processor time and memory round by round: see Listen.cpp.
int Listen(PluginLoader& loader, const std::string& path, double seconds, bool keepLoaded);
// Loud and odd input at the edges of the settings for hours: see Stress.cpp.
struct StressOptions {
    double seconds = 0.0;
    double rate = 48000.0;
    int32_t block = 0;  // 0: lengths varying from 1 to 2048
    uint32_t seed = 1;
};
int Stress(PluginLoader& loader, const std::string& path, const StressOptions& options, bool keepLoaded);
// Steps in the output while parameters move over a steady sine: see
// Clicks.cpp.
int Clicks(PluginLoader& loader, const std::string& path, bool keepLoaded);

std::unique_ptr<PluginLoader> MakeVst2Loader();
std::unique_ptr<PluginLoader> MakeVst3Loader();

}  // namespace lh::pluginhost
