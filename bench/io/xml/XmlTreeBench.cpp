// Loading and saving a settings tree of about 1 MB (and of about 100 KB) in
// text form and in YBX, with pugixml parsing the same text as the
// reference for both loads.
//
// The reference is the strongest fair form: pugixml is Debian's build (-O2,
// x86-64 baseline, like ours), parsing the whole text into its own tree as
// ours does, and every load benchmark first checks that our text and YBX
// loads and pugixml's parse give the same tree (names, attributes, values)
// before timing. Both sides run warmed alike: each loads once untimed, and
// the allocator is told never to hand freed memory back to the system.
// Without that, pugixml's pages went back at each document's end and were
// faulted in anew at the next, so its figure was mostly page faults while
// our trees' pools stay warm.
#include <benchmark/benchmark.h>

#include <malloc.h>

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

// Keeps freed memory in the process for every load of this benchmark: no
// trimming of the heap's top, and no block large enough to get a mapping of
// its own (which would be unmapped when freed).
const bool kAllocatorKeepsMemory = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc accepts
    return true;
}();

// The document of state.range(0) folders: 80 make about 1 MB of text (a
// tree of about 12 MB in memory, more than the processor's caches hold), 8
// about 100 KB (a tree that stays in the cache).
const Documents& Docs(const benchmark::State& state) {
    static const Documents large(80);
    static const Documents small(8);
    return state.range(0) == 8 ? small : large;
}

YString Text(const char* utf8) { return YString::FromCString(utf8); }

// An element's text as our reader keeps it: without the layout's white
// space around it, which pugixml keeps.
YString Trimmed(const char* utf8) {
    std::string text(utf8);
    const size_t first = text.find_first_not_of(" \t\r\n");
    text.erase(0, first == std::string::npos ? text.size() : first);
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return Text(text.c_str());
}

// True when ours and theirs hold the same element names, attributes and
// values, in the same order.
bool SameTree(const YXmlNode& ours, const pugi::xml_node& theirs) {
    if (ours.GetName() != Text(theirs.name()) || ours.GetValue().AsString() != Trimmed(theirs.child_value())) {
        return false;
    }
    pugi::xml_attribute a = theirs.first_attribute();
    for (const YXmlAttribute* e = ours.GetAttributes().First(); e != nullptr; e = e->next, a = a.next_attribute()) {
        if (!a || !(e->name == YHashedString(Text(a.name()))) || e->value.AsString() != Text(a.value())) return false;
    }
    if (a) return false;
    pugi::xml_node child = theirs.first_child();
    for (const YXmlNode* c = ours.GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        while (child && child.type() != pugi::node_element) child = child.next_sibling();
        if (!child || !SameTree(*c, child)) return false;
        child = child.next_sibling();
    }
    while (child && child.type() != pugi::node_element) child = child.next_sibling();
    return !child;
}

// Stops the benchmark unless our text and YBX loads and pugixml's parse of
// the document agree; run by every load benchmark before it times, which
// also warms each side once.
bool LoadsAgree(benchmark::State& state, const Documents& d) {
    YXmlNode fromText, fromYbx;
    YMemoryStream text, ybx;
    text.Attach(d.text.data(), static_cast<int64_t>(d.text.size()));
    fromText.ParseText(text);
    ybx.Attach(d.ybx.data(), static_cast<int64_t>(d.ybx.size()));
    fromYbx.ReadYBX(ybx);
    pugi::xml_document doc;
    doc.load_buffer(d.text.data(), d.text.size());
    const pugi::xml_node root = doc.document_element();
    const bool same = SameTree(fromText, root) && SameTree(fromYbx, root) && fromText.GetChildCount() > 0;
    if (!same) state.SkipWithError("our loads and pugixml's parse differ");
    return same;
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
    if (!LoadsAgree(state, d)) return;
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
    if (!LoadsAgree(state, d)) return;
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
    if (!LoadsAgree(state, d)) return;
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
    if (!LoadsAgree(state, d)) return;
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
    if (!LoadsAgree(state, d)) return;
    TimeLoadOnly<YXmlNode>(state, [&](YXmlNode& tree) {
        YMemoryStream in;
        in.Attach(d.text.data(), static_cast<int64_t>(d.text.size()));
        tree.ParseText(in);
    });
}

void BM_PugixmlParseOnly(benchmark::State& state) {
    const Documents& d = Docs(state);
    if (!LoadsAgree(state, d)) return;
    TimeLoadOnly<pugi::xml_document>(state,
                                     [&](pugi::xml_document& doc) { doc.load_buffer(d.text.data(), d.text.size()); });
}

void BM_YbxLoadOnly(benchmark::State& state) {
    const Documents& d = Docs(state);
    if (!LoadsAgree(state, d)) return;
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
