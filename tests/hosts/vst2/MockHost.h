#pragma once
// A VST2 host in a test: answers the adapter's requests from fields the test
// sets, and records what the adapter asked and sent.
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YStandInPlugin.h"
#include "hosts/vst2/YAudioPluginVSTAdapter.h"
#include "hosts/vst2/abi/VstAbi.h"

namespace lh::test {

struct MockHost {
    int32_t version = 2400;
    std::string product = "Mock Host";
    int32_t processLevel = 2;
    bool giveTime = true;
    bool acceptSize = false;
    lh::vst2::VstTimeInfo time{};
    std::vector<int32_t> opcodes;
    // The thread of each request, beside its opcode. The adapter's own
    // ticking thread may call too: requests are recorded under a lock.
    std::vector<std::thread::id> threads;
    std::mutex lock;
    std::vector<lh::vst2::VstMidiEvent> received;
    std::vector<std::pair<int32_t, float>> automated;

    static MockHost*& Current() {
        static MockHost* current = nullptr;
        return current;
    }
    MockHost() { Current() = this; }
    ~MockHost() { Current() = nullptr; }

    static intptr_t Callback(lh::vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
        MockHost& host = *Current();
        std::lock_guard<std::mutex> hold(host.lock);
        host.opcodes.push_back(opcode);
        host.threads.push_back(std::this_thread::get_id());
        switch (opcode) {
            case lh::vst2::audioMasterVersion: return host.version;
            case lh::vst2::audioMasterGetProductString:
                std::strncpy(static_cast<char*>(ptr), host.product.c_str(), 255);
                return 1;
            case lh::vst2::audioMasterGetCurrentProcessLevel: return host.processLevel;
            case lh::vst2::audioMasterGetTime: return host.giveTime ? reinterpret_cast<intptr_t>(&host.time) : 0;
            case lh::vst2::audioMasterProcessEvents: {
                const auto* list = static_cast<const lh::vst2::VstEvents*>(ptr);
                const auto* const* events = reinterpret_cast<const lh::vst2::VstEvent* const*>(
                    reinterpret_cast<const uint8_t*>(list) + offsetof(lh::vst2::VstEvents, events));
                for (int32_t i = 0; i < list->numEvents; ++i) {
                    host.received.push_back(*reinterpret_cast<const lh::vst2::VstMidiEvent*>(events[i]));
                }
                return 1;
            }
            case lh::vst2::audioMasterAutomate: host.automated.push_back({index, opt}); return 1;
            case lh::vst2::audioMasterSizeWindow: return host.acceptSize ? 1 : 0;
            case lh::vst2::audioMasterIOChanged: return 1;
            default: return 0;
        }
    }
    int Count(int32_t opcode) const {
        int n = 0;
        for (int32_t o : opcodes) {
            n += o == opcode ? 1 : 0;
        }
        return n;
    }
};

// An adapter around the stand-in plug-in (a gain with a few parameters
// whose names and ranges the tests know), made through the VST2 road. The
// adapter's own ticking thread would call the host while a test reads what
// it recorded: it runs only for the tests that ask for it (ownTick).
struct MockInstance {
    explicit MockInstance(MockHost& host, bool ownTick = false,
                          lh::hosts::ProductFactory factory = &CreateStandInPlugin) {
        previousFactory = lh::hosts::SetProductFactory(factory);
        adapter = YVST2DispatchCreateInstance("Lanternhall", "Reverb", 0x4C6E486C, &MockHost::Callback);
        effect = adapter != nullptr ? adapter->GetEffect() : nullptr;
        if (adapter != nullptr && !ownTick) {
            adapter->Tick().Stop();
        }
        (void)host;
    }
    ~MockInstance() {
        if (effect != nullptr) {
            Dispatch(lh::vst2::effClose);
        }
        lh::hosts::SetProductFactory(previousFactory);
    }
    lh::hosts::ProductFactory previousFactory = nullptr;
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // A parameter's index by its host name; -1 when none.
    int32_t FindParameter(const char* name) {
        for (int32_t i = 0; i < effect->numParams; ++i) {
            char text[256] = {};
            Dispatch(lh::vst2::effGetParamName, i, 0, text);
            if (std::strcmp(text, name) == 0) {
                return i;
            }
        }
        return -1;
    }
    // Tells the plug-in the host's arrangement of inputs and outputs
    // channels (a count below 0: no arrangement record); the answer.
    intptr_t SetArrangement(int32_t inputs, int32_t outputs) {
        lh::vst2::VstSpeakerArrangement in{};
        lh::vst2::VstSpeakerArrangement out{};
        in.numChannels = inputs;
        out.numChannels = outputs;
        return Dispatch(lh::vst2::effSetSpeakerArrangement, 0, inputs < 0 ? 0 : reinterpret_cast<intptr_t>(&in),
                        outputs < 0 ? nullptr : &out);
    }
    YAudioPluginVSTAdapter* adapter;
    lh::vst2::AEffect* effect;
};

}  // namespace lh::test
