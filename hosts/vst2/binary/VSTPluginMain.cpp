// The exported VST2 entry of Lanternhall.so. Older Linux hosts look only
// for "main", so the same function is exported under that name too; a
// version script keeps every other symbol of the library hidden.
#include "hosts/vst2/YAudioPluginVSTAdapter.h"

extern "C" __attribute__((visibility("default"))) lh::vst2::AEffect* VSTPluginMain(lh::vst2::HostCallback host) {
    return CreateVST2Effect(host);
}

// C++ cannot name a function main with this signature: the assembler name
// gives the alias its export name.
extern "C" __attribute__((visibility("default"), alias("VSTPluginMain"))) lh::vst2::AEffect* VSTPluginMainAlias(
    lh::vst2::HostCallback host) __asm__("main");
