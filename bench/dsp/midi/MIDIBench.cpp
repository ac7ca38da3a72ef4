// The MIDI front end per event and the arpeggiator per block.
//
// Dispatch: one message stream (notes, pedals, controllers, bend) decoded
// by the plug-in's processor and handed to 8 children, each behind a filter
// (a note window) with its own channel mask and count bookkeeping. The
// children are counting processors behind range filters, which the parent
// tests and counts for in its own loop (x_dispatch); the same tree with
// filters of their own (overridden predicates) and children with handlers
// shows what the calls cost (x_custom). The reference is the least a
// hand-written receiver would do for the same result: decode the status,
// and for each child test the same mask and window and count the presses
// in a plain array, with no tree, handlers or pedals. It is built with the
// same flags in this file; its loops are plain array code a compiler can
// optimise as it likes. Before timing, both trees run the stream once and
// every child's held counts must equal the reference's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "dsp/midi/YArp.h"
#include "dsp/midi/YMIDIProcessorBase.h"

namespace {

constexpr int32_t kChildren = 8;

// A filter of its own: the parent calls its predicates.
struct Window : YMIDIFilter {
    int32_t low = 0;
    int32_t high = 127;
    bool FilterNote(YMIDINoteEvent& e) override { return e.note >= low && e.note <= high; }
    void SetKeys(int32_t minimum, int32_t maximum) {
        low = minimum;
        high = maximum;
    }
};

struct Message {
    uint8_t bytes[3];
};

// Balanced notes on four channels with pedals, controllers and bends mixed
// in, so every press is released within the stream.
std::vector<Message> MakeStream() {
    std::vector<Message> stream;
    uint32_t x = 12345;
    for (int32_t i = 0; i < 4096; ++i) {
        x = x * 1664525u + 1013904223u;
        const uint8_t ch = uint8_t((x >> 8) & 3);
        const uint8_t note = uint8_t(36 + ((x >> 12) % 48));
        stream.push_back({{uint8_t(0x90 | ch), note, uint8_t(1 + (x >> 20) % 126)}});
        if (i % 8 == 3) stream.push_back({{uint8_t(0xB0 | ch), 1, uint8_t((x >> 4) & 0x7F)}});
        if (i % 16 == 7) stream.push_back({{uint8_t(0xE0 | ch), 0, uint8_t((x >> 6) & 0x7F)}});
        stream.push_back({{uint8_t(0x80 | ch), note, 0}});
    }
    return stream;
}

template <typename Child, typename Filter>
struct Tree {
    YMIDIProcessor parent;
    Child children[kChildren];
    Filter windows[kChildren];
    Tree() {
        for (int32_t k = 0; k < kChildren; ++k) {
            windows[k].SetKeys(24 + 6 * k, 72 + 6 * k);
            children[k].SetFilter(&windows[k]);
            children[k].SetChannelMask(uint16_t(k % 2 == 0 ? 0xFFFF : 0x0005));
            parent.AddSubProcessor(&children[k]);
        }
    }
    void Run(const std::vector<Message>& stream) {
        for (const Message& m : stream) {
            parent.ProcessMIDIEvent(0, m.bytes);
        }
    }
};

struct Reference {
    int32_t held[kChildren][16][128] = {};
    int32_t low[kChildren];
    int32_t high[kChildren];
    uint16_t mask[kChildren];
    Reference() {
        for (int32_t k = 0; k < kChildren; ++k) {
            low[k] = 24 + 6 * k;
            high[k] = 72 + 6 * k;
            mask[k] = uint16_t(k % 2 == 0 ? 0xFFFF : 0x0005);
        }
    }
    int64_t Run(const std::vector<Message>& stream) {
        int64_t handled = 0;
        for (const Message& m : stream) {
            const uint8_t status = m.bytes[0] & 0xF0;
            const int32_t ch = m.bytes[0] & 0x0F;
            if (status != 0x80 && status != 0x90) {
                ++handled;
                continue;
            }
            const int32_t note = m.bytes[1] & 0x7F;
            const bool on = status == 0x90 && (m.bytes[2] & 0x7F) != 0;
            for (int32_t k = 0; k < kChildren; ++k) {
                if ((mask[k] & (1u << ch)) == 0 || note < low[k] || note > high[k]) continue;
                int32_t& h = held[k][ch][note];
                h = on ? h + 1 : (h > 0 ? h - 1 : 0);
            }
            ++handled;
        }
        return handled;
    }
};

using RangeTree = Tree<YMIDICountingProcessor, YMIDIRangeFilter>;
// Children with handlers (the base's, called) behind filters of their own.
using CustomTree = Tree<YMIDIProcessorBase, Window>;

template <typename TreeKind>
void CheckEqual() {
    const std::vector<Message> stream = MakeStream();
    TreeKind tree;
    Reference reference;
    // Half the stream leaves notes held, so the counts say something.
    const std::vector<Message> half(stream.begin(), stream.begin() + long(stream.size() / 2 + 1));
    tree.Run(half);
    reference.Run(half);
    for (int32_t k = 0; k < kChildren; ++k) {
        for (int32_t ch = 0; ch < 16; ++ch) {
            for (int32_t n = 0; n < 128; ++n) {
                BenchCheck(tree.children[k].GetHeldCount(ch, n) == reference.held[k][ch][n], "held counts per child");
            }
        }
    }
}

template <typename TreeKind>
void BM_DispatchThroughEightFilteredChildren(benchmark::State& state) {
    CheckEqual<TreeKind>();
    const std::vector<Message> stream = MakeStream();
    TreeKind tree;
    tree.Run(stream);
    for (auto _ : state) {
        tree.Run(stream);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(stream.size()));
}
BENCHMARK(BM_DispatchThroughEightFilteredChildren<RangeTree>);
BENCHMARK(BM_DispatchThroughEightFilteredChildren<CustomTree>);

void BM_PlainDecodeAndCountReference(benchmark::State& state) {
    CheckEqual<RangeTree>();
    CheckEqual<CustomTree>();
    const std::vector<Message> stream = MakeStream();
    Reference reference;
    benchmark::DoNotOptimize(&reference);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reference.Run(stream));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(stream.size()));
}
BENCHMARK(BM_PlainDecodeAndCountReference);

// The goal's figure: the tree's cost per event as a multiple of the
// reference's, both timed in alternating rounds on this thread's clock
// (x_dispatch: median of the rounds, the label gives their range).
template <typename TreeKind>
void DispatchCostOverReference(benchmark::State& state, const char* name) {
    CheckEqual<TreeKind>();
    const std::vector<Message> stream = MakeStream();
    TreeKind tree;
    Reference reference;
    int64_t handled = 0;
    TimeCostRatio(
        state, [&] { handled += reference.Run(stream); }, [&] { tree.Run(stream); }, int32_t(stream.size()), 41, name);
    benchmark::DoNotOptimize(handled);
}
void BM_DispatchCostOverReference(benchmark::State& state) { DispatchCostOverReference<RangeTree>(state, "dispatch"); }
BENCHMARK(BM_DispatchCostOverReference)->Iterations(1);

// The same with the custom filters and handlers called: x_custom.
void BM_CustomDispatchCostOverReference(benchmark::State& state) {
    DispatchCostOverReference<CustomTree>(state, "custom");
}
BENCHMARK(BM_CustomDispatchCostOverReference)->Iterations(1);

// --- the arpeggiator's worst case ----------------------------------------------

class NullOwner : public YArpOwner, public YMIDIEventSink {
public:
    NullOwner() {
        processor.SetMIDIOutput(this);
        processor.SetTransport(120.0, 0.0, false);
        processor.SetMIDISampleRate(48000.0);
    }
    YMIDIProcessor& GetArpProcessor() override { return processor; }
    void SendMIDIEvent(int32_t, const uint8_t bytes[4]) override { sent += bytes[2]; }
    YMIDIProcessor processor;
    int64_t sent = 0;
};

// 32 held notes, the chord row on every step, every octave row, 1/64 T.
void BM_ArpWorstCasePerBlock(benchmark::State& state) {
    const int32_t block = int32_t(state.range(0));
    NullOwner owner;
    YArp arp(&owner);
    arp.Edit().enabled = true;
    arp.Edit().rate = 9;
    arp.Edit().octaves = 5;
    arp.Edit().steps = 32;
    YArpBank& bank = arp.GetBank(1);
    std::memset(bank.note, 0, sizeof(bank.note));
    std::memset(bank.note + YArp::kChordRow * YArpBank::kColumns, 1, YArpBank::kColumns);
    std::memset(bank.octave, 1, sizeof(bank.octave));
    for (int32_t n = 30; n < 62; ++n) {
        YMIDINoteEvent e;
        e.note = uint8_t(n);
        e.kind = YMIDINoteEvent::kNoteOn;
        e.value = 1.0;
        arp.MIDIPart().ProcessNotePerformCore(e, true);
    }
    for (auto _ : state) {
        arp.Process(block);
    }
    benchmark::DoNotOptimize(owner.sent);
    state.counters["events/block"] =
        benchmark::Counter(double(owner.sent) / 127.0 / double(state.iterations()), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_ArpWorstCasePerBlock)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace
