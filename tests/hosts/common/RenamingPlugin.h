#pragma once
// The stand-in with one parameter whose host name a test flips between a
// short and a long form: renaming while a host reads names.
#include <atomic>

#include "hosts/common/YStandInPlugin.h"

namespace lh::test {

class RenamingPlugin : public YStandInPlugin {
public:
    static constexpr const char* kShort = "Tone";
    static constexpr const char* kLong = "Tone of the late reflections";
    struct Item : YDoubleParameterItem {
        Item() : YDoubleParameterItem(YRange{0.5, 0.0, 1.0}) {}
        bool HasHostName() const override { return true; }
        YString GetHostName(bool) const override { return YString::Literal(longName.load() ? kLong : kShort); }
        std::atomic<bool> longName{false};
    };
    explicit RenamingPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {}
    ~RenamingPlugin() override { ClearParameters(); }
    void CreateParameters() override {
        YStandInPlugin::CreateParameters();
        renamed.Define(this, YString::Literal("Tone"), YString::Literal("Tone"), YString());
    }
    Item renamed;
};

inline YAudioPlugin* MakeRenamingPlugin(const YPluginCreationContext& context) { return new RenamingPlugin(context); }

}  // namespace lh::test
