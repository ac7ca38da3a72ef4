#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/plugin/parameters/TestText.h"

using lh::test::RecordingHost;
using lh::test::TestPlugin;

namespace {

// An editor stand-in: answers the menu with a chosen command and keeps
// what it was asked to show.
class MenuPlugin : public TestPlugin {
public:
    MenuPlugin() { parameterCount = 4; }
    int32_t RunParameterMenu(const YArray<YParameterMenuEntry>& entries, void*) override {
        shownEntries = entries.GetCount();
        return answer;
    }
    void ShowParameterHelp(const YString& markup) override { help.push_back(lh::test::Narrow(markup)); }
    void ShowReplacementLogDialog(const YString& log) override { logs.push_back(lh::test::Narrow(log)); }
    int32_t answer = YParameterMenuEntry::kNoCommand;
    int32_t shownEntries = 0;
    std::vector<std::string> help;
    std::vector<std::string> logs;
};

struct Fixture : lh::test::HostedPlugin<MenuPlugin, RecordingHost> {
    std::vector<YParameterMenuEntry> Menu(int32_t index) {
        YArray<YParameterMenuEntry> entries;
        plugin.BuildParameterMenu(index, entries);
        return std::vector<YParameterMenuEntry>(entries.begin(), entries.end());
    }
};

// Counts the announcements (edit events) of the items it watches.
struct Announcements : YTrackedObject {
    void On(YEventPayload* payload) { ++counts[static_cast<YParameterItem*>(payload->sender)]; }
    std::map<YParameterItem*, int> counts;
};

}  // namespace

TEST(ParameterMenu, EntriesFollowTheHelpText) {
    Fixture f;
    auto plain = f.Menu(0);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(lh::test::Narrow(plain[0].caption), "Default value");
    EXPECT_EQ(lh::test::Narrow(plain[0].help), "Resets the parameter to its default value.");
    EXPECT_EQ(plain[0].icon, 116);
    EXPECT_EQ(plain[0].command, YParameterMenuEntry::kResetToDefault);

    f.Item(1).SetInfo(YString::Literal("The <name>Decay</name> of the tail."));
    auto helped = f.Menu(1);
    ASSERT_EQ(helped.size(), 2u);
    EXPECT_EQ(lh::test::Narrow(helped[1].caption), "Help");
    EXPECT_EQ(lh::test::Narrow(helped[1].help), "Displays information about the parameter.");
    EXPECT_EQ(helped[1].icon, 30);
    EXPECT_EQ(helped[1].command, YParameterMenuEntry::kHelp);
    // Outside the records there is nothing to help with.
    EXPECT_EQ(f.Menu(-1).size(), 1u);
    EXPECT_EQ(f.Menu(f.plugin.GetParameterCount()).size(), 1u);

    f.plugin.ExecuteParameterMenuCommand(1, YParameterMenuEntry::kHelp);
    ASSERT_EQ(f.plugin.help.size(), 1u);
    EXPECT_EQ(f.plugin.help[0].rfind("<tagset name=\"name\"><l1><cred></tagset>", 0), 0u);
    EXPECT_NE(f.plugin.help[0].find("<tagset name=\"module\"><b><cred></tagset>The <name>Decay"), std::string::npos);
    f.plugin.ExecuteParameterMenuCommand(0, YParameterMenuEntry::kHelp);  // no text: nothing shown
    EXPECT_EQ(f.plugin.help.size(), 1u);
}

// A reset follows the ring of linked items: each goes to its own default
// and is announced once; the host hears each change.
TEST(ParameterMenu, ResetFollowsTheRingOfLinkedItems) {
    Fixture f;
    Announcements seen;
    for (int32_t i = 0; i < 4; ++i) {
        f.Item(i).SetNormalizedQuiet(0.9);
        f.plugin.SetLastSentValue(i, 0.9);
        f.Item(i).EditEvent().Connect(&seen, &Announcements::On);
        f.Item(i).AutomationEvent().Connect(&seen, &Announcements::On);
    }
    f.Item(0).SetLinkedNext(&f.Item(2));
    f.Item(2).SetLinkedNext(&f.Item(3));
    f.Item(3).SetLinkedNext(&f.Item(0));
    f.plugin.answer = YParameterMenuEntry::kResetToDefault;
    EXPECT_TRUE(f.plugin.ShowParameterMenu(0, nullptr));
    EXPECT_EQ(f.plugin.shownEntries, 1);
    for (int32_t i : {0, 2, 3}) {
        EXPECT_DOUBLE_EQ(f.Item(i).GetNormalized(), f.Item(i).GetDefaultNormalized()) << i;
        EXPECT_EQ(seen.counts[&f.Item(i)], 1) << i;
    }
    EXPECT_DOUBLE_EQ(f.Item(1).GetNormalized(), 0.9);
    EXPECT_EQ(f.host.edits.size(), 3u);

    // A ring that never comes back to its start still ends.
    f.Item(3).SetLinkedNext(&f.Item(2));
    f.Item(0).SetNormalizedQuiet(0.9);
    f.plugin.ExecuteParameterMenuCommand(0, YParameterMenuEntry::kResetToDefault);
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), f.Item(0).GetDefaultNormalized());
}

TEST(ParameterMenu, ReplacementLogPutsNewNotesFirstAndAlwaysEmpties) {
    Fixture f;
    const YString first = YString::Literal("A was replaced by B.\n");
    const YString second = YString::Literal("C was replaced by D.\n");
    // Without an editor nothing shows, but the log is emptied.
    f.plugin.ShowParameterReplacementLog(true, &first);
    EXPECT_TRUE(f.plugin.logs.empty());
    EXPECT_TRUE(f.plugin.ReplacementLog().IsEmpty());

    int root = 0;
    f.plugin.SetEditorRoot(&root);
    f.plugin.GUISharedState().bytes[1] = 1;
    f.plugin.Options().Set(14, 1, true);
    f.plugin.ReplacementLog() = first;
    f.plugin.ShowParameterReplacementLog(false, &second);  // not asked: kept quiet
    EXPECT_TRUE(f.plugin.logs.empty());
    f.plugin.ReplacementLog() = first;
    f.plugin.ShowParameterReplacementLog(true, &second);
    ASSERT_EQ(f.plugin.logs.size(), 1u);
    EXPECT_EQ(f.plugin.logs[0], "C was replaced by D.\nA was replaced by B.\n");
    EXPECT_TRUE(f.plugin.ReplacementLog().IsEmpty());
    // With the option bit clear it is never shown.
    f.plugin.Options().Set(14, 1, false);
    f.plugin.ShowParameterReplacementLog(true, &first);
    EXPECT_EQ(f.plugin.logs.size(), 1u);
    f.plugin.SetEditorRoot(nullptr);
}
