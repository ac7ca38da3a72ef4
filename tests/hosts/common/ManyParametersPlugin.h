#pragma once
// The stand-in with enough more parameters that blocks bring the adapters'
// cached values up to date over several blocks (a few values a block).
#include <array>
#include <memory>
#include <string>

#include "hosts/common/YStandInPlugin.h"

namespace lh::test {

class ManyParametersPlugin : public YStandInPlugin {
public:
    static constexpr int32_t kExtra = 24;
    explicit ManyParametersPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {
        for (auto& item : extra_) {
            item = std::make_unique<YDoubleParameterItem>(YRange{0.5, 0.0, 1.0});
        }
    }
    ~ManyParametersPlugin() override { ClearParameters(); }
    void CreateParameters() override {
        YStandInPlugin::CreateParameters();
        for (int32_t i = 0; i < kExtra; ++i) {
            const std::string name = "Extra " + std::to_string(i);
            extra_[size_t(i)]->Define(this, YString::FromCString(name.c_str()), YString::FromCString(name.c_str()),
                                      YString());
            extra_[size_t(i)]->ChangeFlags(0, YParameterItem::kHostAutomation, 0);
        }
    }

private:
    std::array<std::unique_ptr<YDoubleParameterItem>, kExtra> extra_;
};

inline YAudioPlugin* MakeManyParametersPlugin(const YPluginCreationContext& context) {
    return new ManyParametersPlugin(context);
}

}  // namespace lh::test
