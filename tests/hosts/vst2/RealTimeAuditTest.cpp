// The product in a VST2 host, run as a host runs it in real time: on the
// processing thread the host sends MIDI, automates controls (the Mode among
// them) and processes steady blocks; a second thread stands in for the
// editor, moving controls and running the plug-in's tick between blocks.
// Every lock entry that may wait on the processing thread is counted by
// the lock it enters, whether or not it had to wait: a preempted holder of
// any of them would stall the block, however the threads happen to meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/modulation/YMultiParameter.h"
#include "plugin/modular/YAudioPluginModular.h"
#include "hosts/vst2/YAudioPluginVSTAdapter.h"
#include "hosts/vst2/abi/VstAbi.h"
#include "tests/hosts/vst2/MockHost.h"
#include "tests/support/WaitCounter.h"

// Mutex locks (std::mutex, condition waits, the platform semaphore) count
// too. Sanitizers intercept the call themselves: there only the framework's
// own locks are heard.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#include <pthread.h>
extern "C" int LibraryMutexLockForAudit(pthread_mutex_t* mutex);
__asm__(".symver LibraryMutexLockForAudit,__pthread_mutex_lock@GLIBC_2.2.5");
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    lh::test::WaitCounter::Note(mutex);
    return LibraryMutexLockForAudit(mutex);
}
#endif

namespace {

namespace vst = lh::vst2;
using lh::test::WaitCounter;

constexpr int32_t kFrames = 256;
constexpr double kRate = 48000.0;

// Runs calls on one other thread, one at a time, each to its end before the
// caller goes on: the editor's thread, met only between blocks.
class EditorThread {
public:
    EditorThread() : thread_([this] { Loop(); }) {}
    ~EditorThread() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Run(std::function<void()> call) {
        std::unique_lock<std::mutex> hold(lock_);
        call_ = std::move(call);
        wake_.notify_all();
        wake_.wait(hold, [this] { return !call_; });
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return stop_ || bool(call_); });
            if (stop_) return;
            call_();
            call_ = nullptr;
            wake_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::function<void()> call_;
    bool stop_ = false;
    std::thread thread_;
};

// A host event list of note and controller messages.
struct Notes {
    explicit Notes(int32_t count) : midi(size_t(count)), bytes(vst::EventListBytes(count)) {
        auto* list = reinterpret_cast<vst::VstEvents*>(bytes.data());
        auto** pointers = reinterpret_cast<vst::VstEvent**>(bytes.data() + offsetof(vst::VstEvents, events));
        for (int32_t i = 0; i < count; ++i) {
            vst::VstMidiEvent& e = midi[size_t(i)];
            e.type = vst::kEventMidi;
            e.byteSize = sizeof(vst::VstMidiEvent);
            e.deltaFrames = (i * 37) % kFrames;
            const uint8_t kinds[3] = {0x90, 0x80, 0xB0};
            e.midiData[0] = kinds[i % 3];
            e.midiData[1] = uint8_t(40 + i % 40);
            e.midiData[2] = uint8_t(i % 3 == 1 ? 0 : 90);
            pointers[i] = reinterpret_cast<vst::VstEvent*>(&e);
        }
        list->numEvents = count;
    }
    vst::VstEvents* List() { return reinterpret_cast<vst::VstEvents*>(bytes.data()); }
    std::vector<vst::VstMidiEvent> midi;
    std::vector<uint8_t> bytes;
};

// The host index of a MultiParameter's value, -1 when not listed.
int32_t HostIndexOf(YAudioPlugin& plugin, const YMultiParameter& multi) {
    for (int32_t k = 0; k < plugin.GetHostParameterCount(); ++k) {
        if (plugin.GetParameter(k).item == &multi.ValueItem()) return k;
    }
    return -1;
}

}  // namespace

TEST(ProductRealTime, StepsOnTheProcessingThreadEnterNoLockThatCouldWaitButTheKnownOnes) {
    lh::test::MockHost host;
    host.time.sampleRate = kRate;
    host.time.tempo = 120.0;
    host.time.flags = vst::kTransportPlaying | vst::kTempoValid;
    lh::test::MockInstance product(host, false, nullptr);  // the product's own factory
    ASSERT_NE(product.effect, nullptr);
    product.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, float(kRate));
    product.Dispatch(vst::effSetBlockSize, 0, kFrames);
    product.Dispatch(vst::effMainsChanged, 0, 1);
    product.Dispatch(vst::effStartProcess);
    YAudioPlugin& plugin = *product.adapter->GetPlugin();
    ASSERT_GT(plugin.GetMultiParameterCount(), 1);
    YMultiParameter& mode = *plugin.GetMultiParameter(0);
    const int32_t modeIndex = HostIndexOf(plugin, mode);
    ASSERT_GE(modeIndex, 0);
    std::vector<int32_t> automated;  // every host control but the Mode
    for (int32_t k = 0; k < std::min(plugin.GetHostParameterCount(), 12); ++k) {
        if (k != modeIndex) automated.push_back(k);
    }

    std::vector<std::vector<float>> in(2, std::vector<float>(kFrames)), out = in;
    uint32_t seed = 7;
    for (auto& channel : in) {
        for (float& x : channel) {
            seed = seed * 1664525u + 1013904223u;
            x = 0.1f * float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
        }
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    Notes notes(12);
    EditorThread editor;

    // Warm up: the first blocks size what they use.
    for (int32_t b = 0; b < 8; ++b) product.effect->processReplacing(product.effect, inputs, outputs, kFrames);

    // The locks the blocks are known to enter, by kind, over the host and
    // every module it holds.
    std::vector<WaitCounter::Range> parameterLocks, midiLocks, expressionLocks;
    std::function<void(YAudioPlugin&)> collect = [&](YAudioPlugin& p) {
        parameterLocks.push_back({&p.ParameterLock(), sizeof(YCriticalSection)});
        if (p.GetLock() != nullptr) midiLocks.push_back({p.GetLock(), sizeof(YCriticalSection)});
        for (int32_t m = 0; m < p.GetMultiParameterCount(); ++m) {
            const YMultiParameter& multi = *p.GetMultiParameter(m);
            for (int32_t l = 0; l < multi.GetLinkCount(); ++l) {
                expressionLocks.push_back(WaitCounter::Of(multi.GetLink(l).ExpressionLock()));
            }
        }
        if (auto* modular = dynamic_cast<YAudioPluginModular*>(&p)) {
            for (int32_t s = 0; s < modular->GetSlotCount(); ++s) {
                if (auto* module = dynamic_cast<YAudioPlugin*>(modular->GetSlot(s)->module)) collect(*module);
            }
        }
    };
    collect(plugin);
    std::vector<WaitCounter::Range> known = parameterLocks;
    known.insert(known.end(), midiLocks.begin(), midiLocks.end());
    known.insert(known.end(), expressionLocks.begin(), expressionLocks.end());
    int64_t unknown = 0, onParameterLocks = 0, onMIDILocks = 0, onExpressionLocks = 0, inHostCalls = 0,
            inAutomation = 0;
    constexpr int32_t kBlocks = 240;
    for (int32_t b = 0; b < kBlocks; ++b) {
        if (b % 8 == 4) {
            // The editor moves a control the Mode does not drive, and ticks.
            editor.Run([&] {
                YMultiParameter& moved = *plugin.GetMultiParameter(1 + b / 8 % (plugin.GetMultiParameterCount() - 1));
                moved.SetValue(0.25 + 0.5 * double(b % 16) / 16.0);
                moved.Apply(false, true);
            });
        }
        if (b % 4 == 0) editor.Run([&] { product.adapter->OnTimer(); });
        {
            // The host's calls on the processing thread before the block.
            WaitCounter counter;
            product.Dispatch(vst::effProcessEvents, 0, 0, notes.List());
            inHostCalls += counter.CountOutside({WaitCounter::Of(host.lock)});
        }
        {
            // Automation: the values, and the notifications for the editor,
            // never wait for another thread.
            WaitCounter counter;
            for (size_t i = 0; i < automated.size(); i += 3) {
                const int32_t k = automated[(i + size_t(b)) % automated.size()];
                product.effect->setParameter(product.effect, k, float(0.3 + 0.4 * double((b + k) % 10) / 10.0));
            }
            if (b == kBlocks / 3 || b == 2 * kBlocks / 3) {
                // A Mode change from the host, as automation.
                product.effect->setParameter(product.effect, modeIndex, b == kBlocks / 3 ? 1.0f : 0.5f);
            }
            inAutomation += counter.CountOutside({WaitCounter::Of(host.lock)});
        }
        WaitCounter counter;
        product.effect->processReplacing(product.effect, inputs, outputs, kFrames);
        onParameterLocks += counter.CountWithinAny(parameterLocks);
        onMIDILocks += counter.CountWithinAny(midiLocks);
        onExpressionLocks += counter.CountWithinAny(expressionLocks);
        // The mock host records each call under a mutex of its own.
        std::vector<WaitCounter::Range> allowed = known;
        allowed.push_back(WaitCounter::Of(host.lock));
        unknown += counter.CountOutside(allowed);
    }
    EXPECT_EQ(unknown, 0) << "blocks entered other locks that could wait";
    // The MIDI handlers' lock is only tried: messages that find it held
    // wait in the list for the next piece.
    EXPECT_EQ(onMIDILocks, 0) << "blocks waited for the MIDI handlers' lock";
    // A link's expression lock is only tried too: a busy one (a compiled
    // expression being swapped in) leaves the application to the next block.
    EXPECT_EQ(onExpressionLocks, 0) << "blocks waited for a link's expression lock";
    EXPECT_EQ(inAutomation, 0) << "the host's automation calls entered locks that could wait";
    // Known and left (see the counts): a plug-in's parameter lock (each
    // block, the host's and every module's, holds its own for the block's
    // length; other threads hold it to queue or write a value). The host's
    // MIDI sent on this thread is counted apart: it is queued under the
    // incoming queue's lock, busy only while another host thread sends.
    RecordProperty("parameter_lock_entries", std::to_string(onParameterLocks));
    RecordProperty("midi_lock_entries", std::to_string(onMIDILocks));
    RecordProperty("expression_lock_entries", std::to_string(onExpressionLocks));
    RecordProperty("host_call_entries", std::to_string(inHostCalls));
    std::printf(
        "lock entries that may wait over %d blocks: parameter locks %lld, MIDI locks %lld, expression locks "
        "%lld; in the host's calls before the blocks %lld\n",
        kBlocks, (long long)onParameterLocks, (long long)onMIDILocks, (long long)onExpressionLocks,
        (long long)inHostCalls);
    for (const auto& channel : out) {
        for (float x : channel) ASSERT_TRUE(std::isfinite(x));
    }
    product.Dispatch(vst::effStopProcess);
    product.Dispatch(vst::effMainsChanged, 0, 0);
}
