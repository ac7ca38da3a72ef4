#pragma once
// Shared pieces of the preset tests: a target whose settings are the
// attributes "level" and "tone", a manager whose folders are temporary
// ones, a fake user interface, and helpers for files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "presets/manager/YPresetManager.h"
#include "tests/support/TempFolder.h"

namespace presets_test {

inline std::string Text(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out.push_back(char(s.CharAt(i)));
    return out;
}

inline YString Y(const std::string& s) { return YString::FromCString(s.c_str()); }

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Test texts quote attributes with ' for readability; the files get ".
inline std::string Quoted(std::string xml) {
    for (char& c : xml) {
        if (c == '\'') c = '"';
    }
    return xml;
}

// The tree an XML text holds.
inline void ParseTree(const std::string& text, YXmlNode& tree) {
    const std::string xml = Quoted(text);
    YMemoryStream in;
    in.Attach(xml.data(), int64_t(xml.size()));
    tree.LoadFromStream(in);
}

class Target : public YStorable {
public:
    void Store(YStoreContext& context) override {
        YXmlNode& node = *context.node;
        if (context.IsStoring()) {
            node.SetAttribute("level"_yh, YVariant::FromString(level));
            return;
        }
        ++loads;
        level = node.GetAttributeText("level"_yh, YString());
        marked = context.IsPresetTree();
        last.Assign(node);
    }
    bool LoadPreset(YXmlNode& node) override {
        if (refuse) return false;
        return YStorable::LoadPreset(node);
    }
    void OnPresetRandomized() override { ++postProcessed; }

    YString level;
    int32_t loads = 0;
    int32_t postProcessed = 0;
    bool marked = false;
    bool refuse = false;
    YXmlNode last;
};

class FakeUI : public YPresetUserInterface {
public:
    bool GetClipboardText(YString& text) override {
        if (!hasText) return false;
        text = clipboard;
        return true;
    }
    bool SetClipboardText(const YString& text) override {
        clipboard = text;
        hasText = true;
        return true;
    }
    uint32_t GetModifierKeys() override { return modifiers; }
    void SetPresetButtonCaption(const YString& text, bool enabledFlag) override {
        caption = text;
        enabled = enabledFlag;
    }

    YString clipboard;
    bool hasText = false;
    uint32_t modifiers = 0;
    YString caption;
    bool enabled = false;
};

// A manager of type "ytest" over temporary user and global folders.
class ManagerFixture : public ::testing::Test {
protected:
    ManagerFixture() {
        manager.SetFolders(Y(user.Path()), Y(global.Path()));
        manager.SetTarget(&target, "ytest"_ys, nullptr, nullptr);
        manager.SetUserInterface(&ui);
    }
    std::string UserFile() const { return user.Join("ytest.presets"); }
    void WriteUserXml(const std::string& body) {
        WriteBytes(UserFile(), Quoted("<ytestpresets>" + body + "</ytestpresets>"));
    }
    // The names of the presets Next visits from no current preset.
    std::vector<std::string> StepNames(int32_t steps, int32_t direction) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < steps; ++i) {
            EXPECT_TRUE(manager.StepPreset(direction));
            names.push_back(Text(manager.Current.Name));
        }
        return names;
    }

    lh::test::TempFolder user;
    lh::test::TempFolder global;
    Target target;
    FakeUI ui;
    YPresetManager manager;
};

}  // namespace presets_test
