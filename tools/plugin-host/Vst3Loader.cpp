// The VST3 half of the test host: loads a bundle as Linux hosts do
// (dlopen of Contents/<machine>-linux/<name>.so, ModuleEntry, the factory),
// creates instances of the first audio class, and drives them through the
// component, processor and controller faces. Parameter changes reach the
// plug-in as a block hosts use to flush them: one sample, no buses.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "hosts/vst3/abi/Vst3Abi.h"
#include "tools/plugin-host/HostedPlugin.h"

namespace lh::pluginhost {

namespace vst = lh::vst3;

namespace {

// With its terminating zero this is 22 units, 44 bytes, well inside the 128-unit String128 that
// getName copies it into; a longer name must keep within that size.
constexpr char16_t kHostName[] = u"Lanternhall Test Host";
// Reserved by the event lists of both directions; events beyond the reserved storage are refused
// rather than letting the vector grow.
constexpr int32_t kEventCapacity = 4096;
// Scan expects a MIDI controller to map to this base plus its number, so controller 7 must answer
// with id 10007.
constexpr vst::ParamID kControllerIdBase = 10000;
constexpr vst::ParamID kBypassId = 32767;

using GetFactoryProc = vst::IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();

// Host objects live as long as the loader; their counts are not kept.
template <class Face>
struct HostObject : Face {
    // Answers only for the one face the object implements and for FUnknown. Every other id gets a
    // null pointer along with the refusal, so a plug-in that looks only at the pointer still sees
    // the failure.
    vst::tresult queryInterface(const vst::TUID iid, void** obj) override {
        if (Face::kIid.Matches(iid) || vst::FUnknown::kIid.Matches(iid)) {
            *obj = this;
            return vst::kResultOk;
        }
        *obj = nullptr;
        return vst::kNoInterface;
    }
    // The counts are constants because these objects are members or locals of the host. release
    // never reports zero and never deletes, so a plug-in's unbalanced calls cannot end an object's
    // life early.
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
};

struct Application : HostObject<vst::IHostApplication> {
    vst::tresult getName(vst::String128 name) override {
        std::memcpy(name, kHostName, sizeof(kHostName));
        return vst::kResultOk;
    }
    // The host offers no objects of its own for a plug-in to create; each request ends in a null
    // pointer and kNoInterface.
    vst::tresult createInstance(vst::TUID, vst::TUID, void** obj) override {
        *obj = nullptr;
        return vst::kNoInterface;
    }
};

// Accepts the plug-in's edits without acting on them. The one thing it records is how often a
// latency change was announced, which Scan reads through LatencyRestarts.
struct Handler : HostObject<vst::IComponentHandler> {
    int32_t latencyRestarts = 0;
    vst::tresult beginEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult performEdit(vst::ParamID, vst::ParamValue) override { return vst::kResultOk; }
    vst::tresult endEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult restartComponent(int32_t flags) override {
        // Tests the latency bit alone, so a restart that combines several flags counts once and a
        // restart without that bit counts not at all.
        latencyRestarts += (flags & vst::kLatencyChanged) != 0 ? 1 : 0;
        return vst::kResultOk;
    }
};

// A memory stream for saving and loading state. position stays between 0 and bytes.size(), and
// read depends on that for its subtraction.
struct Stream : HostObject<vst::IBStream> {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    vst::tresult read(void* buffer, int32_t count, int32_t* delivered) override {
        // A negative count becomes 0, and a request past the end is cut to what is left: with 10
        // bytes and position 8, asking for 4 delivers 2. The short read still returns kResultOk,
        // so the plug-in must look at delivered.
        const size_t n = std::min(size_t(count < 0 ? 0 : count), bytes.size() - position);
        std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        if (delivered != nullptr) {
            *delivered = int32_t(n);
        }
        return vst::kResultOk;
    }
    vst::tresult write(void* buffer, int32_t count, int32_t* written) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        if (written != nullptr) {
            *written = count;
        }
        return vst::kResultOk;
    }
    vst::tresult seek(int64_t pos, int32_t mode, int64_t* result) override {
        // Any mode other than set or current counts from the end.
        const int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? int64_t(position) : int64_t(bytes.size());
        // Clamping keeps position within the data, so the unsigned subtraction in read cannot
        // wrap. With 10 bytes and position 4, seeking 20 onward from the current place lands on
        // 10, and the next read delivers nothing.
        position = size_t(std::max<int64_t>(0, std::min<int64_t>(base + pos, int64_t(bytes.size()))));
        if (result != nullptr) {
            *result = int64_t(position);
        }
        return vst::kResultOk;
    }
    vst::tresult tell(int64_t* pos) override {
        *pos = int64_t(position);
        return vst::kResultOk;
    }
};

// Fixed storage: the host side of a block allocates nothing.
struct EventList : HostObject<vst::IEventList> {
    // The one allocation of the list. Process empties it with clear, which keeps the capacity.
    EventList() { events.reserve(kEventCapacity); }
    std::vector<vst::Event> events;
    int32_t getEventCount() override { return int32_t(events.size()); }
    vst::tresult getEvent(int32_t index, vst::Event& e) override {
        if (index < 0 || size_t(index) >= events.size()) {
            return vst::kResultFalse;
        }
        e = events[size_t(index)];
        return vst::kResultOk;
    }
    vst::tresult addEvent(vst::Event& e) override {
        // Refusing at capacity keeps push_back from reallocating in the middle of a block; the
        // sender learns of the lost event from kOutOfMemory.
        if (events.size() >= events.capacity()) {
            return vst::kOutOfMemory;
        }
        events.push_back(e);
        return vst::kResultOk;
    }
};

// Carries a single value at offset 0, for SendChange. The plug-in can read it but cannot add
// points.
struct OnePointQueue : HostObject<vst::IParamValueQueue> {
    vst::ParamID id = 0;
    double value = 0.0;
    vst::ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return 1; }
    vst::tresult getPoint(int32_t index, int32_t& offset, vst::ParamValue& v) override {
        offset = 0;
        v = value;
        return index == 0 ? vst::kResultOk : vst::kResultFalse;
    }
    vst::tresult addPoint(int32_t, vst::ParamValue, int32_t&) override { return vst::kResultFalse; }
};

// The change list around that one queue. The queue is a member, so the pointer handed out is valid
// only while this object lives, which in SendChange is the length of one process call.
struct OneChange : HostObject<vst::IParameterChanges> {
    OnePointQueue queue;
    int32_t getParameterCount() override { return 1; }
    vst::IParamValueQueue* getParameterData(int32_t index) override { return index == 0 ? &queue : nullptr; }
    vst::IParamValueQueue* addParameterData(const vst::ParamID&, int32_t&) override { return nullptr; }
};

// The points a block carries, per parameter in the order they came, in
// storage reserved once: an automated block allocates nothing on the host
// side either.
constexpr int32_t kQueueCapacity = 64;
// The limit for one parameter within one block; the 65th point is refused by Add.
constexpr int32_t kPointCapacity = 64;

// Only the first count entries of the arrays are meaningful. Entries beyond them may hold points
// of earlier blocks, which is why getPoint checks against count and not against the capacity.
struct PointQueue : HostObject<vst::IParamValueQueue> {
    vst::ParamID id = 0;
    int32_t count = 0;
    int32_t offsets[kPointCapacity] = {};
    double values[kPointCapacity] = {};
    vst::ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return count; }
    vst::tresult getPoint(int32_t index, int32_t& offset, vst::ParamValue& v) override {
        if (index < 0 || index >= count) {
            return vst::kResultFalse;
        }
        offset = offsets[index];
        v = values[index];
        return vst::kResultOk;
    }
    vst::tresult addPoint(int32_t, vst::ParamValue, int32_t&) override { return vst::kResultFalse; }
};

// Queues are handed out from the front and looked up by id, so a parameter has at most one queue
// in a block. Setting count to 0 empties the whole set without touching the queues.
struct BlockChanges : HostObject<vst::IParameterChanges> {
    PointQueue queues[kQueueCapacity];
    int32_t count = 0;
    int32_t getParameterCount() override { return count; }
    vst::IParamValueQueue* getParameterData(int32_t index) override {
        return index >= 0 && index < count ? &queues[index] : nullptr;
    }
    vst::IParamValueQueue* addParameterData(const vst::ParamID&, int32_t&) override { return nullptr; }
    // A point at offset; points of one parameter must come in order, so a
    // point before the queue's last one is dropped (and counted by the caller).
    bool Add(vst::ParamID id, int32_t offset, double value) {
        PointQueue* queue = nullptr;
        // The loop ends at the first match, and it looks only at queues in use, so an id left over
        // from an earlier block is not found.
        for (int32_t i = 0; i < count && queue == nullptr; ++i) {
            queue = queues[i].id == id ? &queues[i] : nullptr;
        }
        if (queue == nullptr) {
            if (count == kQueueCapacity) {
                return false;
            }
            // A queue taken into use may still hold a former block's id and count, so both are set
            // here. This is what lets Process clear everything by resetting the outer count alone.
            queue = &queues[count++];
            queue->id = id;
            queue->count = 0;
        }
        // Equal offsets are accepted, smaller ones are not: after points at 10 and 20, another at
        // 20 is stored and one at 15 returns false. A queue just taken has count 0, so the
        // comparison with a previous point is skipped.
        if (queue->count == kPointCapacity || (queue->count > 0 && offset < queue->offsets[queue->count - 1])) {
            return false;
        }
        queue->offsets[queue->count] = offset;
        queue->values[queue->count] = value;
        ++queue->count;
        return true;
    }
};

// Makes plain ASCII for the report: each unit from 128 up becomes a question mark, so a character
// stored as a surrogate pair gives two. Reading stops after 128 units even when no zero is found.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (int32_t i = 0; i < 128 && text[i] != 0; ++i) {
        out += text[i] < 128 ? char(text[i]) : '?';
    }
    return out;
}

// Tells whether a zero lies within the first count units. Callers use it before Narrow, which
// would otherwise quietly cut an unterminated text at 128 units.
bool Terminated(const char16_t* text, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (text[i] == 0) {
            return true;
        }
    }
    return false;
}

// Returns the face, or null when the object is null or refuses it. The reference that
// queryInterface added passes to the caller, who has to release it. The cast from void is right
// only because the object stores a pointer to exactly the face that was asked for.
template <class Face>
Face* Query(vst::FUnknown* object) {
    void* face = nullptr;
    if (object == nullptr || object->queryInterface(Face::kIid.bytes, &face) != vst::kResultOk) {
        return nullptr;
    }
    return static_cast<Face*>(face);
}

// The plug-in's MIDI as four bytes; an event outside its block is marked.
MidiMessage ToMessage(const vst::Event& e, int32_t frames) {
    MidiMessage m;
    // Valid offsets run from 0 to frames - 1; in a block of 512 an event at 512 is already outside
    // and becomes -1.
    m.offset = e.sampleOffset >= 0 && e.sampleOffset < frames ? e.sampleOffset : -1;
    switch (e.type) {
        case vst::Event::kNoteOnEvent:
            m.bytes[0] = uint8_t(0x90 | (e.noteOn.channel & 15));
            m.bytes[1] = uint8_t(e.noteOn.pitch);
            // Adding a half before the cut rounds to the nearest step: velocity 0.5 gives 63.5 +
            // 0.5 = 64. An incoming velocity of 100, divided by 127 in Process, comes back as 100.
            m.bytes[2] = uint8_t(e.noteOn.velocity * 127.0f + 0.5f);
            break;
        case vst::Event::kNoteOffEvent:
            m.bytes[0] = uint8_t(0x80 | (e.noteOff.channel & 15));
            m.bytes[1] = uint8_t(e.noteOff.pitch);
            m.bytes[2] = uint8_t(e.noteOff.velocity * 127.0f + 0.5f);
            break;
        case vst::Event::kDataEvent:
            // Four bytes is all the message can hold, so the size has to be checked before the
            // copy. Longer or empty data is reported with offset -1 instead of being cut.
            if (e.data.bytes == nullptr || e.data.size == 0 || e.data.size > 4) {
                m.offset = -1;
                break;
            }
            std::memcpy(m.bytes, e.data.bytes, e.data.size);
            break;
        case vst::Event::kLegacyMIDICCOutEvent:
            // Pitch bend has a status byte of its own and carries two value bytes, value first and
            // then value2. Other controllers send their number and then value, so each of the
            // three bytes depends on this choice.
            m.bytes[0] =
                uint8_t((e.midiCCOut.controlNumber == vst::kPitchBend ? 0xE0 : 0xB0) | (e.midiCCOut.channel & 15));
            m.bytes[1] =
                e.midiCCOut.controlNumber == vst::kPitchBend ? uint8_t(e.midiCCOut.value) : e.midiCCOut.controlNumber;
            m.bytes[2] = uint8_t(e.midiCCOut.controlNumber == vst::kPitchBend ? e.midiCCOut.value2 : e.midiCCOut.value);
            break;
        default: m.offset = -1; break;
    }
    return m;
}

// One plug-in instance with its faces. The constructor may stop halfway and leave ready_ false, so
// Ready must be asked before anything else is called; most methods use the pointers without
// checking them.
class Vst3Instance : public HostedPlugin {
public:
    Vst3Instance(vst::IPluginFactory* factory, const char* classId, Application& application, bool offline)
        : application_(application), mode_(offline ? vst::kOffline : vst::kRealtime) {
        void* object = nullptr;
        if (factory->createInstance(classId, vst::IComponent::kIid.bytes, &object) != vst::kResultOk ||
            object == nullptr) {
            return;
        }
        // Stored before initialize is tried, so that the destructor gives the component back when
        // a later step fails.
        component_ = static_cast<vst::IComponent*>(object);
        if (component_->initialize(&application_) != vst::kResultOk) {
            return;
        }
        processor_ = Query<vst::IAudioProcessor>(component_);
        // No controller class: the component is its own controller.
        controller_ = Query<vst::IEditController>(component_);
        if (processor_ == nullptr || controller_ == nullptr) {
            return;
        }
        controller_->setComponentHandler(&handler_);
        // This face is optional. Without it the instance is still usable, but Process drops
        // incoming controllers.
        mapping_ = Query<vst::IMidiMapping>(component_);
        vst::SpeakerArrangement stereo = 3;
        // At most one audio input bus is driven. The same 0 or 1 later serves as the bus count of
        // each block and, doubled, as the channel count.
        inputs_ = component_->getBusCount(vst::kAudio, vst::kInput) > 0 ? 1 : 0;
        processor_->setBusArrangements(&stereo, inputs_, &stereo, 1);
        // Event buses are activated along with the audio ones, in both directions.
        for (int32_t dir = 0; dir < 2; ++dir) {
            for (int32_t type = 0; type < 2; ++type) {
                for (int32_t b = 0; b < component_->getBusCount(type, dir); ++b) {
                    component_->activateBus(type, dir, b, 1);
                }
            }
        }
        // The plug-in parameters are the ids counted up from 0.
        vst::ParameterInfo info{};
        // Counting ends at the first id that differs from its index. With ids 0, 1, 2, 10000 the
        // result is 3, so mapped controllers and the like stay out of the count as long as they
        // are listed after the plug-in's own parameters.
        while (parameters_ < controller_->getParameterCount() &&
               controller_->getParameterInfo(parameters_, info) == vst::kResultOk &&
               info.id == vst::ParamID(parameters_)) {
            ++parameters_;
        }
        ready_ = true;
    }
    ~Vst3Instance() override {
        if (controller_ != nullptr) {
            // The handler is a member and dies with this instance, so the plug-in has to let go of
            // it before anything is released.
            controller_->setComponentHandler(nullptr);
            controller_->release();
        }
        if (processor_ != nullptr) {
            processor_->release();
        }
        if (mapping_ != nullptr) {
            mapping_->release();
        }
        if (component_ != nullptr) {
            // The component goes last, after the references to its other faces are returned;
            // terminate precedes the release that may destroy it.
            component_->terminate();
            component_->release();
        }
    }
    bool Ready() const { return ready_; }
    vst::IComponent* Component() const { return component_; }
    vst::IEditController* Controller() const { return controller_; }
    int32_t LatencyRestarts() const { return handler_.latencyRestarts; }

    int32_t InputCount() const override { return inputs_ * 2; }
    int32_t OutputCount() const override { return 2; }
    int32_t ParameterCount() const override { return parameters_; }
    int32_t Latency() const override { return int32_t(processor_->getLatencySamples()); }

    // The order is fixed by VST3: set-up comes before activation, and activation before
    // processing. Stop undoes the last two in reverse.
    void Start(double rate, int32_t maxFrames) override {
        rate_ = rate;
        vst::ProcessSetup setup{mode_, vst::kSample32, maxFrames, rate};
        processor_->setupProcessing(setup);
        component_->setActive(1);
        processor_->setProcessing(1);
        // A fresh context puts the song position back to 0 at every Start.
        context_ = vst::ProcessContext{};
        context_.state = vst::ProcessContext::kPlaying | vst::ProcessContext::kTempoValid |
                         vst::ProcessContext::kTimeSigValid | vst::ProcessContext::kProjectTimeMusicValid |
                         vst::ProcessContext::kBarPositionValid;
        context_.sampleRate = rate;
        context_.tempo = 120.0;
        context_.timeSigNumerator = 4;
        context_.timeSigDenominator = 4;
    }
    void Stop() override {
        processor_->setProcessing(0);
        component_->setActive(0);
    }
    // Changes rate and block size without going back to the start of the song: the context keeps
    // its position and only its sample rate is replaced. rate_ has to change with it, since
    // Process uses it to advance the musical time.
    void Resetup(double rate, int32_t maxFrames) override {
        processor_->setProcessing(0);
        rate_ = rate;
        context_.sampleRate = rate;
        vst::ProcessSetup setup{mode_, vst::kSample32, maxFrames, rate};
        processor_->setupProcessing(setup);
        processor_->setProcessing(1);
    }

    // Turns MIDI into events and parameter points, runs one block, collects the plug-in's output
    // and then moves the clock. Points queued earlier by Automate go out with this block too.
    void Process(float** inputs, float** outputs, int32_t frames, const std::vector<MidiMessage>& midiIn,
                 std::vector<MidiMessage>& midiOut) override {
        in_.events.clear();
        for (const MidiMessage& m : midiIn) {
            vst::Event e{};
            e.sampleOffset = m.offset;
            const uint8_t kind = m.bytes[0] & 0xF0;
            if (kind == 0x90) {
                e.type = vst::Event::kNoteOnEvent;
                e.noteOn = vst::NoteOnEvent{
                    int16_t(m.bytes[0] & 15), int16_t(m.bytes[1]), 0.0f, float(m.bytes[2]) / 127.0f, 0, -1};
            } else if (kind == 0x80) {
                e.type = vst::Event::kNoteOffEvent;
                e.noteOff = vst::NoteOffEvent{int16_t(m.bytes[0] & 15), int16_t(m.bytes[1]), float(m.bytes[2]) / 127.0f,
                                              -1, 0.0f};
            } else {
                // Controllers reach a VST3 plug-in as its mapped parameters.
                vst::ParamID id = 0;
                // Only control changes can be mapped, and only when the plug-in names a parameter
                // for that controller and channel. The value is scaled to 0..1, so 127 becomes
                // 1.0. Anything else that is not a note is dropped.
                if (kind == 0xB0 && mapping_ != nullptr &&
                    mapping_->getMidiControllerAssignment(0, int16_t(m.bytes[0] & 15), vst::CtrlNumber(m.bytes[1]),
                                                          id) == vst::kResultOk) {
                    changes_.Add(id, m.offset, double(m.bytes[2]) / 127.0);
                }
                continue;
            }
            in_.addEvent(e);
        }
        out_.events.clear();
        vst::AudioBusBuffers inBus{};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        vst::AudioBusBuffers outBus{};
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;
        vst::ProcessData data{};
        data.processMode = mode_;
        data.symbolicSampleSize = vst::kSample32;
        data.numSamples = frames;
        data.numInputs = inputs_;
        data.numOutputs = 1;
        data.inputs = inputs_ > 0 ? &inBus : nullptr;
        data.outputs = &outBus;
        data.inputEvents = &in_;
        // A block without changes passes null rather than an empty list.
        data.inputParameterChanges = changes_.count > 0 ? &changes_ : nullptr;
        data.outputEvents = &out_;
        data.processContext = &context_;
        processor_->process(data);
        // Points belong to one block only; left in place they would be sent again with the next
        // one.
        changes_.count = 0;
        for (const vst::Event& e : out_.events) {
            // The caller decides how much comes back by reserving midiOut beforehand. Messages
            // beyond its capacity are dropped so that no allocation happens here, and a vector
            // with nothing reserved receives nothing.
            if (midiOut.size() < midiOut.capacity()) {
                midiOut.push_back(ToMessage(e, frames));
            }
        }
        // The clock moves after process, so the plug-in sees the position of the block's first
        // sample. At 120 beats a minute and 48000 Hz, 24000 frames advance the musical time by
        // 24000 * 120 / (60 * 48000) = 1 quarter note.
        context_.projectTimeSamples += frames;
        context_.projectTimeMusic += frames * context_.tempo / (60.0 * rate_);
        // The start of the current bar of four quarters: at 9.5 the division gives 2.375, cut to
        // 2, so the bar began at 8.0.
        context_.barPositionMusic = double(int64_t(context_.projectTimeMusic / 4.0)) * 4.0;
    }

    float GetParameter(int32_t index) override {
        return index < 0 || index >= parameters_ ? 0.0f : float(controller_->getParamNormalized(vst::ParamID(index)));
    }
    void SetParameter(int32_t index, float value) override { SendChange(vst::ParamID(index), value); }
    // Only queues the point, for the next Process. Unlike SetParameter it does not tell the
    // controller.
    void Automate(int32_t index, int32_t offset, float value) override {
        changes_.Add(vst::ParamID(index), offset, value);
    }
    bool SetBypass(bool on) override {
        SendChange(kBypassId, on ? 1.0 : 0.0);
        return true;
    }
    std::string ParameterName(int32_t index) override {
        vst::ParameterInfo info{};
        if (controller_->getParameterInfo(index, info) != vst::kResultOk) {
            return std::string();
        }
        return Terminated(info.title, 128) ? Narrow(info.title) : "<overflow>";
    }
    std::string ParameterDisplay(int32_t index) override {
        vst::String128 text;
        // Filling the buffer with a non-zero value makes a missing terminator visible. If the
        // plug-in writes no zero, Terminated finds none and the overflow mark is returned.
        std::fill(std::begin(text), std::end(text), char16_t(0x7F));
        const vst::ParamID id = vst::ParamID(index);
        controller_->getParamStringByValue(id, controller_->getParamNormalized(id), text);
        return Terminated(text, 128) ? Narrow(text) : "<overflow>";
    }
    std::vector<uint8_t> SaveState() override {
        Stream stream;
        component_->getState(&stream);
        return stream.bytes;
    }
    // Reads from a copy, starting at position 0. Since the component is its own controller, one
    // setState call serves both.
    bool LoadState(const std::vector<uint8_t>& state) override {
        Stream stream;
        stream.bytes = state;
        return component_->setState(&stream) == vst::kResultOk;
    }

private:
    // A change as the controller makes it, then as hosts flush it: in a
    // block of no samples and no buses.
    void SendChange(vst::ParamID id, double value) {
        // The controller and the processor are told separately: first the value for display and
        // queries, then a block of zero samples that carries the same value to the processing
        // side.
        controller_->setParamNormalized(id, value);
        OneChange change;
        change.queue.id = id;
        change.queue.value = value;
        vst::ProcessData data{};
        data.numSamples = 0;
        data.inputParameterChanges = &change;
        processor_->process(data);
    }

    Application& application_;
    // The process mode of every set-up and block.
    const int32_t mode_;
    // The plug-in holds a pointer to this from the constructor until the destructor takes it back.
    Handler handler_;
    vst::IComponent* component_ = nullptr;
    vst::IAudioProcessor* processor_ = nullptr;
    vst::IEditController* controller_ = nullptr;
    bool ready_ = false;
    int32_t inputs_ = 0;
    // The number of leading parameters whose id equals their index; GetParameter answers 0 for an
    // index outside it.
    int32_t parameters_ = 0;
    double rate_ = 44100.0;
    vst::ProcessContext context_{};
    EventList in_;
    EventList out_;
    vst::IMidiMapping* mapping_ = nullptr;
    // Filled by Automate and by mapped controllers, emptied at the end of each Process.
    BlockChanges changes_;
};

// Owns the module and its factory. Instances run code from the library and refer to application_,
// so they must be gone before the loader unloads or is destroyed.
class Vst3Loader : public PluginLoader {
public:
    ~Vst3Loader() override { Unload(); }

    bool Load(const std::string& path, std::string& error) override {
        std::string library = path;
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            // A bundle: the library named as the bundle, in the machine's folder.
            std::string name = path;
            // Trailing slashes would leave an empty name. For /tmp/Foo.vst3/ the name becomes
            // Foo.vst3 and then Foo, and the library is Foo.so in the bundle's machine folder. A
            // path that is not a directory goes to dlopen as it stands.
            while (!name.empty() && name.back() == '/') {
                name.pop_back();
            }
            name = name.substr(name.find_last_of('/') + 1);
            name = name.substr(0, name.rfind(".vst3"));
            library = path + "/Contents/x86_64-linux/" + name + ".so";
        }
        // RTLD_NOW makes unresolved symbols fail here, with a message from dlerror, instead of at
        // some later call. RTLD_LOCAL keeps the plug-in's symbols from resolving those of
        // libraries loaded afterwards.
        handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            error = dlerror();
            return false;
        }
        auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle_, "ModuleEntry"));
        exit_ = reinterpret_cast<ModuleExitProc>(dlsym(handle_, "ModuleExit"));
        auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle_, "GetPluginFactory"));
        // Linux hosts refuse a module without its entry and exit.
        if (entry == nullptr || exit_ == nullptr || getFactory == nullptr) {
            error = "no ModuleEntry, ModuleExit or GetPluginFactory";
            return false;
        }
        if (!entry(handle_)) {
            error = "ModuleEntry refused";
            return false;
        }
        // Set only once ModuleEntry has agreed, so Unload calls ModuleExit only for a module that
        // was entered. On the failures after dlopen the handle stays stored, and Unload closes it.
        entered_ = true;
        factory_ = getFactory();
        if (factory_ == nullptr) {
            error = "no factory";
            return false;
        }
        if (auto* factory3 = Query<vst::IPluginFactory3>(factory_)) {
            factory3->setHostContext(&application_);
            factory3->release();
        }
        for (int32_t i = 0; i < factory_->countClasses(); ++i) {
            vst::PClassInfo info{};
            if (factory_->getClassInfo(i, &info) == vst::kResultOk &&
                std::strcmp(info.category, "Audio Module Class") == 0) {
                // The id is 16 raw bytes that may contain zeros, so it is copied by length and not
                // as a string.
                std::memcpy(classId_, info.cid, 16);
                // Switches on the stricter checks at the end of Scan, which hold for this one
                // plug-in only.
                ours_ = std::strcmp(info.name, "Lanternhall") == 0;
                return true;
            }
        }
        error = "no audio class";
        return false;
    }

    bool Scan(std::vector<std::string>& lines) override;

    // Needs a successful Load, which sets the factory and class id. An instance that did not
    // become ready is destroyed here, and the caller gets null.
    std::unique_ptr<HostedPlugin> Instantiate() override {
        auto instance = std::make_unique<Vst3Instance>(factory_, classId_, application_, offline_);
        return instance->Ready() ? std::move(instance) : nullptr;
    }

    // The order matters: the factory is released while its module is still entered, ModuleExit
    // runs while its code is still mapped, and dlclose comes last. Each step clears its own mark,
    // so the destructor may call this again after an explicit Unload.
    void Unload() override {
        if (factory_ != nullptr) {
            factory_->release();
            factory_ = nullptr;
        }
        if (entered_ && exit_ != nullptr) {
            exit_();
            entered_ = false;
        }
        if (handle_ != nullptr) {
            dlclose(handle_);
            handle_ = nullptr;
        }
    }
    // Releases the factory but forgets the handle without dlclose, so the library stays mapped.
    // entered_ remains set, and a later Unload still calls ModuleExit, whose address is valid for
    // that reason.
    void LeaveLoaded() override {
        if (factory_ != nullptr) {
            factory_->release();
            factory_ = nullptr;
        }
        handle_ = nullptr;
    }
    bool IsOurs() const override { return ours_; }

private:
    Application application_;
    void* handle_ = nullptr;
    ModuleExitProc exit_ = nullptr;
    bool entered_ = false;
    vst::IPluginFactory* factory_ = nullptr;
    char classId_[16] = {};
    bool ours_ = false;
};

std::string Hex(const char* bytes, int count) {
    std::string text;
    char digits[4];
    for (int i = 0; i < count; ++i) {
        // The cast to uint8_t prevents sign extension: where char is signed, the byte AB would
        // otherwise be formatted as FFFFFFAB and cut to fit. Sixteen bytes give 32 digits.
        std::snprintf(digits, sizeof(digits), "%02X", uint8_t(bytes[i]));
        text += digits;
    }
    return text;
}

// Writes a readable report of the factory, buses and parameters into lines. Most failures add a
// FAIL line and let the scan go on, so one run shows as many as possible; only an unusable
// instance ends it early.
bool Vst3Loader::Scan(std::vector<std::string>& lines) {
    bool ok = true;
    const auto fail = [&](const std::string& why) {
        lines.push_back("FAIL " + why);
        ok = false;
    };
    vst::PFactoryInfo factoryInfo{};
    factory_->getFactoryInfo(&factoryInfo);
    lines.push_back(std::string("vendor: ") + factoryInfo.vendor +
                    "; factory flags: " + std::to_string(factoryInfo.flags));
    vst::PClassInfo2 classInfo{};
    if (auto* factory2 = Query<vst::IPluginFactory2>(factory_)) {
        factory2->getClassInfo2(0, &classInfo);
        factory2->release();
    }
    lines.push_back(std::string("class: ") + classInfo.name + " (" + classInfo.subCategories + ", " +
                    classInfo.version + ", " + classInfo.sdkVersion + ") id " + Hex(classId_, 16));
    Vst3Instance instance(factory_, classId_, application_, offline_);
    if (!instance.Ready()) {
        fail("the factory made no usable instance");
        return ok;
    }
    for (int32_t type = 0; type < 2; ++type) {
        for (int32_t dir = 0; dir < 2; ++dir) {
            for (int32_t b = 0; b < instance.Component()->getBusCount(type, dir); ++b) {
                vst::BusInfo bus{};
                instance.Component()->getBusInfo(type, dir, b, bus);
                // The name is checked before it is printed; a bus that fails gets its FAIL line
                // and no description.
                if (!Terminated(bus.name, 128)) {
                    fail("bus name without its zero");
                    continue;
                }
                lines.push_back(std::string(type == vst::kAudio ? "audio " : "event ") +
                                (dir == vst::kInput ? "input " : "output ") + std::to_string(b) + ": " +
                                Narrow(bus.name) + ", " + std::to_string(bus.channelCount) + " channels");
            }
        }
    }
    vst::IEditController* controller = instance.Controller();
    lines.push_back("parameters: " + std::to_string(instance.ParameterCount()) + " of the plug-in, " +
                    std::to_string(controller->getParameterCount()) + " listed; latency " +
                    std::to_string(instance.Latency()));
    for (int32_t i = 0; i < instance.ParameterCount(); ++i) {
        const std::string name = instance.ParameterName(i);
        const std::string display = instance.ParameterDisplay(i);
        if (name == "<overflow>" || display == "<overflow>") {
            fail("parameter " + std::to_string(i) + " text beyond its buffer");
        }
        lines.push_back("parameter " + std::to_string(i) + ": " + name + " = " + display);
    }
    void* face = nullptr;
    // Asks directly instead of through Query because the result code itself is reported, and for
    // our own plug-in has to be exactly kNoInterface.
    const vst::tresult connection = instance.Component()->queryInterface(vst::kIConnectionPointIid.bytes, &face);
    if (face != nullptr) {
        static_cast<vst::FUnknown*>(face)->release();
    }
    lines.push_back("connection point: " + std::to_string(connection));
    if (ours_) {
        vst::ParamID id = 0;
        auto* mapping = Query<vst::IMidiMapping>(instance.Component());
        if (std::strcmp(factoryInfo.vendor, "Veltrane") != 0 || std::strcmp(classInfo.sdkVersion, "VST 3.6.5") != 0 ||
            std::strcmp(classInfo.subCategories, "Fx|Reverb") != 0) {
            fail("identity differs from the product's");
        }
        // The null test on mapping stands before its use, and the id is compared after the call
        // that fills it in; the order of these conditions must stay.
        if (connection != vst::kNoInterface || controller->createView("editor") != nullptr || mapping == nullptr ||
            mapping->getMidiControllerAssignment(0, 0, 7, id) != vst::kResultOk || id != kControllerIdBase + 7) {
            fail("faces differ from what the adapter promises");
        }
        if (mapping != nullptr) {
            mapping->release();
        }
        // Setting up reports the latency, which reaches the host by a restart.
        instance.Start(48000.0, 512);
        instance.Stop();
        if (instance.LatencyRestarts() == 0) {
            fail("no latency restart reached the host");
        }
        lines.push_back("latency restarts: " + std::to_string(instance.LatencyRestarts()));
    }
    return ok;
}

}  // namespace

// The only name this file offers to the rest of the program; the classes above stay in the unnamed
// namespace and are reached through PluginLoader and HostedPlugin.
std::unique_ptr<PluginLoader> MakeVst3Loader() { return std::make_unique<Vst3Loader>(); }

}  // namespace lh::pluginhost
