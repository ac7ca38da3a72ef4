// The module's own part of its state: beside the items the plug-in core
// stores, the early slots' tap tables, both equalizers with their
// analysers and the dynamics time graph, each in a node of its own.
#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "core/text/YFormatter.h"
#include "core/variant/YVariant.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "io/xml/YXmlNode.h"
#include "reverb/YReverbModule.h"

namespace {

// The nodes of the two equalizer stages and their analysers.
const char* const kEqNodes[2] = {"Eq", "EqMS"};
const char* const kAnalyzerNodes[2] = {"Analyzer", "AnalyzerMS"};
const char* const kMeterNode = "DynamicMeters2";

// A loaded node is read through a copy: the owners' loads create the
// children they miss, and the loaded tree must stay as it came.
template <class Load>
void LoadFromCopy(const YStoreContext& context, const char* name, Load load) {
    const YXmlNode* node = context.node->FindSubItem(YString::Literal(name));
    if (node == nullptr) return;
    YXmlNode copy;
    copy.Assign(*node);
    YStoreContext child = context.ForChild(&copy);
    load(child);
}

// The algorithm a late slot starts with, which the state leaves out.
const YString kDefaultAlgorithm = YString::Literal("reverb");

// Each late slot's algorithm text under "AlgorithmL" + slot number (with
// the key form of the tree). A text longer than the network accepts is
// refused before anything changed.
void StoreAlgorithms(YStoreContext& context, YReverbModule& module) {
    YString keys[YReverbModule::kLateSlotCount];
    for (int32_t k = 0; k < YReverbModule::kLateSlotCount; ++k) {
        const bool hashed = context.IsStoring() || context.HasHashKeys();
        keys[k] = YFormatter(hashed ? "#AlgorithmL{0}"_ys : "parameterAlgorithmL{0}"_ys).AddInt(k + 1).Result();
    }
    YString texts[YReverbModule::kLateSlotCount];
    for (int32_t k = 0; k < YReverbModule::kLateSlotCount; ++k) {
        if (context.IsStoring()) {
            const YString text = module.LateSlot(k).Engine.GetAlgorithm();
            if (!(text == kDefaultAlgorithm)) {
                context.node->SetAttribute(YHashedString(keys[k]), YVariant::FromString(text));
            }
            continue;
        }
        texts[k] = kDefaultAlgorithm;
        const YHashedString key(keys[k]);
        if (context.node->HasAttribute(key)) context.node->GetAttribute().ToString(texts[k]);
        if (texts[k].Length() > kReverbAlgorithmMaxLength) {
            throw YException(YFormatter("The algorithm of late slot {0} is longer than {1} characters."_ys)
                                 .AddInt(k + 1)
                                 .AddInt(kReverbAlgorithmMaxLength)
                                 .Result(),
                             YExceptionCode::InvalidData);
        }
    }
    if (context.IsStoring()) return;
    for (int32_t k = 0; k < YReverbModule::kLateSlotCount; ++k) {
        if (!(module.LateSlot(k).Engine.GetAlgorithm() == texts[k])) module.SetLateAlgorithm(k, texts[k]);
    }
}

}  // namespace

void YReverbModule::Store(YStoreContext& context) {
    const bool storing = context.IsStoring();
    if (!storing) {
        // An equalizer node that would be refused stops the load here,
        // before any part of the module changed.
        for (int32_t k = 0; k < 2; ++k) {
            LoadFromCopy(context, kEqNodes[k], [&](YStoreContext& child) {
                lh::dsp::YDynamicEq probe;
                probe.bandCount = Equalizers[k].Equalizer.bandCount;
                probe.EnsureBands(probe.bandCount, true);
                probe.StoreGraph(child);
            });
        }
    }
    if (!storing) {
        // The key form comes from the node's marker; the texts are checked
        // before the items change.
        YStoreContext texts = context;
        StoreMarker(texts);
        StoreAlgorithms(texts, *this);
    }
    YAudioPlugin::Store(context);
    if (storing) StoreAlgorithms(context, *this);
    for (int32_t k = 0; k < kEarlySlotCount; ++k) {
        const YString name = YFormatter("ERTaps{0}"_ys).AddInt(k).Result();
        YXmlNode* node = storing ? context.node->GetOrAddSubItem(name) : context.node->FindSubItem(name);
        if (node != nullptr) early_[k].StoreTaps(*node, storing);
    }
    if (!storing) UpdateTapPoints();
    for (int32_t k = 0; k < 2; ++k) {
        YReverbEqualizerStage& stage = Equalizers[k];
        if (storing) {
            YStoreContext eq = context.ForChild(context.node->GetOrAddSubItem(YString::Literal(kEqNodes[k])));
            stage.Equalizer.StoreGraph(eq);
            YStoreContext analyzer =
                context.ForChild(context.node->GetOrAddSubItem(YString::Literal(kAnalyzerNodes[k])));
            stage.Analyzer.Store(analyzer);
            continue;
        }
        LoadFromCopy(context, kEqNodes[k], [&](YStoreContext& child) { stage.Equalizer.StoreGraph(child); });
        LoadFromCopy(context, kAnalyzerNodes[k], [&](YStoreContext& child) { stage.Analyzer.Store(child); });
        // A loaded EnableWhenHidden feeds from the next block on.
        stage.Analyzer.BuildIfWanted();
    }
    if (storing) {
        YStoreContext meters = context.ForChild(context.node->GetOrAddSubItem(YString::Literal(kMeterNode)));
        Dynamics.MeterGraph.Store(meters);
    } else {
        LoadFromCopy(context, kMeterNode, [&](YStoreContext& child) { Dynamics.MeterGraph.Store(child); });
    }
}

bool YReverbModule::StoreChildItem(YParameterItem* item, YStoreContext& context) {
    const bool result = YAudioPlugin::StoreChildItem(item, context);
    for (YReverbEarlySlot& slot : early_) {
        if (item != &slot.enable) continue;
        slot.StoreTaps(*context.node, context.IsStoring());
        if (!context.IsStoring()) slot.UpdateTapPoints();
        return true;
    }
    return result;
}
