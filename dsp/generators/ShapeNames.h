#pragma once
// The names of the oscillator shapes, in position order, and the text of a
// position between two of them (a modulator's shape parameter runs over the
// sixteen shapes continuously).
//
// The names themselves live with the shape tables.
#include <cstdint>

#include "core/strings/YString.h"
#include "dsp/generators/YShapeTables.h"

inline constexpr double kMaxShapePosition = kShapeCount - 1;

// The shape at a whole position, or the mix between the two neighbours:
// 3.25 gives "75% Sine power 4, 25% Sine square". The position is clamped
// into [0, 15]; shares are rounded to whole percent (ties to even).
YString FormatShapeMix(double position);
