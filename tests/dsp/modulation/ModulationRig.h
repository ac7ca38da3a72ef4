#pragma once
// A plug-in stand-in for the modulation tests: a registry with plain
// parameters (all at 0 to begin with), MultiParameters whose values are
// listed after them, and the set interface the MultiParameters ask.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/modulation/YModulation.h"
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
    bool IsInBlockOnThisThread() const override { return inBlock.OnThisThread(); }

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
    // Set true on the thread that runs the blocks; other threads (an
    // editor's, a reader's) are never in them.
    class BlockThreadMark {
    public:
        BlockThreadMark& operator=(bool on) {
            thread_.store(on ? std::this_thread::get_id() : std::thread::id(), std::memory_order_relaxed);
            on_.store(on, std::memory_order_relaxed);
            return *this;
        }
        // No block anywhere (the benchmarks' case) asks for no thread id.
        bool OnThisThread() const {
            return on_.load(std::memory_order_relaxed) &&
                   thread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
        }

    private:
        std::atomic<bool> on_{false};
        std::atomic<std::thread::id> thread_{};
    } inBlock;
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

// An owner that counts the marks its items' changes give it.
class MarkCountingOwner : public YStorable {
public:
    void MarkItemChanged(bool noted) override {
        ++marks;
        lastNoted = noted;
    }
    int marks = 0;
    bool lastNoted = false;
};

// The item's range and default in its own units, whatever its kind.
inline void RangeOf(YParameterItem& item, double& min, double& max, double& defaultValue) {
    if (auto* typed = dynamic_cast<YTypedParameterItem*>(&item)) {
        min = typed->Value().GetMin();
        max = typed->Value().GetMax();
        defaultValue = typed->Value().GetDefault();
    } else if (auto* integer = dynamic_cast<YIntParameterItem*>(&item)) {
        min = integer->Value().GetMin();
        max = integer->Value().GetMax();
        defaultValue = integer->Value().GetDefault();
    } else if (auto* choice = dynamic_cast<YEnumParameterItem*>(&item)) {
        min = 0;
        max = choice->Value().GetCount() - 1;
        defaultValue = choice->Value().GetDefault();
    } else {
        min = 0;
        max = 1;
        defaultValue = item.GetDefaultNormalized();
    }
}

// A link of list to the rig's parameter named name, resolved by id.
inline void LinkTo(YParameterLinkList& list, const char* name) {
    YLinkTarget* link = list.NewLink();
    link->SetParameterName(YString::Literal(name));
    link->ResolveTarget();
    list.AddLink(link);
}

// A switched-on modulator numbered number on the given shape, set up for
// the context.
inline std::unique_ptr<YLFO> EnabledModulator(YParameterRegistry& registry, int32_t number, const float* table,
                                              double hertz, double phase, const YLFOBlockContext& context) {
    auto modulator = std::make_unique<YLFO>(&registry);
    modulator->SetNumber(number);
    modulator->SetShapeTable(table);
    modulator->SetFrequency(hertz);
    modulator->SetPhase(phase);
    modulator->SetModulatorEnabled(true);
    modulator->Setup(context);
    return modulator;
}

}  // namespace lh::test
