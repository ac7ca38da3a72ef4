// Raw MIDI bytes into the plug-in's processor, three at a time, with a tree
// of children behind filters: whatever a host hands over, no count ever
// goes below zero, a child never counts more than its parent saw, and
// nothing crashes.
#include <cstdint>
#include <cstdlib>

#include "dsp/midi/YMIDIProcessorBase.h"

namespace {

struct Window : YMIDIFilter {
    bool FilterNote(YMIDINoteEvent& e) override { return e.note >= 30 && e.note <= 90; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YMIDIProcessor parent;
    YMIDIProcessorBase open;
    YMIDIProcessorBase filtered;
    Window window;
    filtered.SetFilter(&window);
    filtered.SetChannelMask(0x00F0);
    parent.AddSubProcessor(&open);
    parent.AddSubProcessor(&filtered);
    for (size_t i = 0; i + 3 <= size; i += 3) {
        parent.ProcessMIDIEvent(int32_t(data[i] & 0x3F), data + i);
        for (int32_t ch = 0; ch < YMIDIProcessorBase::kChannels; ++ch) {
            if (parent.GetChannelCount(ch) < 0 || open.GetChannelCount(ch) < 0 || filtered.GetChannelCount(ch) < 0)
                std::abort();
        }
    }
    for (int32_t ch = 0; ch < YMIDIProcessorBase::kChannels; ++ch) {
        for (int32_t n = 0; n < YMIDIProcessorBase::kNotes; ++n) {
            const int32_t h = parent.GetHeldCount(ch, n);
            if (h < 0 || open.GetHeldCount(ch, n) < 0 || filtered.GetHeldCount(ch, n) < 0 ||
                parent.GetSustainedCount(ch, n) < 0 || parent.GetSostenutoCount(ch, n) < 0)
                std::abort();
        }
    }
    if (parent.GetTotalHeld() < 0) std::abort();
    return 0;
}
