/*
 * Fixes the binary contract through which a host and the plug-in call each other: method tables,
 * identifiers and plain records. A host starts at the factory, creates an object by class
 * identifier and moves between its interfaces with queryInterface. Per block it fills a
 * ProcessData, whose pointers lead to the buses, parameter queues, events and transport, and
 * passes it to process. Edits travel the other way, through IComponentHandler. Reordering a method
 * or a field changes the contract; the checks at the end cover record layouts, not method order.
 */
#pragma once
// Our own declarations of the VST3 binary interface on x86-64 Linux (LP64,
// the Itanium C++ ABI): result codes, interface identifiers, the interfaces
// both sides call (pure virtual classes whose table order is their
// declaration order, no virtual destructor, so the table holds exactly the
// interface's methods), and the records they pass. Every record's size and
// offsets are checked below: a wrong layout would only show as a host
// reading garbage.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lh::vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using char16 = char16_t;
using TChar = char16_t;
using String128 = char16_t[128];
using FIDString = const char*;
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using UnitID = int32_t;
using ProgramListID = int32_t;
using CtrlNumber = int16_t;
using UCoord = int32_t;
using TSamples = int64_t;
using TUID = char[16];

// Result codes as Linux builds of the interface define them (the Windows
// values differ; this binary only ever meets Linux hosts).
constexpr tresult kResultOk = 0;
// Equal to kResultOk, so a yes answer and plain success read the same, while a no is non-zero.
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
// The one negative code; failures such as kInvalidArgument are positive, so compare with kResultOk
// instead of testing the sign.
constexpr tresult kNoInterface = -1;

// A 16-byte identifier from its four published words: on Linux each word
// lies most significant byte first, so the hex digits read straight through.
struct Iid {
    char bytes[16];
    // other must point to 16 readable bytes. memcmp is needed because identifiers can contain zero
    // bytes: FUnknown's starts with eight of them, where a string compare would stop.
    bool Matches(const char* other) const { return other != nullptr && std::memcmp(bytes, other, 16) == 0; }
};

// Worked through for 0x22888DDB as the first word: the shifts 24, 16, 8 and 0 put 0x22, 0x88, 0x8D
// and 0xDB into bytes 0 to 3. constexpr lets the checks at the end test the result while
// compiling.
constexpr Iid MakeIid(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Iid iid{};
    const uint32_t words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w) {
        for (int k = 0; k < 4; ++k) {
            iid.bytes[w * 4 + k] = char(uint8_t(words[w] >> (24 - 8 * k)));
        }
    }
    return iid;
}

// --- records ---------------------------------------------------------------------

struct PFactoryInfo {
    static constexpr int32_t kUnicode = 16;
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

// These four fields are also the head of PClassInfo2; a change here must be made there too, or
// getClassInfo copies the wrong bytes.
struct PClassInfo {
    static constexpr int32_t kManyInstances = 0x7FFFFFFF;
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Not an extension of PClassInfo2: name doubles from 64 to 128 bytes, which moves classFlags from
// 116 to 180, so the factory fills it field by field. category and subCategories stay 8-bit.
struct PClassInfoW {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char16_t name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16_t vendor[64];
    char16_t version[64];
    char16_t sdkVersion[64];
};

enum : int32_t { kAudio = 0, kEvent = 1 };
enum : int32_t { kInput = 0, kOutput = 1 };
enum : int32_t { kMain = 0, kAux = 1 };
constexpr uint32_t kDefaultActive = 1;

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32_t channelCount;
    String128 name;
    BusType busType;
    uint32_t flags;
};

// Left incomplete: references to it compile, while creating one or reading a field does not.
struct RoutingInfo;  // passed through only

enum : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum : int32_t { kSample32 = 0, kSample64 = 1 };

struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32_t numChannels;
    // One bit per channel, bit 0 for channel 0: with two channels, 3 marks both as silent.
    uint64_t silenceFlags;
    // Both pointers share the same 8 bytes and nothing in this record tells them apart;
    // symbolicSampleSize decides, kSample32 for the float pointers and kSample64 for the double
    // ones.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

struct Chord {
    uint8_t keyNote;
    uint8_t rootNote;
    int16_t chordMask;
};

struct FrameRate {
    uint32_t framesPerSecond;
    uint32_t flags;
};

// The Valid bits in state say which fields the host has filled, so a reader tests the bit before
// the field. A state of 0x602 means playing (0x2), with projectTimeMusic (0x200) and tempo (0x400)
// usable.
struct ProcessContext {
    static constexpr uint32_t kPlaying = 1u << 1;
    // Says that looping is on; whether the cycle positions are filled in is the separate
    // kCycleValid.
    static constexpr uint32_t kCycleActive = 1u << 2;
    static constexpr uint32_t kRecording = 1u << 3;
    static constexpr uint32_t kSystemTimeValid = 1u << 8;
    static constexpr uint32_t kProjectTimeMusicValid = 1u << 9;
    static constexpr uint32_t kTempoValid = 1u << 10;
    static constexpr uint32_t kBarPositionValid = 1u << 11;
    static constexpr uint32_t kCycleValid = 1u << 12;
    static constexpr uint32_t kTimeSigValid = 1u << 13;

    uint32_t state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64_t systemTime;
    TSamples continousTimeSamples;
    // Musical positions count quarter notes, and tempo is quarter notes per minute: at 120 this
    // value grows by 2 per second.
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    Chord chord;
    int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    int32_t samplesToNextClock;
};

struct NoteOnEvent {
    int16_t channel;
    int16_t pitch;
    float tuning;
    float velocity;
    int32_t length;
    int32_t noteId;
};

// Not the field order of NoteOnEvent: velocity is at 4 here and at 8 there, so reading a note-off
// through noteOn would take the velocity for the tuning.
struct NoteOffEvent {
    int16_t channel;
    int16_t pitch;
    float velocity;
    int32_t noteId;
    float tuning;
};

// Holds a pointer, not the payload; copying the record copies the pointer, so the bytes must stay
// alive until the reader is done.
struct DataEvent {
    static constexpr uint32_t kMidiSysEx = 0;
    uint32_t size;
    uint32_t type;
    const uint8_t* bytes;
};

struct PolyPressureEvent {
    int16_t channel;
    int16_t pitch;
    float pressure;
    int32_t noteId;
};

// value and value2 have room for 7 bits without the sign, so a 14-bit value such as a pitch bend
// needs both.
struct LegacyMIDICCOutEvent {
    uint8_t controlNumber;
    int8_t channel;
    int8_t value;
    int8_t value2;
};

// Controller numbers beyond the 128 control changes.
enum : int32_t { kAfterTouch = 128, kPitchBend = 129, kCountCtrlNumber = 130 };

// type says which union member is valid; the record carries no other mark. The header fields end
// at 20, but the union starts at 24 because DataEvent holds a pointer that needs 8-byte alignment.
struct Event {
    enum : uint16_t {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kLegacyMIDICCOutEvent = 65535
    };
    int32_t busIndex;
    // Counted in samples from the start of the block being processed.
    int32_t sampleOffset;
    double ppqPosition;
    uint16_t flags;
    uint16_t type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        LegacyMIDICCOutEvent midiCCOut;
        // Byte view of the whole union. A data event uses the first 16 bytes, which leaves 8
        // behind it for a short payload.
        uint8_t space[24];  // the largest kind of the interface
    };
};

struct ParameterInfo {
    static constexpr int32_t kCanAutomate = 1;
    static constexpr int32_t kIsBypass = 1 << 16;
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Number of steps, not of states: 0 is continuous, 1 is a switch, and 4 gives the five
    // normalized values 0, 0.25, 0.5, 0.75 and 1.
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    // Matches ProgramListInfo::id; getProgramListInfo takes an index instead, so the two must not
    // be mixed.
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32_t programCount;
};

// Stores edges rather than a size: left 100 and right 900 make a width of 800.
struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct ContextMenuItem {
    static constexpr int32_t kIsSeparator = 1;
    String128 name;
    int32_t tag;
    int32_t flags;
};

// restartComponent flags.
enum : int32_t { kParamValuesChanged = 4, kLatencyChanged = 8, kParamTitlesChanged = 16 };

// --- interfaces -----------------------------------------------------------------------

class FUnknown {
public:
    // The interfaces below declare their own kIid, which hides the inherited one. An identifier
    // must therefore be written with the class name: IComponent::kIid and FUnknown::kIid are
    // different values.
    static constexpr Iid kIid = MakeIid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    // On success the caller owns one new reference and must release it. YVST3Factory sets the out
    // pointer to null first, so a refusal leaves nothing to release.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
};

// The three FUnknown methods keep table slots 0 to 2, so initialize is slot 3. A method added or
// moved shifts the later slots, and a host would then call the wrong one.
class IPluginBase : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

class IPluginFactory : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
    // Both identifiers are 16 raw bytes despite the string type, so they can't be printed or
    // measured with strlen.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Extends the chain by one slot: the base factory ends at slot 6 and getClassInfo2 is slot 7, so
// the same pointer still works for a caller that knows just IPluginFactory.
class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr Iid kIid = MakeIid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Iid kIid = MakeIid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

class IBStream : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    enum : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    // Can deliver fewer bytes than asked, so a reader goes by numBytesRead as well as the result.
    virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0;
    virtual tresult tell(int64_t* pos) = 0;
};

class IComponent : public IPluginBase {
public:
    static constexpr Iid kIid = MakeIid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // An array parameter is really a char pointer: the callee writes 16 bytes, and sizeof(classId)
    // would be 8.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32_t getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

class IParamValueQueue : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID getParameterId() = 0;
    virtual int32_t getPointCount() = 0;
    virtual tresult getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32_t getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32_t index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) = 0;
};

class IEventList : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32_t getEventCount() = 0;
    // Fills the caller's record. For a kDataEvent the bytes are reached through a pointer, so they
    // must be copied if needed after the block.
    virtual tresult getEvent(int32_t index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
};

// inputs and outputs are arrays of numInputs and numOutputs entries. The five integers end at 20,
// and padding puts the first pointer at 24.
struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    // Can be 0 when a host calls process just to deliver parameter changes.
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // May be null, as may the change and event lists, so test before use.
    ProcessContext* processContext;
};

// Derives from FUnknown and not from IComponent. An object that implements both holds a table
// pointer for each, so queryInterface must cast to the requested interface and not hand out one
// common address.
class IAudioProcessor : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // A SpeakerArrangement is a bit set with one bit per speaker, so the number of set bits is the
    // channel count; 3 is stereo.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                       int32_t numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    // Runs on the host's audio thread in realtime use, so it must not block or allocate.
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32_t getTailSamples() = 0;
};

// Implemented by the host and called by the plug-in. performEdit belongs between beginEdit and
// endEdit for the same id, which lets the host record one gesture.
class IComponentHandler : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    // flags is a bit set: kLatencyChanged and kParamTitlesChanged together are 24.
    virtual tresult restartComponent(int32_t flags) = 0;
};

class IPlugView;

class IEditController : public IPluginBase {
public:
    static constexpr Iid kIid = MakeIid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Receives the state written by IComponent::getState; the controller's own data goes through
    // setState.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
};

class IEditController2 : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
    virtual tresult setKnobMode(int32_t mode) = 0;
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

class IMidiMapping : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
    // midiControllerNumber runs below kCountCtrlNumber, so a table for 16 channels needs 16 times
    // 130, or 2080 entries per bus.
    virtual tresult getMidiControllerAssignment(int32_t busIndex, int16_t channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;
};

class IUnitInfo : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32_t getUnitCount() = 0;
    virtual tresult getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
    virtual int32_t getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32_t listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32_t programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32_t programIndex, const char* attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32_t programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32_t programIndex, int16_t midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32_t busIndex, int32_t channel,
                                 UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, IBStream* data) = 0;
};

class IAttributeList : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    using AttrID = const char*;
    virtual tresult setInt(AttrID id, int64_t value) = 0;
    virtual tresult getInt(AttrID id, int64_t& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not units: for a String128 buffer pass 256, not 128.
    virtual tresult getString(AttrID id, TChar* string, uint32_t sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32_t sizeInBytes) = 0;
    // Hands out a pointer into the list's own storage instead of copying, so copy what must
    // outlast the list.
    virtual tresult getBinary(AttrID id, const void*& data, uint32_t& sizeInBytes) = 0;
};

// The channel context listener (ChannelContext::IInfoListener).
class IInfoListener : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
};

class IHostApplication : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

class IContextMenuTarget : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D);
    virtual tresult executeMenuItem(int32_t tag) = 0;
};

class IContextMenu : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D);
    virtual int32_t getItemCount() = 0;
    virtual tresult getItem(int32_t index, ContextMenuItem& item, IContextMenuTarget** target) = 0;
    virtual tresult addItem(const ContextMenuItem& item, IContextMenuTarget* target) = 0;
    virtual tresult removeItem(const ContextMenuItem& item, IContextMenuTarget* target) = 0;
    virtual tresult popup(UCoord x, UCoord y) = 0;
};

class IComponentHandler3 : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB);
    virtual IContextMenu* createContextMenu(IPlugView* plugView, const ParamID* paramId) = 0;
};

class IPlugFrame : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // The plug-in asks, the host decides: an accepted size comes back through IPlugView::onSize.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugView : public FUnknown {
public:
    static constexpr Iid kIid = MakeIid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // For the X11 type, parent carries a window id in the pointer's value and must not be
    // dereferenced.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

// Identifiers only: faces this binary refuses or never calls.
inline constexpr Iid kIConnectionPointIid = MakeIid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
// No class stands behind this constant, so it lives at namespace scope under its own name rather
// than as a kIid member.
inline constexpr Iid kIComponentHandler2Iid = MakeIid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

// The platform type of an X11 parent window.
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";

// --- layout checks ------------------------------------------------------------------------

static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, url) == 64 &&
              offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
// Four wide texts add 4 * 64 = 256 bytes to PClassInfo2's 440, which gives 696.
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 &&
              offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184 &&
              offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440 &&
              offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, numOutputs) == 16 &&
              offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 && offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, projectTimeSamples) == 16 && offsetof(ProcessContext, systemTime) == 24 &&
              offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(Event) == 48 && offsetof(Event, sampleOffset) == 4 && offsetof(Event, ppqPosition) == 8 &&
              offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, pitch) == 2 && offsetof(NoteOnEvent, tuning) == 4 &&
              offsetof(NoteOnEvent, velocity) == 8 && offsetof(NoteOnEvent, length) == 12 &&
              offsetof(NoteOnEvent, noteId) == 16);
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, velocity) == 4 &&
              offsetof(NoteOffEvent, noteId) == 8 && offsetof(NoteOffEvent, tuning) == 12);
static_assert(sizeof(DataEvent) == 16 && offsetof(DataEvent, type) == 4 && offsetof(DataEvent, bytes) == 8);
static_assert(sizeof(PolyPressureEvent) == 12 && offsetof(PolyPressureEvent, pressure) == 4 &&
              offsetof(PolyPressureEvent, noteId) == 8);
static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && offsetof(LegacyMIDICCOutEvent, channel) == 1 &&
              offsetof(LegacyMIDICCOutEvent, value) == 2 && offsetof(LegacyMIDICCOutEvent, value2) == 3);
// Three String128 take 768 bytes, so stepCount lands at 772 and the double at 776, already a
// multiple of 8.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, parentUnitId) == 4 && offsetof(UnitInfo, name) == 8 &&
              offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, name) == 4 &&
              offsetof(ProgramListInfo, programCount) == 260);
static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, top) == 4 && offsetof(ViewRect, right) == 8 &&
              offsetof(ViewRect, bottom) == 12);
static_assert(sizeof(ContextMenuItem) == 264 && offsetof(ContextMenuItem, tag) == 256 &&
              offsetof(ContextMenuItem, flags) == 260);
// An interface is one table pointer; the identifiers read straight through.
static_assert(sizeof(IPlugView) == sizeof(void*) && sizeof(IAudioProcessor) == sizeof(void*));
// The cast matters: char is signed on this platform, so bytes[8] holds -64 and a comparison with
// plain 0xC0 (192) would fail.
static_assert(FUnknown::kIid.bytes[8] == char(0xC0) && FUnknown::kIid.bytes[15] == 0x46);
// Pins the byte order: with the least significant byte first, 0x31 would stand in byte 0 and 0xE8
// in byte 3.
static_assert(IComponent::kIid.bytes[0] == char(0xE8) && IComponent::kIid.bytes[3] == 0x31);

}  // namespace lh::vst3
