#pragma once
// The key walk the MIDI settings share: one call per key writes the value
// when it differs from its default, or reads it back (a missing key gives
// the default), by the direction of the context. Loaded numbers that the
// processing relies on are limited to their range here, so no stored value
// can reach an array index or a divisor unchecked.
#include <cstdint>

#include "core/strings/YHashedString.h"
#include "core/strings/YString.h"
#include "plugin/parameters/YStoreContext.h"

namespace midi_settings {

// Doubles closer than this count as equal, here as everywhere in MIDI.
inline constexpr double kTolerance = 1e-10;

void StoreBool(YStoreContext& context, const YHashedString& key, bool& value, bool defaultValue);
// Loaded values are limited to [minimum, maximum].
void StoreInt(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue, int32_t minimum,
              int32_t maximum);
// Loaded values are limited to [minimum, maximum]; NaN loads the default.
void StoreDouble(YStoreContext& context, const YHashedString& key, double& value, double defaultValue, double minimum,
                 double maximum);
// Written when not empty.
void StoreText(YStoreContext& context, const YHashedString& key, YString& value);

}  // namespace midi_settings
