#pragma once
// A plug-in for the core tests: a fake clock, counters on the hooks the
// tests watch, and a recording host.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/YException.h"
#include "plugin/core/YAudioPlugin.h"

namespace lh::test {

// Bypass and the three oversampling items, listed after the plug-in's own.
constexpr int32_t kBuiltInParameterCount = 4;

inline YPluginCreateInfo MakeCreateInfo(const char* type = "Reverb") {
    YPluginCreateInfo info;
    info.typeName = YString::Literal(type);
    info.category = YString::Literal("Reverb");
    return info;
}

// A parameter that names itself to hosts, so the host names can change.
class NamedParameter : public YDoubleParameterItem {
public:
    NamedParameter() : YDoubleParameterItem(YRange{0.0, 0.0, 1.0}) {}
    bool HasHostName() const override { return true; }
    YString GetHostName(bool) const override { return YString::Literal(name); }
    const char* name = "Size";
};

class TestPlugin : public YAudioPlugin {
public:
    explicit TestPlugin(const char* type = "Reverb") : YAudioPlugin(MakeCreateInfo(type)) {}
    ~TestPlugin() override { ClearParameters(); }

    void CreateParameters() override {
        YAudioPlugin::CreateParameters();
        if (throwInCreate) {
            throw YException(YString::Literal("Could not create the parameters."));
        }
        for (int32_t i = 0; i < parameterCount; ++i) {
            auto item = std::make_unique<NamedParameter>();
            // Lists longer than the four named ones take numbered names.
            const YString name =
                i < 4 ? YString::Literal(kNames[i]) : YString::FromCString(("Parameter " + std::to_string(i)).c_str());
            item->Define(this, name, YString(), YString());
            item->ChangeFlags(0, YParameterItem::kHostAutomation, 0);
            parameters.push_back(std::move(item));
        }
    }
    void AfterInitialize() override {
        ++afterInitializeCalls;
        if (throwAfterInitialize) {
            throw YException(YString::Literal("Could not finish."));
        }
    }
    void Reinitialize() override { ++reinitializeCalls; }
    void UpdateFromParameters() override { ++updateFromParametersCalls; }
    void SetupGUIHook() override { ++setupGUIHookCalls; }
    void OnPackedCommand(int32_t lowByte, int32_t upper) override { packed.push_back({lowByte, upper}); }
    void NotifyTopPlugin() override {
        ++notifyCalls;
        YAudioPlugin::NotifyTopPlugin();
    }
    uint32_t GetTimeMs() const override { return now; }

    // Exposed for the tests.
    using YAudioPluginBase::SetProcessingRate;
    void SetInputBuses(int32_t count) { inputBusCount_ = count; }
    void SetAsleep(bool asleep) { asleep_ = asleep ? 1 : 0; }
    // The oversampler's factor and event offset.
    void SetEventScaling(int32_t factor, int32_t offset) {
        factorInUse_ = factor;
        eventOffset_ = offset;
    }
    const YArray<ScheduledMIDIEvent, 1, YArrayAligned>& ScheduledMIDI() const { return scheduledMIDI_; }
    void SetControllerPosition(int32_t position) { controllerPosition_ = position; }
    void SetStoring(bool storing) {
        if (storing) {
            updateFlags_.fetch_or(kUpdateStoring);
        } else {
            updateFlags_.fetch_and(uint8_t(~kUpdateStoring));
        }
    }

    static constexpr const char* kNames[] = {"Size", "Decay", "Mix", "Tone"};
    int32_t parameterCount = 0;
    bool throwInCreate = false;
    bool throwAfterInitialize = false;
    int afterInitializeCalls = 0;
    int reinitializeCalls = 0;
    int updateFromParametersCalls = 0;
    int setupGUIHookCalls = 0;
    int notifyCalls = 0;
    uint32_t now = 5000;
    std::vector<std::pair<int32_t, int32_t>> packed;
    std::vector<std::unique_ptr<NamedParameter>> parameters;
};

// Counts the runs of an event it is connected to.
struct EventCounter : YTrackedObject {
    void On(YValueEventPayload*) { ++count; }
    void Watch(YValueEvent& event) { event.Connect(this, &EventCounter::On); }
    int count = 0;
};

class RecordingHost : public YAudioPluginInterface {
public:
    void UpdateParameterNames() override { ++nameUpdates; }
    void GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) override { midi.push_back({offset, bytes[0]}); }
    void PerformEdit(int32_t index, double value) override { edits.push_back({index, value}); }

    int nameUpdates = 0;
    std::vector<std::pair<int32_t, int32_t>> midi;
    std::vector<std::pair<int32_t, double>> edits;
};

// A module for the audio road: multiplies its active channels by gain (or
// writes constant where it has no input), reports latency samples, and is
// laid out and set up by Configure as the processing set-up would.
class FramePlugin : public TestPlugin {
public:
    FramePlugin() { SetGUIQueue(nullptr); }

    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        ++blocks;
        lastFrames = frames;
        for (int32_t b = 0; b < outputBusCount_; ++b) {
            for (int32_t c = 0; c < activeChannels_; ++c) {
                float* out = outputs[b * busStride_ + c];
                const float* in = inputs != nullptr && b < inputBusCount_ ? inputs[b * busStride_ + c] : nullptr;
                // A surround mode packs its enabled channels to the front
                // and leaves the rest of the array empty.
                if (out == nullptr) {
                    continue;
                }
                for (int32_t i = 0; i < frames; ++i) {
                    out[i] = in != nullptr ? in[i] * gain : constant;
                }
            }
        }
    }
    int32_t GetLatency() const override { return latency; }

    struct Layout {
        double rate = 48000.0;
        int32_t channels = 2;
        // Taken back by the set-up from the channel mode: the plain mode
        // processes at most two channels of a bus and passes the rest
        // around them; the surround modes process every channel.
        int32_t active = 2;
        int32_t inputBuses = 1;
        int32_t outputBuses = 1;
        int32_t factorIndex = 0;  // oversampling item index
        int32_t maxBlock = 8192;
    };
    // The layout, then the set-up steps under the set-up locks.
    void Configure(const Layout& layout) {
        sampleRate_ = layout.rate;
        channelCount_ = layout.channels;
        channels_ = layout.channels;
        activeChannels_ = layout.active;
        busStride_ = layout.channels < 3 ? 2 : layout.channels;
        inputBusCount_ = layout.inputBuses;
        outputBusCount_ = layout.outputBuses;
        hostMaxBlockSize_ = layout.maxBlock;
        internalMaxBlockSize_ = layout.maxBlock;
        OversamplingNormalItem().Value().SetIndex(layout.factorIndex);
        YPluginSetupLock lock(*this, false);
        UpdateOversamplingFactor();
        processingRate_ = GetOversamplingFactor() * layout.rate;
        SetupOversampler(true);
        Setup_Locked();
        UpdateLatencyCompensation();
    }
    // The class's output ceiling, switched on.
    void SetOutputCeiling(double ceiling) {
        outputCeiling_ = ceiling;
        Options().Set(14, 5, true);
    }

    float gain = 1.0f;
    float constant = 0.0f;
    int32_t latency = 0;
    int64_t blocks = 0;
    int32_t lastFrames = 0;
};

// Runs body while another thread holds a Lock made from target (a scoped
// lock or a set-up's hold), as a set-up or an editor's change does.
template <typename Lock, typename Target, typename Body>
void WhileHeldElsewhere(Target& target, Body&& body) {
    std::atomic<int> stage{0};
    std::thread other([&] {
        Lock hold(target);
        stage = 1;
        while (stage.load() != 2) {
            std::this_thread::yield();
        }
    });
    while (stage.load() != 1) {
        std::this_thread::yield();
    }
    body();
    stage = 2;
    other.join();
}

// A plug-in initialised and connected to a host for as long as it lives.
template <class Plugin, class Host>
struct HostedPlugin {
    HostedPlugin() {
        plugin.Initialize();
        plugin.SetHostInterface(&host);
    }
    ~HostedPlugin() { plugin.SetHostInterface(nullptr); }
    YParameterItem& Item(int32_t index) { return *plugin.GetParameter(index).item; }
    Plugin plugin;
    Host host;
};

}  // namespace lh::test
