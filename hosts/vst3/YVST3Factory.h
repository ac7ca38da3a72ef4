#pragma once
// The library's VST3 face: the plug-in factory with its one class, the
// class identifier and descriptions, and the road from the factory's
// instance request to a new adapter.
#include "hosts/vst3/abi/Vst3Abi.h"

class YAudioPluginVST3Adapter;

namespace lh::vst3 {

// The class identifier in storage order: the code Veln least significant
// byte first, four fixed bytes, then LnHl twice.
inline constexpr char kClassId[16] = {'n', 'l', 'e', 'V', 0x70, 0x61, 0x6F, 0x72,
                                      'L', 'n', 'H', 'l', 'L',  'n',  'H',  'l'};
inline constexpr char kClassCategory[] = "Audio Module Class";
inline constexpr char kSubCategories[] = "Fx|Reverb";
inline constexpr char kClassVersion[] = "2.9";
inline constexpr char kSdkVersion[] = "VST 3.6.5";
inline constexpr char kVendorUrl[] = "https://veltrane.example";
inline constexpr char kVendorEmail[] = "support@veltrane.example";

// The process-wide factory: made with one reference on the first call,
// another reference for every later call; the last release deletes it and
// the next call makes a new one. Any host thread.
IPluginFactory* GetPluginFactoryInstance();

// The factory's create callback: the product through the common road.
FUnknown* CreatePluginInstance(void* context);

}  // namespace lh::vst3

// The common creation road ending in a VST3 adapter, handed out as its
// audio-processor face with one reference; null on any failure. Any host
// thread; allocates.
lh::vst3::FUnknown* YVST3DispatchCreateInstance(void* context, const char* name, const char* category);
