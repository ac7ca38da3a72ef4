#pragma once
// The product's own settings, kept with the host's state beside the module
// chain (which every initialisation rebuilds from the built-in default
// configuration): bypass, oversampling, the A/B comparison with its
// snapshots and preset names and folders, the editor size, and the modules
// the definition lists to store with them.
#include <cstdint>

#include "core/strings/YString.h"

class YAudioPlugin;
class YPluginDefinition;
struct YStoreContext;

// Caps on loaded values: an editor side beyond this is cut to it.
constexpr int32_t kMaxEditorSide = 16384;
// The largest oversampling index any definition can ask for (2^10 = 1024,
// the plug-in core's largest factor).
constexpr int32_t kMaxOversamplingIndex = 10;

// The highest oversampling index for a "maxoversampling" value h: 0 below
// 2, else the halvings of h until it is at most 3, plus one (8 gives 3, 16
// gives 4, 6 gives 2), at most kMaxOversamplingIndex.
int32_t OversamplingIndexLimit(int32_t maxOversampling);

// "w,h", or "w;h" when the first form does not give two numbers. False
// (and both untouched) when neither does.
bool ParseEditorSize(const YString& text, int32_t& width, int32_t& height);

// Both snapshots get one zeroed entry per published MultiParameter.
void SizeABSnapshots(YPluginDefinition& definition);
// The published MultiParameters' values into the current snapshot, and
// the first time into the other one as well.
void CaptureABSnapshot(const YAudioPlugin& plugin, YPluginDefinition& definition);
// The current snapshot's values to the published MultiParameters.
void ApplyABSnapshot(YAudioPlugin& plugin, const YPluginDefinition& definition);

// Where a load's failures go: add(context, message) for each failing key.
struct YLoadMessageSink {
    void (*add)(void* context, const YString& message) = nullptr;
    void* context = nullptr;
};

// The walk both ways (context's storing bit). Storing writes only what
// differs from the defaults; loading gives absent keys their defaults and
// cuts values to the caps. Each key runs on its own: a YException in one
// goes to sink on loading (and is dropped on storing), any other failure
// is logged, and the walk goes on with the next key, so a state with one
// bad key still loads the rest. Never throws. set-up thread; allocates.
void StoreProductSettings(YAudioPlugin& plugin, YPluginDefinition& definition, YStoreContext& context,
                          const YLoadMessageSink& sink = YLoadMessageSink()) noexcept;
