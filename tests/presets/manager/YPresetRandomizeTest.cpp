// Random settings mixed from the randomizer folders, and the clipboard.
#include "core/variant/YRandom.h"
#include "presets/manager/YPresetTree.h"
#include "tests/presets/manager/PresetTestSupport.h"

namespace presets_test {
namespace {

class Randomizer : public ManagerFixture {
protected:
    // Serialises the whole tree the target last received, so that comparing two runs covers nested
    // items as well as attributes.
    std::string LoadedYbx() {
        YMemoryStream out;
        target.last.WriteYBX(out, false);
        return std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize()));
    }
};

// Equal seeds must give equal settings. The mix also takes over the folder's SharedAttribute0 and
// carries an ActivePreset item marked as edited.
TEST_F(Randomizer, ASeededRunIsReproducibleAndLeavesNoPresetCurrent) {
    std::string presets;
    for (int32_t i = 0; i < 10; ++i) {
        // Every preset gets its own values, so another mix gives other bytes: for i = 3 the level
        // is 3, the tone 21 and the band gain 3.
        presets += "<preset name='r" + std::to_string(i) + "' level='" + std::to_string(i) + "' tone='" +
                   std::to_string(i * 7) + "'><band gain='" + std::to_string(i) + "'/></preset>";
    }
    // The preset beside the folder has level 'x', which no randomizer preset uses, so its presence
    // in the result would give it away.
    WriteUserXml("<Directory Name='Randomizer' SharedAttribute0='kept'>" + presets +
                 "</Directory><preset name='plain' level='x'/>");
    // A current name is set first; otherwise the later check that it is empty would prove nothing.
    manager.Current.Name = "plain"_ys;
    std::string first;
    for (int32_t run = 0; run < 2; ++run) {
        // Seeded inside the loop: the second run would otherwise continue the random sequence
        // where the first one stopped.
        SetRandomState(0x1234567);
        manager.Randomize();
        if (run == 0) first = LoadedYbx();
    }
    EXPECT_EQ(LoadedYbx(), first);
    EXPECT_TRUE(manager.Current.Name.IsEmpty());
    EXPECT_TRUE(ui.caption == "Presets"_ys);
    EXPECT_TRUE(target.last.GetAttributeText("SharedAttribute0"_yh, YString()) == "kept"_ys);
    YXmlNode* active = target.last.FindSubItem("ActivePreset"_ys);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetAttributeText("Edit"_yh, YString()), "1"_ys);
    EXPECT_FALSE(target.level == "x"_ys) << "the plain preset outside the randomizer is no source";
    EXPECT_EQ(target.postProcessed, 2);
}

// A Probability of 0 rules a folder out, so the level can only be c or d. The chosen folder's
// AllowPostProcessing='0' keeps the counter at 0 over all runs.
TEST_F(Randomizer, WeightedSubFoldersDecideAndMayForbidPostProcessing) {
    WriteUserXml(
        "<Directory Name='Randomizer'>"
        "<Directory Name='never' Probability='0'><preset name='a' level='a'/><preset name='b' level='b'/></Directory>"
        "<Directory Name='always' Probability='5' AllowPostProcessing='0' Merge='0'>"
        "<preset name='c' level='c'/><preset name='d' level='d'/></Directory></Directory>");
    // Twenty seeds, 0 to 18563 in steps of 977, so that the result doesn't hang on one lucky draw.
    for (int32_t i = 0; i < 20; ++i) {
        SetRandomState(uint64_t(i) * 977);
        manager.Randomize();
        EXPECT_TRUE(target.level == "c"_ys || target.level == "d"_ys);
    }
    EXPECT_EQ(target.postProcessed, 0);
}

// With a single preset there is nothing to mix: the target is left alone, yet the current preset
// is cleared and listeners hear kRandomized and then kPresetLoaded, in that order.
TEST_F(Randomizer, FewerThanTwoPresetsLoadNothingButStillNotify) {
    WriteUserXml("<preset name='only' level='1'/>");
    manager.Current.Name = "only"_ys;
    struct Owner : YTrackedObject {
        void Heard(YValueEventPayload* p) { values.push_back(p->value); }
        std::vector<int64_t> values;
    } owner;
    manager.PresetApplied.Connect(&owner, &Owner::Heard);
    manager.Randomize();
    EXPECT_EQ(target.loads, 0);
    EXPECT_TRUE(manager.Current.Name.IsEmpty());
    EXPECT_EQ(owner.values, (std::vector<int64_t>{YPresetManager::kRandomized, YPresetManager::kPresetLoaded}));
}

class Clipboard : public ManagerFixture {};

// Without a modifier the copied text starts with "$"; with Alt held it is readable XML. Paste
// takes both without being told which one it gets.
TEST_F(Clipboard, CopyAndPasteRestoreTheSettingsInEitherForm) {
    for (const uint32_t modifiers : {0u, YPresetUserInterface::kAlt}) {
        target.level = "0.25"_ys;
        ui.modifiers = modifiers;
        ASSERT_TRUE(manager.ClipboardCopy());
        const std::string text = Text(ui.clipboard);
        if (modifiers == 0) {
            EXPECT_EQ(text.substr(0, 1), "$");
        } else {
            EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
        }
        // Moves the setting away from the copied 0.25, so only a working paste can bring it back.
        target.level = "1"_ys;
        ASSERT_TRUE(manager.ClipboardPaste());
        EXPECT_TRUE(target.level == "0.25"_ys);
    }
}

// The rows go from no text at all, through blanks and plain words, to well-formed XML with a
// foreign root and a bare "$" with nothing behind it.
TEST_F(Clipboard, EmptyOrForeignTextChangesNothing) {
    target.level = "0.5"_ys;
    const struct {
        bool hasText;
        const char* text;
    } cases[] = {{false, ""}, {true, ""}, {true, "   "}, {true, "not settings"}, {true, "<ytest/>"}, {true, "$"}};
    for (const auto& c : cases) {
        ui.hasText = c.hasText;
        ui.clipboard = Y(c.text);
        EXPECT_FALSE(manager.ClipboardPaste()) << c.text;
    }
    // Checked after the loop, so it holds for all six rows together.
    EXPECT_EQ(target.loads, 0);
    EXPECT_TRUE(target.level == "0.5"_ys);
    // This manager has a target and an interface but no preset file. hasText is cleared beforehand
    // to give the last check a known start.
    YPresetManager bare;
    bare.SetUserInterface(&ui);
    bare.SetTarget(&target, YString(), nullptr, nullptr);
    ui.hasText = false;
    EXPECT_FALSE(bare.ClipboardCopy());
    EXPECT_FALSE(ui.hasText) << "a manager without presets leaves the clipboard alone";
}

}  // namespace
}  // namespace presets_test
