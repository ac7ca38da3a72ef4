// The AAX render call (transport, MIDI in, channel pointers, MIDI out) and
// the adapter's requests that reach the host's view container: gestures
// and editor sizes.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/errors/YException.h"
#include "gui/controls/YControl.h"
#include "hosts/aax/YAAXGUI.h"
#include "hosts/aax/YAudioPluginAAXAdapter.h"
#include "hosts/common/YHostParameters.h"
#include "hosts/common/YHostRoad.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YMIDIRoom.h"

namespace aax = lh::aax;

// Walks the half-open range from first to last; a null first or an empty range runs nothing. The
// guard sits inside the loop, around a single adapter's call, so a failure in one instance leaves
// the loop free to go on to the next context.
void YAAXProcessCallback(void* const* first, void* const* last) {
    for (void* const* at = first; at != nullptr && at < last; ++at) {
        const auto* context = static_cast<const YAAXInstanceContext*>(*at);
        // An entry is skipped, not treated as an error, when it has no context, no private data or
        // no adapter in the first private word. privateData must be tested before its first word
        // is read.
        if (context == nullptr || context->privateData == nullptr) {
            continue;
        }
        auto* adapter = static_cast<YAudioPluginAAXAdapter*>(context->privateData[0]);
        if (adapter == nullptr) {
            continue;
        }
        GuardedCall("YAudioPluginAAXAdapter::YAAXProcessCallback", [&] { adapter->Process(*context); });
    }
}

// One block in a fixed order: transport, incoming MIDI, channel pointers, the plug-in's block,
// outgoing MIDI. Position and events have to be in place before RunHostBlock, and the queue is
// emptied after it, so packets the plug-in generates during the block leave in the same call.
void YAudioPluginAAXAdapter::Process(const YAAXInstanceContext& context) {
    GuardedCall("YAudioPluginAAXAdapter::Process", [&] {
        // An empty block returns before anything is touched: no transport query, no incoming
        // events scheduled, and queued outgoing packets stay for a later call.
        if (context.bufferLength == nullptr || *context.bufferLength <= 0) {
            return;
        }
        const int32_t frames = *context.bufferLength;
        YAudioPlugin& plugin = *GetPlugin();
        GetPlaybackInfo();
        if (context.midiIn != nullptr && lh::hosts::PluginReceivesMIDI(plugin)) {
            if (const aax::MIDIStream* stream = context.midiIn->GetNodeBuffer();
                stream != nullptr && stream->packets != nullptr) {
                for (uint32_t i = 0; i < stream->count; ++i) {
                    const aax::MIDIPacket& packet = stream->packets[i];
                    // The packet's timestamp is passed on as the event's offset, without a check
                    // against the block length here.
                    plugin.ScheduleMIDIEvent(int32_t(packet.timestamp), packet.data);
                }
            }
        }
        const int32_t k = plugin.GetChannelCount();
        const int32_t outputBuses = plugin.GetOutputBusCount();
        // Both pointer arrays live on the stack with kMaxPointers = 128 entries, laid out as bus *
        // k + channel. This test keeps each index below that size: 64 channels still fit two input
        // buses (128), and 2 channels allow up to 64 output buses. A return here leaves the
        // outgoing queue untouched.
        if (k <= 0 || k * kMappedBuses > kMaxPointers || k * outputBuses > kMaxPointers) {
            return;
        }
        float* inputs[kMaxPointers];
        float* outputs[kMaxPointers];
        // MapInputs and the output loops may fill just part of the arrays, so every entry is
        // cleared first; otherwise unmapped channels would carry indeterminate stack values.
        lh::hosts::ClearBlockPointers(inputs, kMaxPointers);
        lh::hosts::ClearBlockPointers(outputs, kMaxPointers);
        MapInputs(context, inputs, k);
        if (context.outputs != nullptr) {
            // The main stem first, then the stereo auxiliary stems in bus
            // order, each within the host's array.
            const int32_t main = hostOutputChannels_ < k ? hostOutputChannels_ : k;
            for (int32_t c = 0; c < main; ++c) {
                outputs[c] = context.outputs[c];
            }
            constexpr int32_t kAuxChannels = 2;
            for (int32_t b = 1; b < outputBuses; ++b) {
                for (int32_t c = 0; c < kAuxChannels && c < k; ++c) {
                    // The host's array steps by two channels per auxiliary stem, while the
                    // plug-in's layout steps by k per bus. With a mono main stem and k = 1, bus 2
                    // takes outputs[2] from host entry 1 + 1 * 2 + 0 = 3; entry 2, the second
                    // channel of the first auxiliary stem, is passed over.
                    outputs[b * k + c] = context.outputs[hostOutputChannels_ + (b - 1) * kAuxChannels + c];
                }
            }
        }
        lh::hosts::RunHostBlock(*this, inputs, outputs, frames);
        if (context.midiOut != nullptr && lh::hosts::PluginSendsMIDI(plugin)) {
            SendOutgoingMIDI(context.midiOut);
        }
    });
}

// Fills pointers in the layout bus * k + channel, where k is the plug-in's channel count per bus.
// Entries that have no host channel keep the cleared value Process gave them.
void YAudioPluginAAXAdapter::MapInputs(const YAAXInstanceContext& context, float** pointers, int32_t k) {
    const int32_t busCount = GetPlugin()->GetInputBusCount();
    const int32_t buses = busCount < kMappedBuses ? busCount : kMappedBuses;
    const int32_t h = hostInputChannels_;
    if (buses < 1 || context.inputs == nullptr || h < 1) {
        return;
    }
    // The smaller count wins: with one host channel and k = 2, just pointers[0] is set; with more
    // host channels than k, the extra ones are ignored.
    for (int32_t c = 0; c < h && c < k; ++c) {
        pointers[c] = context.inputs[c];
    }
    // The side-chain stem follows the main channels in the host's array and
    // has channels of its own: its count, not the main input's, bounds the
    // read, and a mono stem feeds every channel of the second bus.
    if (buses < 2 || context.sideChainIndex == nullptr) {
        return;
    }
    const int32_t index = *context.sideChainIndex;
    const int32_t hostArray = h + aax::kSideChainChannels;
    // Comes down to accepting an index from 0 to h: with h = 2, index 2 passes and 3 is refused. A
    // refusal leaves the second bus unmapped but keeps the main channels already set.
    if (index < 0 || index + aax::kSideChainChannels > hostArray) {
        return;
    }
    for (int32_t c = 0; c < k; ++c) {
        pointers[k + c] = context.inputs[index + c % aax::kSideChainChannels];
    }
}

// Queues one packet for SendOutgoingMIDI. The first callback fills the slot in place; the second
// tells the ring whether the event is a release, which decides if it may use the reserved slots,
// 1024 / 16 = 64 of them. bytes must hold at least as many bytes as packet.data, since the whole
// array is copied.
void YAudioPluginAAXAdapter::GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) {
    midiOut_.Append(
        [&](aax::MIDIPacket& packet) {
            // The timestamp is unsigned, so a negative offset is raised to 0; unclamped, -1 would
            // become 4294967295.
            packet.timestamp = uint32_t(offset < 0 ? 0 : offset);
            packet.length = 4;
            std::memcpy(packet.data, bytes, sizeof(packet.data));
            packet.immediate = 0;
        },
        [bytes] { return lh::midi::IsRelease(bytes); });
}

void YAudioPluginAAXAdapter::SendOutgoingMIDI(aax::IMIDINode* node) {
    midiOut_.TakeAll([node](aax::MIDIPacket& packet) { node->PostMIDIPacket(&packet); });
}

void YAudioPluginAAXAdapter::GetPlaybackInfo() {
    YPlaybackInfo& info = PlaybackInfo();
    // Resetting first keeps the previous block's position and flags from surviving when the
    // transport is absent or a query fails.
    info.Reset();
    aax::ITransport* transport = services_.transport;
    if (transport == nullptr) {
        return;
    }
    GuardedCall("YAudioPluginAAXAdapter::GetPlaybackInfo", [&] {
        const double ticksPerQuarter = double(aax::kTicksPerQuarterNote);
        int64_t location = 0;
        if (transport->GetCurrentNativeSampleLocation(&location) == aax::kSuccess) {
            info.samplePosition = location;
        }
        double tempo = -1.0;
        if (transport->GetCurrentTempo(&tempo) == aax::kSuccess) {
            info.tempo = tempo;
        }
        int64_t ticks = 0;
        const bool hasPosition = transport->GetCurrentTickPosition(&ticks) == aax::kSuccess;
        if (hasPosition) {
            info.ppqPosition = double(ticks) / ticksPerQuarter;
            info.flags |= YPlaybackInfo::kPositionValid;
        }
        int32_t numerator = 4;
        int32_t denominator = 4;
        transport->GetCurrentMeter(&numerator, &denominator);
        // The query's result is not tested: 4/4 stands if the host writes nothing, and a value
        // below 1 in either half replaces both. This must come before BarStartOf, which works from
        // the stored meter.
        if (numerator < 1 || denominator < 1) {
            numerator = 4;
            denominator = 4;
        }
        info.numerator = numerator;
        info.denominator = denominator;
        if (hasPosition) {
            // Bars of num x 4 / den quarter notes: 6/8 bars are three long.
            info.barStartPosition = info.BarStartOf(info.ppqPosition);
        }
        bool looping = false;
        int64_t loopStart = 0;
        int64_t loopEnd = 0;
        if (transport->GetCurrentLoopPosition(&looping, &loopStart, &loopEnd) == aax::kSuccess && looping) {
            info.cycleStart = double(loopStart) / ticksPerQuarter;
            info.cycleEnd = double(loopEnd) / ticksPerQuarter;
        }
        bool playing = false;
        if (transport->IsTransportPlaying(&playing) == aax::kSuccess && playing) {
            info.flags |= YPlaybackInfo::kPlaying;
        }
    });
}

// --- requests toward the view container ------------------------------------------------------

YControl* YAudioPluginAAXAdapter::GetEditorControl() const {
    return editor_ != nullptr ? editor_->GetEditorControl() : nullptr;
}

// Turns a gesture into a mouse call on the host's container, then hands it to the base class.
// Without a container or editor control, or with an index outside the host parameters, neither
// happens; a kind outside 0 to 5 skips just the container.
void YAudioPluginAAXAdapter::TouchAutomation(int32_t index, const YParameterGesturePayload& gesture) {
    GuardedCall("YAudioPluginAAXAdapter::TouchAutomation", [&] {
        aax::IViewContainer* container = gui_ != nullptr ? gui_->GetViewContainer() : nullptr;
        if (container == nullptr || GetEditorControl() == nullptr) {
            return;
        }
        if (index < 0 || index >= lh::hosts::WaitForHostParameterCount(*GetPlugin())) {
            return;
        }
        const int32_t kind = gesture.kind;
        if (kind >= 0 && kind <= 5) {
            uint32_t modifiers = 0;
            container->GetModifiers(&modifiers);
            // Kinds 1, 2, 4 and 5 are the buttons other than the left.
            if (kind % 3 != 0) {
                modifiers |= aax::kModifierControl;
            }
            char id[kIdBytes];
            // The identifier is the index in decimal, the form ParseIndex reads back; at most 11
            // characters and the zero, well within the buffer.
            std::snprintf(id, sizeof(id), "%d", index);
            if (kind < 3) {
                container->HandleParameterMouseDown(id, modifiers);
            } else {
                container->HandleParameterMouseUp(id, modifiers);
            }
        }
        YAudioPluginInterface::TouchAutomation(index, gesture);
    });
}

bool YAudioPluginAAXAdapter::ChangeEditorSize(int32_t width, int32_t height) {
    aax::IViewContainer* container = gui_ != nullptr ? gui_->GetViewContainer() : nullptr;
    if (container == nullptr || GetEditorControl() == nullptr) {
        return false;
    }
    std::atomic<int32_t>& guard = EditorResizeGuard();
    int32_t expected = 0;
    // A request arriving while another is still inside SetViewSize, such as one caused by the
    // resize itself, is refused at once instead of nesting. The flag is lowered again after the
    // guarded call, whether or not the host accepted the size.
    if (!guard.compare_exchange_strong(expected, 1)) {
        return false;
    }
    const bool accepted = GuardedCall("YAudioPluginAAXAdapter::ChangeEditorSize", false, [&] {
        aax::Point size;
        size.vert = float(height);
        size.horz = float(width);
        return container->SetViewSize(size) == aax::kSuccess;
    });
    guard.store(0);
    return accepted;
}
