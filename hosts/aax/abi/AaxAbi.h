#pragma once
// Our own declarations of the AAX host services the adapter calls: the
// description collection with its effect and component descriptors and
// property maps, the parameter manager, the packet dispatcher, the
// controller (sample rate, stem formats, latency), the transport, MIDI
// nodes and the view container. Written under our own names from the
// public facts of the format, so that a thin binding to the real SDK can
// sit between these and the host where that SDK exists. Nothing here is
// loaded by an AAX host on this machine.
#include <cstdint>

namespace lh::aax {

using Result = int32_t;
inline constexpr Result kSuccess = 0;
inline constexpr Result kErrorInvalidParameterId = -20001;
inline constexpr Result kErrorNullObject = -20004;
inline constexpr Result kErrorInvalidChunkIndex = -20006;
inline constexpr Result kErrorIncorrectChunkSize = -20008;

// Four characters packed with the first in the most significant byte.
using TypeId = uint32_t;

// Stem formats: channel count in the low 16 bits, layout in the high 16.
using StemFormat = uint32_t;
inline constexpr StemFormat kStemNone = 0xFF9C0000u;
constexpr int32_t StemChannelCount(StemFormat format) { return int32_t(format & 0xFFFFu); }

// Properties of a component's property map.
enum Property : int32_t {
    kPropertyManufacturerId = 11,
    kPropertyProductId = 12,
    kPropertyNativeId = 13,
    kPropertyAudioSuiteId = 14,
    kPropertyInputStemFormat = 51,
    kPropertyOutputStemFormat = 52,
    kPropertyCanBypass = 60,
    kPropertyUsesClientGUI = 304,
    kPropertySupportsSaveRestore = 308,
};

inline constexpr uint32_t kCategoryReverb = 8;
inline constexpr int32_t kProcCreateEffectParameters = 0;
inline constexpr int32_t kProcCreateGUI = 1;
inline constexpr int32_t kPortUnbuffered = 1;
inline constexpr uint32_t kMIDIAllChannels = 0xFFFF;
enum class MIDINodeType : int32_t { kLocalInput = 0, kLocalOutput = 1 };
// A side-chain stem is one channel.
inline constexpr int32_t kSideChainChannels = 1;

// --- description -------------------------------------------------------------------

class IPropertyMap {
public:
    virtual bool AddProperty(int32_t property, int64_t value) = 0;

protected:
    ~IPropertyMap() = default;
};

using ProcessProc = void (*)(void* const* first, void* const* last);

// Each Add declares one field of the instance context by its index.
class IComponentDescriptor {
public:
    virtual Result AddAudioIn(int32_t field) = 0;
    virtual Result AddSideChainIn(int32_t field) = 0;
    virtual Result AddAudioOut(int32_t field) = 0;
    virtual Result AddAuxOutputStem(StemFormat format, const char* name) = 0;
    virtual Result AddAudioBufferLength(int32_t field) = 0;
    virtual Result AddDataInPort(int32_t field, int32_t packetBytes, int32_t portType) = 0;
    virtual Result AddMIDINode(int32_t field, MIDINodeType type, const char* name, uint32_t channelMask) = 0;
    virtual Result AddPrivateData(int32_t field, int32_t bytes) = 0;
    // Owned by the descriptor.
    virtual IPropertyMap* NewPropertyMap() = 0;
    virtual Result AddProcessProc(ProcessProc proc, IPropertyMap* properties) = 0;

protected:
    ~IComponentDescriptor() = default;
};

class IEffectDescriptor {
public:
    // Owned by the effect descriptor; null when none can be made.
    virtual IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual Result AddComponent(IComponentDescriptor* component) = 0;
    virtual Result AddName(const char* name) = 0;
    virtual Result AddCategory(uint32_t category) = 0;
    virtual Result AddProcPtr(void* proc, int32_t procId) = 0;

protected:
    ~IEffectDescriptor() = default;
};

class ICollection {
public:
    // Owned by the collection; null when none can be made.
    virtual IEffectDescriptor* NewDescriptor() = 0;
    virtual Result AddEffect(const char* effectId, IEffectDescriptor* effect) = 0;
    virtual Result SetManufacturerName(const char* name) = 0;
    virtual Result AddPackageName(const char* name) = 0;
    virtual Result SetPackageVersion(uint32_t version) = 0;

protected:
    ~ICollection() = default;
};

// --- the instance's services ---------------------------------------------------------

enum class Taper : int32_t { kLinear = 0, kBinary = 1 };
enum class Display : int32_t { kNumber = 0, kBinary = 1 };

// One parameter the instance adds to the manager; texts are copied.
struct ParameterDefinition {
    const char* id = "";
    const char* name = "";
    bool isBool = false;
    double defaultValue = 0.0;
    Taper taper = Taper::kLinear;
    double minValue = 0.0;
    double maxValue = 1.0;
    Display display = Display::kNumber;
    int32_t decimals = 3;
    const char* falseText = "";
    const char* trueText = "";
    bool automatable = true;
    int32_t steps = 0;
    bool discrete = false;
};

class IParameterManager {
public:
    virtual Result AddParameter(const ParameterDefinition& definition) = 0;
    // The parameter's normalised value, as the host records it.
    virtual Result SetValue(const char* id, double value) = 0;
    virtual Result GetValue(const char* id, double* value) = 0;
    virtual Result Touch(const char* id) = 0;
    virtual Result Release(const char* id) = 0;

protected:
    ~IParameterManager() = default;
};

class IPacketDispatcher {
public:
    // Posts the parameter's value as a single-value packet to the field.
    virtual Result RegisterPacket(const char* id, int32_t field) = 0;

protected:
    ~IPacketDispatcher() = default;
};

class IController {
public:
    virtual Result GetSampleRate(double* rate) = 0;
    virtual Result GetInputStemFormat(StemFormat* format) = 0;
    virtual Result GetOutputStemFormat(StemFormat* format) = 0;
    virtual Result SetSignalLatency(int32_t samples) = 0;

protected:
    ~IController() = default;
};

inline constexpr int64_t kTicksPerQuarterNote = 960000;

class ITransport {
public:
    virtual Result GetCurrentNativeSampleLocation(int64_t* location) = 0;
    virtual Result GetCurrentTempo(double* bpm) = 0;
    virtual Result GetCurrentTickPosition(int64_t* ticks) = 0;
    virtual Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) = 0;
    virtual Result GetCurrentLoopPosition(bool* looping, int64_t* startTicks, int64_t* endTicks) = 0;
    virtual Result IsTransportPlaying(bool* playing) = 0;

protected:
    ~ITransport() = default;
};

// A text the host hands with a notification.
class IText {
public:
    virtual const char* Get() const = 0;

protected:
    ~IText() = default;
};

// Notification types.
inline constexpr TypeId kNotificationOfflineOn = 0x41586F66;   // 'AXof'
inline constexpr TypeId kNotificationOfflineOff = 0x41586F78;  // 'AXox'
inline constexpr TypeId kNotificationTrackName = 0x4158746E;   // 'AXtn'
inline constexpr TypeId kNotificationHostText = 0x41587370;    // 'AXsp'

// A chunk the host hands over: the instance writes at most size bytes to
// data and sets size to what it wrote.
struct PlugInChunk {
    TypeId id = 0;
    int32_t size = 0;
    uint8_t* data = nullptr;
};

// --- MIDI ------------------------------------------------------------------------------

struct MIDIPacket {
    uint32_t timestamp = 0;
    uint32_t length = 0;
    uint8_t data[4] = {};
    uint8_t immediate = 0;
};
static_assert(sizeof(MIDIPacket) == 16);

struct MIDIStream {
    uint32_t count = 0;
    const MIDIPacket* packets = nullptr;
};

class IMIDINode {
public:
    virtual MIDIStream* GetNodeBuffer() = 0;
    virtual Result PostMIDIPacket(const MIDIPacket* packet) = 0;

protected:
    ~IMIDINode() = default;
};

// --- view ---------------------------------------------------------------------------------

struct Point {
    float vert = 0.0f;
    float horz = 0.0f;
};

inline constexpr int32_t kViewTypeWindowHandle = 3;
inline constexpr uint32_t kModifierControl = 0x10;

class IViewContainer {
public:
    virtual int32_t GetType() = 0;
    virtual void* GetPtr() = 0;
    virtual Result GetModifiers(uint32_t* modifiers) = 0;
    virtual Result HandleParameterMouseDown(const char* id, uint32_t modifiers) = 0;
    virtual Result HandleParameterMouseUp(const char* id, uint32_t modifiers) = 0;
    virtual Result SetViewSize(const Point& size) = 0;

protected:
    ~IViewContainer() = default;
};

}  // namespace lh::aax
