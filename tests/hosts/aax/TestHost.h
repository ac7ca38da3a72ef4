/*
 * Answers the plug-in's calls from plain public fields, so a test sets a field, lets the plug-in
 * call, and then reads the lists and strings those calls left behind. On the description side, a
 * property map or component belongs to the object that made it and only a raw pointer is lent out,
 * so a test can inspect the whole tree for as long as the collection lives. On the instance side,
 * the fixture holds the services as members and hands their addresses to the adapter. Make has to
 * succeed before Plugin or Render is used. TearDown deletes the adapter while the services still
 * exist.
 */
#pragma once
// The in-process AAX test host: it implements the host services of our own
// AAX declarations (description collection, parameter manager, packet
// dispatcher, controller, transport, MIDI nodes, view container) and
// records what the plug-in asks of them, and builds instances the way a
// host does (create procedure, private data, EffectInit).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosts/aax/YAAXDescription.h"
#include "hosts/aax/YAAXGUI.h"
#include "hosts/aax/YAudioPluginAAXAdapter.h"
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YStandInPlugin.h"
#include "platform/Errors.h"

namespace lh::test {

namespace aax = lh::aax;

// --- description ---------------------------------------------------------------------

struct TestPropertyMap : aax::IPropertyMap {
    bool AddProperty(int32_t property, int64_t value) override {
        // A property added twice keeps its last value, and the map holds no trace of the first.
        values[property] = value;
        return true;
    }
    std::map<int32_t, int64_t> values;
};

// Every declaration as one line, in the order made: "in 0", "stem Output 2
// 0x10002", "midi 5 in Lanternhall 0xffff", ...
struct TestComponent : aax::IComponentDescriptor {
    aax::Result AddAudioIn(int32_t f) override { return Note("in " + std::to_string(f)); }
    aax::Result AddSideChainIn(int32_t f) override { return Note("sidechain " + std::to_string(f)); }
    aax::Result AddAudioOut(int32_t f) override { return Note("out " + std::to_string(f)); }
    aax::Result AddAuxOutputStem(aax::StemFormat format, const char* name) override {
        return Note(std::string("stem ") + name + " " + Hex(format));
    }
    aax::Result AddAudioBufferLength(int32_t f) override { return Note("length " + std::to_string(f)); }
    aax::Result AddDataInPort(int32_t f, int32_t bytes, int32_t type) override {
        return Note("port " + std::to_string(f) + " " + std::to_string(bytes) + " " + std::to_string(type));
    }
    aax::Result AddMIDINode(int32_t f, aax::MIDINodeType type, const char* name, uint32_t mask) override {
        // Any type other than kLocalInput is written as "out", so the line does not tell further
        // node types apart.
        return Note("midi " + std::to_string(f) + (type == aax::MIDINodeType::kLocalInput ? " in " : " out ") + name +
                    " " + Hex(mask));
    }
    aax::Result AddPrivateData(int32_t f, int32_t bytes) override {
        return Note("private " + std::to_string(f) + " " + std::to_string(bytes));
    }
    aax::IPropertyMap* NewPropertyMap() override {
        // Held by unique_ptr so that the pointers lent out stay valid when the vector grows with a
        // later map.
        maps.push_back(std::make_unique<TestPropertyMap>());
        return maps.back().get();
    }
    aax::Result AddProcessProc(aax::ProcessProc proc, aax::IPropertyMap* map) override {
        process = proc;
        // The cast holds only for maps that came from NewPropertyMap. The pointer does not own the
        // map, and a second call replaces both the procedure and the properties of the first.
        properties = static_cast<TestPropertyMap*>(map);
        return aax::kSuccess;
    }
    // Returns success so that each declaration can be recorded and answered in one expression; no
    // declaration is ever refused here.
    aax::Result Note(const std::string& line) {
        fields.push_back(line);
        return aax::kSuccess;
    }
    static std::string Hex(uint32_t v) {
        // The longest text is "0x" with eight digits and the terminator, 11 characters, so 16
        // always suffice. The digits are not padded: 65538 gives "0x10002" and 0 gives "0x0".
        char text[16];
        std::snprintf(text, sizeof(text), "0x%x", v);
        return text;
    }
    std::vector<std::string> fields;
    std::vector<std::unique_ptr<TestPropertyMap>> maps;
    aax::ProcessProc process = nullptr;
    TestPropertyMap* properties = nullptr;
};

struct TestEffect : aax::IEffectDescriptor {
    aax::IComponentDescriptor* NewComponentDescriptor() override {
        // Lets a test see how the description code copes with a host that hands out no component;
        // nothing is added to made in that case.
        if (refuseComponents) {
            return nullptr;
        }
        made.push_back(std::make_unique<TestComponent>());
        return made.back().get();
    }
    aax::Result AddComponent(aax::IComponentDescriptor* c) override {
        // Components handed back are listed apart from those made, so one that was created but
        // never added shows up as a difference between the two lists. Ownership stays with made.
        components.push_back(static_cast<TestComponent*>(c));
        return aax::kSuccess;
    }
    aax::Result AddName(const char* n) override {
        name = n;
        return aax::kSuccess;
    }
    aax::Result AddCategory(uint32_t c) override {
        category = c;
        return aax::kSuccess;
    }
    aax::Result AddProcPtr(void* proc, int32_t id) override {
        procs[id] = proc;
        return aax::kSuccess;
    }
    bool refuseComponents = false;
    std::vector<std::unique_ptr<TestComponent>> made;
    std::vector<TestComponent*> components;
    std::string name;
    uint32_t category = 0;
    std::map<int32_t, void*> procs;
};

struct TestCollection : aax::ICollection {
    // Every call lends the same effect, a member of the collection, so descriptions of two effects
    // would pile up in one object. The caller must not delete it.
    aax::IEffectDescriptor* NewDescriptor() override { return refuse ? nullptr : &effect; }
    // The descriptor passed in is ignored, since the only one lent out is the member effect; a
    // later id replaces the earlier one.
    aax::Result AddEffect(const char* id, aax::IEffectDescriptor*) override {
        effectId = id;
        return aax::kSuccess;
    }
    aax::Result SetManufacturerName(const char* n) override {
        manufacturer = n;
        return aax::kSuccess;
    }
    aax::Result AddPackageName(const char* n) override {
        package = n;
        return aax::kSuccess;
    }
    aax::Result SetPackageVersion(uint32_t v) override {
        version = v;
        return aax::kSuccess;
    }
    bool refuse = false;
    TestEffect effect;
    std::string effectId, manufacturer, package;
    uint32_t version = 0;
};

// --- instance services ---------------------------------------------------------------

struct TestParameter {
    aax::ParameterDefinition definition;
    std::string id, name;
    double value = 0.0;
};

struct TestParameters : aax::IParameterManager {
    aax::Result AddParameter(const aax::ParameterDefinition& d) override {
        // The id and name are copied into strings of our own, because the definition only points
        // at the caller's text.
        TestParameter p{d, d.id, d.name, d.defaultValue};
        // Cleared so that no pointer to text that may be gone by the time a test looks stays in
        // the kept definition; read id and name from the strings instead.
        p.definition.id = nullptr;
        p.definition.name = nullptr;
        // The map sorts by id, so the order of declaration is kept here. An id added twice appears
        // twice in this list but once in the map, with its last definition.
        order.push_back(d.id);
        list[d.id] = p;
        return aax::kSuccess;
    }
    aax::Result SetValue(const char* id, double v) override {
        // Logged before the lookup, so an attempt on an unknown id is recorded too.
        calls.push_back(std::string("set ") + id);
        auto found = list.find(id);
        if (found == list.end()) {
            return aax::kErrorInvalidParameterId;
        }
        // Stored before the adapter is told, so a GetValue made from inside that update already
        // reads the new value. The value is taken as given, without clamping.
        found->second.value = v;
        if (adapter != nullptr) {
            // A host tells the instance of every change, its own included.
            adapter->UpdateParameterNormalizedValue(id, v, 0);
        }
        return aax::kSuccess;
    }
    aax::Result GetValue(const char* id, double* v) override {
        auto found = list.find(id);
        if (found == list.end()) {
            // On an unknown id the caller's variable is left untouched.
            return aax::kErrorInvalidParameterId;
        }
        *v = found->second.value;
        return aax::kSuccess;
    }
    aax::Result Touch(const char* id) override {
        calls.push_back(std::string("touch ") + id);
        return aax::kSuccess;
    }
    aax::Result Release(const char* id) override {
        calls.push_back(std::string("release ") + id);
        return aax::kSuccess;
    }
    std::map<std::string, TestParameter> list;
    std::vector<std::string> order;
    std::vector<std::string> calls;
    YAudioPluginAAXAdapter* adapter = nullptr;
};

struct TestPackets : aax::IPacketDispatcher {
    aax::Result RegisterPacket(const char* id, int32_t field) override {
        registered[id] = field;
        return aax::kSuccess;
    }
    std::map<std::string, int32_t> registered;
};

struct TestController : aax::IController {
    aax::Result GetSampleRate(double* r) override {
        *r = rate;
        return aax::kSuccess;
    }
    aax::Result GetInputStemFormat(aax::StemFormat* f) override {
        *f = input;
        return aax::kSuccess;
    }
    aax::Result GetOutputStemFormat(aax::StemFormat* f) override {
        *f = output;
        return aax::kSuccess;
    }
    aax::Result SetSignalLatency(int32_t s) override {
        // Each report is appended, repeats included, so a test can count them as well as read the
        // last one.
        latencies.push_back(s);
        return aax::kSuccess;
    }
    double rate = 48000.0;
    aax::StemFormat input = 0x10002;
    aax::StemFormat output = 0x10002;
    std::vector<int32_t> latencies;
};

struct TestTransport : aax::ITransport {
    aax::Result GetCurrentNativeSampleLocation(int64_t* l) override {
        *l = location;
        // The location is written even when the call fails, so only the result tells the plug-in
        // whether to use it.
        return locationKnown ? aax::kSuccess : aax::kErrorNullObject;
    }
    aax::Result GetCurrentTempo(double* t) override {
        *t = tempo;
        return aax::kSuccess;
    }
    aax::Result GetCurrentTickPosition(int64_t* t) override {
        *t = ticks;
        return aax::kSuccess;
    }
    aax::Result GetCurrentMeter(int32_t* n, int32_t* d) override {
        *n = numerator;
        *d = denominator;
        return aax::kSuccess;
    }
    aax::Result GetCurrentLoopPosition(bool* l, int64_t* s, int64_t* e) override {
        *l = looping;
        *s = loopStart;
        *e = loopEnd;
        return aax::kSuccess;
    }
    aax::Result IsTransportPlaying(bool* p) override {
        *p = playing;
        return aax::kSuccess;
    }
    int64_t location = 0;
    bool locationKnown = true;
    double tempo = 120.0;
    int64_t ticks = 0;
    int32_t numerator = 4, denominator = 4;
    bool looping = false;
    int64_t loopStart = 0, loopEnd = 0;
    bool playing = false;
};

// Packets posted are kept in a list reserved ahead, so posting does not
// allocate inside a measured render call.
struct TestMIDINode : aax::IMIDINode {
    // Holds for 4096 packets in the list at once. Nothing here empties it, so a test that posts
    // more over several blocks has to clear it between them; clearing keeps the reserved room.
    TestMIDINode() { posted.reserve(4096); }
    aax::MIDIStream* GetNodeBuffer() override {
        // Set anew on each call because the stream points straight into incoming, whose storage
        // may move when a test adds packets. With no packets the count is 0 and the pointer may be
        // null.
        stream.count = uint32_t(incoming.size());
        stream.packets = incoming.data();
        return &stream;
    }
    aax::Result PostMIDIPacket(const aax::MIDIPacket* p) override {
        posted.push_back(*p);
        return aax::kSuccess;
    }
    std::vector<aax::MIDIPacket> incoming;
    std::vector<aax::MIDIPacket> posted;
    aax::MIDIStream stream;
};

struct TestViewContainer : aax::IViewContainer {
    int32_t GetType() override { return type; }
    void* GetPtr() override { return view; }
    aax::Result GetModifiers(uint32_t* m) override {
        *m = modifiers;
        return aax::kSuccess;
    }
    aax::Result HandleParameterMouseDown(const char* id, uint32_t m) override {
        events.push_back("down " + std::string(id) + " " + TestComponent::Hex(m));
        return aax::kSuccess;
    }
    aax::Result HandleParameterMouseUp(const char* id, uint32_t m) override {
        events.push_back("up " + std::string(id) + " " + TestComponent::Hex(m));
        return aax::kSuccess;
    }
    aax::Result SetViewSize(const aax::Point& size) override {
        // Recorded before the answer, so a size that is then refused through acceptSize is still
        // in the list.
        sizes.push_back(size);
        return acceptSize ? aax::kSuccess : aax::kErrorNullObject;
    }
    int32_t type = aax::kViewTypeWindowHandle;
    void* view = reinterpret_cast<void*>(0x5150);
    uint32_t modifiers = 0;
    bool acceptSize = true;
    std::vector<std::string> events;
    std::vector<aax::Point> sizes;
};

struct TestText : aax::IText {
    explicit TestText(std::string t) : text(std::move(t)) {}
    // The pointer is valid only while this object lives and its text is unchanged.
    const char* Get() const override { return text.c_str(); }
    std::string text;
};

// --- an instance as a host makes it ------------------------------------------------------

class AaxInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // Warnings are silenced for the length of a test; the hook that was set before is kept so
        // that TearDown can put it back.
        previousHook_ = lh::platform::SetWarningHook([](std::string_view) {});
    }
    void TearDown() override {
        // The GUI goes before the adapter, and the adapter before the factory is reset. This also
        // works when Make never ran or stopped early, since both pointers are then null or
        // whatever was made so far.
        gui.reset();
        delete adapter;
        adapter = nullptr;
        lh::hosts::SetProductFactory(nullptr);
        lh::platform::SetWarningHook(previousHook_);
    }
    // The create procedure, the private-data field and EffectInit.
    void Make(lh::hosts::ProductFactory factory = &CreateStandInPlugin) {
        // Set before the create procedure runs, which is given only names and no factory.
        lh::hosts::SetProductFactory(factory);
        adapter = YAAXDispatchCreateInstance("Lanternhall", "Reverb");
        // A failed ASSERT leaves Make but not the test that called it, so a caller that goes on to
        // use the adapter should check HasFatalFailure first.
        ASSERT_NE(adapter, nullptr);
        ASSERT_EQ(adapter->ResetFieldData(kFieldPrivateData, privateData, sizeof(privateData)), aax::kSuccess);
        // The process procedure gets the instance through this field, so it must be the same array
        // that ResetFieldData has just filled.
        context.privateData = privateData;
        ASSERT_EQ(adapter->Initialize({&controller, &parameters, &packets, &transport}), aax::kSuccess);
        // Linked only after EffectInit, so values set during initialisation are stored but not
        // sent back to the adapter.
        parameters.adapter = adapter;
    }
    YAudioPlugin& Plugin() { return *adapter->GetPlugin(); }
    // One render call through the process procedure with the context's
    // current fields.
    void Render(int32_t frames) {
        // Kept in a member because the context takes the address of the length, not its value.
        length = frames;
        context.bufferLength = &length;
        void* const contexts[1] = {&context};
        // The procedure takes a begin and an end pointer; contexts + 1 is one past the single
        // entry, so exactly one instance is rendered.
        YAAXProcessCallback(contexts, contexts + 1);
    }

    TestController controller;
    TestParameters parameters;
    TestPackets packets;
    TestTransport transport;
    YAudioPluginAAXAdapter* adapter = nullptr;
    std::unique_ptr<YAAXGUI> gui;
    void* privateData[1] = {};
    YAAXInstanceContext context;
    int32_t length = 0;
    lh::platform::WarningHook previousHook_ = nullptr;
};

}  // namespace lh::test
