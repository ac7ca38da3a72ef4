/*
 * Answers a VST2 host's requests for one plug-in and carries the plug-in's changes back to that
 * host. The free procedures go into the effect record, find the adapter through the record's
 * object field and forward to it; Dispatch then picks a method by opcode. Set-up calls go through
 * TakeTurn, which keeps ticks and blocks out while rate, offline state and channel counts change,
 * and then publishes the channel mapping as one word. Parameter reads try the parameter lock once
 * and fall back on a cache that host writes, reads and ticks keep fresh. Construct must have laid
 * out the channels and filled the cache before these answers mean anything.
 */
#include "hosts/vst2/YAudioPluginVSTAdapter.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "core/errors/YException.h"
#include "hosts/common/YHostParameters.h"
#include "hosts/common/YHostRoad.h"
#include "hosts/common/YHostText.h"
#include "hosts/common/YPluginIdentity.h"
#include "plugin/core/YAudioPlugin.h"

namespace vst = lh::vst2;

namespace {

// --- the effect record's procedures ------------------------------------------------

intptr_t DispatchProc(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // The adapter is found through the record's object field, which the constructor points at the
    // adapter itself.
    YAudioPluginVSTAdapter* adapter = YAudioPluginVSTAdapter::FromEffect(effect);
    if (adapter == nullptr) {
        return 0;
    }
    // Close is answered here and not in Dispatch, so no member function is still running on the
    // object when it is deleted. The effect record is embedded in the adapter, so the host's
    // effect pointer dies with it.
    if (opcode == vst::effClose) {
        GuardedCall("YAudioPluginVSTAdapter::close", [&] { delete adapter; });
        return 1;
    }
    return adapter->Dispatch(opcode, index, value, ptr, opt);
}

void ProcessReplacingProc(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    YAudioPluginVSTAdapter::FromEffect(effect)->processReplacing(inputs, outputs, frames);
}

// The old accumulating form is not offered: it does nothing.
void ProcessAccumulatingProc(vst::AEffect*, float**, float**, int32_t) {}

void SetParameterProc(vst::AEffect* effect, int32_t index, float value) {
    YAudioPluginVSTAdapter::FromEffect(effect)->setParameter(index, value);
}

float GetParameterProc(vst::AEffect* effect, int32_t index) {
    return YAudioPluginVSTAdapter::FromEffect(effect)->getParameter(index);
}

bool EqualsNoCase(const YString& a, const char* b) {
    const YString other = YString::Literal(b);
    // The lengths are compared first because CompareNoCase looks at only as many characters as the
    // second text has: without that test a longer name that merely begins with b could count as
    // equal.
    return a.Length() == other.Length() && a.CompareNoCase(0, other, 0, other.Length()) == 0;
}

bool EndsInDigit(const YString& text) {
    // An empty text gives the character 0, which is no digit, so CharAt is not asked for index -1.
    const char16_t last = text.IsEmpty() ? 0 : text.CharAt(text.Length() - 1);
    return last >= u'0' && last <= u'9';
}

// Tells whether text is in the list, as 1 or 0; it stops at the first match, so a duplicate would
// not raise the answer. The match is exact, case included.
int32_t CountOf(const char* const* texts, int32_t count, const char* text) {
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(texts[i], text) == 0) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

// --- construction ---------------------------------------------------------------------

YAudioPluginVSTAdapter::YAudioPluginVSTAdapter(vst::HostCallback host, YAudioPlugin* plugin, int32_t uniqueId)
    : effect_{}, host_(host), editor_(*this) {
    // These values stand until Construct replaces them. If Construct fails early, the host still
    // meets a complete record: every procedure set, one program, no parameters, two channels in
    // and two out.
    effect_.magic = vst::kEffectMagic;
    effect_.dispatcher = &DispatchProc;
    effect_.process = &ProcessAccumulatingProc;
    effect_.setParameter = &SetParameterProc;
    effect_.getParameter = &GetParameterProc;
    effect_.processReplacing = &ProcessReplacingProc;
    effect_.numPrograms = 1;
    effect_.numParams = 0;
    effect_.numInputs = 2;
    effect_.numOutputs = 2;
    effect_.ioRatio = 1.0f;
    // FromEffect casts this pointer back to the adapter, so it must be set before the host can
    // call any of the procedures.
    effect_.object = this;
    effect_.uniqueID = uniqueId;
    effect_.version = 1;
    // Sized for a full queue of kCapacity events, so the list need not grow later; the trailing
    // parentheses zero it.
    outgoingList_.reset(new uint8_t[vst::EventListBytes(YVSTEventQueue::kCapacity)]());
    AdapterText(0) = YString::Literal("VST");
    // This stands outside the try: a failure to attach leaves the constructor as an exception,
    // while a YException from Construct below ends in a warning box with the object kept.
    AttachPlugin(plugin, plugin->GetCreateInfo().typeName);
    try {
        Construct(uniqueId);
    } catch (const YException& e) {
        ShowWarningMessage(e.Message());
    }
    DetectHost();
    // The interface ticks from its creation on, editor or not.
    tick_.Start();
}

void YAudioPluginVSTAdapter::Construct(int32_t uniqueId) {
    YAudioPlugin& plugin = *GetPlugin();
    // The count comes first, since it sizes the cache, and the cache is then filled with the lock
    // waited for, so a host read that later finds the lock busy has something to fall back on.
    effect_.numParams = plugin.GetHostParameterCount();
    cache_.Reserve(effect_.numParams);
    RefreshCache(true);
    // With no host, CallHost answers 0. That counts as an old host in both version tests, so a
    // plug-in with input buses is laid out in stereo.
    hostVersion_ = int32_t(CallHost(vst::audioMasterVersion));
    char product[kHostNameBytes] = {};
    CallHost(vst::audioMasterGetProductString, 0, 0, product);
    // The buffer starts zeroed and its last byte is forced to zero, so the text ends inside it
    // whether the host writes nothing or fills all 256 bytes.
    product[kHostNameBytes - 1] = 0;
    SetHostName(lh::hosts::WidenHostText(product));
    // One host, known by its product name, is never asked whether it renders offline; see
    // ApplyOfflineRule. The name must therefore be read before any set-up call arrives.
    offlineDetection_ = !EqualsNoCase(GetHostName(), "Dream II");
    LayOutChannels();
    PublishMapping();
    // A very old host is told of two inputs even when fewer are used. With no input bus, a host of
    // version 99 reads 2 here and one of version 2400 reads 0; activeInputs_ itself stays 0 in
    // both cases.
    effect_.numInputs = activeInputs_ < 3 && hostVersion_ <= kOldHostVersion ? 2 : activeInputs_;
    effect_.numOutputs = activeOutputs_;
    effect_.uniqueID = uniqueId;
    // Plain assignment, so the synth and editor flags must be added after it.
    effect_.flags = vst::kFlagCanReplacing | vst::kFlagProgramChunks;
    // A MIDI plug-in that also has input buses is not marked as a synth. It still gets its events
    // asked for, because resume also looks at canDo.
    if (lh::hosts::PluginReceivesMIDI(plugin) && (plugin.GetInputBusCount() == 0 || channelsPerBus_ == 0)) {
        effect_.flags |= vst::kFlagIsSynth;
    }
    ReportLatency(plugin.GetTotalLatency());
    // No editor is offered until the plug-in has one.
    if (editor_.HasEditor()) {
        effect_.flags |= vst::kFlagHasEditor;
    }
}

void YAudioPluginVSTAdapter::LayOutChannels() {
    YAudioPlugin& plugin = *GetPlugin();
    // Two rules can bring the count down to stereo. A six-channel plug-in with an input bus
    // becomes 2 on host version 2200; on 2400 it keeps 6 if surround is configured. Without an
    // input bus the version rule does not apply.
    int32_t k = plugin.GetChannelCount();
    if (hostVersion_ <= kStereoOnlyHostVersion && plugin.GetInputBusCount() > 0) {
        k = 2;
    }
    if (!lh::hosts::SurroundConfigured(plugin)) {
        k = 2;
    }
    channelsPerBus_ = k;
    plugin.SetChannelCount(k);
    // Append only adds, so the lists are emptied first; a pin's index must equal its place in the
    // list.
    inputPinNames_.Clear();
    outputPinNames_.Clear();
    // Pins run bus by bus and by channel within a bus. With two stereo buses, indices 0 and 1
    // belong to the first and 2 and 3 to the second.
    for (int32_t b = 0; b < plugin.GetInputBusCount(); ++b) {
        const YString bus = plugin.GetInputBusName(b);
        for (int32_t n = 1; n <= k; ++n) {
            inputPinNames_.Append(MakePinName(bus, n));
        }
    }
    for (int32_t b = 0; b < plugin.GetOutputBusCount(); ++b) {
        const YString bus = plugin.GetOutputBusName(b);
        for (int32_t n = 1; n <= k; ++n) {
            outputPinNames_.Append(MakePinName(bus, n));
        }
    }
    // The full layout counts as active until the host asks for another arrangement. With 6
    // channels, one input bus and two output buses this gives 6 and 12.
    activeInputs_ = k * plugin.GetInputBusCount();
    activeOutputs_ = k * plugin.GetOutputBusCount();
    arrangementMatches_ = true;
    SetChannelCounts(k, k);
}

YString YAudioPluginVSTAdapter::MakePinName(const YString& busName, int32_t channel) {
    YString name = busName;
    // Without the extra word the two numbers would run together: channel 1 of "Aux 2" becomes "Aux
    // 2 ch 1", while channel 1 of "Main" is simply "Main 1".
    if (EndsInDigit(busName)) {
        name += YString::Literal(" ch");
    }
    name += u' ';
    char16_t digits[12];
    int32_t count = 0;
    // The digits come out lowest first and are appended backwards below: 12 is stored as 2, 1 and
    // written as "12". The test for count lets a zero still give one digit. A 32-bit number needs
    // ten places at most, so twelve are enough.
    for (uint32_t n = uint32_t(channel); count == 0 || n != 0; n /= 10) {
        digits[count++] = char16_t(u'0' + n % 10);
    }
    while (count > 0) {
        name += digits[--count];
    }
    return name;
}

YAudioPluginVSTAdapter::~YAudioPluginVSTAdapter() {
    // No tick may reach the host once the host lets the effect go.
    tick_.Stop();
    inputPinNames_.Clear();
    outputPinNames_.Clear();
}

intptr_t YAudioPluginVSTAdapter::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Without a callback every request answers 0, so callers need no test of their own. The host
    // is handed the embedded record, by which it knows this instance.
    return host_ != nullptr ? host_(&effect_, opcode, index, value, ptr, opt) : 0;
}

// --- the dispatcher -------------------------------------------------------------------

intptr_t YAudioPluginVSTAdapter::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    auto* text = static_cast<char*>(ptr);
    switch (opcode) {
        case vst::effGetProgram: return 0;
        case vst::effGetProgramName: getProgramName(text); return 0;
        case vst::effGetParamLabel: getParameterLabel(index, text); return 0;
        case vst::effGetParamDisplay: getParameterDisplay(index, text); return 0;
        case vst::effGetParamName: getParameterName(index, text); return 0;
        case vst::effSetSampleRate: setSampleRate(opt); return 0;
        case vst::effSetBlockSize: blockSize_ = value; return 0;
        case vst::effMainsChanged:
            // Only switching on does any work; switching off is answered without touching the
            // plug-in.
            if (value != 0) {
                resume();
            }
            return 0;
        case vst::effEditGetRect: return editor_.getRect(static_cast<vst::ERect**>(ptr));
        case vst::effEditOpen: return editor_.open(ptr);
        case vst::effEditClose: editor_.close(); return 0;
        case vst::effEditIdle: editor_.idle(); return 0;
        case vst::effIdentify: return vst::kIdentifyAnswer;
        case vst::effGetChunk: return getChunk(static_cast<void**>(ptr));
        case vst::effSetChunk: {
            // A load sets the plug-in up again (settings, latency) as a
            // resume does: it takes turns with the ticks that read them.
            intptr_t taken = 0;
            // setChunk takes no hold on the ticks itself, so the hold must be here. The cache is
            // refreshed after the hold ends and whatever the load answered, so reads that find the
            // lock busy get the loaded values and not the earlier ones.
            tick_.HoldTicksFor([&] { taken = setChunk(ptr, int64_t(value)); });
            RefreshCache(true);
            return taken;
        }
        case vst::effProcessEvents: return processEvents(static_cast<const vst::VstEvents*>(ptr));
        case vst::effCanBeAutomated: return 1;
        case vst::effGetInputProperties:
            return getInputProperties(index, static_cast<vst::VstPinProperties*>(ptr)) ? 1 : 0;
        case vst::effGetOutputProperties:
            return getOutputProperties(index, static_cast<vst::VstPinProperties*>(ptr)) ? 1 : 0;
        case vst::effGetPlugCategory: return (effect_.flags & vst::kFlagIsSynth) != 0 ? vst::kPlugCategorySynth : 0;
        case vst::effSetSpeakerArrangement:
            // The request carries two pointers: the input arrangement travels in the integer value
            // and the output arrangement in ptr.
            return setSpeakerArrangement(reinterpret_cast<const vst::VstSpeakerArrangement*>(value),
                                         static_cast<const vst::VstSpeakerArrangement*>(ptr))
                       ? 1
                       : 0;
        case vst::effGetEffectName: return getEffectName(text) ? 1 : 0;
        case vst::effGetVendorString: return getVendorString(text) ? 1 : 0;
        case vst::effGetProductString: return getProductString(text) ? 1 : 0;
        case vst::effGetVendorVersion: return getVendorVersion();
        case vst::effCanDo: return canDo(text);
        case vst::effGetVstVersion: return kVstVersion;
        case vst::effEditKeyDown: return editor_.onKeyDown(index, int32_t(value));
        case vst::effEditKeyUp: return editor_.onKeyUp(index, int32_t(value));
        case vst::effGetCurrentMidiProgram: return -1;
        case vst::effGetMidiKeyName: return getMidiKeyName(index, static_cast<vst::MidiKeyName*>(ptr)) ? 1 : 0;
        case vst::effSetTotalSampleToProcess: return value;
        default: return 0;
    }
}

// --- set-up -----------------------------------------------------------------------------

void YAudioPluginVSTAdapter::ApplyOfflineRule() {
    // When detection is off the host is not asked at all and the answer is simply online. Any
    // process level other than the offline one also counts as online.
    const bool offline =
        offlineDetection_ && CallHost(vst::audioMasterGetCurrentProcessLevel) == vst::kProcessLevelOffline;
    offline_ = offline;
    // A state a block noted and no tick applied yet is older than this
    // answer: left standing, the next tick would switch to it, and blocks
    // note only changes from offline_, so none would switch back.
    GetPlugin()->NoteOfflineState(offline);
    SetOffline(offline);
}

template <class Call>
void YAudioPluginVSTAdapter::TakeTurn(Call&& call) {
    // The ticks are held first and the plug-in second, and the mapping is published before either
    // is let go. Were it published later, a block could run on the new set-up with the old channel
    // counts.
    tick_.HoldTicksFor([&] {
        YPluginSetupLock hold(*GetPlugin());
        call();
        PublishMapping();
    });
}

void YAudioPluginVSTAdapter::PublishMapping() {
    // The limit is applied before the narrowing cast, which would otherwise wrap: 300 channels a
    // bus are stored as 255, where a bare cast to a byte would give 44. Negative counts become 0.
    const auto cut = [](int32_t n, int32_t most) { return n < 0 ? 0 : n > most ? most : n; };
    Mapping m{};
    m.inputs = int16_t(cut(activeInputs_, INT16_MAX));
    m.outputs = int16_t(cut(activeOutputs_, INT16_MAX));
    m.perBus = uint8_t(cut(channelsPerBus_, UINT8_MAX));
    m.channels = uint8_t(cut(GetPlugin()->GetChannelCount(), UINT8_MAX));
    m.matches = arrangementMatches_ ? 1 : 0;
    // Relaxed order is enough for the counts to agree with each other, because they all travel in
    // this one word. A field added to Mapping must keep it at eight bytes.
    mapping_.store(std::bit_cast<uint64_t>(m), std::memory_order_relaxed);
}

void YAudioPluginVSTAdapter::setSampleRate(float rate) {
    GuardedCall("YAudioPluginVSTAdapter::setSampleRate", [&] {
        // A state load on the host's other thread sets the plug-in up from
        // the rate and the offline flag, and blocks read them: they change
        // in turn with both.
        TakeTurn([&] {
            // Read before the offline rule runs, since the rule may change the flag; the
            // comparison below decides whether a refused rate still needs a set-up.
            const bool wasOffline = GetPlugin()->IsOffline();
            ApplyOfflineRule();
            // The format has no answer for a refusal: a rate the plug-in
            // cannot run at leaves the old one in place. The offline answer
            // is still taken, and set up, since children and the
            // oversampling follow the flag only through a set-up.
            const bool usable = IsUsableSampleRate(rate);
            if (usable) {
                sampleRate_ = rate;
                SetSampleRate(rate);
            }
            if (usable || GetPlugin()->IsOffline() != wasOffline) {
                ApplyConfiguration(false);
            }
        });
    });
}

void YAudioPluginVSTAdapter::resume() {
    GuardedCall("YAudioPluginVSTAdapter::resume", [&] {
        // Either sign is enough to ask the host for MIDI. The comparison with 1 matters, because
        // canDo answers -1 for a plain no, which would pass as true.
        if ((effect_.flags & vst::kFlagIsSynth) != 0 || canDo("receiveVstMidiEvent") == 1) {
            CallHost(vst::audioMasterWantMidi, 0, 1);
        }
        TakeTurn([&] {
            // The order counts: the rule notes the host's present answer, the noted state is then
            // applied, and only then is the configuration set up from it.
            ApplyOfflineRule();
            GetPlugin()->ApplyNotedOfflineState();
            ApplyConfiguration(false);
        });
    });
}

// --- parameters --------------------------------------------------------------------------

template <typename T, typename Read>
bool YAudioPluginVSTAdapter::ReadParameter(int32_t index, bool withRecord, T neutral, T& out, Read&& read) {
    YAudioPlugin& plugin = *GetPlugin();
    // The result tells only whether the lock was free. An index out of range still gives true,
    // with the neutral value in out. With withRecord false the index may go up to the host
    // parameter count, even where that passes the number of records, so read must not fetch a
    // record then.
    return lh::hosts::TryUnderParameterLock(plugin, out, [&]() -> T {
        if (index >= 0 && index < plugin.GetHostParameterCount() &&
            (!withRecord || index < plugin.GetParameterCount())) {
            return read(plugin);
        }
        return neutral;
    });
}

namespace {

using Cache = lh::hosts::YHostValueCache;

YString NameText(YAudioPlugin& p, int32_t i) {
    return lh::hosts::ShortenText(p.GetParameterName(i, false), YAudioPluginVSTAdapter::kParameterTextLimit);
}
YString LabelText(YAudioPlugin& p, int32_t i) { return lh::hosts::ParameterUnitLabel(*p.GetParameter(i).item); }

}  // namespace

void YAudioPluginVSTAdapter::ReadParameterText(int32_t index, bool withRecord, Cache::Text which, char* text,
                                               YString (*read)(YAudioPlugin&, int32_t)) {
    if (text == nullptr) {
        return;
    }
    // Ended at once, so the host finds an empty text even if the read below throws and the copy is
    // not reached.
    text[0] = 0;
    YString value;
    // Only the read runs under the lock; storing in the cache and copying to the host come after
    // it. When the lock is busy, value stays empty unless the cache fills it.
    if (ReadParameter(index, withRecord, YString(), value, [&](YAudioPlugin& p) { return read(p, index); })) {
        cache_.StoreText(index, which, value);
    } else {
        cache_.NoteBusyRead();
        cache_.LoadText(index, which, value);
    }
    // The size includes the closing zero: 25 bytes for 24 characters.
    lh::hosts::CopyToHostBuffer(value, text, kParameterTextLimit + 1);
}

void YAudioPluginVSTAdapter::CacheParameter(int32_t index, YParameterItem& item) {
    YAudioPlugin& plugin = *GetPlugin();
    cache_.StoreValue(index, float(item.GetNormalized()));
    cache_.StoreText(index, Cache::kName, NameText(plugin, index));
    // The display is stored with the value it was made from, so that a later tick can tell whether
    // the text is out of date.
    cache_.StoreText(index, Cache::kDisplay, item.GetValueText(), float(item.GetNormalized()));
    cache_.StoreText(index, Cache::kLabel, lh::hosts::ParameterUnitLabel(item));
}

bool YAudioPluginVSTAdapter::RefreshCache(bool wait) {
    return cache_.Refresh(*GetPlugin(), wait, [&](int32_t i, YParameterItem& item) { CacheParameter(i, item); });
}

void YAudioPluginVSTAdapter::RefreshMovedProc(void* context) {
    auto& adapter = *static_cast<YAudioPluginVSTAdapter*>(context);
    Cache& cache = adapter.cache_;
    YAudioPlugin& plugin = *adapter.GetPlugin();
    // One parameter a hold, as a host read takes it: a block starting
    // while the tick makes texts waits for one text at most. A parameter
    // whose try found the lock busy is owed to the next tick.
    // A renaming that found the lock busy: names and labels too, until a
    // tick has taken every parameter.
    if (adapter.namesOwed_.exchange(false, std::memory_order_relaxed)) {
        if (cache.RefreshEach(plugin, [&](int32_t i, YParameterItem& item) { adapter.CacheParameter(i, item); }) > 0) {
            adapter.namesOwed_.store(true, std::memory_order_relaxed);
        }
        // The full sweep has stored values and displays as well, so the lighter one below would
        // only repeat them.
        return;
    }
    cache.RefreshEach(plugin, [&](int32_t i, YParameterItem& item) {
        // Rounded to float because the other stores keep the value in that form. An item at 0.1 is
        // stored as about 0.1000000015; compared in full double precision it would look moved
        // although nothing had changed.
        const double value = float(item.GetNormalized());
        cache.StoreValue(i, value);
        // The text is passed as a call, so that it need be made only for a parameter that has
        // moved.
        cache.StoreDisplayIfMoved(i, value, [&] { return item.GetValueText(); });
    });
}

float YAudioPluginVSTAdapter::getParameter(int32_t index) {
    return GuardedCall("YAudioPluginVSTAdapter::getParameter", 0.0f, [&] {
        float value = 0.0f;
        // Kept under the lock: stored after it, the value could land over a
        // newer one a block stored between.
        if (ReadParameter(index, true, 0.0f, value, [&](YAudioPlugin& p) {
                const float read = float(p.GetParameter(index).item->GetNormalized());
                cache_.StoreValue(index, read);
                return read;
            })) {
            return value;
        }
        // A busy lock gives the last cached value; 0 comes back only when the cache holds none for
        // this index.
        double cached = 0.0;
        cache_.NoteBusyRead();
        return cache_.LoadValue(index, cached) ? float(cached) : 0.0f;
    });
}

void YAudioPluginVSTAdapter::getParameterName(int32_t index, char* text) {
    GuardedCall("YAudioPluginVSTAdapter::getParameterName",
                [&] { ReadParameterText(index, false, Cache::kName, text, &NameText); });
}

void YAudioPluginVSTAdapter::getParameterDisplay(int32_t index, char* text) {
    GuardedCall("YAudioPluginVSTAdapter::getParameterDisplay", [&] {
        if (text == nullptr) {
            return;
        }
        text[0] = 0;
        // The text with the value it shows, so that the tick knows when the
        // value has moved on from it.
        struct Shown {
            YString text;
            double value = 0.0;
        };
        Shown shown;
        // Text and value are read under the same hold, so they belong together; read one after the
        // other, a change in between could tie an old text to a new value.
        if (ReadParameter(index, true, Shown{}, shown, [&](YAudioPlugin& p) {
                YParameterItem& item = *p.GetParameter(index).item;
                return Shown{item.GetValueText(), float(item.GetNormalized())};
            })) {
            cache_.StoreText(index, Cache::kDisplay, shown.text, shown.value);
        } else {
            cache_.NoteBusyRead();
            cache_.LoadText(index, Cache::kDisplay, shown.text);
        }
        lh::hosts::CopyToHostBuffer(shown.text, text, kParameterTextLimit + 1);
    });
}

void YAudioPluginVSTAdapter::getParameterLabel(int32_t index, char* text) {
    GuardedCall("YAudioPluginVSTAdapter::getParameterLabel",
                [&] { ReadParameterText(index, true, Cache::kLabel, text, &LabelText); });
}

void YAudioPluginVSTAdapter::setParameter(int32_t index, float value) {
    GuardedCall("YAudioPluginVSTAdapter::setParameter", [&] {
        YAudioPlugin& plugin = *GetPlugin();
        // The test comes before any store, so a suppressed echo or an index out of range leaves
        // the cache as it was.
        if (lh::hosts::EchoSuppressed(plugin) || index < 0 || index >= plugin.GetHostParameterCount()) {
            return;
        }
        const double clamped = value < 0.0f ? 0.0 : value > 1.0f ? 1.0 : double(value);
        // The value hosts read back while blocks hold the parameter lock:
        // the host's until the item takes it, then the one it took (a
        // stepped item's rounded one). A value kept for the next block
        // stays the host's until a refresh reads the item.
        cache_.StoreValue(index, float(clamped));
        // Lies outside the range of 0 to 1 and so means that no value was reported back. If the
        // host sends 0.4 and a stepped item settles on 0.5, taken becomes 0.5 and replaces 0.4 in
        // the cache; if it stays -1, the host's 0.4 stands.
        double taken = -1.0;
        lh::hosts::SetParameterFromHost(plugin, lh::hosts::kNoOffset, index, clamped, &taken);
        if (taken >= 0.0) {
            cache_.StoreValue(index, float(taken));
        }
    });
}

int32_t YAudioPluginVSTAdapter::getAutomationState() {
    return GuardedCall("YAudioPluginVSTAdapter::getAutomationState", 0, [&] {
        // Unlike the parameter reads, this waits for the lock, so the caller can be held up by
        // whoever has it.
        YScopedLock hold(GetPlugin()->ParameterLock());
        return GetPlugin()->GetHostParameterCount() > 0 ? 4 : 0;
    });
}

void YAudioPluginVSTAdapter::getProgramName(char* text) {
    GuardedCall("YAudioPluginVSTAdapter::getProgramName", [&] {
        YString name = GetPlugin()->GetText();
        // Keeps what follows the last tilde: "A~B~Lead" has it at index 3 and gives "Lead". A name
        // without a tilde is passed on whole, and one that ends in a tilde gives an empty text.
        for (int32_t i = name.Length() - 1; i >= 0; --i) {
            if (name.CharAt(i) == u'~') {
                name = name.Mid(i + 1, name.Length() - i - 1);
                break;
            }
        }
        lh::hosts::CopyToHostBuffer(name, text, kProgramNameLimit + 1);
    });
}

// --- chunks --------------------------------------------------------------------------------

int32_t YAudioPluginVSTAdapter::getChunk(void** data) {
    return GuardedCall("YAudioPluginVSTAdapter::getChunk", 0, [&] {
        if (data == nullptr) {
            return 0;
        }
        // The host receives a pointer into chunk_, which the adapter goes on owning. The bytes
        // hold until the next call saves over them or the effect is closed, so the host must copy
        // them before then and must not free them.
        lh::hosts::SaveHostChunk(*GetPlugin(), chunk_);
        // A state over the limit is dropped whole, not cut short, and the host is told of 0 bytes.
        if (chunk_.GetSize() > lh::hosts::kMaxChunkBytes) {
            chunk_.Clear();
        }
        *data = const_cast<uint8_t*>(chunk_.GetData());
        return int32_t(chunk_.GetSize());
    });
}

int32_t YAudioPluginVSTAdapter::setChunk(void* data, int64_t size) {
    return GuardedCall("YAudioPluginVSTAdapter::setChunk", 0, [&] {
        if (data == nullptr || size <= 0) {
            return 0;
        }
        return lh::hosts::LoadHostChunk(*GetPlugin(), data, size) ? 1 : 0;
    });
}

// --- pins and arrangements ----------------------------------------------------------------

bool YAudioPluginVSTAdapter::FillPinProperties(int32_t index, bool input, vst::VstPinProperties* properties) const {
    const YStringArray& names = input ? inputPinNames_ : outputPinNames_;
    // The range is that of the laid-out pins, not of the active ones: after a host has chosen a
    // smaller arrangement, the remaining pins still answer with their names.
    if (properties == nullptr || index < 0 || index >= names.GetCount()) {
        return false;
    }
    lh::hosts::CopyToHostBuffer(names[index], properties->label, vst::kPinLabelBytes);
    // The arrangement describes the bus that the pin belongs to, so every pin gets the same one.
    // Counts other than 1, 2 and 8 are given as user defined.
    switch (channelsPerBus_) {
        case 1:
            properties->flags = vst::kPinIsActive;
            properties->arrangementType = vst::kArrMono;
            break;
        case 2:
            properties->flags = vst::kPinIsActive | vst::kPinIsStereo;
            properties->arrangementType = vst::kArrStereo;
            break;
        case 8:
            properties->flags = vst::kPinIsActive | vst::kPinUseSpeaker;
            properties->arrangementType = vst::kArr80Music;
            break;
        default:
            properties->flags = vst::kPinIsActive | vst::kPinUseSpeaker;
            properties->arrangementType = vst::kArrUserDefined;
            break;
    }
    return true;
}

bool YAudioPluginVSTAdapter::getInputProperties(int32_t index, vst::VstPinProperties* properties) {
    return GuardedCall("YAudioPluginVSTAdapter::getInputProperties", false,
                       [&] { return FillPinProperties(index, true, properties); });
}

bool YAudioPluginVSTAdapter::getOutputProperties(int32_t index, vst::VstPinProperties* properties) {
    return GuardedCall("YAudioPluginVSTAdapter::getOutputProperties", false,
                       [&] { return FillPinProperties(index, false, properties); });
}

bool YAudioPluginVSTAdapter::setSpeakerArrangement(const vst::VstSpeakerArrangement* inputs,
                                                   const vst::VstSpeakerArrangement* outputs) {
    return GuardedCall("YAudioPluginVSTAdapter::setSpeakerArrangement", false, [&] {
        bool taken = false;
        // TakeTurn publishes the mapping even after a refusal; SetArrangement has then changed
        // nothing, so the same counts are published again.
        TakeTurn([&] { taken = SetArrangement(inputs, outputs); });
        return taken;
    });
}

bool YAudioPluginVSTAdapter::SetArrangement(const vst::VstSpeakerArrangement* inputs,
                                            const vst::VstSpeakerArrangement* outputs) {
    YAudioPlugin& plugin = *GetPlugin();
    const int32_t inputPins = channelsPerBus_ * plugin.GetInputBusCount();
    const int32_t outputPins = channelsPerBus_ * plugin.GetOutputBusCount();
    // A host may give no input arrangement to a plug-in without inputs;
    // any other missing or impossible arrangement is refused.
    if (outputs == nullptr || (inputs == nullptr && inputPins > 0)) {
        return false;
    }
    const int32_t inputCount = inputs != nullptr ? inputs->numChannels : 0;
    // Every refusal comes before the first write, so a refused request leaves the earlier
    // arrangement in force. Fewer channels than pins are accepted, more are not.
    if (inputCount < 0 || outputs->numChannels < 0 || inputCount > inputPins || outputs->numChannels > outputPins) {
        return false;
    }
    activeInputs_ = plugin.GetInputBusCount() > 0 ? inputCount : 0;
    activeOutputs_ = outputs->numChannels;
    // With two channels a bus, one input bus and two output buses there are 2 and 4 pins. A host
    // that offers 1 in and 2 out is accepted, but the arrangement does not match, and the
    // plug-in's side is set to 1 and 2 channels.
    arrangementMatches_ = activeInputs_ == inputPins && activeOutputs_ == outputPins;
    const int32_t in = plugin.GetInputBusCount() > 0 ? std::min(inputCount, channelsPerBus_) : 0;
    // The plug-in's side keeps at least one output channel: a host that asks for none leaves
    // activeOutputs_ at 0 while out becomes 1.
    const int32_t out = std::max(std::min(outputs->numChannels, channelsPerBus_), 1);
    SetChannelCounts(in, out);
    return true;
}

// --- identity ------------------------------------------------------------------------------

bool YAudioPluginVSTAdapter::getEffectName(char* text) {
    lh::hosts::CopyToHostBuffer(GetPlugin()->GetName(), text, vst::kEffectNameBytes);
    return true;
}

bool YAudioPluginVSTAdapter::getVendorString(char* text) {
    lh::hosts::CopyToHostBuffer(lh::hosts::kVendorName, text, vst::kVendorStringBytes);
    return true;
}

bool YAudioPluginVSTAdapter::getProductString(char* text) {
    lh::hosts::CopyToHostBuffer(GetPlugin()->GetName(), text, vst::kProductStringBytes);
    return true;
}

int32_t YAudioPluginVSTAdapter::getVendorVersion() { return lh::hosts::kProductVersion; }

// Answers 1 for yes, -1 for no and 0 for a question it does not know, including a missing text.
// The MIDI answers depend on the plug-in; the others are fixed.
int32_t YAudioPluginVSTAdapter::canDo(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    static const char* const kReceive[] = {"receiveVstEvents", "receiveVstEvent", "receiveVstMidiEvents",
                                           "receiveVstMidiEvent"};
    static const char* const kSend[] = {"sendVstEvents", "sendVstEvent", "sendVstMidiEvents", "sendVstMidiEvent"};
    static const char* const kYes[] = {"midiProgramNames", "plugAsChannelInsert", "canMono", "plugAsSend",
                                       "receiveVstTimeInfo"};
    // The counts here and below are the lengths of the lists written by hand: a text added to a
    // list is not found until its count grows too.
    if (CountOf(kReceive, 4, text) != 0) {
        return lh::hosts::PluginReceivesMIDI(*GetPlugin()) ? 1 : -1;
    }
    if (CountOf(kSend, 4, text) != 0) {
        return lh::hosts::PluginSendsMIDI(*GetPlugin()) ? 1 : -1;
    }
    if (CountOf(kYes, 5, text) != 0) {
        return 1;
    }
    return std::strcmp(text, "bypass") == 0 ? -1 : 0;
}

bool YAudioPluginVSTAdapter::getMidiKeyName(int32_t channel, vst::MidiKeyName* key) {
    if (key == nullptr) {
        return false;
    }
    return GuardedCall("YAudioPluginVSTAdapter::getMidiKeyName", false, [&] {
        YString name;
        // The record works both ways: the host fills in the key number and reads the name back
        // from the same record. A key without a name gets an empty text, so no earlier name is
        // left in it.
        const bool named = GetPlugin()->GetMIDIKeyName(channel, key->thisKeyNumber, name);
        lh::hosts::CopyToHostBuffer(named ? lh::hosts::ShortenText(name, kKeyNameLimit) : YString(), key->keyName,
                                    lh::vst2::kKeyNameBytes);
        return named;
    });
}

// --- the plug-in's side ------------------------------------------------------------------

void YAudioPluginVSTAdapter::BeginEdit(int32_t index) { CallHost(vst::audioMasterBeginEdit, index); }

void YAudioPluginVSTAdapter::EndEdit(int32_t index) { CallHost(vst::audioMasterEndEdit, index); }

void YAudioPluginVSTAdapter::PerformEdit(int32_t index, double value) {
    YAudioPlugin& plugin = *GetPlugin();
    // GuardedCall stands inside the pair, so a failure it catches still reaches EndNoEcho and the
    // suppression does not stay on.
    plugin.BeginNoEcho();
    GuardedCall("YAudioPluginVSTAdapter::PerformEdit", [&] {
        setParameter(index, float(value));
        CallHost(vst::audioMasterAutomate, index, 0, nullptr, float(value));
    });
    plugin.EndNoEcho();
}

void YAudioPluginVSTAdapter::ReportLatency(int32_t latency) {
    YAudioPluginInterface::ReportLatency(latency);
    // The host reads the field whenever it likes, from its own threads, and
    // a state load reports from whichever thread loads: one whole store.
    std::atomic_ref<int32_t>(effect_.initialDelay).store(latency, std::memory_order_relaxed);
    // Told only after the new delay is stored, since the host may read the field again from within
    // this call.
    CallHost(vst::audioMasterIOChanged);
}

void YAudioPluginVSTAdapter::UpdateParameterNames() {
    // Tried only: the caller may be anywhere in the plug-in's set-up. What
    // a busy lock leaves stale, the next tick that finds it free mends.
    if (!RefreshCache(false)) {
        namesOwed_.store(true, std::memory_order_relaxed);
    }
    CallHost(vst::audioMasterUpdateDisplay);
}

void YAudioPluginVSTAdapter::NotifyPresetChanged() { CallHost(vst::audioMasterUpdateDisplay); }

bool YAudioPluginVSTAdapter::ChangeEditorSize(int32_t width, int32_t height) {
    return editor_.ChangeEditorSize(width, height);
}
