#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "io/module/YLibraryRegistry.h"
#include "platform/Errors.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/core/YParameterListSuspend.h"
#include "plugin/parameters/YStoreContext.h"
#include "plugin/product/CustomPlugin.h"
#include "reverb/YReverbModule.h"
#include "tests/support/AllocationCounter.h"

namespace {

YString S(const char* text) { return YString::Literal(text); }

YPluginCreateInfo ProductInfo() {
    YPluginCreateInfo info;
    info.typeName = S("Lanternhall");
    info.category = S("Reverb");
    return info;
}

std::vector<std::string>& Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}
void RecordWarning(std::string_view text) { Warnings().emplace_back(text); }

// A product bound to a host adapter, as a host entry makes it.
struct Product {
    Product() : plugin(CreateCustomPlugin(ProductInfo())) { host.AttachPlugin(plugin, S("Lanternhall")); }
    YAudioPluginInterface host;
    CustomPlugin* plugin;  // owned by the adapter
};

}  // namespace

TEST(CustomPlugin, ConstructionNamesTheProductAndReadsTheDefinition) {
    const lh::platform::WarningHook previous = lh::platform::SetWarningHook(&RecordWarning);
    Warnings().clear();
    std::unique_ptr<CustomPlugin> plugin(CreateCustomPlugin(ProductInfo()));
    lh::platform::SetWarningHook(previous);
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(plugin->GetName(), S("Lanternhall"));
    EXPECT_EQ(plugin->GetCategory(), S("Reverb"));
    EXPECT_EQ(plugin->Definition().ReadText("name", YString()), S("Lanternhall"));
    EXPECT_EQ(plugin->SharedState().values[1], 1);  // one modulator per reverb module
    EXPECT_EQ(plugin->Definition().switchA, 1);
    EXPECT_EQ(plugin->GetBusCount(), YQuorraPlugin::kStandardLanes);
}

// The product files its shared help texts in the library's text table, so
// items that ask for one by key show it, also once the library restarts.
TEST(CustomPlugin, ConstructionFilesTheSharedHelpTexts) {
    YLibraryRegistry& registry = YLibraryRegistry::Get();
    const bool wasStarted = registry.IsStarted();
    registry.LoadBuiltinResources();  // the library starts before any plug-in
    std::unique_ptr<CustomPlugin> plugin(CreateCustomPlugin(ProductInfo()));
    for (const YString& key : {S("P_Widening"), S("Reverb_ER_Mode"), S("D_Threshold")}) {
        EXPECT_EQ(registry.GetExpandedText(key).FindNoCase(S("<name>"), 0), 0);
    }
    registry.Shutdown();
    registry.LoadBuiltinResources();
    EXPECT_EQ(registry.GetExpandedText(S("P_Widening")).FindNoCase(S("<name>"), 0), 0);
    if (!wasStarted) registry.Shutdown();
}

// Binding to an adapter initialises: the definition's options and counts,
// and the built-in chain (the nested host "Reverb") without a load report.
TEST(CustomPlugin, InitialisesFromTheDefinitionAndTheDefaultConfiguration) {
    Product p;
    CustomPlugin& plugin = *p.plugin;
    EXPECT_EQ(plugin.Options().minChannels, CustomPlugin::kMinChannels);
    EXPECT_EQ(plugin.Options().maxChannels, CustomPlugin::kMaxChannels);
    EXPECT_EQ(plugin.GetMultiParameterCount(), 16);
    EXPECT_EQ(plugin.GetInputBusCount(), 1);
    EXPECT_EQ(plugin.SharedState().modulationBlockSize, 256);
    EXPECT_EQ(plugin.SharedState().offlineModulationBlockSize, 256);
    EXPECT_EQ(plugin.Definition().snapshots[0].GetCount(), 16);
    EXPECT_EQ(plugin.Definition().maxOversamplingIndex, 0);
    EXPECT_EQ(plugin.GetSlotCount(), 1);
    EXPECT_TRUE(plugin.GetLoadReport().IsEmpty());
    EXPECT_FALSE(plugin.IsBypassed());
    EXPECT_EQ(plugin.GetOutputCeiling(), -1.0);
}

// The host's state is the product settings only: no module grid.
TEST(CustomPlugin, HostStateHoldsTheProductSettingsOnly) {
    Product p;
    p.plugin->SetBypass(1);
    YXmlNode tree(S("state"));
    YStoreContext store{YStoreContext::kStoring, &tree};
    p.plugin->Store(store);
    EXPECT_EQ(tree.FindSubItem(S("Plugins")), nullptr);
    EXPECT_NE(tree.GetAttributes().Find(YHashedString(S("Bypass"))), nullptr);
    p.plugin->SetBypass(0);
    YStoreContext load{0, &tree};
    p.plugin->Store(load);
    EXPECT_TRUE(p.plugin->IsBypassed());
}

TEST(CustomPlugin, CatalogueLookUpsFollowTheProductsRules) {
    Product p;
    struct Case {
        const char* name;
        const char* found;  // the entry's name, or null
    };
    const Case cases[] = {
        {"dynex", "DynamicsEx"},    {"Volume & Panorama", "VolPan"},
        {"St Spread", "StereoSpr"}, {"Vastra", "Vastra"},
        {"Limiter", nullptr},       {"AutoEq", nullptr},
        {"ModularEx", "ModularEx"},
    };
    for (const Case& c : cases) {
        const YQuorraPlugin::CatalogueEntry* entry = p.plugin->FindCatalogueEntry(S(c.name));
        if (c.found == nullptr) {
            EXPECT_EQ(entry, nullptr) << c.name;
        } else {
            ASSERT_NE(entry, nullptr) << c.name;
            EXPECT_EQ(entry->name, S(c.found));
        }
    }
}

// Nested hosts: "ModularEx" makes its own modulation with the feature
// switches' counts, the others use the outer host's.
TEST(CustomPlugin, NestedHostsFromTheCatalogue) {
    Product p;
    struct Case {
        const char* name;
        int32_t lanes;
        bool hostModulation;
    };
    for (const Case& c : {Case{"Modular", 6, true}, Case{"Modular16", 16, true}, Case{"Modular32", 32, true},
                          Case{"ModularEx", 6, false}}) {
        const YQuorraPlugin::CatalogueEntry* entry = p.plugin->FindCatalogueEntry(S(c.name));
        ASSERT_NE(entry, nullptr) << c.name;
        std::unique_ptr<YAudioPlugin> made(entry->creator(YPluginCreateInfo{}));
        auto* nested = dynamic_cast<YQuorraPlugin*>(made.get());
        ASSERT_NE(nested, nullptr) << c.name;
        EXPECT_EQ(nested->GetBusCount(), c.lanes) << c.name;
        EXPECT_EQ(nested->Options().Has(0, 0), c.hostModulation) << c.name;
    }
}

namespace {

// A configuration tree in the modular settings form: one "Plugin" per
// (name, lane, stage).
struct Cell {
    const char* name;
    int32_t x;
    int32_t y;
};
void FillConfiguration(YXmlNode& root, std::initializer_list<Cell> cells) {
    YXmlNode* plugins = root.GetOrAddSubItem(S("Plugins"));
    for (const Cell& c : cells) {
        YXmlNode* element = plugins->AddSubItem(S("Plugin"));
        element->SetAttribute(YHashedString(S("Name")), YVariant::FromString(S(c.name)));
        element->SetAttribute(YHashedString(S("X")), YVariant::FromInt(c.x));
        element->SetAttribute(YHashedString(S("Y")), YVariant::FromInt(c.y));
    }
}

}  // namespace

// Modules load by their catalogue names and get display-name based slot
// names; a name no entry answers to is reported by name and the load goes
// on.
TEST(CustomPlugin, ChainLoadsByCatalogueNameAndReportsMissingModules) {
    Product p;
    YXmlNode tree(S("Quorrasettings"));
    FillConfiguration(tree, {{"VolPan", 0, 1}, {"Vastra", 0, 2}, {"AutoEq", 0, 3}, {"StereoSpr", 0, 4}});
    YStoreContext load{0, &tree};
    p.plugin->StoreContent(load);
    ASSERT_EQ(p.plugin->GetSlotCount(), 3);
    EXPECT_EQ(p.plugin->GetSlot(0)->fullName, S("Volume & Panorama 1"));
    EXPECT_EQ(p.plugin->GetSlot(1)->fullName, S("Vastra 1"));
    EXPECT_EQ(p.plugin->GetSlot(2)->fullName, S("StereoSpread 1"));
    const YString& report = p.plugin->GetLoadReport();
    EXPECT_EQ(report, S("Module not found: AutoEq"));
}

// Impulses pass a chain of pass-through companions unchanged (their graph
// latency is 0), and steady blocks allocate nothing.
TEST(CustomPlugin, PassThroughChainReturnsTheInputWithoutAllocating) {
    constexpr int32_t kFrames = 512;
    Product p;
    YXmlNode tree(S("Quorrasettings"));
    // Modules that pass their input at their defaults.
    FillConfiguration(tree, {{"VolPan", 0, 1}, {"RatioMulti", 0, 2}, {"VolPan", 0, 3}, {"RatioMulti", 0, 4}});
    YStoreContext load{0, &tree};
    p.plugin->StoreContent(load);
    ASSERT_EQ(p.plugin->GetSlotCount(), 4);
    p.host.SetSampleRate(48000.0);
    p.host.SetChannelCounts(2, 2);
    p.host.ApplyConfiguration(false);
    p.host.ReserveBlockBuffers(kFrames);
    EXPECT_EQ(p.plugin->GetLatency(), 0);

    const int32_t count =
        std::max(p.plugin->GetInputBusCount(), p.plugin->GetOutputBusCount()) * p.plugin->GetBusStride();
    std::vector<std::vector<float>> in(count, std::vector<float>(kFrames)), out = in;
    std::vector<float*> inputs, outputs;
    for (int32_t i = 0; i < count; ++i) {
        in[i][3 + 5 * i] = 0.25f * float(i + 1);
        inputs.push_back(in[i].data());
        outputs.push_back(out[i].data());
    }
    p.host.ProcessAudio(inputs.data(), outputs.data(), kFrames);
    for (int32_t ch = 0; ch < 2; ++ch) {
        for (int32_t i = 0; i < kFrames; ++i) {
            ASSERT_EQ(out[ch][i], in[ch][i]) << "channel " << ch << " sample " << i;
        }
    }
    lh::test::AllocationCounter counter;
    for (int32_t block = 0; block < 8; ++block) p.host.ProcessAudio(inputs.data(), outputs.data(), kFrames);
    EXPECT_EQ(counter.Count(), 0);
}

// Every companion module in one chain at its defaults: finite output, no
// allocation once the blocks run.
TEST(CustomPlugin, CompanionChainRunsWithoutAllocating) {
    constexpr int32_t kFrames = 512;
    Product p;
    YXmlNode tree(S("Quorrasettings"));
    FillConfiguration(tree, {{"Dynamics", 0, 1},
                             {"Saturator", 0, 2},
                             {"StereoSpr", 0, 3},
                             {"Ratio", 0, 4},
                             {"RatioMulti", 0, 5},
                             {"VolPan", 0, 6},
                             {"DynamicsEx", 0, 7},
                             {"SaturatorMB", 0, 8}});
    YStoreContext load{0, &tree};
    p.plugin->StoreContent(load);
    ASSERT_EQ(p.plugin->GetSlotCount(), 8);
    p.host.SetSampleRate(48000.0);
    p.host.SetChannelCounts(2, 2);
    p.host.ApplyConfiguration(false);
    p.host.ReserveBlockBuffers(kFrames);
    const int32_t count =
        std::max(p.plugin->GetInputBusCount(), p.plugin->GetOutputBusCount()) * p.plugin->GetBusStride();
    std::vector<std::vector<float>> in(count, std::vector<float>(kFrames)), out = in;
    std::vector<float*> inputs, outputs;
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t k = 0; k < kFrames; ++k) in[i][k] = 0.5f * std::sin(0.01f * float(k * (i + 1)));
        inputs.push_back(in[i].data());
        outputs.push_back(out[i].data());
    }
    for (int32_t block = 0; block < 4; ++block) p.host.ProcessAudio(inputs.data(), outputs.data(), kFrames);
    lh::test::AllocationCounter counter;
    for (int32_t block = 0; block < 8; ++block) p.host.ProcessAudio(inputs.data(), outputs.data(), kFrames);
    EXPECT_EQ(counter.Count(), 0);
    for (int32_t ch = 0; ch < 2; ++ch) {
        for (int32_t i = 0; i < kFrames; ++i) ASSERT_TRUE(std::isfinite(out[ch][i])) << ch << " " << i;
    }
}

// A host with one input bus names only "Input"; with a side-chain bus it
// names "Input" and "Sidechain".
TEST(CustomPlugin, InputBusNamesFollowTheBusCount) {
    Product p;
    ASSERT_EQ(p.plugin->GetInputBusNames().GetCount(), 1);
    EXPECT_EQ(p.plugin->GetInputBusNames()[0], S("Input"));

    YQuorraPlugin nested(YPluginCreateInfo{}, YQuorraPlugin::kStandardLanes);
    nested.Initialize();
    ASSERT_EQ(nested.GetInputBusNames().GetCount(), 2);
    EXPECT_EQ(nested.GetInputBusNames()[0], S("Input"));
    EXPECT_EQ(nested.GetInputBusNames()[1], S("Sidechain"));
    nested.Shutdown();
}

// A bypass of the product stops its modules with it; once its fade is over
// they are emptied, as a reverb that is the plug-in itself empties its
// own: back after the bypass on silence, the reverb gives silence, neither
// the tail of what it heard before nor its equaliser's ringing. After a
// smart and a plain bypass; the blocks allocate nothing.
TEST(CustomPlugin, AReverbInTheProductComesBackFromSilenceAfterABypass) {
    constexpr int32_t kFrames = 256;
    for (const bool smart : {true, false}) {
        SCOPED_TRACE(smart ? "smart" : "plain");
        Product p;
        YXmlNode tree(S("Quorrasettings"));
        FillConfiguration(tree, {{"Vastra", 0, 1}});
        YStoreContext load{0, &tree};
        p.plugin->StoreContent(load);
        p.plugin->Globals().smartBypass = smart ? 1 : 0;
        p.host.SetSampleRate(48000.0);
        p.host.SetChannelCounts(2, 2);
        p.host.ApplyConfiguration(false);
        p.host.ReserveBlockBuffers(kFrames);
        auto* module = dynamic_cast<YReverbModule*>(p.plugin->GetSlot(0)->module);
        ASSERT_NE(module, nullptr);
        module->DryWet.SetNormalizedQuiet(1.0);
        module->DryWet.SyncTarget();
        YReverbEqualizerStage& stage = module->Equalizers[0];
        stage.EnableItem.SetNormalizedQuiet(1.0);
        stage.LocationItem.Value().SetIndex(kEqAtOutput);
        lh::dsp::YDynamicEqBand& band = stage.Equalizer.Band(1);
        band.enabled = 1;
        band.frequency = std::log10(300.0);
        band.gain = 12.0;
        band.CopyToApplied();
        stage.Equalizer.DesignNow();
        const int32_t count =
            std::max(p.plugin->GetInputBusCount(), p.plugin->GetOutputBusCount()) * p.plugin->GetBusStride();
        std::vector<std::vector<float>> in(count, std::vector<float>(kFrames)), out = in;
        std::vector<float*> inputs, outputs;
        for (int32_t i = 0; i < count; ++i) {
            inputs.push_back(in[i].data());
            outputs.push_back(out[i].data());
        }
        const auto run = [&](int32_t first, int32_t blocks, bool sound) {
            for (int32_t b = first; b < first + blocks; ++b) {
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t i = 0; i < kFrames; ++i)
                        in[c][i] = sound ? float(0.25 * std::sin(2.0 * 3.14159265358979323846 * 220.0 *
                                                                 double(b * kFrames + i) / 48000.0))
                                         : 0.0f;
                p.host.ProcessAudio(inputs.data(), outputs.data(), kFrames);
            }
        };
        run(0, 100, true);
        p.plugin->SetBypass(1);
        float loudest = 0.0f;
        {
            // The freeze that empties the modules and the blocks back
            // allocate nothing.
            lh::test::AllocationCounter counter;
            run(100, 40, true);  // past the fade out
            p.plugin->SetBypass(0);
            for (int32_t b = 0; b < 40; ++b) {
                run(140 + b, 1, false);
                for (int32_t c = 0; c < 2; ++c)
                    for (float v : out[c]) loudest = std::max(loudest, std::fabs(v));
            }
            EXPECT_EQ(counter.Count(), 0);
        }
        EXPECT_EQ(loudest, 0.0f);
    }
}

// With the signal running on, the reverb in the product comes back from a
// bypass of the product as the reverb that is the plug-in itself comes back
// from its own: its engines rest while it is stopped and are built afresh
// when it runs again, its input ramping in (a running signal entering
// emptied lines at once steps wherever a line gives it out again, ~140x the
// standing signal's steps here). Offline, wet only: the same bits.
TEST(CustomPlugin, AReverbInTheProductComesBackFromABypassAsTheReverbAloneDoes) {
    constexpr int32_t kFrames = 64, kBlocks = 2000, kBypassed = 800, kBack = 1000;
    const auto render = [](bool inProduct) {
        YAudioPluginInterface host;
        YAudioPlugin* plugin = nullptr;
        YReverbModule* module = nullptr;
        if (inProduct) {
            CustomPlugin* product = CreateCustomPlugin(ProductInfo());
            host.AttachPlugin(product, S("Lanternhall"));
            YXmlNode tree(S("Quorrasettings"));
            FillConfiguration(tree, {{"Vastra", 0, 1}});
            YStoreContext load{0, &tree};
            product->StoreContent(load);
            plugin = product;
            module = dynamic_cast<YReverbModule*>(product->GetSlot(0)->module);
        } else {
            plugin = CreateReverbModule(ProductInfo());
            host.AttachPlugin(plugin, S("Lanternhall"));
            module = dynamic_cast<YReverbModule*>(plugin);
        }
        host.SetOffline(true);
        host.SetSampleRate(48000.0);
        host.SetChannelCounts(2, 2);
        host.ApplyConfiguration(false);
        host.ReserveBlockBuffers(kFrames);
        module->DryWet.SetNormalizedQuiet(1.0);
        module->DryWet.SyncTarget();
        const int32_t count =
            std::max(plugin->GetInputBusCount(), plugin->GetOutputBusCount()) * plugin->GetBusStride();
        std::vector<std::vector<float>> in(count, std::vector<float>(kFrames)), out = in, kept(2);
        std::vector<float*> inputs, outputs;
        for (int32_t i = 0; i < count; ++i) {
            inputs.push_back(in[i].data());
            outputs.push_back(out[i].data());
        }
        for (int32_t b = 0; b < kBlocks; ++b) {
            if (b == kBypassed || b == kBack) plugin->SetBypass(b == kBypassed ? 1 : 0);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kFrames; ++i)
                    in[c][i] = float(
                        0.25 * std::sin(2.0 * 3.14159265358979323846 * 220.0 * double(b * kFrames + i) / 48000.0));
            host.ProcessAudio(inputs.data(), outputs.data(), kFrames);
            if (b >= kBack)
                for (int32_t c = 0; c < 2; ++c) kept[c].insert(kept[c].end(), out[c].begin(), out[c].end());
        }
        return kept;
    };
    const std::vector<std::vector<float>> inProduct = render(true), alone = render(false);
    for (int32_t c = 0; c < 2; ++c) EXPECT_TRUE(inProduct[c] == alone[c]) << "channel " << c;
}

// A definition that names a ceiling parameter holds the product's output
// at that parameter's level (here the reverb's gain, at +12 dB a ceiling
// far below what the reverb gives a loud input): the peaks stand at the
// ceiling exactly on the product's road, which does not oversample. A load
// that replaces the chain (its modules and their items made anew) leaves
// the ceiling on the new chain's item: the old one is gone (a sanitizer
// build reads freed memory on the old link) and the new one holds.
TEST(CustomPlugin, ACeilingParameterHoldsTheOutput) {
    constexpr int32_t kFrames = 256;
    const YString id = S("Reverb - Spring - Gain");
    YAudioPluginInterface host;
    CustomPlugin* plugin = CreateCustomPlugin(ProductInfo());
    plugin->Definition().Tree().SetAttribute(YHashedString(S("CeilingParam")), YVariant::FromString(id));
    host.AttachPlugin(plugin, S("Lanternhall"));
    host.SetSampleRate(48000.0);
    host.SetChannelCounts(2, 2);
    host.ApplyConfiguration(false);
    host.ReserveBlockBuffers(kFrames);
    const auto setCeiling = [&](double decibels) {
        auto* gain = dynamic_cast<YGainParameterItem*>(plugin->GetParameter(plugin->FindParameter(id)).item);
        ASSERT_NE(gain, nullptr);
        gain->SetNormalized(gain->Value().ValueToNormalized(decibels));
    };

    const int32_t count = std::max(plugin->GetInputBusCount(), plugin->GetOutputBusCount()) * plugin->GetBusStride();
    std::vector<std::vector<float>> in(count, std::vector<float>(kFrames)), out = in;
    std::vector<float*> inputs, outputs;
    for (int32_t i = 0; i < count; ++i) {
        inputs.push_back(in[i].data());
        outputs.push_back(out[i].data());
    }
    const auto peakOf40Blocks = [&] {
        float peak = 0.0f;
        for (int32_t block = 0; block < 40; ++block) {
            for (int32_t i = 0; i < count; ++i) {
                for (int32_t s = 0; s < kFrames; ++s)
                    in[i][s] = 0.9f * float(std::sin(0.05 * (block * kFrames + s) + i));
            }
            host.ProcessAudio(inputs.data(), outputs.data(), kFrames);
            for (int32_t ch = 0; ch < 2 && block >= 20; ++ch) {
                for (int32_t s = 0; s < kFrames; ++s) peak = std::max(peak, std::fabs(out[ch][s]));
            }
        }
        return peak;
    };
    setCeiling(-20.0);
    const float first = peakOf40Blocks();
    EXPECT_EQ(first, float(plugin->GetOutputCeiling()));

    YXmlNode tree(S("Quorrasettings"));
    YStoreContext save{YStoreContext::kStoring, &tree};
    plugin->StoreContent(save);
    {
        // As a configuration loads: the list is made anew once it is in.
        YParameterListSuspend suspend(plugin);
        YStoreContext load{0, &tree};
        plugin->StoreContent(load);
    }
    host.ApplyConfiguration(false);
    setCeiling(-14.0);
    const float peak = peakOf40Blocks();
    EXPECT_EQ(peak, float(plugin->GetOutputCeiling()));
    EXPECT_NEAR(peak, std::pow(10.0, -14.0 / 20.0), 1e-6);
}
