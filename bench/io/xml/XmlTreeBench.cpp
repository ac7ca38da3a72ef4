// Loading and saving a settings tree of about 1 MB (and of about 100 KB) in
// text form and in YBX, with pugixml parsing the same text as the
// reference.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <string>

#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"

namespace {

// A preset-library-like tree: folders of presets, each with typed
// attributes, a description value and parameter children.
void BuildSettings(YXmlNode& root, int folders) {
    root.SetName(YString::Literal("Lanternhallsettings"));
    for (int f = 0; f < folders; ++f) {
        YXmlNode* folder = root.AddSubItem(YString::Literal("folder"));
        folder->SetAttribute("name"_yh, YVariant::FromString(YString::FromCString(("Folder " + std::to_string(f)).c_str())));
        for (int p = 0; p < 40; ++p) {
            YXmlNode* preset = folder->AddSubItem(YString::Literal("preset"));
            preset->SetAttribute("name"_yh, YVariant::FromString(YString::FromCString(("Hall " + std::to_string(p)).c_str())));
            preset->SetAttribute("id"_yh, YVariant::FromInt(f * 1000 + p));
            preset->SetAttribute("decay"_yh, YVariant::FromDouble(1.5 + p * 0.01));
            preset->GetValue().SetString(YString::Literal("A large warm hall with long diffuse tail"));
            for (int k = 0; k < 5; ++k) {
                YXmlNode* parameter = preset->AddSubItem(YString::Literal("parameter"));
                parameter->SetAttribute("id"_yh, YVariant::FromString(YString::FromCString(("Late " + std::to_string(k)).c_str())));
                parameter->SetAttribute("value"_yh, YVariant::FromDouble(0.125 * k + p * 0.001));
            }
        }
    }
}

struct Documents {
    YXmlNode tree;
    std::string text;
    std::string ybx;

    explicit Documents(int folders) {
        BuildSettings(tree, folders);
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

BENCHMARK(BM_TextSave)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLoad)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PugixmlParse)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YbxSave)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YbxLoad)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YbxLoadFromStream)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLoadOnly)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PugixmlParseOnly)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YbxLoadOnly)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
