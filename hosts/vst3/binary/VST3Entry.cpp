// The exported VST3 entries of Lanternhall.vst3's library. Linux hosts call
// ModuleEntry after loading and ModuleExit before unloading; InitDll and
// ExitDll are the other platform's pair, kept for hosts that look for them.
// None starts or stops anything: the framework starts with the first
// instance. A version script keeps every other symbol hidden.
#include "hosts/vst3/YVST3Factory.h"

extern "C" __attribute__((visibility("default"))) lh::vst3::IPluginFactory* GetPluginFactory() {
    return lh::vst3::GetPluginFactoryInstance();
}

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return true; }
extern "C" __attribute__((visibility("default"))) bool InitDll() { return true; }
extern "C" __attribute__((visibility("default"))) bool ExitDll() { return true; }
