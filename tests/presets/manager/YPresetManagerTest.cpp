/*
 * Checks what a preset manager reports to its surroundings, without preset files on disk. The
 * target and the owner write into one shared log, so a single comparison proves both which calls
 * were made and their order across the two objects. The remaining tests work without a manager:
 * they store a preset through the target itself, and pass a current preset through a settings node
 * and back.
 */
#include "presets/manager/YPresetManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A target that records the calls a manager makes, and an owner that
// records the events it hears, in one order.
class Target : public YStorable {
public:
    explicit Target(std::vector<std::string>& log) : log_(log) {}
    void Store(YStoreContext& context) override {
        log_.push_back(context.IsStoring() ? "store" : "load");
        if (!context.IsStoring()) loaded = context.node->GetAttributeText("level"_yh, YString());
    }
    void OnPresetRandomized() override { log_.push_back("randomized"); }
    YString loaded;

private:
    std::vector<std::string>& log_;
};

class Owner : public YTrackedObject {
public:
    explicit Owner(std::vector<std::string>& log) : log_(log) {}
    // The event's value tells the two cases apart: 0 after a preset, anything else after random
    // settings.
    void Applied(YValueEventPayload* p) { log_.push_back(p->value == 0 ? "applied" : "applied random"); }

private:
    std::vector<std::string>& log_;
};

// The target must have its new settings before the owner hears of them, so "load" precedes
// "applied". FinishRandomize keeps that order, with the target's own follow-up before the event.
TEST(YPresetManager, AppliedEventFollowsPresetsAndRandomSettings) {
    std::vector<std::string> log;
    Target target(log);
    Owner owner(log);
    YPresetManager manager;
    const YString file("factory.xml"_ys);
    manager.SetTarget(&target, "YADSR"_ys, &owner, &file);
    EXPECT_EQ(manager.GetTarget(), &target);
    EXPECT_TRUE(manager.GetTypeName() == "YADSR"_ys);
    EXPECT_TRUE(manager.GetPresetFile() == file);
    manager.PresetApplied.Connect(&owner, &Owner::Applied);

    YXmlNode preset("Preset"_ys);
    preset.SetAttribute("level"_yh, YVariant::FromString("0.5"_ys));
    EXPECT_TRUE(manager.ApplyPreset(preset));
    EXPECT_TRUE(target.loaded == "0.5"_ys);
    manager.FinishRandomize();
    EXPECT_EQ(log, (std::vector<std::string>{"load", "applied", "randomized", "applied random"}));
}

// Without a name StorePreset gives up before it touches the node or calls Store, so a cancelled
// prompt leaves no half-written preset. With a name it adds name and info and calls Store once.
TEST(YPresetManager, PresetsStoreWithTheirHeaderOnly) {
    std::vector<std::string> log;
    Target target(log);
    YXmlNode node("Preset"_ys);
    EXPECT_FALSE(target.StorePreset(node, nullptr, nullptr));  // the name prompt was cancelled
    EXPECT_EQ(node.GetAttributeCount(), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(target.GetPresetCaption(node) == "Unnamed preset"_ys);
    const YString name("Slow swell"_ys), info("by hand"_ys);
    EXPECT_TRUE(target.StorePreset(node, &name, &info));
    EXPECT_TRUE(target.GetPresetCaption(node) == name);
    EXPECT_TRUE(node.GetAttributeText("info"_yh, YString()) == info);
    EXPECT_EQ(log, (std::vector<std::string>{"store"}));
}

// The name is the part of the ID after the last '~', so "Factory~Pads~Slow swell" gives "Slow
// swell" and "Plain" gives itself. A stored "CurrentPresetName" takes precedence over that.
TEST(YCurrentPreset, StoresTheIdAndReadsTheNameFromIt) {
    const struct {
        const char* id;
        const char* storedName;  // null: no "CurrentPresetName"
        const char* name;
    } cases[] = {
        {"Factory~Pads~Slow swell", nullptr, "Slow swell"},
        {"Plain", nullptr, "Plain"},
        {"Factory~Pads~Slow swell", "Renamed", "Renamed"},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        YXmlNode node("Settings"_ys);
        YCurrentPreset written;
        written.ID = YString::FromCString(c.id);
        written.Name = "ignored"_ys;
        YStoreContext store{YStoreContext::kStoring, &node};
        written.Store(store);
        EXPECT_EQ(node.GetAttributeCount(), *c.id != 0 ? 1 : 0);  // the ID only, and only when there is one
        if (c.storedName != nullptr)
            node.SetAttribute("CurrentPresetName"_yh, YVariant::FromString(YString::FromCString(c.storedName)));
        YCurrentPreset read;
        // Starting from another name shows that loading overwrites it even when the ID is empty.
        read.Name = "stale"_ys;
        YStoreContext load{0, &node};
        read.Store(load);
        EXPECT_TRUE(read.ID == written.ID);
        EXPECT_TRUE(read.Name == YString::FromCString(c.name));
    }
}

}  // namespace
