#pragma once
// The names of the oscillator shapes, in position order, and the text of a
// position between two of them (a modulator's shape parameter runs over the
// sixteen shapes continuously).
//
// Only the names and the formatter are here so far: the oscillators that
// draw the shapes come with the signal generator.
#include <cstdint>

#include "core/strings/YString.h"

inline constexpr int32_t kShapeCount = 16;
inline constexpr double kMaxShapePosition = kShapeCount - 1;

// "Exponential", "Triangle", ... "Mess".
const char* GetShapeName(int32_t index);

// The shape at a whole position, or the mix between the two neighbours:
// 3.25 gives "75% Sine power 4, 25% Sine square". The position is clamped
// into [0, 15]; shares are rounded to whole percent (ties to even).
YString FormatShapeMix(double position);
