/*
 * Checks StoreProductSettings, one function that writes or reads a product's settings as the flag
 * in its YStoreContext decides. The values live in two places: bypass, editor size and
 * MultiParameters in the plug-in; the A/B choice, oversampling index, preset texts and snapshots
 * in the definition. Fixture holds such a pair and sizes the snapshots before a test stores or
 * loads. Round trips store from one Fixture and load into another, so nothing can survive in
 * memory by accident.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/errors/YException.h"
#include "dsp/modulation/YModulation.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/parameters/YStoreContext.h"
#include "plugin/product/YPluginDefinition.h"
#include "plugin/product/YProductSettings.h"

namespace {

YString S(const char* text) { return YString::Literal(text); }

// A MultiParameter whose compact value is a plain number.
class ValueMultiParameter : public YMultiParameter {
public:
    using YMultiParameter::YMultiParameter;
    double GetCompactValue() const override { return value; }
    // Keeps the number as given, with no rounding or clamping, so the tests can compare snapshot
    // values exactly.
    bool ApplyCompactValue(double v, bool) override {
        value = v;
        return true;
    }
    double value = 0.0;
};

class SettingsPlugin : public YAudioPlugin {
public:
    explicit SettingsPlugin(int32_t multiParameters) : YAudioPlugin(YPluginCreateInfo{}) {
        // The count has to be in the options before Initialize runs. Calling Initialize from this
        // constructor's body lets virtual calls reach the NewMultiParameter override below, which
        // they would not do from the base constructor.
        Options().multiParameterCount = multiParameters;
        Initialize();
    }
    YMultiParameter* NewMultiParameter() override { return new ValueMultiParameter(this); }
    // The cast holds because NewMultiParameter makes this type. Writing through the reference
    // bypasses ApplyCompactValue.
    double& Multi(int32_t i) { return static_cast<ValueMultiParameter*>(GetMultiParameter(i))->value; }
};

struct Fixture {
    explicit Fixture(const char* publicMulti = "16", int32_t multiParameters = 16) : plugin(multiParameters) {
        // Has to precede SizeABSnapshots, which takes the number of values per snapshot from this
        // attribute: "4" gives snapshots of 4 values however many MultiParameters the plug-in has.
        definition.Tree().SetAttribute(YHashedString(S("publicmulti")), YVariant::FromString(S(publicMulti)));
        SizeABSnapshots(definition);
    }
    void Store(YXmlNode& node) { Walk(node, YStoreContext::kStoring); }
    void Load(YXmlNode& node) { Walk(node, 0); }
    // Both directions go through the same call with the same kind of tree; only the flag differs,
    // and 0 means loading.
    void Walk(YXmlNode& node, uint8_t flags) {
        YStoreContext context{flags, &node};
        StoreProductSettings(plugin, definition, context);
    }
    // Looks at attributes only, so a child element such as the snapshot block "a" is not found by
    // it.
    bool HasKey(const YXmlNode& node, const char* key) const {
        return node.GetAttributes().Find(YHashedString(S(key))) != nullptr;
    }

    SettingsPlugin plugin;
    YPluginDefinition definition;
};

}  // namespace

TEST(ProductSettings, DefaultsWriteNothingAndAbsentKeysLoadAsDefaults) {
    Fixture f;
    YXmlNode tree(S("state"));
    f.Store(tree);
    for (const char* key : {"Bypass", "Oversampling", "AB", "PresetFolderA", "PresetFolderB"}) {
        EXPECT_FALSE(f.HasKey(tree, key)) << key;
    }
    EXPECT_TRUE(f.HasKey(tree, "PresetNameA"));  // "INIT"

    // Moves the state away from its defaults first, so the checks below prove that an absent key
    // resets a value and does not just leave it alone.
    f.plugin.SetBypass(1);
    f.definition.abIndex = YPluginDefinition::kB;
    f.definition.GetPresetSlot(0).folder[0] = S("Halls");
    YXmlNode bare(S("state"));
    f.Load(bare);
    EXPECT_FALSE(f.plugin.IsBypassed());
    EXPECT_EQ(f.definition.abIndex, YPluginDefinition::kA);
    EXPECT_EQ(f.definition.switchA, 1);
    EXPECT_EQ(f.definition.oversamplingIndex, 0);
    EXPECT_TRUE(f.definition.GetPresetSlot(0).folder[0].IsEmpty());
    // An absent name loads as empty text, not as "INIT"; that is why the store above writes the
    // name even when nothing has changed.
    EXPECT_TRUE(f.definition.GetPresetSlot(0).name[0].IsEmpty());
}

TEST(ProductSettings, RoundTripOfBypassABAndPresetTexts) {
    Fixture f;
    // Adds a second preset slot whose keys end in the suffix: folder[1] of slot 1 is stored as
    // "PresetFolderBDrums" and name[0] as "PresetNameADrums".
    f.definition.AddPresetIdSuffix(S("Drums"));
    f.plugin.SetBypass(1);
    f.definition.abIndex = YPluginDefinition::kB;
    f.definition.GetPresetSlot(1).folder[1] = S("Rooms");
    f.definition.GetPresetSlot(1).name[0] = S("Small");
    YXmlNode tree(S("state"));
    f.Store(tree);
    EXPECT_TRUE(f.HasKey(tree, "PresetFolderBDrums"));
    EXPECT_TRUE(f.HasKey(tree, "PresetNameADrums"));

    Fixture g;
    // The suffix belongs to the definition and does not come from the stored tree, so the loading
    // side has to add it before Load.
    g.definition.AddPresetIdSuffix(S("Drums"));
    g.Load(tree);
    EXPECT_TRUE(g.plugin.IsBypassed());
    EXPECT_EQ(g.definition.abIndex, YPluginDefinition::kB);
    EXPECT_EQ(g.definition.switchB, 1);
    EXPECT_EQ(g.definition.GetPresetSlot(1).folder[1], S("Rooms"));
    EXPECT_EQ(g.definition.GetPresetSlot(1).name[0], S("Small"));
}

TEST(ProductSettings, FoldersStayOutWhenTheDefinitionSaysSo) {
    Fixture f;
    f.definition.Tree().SetAttribute(YHashedString(S("presetfolders")), YVariant::FromString(S("0")));
    f.definition.GetPresetSlot(0).folder[0] = S("Halls");
    YXmlNode tree(S("state"));
    f.Store(tree);
    EXPECT_FALSE(f.HasKey(tree, "PresetFolderA"));
}

TEST(ProductSettings, EditorSizeFormsAndCaps) {
    struct Case {
        const char* text;
        int32_t width;
        int32_t height;
    };
    // A comma or a semicolon separates the sides, and each side is cut to the range from 0 to
    // kMaxEditorSide: 99999 becomes the maximum and -4 becomes 0. Text with no separator or
    // without numbers gives 0 for both.
    const Case cases[] = {
        {"800,600", 800, 600}, {"800;600", 800, 600}, {"99999,5", kMaxEditorSide, 5},
        {"-4;7", 0, 7},        {"800", 0, 0},         {"wide,tall", 0, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        YXmlNode tree(S("state"));
        tree.SetAttribute(YHashedString(S("EditorSize2")), YVariant::FromString(S(c.text)));
        f.Load(tree);
        EXPECT_EQ(f.plugin.GetStoredEditorWidth(), c.width) << c.text;
        EXPECT_EQ(f.plugin.GetStoredEditorHeight(), c.height) << c.text;
    }
}

TEST(ProductSettings, FixedSizeEditorNeitherWritesNorReadsItsSize) {
    Fixture f;
    f.definition.resizableEditor = 0;
    f.plugin.SetStoredEditorSize(640, 480);
    YXmlNode tree(S("state"));
    f.Store(tree);
    EXPECT_FALSE(f.HasKey(tree, "EditorSize2"));
    // Put in by hand because the store leaves it out. A load that read it would turn the width of
    // 640 into 800.
    tree.SetAttribute(YHashedString(S("EditorSize2")), YVariant::FromString(S("800,600")));
    f.Load(tree);
    EXPECT_EQ(f.plugin.GetStoredEditorWidth(), 640);
}

// Without an oversampling choice every loaded index is cut to 0.
TEST(ProductSettings, OversamplingIsCutToTheDefinitionsRange) {
    Fixture f;
    YXmlNode tree(S("state"));
    tree.SetAttribute(YHashedString(S("Oversampling")), YVariant::FromInt(3));
    f.Load(tree);
    EXPECT_EQ(f.definition.oversamplingIndex, 0);
    EXPECT_EQ(f.plugin.GetOversamplingFactor(), 1);

    struct Case {
        int32_t maxOversampling;
        int32_t index;
    };
    // The limit is the largest index whose factor, 2 to the power of the index, does not exceed
    // the maximum: 6 gives 2, since 4 fits and 8 does not. A maximum of 0 still gives index 0, and
    // a huge one stops at kMaxOversamplingIndex.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{4, 2}, Case{6, 2}, Case{8, 3}, Case{16, 4},
                          Case{1 << 30, kMaxOversamplingIndex}}) {
        EXPECT_EQ(OversamplingIndexLimit(c.maxOversampling), c.index) << c.maxOversampling;
    }
}

// A store captures the MultiParameters into the current snapshot (and the
// first time into the other); a load applies the current one.
TEST(ProductSettings, SnapshotsCaptureAndApplyTheMultiParameters) {
    Fixture f;
    // Each MultiParameter gets a different value, so one stored under the wrong index would show.
    for (int32_t i = 0; i < 16; ++i) f.plugin.Multi(i) = 0.01 * i;
    YXmlNode tree(S("state"));
    f.Store(tree);
    // A is current here, yet B holds the value too, because the first store fills both snapshots.
    EXPECT_EQ(f.definition.snapshots[1][5], 0.05);
    f.definition.abIndex = YPluginDefinition::kB;
    f.plugin.Multi(5) = 0.9;
    YXmlNode second(S("state"));
    f.Store(second);
    // Now B is current and the snapshots are already set up, so the second store changes B alone
    // and A keeps 0.05.
    EXPECT_EQ(f.definition.snapshots[1][5], 0.9);
    EXPECT_EQ(f.definition.snapshots[0][5], 0.05);

    Fixture g;
    g.Load(second);
    EXPECT_EQ(g.definition.abIndex, YPluginDefinition::kB);
    // The tree names B as current, so the load applies B's values: 0.9 at index 5, and 0.07 at
    // index 7 from the first store.
    EXPECT_EQ(g.plugin.Multi(5), 0.9);
    EXPECT_EQ(g.plugin.Multi(7), 0.07);
    EXPECT_EQ(g.definition.snapshotsInitialised, 1);
}

// A block of 10 doubles with 16 published gives entries 10 to 15 the
// default; MultiParameters beyond the published ones are not touched.
TEST(ProductSettings, ShortSnapshotBlockIsCompletedWithDefaults) {
    Fixture f("16", 20);
    std::vector<double> ten(10, 0.5);
    YXmlNode tree(S("state"));
    // The child "a" holds snapshot A as raw doubles, so the length is given in bytes.
    tree.GetOrAddSubItem(S("a"))->SetBinaryValue(ten.data(), int64_t(ten.size() * sizeof(double)), true);
    // 0.25 is neither the block's 0.5 nor the default 0.0, so the last loop can tell an untouched
    // value from a reset one.
    for (int32_t i = 0; i < 20; ++i) f.plugin.Multi(i) = 0.25;
    f.Load(tree);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(f.definition.snapshots[0][i], i < 10 ? 0.5 : 0.0) << i;
        EXPECT_EQ(f.plugin.Multi(i), i < 10 ? 0.5 : 0.0) << i;
    }
    for (int32_t i = 16; i < 20; ++i) EXPECT_EQ(f.plugin.Multi(i), 0.25) << i;
}

// A block longer than the snapshot reads only what fits.
TEST(ProductSettings, LongSnapshotBlockIsCut) {
    Fixture f("4", 4);
    std::vector<double> many(1000, 0.75);
    YXmlNode tree(S("state"));
    tree.GetOrAddSubItem(S("a"))->SetBinaryValue(many.data(), int64_t(many.size() * sizeof(double)), true);
    f.Load(tree);
    // The snapshot keeps its size of 4 although the block offers 1000 values, and the excess is
    // dropped.
    ASSERT_EQ(f.definition.snapshots[0].GetCount(), 4);
    EXPECT_EQ(f.plugin.Multi(3), 0.75);
}

namespace {

// A stored module whose settings refuse to load.
class RefusingModule : public YAudioPlugin {
public:
    RefusingModule() : YAudioPlugin(YPluginCreateInfo{}) {}
    void Store(YStoreContext& context) override {
        // Refuses only while loading, so the test can first store a complete tree through the same
        // module.
        if (!context.IsStoring()) throw YException(S("Equalizer with incorrect settings."));
        context.node->SetAttribute(YHashedString(S("Gain")), YVariant::FromInt(3));
    }
};

void Collect(void* messages, const YString& message) {
    // The untyped pointer has to be the vector that the sink was made with, since the cast cannot
    // check it.
    static_cast<std::vector<YString>*>(messages)->push_back(message);
}

}  // namespace

// A key that fails to load is reported on its own and the keys after it
// still load; storing reports nothing.
TEST(ProductSettings, FailingKeyIsReportedAndTheRestLoads) {
    Fixture f;
    RefusingModule module;
    // The entry takes the module's address, so the module has to outlive both calls below. Its id
    // "Eq" becomes the name of its element in the tree.
    f.definition.storeModules.Append(YPluginDefinition::StoreModule{S("Eq"), &module, 1});
    std::vector<YString> messages;
    const YLoadMessageSink sink{&Collect, &messages};

    YXmlNode tree(S("state"));
    YStoreContext store{YStoreContext::kStoring, &tree};
    f.plugin.Multi(2) = 0.5;
    StoreProductSettings(f.plugin, f.definition, store, sink);
    EXPECT_NE(tree.FindSubItem(S("Eq")), nullptr);
    EXPECT_TRUE(messages.empty());

    // Selects snapshot A, which the store above filled with 0.5 at index 2.
    tree.SetAttribute(YHashedString(S("AB")), YVariant::FromInt(0));
    // Set to zero so that the 0.5 expected at the end can only come from the tree.
    f.plugin.Multi(2) = 0.0;
    YStoreContext load{0, &tree};
    StoreProductSettings(f.plugin, f.definition, load, sink);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], S("Equalizer with incorrect settings."));
    EXPECT_EQ(f.plugin.Multi(2), 0.5);  // the snapshots after the module still loaded
}
