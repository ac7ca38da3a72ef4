// The outgoing cases (tests/hosts/common/OutgoingMIDICases.h) over the VST3
// adapter: events added to the block's output list, read back as bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/hosts/common/OutgoingMIDICases.h"
#include "tests/hosts/vst3/Vst3Fixture.h"

namespace {

namespace vst = lh::vst3;
using lh::test::SentMIDI;

// Lets the shared outgoing MIDI cases run against the VST3 adapter. Messages passed to Send wait
// in the adapter's ring until Block processes 64 frames with an output list, then come back as
// offsets and three MIDI bytes. Dropped and Queued read that same ring's counts.
struct Vst3Outgoing : lh::test::Vst3Instance {
    using Ring = YVST3EventQueue;
    // The offset field doubles as a serial number, which StampOf reads back unchanged.
    static void Stamp(YVST3OutgoingMessage& m, uint32_t n) { m.offset = int32_t(n); }
    static uint32_t StampOf(const YVST3OutgoingMessage& m) { return uint32_t(m.offset); }
    void SetUp() override {
        Vst3Instance::SetUp();
        Make();
        Start();
    }
    void Send(int32_t offset, const uint8_t* bytes) { adapter->GenerateMIDIEvent(offset, bytes); }
    std::vector<SentMIDI> Block() {
        lh::test::MockEvents out;
        Run(64, nullptr, nullptr, &out);
        std::vector<SentMIDI> got;
        for (const vst::Event& e : out.events) {
            SentMIDI m{e.sampleOffset, {0, 0, 0}};
            // Undoes the adapter's scaling by 1/127: byte 100 leaves as about 0.7874 and rounds
            // back to 100, where plain truncation could give 99.
            auto velocity = [](float v) { return uint8_t(std::lround(v * 127.0f)); };
            if (e.type == vst::Event::kNoteOnEvent) {
                m.bytes[0] = uint8_t(0x90 | e.noteOn.channel);
                m.bytes[1] = uint8_t(e.noteOn.pitch);
                m.bytes[2] = velocity(e.noteOn.velocity);
            } else if (e.type == vst::Event::kNoteOffEvent) {
                m.bytes[0] = uint8_t(0x80 | e.noteOff.channel);
                m.bytes[1] = uint8_t(e.noteOff.pitch);
                m.bytes[2] = velocity(e.noteOff.velocity);
            } else if (e.type == vst::Event::kLegacyMIDICCOutEvent && e.midiCCOut.controlNumber < 128) {
                m.bytes[0] = uint8_t(0xB0 | e.midiCCOut.channel);
                m.bytes[1] = e.midiCCOut.controlNumber;
                m.bytes[2] = uint8_t(e.midiCCOut.value);
            }
            // Other kinds, and controller numbers from 128 up such as pitch bend's 129, are still
            // pushed with zero bytes, so the count and offsets stay true.
            got.push_back(m);
        }
        return got;
    }
    int32_t Dropped() { return adapter->OutgoingEvents().GetDroppedCount(); }
    int32_t Queued() { return adapter->OutgoingEvents().GetQueuedCount(); }
};

}  // namespace

namespace lh::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Vst3, OutgoingMIDI, ::Vst3Outgoing);
}  // namespace lh::test
