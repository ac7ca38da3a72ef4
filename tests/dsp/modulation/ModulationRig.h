#pragma once
// A plug-in stand-in for the modulation tests: a registry with plain
// parameters (all at 0 to begin with), MultiParameters whose values are
// listed after them, and the set interface the MultiParameters ask.
#include <memory>
#include <vector>

#include "dsp/modulation/YMultiParameter.h"
#include "plugin/parameters/YParameterRegistry.h"

namespace lh::test {

class ModulationRig : public YParameterRegistry, public YMultiParameterSet {
public:
    explicit ModulationRig(int32_t parameters = 4, int32_t multis = 4) {
        for (int32_t i = 0; i < parameters; ++i) {
            auto item = std::make_unique<YDoubleParameterItem>(YRange{0.0, 0.0, 1.0});
            const std::string name = "P" + std::to_string(i + 1);
            item->Define(this, YString::FromCString(name.c_str()), YString(), YString());
            items.push_back(std::move(item));
        }
        for (int32_t i = 0; i < multis; ++i) {
            auto multi = std::make_unique<YMultiParameter>(this);
            multi->SetNumber(i);
            multi->SetMultiParameterSet(this);
            multiParameters.push_back(std::move(multi));
        }
        UpdateParameterList();
    }
    ~ModulationRig() override { ClearParameters(); }

    int32_t GetMultiParameterCount() const override { return int32_t(multiParameters.size()); }
    YMultiParameter* GetMultiParameter(int32_t index) const override { return multiParameters[index].get(); }
    double GetMultiParameterRate() const override { return rate; }
    bool IsUndoReplaying() const override { return replaying; }

    YMultiParameter& Multi(int32_t i) { return *multiParameters[i]; }
    double Target(int32_t i) const { return items[i]->GetNormalized(); }
    // A link of multi m to parameter p (0-based), resolved by id.
    YMultiParameterLink& Link(int32_t m, int32_t p) {
        auto* link = static_cast<YMultiParameterLink*>(Multi(m).NewLink());
        link->SetParameterName(YString::FromCString(("P" + std::to_string(p + 1)).c_str()));
        link->ResolveTarget();
        Multi(m).AddLink(link);
        return *link;
    }
    // One block of the plug-in's prepare step.
    void Block(int32_t frames) {
        UpdateMultiParameterFlags();
        ProcessMultiParameters(frames);
    }

    double rate = 48000.0;
    bool replaying = false;
    std::vector<std::unique_ptr<YDoubleParameterItem>> items;
    std::vector<std::unique_ptr<YMultiParameter>> multiParameters;

protected:
    void BuildParameterList() override {
        YParameterRegistry::BuildParameterList();
        for (auto& multi : multiParameters) {
            AddParameter(&multi->ValueItem(), YString());
        }
    }
};

}  // namespace lh::test
