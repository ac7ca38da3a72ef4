// The AAX adapter's object: construction, EffectInit and PreparePlugin,
// the parameter operations, the chunks, the host's notifications and the
// interface operations toward the host's parameter manager.
#include "hosts/aax/YAudioPluginAAXAdapter.h"

#include <cstdio>
#include <cstring>

#include "core/errors/YException.h"
#include "gui/controls/YControl.h"
#include "hosts/aax/YAAXDescription.h"
#include "hosts/aax/YAAXGUI.h"
#include "hosts/common/YHostParameters.h"
#include "hosts/common/YHostRoad.h"
#include "hosts/common/YHostText.h"
#include "hosts/common/YPluginCreation.h"
#include "plugin/core/YAudioPlugin.h"

namespace aax = lh::aax;

namespace {

// The host's texts are 8-bit: codes above 255 become '?', and the text is
// cut to length characters.
YString HostText(const YString& text, int32_t length) {
    // The buffer holds kTextLimit characters and the terminator. Any length is brought into 0 to
    // kTextLimit, so a negative one gives an empty text and a huge one cannot pass the end of the
    // buffer.
    char buffer[YAudioPluginAAXAdapter::kTextLimit + 1];
    const int32_t limit = length < 0                                    ? 0
                          : length > YAudioPluginAAXAdapter::kTextLimit ? YAudioPluginAAXAdapter::kTextLimit
                                                                        : length;
    lh::hosts::CopyToHostBuffer(text, buffer, limit + 1);
    return lh::hosts::WidenHostText(buffer);
}

// The decimal identifier under which the host knows a parameter: index 12 becomes "12", which
// ParseIndex turns back into 12. The text lives inside the object, so a temporary IdText is good
// until the end of the full expression that uses it.
struct IdText {
    explicit IdText(int32_t index) { std::snprintf(text, sizeof(text), "%d", index); }
    char text[YAudioPluginAAXAdapter::kIdBytes];
};

double Clamp01(double value) { return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value; }

}  // namespace

// --- construction -------------------------------------------------------------------------

YAudioPluginAAXAdapter::YAudioPluginAAXAdapter(YAudioPlugin* plugin) {
    AdapterText(0) = YString::Literal("AAX");
    // An attach that fails is thrown on: the plug-in is then still the
    // creation road's, which deletes it.
    AttachPlugin(plugin, plugin->GetCreateInfo().typeName);
    GuardedCall("YAudioPluginAAXAdapter::YAudioPluginAAXAdapter", [&] {
        // While this is false, ReportLatency sends nothing to the host's controller, so applying
        // the default configuration announces no latency.
        reportLatency_ = false;
        SetHostName(YString::Literal("ProTools"));
        SetSampleRate(kDefaultSampleRate);
        ApplyConfiguration(false);
        reportLatency_ = true;
    });
    DetectHost();
}

YAudioPluginAAXAdapter::~YAudioPluginAAXAdapter() {
    // The counterpart of the GUI's destructor, which calls SetGUI(nullptr). Whichever object goes
    // first clears the other's pointer, so neither is left holding a dead one.
    if (gui_ != nullptr) {
        gui_->DetachAdapter();
    }
}

YAudioPluginAAXAdapter* YAAXDispatchCreateInstance(const char* name, const char* category) {
    return lh::hosts::RunCreationRoad<YAudioPluginAAXAdapter>(
        name, category, "YAAXDispatchCreateInstance",
        [](YAudioPlugin* plugin) { return new YAudioPluginAAXAdapter(plugin); });
}

aax::Result YAudioPluginAAXAdapter::Initialize(const YAAXHostServices& services) {
    // The services are stored first because EffectInit reads them. Any of them may be null, and
    // the code tests each before using it.
    services_ = services;
    return EffectInit();
}

// Sets the sample rate, declares the parameters to the host, registers the bypass packet and then
// takes the host's channel layout through PreparePlugin. The result of PreparePlugin is not passed
// on, so a latency the host does not accept does not fail the initialisation.
aax::Result YAudioPluginAAXAdapter::EffectInit() {
    return GuardedCall("YAudioPluginAAXAdapter::EffectInit", aax::kErrorNullObject, [&] {
        YAudioPlugin& plugin = *GetPlugin();
        double rate = 0.0;
        // A rate the plug-in cannot run at is refused by SetSampleRate: the
        // starting rate stays.
        if (services_.controller != nullptr && services_.controller->GetSampleRate(&rate) == aax::kSuccess) {
            SetSampleRate(rate);
        }
        ApplyConfiguration(false);
        if (services_.parameters != nullptr) {
            aax::ParameterDefinition bypass;
            bypass.id = kBypassId;
            bypass.name = kBypassName;
            bypass.isBool = true;
            bypass.taper = aax::Taper::kBinary;
            bypass.display = aax::Display::kBinary;
            bypass.falseText = "bypass";
            bypass.trueText = "on";
            bypass.steps = 2;
            bypass.discrete = true;
            // Bypass has a text identifier of its own and no plug-in index, which is why the
            // methods below test IsBypass before they parse an index.
            services_.parameters->AddParameter(bypass);
            const int32_t count = lh::hosts::WaitForHostParameterCount(plugin);
            for (int32_t i = 0; i < count; ++i) {
                // The same name GetParameterName answers, so a host never
                // sees two names for one parameter.
                const YString name = lh::hosts::ShortenText(
                    lh::hosts::ReadHostParameter(plugin, i, YString(),
                                                 [&](YParameterItem&) { return plugin.GetParameterName(i, false); }),
                    kNameLimit);
                // The name was already shortened to kNameLimit characters, so it fits here
                // together with its terminator.
                char nameBytes[kNameLimit + 1];
                lh::hosts::CopyToHostBuffer(name, nameBytes, sizeof(nameBytes));
                // The identifier is the plug-in's index as text. The host hands it back in later
                // calls, so the numbering here must stay the one ParseIndex reads.
                const IdText id(i);
                aax::ParameterDefinition definition;
                definition.id = id.text;
                definition.name = nameBytes;
                definition.defaultValue = lh::hosts::ReadHostParameter(
                    plugin, i, 0.0, [](YParameterItem& item) { return item.GetDefaultNormalized(); });
                definition.steps = lh::hosts::ReadHostParameter(
                    plugin, i, 0, [](YParameterItem& item) { return item.GetStepCount(); });
                // A step count of 0 marks a continuous parameter; any positive count marks a
                // stepped one.
                definition.discrete = definition.steps > 0;
                services_.parameters->AddParameter(definition);
            }
        }
        if (services_.packets != nullptr) {
            // Ties the bypass parameter to the data port that DeclareFields adds under the same
            // field index. The two must name the same field for the packet to reach that port.
            services_.packets->RegisterPacket(kBypassId, kFieldBypassPort);
        }
        PreparePlugin();
        return aax::kSuccess;
    });
}

// Takes the channel counts from the host's stem formats and applies them. Without a controller
// there is nothing to ask, so the configuration stays as it is and the call succeeds.
aax::Result YAudioPluginAAXAdapter::PreparePlugin() {
    return GuardedCall("YAudioPluginAAXAdapter::PreparePlugin", aax::kSuccess, [&] {
        if (services_.controller == nullptr) {
            return aax::kSuccess;
        }
        // Both formats start as kStemNone, so a query that writes nothing still leaves a defined
        // value to convert.
        aax::StemFormat input = aax::kStemNone;
        aax::StemFormat output = aax::kStemNone;
        services_.controller->GetInputStemFormat(&input);
        services_.controller->GetOutputStemFormat(&output);
        hostInputChannels_ = aax::StemChannelCount(input);
        hostOutputChannels_ = aax::StemChannelCount(output);
        SetChannelCounts(hostInputChannels_, hostOutputChannels_);
        ApplyConfiguration(false);
        // The latency is read after the configuration is applied, so the host gets the figure for
        // the new channel counts. The host's answer is the result of this method.
        return services_.controller->SetSignalLatency(GetPlugin()->GetTotalLatency());
    });
}

// --- identifiers --------------------------------------------------------------------------

bool YAudioPluginAAXAdapter::IsBypass(const char* id) { return id != nullptr && std::strcmp(id, kBypassId) == 0; }

// Reads an identifier made by IdText back into an index, leaving index untouched on refusal. "12"
// is read as 1, then 1 * 10 + 2 = 12; "-3", "4a" and a text of ten digits are refused.
bool YAudioPluginAAXAdapter::ParseIndex(const char* id, int32_t& index) const {
    // Only plain decimal digits name a parameter: anything else (letters,
    // a sign, too many digits) is refused rather than read as parameter 0.
    constexpr int32_t kMaxDigits = 9;
    // An empty text has no digit to refuse in the loop and would otherwise come out as parameter
    // 0.
    if (id == nullptr || id[0] == 0) {
        return false;
    }
    int64_t value = 0;
    int32_t digits = 0;
    for (const char* c = id; *c != 0; ++c) {
        // Nine digits reach at most 999999999, so the value fits the int32_t it is cast to below.
        if (*c < '0' || *c > '9' || ++digits > kMaxDigits) {
            return false;
        }
        value = value * 10 + (*c - '0');
    }
    const YAudioPlugin& plugin = *GetPlugin();
    // The index must lie below both counts, so a parameter beyond the number offered to hosts is
    // refused even if the plug-in has it.
    if (value >= plugin.GetHostParameterCount() || value >= plugin.GetParameterCount()) {
        return false;
    }
    index = int32_t(value);
    return true;
}

// --- parameter queries --------------------------------------------------------------------

aax::Result YAudioPluginAAXAdapter::GetParameterName(const char* id, YString& name) {
    // The full-length form of the query below, with the same limit that EffectInit uses for the
    // declared names.
    return GetParameterNameOfLength(id, name, kNameLimit);
}

aax::Result YAudioPluginAAXAdapter::GetParameterNameOfLength(const char* id, YString& name, int32_t length) {
    return GuardedCall("YAudioPluginAAXAdapter::GetParameterNameOfLength", aax::kErrorNullObject, [&] {
        if (IsBypass(id)) {
            struct Form {
                int32_t from;
                const char* text;
            };
            // The forms are sorted by falling length and the first that fits wins, so the order
            // matters: a length of 10 gives "Mast Byp", 7 gives "MstByp" and 5 gives "MByp". A
            // negative length matches none and leaves name unchanged.
            static constexpr Form kForms[] = {{13, kBypassName}, {8, "Mast Byp"}, {6, "MstByp"}, {0, "MByp"}};
            for (const Form& form : kForms) {
                if (length >= form.from) {
                    name = YString::Literal(form.text);
                    break;
                }
            }
            return aax::kSuccess;
        }
        int32_t index = 0;
        if (!ParseIndex(id, index)) {
            return aax::kErrorInvalidParameterId;
        }
        YAudioPlugin& plugin = *GetPlugin();
        const YString full = lh::hosts::ReadHostParameter(
            plugin, index, YString(), [&](YParameterItem&) { return plugin.GetParameterName(index, false); });
        // ShortenText abbreviates the name to the length first; HostText then narrows it to the
        // characters a host can show.
        name = HostText(lh::hosts::ShortenText(full, length), length);
        return aax::kSuccess;
    });
}

aax::Result YAudioPluginAAXAdapter::GetParameterStringFromValue(const char* id, double value, YString& text,
                                                                int32_t length) {
    return GuardedCall("YAudioPluginAAXAdapter::GetParameterStringFromValue", aax::kErrorNullObject, [&] {
        if (IsBypass(id)) {
            constexpr int32_t kLongFormFrom = 8;
            // "Bypassed" has eight letters, so it needs a length of at least 8; a length of 5
            // gives "Byp".
            text = YString::Literal(value != 0.0 ? (length >= kLongFormFrom ? "Bypassed" : "Byp") : "Off");
            return aax::kSuccess;
        }
        int32_t index = 0;
        if (!ParseIndex(id, index)) {
            return aax::kErrorInvalidParameterId;
        }
        // Formats the value passed in, not the parameter's current one, so the host can ask for
        // the text of any position.
        const YString shown = lh::hosts::ReadHostParameter(
            *GetPlugin(), index, YString(), [&](YParameterItem& item) { return item.FormatNormalized(value); });
        text = HostText(shown, length);
        return aax::kSuccess;
    });
}

aax::Result YAudioPluginAAXAdapter::GetParameterNormalizedValue(const char* id, double* value) {
    return GuardedCall("YAudioPluginAAXAdapter::GetParameterNormalizedValue", aax::kErrorNullObject, [&] {
        if (value == nullptr) {
            return aax::kErrorNullObject;
        }
        if (IsBypass(id)) {
            // The plug-in has no indexed parameter for bypass, so its value comes from the host's
            // parameter manager, and without a manager there is no answer. The other values are
            // read from the plug-in itself.
            return services_.parameters != nullptr ? services_.parameters->GetValue(id, value) : aax::kErrorNullObject;
        }
        int32_t index = 0;
        if (!ParseIndex(id, index)) {
            return aax::kErrorInvalidParameterId;
        }
        *value = lh::hosts::ReadHostParameter(*GetPlugin(), index, 0.0,
                                              [](YParameterItem& item) { return item.GetNormalized(); });
        return aax::kSuccess;
    });
}

aax::Result YAudioPluginAAXAdapter::GetParameterDefaultNormalizedValue(const char* id, double* value) {
    return GuardedCall("YAudioPluginAAXAdapter::GetParameterDefaultNormalizedValue", aax::kErrorNullObject, [&] {
        if (value == nullptr) {
            return aax::kErrorNullObject;
        }
        // Bypass is off by default, and this answer needs no parameter manager.
        if (IsBypass(id)) {
            *value = 0.0;
            return aax::kSuccess;
        }
        int32_t index = 0;
        if (!ParseIndex(id, index)) {
            return aax::kErrorInvalidParameterId;
        }
        // The item's default, so that the host's reset goes somewhere.
        *value = lh::hosts::ReadHostParameter(*GetPlugin(), index, 0.0,
                                              [](YParameterItem& item) { return item.GetDefaultNormalized(); });
        return aax::kSuccess;
    });
}

// --- parameter changes --------------------------------------------------------------------

aax::Result YAudioPluginAAXAdapter::SetParameterNormalizedValue(const char* id, double value) {
    return GuardedCall("YAudioPluginAAXAdapter::SetParameterNormalizedValue", aax::kErrorNullObject, [&] {
        YAudioPlugin& plugin = *GetPlugin();
        if (IsBypass(id)) {
            // The switch turns at the middle: 0.5 sets bypass and 0.49 clears it.
            plugin.SetBypass(value >= 0.5 ? 1 : 0);
            return aax::kSuccess;
        }
        int32_t index = 0;
        if (!ParseIndex(id, index)) {
            return aax::kErrorInvalidParameterId;
        }
        // The manager is optional; the plug-in's own parameter is set below whether or not one is
        // present.
        if (services_.parameters != nullptr) {
            services_.parameters->SetValue(id, value);
        }
        lh::hosts::SetParameterFromHost(plugin, lh::hosts::kNoOffset, index, Clamp01(value));
        return aax::kSuccess;
    });
}

aax::Result YAudioPluginAAXAdapter::SetParameterNormalizedRelative(const char* id, double change) {
    return GuardedCall("YAudioPluginAAXAdapter::SetParameterNormalizedRelative", aax::kErrorNullObject, [&] {
        // A relative move has no meaning for a switch, so it is accepted and nothing changes.
        if (IsBypass(id)) {
            return aax::kSuccess;
        }
        int32_t index = 0;
        if (!ParseIndex(id, index)) {
            return aax::kErrorInvalidParameterId;
        }
        YAudioPlugin& plugin = *GetPlugin();
        const double current =
            lh::hosts::ReadHostParameter(plugin, index, 0.0, [](YParameterItem& item) { return item.GetNormalized(); });
        // The sum is kept within 0 to 1: a current value of 0.9 with a change of 0.25 stops at
        // 1.0.
        const double next = Clamp01(current + change);
        lh::hosts::SetParameterFromHost(plugin, lh::hosts::kNoOffset, index, next);
        if (services_.parameters != nullptr) {
            // The manager gets the limited result rather than the change, so it holds the same
            // value as was sent to the plug-in.
            services_.parameters->SetValue(id, next);
        }
        return aax::kSuccess;
    });
}

// Carries a value from the host's side to the plug-in. Unlike SetParameterNormalizedValue it does
// not write to the parameter manager, which keeps the update from going round in a circle.
aax::Result YAudioPluginAAXAdapter::UpdateParameterNormalizedValue(const char* id, double value, int32_t) {
    YAudioPlugin& plugin = *GetPlugin();
    // The change the plug-in is sending itself comes back here: not again.
    if (lh::hosts::EchoSuppressed(plugin)) {
        return aax::kSuccess;
    }
    if (IsBypass(id)) {
        GuardedCall("YAudioPluginAAXAdapter::UpdateParameterNormalizedValue",
                    [&] { plugin.SetBypass(Clamp01(value) >= 0.5 ? 1 : 0); });
        return aax::kSuccess;
    }
    int32_t index = 0;
    if (!ParseIndex(id, index)) {
        return aax::kErrorInvalidParameterId;
    }
    // Through the plug-in's own setter, which takes its locks: the audio
    // thread may be reading the item right now.
    GuardedCall("YAudioPluginAAXAdapter::UpdateParameterNormalizedValue",
                [&] { lh::hosts::SetParameterFromHost(plugin, lh::hosts::kNoOffset, index, Clamp01(value)); });
    return aax::kSuccess;
}

// --- chunks ---------------------------------------------------------------------------------

aax::Result YAudioPluginAAXAdapter::GetNumberOfChunks(int32_t* count) {
    // The plug-in's own chunk comes on top of the sdkChunkCount_ chunks before it, so its index is
    // sdkChunkCount_ itself.
    if (count == nullptr) {
        return aax::kErrorNullObject;
    }
    *count = sdkChunkCount_ + 1;
    return aax::kSuccess;
}

aax::Result YAudioPluginAAXAdapter::GetChunkIDFromIndex(int32_t index, aax::TypeId* id) {
    if (id == nullptr) {
        return aax::kErrorNullObject;
    }
    // The own chunk is tested first, so index 0 names the parameter chunk only while
    // sdkChunkCount_ is not 0. Any other index clears the identifier and is refused.
    if (index == sdkChunkCount_) {
        *id = kOwnChunkId;
    } else if (index == 0) {
        *id = kParameterChunkId;
    } else {
        *id = 0;
        return aax::kErrorInvalidChunkIndex;
    }
    return aax::kSuccess;
}

// The parameter chunk is the host's: its values live in the host's
// parameter manager, so this side adds no bytes to it.
aax::Result YAudioPluginAAXAdapter::GetChunkSize(aax::TypeId id, uint32_t* size) {
    // Measuring means saving: the state is written into chunk_ and kept there, so that GetChunk
    // hands out the very bytes whose size was told, even if a parameter moves in between.
    return GuardedCall("YAudioPluginAAXAdapter::GetChunkSize", aax::kErrorNullObject, [&] {
        if (size == nullptr) {
            return aax::kErrorNullObject;
        }
        if (id == kParameterChunkId) {
            *size = 0;
            return aax::kSuccess;
        }
        if (id != kOwnChunkId) {
            return aax::kErrorInvalidChunkIndex;
        }
        lh::hosts::SaveHostChunk(*GetPlugin(), chunk_);
        *size = uint32_t(chunk_.GetSize());
        return aax::kSuccess;
    });
}

aax::Result YAudioPluginAAXAdapter::GetChunk(aax::TypeId id, aax::PlugInChunk* chunk) {
    return GuardedCall("YAudioPluginAAXAdapter::GetChunk", aax::kErrorNullObject, [&] {
        if (chunk == nullptr) {
            return aax::kErrorNullObject;
        }
        if (id == kParameterChunkId) {
            chunk->size = 0;
            return aax::kSuccess;
        }
        if (id != kOwnChunkId) {
            return aax::kErrorInvalidChunkIndex;
        }
        // The bytes measured by GetChunkSize, when it came first.
        if (chunk_.GetSize() == 0) {
            lh::hosts::SaveHostChunk(*GetPlugin(), chunk_);
        }
        const int64_t bytes = chunk_.GetSize();
        // The host's record holds what it measured; never write past it.
        if (chunk->size < bytes || (bytes > 0 && chunk->data == nullptr)) {
            chunk_.Clear();
            return aax::kErrorIncorrectChunkSize;
        }
        if (bytes > 0) {
            std::memcpy(chunk->data, chunk_.GetData(), size_t(bytes));
        }
        // On return the same field tells how many bytes were written.
        chunk->size = int32_t(bytes);
        // The saved bytes serve one read only; keeping them would hand an old state to a later
        // GetChunk that comes without a new measurement.
        chunk_.Clear();
        return aax::kSuccess;
    });
}

aax::Result YAudioPluginAAXAdapter::SetChunk(aax::TypeId id, const aax::PlugInChunk* chunk) {
    return GuardedCall("YAudioPluginAAXAdapter::SetChunk", aax::kErrorNullObject, [&] {
        if (chunk == nullptr) {
            return aax::kErrorNullObject;
        }
        // GetChunkSize gives this chunk no bytes, so there is nothing to load and the call
        // succeeds.
        if (id == kParameterChunkId) {
            return aax::kSuccess;
        }
        if (id != kOwnChunkId) {
            return aax::kErrorInvalidChunkIndex;
        }
        // The loader refuses sizes below 1 or above its cap before reading.
        const bool loaded = lh::hosts::LoadHostChunk(*GetPlugin(), chunk->data, chunk->size);
        return loaded ? aax::kSuccess : aax::kErrorIncorrectChunkSize;
    });
}

// --- fields and notifications ---------------------------------------------------------------

aax::Result YAudioPluginAAXAdapter::ResetFieldData(int32_t field, void* data, uint32_t size) {
    // Only the private data field is filled here; a reset of any other field succeeds without
    // touching its data.
    if (field != kFieldPrivateData || data == nullptr) {
        return aax::kSuccess;
    }
    std::memset(data, 0, size);
    // The block is zeroed first, so one too small for a pointer stays all zero instead of holding
    // part of an address. On a 64-bit platform the 8 bytes declared as kPrivateDataBytes just hold
    // it. Copying with memcpy asks no alignment of data.
    if (size >= sizeof(void*)) {
        YAudioPluginAAXAdapter* self = this;
        std::memcpy(data, &self, sizeof(self));
    }
    return aax::kSuccess;
}

// Stores a text sent by the host under the given slot. A notification without data leaves the old
// text in place, whereas a text object with a null string stores an empty one.
void YAudioPluginAAXAdapter::TakeHostText(int32_t which, const void* data) {
    if (data == nullptr) {
        return;
    }
    const char* text = static_cast<const aax::IText*>(data)->Get();
    // The track-info notice goes out only when UpdateHostText returns true.
    if (UpdateHostText(which, lh::hosts::WidenHostText(text != nullptr ? text : ""))) {
        NotifyTrackInfoChanged();
    }
}

// Sorts the host's notifications into offline switches and texts. Types not listed are ignored,
// and the host gets success in every case.
aax::Result YAudioPluginAAXAdapter::NotificationReceived(aax::TypeId type, const void* data, uint32_t) {
    GuardedCall("YAudioPluginAAXAdapter::NotificationReceived", [&] {
        switch (type) {
            case aax::kNotificationOfflineOn: SetOfflineAndApply(true); break;
            case aax::kNotificationOfflineOff: SetOfflineAndApply(false); break;
            case aax::kNotificationTrackName: TakeHostText(kTrackNameText, data); break;
            case aax::kNotificationHostText: TakeHostText(kHostText, data); break;
            default: break;
        }
    });
    return aax::kSuccess;
}

// --- toward the host's parameter manager ---------------------------------------------------

void YAudioPluginAAXAdapter::BeginEdit(int32_t index) {
    // BeginEdit, PerformEdit and EndEdit carry one edit to the host as Touch, SetValue and Release
    // under the same identifier. Without a parameter manager they do nothing.
    if (services_.parameters != nullptr) {
        GuardedCall("YAudioPluginAAXAdapter::BeginEdit", [&] { services_.parameters->Touch(IdText(index).text); });
    }
}

void YAudioPluginAAXAdapter::PerformEdit(int32_t index, double value) {
    if (services_.parameters != nullptr) {
        GuardedCall("YAudioPluginAAXAdapter::PerformEdit",
                    [&] { services_.parameters->SetValue(IdText(index).text, value); });
    }
}

void YAudioPluginAAXAdapter::EndEdit(int32_t index) {
    if (services_.parameters != nullptr) {
        GuardedCall("YAudioPluginAAXAdapter::EndEdit", [&] { services_.parameters->Release(IdText(index).text); });
    }
}

void YAudioPluginAAXAdapter::SendBypassAutomation(double value) {
    if (services_.parameters == nullptr) {
        return;
    }
    YAudioPlugin& plugin = *GetPlugin();
    // Setting the value can make the manager call UpdateParameterNormalizedValue while SetValue is
    // still running. The echo mark must therefore be set before the call and taken away after it,
    // or the change would be applied to the plug-in a second time.
    plugin.BeginNoEcho();
    GuardedCall("YAudioPluginAAXAdapter::SendBypassAutomation",
                [&] { services_.parameters->SetValue(kBypassId, value > 0.5 ? 1.0 : 0.0); });
    plugin.EndNoEcho();
}

void YAudioPluginAAXAdapter::ReportLatency(int32_t latency) {
    // The base class is told in every case; the reportLatency_ flag and the controller decide only
    // whether the host hears of it as well.
    YAudioPluginInterface::ReportLatency(latency);
    if (reportLatency_ && services_.controller != nullptr) {
        GuardedCall("YAudioPluginAAXAdapter::ReportLatency", [&] { services_.controller->SetSignalLatency(latency); });
    }
}
