// Loading and saving a settings tree of about 1 MB (and of about 100 KB) in
// text form and in YBX, with pugixml parsing the same text as the
// reference.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"

namespace {

// The names and values of a preset-library-like tree, made once so that
// building it costs only the building.
struct SettingsValues {
    YString folder = YString::Literal("folder");
    YString preset = YString::Literal("preset");
    YString parameter = YString::Literal("parameter");
    YHashedString name = "name"_yh;
    YHashedString id = "id"_yh;
    YHashedString decay = "decay"_yh;
    YHashedString value = "value"_yh;
    YVariant description = YVariant::FromString(YString::Literal("A large warm hall with long diffuse tail"));
    std::vector<YVariant> folderNames, presetNames, decays, parameterIds, parameterValues;

    explicit SettingsValues(int folders) {
        const auto text = [](const std::string& t) { return YVariant::FromString(YString::FromCString(t.c_str())); };
        for (int f = 0; f < folders; ++f) folderNames.push_back(text("Folder " + std::to_string(f)));
        for (int p = 0; p < 40; ++p) {
            presetNames.push_back(text("Hall " + std::to_string(p)));
            decays.push_back(YVariant::FromDouble(1.5 + p * 0.01));
            for (int k = 0; k < 5; ++k) parameterValues.push_back(YVariant::FromDouble(0.125 * k + p * 0.001));
        }
        for (int k = 0; k < 5; ++k) parameterIds.push_back(text("Late " + std::to_string(k)));
    }
};

// Trees put together through the public tree calls.
struct PublicCalls {
    YXmlNode* Child(YXmlNode& parent, const YString& name) { return parent.AddSubItem(name); }
    void Attribute(YXmlNode& node, const YHashedString& key, const YVariant& value) { node.SetAttribute(key, value); }
};

// Trees put together from the runs of blocks the readers use.
struct ReaderBlocks {
    YXmlTreeBlocks blocks;
    YXmlNode* Child(YXmlNode& parent, const YString& name) { return blocks.AddChild(parent, name); }
    void Attribute(YXmlNode& node, const YHashedString& key, const YVariant& value) {
        blocks.AddAttribute(node, key)->value.Assign(value);
    }
};

// Folders of presets, each with typed attributes, a description value and
// parameter children.
template <typename Maker>
void BuildSettings(YXmlNode& root, const SettingsValues& v, Maker& make) {
    root.SetName(YString::Literal("Lanternhallsettings"));
    for (size_t f = 0; f < v.folderNames.size(); ++f) {
        YXmlNode* folder = make.Child(root, v.folder);
        make.Attribute(*folder, v.name, v.folderNames[f]);
        for (int p = 0; p < 40; ++p) {
            YXmlNode* preset = make.Child(*folder, v.preset);
            make.Attribute(*preset, v.name, v.presetNames[static_cast<size_t>(p)]);
            make.Attribute(*preset, v.id, YVariant::FromInt(static_cast<int32_t>(f) * 1000 + p));
            make.Attribute(*preset, v.decay, v.decays[static_cast<size_t>(p)]);
            preset->GetValue().Assign(v.description);
            for (int k = 0; k < 5; ++k) {
                YXmlNode* parameter = make.Child(*preset, v.parameter);
                make.Attribute(*parameter, v.id, v.parameterIds[static_cast<size_t>(k)]);
                make.Attribute(*parameter, v.value, v.parameterValues[static_cast<size_t>(p * 5 + k)]);
            }
        }
    }
}

struct Documents {
    SettingsValues values;
    YXmlNode tree;
    std::string text;
    std::string ybx;

    explicit Documents(int folders) : values(folders) {
        PublicCalls calls;
        BuildSettings(tree, values, calls);
        YMemoryStream t;
        tree.WriteText(t, false, false);
        text.assign(reinterpret_cast<const char*>(t.GetData()), static_cast<size_t>(t.GetSize()));
        YMemoryStream y;
        tree.WriteYBX(y, false);
        ybx.assign(reinterpret_cast<const char*>(y.GetData()), static_cast<size_t>(y.GetSize()));
    }
};

// The document of state.range(0) folders: 80 make about 1 MB of text (a
// tree of about 12 MB in memory, more than the processor's caches hold), 8
// about 100 KB (a tree that stays in the cache).
const Documents& Docs(const benchmark::State& state) {
    static const Documents large(80);
    static const Documents small(8);
    return state.range(0) == 8 ? small : large;
}

void BM_TextSave(benchmark::State& state) {
    const Documents& d = Docs(state);
    for (auto _ : state) {
        YMemoryStream out;
        d.tree.WriteText(out, false, false);
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

void BM_TextLoad(benchmark::State& state) {
    const Documents& d = Docs(state);
    for (auto _ : state) {
        YMemoryStream in;
        in.Attach(d.text.data(), static_cast<int64_t>(d.text.size()));
        YXmlNode tree;
        tree.ParseText(in);
        benchmark::DoNotOptimize(tree.GetChildCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

void BM_PugixmlParse(benchmark::State& state) {
    const Documents& d = Docs(state);
    for (auto _ : state) {
        pugi::xml_document doc;
        doc.load_buffer(d.text.data(), d.text.size());
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

void BM_YbxSave(benchmark::State& state) {
    const Documents& d = Docs(state);
    for (auto _ : state) {
        YMemoryStream out;
        d.tree.WriteYBX(out, false);
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.ybx.size()));
}

void BM_YbxLoad(benchmark::State& state) {
    const Documents& d = Docs(state);
    for (auto _ : state) {
        YMemoryStream in;
        in.Attach(d.ybx.data(), static_cast<int64_t>(d.ybx.size()));
        YXmlNode tree;
        tree.ReadYBX(in);
        benchmark::DoNotOptimize(tree.GetChildCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.ybx.size()));
}

// The load chain as settings code calls it (compressed YBX tried first).
void BM_YbxLoadFromStream(benchmark::State& state) {
    const Documents& d = Docs(state);
    for (auto _ : state) {
        YMemoryStream in;
        in.Attach(d.ybx.data(), static_cast<int64_t>(d.ybx.size()));
        YXmlNode tree;
        tree.LoadFromStream(in);
        benchmark::DoNotOptimize(tree.GetChildCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.ybx.size()));
}

// The same loads with the teardown of the result left out of the timing,
// for the figure of building alone.
template <typename Result, typename Load>
void TimeLoadOnly(benchmark::State& state, Load&& load) {
    for (auto _ : state) {
        auto* result = new Result;
        load(*result);
        state.PauseTiming();
        delete result;
        state.ResumeTiming();
    }
}

void BM_TextLoadOnly(benchmark::State& state) {
    const Documents& d = Docs(state);
    TimeLoadOnly<YXmlNode>(state, [&](YXmlNode& tree) {
        YMemoryStream in;
        in.Attach(d.text.data(), static_cast<int64_t>(d.text.size()));
        tree.ParseText(in);
    });
}

void BM_PugixmlParseOnly(benchmark::State& state) {
    const Documents& d = Docs(state);
    TimeLoadOnly<pugi::xml_document>(
        state, [&](pugi::xml_document& doc) { doc.load_buffer(d.text.data(), d.text.size()); });
}

void BM_YbxLoadOnly(benchmark::State& state) {
    const Documents& d = Docs(state);
    TimeLoadOnly<YXmlNode>(state, [&](YXmlNode& tree) {
        YMemoryStream in;
        in.Attach(d.ybx.data(), static_cast<int64_t>(d.ybx.size()));
        tree.ReadYBX(in);
    });
}

// Building the same tree from the same names and values without reading
// anything, from the readers' runs of blocks: what any reader of this tree
// costs at the least.
void BM_BuildTreeOnly(benchmark::State& state) {
    const Documents& d = Docs(state);
    TimeLoadOnly<YXmlNode>(state, [&](YXmlNode& tree) {
        ReaderBlocks blocks;
        BuildSettings(tree, d.values, blocks);
    });
}

// Tearing down a tree read from YBX, the load left out of the timing.
void BM_TreeTeardownOnly(benchmark::State& state) {
    const Documents& d = Docs(state);
    for (auto _ : state) {
        state.PauseTiming();
        auto* tree = new YXmlNode;
        YMemoryStream in;
        in.Attach(d.ybx.data(), static_cast<int64_t>(d.ybx.size()));
        tree->ReadYBX(in);
        state.ResumeTiming();
        delete tree;
    }
}

BENCHMARK(BM_TextSave)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLoad)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PugixmlParse)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YbxSave)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YbxLoad)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YbxLoadFromStream)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLoadOnly)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PugixmlParseOnly)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YbxLoadOnly)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildTreeOnly)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeTeardownOnly)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
