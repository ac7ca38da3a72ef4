// The outgoing cases (tests/hosts/common/OutgoingMIDICases.h) over the VST2
// adapter: the list the block hands the host's audioMasterProcessEvents.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "hosts/vst2/YAudioPluginVSTAdapter.h"
#include "tests/hosts/common/OutgoingMIDICases.h"
#include "tests/hosts/vst2/MockHost.h"

namespace {

namespace vst = lh::vst2;
using lh::test::SentMIDI;

// The type the shared cases are instantiated with below; they reach the adapter through its
// members, so names and signatures must keep matching them.
struct Vst2Outgoing : ::testing::Test {
    using Ring = YAudioPluginVSTAdapter::OutgoingQueue;
    // The number travels in the frame offset, and StampOf reads it back unchanged.
    static void Stamp(vst::VstMidiEvent& e, uint32_t n) { e.deltaFrames = int32_t(n); }
    static uint32_t StampOf(const vst::VstMidiEvent& e) { return uint32_t(e.deltaFrames); }
    static constexpr int32_t kFrames = 64;
    // Rate and block size are told before the plug-in is switched on.
    void SetUp() override {
        instance.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        instance.Dispatch(vst::effSetBlockSize, 0, kFrames);
        instance.Dispatch(vst::effMainsChanged, 0, 1);
    }
    void TearDown() override { instance.Dispatch(vst::effMainsChanged, 0, 0); }
    // Only hands the message to the adapter; the host sees it when Block runs.
    void Send(int32_t offset, const uint8_t* bytes) { instance.adapter->GenerateMIDIEvent(offset, bytes); }
    std::vector<SentMIDI> Block() {
        {
            // Released before the block runs: the host callback takes this same mutex on this
            // thread and would deadlock.
            std::lock_guard<std::mutex> hold(host.lock);
            host.received.clear();
        }
        instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
        std::lock_guard<std::mutex> hold(host.lock);
        std::vector<SentMIDI> got;
        for (const vst::VstMidiEvent& e : host.received) {
            EXPECT_EQ(e.type, vst::kEventMidi);
            EXPECT_EQ(e.byteSize, int32_t(sizeof(vst::VstMidiEvent)));
            // Copied out while the lock is held, so the result stays valid when the next call
            // clears the list.
            got.push_back({e.deltaFrames, {uint8_t(e.midiData[0]), uint8_t(e.midiData[1]), uint8_t(e.midiData[2])}});
        }
        return got;
    }
    int32_t Dropped() { return instance.adapter->OutgoingMIDI().GetDroppedCount(); }
    int32_t Queued() { return instance.adapter->OutgoingMIDI().GetQueuedCount(); }

    lh::test::MockHost host;
    lh::test::MockInstance instance{host};
    // The buffers stand before the pointer arrays, whose initialisers take their addresses. Both
    // inputs share one buffer, and the outputs are two halves of another.
    std::vector<float> in = std::vector<float>(kFrames, 0.25f);
    std::vector<float> out = std::vector<float>(2 * kFrames);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data() + kFrames};
};

}  // namespace

namespace lh::test {
// The leading :: reaches the fixture in the unnamed namespace at global scope.
INSTANTIATE_TYPED_TEST_SUITE_P(Vst2, OutgoingMIDI, ::Vst2Outgoing);
}  // namespace lh::test
