// The VST2 half of the test host: loads a VST2 library as Linux hosts do
// (dlopen, VSTPluginMain or main, the version answer), answers the
// plug-in's requests, and drives instances through the dispatcher.
#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hosts/vst2/abi/VstAbi.h"
#include "tools/plugin-host/HostedPlugin.h"

namespace lh::pluginhost {

namespace vst = lh::vst2;

namespace {

// Answered to audioMasterVersion: VST 2.4 written as a decimal number. It must stay above 0, since
// Scan expects our plug-in to make no effect for a host that answers 0.
constexpr int32_t kHostVersion = 2400;
constexpr char kHostName[] = "Lanternhall Test Host";
constexpr int32_t kTextBufferBytes = 256;
// Our adapter's bound for parameter texts (24 characters and the zero).
constexpr int32_t kOwnParameterTextBytes = 25;
// Not zero, so any zero ReadText finds in its buffer was written by the plug-in.
constexpr char kSentinel = 0x7F;
constexpr intptr_t kProcessLevelRealtime = 2;

using EntryProc = vst::AEffect* (*)(vst::HostCallback);

class Vst2Instance;
// Requests made while an instance is still being built arrive before the
// host could set the record's user field.
thread_local Vst2Instance* constructing = nullptr;

// One effect together with the host state its callbacks reach. The effect's user field holds this
// object's address, so the object has to stay where it was built, and it has to be destroyed while
// the library is still loaded.
class Vst2Instance : public HostedPlugin {
public:
    // The entry may call HostCallback before it returns, and `constructing` leads those calls
    // here; from effOpen on, the user field does. The members are already initialised by then, so
    // such a call finds a usable time_ and rate_. When the entry returns null the object still
    // exists, and the caller must test Effect() before using anything else.
    Vst2Instance(EntryProc entry, bool ours, bool offline) : ours_(ours), offline_(offline) {
        constructing = this;
        effect_ = entry(&HostCallback);
        constructing = nullptr;
        if (effect_ != nullptr) {
            effect_->user = this;
            Dispatch(vst::effOpen);
        }
    }
    // effClose makes the plug-in free its own record, so effect_ is not deleted here and must not
    // be touched afterwards.
    ~Vst2Instance() override {
        if (effect_ != nullptr) {
            Dispatch(vst::effClose);
        }
    }
    vst::AEffect* Effect() const { return effect_; }
    int32_t IOChangedCount() const { return ioChanged_.load(); }

    // Dereferences effect_ without a test; the constructor and destructor test it before they
    // call.
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    int32_t InputCount() const override { return effect_->numInputs; }
    int32_t OutputCount() const override { return effect_->numOutputs; }
    int32_t ParameterCount() const override { return effect_->numParams; }
    // The plug-in reports a latency from whichever thread changed it.
    int32_t Latency() const override {
        // The field is a plain integer in the plug-in's record, so atomic_ref gives the atomic
        // read. Relaxed order is enough because only the number itself is wanted and no other data
        // is read on the strength of it.
        return std::atomic_ref<int32_t>(effect_->initialDelay).load(std::memory_order_relaxed);
    }

    // The time record is reset first because the plug-in may ask for it during the calls below.
    // Rate and block size go out before effMainsChanged turns processing on, as plug-ins commonly
    // size their buffers by them at that point. Stop undoes the last two steps in reverse.
    void Start(double rate, int32_t maxFrames) override {
        rate_ = rate;
        time_ = vst::VstTimeInfo{};
        time_.sampleRate = rate;
        time_.tempo = 120.0;
        time_.timeSigNumerator = 4;
        time_.timeSigDenominator = 4;
        time_.flags =
            vst::kTransportPlaying | vst::kTempoValid | vst::kPpqPosValid | vst::kBarsValid | vst::kTimeSigValid;
        Dispatch(vst::effSetSampleRate, 0, 0, nullptr, float(rate));
        Dispatch(vst::effSetBlockSize, 0, maxFrames);
        Dispatch(vst::effMainsChanged, 0, 1);
        Dispatch(vst::effStartProcess);
    }
    void Stop() override {
        Dispatch(vst::effStopProcess);
        Dispatch(vst::effMainsChanged, 0, 0);
    }
    // Changes rate and block size between stop and start of processing without switching the mains
    // off. Unlike Start it keeps samplePos and ppqPos, so the song position runs on and only its
    // advance per frame changes.
    void Resetup(double rate, int32_t maxFrames) override {
        Dispatch(vst::effStopProcess);
        rate_ = rate;
        time_.sampleRate = rate;
        Dispatch(vst::effSetSampleRate, 0, 0, nullptr, float(rate));
        Dispatch(vst::effSetBlockSize, 0, maxFrames);
        Dispatch(vst::effStartProcess);
    }

    void Process(float** inputs, float** outputs, int32_t frames, const std::vector<MidiMessage>& midiIn,
                 std::vector<MidiMessage>& midiOut) override {
        // The event list lives in reserved storage: the host side of the
        // block allocates nothing either.
        if (!midiIn.empty()) {
            // Sized before the loop takes addresses: a later resize could move the events and
            // leave the pointer array pointing at old storage.
            events_.resize(midiIn.size());
            listBytes_.resize(vst::EventListBytes(int32_t(midiIn.size())));
            auto* list = reinterpret_cast<vst::VstEvents*>(listBytes_.data());
            list->numEvents = int32_t(midiIn.size());
            // The list is a header followed by as many event pointers as there are messages, so
            // the array is addressed by its offset in the raw bytes, which EventListBytes sized
            // for this count.
            auto** pointers = reinterpret_cast<vst::VstEvent**>(listBytes_.data() + offsetof(vst::VstEvents, events));
            for (size_t i = 0; i < midiIn.size(); ++i) {
                events_[i] = vst::VstMidiEvent{};
                events_[i].type = vst::kEventMidi;
                events_[i].byteSize = int32_t(sizeof(vst::VstMidiEvent));
                events_[i].deltaFrames = midiIn[i].offset;
                std::memcpy(events_[i].midiData, midiIn[i].bytes, 4);
                pointers[i] = reinterpret_cast<vst::VstEvent*>(&events_[i]);
            }
            // Sent ahead of processReplacing because the offsets count from the start of the block
            // processed next. Both the list and its events are members, so they outlive this call.
            Dispatch(vst::effProcessEvents, 0, 0, list);
        }
        // Set only around processReplacing: Receive drops whatever the plug-in sends at other
        // times, and frames_ is the range it checks offsets against.
        received_ = &midiOut;
        frames_ = frames;
        effect_->processReplacing(effect_, inputs, outputs, frames);
        received_ = nullptr;
        // Advanced after the block, so that during a block the plug-in sees the position of its
        // first frame. At 48000 Hz and a tempo of 120, 512 frames add 512 * 120 / (60 * 48000),
        // about 0.0213 quarter notes. The bar start assumes the 4/4 set in Start: a position of
        // 9.5 gives floor(2.375) * 4 = 8.
        time_.samplePos += frames;
        time_.ppqPos += frames * time_.tempo / (60.0 * rate_);
        time_.barStartPos = std::floor(time_.ppqPos / 4.0) * 4.0;
    }

    float GetParameter(int32_t index) override { return effect_->getParameter(effect_, index); }
    void SetParameter(int32_t index, float value) override { effect_->setParameter(effect_, index, value); }
    // A VST2 parameter call carries no offset within the block, so the offset is ignored and the
    // value takes effect at once. Of several points sent for one block, the last is what the block
    // is processed with.
    void Automate(int32_t index, int32_t, float value) override { SetParameter(index, value); }
    std::string ParameterName(int32_t index) override { return ReadText(vst::effGetParamName, index); }
    // VST2 hosts bypass by not calling the plug-in (it answers "bypass" -1).
    bool SetBypass(bool) override { return false; }
    std::string ParameterDisplay(int32_t index) override { return ReadText(vst::effGetParamDisplay, index); }

    // The chunk's memory belongs to the plug-in, so its bytes are copied out before returning.
    // Without a chunk the state is four bytes per parameter in index order, in the machine's own
    // float format: three parameters give 12 bytes.
    std::vector<uint8_t> SaveState() override {
        void* data = nullptr;
        const intptr_t size = Dispatch(vst::effGetChunk, 0, 0, &data);
        if ((effect_->flags & vst::kFlagProgramChunks) == 0 || data == nullptr || size <= 0) {
            std::vector<uint8_t> values;  // no chunks: the parameter values stand for the state
            for (int32_t i = 0; i < ParameterCount(); ++i) {
                const float v = GetParameter(i);
                const auto* b = reinterpret_cast<const uint8_t*>(&v);
                values.insert(values.end(), b, b + sizeof(v));
            }
            return values;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    bool LoadState(const std::vector<uint8_t>& state) override {
        if ((effect_->flags & vst::kFlagProgramChunks) == 0) {
            // A short state sets only the parameters it holds in full, and the others keep their
            // values: with 10 bytes, parameters 0 and 1 are set, and index 2 would need 12.
            // Surplus bytes are ignored.
            for (int32_t i = 0; i < ParameterCount() && size_t(i + 1) * 4 <= state.size(); ++i) {
                float v;
                std::memcpy(&v, state.data() + 4 * i, 4);
                SetParameter(i, v);
            }
            return true;
        }
        // The dispatcher takes a pointer to writable memory, so the plug-in gets a copy and the
        // caller's state cannot change. The copy lives only until this function returns.
        std::vector<uint8_t> copy = state;
        return Dispatch(vst::effSetChunk, 0, intptr_t(copy.size()), copy.data()) == 1;
    }

    // A text request into a buffer marked beyond the zero; a text that
    // ends past the bound comes back as "<overflow>".
    std::string ReadText(int32_t opcode, int32_t index, int32_t bound = 0) {
        char buffer[kTextBufferBytes];
        std::memset(buffer, kSentinel, sizeof(buffer));
        Dispatch(opcode, index, 0, buffer);
        // An explicit bound wins; otherwise ours is held to its own tighter limit and other
        // plug-ins to the whole buffer. With 25, a text of 24 characters has its zero at index 24
        // and passes, while one of 25 characters is reported. A plug-in that writes nothing is
        // reported too, as only sentinels are found. A bound must not exceed kTextBufferBytes, or
        // the search would leave the buffer.
        const int32_t limit = bound > 0 ? bound : (ours_ ? kOwnParameterTextBytes : kTextBufferBytes);
        const void* zero = std::memchr(buffer, 0, size_t(limit));
        if (zero == nullptr) {
            return "<overflow>";
        }
        return std::string(buffer);
    }

private:
    static intptr_t HostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
        // `constructing` is per thread, so a request made during the entry call from another
        // thread finds no instance, and the cases below then give a fixed answer or do nothing.
        Vst2Instance* self =
            effect != nullptr && effect->user != nullptr ? static_cast<Vst2Instance*>(effect->user) : constructing;
        switch (opcode) {
            case vst::audioMasterVersion: return kHostVersion;
            case vst::audioMasterGetProductString:
            // strncpy fills up with zeros to 63 bytes, so the plug-in's buffer needs that much
            // room although the name is shorter.
            case vst::audioMasterGetVendorString: std::strncpy(static_cast<char*>(ptr), kHostName, 63); return 1;
            case vst::audioMasterGetCurrentProcessLevel:
                return self != nullptr && self->offline_ ? vst::kProcessLevelOffline : kProcessLevelRealtime;
            // The plug-in gets the address of the member itself, not a copy, and reads it
            // directly. Which fields count is told by the flags set in Start; the fields asked for
            // in `value` are not looked at.
            case vst::audioMasterGetTime: return self != nullptr ? reinterpret_cast<intptr_t>(&self->time_) : 0;
            case vst::audioMasterProcessEvents:
                if (self != nullptr) {
                    self->Receive(static_cast<const vst::VstEvents*>(ptr));
                }
                return 1;
            case vst::audioMasterIOChanged:
                if (self != nullptr) {
                    // Only counted, for IOChangedCount; the changed values are read from the
                    // effect's record when someone asks for them.
                    ++self->ioChanged_;
                }
                return 1;
            case vst::audioMasterGetSampleRate: return self != nullptr ? intptr_t(self->rate_) : 44100;
            case vst::audioMasterWantMidi:
            case vst::audioMasterAutomate:
            case vst::audioMasterBeginEdit:
            case vst::audioMasterEndEdit:
            case vst::audioMasterUpdateDisplay: return 1;
            default: return 0;
        }
    }

    // Runs inside processReplacing, by way of HostCallback, and appends to the vector given to
    // Process. Events of other types, such as system exclusive, are skipped.
    void Receive(const vst::VstEvents* list) {
        if (list == nullptr || received_ == nullptr) {
            return;
        }
        const auto* const* events = reinterpret_cast<const vst::VstEvent* const*>(
            reinterpret_cast<const uint8_t*>(list) + offsetof(vst::VstEvents, events));
        for (int32_t i = 0; i < list->numEvents; ++i) {
            const vst::VstEvent* e = events[i];
            if (e == nullptr || e->type != vst::kEventMidi) {
                continue;
            }
            MidiMessage m;
            m.offset = e->deltaFrames;
            std::memcpy(m.bytes, reinterpret_cast<const vst::VstMidiEvent*>(e)->midiData, 4);
            // A bad offset or size is kept as a marked message for the check.
            if (e->byteSize != int32_t(sizeof(vst::VstMidiEvent)) || m.offset < 0 || m.offset >= frames_) {
                // No valid offset is negative, so -1 cannot be mistaken for one. In a block of 256
                // frames, offsets 0 to 255 are kept and 256 is marked.
                m.offset = -1;
            }
            // Never grows the vector, so nothing is allocated during the block. Messages beyond
            // its capacity are dropped, and a caller that reserved nothing receives none.
            if (received_->size() < received_->capacity()) {
                received_->push_back(m);
            }
        }
    }

    vst::AEffect* effect_ = nullptr;
    bool ours_;
    bool offline_;
    double rate_ = 44100.0;
    int32_t frames_ = 0;
    // The plug-in may report from a thread of its own.
    std::atomic<int32_t> ioChanged_{0};
    vst::VstTimeInfo time_{};
    std::vector<vst::VstMidiEvent> events_;
    std::vector<uint8_t> listBytes_;
    // Null except while processReplacing runs.
    std::vector<MidiMessage>* received_ = nullptr;
};

// Holds the library and its entry point. Load has to succeed before Scan or Instantiate, which
// call entry_ untested, and each instance has to be gone before Unload, because its code lies in
// the library.
class Vst2Loader : public PluginLoader {
public:
    ~Vst2Loader() override { Unload(); }

    bool Load(const std::string& path, std::string& error) override {
        // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, instead of
        // at some later call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded
        // after it.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            error = dlerror();
            return false;
        }
        entry_ = reinterpret_cast<EntryProc>(dlsym(handle_, "VSTPluginMain"));
        if (entry_ == nullptr) {
            // Older VST2 plug-ins export their entry under this name. If neither is found, handle_
            // stays set and Unload or the destructor closes it.
            entry_ = reinterpret_cast<EntryProc>(dlsym(handle_, "main"));
        }
        if (entry_ == nullptr) {
            error = "no VSTPluginMain or main";
            return false;
        }
        path_ = path;
        // The whole path is searched, directories included, and case counts. The result turns on
        // the stricter checks in Scan and the tighter text bound in ReadText.
        ours_ = path.find("Lanternhall") != std::string::npos;
        return true;
    }

    bool Scan(std::vector<std::string>& lines) override;

    std::unique_ptr<HostedPlugin> Instantiate() override {
        auto instance = std::make_unique<Vst2Instance>(entry_, ours_, offline_);
        if (instance->Effect() == nullptr) {
            return nullptr;
        }
        return instance;
    }

    // May be called repeatedly, as the destructor calls it again. entry_ keeps its old value,
    // which must not be called until another Load.
    void Unload() override {
        if (handle_ != nullptr) {
            dlclose(handle_);
            handle_ = nullptr;
        }
    }
    // Forgets the handle without dlclose, so the library stays mapped until the process ends and
    // the destructor has nothing to close.
    void LeaveLoaded() override { handle_ = nullptr; }
    bool IsOurs() const override { return ours_; }

private:
    void* handle_ = nullptr;
    EntryProc entry_ = nullptr;
    std::string path_;
    bool ours_ = false;
};

std::string Hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", uint32_t(value));
    return text;
}

// Collects report lines, with failures marked "FAIL ". A failure makes the result false but the
// scan goes on, so one run shows all it can; only a missing effect ends it early.
bool Vst2Loader::Scan(std::vector<std::string>& lines) {
    bool ok = true;
    const auto fail = [&](const std::string& why) {
        lines.push_back("FAIL " + why);
        ok = false;
    };
    // A host that answers 0 to the version question gets no effect.
    if (ours_ &&
        entry_([](vst::AEffect*, int32_t, int32_t, intptr_t, void*, float) -> intptr_t { return 0; }) != nullptr) {
        fail("an effect was made for a host that answered no version");
    }
    // Closed when Scan returns, and `effect` is valid no longer than that.
    Vst2Instance instance(entry_, ours_, offline_);
    vst::AEffect* effect = instance.Effect();
    if (effect == nullptr) {
        fail("the entry made no effect");
        return ok;
    }
    if (effect->magic != vst::kEffectMagic) {
        fail("bad magic");
    }
    lines.push_back("effect name: " + instance.ReadText(vst::effGetEffectName, 0, vst::kEffectNameBytes));
    lines.push_back("vendor: " + instance.ReadText(vst::effGetVendorString, 0, vst::kVendorStringBytes));
    lines.push_back("product: " + instance.ReadText(vst::effGetProductString, 0, vst::kProductStringBytes));
    lines.push_back("vendor version: " + Hex(int32_t(instance.Dispatch(vst::effGetVendorVersion))));
    lines.push_back("unique id: " + Hex(effect->uniqueID) + " flags: " + Hex(effect->flags));
    lines.push_back("VST version: " + std::to_string(instance.Dispatch(vst::effGetVstVersion)));
    lines.push_back("pins: " + std::to_string(effect->numInputs) + " in, " + std::to_string(effect->numOutputs) +
                    " out; parameters: " + std::to_string(effect->numParams) +
                    "; latency: " + std::to_string(effect->initialDelay));
    // By VST2 convention 1 means yes, -1 no and 0 don't know. The cast is needed because the
    // dispatcher takes a pointer to non-const.
    for (const char* can :
         {"receiveVstEvents", "receiveVstMidiEvent", "sendVstMidiEvent", "receiveVstTimeInfo", "bypass", "offline"}) {
        lines.push_back(std::string("canDo ") + can + ": " +
                        std::to_string(instance.Dispatch(vst::effCanDo, 0, 0, const_cast<char*>(can))));
    }
    for (int32_t direction = 0; direction < 2; ++direction) {
        const int32_t count = direction == 0 ? effect->numInputs : effect->numOutputs;
        for (int32_t pin = 0; pin < count; ++pin) {
            vst::VstPinProperties properties{};
            const intptr_t filled = instance.Dispatch(
                direction == 0 ? vst::effGetInputProperties : vst::effGetOutputProperties, pin, 0, &properties);
            if (filled != 0) {
                // Checked before the label is appended as a C string, which would read on past the
                // array without a zero. Only this pin is skipped.
                if (std::memchr(properties.label, 0, sizeof(properties.label)) == nullptr) {
                    fail("pin label without its zero");
                    continue;
                }
                lines.push_back(std::string(direction == 0 ? "input pin " : "output pin ") + std::to_string(pin) +
                                ": " + properties.label);
            }
        }
    }
    for (int32_t i = 0; i < effect->numParams; ++i) {
        const std::string name = instance.ParameterName(i);
        const std::string display = instance.ParameterDisplay(i);
        if (name == "<overflow>" || display == "<overflow>") {
            fail("parameter " + std::to_string(i) + " text beyond its buffer");
        }
        lines.push_back("parameter " + std::to_string(i) + ": " + name + " = " + display);
    }
    if (ours_) {
        if (instance.ReadText(vst::effGetEffectName, 0, vst::kEffectNameBytes) != "Lanternhall" ||
            instance.ReadText(vst::effGetVendorString, 0, vst::kVendorStringBytes) != "Veltrane" ||
            instance.Dispatch(vst::effGetVendorVersion) != 0x20900 ||
            effect->uniqueID != vst::FourCC('L', 'n', 'H', 'l')) {
            fail("identity differs from the product's");
        }
        // The -1 for "bypass" goes with SetBypass, which does nothing here, and the replacing flag
        // matters because Process calls nothing but processReplacing.
        if (instance.Dispatch(vst::effCanDo, 0, 0, const_cast<char*>("bypass")) != -1 ||
            (effect->flags & vst::kFlagHasEditor) != 0 || (effect->flags & vst::kFlagCanReplacing) == 0) {
            fail("canDo or flags differ from what the adapter promises");
        }
    }
    return ok;
}

}  // namespace

// The one name here visible outside the file; callers work through the PluginLoader and
// HostedPlugin interfaces.
std::unique_ptr<PluginLoader> MakeVst2Loader() { return std::make_unique<Vst2Loader>(); }

}  // namespace lh::pluginhost
