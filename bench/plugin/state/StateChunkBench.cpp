// Saving and loading the state of a plug-in with 2000 parameters (SaveChunk
// then LoadChunk: the walk, the store lock with its snapshot, the list
// rebuild and the set-up after the load) against the XML layer alone
// writing the same tree as a chunk and reading it back. The reference is
// the whole of what a chunk costs below the plug-in, on the same tree and
// the same bytes: the reference writes the tree the plug-in's walk builds,
// checked before timing to give the plug-in's chunk byte for byte, and
// reads it back, checked equal to the tree written. Both run warm (one round before timing);
// the pair is also timed in alternating rounds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/state/YStateChunk.h"

namespace {

constexpr int32_t kParameters = 2000;

class BenchPlugin : public YAudioPlugin {
public:
    BenchPlugin() : YAudioPlugin(Info()) {}
    ~BenchPlugin() override { ClearParameters(); }

    void CreateParameters() override {
        YAudioPlugin::CreateParameters();
        for (int32_t i = 0; i < kParameters; ++i) {
            auto item = std::make_unique<YDoubleParameterItem>(YRange{0.0, 0.0, 1.0});
            // Ids without blanks: a YBX reader drops the blanks of names.
            const std::string name = "Parameter" + std::to_string(i);
            item->Define(this, YString::FromCString(name.c_str()), YString(), YString());
            item->ChangeFlags(0, YParameterItem::kHostAutomation, 0);
            items.push_back(std::move(item));
        }
    }

    static YPluginCreateInfo Info() {
        YPluginCreateInfo info;
        info.typeName = YString::Literal("Lanternhall");
        return info;
    }

    std::vector<std::unique_ptr<YDoubleParameterItem>> items;
};

std::string Bytes(YMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

void Fail(const char* what) {
    std::fprintf(stderr, "state chunk benchmark: %s\n", what);
    std::abort();
}

// A plug-in whose every parameter is away from its default, and its chunk.
struct Fixture {
    BenchPlugin plugin;
    std::string chunk;

    Fixture() {
        plugin.Initialize();
        uint32_t seed = 12345;
        for (auto& item : plugin.items) {
            seed = seed * 1664525u + 1013904223u;
            item->Value().SetValue(0.001 + (seed >> 8) * (0.998 / 16777216.0));
        }
        YMemoryStream stream;
        if (!plugin.SaveChunk(stream)) {
            Fail("the save failed");
        }
        chunk = Bytes(stream);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// One save and load of the plug-in's state.
void PluginRound(Fixture& f) {
    YMemoryStream stream;
    if (!f.plugin.SaveChunk(stream) || !f.plugin.LoadChunk(stream.GetData(), stream.GetSize())) {
        Fail("a round failed");
    }
    benchmark::DoNotOptimize(stream.GetData());
}

// The tree the plug-in writes, built by its walk as SaveChunk builds it,
// checked to give the plug-in's chunk byte for byte and to read back equal.
std::unique_ptr<YXmlNode> CheckedTree(Fixture& f) {
    auto tree = std::make_unique<YXmlNode>(f.plugin.GetStateRootName());
    YStoreContext context{YStoreContext::kStoring, tree.get()};
    if (!f.plugin.StoreLock(context)) {
        Fail("the walk failed");
    }
    YMemoryStream check;
    WriteStateChunk(*tree, check);
    if (Bytes(check) != f.chunk) {
        Fail("the XML layer writes other bytes than the plug-in");
    }
    YXmlNode back;
    ReadStateChunk(check.GetData(), check.GetSize(), back);
    YMemoryStream written;
    YMemoryStream read;
    tree->WriteYBX(written, false);
    back.WriteYBX(read, false);
    if (Bytes(written) != Bytes(read)) {
        Fail("the tree read back differs");
    }
    return tree;
}

// The XML layer alone writing the tree as a chunk and reading it back.
void XmlRound(const YXmlNode& tree) {
    YMemoryStream stream;
    WriteStateChunk(tree, stream);
    YXmlNode read;
    ReadStateChunk(stream.GetData(), stream.GetSize(), read);
    benchmark::DoNotOptimize(read.GetAttributeCount());
}

void BM_PluginSaveAndLoad(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        PluginRound(f);
    }
    state.SetItemsProcessed(state.iterations() * kParameters);
}

void BM_XmlLayerWriteAndRead(benchmark::State& state) {
    Fixture& f = Shared();
    const std::unique_ptr<YXmlNode> tree = CheckedTree(f);
    for (auto _ : state) {
        XmlRound(*tree);
    }
    state.SetItemsProcessed(state.iterations() * kParameters);
}

// The pair in alternating rounds (x_plugin: the plug-in's cost over the
// XML layer's, per parameter).
void BM_SaveAndLoadAgainstXmlLayer(benchmark::State& state) {
    Fixture& f = Shared();
    const std::unique_ptr<YXmlNode> tree = CheckedTree(f);
    TimeCostRatio(
        state, [&] { XmlRound(*tree); }, [&] { PluginRound(f); }, kParameters, 41, "plugin");
}

}  // namespace

BENCHMARK(BM_PluginSaveAndLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XmlLayerWriteAndRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveAndLoadAgainstXmlLayer)->Unit(benchmark::kMicrosecond);
