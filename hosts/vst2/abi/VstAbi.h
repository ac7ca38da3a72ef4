/*
 * Lays down the memory shapes and numbers through which a host and the plug-in call each other.
 * The host passes a HostCallback to the entry function and gets back an AEffect, whose function
 * pointers it calls; general requests go through its dispatcher by EffectOpcode, and the plug-in's
 * own requests go back through the HostCallback by HostOpcode. Both directions share one argument
 * list, so the opcode alone tells what index, value, ptr and opt mean. Hosts are built apart from
 * this code, so a changed field order, type or number still compiles on both sides but no longer
 * agrees.
 */
#pragma once
// Our own declarations of the VST2 binary interface on x86-64 Linux (LP64,
// the platform calling convention): the effect record the host holds, the
// event, time, pin, speaker, rectangle and key-name records, and the opcode
// and flag numbers both sides agree on. Every record's size and field
// offsets are checked below; a wrong layout would otherwise only show as a
// host reading garbage.
#include <cstddef>
#include <cstdint>

namespace lh::vst2 {

// Declared ahead because the function types take an AEffect pointer while the record itself holds
// pointers of those types.
struct AEffect;

using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

// The four characters packed with the first in the most significant byte.
constexpr int32_t FourCC(char a, char b, char c, char d) {
    // Each character passes through uint8_t first: char is signed on this platform, and one of
    // 0x80 or more would otherwise spread its sign over the higher bytes. Shifting unsigned values
    // keeps a large first character from overflowing a signed int.
    return int32_t((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
                   uint32_t(uint8_t(d)));
}

// Works out to 0x56737450. As a little-endian integer it lies in memory as the bytes P, t, s, V,
// so compare it as a number, not as text.
constexpr int32_t kEffectMagic = FourCC('V', 's', 't', 'P');
constexpr int32_t kIdentifyAnswer = FourCC('N', 'v', 'E', 'f');

// The compiler's natural alignment leaves two gaps of four bytes: after magic (4 to 8) and after
// flags (60 to 64), each because an eight-byte field follows. Packing the record or moving a field
// would shift what the host reads.
struct AEffect {
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // the old accumulating form
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t hostReserved1;
    intptr_t hostReserved2;
    int32_t initialDelay;  // latency in samples
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;  // the plug-in's own object
    void* user;    // the host's
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Room that brings the record to its full size: 136 + 56 = 192 bytes.
    char future[56];
};

// Single bits, to be combined in AEffect::flags. For example an editor, replacing output, chunks
// and a synth give 1 + 16 + 32 + 256 = 305.
enum EffectFlags : int32_t {
    kFlagHasEditor = 1,
    kFlagCanReplacing = 16,
    kFlagProgramChunks = 32,
    kFlagIsSynth = 256,
    kFlagNoSoundInStop = 512,
    kFlagCanDoubleReplacing = 4096,
};

// Requests the host makes of the plug-in.
enum EffectOpcode : int32_t {
    // The values are written out because the numbering has gaps (8 is followed by 10, 15 by 19);
    // an entry left to count up from its neighbour could land on the wrong request.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetCurrentMidiProgram = 63,
    effGetMidiKeyName = 66,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetProcessPrecision = 77,
    effGetNumMidiOutputChannels = 79,
};

// Requests the plug-in makes of the host.
enum HostOpcode : int32_t {
    // A number space of its own: 8 asks the host to process events here, but asks the plug-in for
    // a parameter's name in EffectOpcode. Both convert silently to int32_t, so the compiler does
    // not catch a mix-up.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// An answer to audioMasterGetCurrentProcessLevel, not an opcode; the next constant likewise
// answers effGetPlugCategory.
constexpr int32_t kProcessLevelOffline = 4;
constexpr int32_t kPlugCategorySynth = 2;

// Tells which record a VstEvent pointer really leads to, so it has to be checked before the cast
// to VstMidiEvent or VstMidiSysexEvent.
enum EventType : int32_t { kEventMidi = 1, kEventSysEx = 6 };

// The common head: type, byteSize, deltaFrames and flags lie at the same offsets (0, 4, 8, 12) in
// the MIDI and SysEx records, which lets a list of mixed events be read through this type first.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // Unsigned, so that a status byte such as 0x90 reads as 144 and not as a negative number.
    uint8_t midiData[4];
    int8_t detune;
    uint8_t noteOffVelocity;
    uint8_t reserved1;
    uint8_t reserved2;
};

// Longer than the other event records: 48 bytes against 32. Copying one by sizeof(VstEvent) would
// stop just before sysexDump, which begins at byte 32.
struct VstMidiSysexEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t reserved1;
    // Points to dumpBytes bytes kept outside the record, so copying the record does not copy the
    // message.
    char* sysexDump;
    intptr_t reserved2;
};

// The list head; the host's or the plug-in's list carries numEvents
// pointers from events on (the declared two are the head's own room).
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    // A list of more than two needs memory sized by EventListBytes, not sizeof(VstEvents). The
    // head takes 16 bytes and each pointer 8: counts up to 2 give 32 bytes, 3 gives 40, and 1024
    // gives 8208.
    VstEvent* events[2];
};

// Bytes of a list of count events.
constexpr size_t EventListBytes(int32_t count) { return 16 + 8 * size_t(count < 2 ? 2 : count); }

// Eight doubles and six 32-bit integers, 64 + 24 = 88 bytes with no gaps. Check the matching valid
// bit in flags before using a field that has one.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

// Bits of two kinds: those up to 128 describe the transport and automation, those from 256 on say
// that fields of VstTimeInfo are filled in. The block's filter, checked further down, leaves out
// recording, nanoseconds, SMPTE and clock.
enum TimeInfoFlags : int32_t {
    kTransportChanged = 1,
    kTransportPlaying = 2,
    kTransportCycleActive = 4,
    kTransportRecording = 8,
    kAutomationWriting = 64,
    kAutomationReading = 128,
    kNanosValid = 256,
    kPpqPosValid = 512,
    kTempoValid = 1024,
    kBarsValid = 2048,
    kCyclePosValid = 4096,
    kTimeSigValid = 8192,
    kSmpteValid = 16384,
    kClockValid = 32768,
};

struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

// Bits that combine: an active stereo pin carries 1 + 2 = 3.
enum PinFlags : int32_t { kPinIsActive = 1, kPinIsStereo = 2, kPinUseSpeaker = 4 };
// Plain numbers, not bits, and signed because two are negative. Mono is 0, so a zeroed record
// reads as mono and not as empty.
enum SpeakerArrangementType : int32_t {
    kArrUserDefined = -2,
    kArrEmpty = -1,
    kArrMono = 0,
    kArrStereo = 1,
    kArr71Cine = 22,
    kArr80Music = 25,
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

// The array has a fixed eight places whatever numChannels says, so an index taken from numChannels
// must stay below eight.
struct VstSpeakerArrangement {
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

// Top comes before left and bottom before right, so a rectangle at the origin is initialized as 0,
// 0, height, width. The 16-bit fields hold at most 32767.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct MidiKeyName {
    int32_t thisProgramIndex;
    int32_t thisKeyNumber;
    char keyName[64];
    int32_t reserved;
    int32_t flags;
};

// Bytes of the host buffers, the terminating zero included.
constexpr int32_t kProgramNameBytes = 24;
constexpr int32_t kParameterTextBytes = 24;  // hosts give at least this much
// Room for 31 characters and the zero.
constexpr int32_t kEffectNameBytes = 32;
constexpr int32_t kVendorStringBytes = 64;
constexpr int32_t kProductStringBytes = 64;
// Has to match the label array in VstPinProperties, and the next constant keyName in MidiKeyName;
// those arrays spell out their 64 themselves, so change both places together.
constexpr int32_t kPinLabelBytes = 64;
constexpr int32_t kKeyNameBytes = 64;

// Checked while compiling, at no cost at run time. The numbers rest on eight-byte pointers, so a
// 32-bit build stops here.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, magic) == 0 && offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24 && offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40 && offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48 && offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56 && offsetof(AEffect, hostReserved1) == 64);
static_assert(offsetof(AEffect, hostReserved2) == 72 && offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84 && offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92 && offsetof(AEffect, object) == 96 && offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112 && offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120 && offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);

static_assert(sizeof(VstEvent) == 32 && offsetof(VstEvent, deltaFrames) == 8 && offsetof(VstEvent, flags) == 12);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, noteLength) == 16 && offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24 && offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29 && offsetof(VstMidiEvent, reserved1) == 30);
static_assert(sizeof(VstMidiSysexEvent) == 48 && offsetof(VstMidiSysexEvent, dumpBytes) == 16);
static_assert(offsetof(VstMidiSysexEvent, reserved1) == 24 && offsetof(VstMidiSysexEvent, sysexDump) == 32);
static_assert(offsetof(VstMidiSysexEvent, reserved2) == 40);
static_assert(offsetof(VstEvents, numEvents) == 0 && offsetof(VstEvents, reserved) == 8);
// EventListBytes counts on this offset for its fixed 16 bytes.
static_assert(offsetof(VstEvents, events) == 16);

static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, samplePos) == 0 && offsetof(VstTimeInfo, sampleRate) == 8);
static_assert(offsetof(VstTimeInfo, nanoSeconds) == 16 && offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32 && offsetof(VstTimeInfo, barStartPos) == 40);
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48 && offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64 && offsetof(VstTimeInfo, timeSigDenominator) == 68);
static_assert(offsetof(VstTimeInfo, smpteOffset) == 72 && offsetof(VstTimeInfo, smpteFrameRate) == 76);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80 && offsetof(VstTimeInfo, flags) == 84);
// The filter the block asks the host's time with.
static_assert((kTransportChanged | kTransportPlaying | kTransportCycleActive | kAutomationWriting | kAutomationReading |
               kPpqPosValid | kTempoValid | kBarsValid | kCyclePosValid | kTimeSigValid) == 16071);

static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68 && offsetof(VstPinProperties, shortLabel) == 72);
static_assert(offsetof(VstPinProperties, future) == 80);
static_assert(sizeof(VstSpeakerProperties) == 112 && offsetof(VstSpeakerProperties, name) == 16);
static_assert(offsetof(VstSpeakerProperties, elevation) == 4 && offsetof(VstSpeakerProperties, radius) == 8);
static_assert(offsetof(VstSpeakerProperties, type) == 80 && offsetof(VstSpeakerProperties, future) == 84);
// 8 bytes of head and eight speakers of 112 bytes: 8 + 896 = 904.
static_assert(sizeof(VstSpeakerArrangement) == 904 && offsetof(VstSpeakerArrangement, numChannels) == 4);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
static_assert(sizeof(ERect) == 8 && offsetof(ERect, left) == 2 && offsetof(ERect, bottom) == 4);
static_assert(offsetof(ERect, right) == 6);
static_assert(sizeof(MidiKeyName) == 80 && offsetof(MidiKeyName, thisKeyNumber) == 4);
static_assert(offsetof(MidiKeyName, keyName) == 8 && offsetof(MidiKeyName, reserved) == 72);
static_assert(offsetof(MidiKeyName, flags) == 76);

}  // namespace lh::vst2
