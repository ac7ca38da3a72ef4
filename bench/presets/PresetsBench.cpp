// Preset stepping costs.
//
// NextCacheHit: Next on a 5,000-preset file whose size and time are those
// of the last read, against the same step after a full reread of the file
// (what every click would cost without the cache). Goal: below 1 %.
//
// ProductStep: stepping through 2,000 ".preset" files in 50 folders (list,
// order, load the chosen one), against a plain recursive std::filesystem
// listing with a natural sort written here. Goal: within 2x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "core/text/Utf8.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/product/CustomPlugin.h"
#include "presets/manager/YPresetManager.h"
#include "presets/product/YProductPresets.h"

namespace {

namespace fs = std::filesystem;

YString Y(const std::string& s) { return YString::FromCString(s.c_str()); }
std::string Text(const YString& s) {
    const YByteBuffer bytes = EncodeUtf8(s, false);
    return std::string(reinterpret_cast<const char*>(bytes.data), size_t(bytes.size));
}

struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/lh-presets-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Scratch() { fs::remove_all(path); }
    std::string path;
};

class Target : public YStorable {
public:
    void Store(YStoreContext& context) override {
        if (!context.IsStoring()) level = context.node->GetAttributeText("level"_yh, YString());
    }
    YString level;
};

// Times the reference (candidates[0]) and ours (candidates[1]) in
// alternating rounds; reports both medians and the median of the per-round
// ratios ours / reference, with the ratios' range in the label.
void TimeAndReport(benchmark::State& state, std::vector<TimedCandidate>& candidates, const char* referenceName,
                   const char* oursName, const char* ratioName) {
    TimeAlternatingRounds(state, candidates, 1, 11);
    std::vector<double> ratios;
    for (size_t r = 0; r < candidates[0].nsPerSample.size(); ++r) {
        ratios.push_back(candidates[1].nsPerSample[r] / candidates[0].nsPerSample[r]);
    }
    state.counters[referenceName] = Median(candidates[0].nsPerSample);
    state.counters[oursName] = Median(candidates[1].nsPerSample);
    state.counters[ratioName] = Median(ratios);
    char label[96];
    std::snprintf(label, sizeof label, "%s %.4f..%.4f", ratioName, *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    state.SetLabel(label);
}

void NextCacheHit(benchmark::State& state) {
    Scratch scratch;
    {
        std::ofstream out(scratch.path + "/bench.presets");
        out << "<benchpresets>";
        for (int i = 0; i < 5000; ++i) {
            if (i % 100 == 0) out << (i > 0 ? "</Directory>" : "") << "<Directory Name=\"F" << i / 100 << "\">";
            out << "<preset name=\"P" << i << "\" level=\"" << i << "\"><band gain=\"" << i << "\"/></preset>";
        }
        out << "</Directory></benchpresets>";
    }
    Target target;
    YPresetManager cached, reloading;
    for (YPresetManager* m : {&cached, &reloading}) {
        m->SetFolders(Y(scratch.path), Y(scratch.path));
        m->SetTarget(&target, "bench"_ys, nullptr, nullptr);
        m->LoadPresets();  // compresses the file once
    }
    // Both step the same way and must land on the same preset.
    cached.StepPreset(1);
    reloading.ReloadPresets();
    reloading.StepPreset(1);
    if (!(cached.Current.ID == reloading.Current.ID)) state.SkipWithError("the two roads disagree");
    std::vector<TimedCandidate> candidates(2);
    candidates[0].run = [&] {
        reloading.ReloadPresets();
        reloading.StepPreset(1);
    };
    candidates[1].run = [&] { cached.StepPreset(1); };
    TimeAndReport(state, candidates, "ns_reload", "ns_cache_hit", "ratio");
}
BENCHMARK(NextCacheHit)->Unit(benchmark::kMillisecond)->Iterations(1);

// Natural order as a file browser sorts: case folded, digit runs by value.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(uint8_t(a[i])) && std::isdigit(uint8_t(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(uint8_t(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(uint8_t(b[ej]))) ++ej;
            const unsigned long long x = std::stoull(a.substr(i, ei - i)), y = std::stoull(b.substr(j, ej - j));
            if (x != y) return x < y;
            i = ei;
            j = ej;
            continue;
        }
        const int x = std::tolower(uint8_t(a[i])), y = std::tolower(uint8_t(b[j]));
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

void ProductStep(benchmark::State& state) {
    Scratch scratch;
    YPluginCreateInfo info;
    info.typeName = "Lanternhall"_ys;
    info.category = "Reverb"_ys;
    YAudioPluginInterface host;
    CustomPlugin* plugin = CreateCustomPlugin(info);
    host.AttachPlugin(plugin, "Lanternhall"_ys);
    YProductPresets presets(*plugin);
    presets.SetBaseFolders(Y(scratch.path), Y(scratch.path + "/none"));
    const std::string root = Text(presets.GetPresetsFolder(YString(), false));
    // Only the benchmark's files: the factory presets a new folder gets go.
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    for (int f = 0; f < 50; ++f) {
        const std::string folder = root + "/Folder " + std::to_string(f);
        fs::create_directories(folder);
        for (int p = 0; p < 40; ++p) {
            std::ofstream(folder + "/Preset " + std::to_string(p) + ".preset")
                << "<preset 1=\"0.5\"><Presets/></preset>";
        }
    }
    std::vector<std::string> listed;
    const auto reference = [&] {
        listed.clear();
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().extension() == ".preset") {
                listed.push_back(entry.path().string().substr(root.size() + 1));
            }
        }
        std::sort(listed.begin(), listed.end(), NaturalLess);
    };
    std::vector<TimedCandidate> candidates(2);
    candidates[0].run = reference;
    candidates[1].run = [&] { presets.StepPreset(1, YString()); };
    // The same first entry: the step from no listed preset loads it.
    reference();
    presets.StepPreset(1, YString());
    const std::string first = Text(presets.GetCurrentPresetFolder(YString())) + "/" +
                              Text(presets.GetCurrentPresetName(YString())) + ".preset";
    if (listed.empty() || listed.front() != first) state.SkipWithError("the orders disagree");
    TimeAndReport(state, candidates, "ns_listing", "ns_step", "x_listing");
}
BENCHMARK(ProductStep)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
