// The top of the audio road: the adapters' audio call and the block
// dispatcher that decides per block whether a plug-in sleeps, is passed over
// while a set-up holds it, or processes.
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/errors/YException.h"
#include "platform/FloatingPoint.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginClamp.inl"

namespace {

// Non-null channels of some buses, gathered into one list for the sleep
// monitor, which tests them for silence or silences them. A buffer that
// follows itself is listed once: the stand-in buffer fills every channel a
// host left out (up to a whole bus stride), and a mono input feeds both
// sides of a stereo plug-in.
struct ChannelList {
    float* channels[YAudioPlugin::kMaxBlockPointers];
    int32_t count = 0;

    // Channels below perBus of each of busCount buses of the array.
    ChannelList(float** array, int32_t busCount, int32_t stride, int32_t perBus) {
        if (array == nullptr || stride <= 0) {
            return;
        }
        const int32_t buses = YAudioPlugin::BusesInBlock(busCount, stride);
        perBus = std::min(perBus, stride);
        for (int32_t b = 0; b < buses; ++b) {
            for (int32_t c = 0; c < perBus; ++c) {
                float* channel = array[b * stride + c];
                if (channel != nullptr && (count == 0 || channels[count - 1] != channel)) {
                    channels[count++] = channel;
                }
            }
        }
    }
};

// One stereo bus a side, the layout of most blocks: a constant object, so
// that every look at it in the audio call is answered when compiled.
constexpr YRoadLayout kStereoLayout{2, 2, 1, 1};

}  // namespace

float* YAudioPluginInterface::GrowBuffer(YArray<float, 0, YArrayAligned>& buffer, int32_t frames, bool clearNew) {
    if (buffer.GetCount() < frames) {
        const int32_t had = buffer.GetCount();
        buffer.SetCapacity(BufferCapacityFor(frames));
        buffer.SetCount(frames);
        if (clearNew) {
            std::fill(buffer.Data() + had, buffer.Data() + frames, 0.0f);
        }
    }
    return buffer.Data();
}

void YAudioPluginInterface::ReserveBlockBuffers(int32_t frames) {
    // A block maps channels onto these under its hold: a larger size frees
    // the old ones, so never while a block runs.
    std::optional<YPluginSetupLock> hold;
    if (plugin_ != nullptr) {
        hold.emplace(*plugin_, false);
    }
    GrowBuffer(silence_, frames, true);
    GrowBuffer(scratch_, frames, false);
}

void YAudioPluginInterface::MapBuffers(float** channels, int32_t hostChannels, int32_t busCount, bool isInput,
                                       int32_t frames) {
    MapBuffers(channels, hostChannels, busCount, isInput, frames, plugin_->GetRoadLayout().stride);
}

void YAudioPluginInterface::MapBuffers(float** channels, int32_t hostChannels, int32_t busCount, bool isInput,
                                       int32_t frames, int32_t stride, bool standIns) {
    if (hostChannels == 0 || channels == nullptr) {
        return;
    }
    const int32_t n = plugin_->GetChannelCount();
    if (hostChannels < 0 || hostChannels >= n) {
        // The usual block: the host gave every channel the plug-in serves,
        // and nothing below would change. Kept short, apart from the
        // mapping, so that it costs the block a few steps.
        const int32_t buses = YAudioPlugin::BusesInBlock(busCount, stride);
        const int32_t served = std::min(n, stride);
        // One stereo bus, most blocks of most hosts: two looks, no loop.
        if (buses == 1 && served == 2 && channels[0] != nullptr && channels[1] != nullptr) {
            return;
        }
        bool complete = true;
        for (int32_t b = 0; b < buses; ++b) {
            for (int32_t c = 0; c < served; ++c) {
                complete &= channels[b * stride + c] != nullptr;
            }
        }
        if (complete) {
            return;
        }
    }
    MapMissingBuffers(channels, hostChannels, busCount, isInput, frames, stride, standIns);
}

void YAudioPluginInterface::MapMissingBuffers(float** channels, int32_t hostChannels, int32_t busCount, bool isInput,
                                              int32_t frames, int32_t stride, bool standIns) {
    // Fetched only for a missing channel: most hosts give every pointer.
    float* stand = nullptr;
    const auto buffer = [&] {
        if (stand == nullptr && standIns) {
            stand = isInput ? GrowBuffer(silence_, frames, true) : GrowBuffer(scratch_, frames, false);
        }
        return stand;
    };
    const int32_t n = plugin_->GetChannelCount();
    const int32_t buses = YAudioPlugin::BusesInBlock(busCount, stride);
    const int32_t h = hostChannels;
    for (int32_t b = 0; b < buses; ++b) {
        float** bus = channels + b * stride;
        const int32_t served = std::min(n, stride);
        if (h > 0 && h < n) {
            if (bus[0] == nullptr) {
                std::fill(bus, bus + served, buffer());
                continue;
            }
            for (int32_t c = 1; c < std::min(h, served); ++c) {
                if (bus[c] == nullptr) {
                    bus[c] = bus[c - 1];
                }
            }
            if (h < served) {
                std::fill(bus + h, bus + served, buffer());
            }
            // A mono input feeds both channels of a stereo plug-in.
            if (isInput && h == 1 && n == 2) {
                bus[1] = bus[0];
            }
        } else if (n >= 2) {
            if (bus[0] == nullptr) {
                std::fill(bus, bus + served, buffer());
                continue;
            }
            for (int32_t c = 1; c < served; ++c) {
                if (bus[c] == nullptr) {
                    bus[c] = bus[c - 1];
                }
            }
        } else if (bus[0] == nullptr) {
            bus[0] = buffer();
        }
    }
}

void YAudioPluginInterface::GuardInputs(float** inputs, int32_t frames, const YRoadLayout& tables, bool standIns) {
    const int32_t stride = tables.stride;
    const int32_t buses = YAudioPlugin::BusesInBlock(tables.inputBuses, stride);
    const int32_t channels = std::min(LoadUntorn(inputChannels_), stride);
    // Only the first sample is looked at; a non-finite one counts as
    // oversized. The host's buffer is left as it is.
    const auto guard = [&](float*& channel) {
        if (channel != nullptr && !(std::fabs(channel[0]) <= YAudioPlugin::kSampleLimit)) {
            channel = standIns ? GrowBuffer(silence_, frames, true) : nullptr;
        }
    };
    if (buses == 1 && channels == 2) {
        guard(inputs[0]);
        guard(inputs[1]);
        return;
    }
    for (int32_t b = 0; b < buses; ++b) {
        for (int32_t c = 0; c < channels; ++c) {
            guard(inputs[b * stride + c]);
        }
    }
}

// In line in the audio call, its only caller: the asleep block, whose
// whole road is a few dozen steps beside the zeroing, makes one call fewer.
__attribute__((always_inline)) inline bool YAudioPluginInterface::StereoArraysChangeNothing(
    float* const* inputs, float* const* outputs) const {
    // The usual block of a stereo plug-in: one bus a side, every pointer
    // given, a host that is not mono on either side (a mono side is mapped
    // onto both channels) and first samples within the limit. Each step
    // would look and leave the arrays as they are; the looks here are the
    // same, done once.
    if (inputs == nullptr || plugin_->GetChannelCount() != 2 || LoadUntorn(inputChannels_) == 1 ||
        LoadUntorn(outputChannels_) == 1) {
        return false;
    }
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    return in0 != nullptr && in1 != nullptr && outputs[1] != nullptr &&
           std::fabs(in0[0]) <= YAudioPlugin::kSampleLimit && std::fabs(in1[0]) <= YAudioPlugin::kSampleLimit;
}

bool YAudioPluginInterface::BusArraysChangeNothing(float* const* inputs, float* const* outputs, int32_t stride) const {
    // A plug-in that serves every channel of the bus, a host that gives at
    // least as many a side (or does not say): the mapping would find every
    // pointer of the bus given and leave them, and the guard (which looks
    // at the host's channels, none while it does not say) first samples
    // within the limit. One pass looks at all three.
    const int32_t n = plugin_->GetChannelCount();
    const int32_t in = LoadUntorn(inputChannels_);
    const int32_t out = LoadUntorn(outputChannels_);
    if (inputs == nullptr || stride > YAudioPlugin::kMaxBlockPointers || n < stride || (in >= 0 && in < n) ||
        (out >= 0 && out < n)) {
        return false;
    }
    const bool guarded = in > 0;
    for (int32_t c = 0; c < stride; ++c) {
        const float* channel = inputs[c];
        if (channel == nullptr || outputs[c] == nullptr ||
            (guarded && !(std::fabs(channel[0]) <= YAudioPlugin::kSampleLimit))) {
            return false;
        }
    }
    return true;
}

void YAudioPluginInterface::ProcessAudio(float** inputs, float** outputs, int32_t frames) {
    if (plugin_ == nullptr) {
        return;
    }
    // The published word against the stereo layout's, without unpacking.
    if (plugin_->HasRoadLayout(kStereoLayout)) {
        RunAudioCall(inputs, outputs, frames, kStereoLayout, false);
    } else {
        ProcessAudio(inputs, outputs, frames, plugin_->GetRoadLayout());
    }
}

void YAudioPluginInterface::ProcessAudio(float** inputs, float** outputs, int32_t frames, const YRoadLayout& tables,
                                         bool held) {
    RunAudioCall(inputs, outputs, frames, tables, held);
}

__attribute__((always_inline)) inline void YAudioPluginInterface::RunAudioCall(float** inputs, float** outputs,
                                                                               int32_t frames,
                                                                               const YRoadLayout& tables, bool held) {
    // Denormals-are-zero, then flush-to-zero; the host's mode returns with
    // the scope.
    lh::platform::ScopedDenormalsOff denormals;
    try {
        if (outputs == nullptr || outputs[0] == nullptr || plugin_ == nullptr || frames <= 0) {
            return;
        }
        // Everything before the block locks goes by the tables' layout, the
        // one the arrays were filled from.
        const bool hasInputs = tables.inputBuses > 0 && inputs != nullptr;
        if (!MappingAndGuardChangeNothing(inputs, outputs, tables)) {
            MapAndProcessBlock(inputs, outputs, frames, tables, hasInputs);
            return;
        }
        playbackInfo_.CompensateLatency(reportedLatency_, plugin_->GetSampleRate());
        // A second entry of the lock inside a caller's that holds it would
        // not pass its gate and would take the sections' slower road
        // instead. Otherwise the block is ProcessBlock's, whose looks at the
        // outputs and the length were made above: one held block in line
        // serves both.
        const YPluginBlockLock lock(*plugin_, !held);
        if (!held && !lock.Acquired()) {
            plugin_->PassThroughBusy(hasInputs ? inputs : nullptr, outputs, frames, tables);
            return;
        }
        ProcessHeldBlock(*plugin_, hasInputs ? inputs : nullptr, outputs, frames, playbackInfo_, tables, true);
    } catch (const YException&) {
        // The host gets whatever the outputs hold.
    } catch (...) {
        // "SYSTEM EXCEPTION! " with "YAudioPluginInterface::ProcessAudio"
        // goes to the framework's log, which writes nothing.
    }
}

void YAudioPluginInterface::MapAndProcessBlock(float** inputs, float** outputs, int32_t frames,
                                               const YRoadLayout& tables, bool hasInputs) {
    // The silence and scratch buffers are the set-up's (a larger block size
    // grows them anew, freeing the old ones): channels go onto them only
    // while the block holds the plug-in, and the block inside runs under
    // that hold.
    YPluginBlockLock hold(*plugin_);
    const bool held = hold.Acquired();
    if (hasInputs) {
        MapBuffers(inputs, LoadUntorn(inputChannels_), tables.inputBuses, true, frames, tables.stride, held);
    }
    MapBuffers(outputs, LoadUntorn(outputChannels_), tables.outputBuses, false, frames, tables.stride, held);
    if (hasInputs) {
        GuardInputs(inputs, frames, tables, held);
    }
    playbackInfo_.CompensateLatency(reportedLatency_, plugin_->GetSampleRate());
    if (held) {
        // Under the hold taken above: the block takes it once.
        ProcessHeldBlock(*plugin_, hasInputs ? inputs : nullptr, outputs, frames, playbackInfo_, tables, true);
    } else {
        // A missing input passes silence through, a missing output is
        // left out: as the buffers would have given.
        plugin_->PassThroughBusy(hasInputs ? inputs : nullptr, outputs, frames, tables);
    }
}

void YAudioPluginInterface::ProcessBlock(YAudioPlugin* plugin, float** inputs, float** outputs, int32_t frames,
                                         const YPlaybackInfo& transport) {
    ProcessBlock(plugin, inputs, outputs, frames, transport, plugin->GetRoadLayout());
}

void YAudioPluginInterface::ProcessBlock(YAudioPlugin* plugin, float** inputs, float** outputs, int32_t frames,
                                         const YPlaybackInfo& transport, const YRoadLayout& tables) {
    if (outputs == nullptr || outputs[0] == nullptr || frames <= 0) {
        return;
    }
    const YPluginBlockLock lock(*plugin);
    ProcessLockedBlock(lock, plugin, inputs, outputs, frames, transport, tables);
}

void YAudioPluginInterface::ProcessCheckedChildBlock(const YPluginBlockLock& lock, YAudioPlugin* plugin, float** inputs,
                                                     float** outputs, int32_t frames, const YRoadLayout& tables,
                                                     const YAudioPlugin& host) {
    const int64_t expressBefore = plugin->expressBlocks_;
    if (lock.Acquired()) {
        // Planned again once the block is through: one that throws out of
        // the module has taken the word down but may not have seen what it
        // told of, and the next block checks everything.
        plugin->express_.upkept = 0;
    }
    ProcessLockedBlock(lock, plugin, inputs, outputs, frames, host.GetPlaybackInfo(), tables);
    if (lock.Acquired()) {
        plugin->PlanUpkeptBlock(expressBefore, frames);
    }
}

__attribute__((always_inline)) inline void YAudioPluginInterface::ProcessLockedBlock(
    const YPluginBlockLock& lock, YAudioPlugin* plugin, float** inputs, float** outputs, int32_t frames,
    const YPlaybackInfo& transport, const YRoadLayout& tables) {
    // The sleep state and the layout are the set-up's too, so they are read
    // and written only with the block locks held; a set-up holding the
    // plug-in gets the plain input meanwhile.
    if (!lock.Acquired()) {
        plugin->PassThroughBusy(inputs, outputs, frames, tables);
        return;
    }
    if ((plugin->audioStateLeft_ | plugin->valuesLeft_ | plugin->rampsLeft_) != 0) {
        // A host's bypass stopped this child while its own set-up held it,
        // through every walk of the stopped blocks and the first block back
        // (a modular host's module, a multiband band): emptied before it
        // sounds again, or it would come back on what it held before the
        // bypass; the points sent for the stopped blocks taken, or they
        // would ramp in a bypass late; and its ramps start at its items'
        // values, or they would glide from the values before the bypass.
        if (plugin->audioStateLeft_ != 0) plugin->ClearTreeAudioState();
        if (plugin->valuesLeft_ != 0) plugin->TakeStoppedBlockValues();
        if (plugin->rampsLeft_ != 0) plugin->StartTreeRampsAtValues();
    }
    ProcessHeldBlock(*plugin, inputs, outputs, frames, transport, tables, false);
}

// In line in its three callers: every block, and every child block inside
// a host, goes through one of them.
__attribute__((always_inline)) inline void YAudioPluginInterface::ProcessHeldBlock(YAudioPlugin& p, float** inputs,
                                                                                   float** outputs, int32_t frames,
                                                                                   const YPlaybackInfo& transport,
                                                                                   const YRoadLayout& tables,
                                                                                   bool top) {
    ++p.begunBlocks_;
    // A block whose arrays were filled for the layout before a set-up that
    // has since finished passes its input through: they may be shorter
    // than the new layout's.
    if (!p.HasRoadLayout(tables)) {
        p.PassThroughBusy(inputs, outputs, frames, tables);
        return;
    }
    const int32_t stride = std::max(p.busStride_, 1);
    bool maySleep;
    if (p.asleep_ != 0) {
        // Host values kept while another thread held the plug-in land here as
        // in a processed block (from the first sample, under this block's
        // hold), so neither the plug-in's state nor a save waits for sound;
        // like a host change in a silent block, they do not wake it.
        p.ApplyDeferredHostValues();
        // The express road reads whether it may sleep for itself, after the
        // values as the rest of the block does: handed on, the value went
        // through memory, and its reload for the call stalled on the store.
        if (p.RunExpressAsleep(inputs, outputs, frames, transport, top)) {
            return;
        }
        maySleep = p.MaySleep();
    } else {
        maySleep = p.MaySleep();
        if (p.RunExpressBlock(inputs, outputs, frames, transport, top)) {
            FinishProcessedBlock(p, inputs, outputs, frames, maySleep);
            return;
        }
    }
    const int64_t steadyBefore = p.steadyBlocks_;
    if (maySleep && p.asleep_ != 0) {
        const bool events = p.GetScheduledMIDICount() > 0;
        const int32_t inBuses = inputs != nullptr ? YAudioPlugin::BusesInBlock(p.GetInputBusCount(), stride) : 0;
        const int32_t outBuses = YAudioPlugin::BusesInBlock(p.GetOutputBusCount(), stride);
        bool skipped = false;
        // The arrays are the channel lists: the asleep express road may run
        // the next such block on them.
        bool lists = false;
        if (p.activeChannels_ >= stride && (inBuses == outBuses || inBuses == 0)) {
            // Every channel of every bus is one the block serves, so the
            // arrays are the lists themselves: the silence test and the
            // zeroing skip missing channels, and a channel listed twice
            // is only tested or zeroed twice.
            skipped = p.SkipBlockWhileAsleep(inputs, inBuses * stride, outputs, outBuses * stride, frames, events);
            lists = true;
        } else {
            const ChannelList in(inputs, p.GetInputBusCount(), stride, HeardChannelsPerBus(p, stride));
            const ChannelList out(outputs, p.GetOutputBusCount(), stride, std::max(stride, p.activeChannels_));
            skipped = p.SkipBlockWhileAsleep(in.channels, in.count, out.channels, out.count, frames, events);
            // One bus a side whose every entry was listed (fewer channels
            // processed than the bus holds, the rest passed around them).
            lists = inBuses == 1 && outBuses == 1 && in.count == stride && out.count == stride;
        }
        if (skipped) {
            p.RunSleepingBlock(frames, transport);
            p.CountDownLatencyRecheck(frames);
            // Any other skipped block ends the plan.
            p.PlanExpressAsleep(frames, lists ? inputs : nullptr, inBuses * stride, outBuses * stride, transport);
            return;
        }
    }
    if (p.asleep_ != 0) {
        p.sleepMonitor_.Wake(p.asleep_, p.sampleRate_);
    }

    p.ProcessFrame(inputs, outputs, frames, transport);
    FinishProcessedBlock(p, inputs, outputs, frames, maySleep);
    p.PlanExpress(frames, steadyBefore, transport);
}

int32_t YAudioPluginInterface::HeardChannelsPerBus(const YAudioPlugin& p, int32_t stride) {
    return std::max(std::min(p.activeChannels_, stride), std::min(p.channels_, stride));
}

void YAudioPluginInterface::ZeroFadedOutputTails(YAudioPlugin& p, float** outputs, int32_t frames) {
    // A channel quiet from the last block's end may hold a tail fading
    // through the rest of float's range.
    const ChannelList out(outputs, p.GetOutputBusCount(), std::max(p.busStride_, 1), p.activeChannels_);
    p.quietOutputEnds_ = YSleepMonitor::ZeroFadedTails(out.channels, out.count, frames, p.quietOutputEnds_);
}

void YAudioPluginInterface::UpdateSleepOnSilentBlock(YAudioPlugin& p, float** inputs, float** outputs, int32_t frames) {
    const int32_t stride = std::max(p.busStride_, 1);
    const int32_t heard = HeardChannelsPerBus(p, stride);
    const ChannelList in(inputs, p.GetInputBusCount(), stride, heard);
    const ChannelList out(outputs, p.GetOutputBusCount(), stride, heard);
    p.UpdateSleepOnSilence(in.channels, in.count, out.channels, out.count, frames);
}
