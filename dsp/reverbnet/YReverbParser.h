#pragma once
// The algorithm language: a short text that names processors, their
// parameter texts, how many copies of each to make and which processors
// sit inside which containers. ParseReverbAlgorithm turns it into a tree of
// YReverbProcessor objects or throws a YException with the message the slot
// shows; a failed parse leaves nothing behind.
//
// Algorithm texts arrive from presets and host state, so every dimension of
// the tree is capped before it can grow: the text, the nesting and the
// number of processors (counted as they are created, so "100[100[100[a]]]"
// stops after the cap, not after a million processors).
#include "core/strings/YString.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

// Returns the root, owned by the caller, or null when the text holds
// nothing but whitespace and separators. hashCount is the value of "#".
// set-up thread; allocates
YReverbProcessor* ParseReverbAlgorithm(YString text, int32_t hashCount);

// For ";"-separated parameter texts: cuts the text up to and including its
// first ";" and returns true when no further field follows (the text is
// empty afterwards, or had no ";" and is left as it was).
bool DropParameterField(YString& text);

// The text after its first ";" (empty without one).
YString ReverbFieldsAfterFirst(const YString& text);

// Whether the text's first field is exactly the one lowercase letter flag
// ("c" alone or "c;...").
bool IsReverbFlagField(const YString& text, char16_t flag);

// Reads an optional "-" and a run of digits from the front of the text,
// saturating instead of overflowing, and clamps the result to low..high.
// Returns false, leaving value alone, when the text does not start with a
// digit (after the sign).
bool ReadReverbInteger(const YString& text, int32_t low, int32_t high, int32_t& value);
