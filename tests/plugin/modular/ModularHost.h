#pragma once
// A modular host for the tests with a small catalogue of pass-through
// modules: "Pass" (one input), "Late" (one input, 64 samples late), "Held"
// (as Late, but reports 16 samples: its line holds more than its latency,
// as a reverberator's tail does), "Side"
// (main input and side-chain, passes the main), "Any" (any inputs, passes
// the first), "Gen" (no input, writes a constant), and "Nest" (a modular
// host of its own, which can nest further).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/errors/YException.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/modular/YAudioPluginModular.h"
#include "plugin/state/YStateKeys.h"

namespace lh::test {

inline YPluginCreateInfo ModularInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Lanternhall");
    info.category = YString::Literal("Reverb");
    return info;
}

// Copies input bus 0 to output bus 0, delayed by latency samples, times
// gain; with no input it writes constant. Counts its instances.
class PassModule : public YAudioPlugin {
public:
    static constexpr int32_t kMaxDelay = 256;

    PassModule(const YPluginCreateInfo& info, int32_t latency, int32_t inputBuses)
        : YAudioPlugin(info), latency_(latency) {
        inputBusCount_ = inputBuses;
        inputBusesUsed_ = inputBuses;
        SetGUIQueue(nullptr);
        ring_.assign(size_t(kMaxDelay) * 8, 0.0f);
        ++Instances();
    }
    ~PassModule() override {
        if (levelItem_ != nullptr) {
            ClearParameters();
        }
        --Instances();
    }

    int32_t GetLatency() const override { return reportedLatency >= 0 ? reportedLatency : latency_; }
    int32_t reportedLatency = -1;  // -1: its delay
    // With ownParameter set before its slot is made: one parameter of its
    // own ("Level", 0..1), whose target each piece of its processing notes.
    void CreateParameters() override {
        YAudioPlugin::CreateParameters();
        if (OwnParameter()) {
            levelItem_ = std::make_unique<YDoubleParameterItem>(YRange{0.0, 0.0, 1.0});
            levelItem_->Define(this, YString::Literal("Level"), YString(), YString());
            levelItem_->ChangeFlags(0, YParameterItem::kHostAutomation, 0);
        }
    }
    YParameterItem* LevelItem() { return levelItem_.get(); }
    std::vector<double> levelSeen;
    static bool& OwnParameter() {
        static bool own = false;
        return own;
    }
    // Its asleep mark, as sound reaching it all along leaves it.
    void SetAwake() { asleep_ = 0; }
    // An output ceiling of its class, switched on.
    void SetOutputCeiling(double ceiling) {
        outputCeiling_ = ceiling;
        Options().Set(14, 5, true);
    }

    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        ++runs;
        if (levelItem_ != nullptr) {
            levelSeen.push_back(levelItem_->GetTargetNormalized());
        }
        const int32_t channels = std::min(GetProcessedChannelCount(), 8);
        if (fails) {
            // Half of its first channel written, then it gives up.
            if (outputs[0] != nullptr) {
                std::fill(outputs[0], outputs[0] + frames / 2, 0.25f);
            }
            throw YException(YString::Literal("module failed"));
        }
        for (int32_t c = 0; c < channels; ++c) {
            const float* in = inputs != nullptr && inputBusCount_ > 0 ? inputs[c] : nullptr;
            if (c == 1 && in != nullptr) {
                for (int32_t i = 0; i < frames; ++i) {
                    secondPeak = std::max(secondPeak, std::fabs(in[i]));
                }
            }
            float* out = outputs[c];
            if (out == nullptr) {
                continue;
            }
            float* ring = ring_.data() + size_t(c) * kMaxDelay;
            for (int32_t i = 0; i < frames; ++i) {
                const float x = in != nullptr ? in[i] * gain : constant;
                if (latency_ == 0) {
                    out[i] = x;
                    continue;
                }
                const int32_t at = (position_ + i) % latency_;
                out[i] = ring[at];
                ring[at] = x;
            }
        }
        if (latency_ > 0) {
            position_ = (position_ + frames) % latency_;
        }
    }
    // One key of its own, so that loads into the module can be seen.
    void Store(YStoreContext& context) override {
        YAudioPlugin::Store(context);
        StoreIntKey(context, YHashedString(YString::Literal("Level")), level, 0);
    }
    // The notes the module's MIDI processor performed, and the messages it
    // has scheduled for its coming blocks.
    void ProcessNote(YMIDINoteEvent& event) override {
        notes.push_back(event);
        YAudioPlugin::ProcessNote(event);
    }
    int32_t GetScheduledCount() const { return scheduledMIDI_.GetCount(); }
    int32_t GetScheduledOffset(int32_t i) const { return scheduledMIDI_[i].offset; }
    const uint8_t* GetScheduledBytes(int32_t i) const { return scheduledMIDI_[i].bytes; }
    std::vector<YMIDINoteEvent> notes;
    // The loudest sample its second input channel carried.
    float secondPeak = 0.0f;
    // Processes two channels however few its host has.
    void RequireStereo() { options_.minChannels = 2; }

    static int& Instances() {
        static int count = 0;
        return count;
    }

    float gain = 1.0f;
    float constant = 0.0f;
    // Its blocks throw: inside its processing (its frame catches that), or
    // before it, once its channels are mapped (the exception leaves its
    // block).
    bool fails = false;
    bool failsBeforeProcessing = false;
    void OnChannelsMapped(float**, float**, int32_t) override {
        if (failsBeforeProcessing) {
            throw YException(YString::Literal("module failed before processing"));
        }
    }
    int32_t level = 0;
    // Blocks its processing ran.
    int32_t runs = 0;
    // Its delay line emptied, as a module's running state is for a bypass.
    void ClearAudioState() override {
        ++clears;
        std::fill(ring_.begin(), ring_.end(), 0.0f);
    }
    int32_t clears = 0;
    // Ticks the module's own ProcessUpdate ran.
    int32_t ticks = 0;
    void ProcessUpdate() override {
        ++ticks;
        YAudioPlugin::ProcessUpdate();
    }

private:
    std::unique_ptr<YDoubleParameterItem> levelItem_;
    int32_t latency_;
    int32_t position_ = 0;
    std::vector<float> ring_;
};

// A MultiParameter that counts how often a bank switch applied it.
class CountingMultiParameter : public YMultiParameter {
public:
    using YMultiParameter::YMultiParameter;
    bool Apply(bool announce, bool immediate) override {
        applied += announce && immediate ? 1 : 100;
        return true;
    }
    bool ControlsMultiParameters() const override { return controls; }
    int applied = 0;
    bool controls = false;
};

class TestModularHost : public YAudioPluginModular {
public:
    explicit TestModularHost(int32_t buses = kDefaultBusCount) : YAudioPluginModular(ModularInfo(), buses) {
        SetGUIQueue(nullptr);
        AddCatalogueEntry(Entry("Pass", &CreatePass<0, 1>, 1));
        AddCatalogueEntry(Entry("Late", &CreatePass<64, 1>, 1));
        AddCatalogueEntry(Entry("Held", &CreateHeld, 1));
        AddCatalogueEntry(Entry("Side", &CreatePass<0, 2>, 2));
        AddCatalogueEntry(Entry("Any", &CreatePass<0, 1>, -1));
        AddCatalogueEntry(Entry("Gen", &CreatePass<0, 0>, 0));
        AddCatalogueEntry(Entry("Nest", &CreateNested, 1));
        AddCatalogueEntry(Entry("Wide", &CreateWide, 1));
    }

    static CatalogueEntry Entry(const char* name, CatalogueEntry::Creator creator, int32_t inputs) {
        CatalogueEntry entry;
        entry.name = YString::Literal(name);
        entry.shortName = YString::Literal(name);
        entry.creator = creator;
        entry.inputCount = inputs;
        return entry;
    }
    template <int Latency, int Inputs>
    static YAudioPlugin* CreatePass(const YPluginCreateInfo& info) {
        return new PassModule(info, Latency, Inputs);
    }
    static YAudioPlugin* CreateHeld(const YPluginCreateInfo& info) {
        auto* module = new PassModule(info, 64, 1);
        module->reportedLatency = 16;
        return module;
    }
    static YAudioPlugin* CreateNested(const YPluginCreateInfo&) { return new TestModularHost(); }
    static YAudioPlugin* CreateWide(const YPluginCreateInfo& info) {
        auto* module = new PassModule(info, 0, 1);
        module->RequireStereo();
        return module;
    }

    // The host's bus layout and set-up, as an adapter gives them.
    void Configure(double rate, int32_t channels, int32_t maxBlock, int32_t inputBuses = 1, int32_t outputBuses = 1) {
        inputBusCount_ = inputBuses;
        inputBusesUsed_ = inputBuses;
        outputBusCount_ = outputBuses;
        SetSampleRate(rate);
        SetChannelCount(channels);
        SetHostMaxBlockSize(maxBlock);
        Setup();
    }
    // undoable: as the editor adds a module (an undo step, the slot events,
    // the routing); otherwise as a load does.
    Processor* Add(const char* name, int32_t column, int32_t row, bool undoable = false) {
        const CatalogueEntry* entry = FindCatalogueEntry(YString::Literal(name));
        return CreateSlot(Position{column, row}, *entry, undoable);
    }
    PassModule& ModuleOf(Processor* slot) { return *static_cast<PassModule*>(slot->module); }
    // The output bus count moved as a layout change would, with no set-up
    // and no routing build after it.
    void MoveOutputBusesWithoutRebuild(int32_t buses) { outputBusCount_ = buses; }
    // The same for the input bus count.
    void MoveInputBusesWithoutRebuild(int32_t buses) {
        inputBusCount_ = buses;
        inputBusesUsed_ = buses;
    }
    // Its asleep mark, as sound reaching it all along leaves it.
    void SetAwake() { asleep_ = 0; }
    // An output ceiling of its class, switched on.
    void SetOutputCeiling(double ceiling) {
        outputCeiling_ = ceiling;
        Options().Set(14, 5, true);
    }
    CountingMultiParameter& Multi(int32_t index) {
        return *static_cast<CountingMultiParameter*>(GetMultiParameter(index));
    }

protected:
    YMultiParameter* NewMultiParameter() override { return new CountingMultiParameter(this); }
};

// Host buffers: buses x stride channels of frames samples each, inputs and
// outputs apart.
struct Buffers {
    Buffers(int32_t inBuses, int32_t outBuses, int32_t stride, int32_t frames)
        : stride(stride),
          frames(frames),
          in(size_t(inBuses * stride), std::vector<float>(size_t(frames))),
          out(size_t(outBuses * stride), std::vector<float>(size_t(frames))) {
        for (auto& channel : in) {
            inPointers.push_back(channel.data());
        }
        for (auto& channel : out) {
            outPointers.push_back(channel.data());
        }
    }
    void Run(YAudioPlugin& plugin) {
        YPlaybackInfo transport;
        float** inputs = inPointers.empty() ? nullptr : inPointers.data();
        YAudioPluginInterface::ProcessBlock(&plugin, inputs, outPointers.data(), frames, transport);
    }
    float* In(int32_t bus, int32_t channel) { return in[size_t(bus * stride + channel)].data(); }
    float* Out(int32_t bus, int32_t channel) { return out[size_t(bus * stride + channel)].data(); }

    int32_t stride;
    int32_t frames;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inPointers;
    std::vector<float*> outPointers;
};

}  // namespace lh::test
