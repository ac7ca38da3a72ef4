// Settings trees through the dynamics stores: envelopes, detector settings,
// the dynamics processor, the side chain with its equaliser and the graph
// areas. Each store either loads, and then whatever it
// loaded sets up and processes a block without a crash, an allocation
// beyond its caps or a non-finite output, or it refuses with a YException
// and leaves the object exactly as it was. Anything else is a fault.
// Every store a tree reaches is one entry of kStores.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "dsp/dynamics/YDynamicsProcessor.h"
#include "dsp/envelope/YEnvelopeSegments.h"
#include "dsp/equalizer/YSideChainSettings.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

namespace {

std::string TextOf(YXmlNode& node) {
    YMemoryStream out;
    node.WriteYBX(out, false);
    return std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize()));
}

template <typename Store>
std::string Stored(Store&& store) {
    YXmlNode node("Item"_ys);
    YStoreContext context{YStoreContext::kStoring, &node};
    store(context);
    return TextOf(node);
}

void Finite(const float* v, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) std::abort();
    }
}

void LoadEnvelope(YXmlNode& tree) {
    YEnvelope e;
    e.SetLine(0.25, 0.75);
    const auto store = [&e](YStoreContext& c) { e.Store(c); };
    const std::string before = Stored(store);
    YStoreContext loading{0, &tree};
    try {
        e.Store(loading);
    } catch (const YException&) {
        if (Stored(store) != before) std::abort();  // a refused load changed the envelope
        return;
    }
    YEnvelopeSegments list;
    try {
        list.Build(e, false, true);
    } catch (const YException&) {
        return;  // a type the store cannot write; the list stays evaluable
    }
    std::vector<float> x(64), y(64);
    for (int32_t i = 0; i < 64; ++i) x[size_t(i)] = float(e.MinX + (e.MaxX - e.MinX) * i / 63.0);
    ProcessPiecewise(list, y.data(), x.data(), 64);
}

void LoadDetector(YXmlNode& tree) {
    YDetectorSettings s;
    YStoreContext loading{0, &tree};
    s.Store(loading);
    s.SampleRate = 384000;
    YDynamicsProcessor p;
    p.UpdateDetector(s);
    YDetectorState state;
    p.ResetDetectorState(state);
    p.ApplyToDetectorState(state);
    std::vector<float> b(256, 0.5f);
    p.DetectLevel(state, b.data(), 256);
    Finite(b.data(), 256);
}

void LoadDynamics(YXmlNode& tree) {
    YDynamicsProcessor p;
    p.InitSideChain(nullptr);
    YStoreContext loading{0, &tree};
    p.Store(loading, true);
    p.UpdateSideChain(48000);
    YDynamicsSettings s;
    s.SampleRate = 48000;
    YTransferBand band;
    band.ratio = 4;
    band.threshold = 0.5;
    YDynamicsProcessor::BuildTransferCurve(&band, 1, nullptr, s.TransferCurve, 0, true);
    p.UpdateSideChainFilters(s);
    YDynamicsChannelState states[2];
    for (YDynamicsChannelState& st : states) {
        p.ResetChannelState(st);
        p.ApplyToChannelState(st);
    }
    p.Prepare(256, 2, states);
    std::vector<float> left(256, 0.5f), right(256, -0.25f);
    float* io[2] = {left.data(), right.data()};
    p.ProcessDetector(io, io, io, 256, 2, states, false);
    Finite(left.data(), 256);
    Finite(right.data(), 256);
}

// The side chain with its equaliser subtree: whatever loads designs finite
// filters at the highest rate and runs a block of every stage.
void LoadSideChain(YXmlNode& tree) {
    lh::dsp::YSideChainSettings s;
    s.Init(nullptr);
    YStoreContext loading{0, &tree};
    s.Store(loading, true);
    s.SideChainEqEnabled = 1;
    s.ThreePhaseFiltering = 1;
    s.SetSampleRate(384000);
    lh::dsp::YSideChainChannelState state;
    s.PrepareChannelState(state);
    std::vector<float> b(256, 0.5f);
    s.ProcessChannel(state, b.data(), b.data(), 256, true);
    Finite(b.data(), 256);
}

// The graph areas straight from the element, within their caps.
void LoadAreas(YXmlNode& tree) {
    lh::dsp::YGraphAreaLayer layer;
    YStoreContext loading{0, &tree};
    layer.Store(loading);
    if (layer.areas.GetCount() > lh::dsp::kMaxGraphAreas) std::abort();
    for (const lh::dsp::YGraphArea* area : layer.areas) {
        if (area->Row < 0 || area->Row >= lh::dsp::kMaxGraphAreaRows || !std::isfinite(area->Min.Get())) std::abort();
    }
}

using Load = void (*)(YXmlNode&);
const Load kStores[] = {LoadEnvelope, LoadDetector, LoadDynamics, LoadSideChain, LoadAreas};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YMemoryStream input;
    input.Attach(data, static_cast<int64_t>(size));
    YXmlNode tree;
    try {
        tree.LoadFromStream(input);
    } catch (const YException&) {
        return 0;
    }
    for (Load load : kStores) load(tree);
    return 0;
}
