// Raw MIDI bytes into the plug-in's processor, three at a time, with a tree
// of children behind filters: whatever a host hands over, no count ever
// goes below zero, every processor's channel count is the sum of its
// notes' held counts and its totals are the sums over its channels (the
// note path counts on that), a counting child (which its parent counts for
// in place) keeps exactly the counts of a child with the handlers called
// behind the same range filter, and nothing crashes.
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
    YMIDIRangeFilter range;
    range.SetKeys(30, 90);
    range.SetVelocities(20, 127);
    range.SetChannels(0x0FF0);
    YMIDICountingProcessor counting;
    YMIDIProcessorBase called;
    counting.SetFilter(&range);
    called.SetFilter(&range);
    parent.AddSubProcessor(&counting);
    parent.AddSubProcessor(&called);
    for (size_t i = 0; i + 3 <= size; i += 3) {
        parent.ProcessMIDIEvent(int32_t(data[i] & 0x3F), data + i);
        for (int32_t ch = 0; ch < YMIDIProcessorBase::kChannels; ++ch) {
            if (parent.GetChannelCount(ch) < 0 || open.GetChannelCount(ch) < 0 || filtered.GetChannelCount(ch) < 0)
                std::abort();
        }
    }
    for (int32_t ch = 0; ch < YMIDIProcessorBase::kChannels; ++ch) {
        if (counting.GetChannelCount(ch) != called.GetChannelCount(ch)) std::abort();
        for (int32_t n = 0; n < YMIDIProcessorBase::kNotes; ++n) {
            if (counting.GetHeldCount(ch, n) != called.GetHeldCount(ch, n) ||
                counting.GetSustainedCount(ch, n) != called.GetSustainedCount(ch, n) ||
                counting.GetSostenutoCount(ch, n) != called.GetSostenutoCount(ch, n))
                std::abort();
        }
    }
    const YMIDIProcessorBase* const processors[] = {&parent, &open, &filtered, &counting};
    for (const YMIDIProcessorBase* p : processors) {
        int32_t all = 0;
        int32_t heldTotals[YMIDIProcessorBase::kNotes] = {};
        int32_t sustainedTotals[YMIDIProcessorBase::kNotes] = {};
        for (int32_t ch = 0; ch < YMIDIProcessorBase::kChannels; ++ch) {
            if (!p->HasChannelArrays(ch)) continue;
            int32_t held = 0;
            for (int32_t n = 0; n < YMIDIProcessorBase::kNotes; ++n) {
                const int32_t h = p->GetHeldCount(ch, n);
                if (h < 0 || p->GetSustainedCount(ch, n) < 0 || p->GetSostenutoCount(ch, n) < 0) std::abort();
                held += h;
                heldTotals[n] += h;
                sustainedTotals[n] += p->GetSustainedCount(ch, n);
            }
            if (held != p->GetChannelCount(ch)) std::abort();
            all += held;
        }
        if (p->GetTotalHeld() != all) std::abort();
        for (int32_t n = 0; n < YMIDIProcessorBase::kNotes; ++n) {
            if (p->GetHeldTotal(n) != heldTotals[n] || p->GetSustainedTotal(n) != sustainedTotals[n]) std::abort();
        }
    }
    return 0;
}
