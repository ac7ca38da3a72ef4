// The VST3 adapter's parameters: the list with its identifier scheme, the
// controller's values and texts, the host's changes, automation to the
// host, MIDI controller mapping, renaming; and the unit, program-list and
// channel-context answers.
#include <cmath>
#include <cstring>

#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "hosts/common/YHostParameters.h"
#include "hosts/common/YHostRoad.h"
#include "hosts/vst3/YAudioPluginVST3Adapter.h"
#include "plugin/core/YAudioPlugin.h"

namespace vst = lh::vst3;

namespace {

int32_t StepsOf(int32_t itemSteps) { return itemSteps < 2 ? 0 : itemSteps - 1; }

}  // namespace

// --- the list --------------------------------------------------------------------------------

int32_t YAudioPluginVST3Adapter::ControllerChannels() const {
    return GetPlugin()->GetInputBusCount() > 0 ? 1 : kMidiChannels;
}

bool YAudioPluginVST3Adapter::IsControllerId(vst::ParamID id) const {
    return id >= kControllerIdBase &&
           id < kControllerIdBase + vst::ParamID(kControllersPerChannel * registeredControllerChannels_);
}

void YAudioPluginVST3Adapter::AddParameter(vst::ParamID id, const YString& title, int32_t steps, double defaultValue,
                                           int32_t flags) {
    vst::ParameterInfo info{};
    info.id = id;
    CopyToString128(title, info.title);
    info.stepCount = steps;
    info.defaultNormalizedValue = defaultValue;
    info.unitId = 0;
    info.flags = flags;
    parameters_.Append(info);
    parameterValues_.Append(defaultValue);
}

void YAudioPluginVST3Adapter::AddParameters() {
    YAudioPlugin& plugin = *GetPlugin();
    parameters_.Clear();
    parameterValues_.Clear();
    const int32_t count = lh::hosts::WaitForHostParameterCount(plugin);
    const int32_t channels = ControllerChannels();
    const int32_t total = count + 1 + kControllersPerChannel * channels;
    parameters_.SetCapacity(total);
    parameterValues_.SetCapacity(total);
    for (int32_t i = 0; i < count; ++i) {
        const YString name = lh::hosts::ReadHostParameter(
            plugin, i, YString(), [&](YParameterItem&) { return plugin.GetParameterName(i, false); });
        const int32_t steps =
            lh::hosts::ReadHostParameter(plugin, i, 0, [](YParameterItem& item) { return item.GetStepCount(); });
        const double defaultValue = lh::hosts::ReadHostParameter(
            plugin, i, 0.0, [](YParameterItem& item) { return double(float(item.GetDefaultNormalized())); });
        AddParameter(vst::ParamID(i), name, StepsOf(steps), defaultValue, vst::ParameterInfo::kCanAutomate);
    }
    AddParameter(kBypassId, YString::Literal("Bypass"), 1, 0.0,
                 vst::ParameterInfo::kCanAutomate | vst::ParameterInfo::kIsBypass);
    for (int32_t c = 0; c < kControllersPerChannel; ++c) {
        for (int32_t h = 0; h < channels; ++h) {
            YString title = YString::Literal("MIDI CC ");
            title += IntToText(c, 10, 0, u' ');
            if (channels > 1) {
                title += YString::Literal(" channel ");
                title += IntToText(h + 1, 10, 0, u' ');
            }
            AddParameter(kControllerIdBase + vst::ParamID(kControllersPerChannel * h + c), title, 0, 0.0, 0);
        }
    }
    registeredPluginParameters_ = count;
    registeredControllerChannels_ = channels;
    cache_.Reserve(count);
    RefreshCache(true);
    // Every registered id can be pending at once: the list never grows
    // while the host sets values.
    pendingValues_.Clear();
    pendingCount_.store(0, std::memory_order_release);
    pendingValues_.SetCapacity(total);
}

void YAudioPluginVST3Adapter::RefreshCache(bool wait) {
    cache_.Refresh(*GetPlugin(), wait, [&](int32_t i, YParameterItem& item) {
        const double value = item.GetNormalized();
        cache_.StoreValue(i, value);
        cache_.StoreText(i, lh::hosts::YHostValueCache::kDisplay, item.FormatNormalized(value), value);
    });
}

int32_t YAudioPluginVST3Adapter::FindParameterIndex(vst::ParamID id) const {
    if (id < vst::ParamID(registeredPluginParameters_)) {
        return int32_t(id);
    }
    if (id == kBypassId) {
        return registeredPluginParameters_;
    }
    if (IsControllerId(id)) {
        const int32_t r = int32_t(id - kControllerIdBase);
        const int32_t channel = r / kControllersPerChannel;
        const int32_t controller = r % kControllersPerChannel;
        return registeredPluginParameters_ + 1 + controller * registeredControllerChannels_ + channel;
    }
    return -1;
}

int32_t YAudioPluginVST3Adapter::getParameterCount() { return parameters_.GetCount(); }

vst::tresult YAudioPluginVST3Adapter::getParameterInfo(int32_t index, vst::ParameterInfo& info) {
    if (index < 0 || index >= parameters_.GetCount()) {
        return vst::kResultFalse;
    }
    YScopedLock hold(titlesLock_);
    info = parameters_[index];
    return vst::kResultOk;
}

vst::ParamValue YAudioPluginVST3Adapter::normalizedParamToPlain(vst::ParamID, vst::ParamValue value) { return value; }
vst::ParamValue YAudioPluginVST3Adapter::plainParamToNormalized(vst::ParamID, vst::ParamValue value) { return value; }

// --- values and texts --------------------------------------------------------------------------

vst::tresult YAudioPluginVST3Adapter::setParamNormalized(vst::ParamID id, vst::ParamValue value) {
    const int32_t index = FindParameterIndex(id);
    if (index < 0) {
        return vst::kResultFalse;
    }
    parameterValues_[index] = value;
    YScopedLock hold(valueLock_);
    for (PendingValue& pending : pendingValues_) {
        if (pending.id == id) {
            pending.value = value;
            return vst::kResultOk;
        }
    }
    if (pendingValues_.GetCount() < pendingValues_.GetCapacity()) {
        pendingValues_.Append(PendingValue{id, value});
        pendingCount_.store(pendingValues_.GetCount(), std::memory_order_release);
    }
    return vst::kResultOk;
}

vst::ParamValue YAudioPluginVST3Adapter::getParamNormalized(vst::ParamID id) {
    return GuardedCall("YAudioPluginVST3Adapter::getParamNormalized", 0.0, [&] {
        YAudioPlugin& plugin = *GetPlugin();
        if (id == kBypassId) {
            const int8_t wanted = bypassWanted_.load(std::memory_order_acquire);
            return (wanted >= 0 ? wanted != 0 : plugin.IsBypassed()) ? 1.0 : 0.0;
        }
        if (id >= kControllerIdBase) {
            return 0.0;
        }
        {
            YScopedLock hold(valueLock_);
            for (const PendingValue& pending : pendingValues_) {
                if (pending.id == id) {
                    return pending.value;
                }
            }
        }
        double value = 0.0;
        // A value read with the lock free is the one a panel asks the text
        // of next, maybe once a block holds the lock: its text is made now
        // if the one kept is of another value. Kept under the lock: stored
        // after it, it could land over a newer value a block stored between.
        if (lh::hosts::TryReadHostParameter(plugin, id, 0.0, value, [&](YParameterItem& item) {
                const double normalized = item.GetNormalized();
                cache_.StoreValue(int32_t(id), normalized);
                cache_.StoreDisplayIfMoved(int32_t(id), normalized, [&] { return item.FormatNormalized(normalized); });
                return normalized;
            })) {
            return value;
        }
        cache_.NoteBusyRead();
        return cache_.LoadValue(int32_t(id), value) ? value : 0.0;
    });
}

vst::tresult YAudioPluginVST3Adapter::getParamStringByValue(vst::ParamID id, vst::ParamValue value,
                                                            vst::String128 string) {
    return GuardedCall("YAudioPluginVST3Adapter::getParamStringByValue", vst::kResultFalse, [&] {
        YString text;
        if (id == kBypassId) {
            // The text of the value asked about, as for every other
            // parameter; the current state is what getParamNormalized tells.
            text = YString::Literal(value > 0.5 ? "On" : "Off");
        } else if (id >= kControllerIdBase) {
            text = DoubleToText(value, 4);
        } else if (lh::hosts::TryReadHostParameter(*GetPlugin(), id, YString(), text, [&](YParameterItem& item) {
                       return item.FormatNormalized(value);
                   })) {
            cache_.StoreText(int32_t(id), lh::hosts::YHostValueCache::kDisplay, text, value);
        } else {
            // The text last made, which is of this value when a panel asks
            // about the value it just read; of another one only until a
            // read finds the lock free again.
            cache_.NoteBusyRead();
            cache_.LoadText(int32_t(id), lh::hosts::YHostValueCache::kDisplay, text);
        }
        CopyToString128(text, string);
        return vst::kResultOk;
    });
}

vst::tresult YAudioPluginVST3Adapter::getParamValueByString(vst::ParamID id, vst::TChar* string,
                                                            vst::ParamValue& value) {
    return GuardedCall("YAudioPluginVST3Adapter::getParamValueByString", vst::kResultFalse, [&] {
        value = 0.0;
        YAudioPlugin& plugin = *GetPlugin();
        if (string != nullptr && id < vst::ParamID(plugin.GetParameterCount())) {
            int32_t length = 0;
            while (length < kTextLimit && string[length] != 0) {
                ++length;
            }
            value = plugin.GetParameter(int32_t(id)).item->ParseToNormalized(YString::FromUtf16(string, length));
        }
        return vst::kResultOk;
    });
}

// --- the host's changes ---------------------------------------------------------------------------

void YAudioPluginVST3Adapter::HandleParameterChange(vst::ParamID id, int32_t offset, double value) {
    TakeParameterChange(id, offset, value);
    incoming_.FlushValues(*GetPlugin());
    YPluginBlockLock hold(*GetPlugin());
    if (hold.Acquired()) {
        ApplyBypassSwitchHeld();
    }
    HandOverMessages(hold.Acquired());
}

void YAudioPluginVST3Adapter::ApplyBypassSwitch() {
    YPluginBlockLock hold(*GetPlugin());
    if (hold.Acquired()) {
        ApplyBypassSwitchHeld();
    }
}

void YAudioPluginVST3Adapter::ApplyBypassSwitchHeld() {
    int8_t on = bypassWanted_.load(std::memory_order_relaxed);
    if (on < 0) {
        return;
    }
    // Switched before the note is cleared, so a host read between sees
    // the new switch either way.
    GetPlugin()->SetBypass(on);
    bypassWanted_.compare_exchange_strong(on, -1, std::memory_order_release, std::memory_order_relaxed);
}

void YAudioPluginVST3Adapter::AddMessage(int32_t offset, const uint8_t message[4]) {
    // A full batch goes over while the plug-in is held, as a block's does.
    if (incoming_.MessagesFull()) [[unlikely]] {
        YPluginBlockLock hold(*GetPlugin());
        HandOverMessages(hold.Acquired());
    }
    incoming_.AddMessage(*GetPlugin(), offset, message);
}

void YAudioPluginVST3Adapter::TakeParameterChange(vst::ParamID id, int32_t offset, double value) {
    YAudioPlugin& plugin = *GetPlugin();
    const auto toByte = [](double v, double scale) { return int32_t(std::lround(v * scale)); };
    if (id == kProgramChangeId) {
        int32_t program = int32_t(std::floor(value * kPrograms));
        program = program < 0 ? 0 : program > kPrograms - 1 ? kPrograms - 1 : program;
        const uint8_t message[4] = {0xC0, uint8_t(program), 0, 1};
        AddMessage(0, message);
        return;
    }
    if (id == kBypassId) {
        bypassWanted_.store(value > 0.5 ? 1 : 0, std::memory_order_release);
        return;
    }
    if (IsControllerId(id)) {
        const int32_t r = int32_t(id - kControllerIdBase);
        const uint8_t channel = uint8_t(r / kControllersPerChannel);
        const int32_t controller = r % kControllersPerChannel;
        uint8_t message[4] = {0, 0, 0, 1};
        if (controller == vst::kAfterTouch) {
            message[0] = uint8_t(0xD0 | channel);
            message[1] = uint8_t(toByte(value, 127.0) & 0x7F);
        } else if (controller == vst::kPitchBend) {
            const int32_t v = toByte(value, 16383.0);
            message[0] = uint8_t(0xE0 | channel);
            message[1] = uint8_t(v & 0x7F);
            message[2] = uint8_t((v >> 7) & 0x7F);
        } else {
            const int32_t v = toByte(value, 127.0) & 0x7F;
            message[0] = uint8_t(0xB0 | channel);
            message[1] = uint8_t(controller);
            message[2] = uint8_t(v < 127 ? v : 127);
        }
        AddMessage(offset, message);
        return;
    }
    // Identifiers nobody registered (between the plug-in's and the
    // controllers', or beyond) are not ours to interpret.
    if (id >= vst::ParamID(registeredPluginParameters_) || lh::hosts::EchoSuppressed(plugin)) {
        return;
    }
    const double clamped = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
    // The value hosts read back while blocks hold the parameter lock.
    cache_.StoreValue(int32_t(id), clamped);
    incoming_.AddValue(plugin, offset, int32_t(id), clamped);
}

vst::tresult YAudioPluginVST3Adapter::getMidiControllerAssignment(int32_t, int16_t channel, vst::CtrlNumber controller,
                                                                  vst::ParamID& id) {
    // Only controllers and channels the list registered map: anything else
    // would alias another channel's parameter or none.
    if (controller < 0 || controller >= kControllersPerChannel || channel < 0 || channel >= kMidiChannels) {
        return vst::kResultFalse;
    }
    const int32_t channelPart = GetPlugin()->GetInputBusCount() > 0 ? 0 : kControllersPerChannel * channel;
    id = kControllerIdBase + vst::ParamID(controller + channelPart);
    return vst::kResultOk;
}

int32_t YAudioPluginVST3Adapter::GetPendingValueCount() const {
    YScopedLock hold(const_cast<YCriticalSection&>(valueLock_));
    return pendingValues_.GetCount();
}

// --- automation to the host ---------------------------------------------------------------------------

void YAudioPluginVST3Adapter::BeginEdit(int32_t index) {
    if (componentHandler_ != nullptr) {
        componentHandler_->beginEdit(vst::ParamID(index));
    }
}

void YAudioPluginVST3Adapter::PerformEdit(int32_t index, double value) {
    // What the host is told is what it reads back, also while blocks hold
    // the parameter lock (its own point for it comes back a block later).
    cache_.StoreValue(index, value);
    if (componentHandler_ != nullptr) {
        componentHandler_->performEdit(vst::ParamID(index), value);
    }
}

void YAudioPluginVST3Adapter::EndEdit(int32_t index) {
    if (componentHandler_ != nullptr) {
        componentHandler_->endEdit(vst::ParamID(index));
    }
}

void YAudioPluginVST3Adapter::SendBypassAutomation(double value) {
    if (componentHandler_ == nullptr) {
        return;
    }
    YAudioPlugin& plugin = *GetPlugin();
    plugin.BeginNoEcho();
    GuardedCall("YAudioPluginVST3Adapter::SendBypassAutomation",
                [&] { componentHandler_->performEdit(kBypassId, value > 0.5 ? 1.0 : 0.0); });
    plugin.EndNoEcho();
}

void YAudioPluginVST3Adapter::UpdateParameterNames() {
    if (componentHandler_ == nullptr) {
        return;
    }
    const bool done = GuardedCall("YAudioPluginVST3Adapter::UpdateParameterNames", [&] {
        YAudioPlugin& plugin = *GetPlugin();
        // Made beside the list, then written in one short hold: a host
        // reading the list meanwhile sees each title whole, old or new.
        struct Renamed {
            vst::String128 title;
            int32_t steps;
        };
        YArray<Renamed> renamed;
        int32_t count = 0;
        {
            // Every name under one hold, waited for as the count always
            // was: a read tried once per name found blocks holding the lock
            // and left those titles empty until the next renaming.
            YScopedLock hold(plugin.ParameterLock());
            count = plugin.GetHostParameterCount();
            // Only the plug-in parameters registered at initialize are
            // renamed: entries beyond them are "Bypass" and the controllers.
            count = count < registeredPluginParameters_ ? count : registeredPluginParameters_;
            renamed.SetCapacity(count);
            for (int32_t i = 0; i < count; ++i) {
                Renamed entry{};
                if (i < plugin.GetParameterCount()) {
                    CopyToString128(plugin.GetParameterName(i, false), entry.title);
                    entry.steps = StepsOf(plugin.GetParameter(i).item->GetStepCount());
                } else {
                    CopyToString128(YString(), entry.title);
                    entry.steps = StepsOf(0);
                }
                renamed.Append(entry);
            }
        }
        {
            YScopedLock hold(titlesLock_);
            for (int32_t i = 0; i < count; ++i) {
                std::memcpy(parameters_[i].title, renamed[i].title, sizeof(vst::String128));
                parameters_[i].stepCount = renamed[i].steps;
            }
        }
        // Tried only: the caller may be anywhere in the plug-in's set-up.
        RefreshCache(false);
    });
    if (done) {
        // Never while a set-up call's turn holds the plug-in (a state load
        // renames from inside): the call tells the host once it lets go.
        // Noted first, then looked again, so a turn ending meanwhile
        // either sends it or leaves it to this thread.
        namesPending_.store(true);
        if (turnsHeld_.load() == 0) {
            FlushPendingNames();
        }
    }
}

// --- units and program list -------------------------------------------------------------------------------

int32_t YAudioPluginVST3Adapter::getUnitCount() { return 1; }

vst::tresult YAudioPluginVST3Adapter::getUnitInfo(int32_t unitIndex, vst::UnitInfo& info) {
    if (unitIndex != 0) {
        return vst::kResultFalse;
    }
    info.id = 0;
    info.parentUnitId = -1;
    CopyToString128(YString::Literal("Root"), info.name);
    info.programListId = vst::ProgramListID(kProgramChangeId);
    return vst::kResultOk;
}

int32_t YAudioPluginVST3Adapter::getProgramListCount() { return 1; }

vst::tresult YAudioPluginVST3Adapter::getProgramListInfo(int32_t listIndex, vst::ProgramListInfo& info) {
    if (listIndex != 0) {
        return vst::kResultFalse;
    }
    info.id = vst::ProgramListID(kProgramChangeId);
    CopyToString128(YString::Literal("Presets"), info.name);
    info.programCount = kPrograms;
    return vst::kResultOk;
}

vst::tresult YAudioPluginVST3Adapter::getProgramName(vst::ProgramListID listId, int32_t programIndex,
                                                     vst::String128 name) {
    if (listId != vst::ProgramListID(kProgramChangeId)) {
        return vst::kResultFalse;
    }
    return GuardedCall("YAudioPluginVST3Adapter::getProgramName", vst::kResultFalse, [&] {
        CopyToString128(IntToText(int64_t(programIndex), 10, 0, u' '), name);
        return vst::kResultOk;
    });
}

vst::tresult YAudioPluginVST3Adapter::getProgramInfo(vst::ProgramListID, int32_t, const char*, vst::String128) {
    return vst::kResultFalse;
}

// The same key names on every program: the list and program are not read.
vst::tresult YAudioPluginVST3Adapter::hasProgramPitchNames(vst::ProgramListID, int32_t) {
    return GuardedCall("YAudioPluginVST3Adapter::hasProgramPitchNames", vst::kResultFalse, [&] {
        YString name;
        return GetPlugin()->GetMIDIKeyName(-1, -1, name) ? vst::kResultOk : vst::kResultFalse;
    });
}

vst::tresult YAudioPluginVST3Adapter::getProgramPitchName(vst::ProgramListID, int32_t, int16_t pitch,
                                                          vst::String128 name) {
    if (name == nullptr) {
        return vst::kResultFalse;
    }
    return GuardedCall("YAudioPluginVST3Adapter::getProgramPitchName", vst::kResultFalse, [&] {
        YString text;
        if (!GetPlugin()->GetMIDIKeyName(0, pitch, text)) {
            return vst::kResultFalse;
        }
        CopyToString128(text, name);
        return vst::kResultOk;
    });
}

vst::UnitID YAudioPluginVST3Adapter::getSelectedUnit() { return 0; }
vst::tresult YAudioPluginVST3Adapter::selectUnit(vst::UnitID) { return vst::kResultTrue; }
vst::tresult YAudioPluginVST3Adapter::getUnitByBus(vst::MediaType, vst::BusDirection, int32_t, int32_t, vst::UnitID&) {
    return vst::kResultFalse;
}
vst::tresult YAudioPluginVST3Adapter::setUnitProgramData(int32_t, int32_t, vst::IBStream*) { return vst::kResultFalse; }

// --- channel context -----------------------------------------------------------------------------------------

vst::tresult YAudioPluginVST3Adapter::setChannelContextInfos(vst::IAttributeList* list) {
    if (list == nullptr) {
        return vst::kResultFalse;
    }
    return GuardedCall("YAudioPluginVST3Adapter::setChannelContextInfos", vst::kResultFalse, [&] {
        bool changed = false;
        vst::TChar name[128] = {};
        if (list->getString("channel name", name, sizeof(name)) == vst::kResultOk) {
            name[127] = 0;
            changed = UpdateHostText(kTrackNameText, YString::FromUtf16(name));
        }
        int64_t colour = 0;
        if (list->getInt("channel color", colour) == vst::kResultOk) {
            changed = UpdateTrackColour(int32_t(colour)) || changed;
        }
        if (changed) {
            NotifyTrackInfoChanged();
        }
        return vst::kResultOk;
    });
}
