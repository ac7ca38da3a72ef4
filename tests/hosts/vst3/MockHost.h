#pragma once
// A VST3 host in a test: the host objects the adapter talks to (host
// application, component handler, streams, parameter changes, event
// lists, attribute list), each answering from fields the test sets and
// recording what the adapter did. Reference counts are not kept: the test
// owns every object and outlives the adapter's use of it.
#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/vst3/YAudioPluginVST3Adapter.h"
#include "hosts/vst3/abi/Vst3Abi.h"

namespace lh::test {

namespace vst = lh::vst3;

template <class Face>
struct MockObject : Face {
    vst::tresult queryInterface(const vst::TUID iid, void** obj) override {
        if (Face::kIid.Matches(iid) || vst::FUnknown::kIid.Matches(iid)) {
            *obj = this;
            return vst::kResultOk;
        }
        *obj = nullptr;
        return vst::kNoInterface;
    }
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
};

struct MockApplication : MockObject<vst::IHostApplication> {
    std::u16string name = u"Mock Host";
    bool throwOnQuery = false;
    vst::tresult queryInterface(const vst::TUID iid, void** obj) override {
        if (throwOnQuery) {
            throw std::runtime_error("host fault");
        }
        return MockObject::queryInterface(iid, obj);
    }
    vst::tresult getName(vst::String128 out) override {
        std::memcpy(out, name.c_str(), (name.size() + 1) * 2);
        return vst::kResultOk;
    }
    vst::tresult createInstance(vst::TUID, vst::TUID, void**) override { return vst::kNotImplemented; }
};

struct MockHandler : MockObject<vst::IComponentHandler> {
    std::vector<int32_t> restarts;
    std::vector<std::pair<vst::ParamID, double>> edits;
    std::function<void()> onRestart;
    vst::tresult beginEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult performEdit(vst::ParamID id, vst::ParamValue value) override {
        edits.push_back({id, value});
        return vst::kResultOk;
    }
    vst::tresult endEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult restartComponent(int32_t flags) override {
        restarts.push_back(flags);
        if (onRestart) {
            onRestart();
        }
        return vst::kResultOk;
    }
};

// A stream over bytes; reads record the sizes they delivered. failAfter
// reads answer kResultFalse without touching the count; endless streams
// never run dry.
struct MockStream : MockObject<vst::IBStream> {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    std::vector<int32_t> reads;
    int failAfter = -1;
    bool endless = false;
    vst::tresult read(void* buffer, int32_t count, int32_t* delivered) override {
        if (failAfter >= 0 && int(reads.size()) >= failAfter) {
            return vst::kResultFalse;
        }
        size_t n = endless ? size_t(count) : std::min(size_t(count), bytes.size() - position);
        if (!endless) {
            std::memcpy(buffer, bytes.data() + position, n);
        }
        position += n;
        reads.push_back(int32_t(n));
        *delivered = int32_t(n);
        return vst::kResultOk;
    }
    vst::tresult write(void* buffer, int32_t count, int32_t* written) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        *written = count;
        return vst::kResultOk;
    }
    vst::tresult seek(int64_t, int32_t, int64_t*) override { return vst::kResultOk; }
    vst::tresult tell(int64_t* pos) override {
        *pos = int64_t(position);
        return vst::kResultOk;
    }
};

struct MockQueue : MockObject<vst::IParamValueQueue> {
    vst::ParamID id = 0;
    std::vector<std::pair<int32_t, double>> points;
    vst::ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return int32_t(points.size()); }
    vst::tresult getPoint(int32_t index, int32_t& offset, vst::ParamValue& value) override {
        offset = points[size_t(index)].first;
        value = points[size_t(index)].second;
        return vst::kResultOk;
    }
    vst::tresult addPoint(int32_t, vst::ParamValue, int32_t&) override { return vst::kResultFalse; }
};

struct MockChanges : MockObject<vst::IParameterChanges> {
    std::vector<MockQueue> queues;
    void Add(vst::ParamID id, int32_t offset, double value) {
        MockQueue q;
        q.id = id;
        q.points.push_back({offset, value});
        queues.push_back(q);
    }
    int32_t getParameterCount() override { return int32_t(queues.size()); }
    vst::IParamValueQueue* getParameterData(int32_t index) override { return &queues[size_t(index)]; }
    vst::IParamValueQueue* addParameterData(const vst::ParamID&, int32_t&) override { return nullptr; }
};

// A host's event list as hosts keep one: a flat array of records, the
// count, the end of the records and the end of the room. Reading an event
// checks its index against the count in one unsigned compare and copies
// the one record; adding one checks the room and copies the record to the
// end. Room grows (a test may add any number), but out of line, so an add
// that has room costs what a host's own does and not a library vector's
// growth path around every copy.
class MockEventArray {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() {
        count_ = 0;
        end_ = slots_.data();
    }
    void reserve(size_t n) {
        if (n > slots_.size()) {
            slots_.resize(n);
            end_ = slots_.data() + count_;
            limit_ = slots_.data() + n;
        }
    }
    void push_back(const vst::Event& e) {
        if (end_ == limit_) [[unlikely]] {
            return PushGrowing(e);
        }
        *end_++ = e;
        ++count_;
    }
    // Whether index names a record: below the count, and not negative.
    bool Holds(int32_t index) const { return uint32_t(index) < count_; }
    void assign(size_t n, const vst::Event& e) {
        reserve(n);
        std::fill_n(slots_.begin(), n, e);
        count_ = uint32_t(n);
        end_ = slots_.data() + n;
    }
    vst::Event& operator[](size_t i) { return slots_[i]; }
    const vst::Event& operator[](size_t i) const { return slots_[i]; }
    const vst::Event* begin() const { return slots_.data(); }
    const vst::Event* end() const { return end_; }

private:
    [[gnu::noinline]] void PushGrowing(const vst::Event& e) {
        reserve(std::max<size_t>(16, slots_.size() * 2));
        *end_++ = e;
        ++count_;
    }
    std::vector<vst::Event> slots_;
    vst::Event* end_ = nullptr;    // after the last record
    vst::Event* limit_ = nullptr;  // after the last slot
    uint32_t count_ = 0;
};

struct MockEvents : MockObject<vst::IEventList> {
    MockEventArray events;
    int32_t getEventCount() override { return int32_t(events.size()); }
    vst::tresult getEvent(int32_t index, vst::Event& e) override {
        if (events.Holds(index)) [[likely]] {
            e = events[uint32_t(index)];
            return vst::kResultOk;
        }
        return vst::kInvalidArgument;
    }
    vst::tresult addEvent(vst::Event& e) override {
        events.push_back(e);
        return vst::kResultOk;
    }
};

struct MockAttributes : MockObject<vst::IAttributeList> {
    std::u16string name;
    bool hasName = false;
    int64_t colour = 0;
    bool hasColour = false;
    vst::tresult setInt(AttrID, int64_t) override { return vst::kResultFalse; }
    vst::tresult getInt(AttrID id, int64_t& value) override {
        if (!hasColour || std::strcmp(id, "channel color") != 0) {
            return vst::kResultFalse;
        }
        value = colour;
        return vst::kResultOk;
    }
    vst::tresult setFloat(AttrID, double) override { return vst::kResultFalse; }
    vst::tresult getFloat(AttrID, double&) override { return vst::kResultFalse; }
    vst::tresult setString(AttrID, const vst::TChar*) override { return vst::kResultFalse; }
    vst::tresult getString(AttrID id, vst::TChar* out, uint32_t bytes) override {
        if (!hasName || std::strcmp(id, "channel name") != 0 || (name.size() + 1) * 2 > bytes) {
            return vst::kResultFalse;
        }
        std::memcpy(out, name.c_str(), (name.size() + 1) * 2);
        return vst::kResultOk;
    }
    vst::tresult setBinary(AttrID, const void*, uint32_t) override { return vst::kResultFalse; }
    vst::tresult getBinary(AttrID, const void*&, uint32_t&) override { return vst::kResultFalse; }
};

// One block's worth of host buffers: stereo in and out.
struct MockBlock {
    explicit MockBlock(int32_t frames)
        : in(2, std::vector<float>(size_t(frames))), out(2, std::vector<float>(size_t(frames))) {
        inPointers[0] = in[0].data();
        inPointers[1] = in[1].data();
        outPointers[0] = out[0].data();
        outPointers[1] = out[1].data();
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inPointers;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outPointers;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    float* inPointers[2];
    float* outPointers[2];
    vst::AudioBusBuffers inBus{};
    vst::AudioBusBuffers outBus{};
    vst::ProcessData data{};
};

}  // namespace lh::test
