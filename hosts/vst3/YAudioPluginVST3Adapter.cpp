// The VST3 adapter's object: its faces, construction, initialize, buses,
// state, and processing set-up with the restart guard.
#include "hosts/vst3/YAudioPluginVST3Adapter.h"

#include <bit>

#include "core/errors/YException.h"
#include "hosts/common/YHostRoad.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/core/YAudioPlugin.h"

namespace vst = lh::vst3;

void CopyToString128(const YString& text, vst::String128 out) {
    const int32_t length =
        text.Length() < YAudioPluginVST3Adapter::kTextLimit ? text.Length() : YAudioPluginVST3Adapter::kTextLimit;
    for (int32_t i = 0; i < length; ++i) {
        out[i] = text.CharAt(i);
    }
    out[length] = 0;
}

template <class Call>
void YAudioPluginVST3Adapter::TakeTurn(Call&& call) {
    YScopedLock turn(turnLock_);
    // Counted until the plug-in is let go: a latency change reported
    // meanwhile stays pending for the caller to send once nothing is held.
    struct Counted {
        std::atomic<int32_t>& turns;
        explicit Counted(std::atomic<int32_t>& t) : turns(t) { turns.fetch_add(1); }
        ~Counted() { turns.fetch_sub(1); }
    } counted(turnsHeld_);
    YPluginSetupLock hold(*GetPlugin());
    ConfigureIfOwed();
    call();
    channelCount_.store(GetPlugin()->GetChannelCount(), std::memory_order_relaxed);
}

// --- construction -----------------------------------------------------------------------

YAudioPluginVST3Adapter::YAudioPluginVST3Adapter(YAudioPlugin* plugin) {
    AdapterText(0) = YString::Literal("VST3");
    AttachPlugin(plugin, plugin->GetCreateInfo().typeName);
}

YAudioPluginVST3Adapter::~YAudioPluginVST3Adapter() {
    if (componentHandler_ != nullptr) {
        componentHandler_->release();
    }
    if (hostContext_ != nullptr) {
        hostContext_->release();
    }
}

// --- faces ---------------------------------------------------------------------------------

vst::tresult YAudioPluginVST3Adapter::queryInterface(const vst::TUID iid, void** obj) {
    if (obj == nullptr) {
        return vst::kInvalidArgument;
    }
    *obj = nullptr;
    void* face = nullptr;
    if (vst::IComponent::kIid.Matches(iid) || vst::IPluginBase::kIid.Matches(iid)) {
        face = static_cast<vst::IComponent*>(this);
    } else if (vst::IAudioProcessor::kIid.Matches(iid) || vst::FUnknown::kIid.Matches(iid)) {
        face = static_cast<vst::IAudioProcessor*>(this);
    } else if (vst::IEditController::kIid.Matches(iid)) {
        face = static_cast<vst::IEditController*>(this);
    } else if (vst::IEditController2::kIid.Matches(iid)) {
        face = static_cast<vst::IEditController2*>(this);
    } else if (vst::IMidiMapping::kIid.Matches(iid)) {
        face = static_cast<vst::IMidiMapping*>(this);
    } else if (vst::IUnitInfo::kIid.Matches(iid)) {
        face = static_cast<vst::IUnitInfo*>(this);
    } else if (vst::IInfoListener::kIid.Matches(iid)) {
        face = static_cast<vst::IInfoListener*>(this);
    }
    // Everything else, the connection point included, is refused: the
    // controller lives in this object, so there is nothing to connect.
    if (face == nullptr) {
        return vst::kNoInterface;
    }
    addRef();
    *obj = face;
    return vst::kResultOk;
}

uint32_t YAudioPluginVST3Adapter::addRef() { return references_.fetch_add(1) + 1; }

uint32_t YAudioPluginVST3Adapter::release() {
    const uint32_t left = references_.fetch_sub(1) - 1;
    if (left == 0) {
        GuardedCall("YAudioPluginVST3Adapter::release", [&] { delete this; });
    }
    return left;
}

// --- initialize and terminate ----------------------------------------------------------------

vst::tresult YAudioPluginVST3Adapter::initialize(vst::FUnknown* context) {
    // A second initialize (older hosts send one to the controller face)
    // finds the set-up done and changes nothing.
    if (hostContext_ != nullptr) {
        return vst::kResultOk;
    }
    if (context == nullptr) {
        return vst::kInvalidArgument;
    }
    hostContext_ = context;
    hostContext_->addRef();
    const bool done = GuardedCall("YAudioPluginVST3Adapter::initialize", [&] {
        vst::IHostApplication* application = nullptr;
        if (context->queryInterface(vst::IHostApplication::kIid.bytes, reinterpret_cast<void**>(&application)) ==
                vst::kResultOk &&
            application != nullptr) {
            vst::String128 name = {};
            if (application->getName(name) == vst::kResultOk) {
                name[127] = 0;
                SetHostName(YString::FromUtf16(name));
            }
            application->release();
        }
        inputArrangement_ = kStereo;
        outputArrangement_ = kStereo;
        SetChannelCounts(2, 2);
        BuildAudioBuses();
        YAudioPlugin& plugin = *GetPlugin();
        eventInputs_.Clear();
        eventOutputs_.Clear();
        const auto eventBus = [](const char* name, vst::BusDirection dir) {
            Bus bus;
            bus.name = YString::Literal(name);
            bus.mediaType = vst::kEvent;
            bus.direction = dir;
            bus.channelCount = kMidiChannels;
            return bus;
        };
        if (lh::hosts::PluginReceivesMIDI(plugin)) {
            eventInputs_.Append(eventBus("Midi In", vst::kInput));
        }
        if (lh::hosts::PluginSendsMIDI(plugin)) {
            eventOutputs_.Append(eventBus("Midi Out", vst::kOutput));
        }
        AddParameters();
        Configure(false);
        channelCount_.store(plugin.GetChannelCount(), std::memory_order_relaxed);
    });
    DetectHost();
    // A failed set-up leaves the host nothing it could use: it hears so,
    // and may try again.
    if (!done) {
        hostContext_->release();
        hostContext_ = nullptr;
        return vst::kResultFalse;
    }
    FlushPendingRestarts();
    return vst::kResultOk;
}

vst::tresult YAudioPluginVST3Adapter::terminate() {
    if (componentHandler_ != nullptr) {
        componentHandler_->release();
        componentHandler_ = nullptr;
    }
    if (hostContext_ != nullptr) {
        hostContext_->release();
        hostContext_ = nullptr;
    }
    return vst::kResultOk;
}

vst::tresult YAudioPluginVST3Adapter::getControllerClassId(vst::TUID) { return vst::kNotImplemented; }
vst::tresult YAudioPluginVST3Adapter::setIoMode(vst::IoMode) { return vst::kNotImplemented; }
vst::tresult YAudioPluginVST3Adapter::getRoutingInfo(vst::RoutingInfo&, vst::RoutingInfo&) {
    return vst::kNotImplemented;
}

// --- buses -----------------------------------------------------------------------------------

YArray<YAudioPluginVST3Adapter::Bus>* YAudioPluginVST3Adapter::BusList(vst::MediaType type, vst::BusDirection dir) {
    if (type == vst::kAudio) {
        return dir == vst::kInput ? &audioInputs_ : dir == vst::kOutput ? &audioOutputs_ : nullptr;
    }
    if (type == vst::kEvent) {
        return dir == vst::kInput ? &eventInputs_ : dir == vst::kOutput ? &eventOutputs_ : nullptr;
    }
    return nullptr;
}

void YAudioPluginVST3Adapter::BuildAudioBuses() {
    YAudioPlugin& plugin = *GetPlugin();
    audioInputs_.Clear();
    audioOutputs_.Clear();
    const auto audioBus = [](const YString& name, vst::BusDirection dir, vst::BusType type,
                             vst::SpeakerArrangement arrangement) {
        Bus bus;
        bus.name = name;
        bus.direction = dir;
        bus.busType = type;
        bus.arrangement = arrangement;
        bus.channelCount = std::popcount(arrangement);
        return bus;
    };
    for (int32_t b = 0; b < plugin.GetInputBusCount(); ++b) {
        audioInputs_.Append(
            audioBus(plugin.GetInputBusName(b), vst::kInput, b == 1 ? vst::kAux : vst::kMain, inputArrangement_));
    }
    for (int32_t b = 0; b < plugin.GetOutputBusCount(); ++b) {
        audioOutputs_.Append(audioBus(plugin.GetOutputBusName(b), vst::kOutput, vst::kMain, outputArrangement_));
    }
}

int32_t YAudioPluginVST3Adapter::getBusCount(vst::MediaType type, vst::BusDirection dir) {
    const YArray<Bus>* list = BusList(type, dir);
    return list != nullptr ? list->GetCount() : 0;
}

vst::tresult YAudioPluginVST3Adapter::getBusInfo(vst::MediaType type, vst::BusDirection dir, int32_t index,
                                                 vst::BusInfo& info) {
    const YArray<Bus>* list = BusList(type, dir);
    if (list == nullptr || index < 0 || index >= list->GetCount()) {
        return vst::kResultFalse;
    }
    const Bus& bus = (*list)[index];
    info.mediaType = type;
    info.direction = dir;
    info.channelCount = bus.channelCount;
    CopyToString128(bus.name, info.name);
    info.busType = bus.busType;
    info.flags = bus.flags;
    return vst::kResultOk;
}

vst::tresult YAudioPluginVST3Adapter::activateBus(vst::MediaType type, vst::BusDirection dir, int32_t index,
                                                  vst::TBool state) {
    YArray<Bus>* list = BusList(type, dir);
    if (list == nullptr || index < 0 || index >= list->GetCount()) {
        return vst::kResultFalse;
    }
    (*list)[index].active = state != 0;
    return vst::kResultOk;
}

vst::tresult YAudioPluginVST3Adapter::setBusArrangements(vst::SpeakerArrangement* inputs, int32_t numIns,
                                                         vst::SpeakerArrangement* outputs, int32_t numOuts) {
    return GuardedCall("YAudioPluginVST3Adapter::setBusArrangements", vst::kResultFalse, [&] {
        if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) {
            return vst::kResultFalse;
        }
        struct Range {
            int32_t largest = 0;
            int32_t smallest = 0x7FFFFFFF;
        };
        const auto range = [](const vst::SpeakerArrangement* list, int32_t count) {
            Range r;
            for (int32_t i = 0; i < count; ++i) {
                const int32_t channels = std::popcount(list[i]);
                r.largest = channels > r.largest ? channels : r.largest;
                r.smallest = channels < r.smallest ? channels : r.smallest;
            }
            return r;
        };
        YAudioPlugin& plugin = *GetPlugin();
        const Range in = range(inputs, numIns);
        const Range out = range(outputs, numOuts);
        const int32_t allowed = plugin.GetChannelCount();
        if (in.largest > allowed || (plugin.GetInputBusCount() > 0 && in.smallest <= 0) || out.largest > allowed ||
            out.smallest <= 0) {
            return vst::kResultFalse;
        }
        const auto give = [](YArray<Bus>& buses, const vst::SpeakerArrangement* list, int32_t count) {
            for (int32_t i = 0; i < buses.GetCount() && i < count; ++i) {
                buses[i].arrangement = list[i];
                buses[i].channelCount = std::popcount(list[i]);
            }
        };
        TakeTurn([&] {
            if (numIns > 0) {
                inputArrangement_ = inputs[0];
            }
            if (numOuts > 0) {
                outputArrangement_ = outputs[0];
            }
            BuildAudioBuses();
            SetChannelCounts(in.largest, out.largest);
            // Applied by the next activation (or owed, see setProcessing).
            configured_.store(false);
            give(audioInputs_, inputs, numIns);
            give(audioOutputs_, outputs, numOuts);
        });
        FlushPendingRestarts();
        return vst::kResultOk;
    });
}

vst::tresult YAudioPluginVST3Adapter::getBusArrangement(vst::BusDirection dir, int32_t index,
                                                        vst::SpeakerArrangement& arrangement) {
    const YArray<Bus>* list = BusList(vst::kAudio, dir);
    if (list == nullptr || index < 0 || index >= list->GetCount()) {
        return vst::kResultFalse;
    }
    arrangement = (*list)[index].arrangement;
    return vst::kResultOk;
}

// --- state -----------------------------------------------------------------------------------

vst::tresult YAudioPluginVST3Adapter::setState(vst::IBStream* state) {
    return GuardedCall("YAudioPluginVST3Adapter::setState", vst::kInternalError, [&] {
        if (state == nullptr) {
            return vst::kInvalidArgument;
        }
        YMemoryStream bytes;
        uint8_t piece[kStateReadPiece];
        // A read that fails or brings nothing ends the state; one that
        // would pass the cap refuses it before more is kept.
        for (;;) {
            int32_t read = 0;
            if (state->read(piece, kStateReadPiece, &read) != vst::kResultOk || read <= 0) {
                break;
            }
            if (read > kStateReadPiece || bytes.GetSize() + read > kMaxStateBytes) {
                return vst::kInternalError;
            }
            bytes.Write(piece, read);
        }
        bool loaded = false;
        TakeTurn([&] {
            loaded = lh::hosts::LoadHostChunk(*GetPlugin(), bytes.GetData(), bytes.GetSize());
            RefreshCache(true);
        });
        // A latency change the load made goes now that nothing is held.
        FlushPendingRestarts();
        return loaded ? vst::kResultOk : vst::kInternalError;
    });
}

vst::tresult YAudioPluginVST3Adapter::getState(vst::IBStream* state) {
    return GuardedCall("YAudioPluginVST3Adapter::getState", vst::kInternalError, [&] {
        if (state == nullptr) {
            return vst::kInvalidArgument;
        }
        YMemoryStream bytes;
        lh::hosts::SaveHostChunk(*GetPlugin(), bytes);
        int32_t written = 0;
        return state->write(const_cast<uint8_t*>(bytes.GetData()), int32_t(bytes.GetSize()), &written);
    });
}

vst::tresult YAudioPluginVST3Adapter::setComponentState(vst::IBStream*) { return vst::kNotImplemented; }

// --- set-up, activation and latency --------------------------------------------------------------

vst::tresult YAudioPluginVST3Adapter::canProcessSampleSize(int32_t symbolicSampleSize) {
    return symbolicSampleSize == vst::kSample32 ? vst::kResultOk : vst::kResultFalse;
}

uint32_t YAudioPluginVST3Adapter::getLatencySamples() { return uint32_t(GetPlugin()->GetTotalLatency()); }

uint32_t YAudioPluginVST3Adapter::getTailSamples() {
    const int32_t tail = GetPlugin()->GetTotalTailSize();
    return tail < 0 ? 0xFFFFFFFFu : uint32_t(tail);
}

vst::tresult YAudioPluginVST3Adapter::setupProcessing(vst::ProcessSetup& setup) {
    if (static_cast<vst::IAudioProcessor*>(this)->canProcessSampleSize(setup.symbolicSampleSize) != vst::kResultOk) {
        return vst::kResultFalse;
    }
    GuardedCall("YAudioPluginVST3Adapter::setupProcessing", [&] {
        TakeTurn([&] {
            // The process mode is taken even with a rate left out, and set
            // up, since children and the oversampling follow the flag only
            // through a set-up.
            const bool modeChanged = SetOffline(setup.processMode == vst::kOffline);
            const bool usable = IsUsableSampleRate(setup.sampleRate);
            if (usable) {
                SetSampleRate(setup.sampleRate);
                ReserveBlockBuffers(setup.maxSamplesPerBlock);
            }
            if (usable || modeChanged) {
                Configure(false);
            }
        });
    });
    FlushPendingRestarts();
    // A rate not finite or past the largest is refused to the host; one at
    // or below the smallest has long been answered as taken (and left out),
    // which hosts may rely on.
    const bool refused = !IsUsableSampleRate(setup.sampleRate) && !(setup.sampleRate <= kMinSampleRate);
    return refused ? vst::kResultFalse : vst::kResultOk;
}

bool YAudioPluginVST3Adapter::TakeRestartGuard() {
    int32_t expected = 0;
    return restartGuard_.compare_exchange_strong(expected, 1);
}

void YAudioPluginVST3Adapter::ReleaseRestartGuard() {
    int32_t expected = 1;
    restartGuard_.compare_exchange_strong(expected, 0);
}

void YAudioPluginVST3Adapter::Configure(bool onlyIfChanged) {
    ApplyConfiguration(onlyIfChanged);
    configured_.store(true);
    configurationOwed_.store(false);
}

void YAudioPluginVST3Adapter::ConfigureIfOwed() {
    if (!configurationOwed_.load() || !TakeRestartGuard()) {
        return;
    }
    GuardedCall("YAudioPluginVST3Adapter::setProcessing", [&] { Configure(false); });
    ReleaseRestartGuard();
}

void YAudioPluginVST3Adapter::SwitchState(bool& flag, bool state, bool onlyIfChanged, const char* where) {
    // Inside a restart's callbacks (the guard taken by the report) the
    // set-up is made too: switching processing on no longer makes one, and
    // a host that gives new buses there and switches on again plays on
    // them next. The call holds its turn, so a latency change the set-up
    // reports stays pending and never calls the host back from in here.
    const bool guarded = TakeRestartGuard();
    if (state && !flag) {
        GuardedCall(where, [&] { Configure(onlyIfChanged); });
    }
    flag = state;
    if (guarded) {
        ReleaseRestartGuard();
    }
}

vst::tresult YAudioPluginVST3Adapter::setActive(vst::TBool state) {
    TakeTurn([&] { SwitchState(active_, state != 0, true, "YAudioPluginVST3Adapter::setActive"); });
    // The host's set-up thread: a latency change held back meanwhile goes now.
    FlushPendingRestarts();
    return vst::kResultOk;
}

vst::tresult YAudioPluginVST3Adapter::setProcessing(vst::TBool state) {
    // Hosts may switch on and off on the audio thread, which must not wait
    // for a set-up nor allocate: only noted. The set-up calls before it
    // already set the plug-in up for the configuration (processing and
    // state carry on from there); a set-up they could not make is left to
    // the next set-up-thread call's turn.
    const bool on = state != 0;
    if (on && !processing_.exchange(true) && !configured_.load()) {
        configurationOwed_.store(true);
    }
    if (!on) {
        processing_.store(false);
    }
    return vst::kResultOk;
}

void YAudioPluginVST3Adapter::ReportLatency(int32_t latency) {
    YAudioPluginInterface::ReportLatency(latency);
    // Noted first: a report the guard holds back is sent by the next
    // set-up-thread call, never dropped and never sent from inside the
    // adapter's own re-configuration (which may run on the audio thread).
    latencyPending_.store(true);
    // Inside a set-up call's turn the plug-in is held: a host answering
    // with work on another thread that it waits for would wait for ever.
    // The call sends it once it has let go.
    if (restartGuard_.load() == 0 && turnsHeld_.load() == 0) {
        FlushPendingRestarts();
    }
}

void YAudioPluginVST3Adapter::FlushPendingNames() {
    if (componentHandler_ != nullptr && namesPending_.exchange(false)) {
        GuardedCall("YAudioPluginVST3Adapter::UpdateParameterNames",
                    [&] { componentHandler_->restartComponent(vst::kParamTitlesChanged | vst::kParamValuesChanged); });
    }
}

void YAudioPluginVST3Adapter::FlushPendingRestarts() {
    FlushPendingNames();
    if (componentHandler_ == nullptr || !latencyPending_.load() || !TakeRestartGuard()) {
        return;
    }
    latencyPending_.store(false, std::memory_order_relaxed);
    GuardedCall("YAudioPluginVST3Adapter::ReportLatency",
                [&] { componentHandler_->restartComponent(vst::kLatencyChanged); });
    ReleaseRestartGuard();
}

vst::tresult YAudioPluginVST3Adapter::setComponentHandler(vst::IComponentHandler* handler) {
    if (handler == componentHandler_) {
        return vst::kResultOk;
    }
    if (componentHandler_ != nullptr) {
        componentHandler_->release();
    }
    componentHandler_ = handler;
    if (componentHandler_ != nullptr) {
        componentHandler_->addRef();
    }
    return vst::kResultOk;
}

vst::IPlugView* YAudioPluginVST3Adapter::createView(vst::FIDString) { return nullptr; }

vst::tresult YAudioPluginVST3Adapter::setKnobMode(int32_t mode) {
    return mode >= 0 && mode <= 2 ? vst::kResultOk : vst::kResultFalse;
}
vst::tresult YAudioPluginVST3Adapter::openHelp(vst::TBool) { return vst::kResultFalse; }
vst::tresult YAudioPluginVST3Adapter::openAboutBox(vst::TBool) { return vst::kResultFalse; }
