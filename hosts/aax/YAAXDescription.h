#pragma once
// What an AAX host learns of the plug-in: one effect, with one component per
// channel layout the plug-in supports, each with its identifiers, stem
// formats, the fields of its instance context and the process procedure.
// The layouts follow from a temporary plug-in built only to read its
// channel abilities.
#include <cstdint>

#include "hosts/aax/abi/AaxAbi.h"

// The channel abilities of the product plug-in.
struct YAAXPluginInformation {
    int32_t inputBusCount = 0;
    int32_t outputBusCount = 0;
    int32_t minimumChannelCount = 0;
    int32_t channelCount = 0;
    uint8_t receivesMIDI = 0;
    uint8_t sendsMIDI = 0;
};

// The fields of every component's instance context, by index.
enum YAAXField : int32_t {
    kFieldAudioIn = 0,
    kFieldSideChainIn = 1,
    kFieldAudioOut = 2,
    kFieldBufferLength = 3,
    kFieldBypassPort = 4,
    kFieldMIDIIn = 5,
    kFieldMIDIOut = 6,
    kFieldPrivateData = 7,
};
inline constexpr int32_t kBypassPacketBytes = 4;
inline constexpr int32_t kPrivateDataBytes = 8;

// One channel layout a component may offer.
struct YAAXLayout {
    int32_t inputs;
    int32_t outputs;
    int32_t offset;  // added to the native and AudioSuite identifiers
    bool ambisonic;
};

// Builds the product plug-in (as the creation road does, without an
// adapter), reads its abilities into info, and deletes it. A failure
// while building throws on to the caller. Set-up thread; allocates.
void YAAXDispatchGetPluginInformation(const char* name, const char* category, YAAXPluginInformation* info);

// The stem format of a channel count in the ordinary or ambisonic column;
// kStemNone where the column has none.
lh::aax::StemFormat YAAXStemFormat(int32_t channels, bool ambisonic);

// The layouts offered for a minimum channel count m and channel count M:
// from the first row m allows, stopping before the first row that needs
// more than M channels (ambisonic rows only above 8). Writes at most
// capacity layouts and returns how many.
inline constexpr int32_t kAAXLayoutRows = 12;
int32_t YAAXLayouts(int32_t minimumChannels, int32_t channels, YAAXLayout* layouts, int32_t capacity);

// Describes the effect from info into the effect descriptor. Set-up
// thread; allocates.
void YAAXDescribeEffect(lh::aax::IEffectDescriptor& effect, const YAAXPluginInformation& info);

// The description routine the host's registration calls: the product's
// effect, added to the collection; kErrorNullObject when the collection
// makes no effect descriptor. Set-up thread; allocates.
lh::aax::Result YAAXGetEffectDescriptions(lh::aax::ICollection* collection);
