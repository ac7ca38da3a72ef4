/*
 * Builds the product's plug-in from two built-in resources: a definition that supplies names,
 * counts and options, and a default configuration that supplies the module chain. The constructor
 * loads the definition, and the later steps read it through definition_. Initialize then loads the
 * chain and derives from it what depends on concrete modules: silent branches, stored modules and
 * the ceiling pointer. Store handles the product settings, while StoreContent runs the modular
 * host's own walk. ceiling_ points at an item of the parameter list and is looked up again when
 * that list is built.
 */
#include "plugin/product/CustomPlugin.h"

#include "dsp/modulation/YMultiParameter.h"
#include "dsp/modules/YProportion.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/core/YParameterListSuspend.h"
#include "plugin/parameters/YStoreContext.h"
#include "plugin/product/YFeatureSwitches.h"
#include "plugin/product/YPluginFactory.h"
#include "plugin/product/YProductSettings.h"
#include "plugin/product/YProductTexts.h"
#include "resources/YBuiltinResources.h"

CustomPlugin::CustomPlugin(const YPluginCreateInfo& info)
    : YQuorra1Plugin(info), definition_(std::make_unique<YPluginDefinition>()) {
    InstallProductTexts();
    SetNameAndCategory("Lanternhall"_ys, "Reverb"_ys);
    definition_->SyncABSwitches();
    // The feature switches come from this tree, so the load has to precede ReadFeatureSwitches; on
    // an unloaded tree each switch would take its absent value.
    definition_->Load(kBuiltinPluginDefinition);
    ReadFeatureSwitches(SharedState(), *definition_);
}

CustomPlugin::~CustomPlugin() = default;

void CustomPlugin::CreateParameters() {
    YQuorraPlugin::CreateParameters();
    const YPluginDefinition& d = *definition_;
    YPluginOptions& options = Options();
    options.minChannels = kMinChannels;
    options.maxChannels = kMaxChannels;
    options.Set(13, 3, true);
    options.multiParameterCount = d.ReadInt("multi", 0);
    options.modulatorCount = d.ReadInt("mod", 0);
    options.midiControllerCount = d.ReadInt("midi", 0);
    const bool sideChain = d.ReadInt("sidechain", 0) != 0;
    inputBusCount_ = sideChain ? 2 : 1;
    SetGraphInputCount(inputBusCount_);
    SizeABSnapshots(*definition_);
    definition_->maxOversamplingIndex = OversamplingIndexLimit(d.ReadInt("maxoversampling", 8));
    definition_->resizableEditor = d.ReadInt("resizable", 1) != 0 ? 1 : 0;
    ApplyModulationBlockSize();
}

void CustomPlugin::ApplyModulationBlockSize() {
    const int32_t block = definition_->ReadInt("smartinterpolation", kDefaultModulationBlock);
    SharedState().modulationBlockSize = block;
    SharedState().offlineModulationBlockSize = block;
}

void CustomPlugin::Initialize() {
    YQuorraPlugin::Initialize();
    YParameterListSuspend suspend(this);
    LoadDefaultConfiguration();
    SilenceSelectorBranches(*this);
    // The configuration's state walk reads its own block sizes; the
    // definition's choice holds.
    ApplyModulationBlockSize();
    SetBypass(0);
    if (definition_->Has("latencyreporting")) {
        Globals().enableLatencyReporting = definition_->ReadInt("latencyreporting", 0) != 0 ? 1 : 0;
    }
    // Both steps look things up by name in what the configuration load has set up, so they cannot
    // move ahead of it.
    ReadStoreModules();
    LinkCeilingParameter();
}

void CustomPlugin::LoadDefaultConfiguration() {
    YMemoryStream stream;
    stream.Attach(kBuiltinDefaultConfiguration.data, kBuiltinDefaultConfiguration.size);
    YXmlNode tree;
    tree.LoadFromStream(stream);
    YStoreContext context{0, &tree};
    // The qualified call bypasses this class's Store override, which would handle the product
    // settings instead of building the chain.
    YAudioPluginModular::Store(context);
}

// Descends into a nested host before testing for a selector, since that host can hold selectors
// and branches of its own.
void CustomPlugin::SilenceSelectorBranches(YAudioPluginModular& host) {
    const int32_t count = host.GetSlotCount();
    for (int32_t s = 0; s < count; ++s) {
        const YAudioPluginModular::Processor& selector = *host.GetSlot(s);
        if (auto* nested = dynamic_cast<YAudioPluginModular*>(selector.module)) {
            SilenceSelectorBranches(*nested);
        }
        if (dynamic_cast<YProportionMulti*>(selector.module) == nullptr) {
            continue;
        }
        for (int32_t b = 0; b < s; ++b) {
            const YAudioPluginModular::Processor& branch = *host.GetSlot(b);
            // The mask test asks whether the branch writes solely to buses the selector reads.
            // With maskIn 0b0110, a maskOut of 0b0010 leaves no bit outside and the branch is
            // silenced; 0b0011 leaves bit 0, so that module keeps its normal bypass. A zero
            // maskOut would pass the subset test trivially, hence its separate exclusion.
            if (branch.module != nullptr && branch.maskOut != 0 && (branch.maskOut & ~selector.maskIn) == 0) {
                branch.module->SetBypassSilent(true);
            }
        }
    }
}

void CustomPlugin::ReadStoreModules() {
    // Cleared first because the records hold unowned module pointers: a repeated initialisation
    // would otherwise append duplicates beside pointers taken from the previous chain.
    definition_->storeModules.Clear();
    for (YXmlNode* child = definition_->Tree().GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (child->GetName().CompareNoCase(0, "storemodule"_ys, 0, 12) != 0) continue;
        YString id;
        child->GetValue().ToString(id);
        YPluginDefinition::StoreModule record;
        record.name = child->GetAttributeText(YHashedString("id"_ys), id);
        record.module = FindSlotByName(id)->module;
        const YXmlAttribute* presets = child->GetAttributes().Find(YHashedString("presets"_ys));
        record.storedInPresets = presets != nullptr ? presets->value.ToInt() : 1;
        definition_->storeModules.Append(record);
    }
}

YValueParameterItem* CustomPlugin::FindCeilingParameter() {
    if (definition_ == nullptr || !definition_->Has("CeilingParam")) return nullptr;
    const int32_t index = FindParameter(definition_->ReadText("CeilingParam", YString()));
    // Only an item with a value can give a gain.
    return index < 0 ? nullptr : dynamic_cast<YValueParameterItem*>(GetParameter(index).item);
}

void CustomPlugin::LinkCeilingParameter() {
    ceiling_ = FindCeilingParameter();
    if (ceiling_ == nullptr) {
        // A definition that names no ceiling is valid and leaves the option below unset; a name
        // that resolves to nothing stops the initialisation.
        if (!definition_->Has("CeilingParam")) return;
        throw YException("Ceiling parameter has not been found."_ys);
    }
    // The frame clamps at the ceiling only for a class that says it has one.
    Options().Set(14, 5, true);
}

void CustomPlugin::Store(YStoreContext& context) {
    YLoadMessageSink sink;
    sink.context = this;
    sink.add = [](void* self, const YString& message) { static_cast<CustomPlugin*>(self)->AddLoadMessage(message); };
    StoreProductSettings(*this, *definition_, context, sink);
}

void CustomPlugin::StoreContent(YStoreContext& context) { YAudioPluginModular::Store(context); }

void CustomPlugin::BuildParameterList() {
    YQuorra1Plugin::BuildParameterList();
    for (int32_t i = 0; i < GetMultiParameterCount(); ++i) {
        AddParameter(&GetMultiParameter(i)->ValueItem(), YString());
    }
    // A load that replaces the chain frees the modules' items: the frame
    // reads the ceiling every block, so it follows the list as it now is
    // (none until the parameter is there again).
    ceiling_ = FindCeilingParameter();
}

void CustomPlugin::MarkHostParameters() {
    YQuorra1Plugin::MarkHostParameters();
    const int32_t published = definition_->ReadPublicMultiSetting();
    for (int32_t i = 0; i < GetMultiParameterCount(); ++i) {
        YParameterItem& item = GetMultiParameter(i)->ValueItem();
        // With 5 MultiParameters and 3 published, items 0 to 2 gain the automation flag and items
        // 3 and 4 lose it. Handling both groups keeps no flag from an earlier marking; a setting
        // above the count publishes them all.
        item.ChangeFlags(0, i < published ? YParameterItem::kHostAutomation : 0,
                         i < published ? 0 : YParameterItem::kHostAutomation);
    }
}

double CustomPlugin::GetOutputCeiling() const {
    if (ceiling_ == nullptr) return YQuorraPlugin::GetOutputCeiling();
    double start = 0.0, step = 0.0;
    // Only the start of the ramp is the result; step is received and dropped.
    ceiling_->GetBlockRamp(1, start, step, 1.0);
    return start;
}

// The lambda defers construction into CreatePluginReportingFailure, so an exception from the
// constructor is raised where the helper can report it.
CustomPlugin* CreateCustomPlugin(const YPluginCreateInfo& info) {
    return CreatePluginReportingFailure(info, [](const YPluginCreateInfo& i) { return new CustomPlugin(i); });
}
