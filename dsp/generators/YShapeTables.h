#pragma once
// The read-only tables every signal generator renders from: sixteen named
// waveform shapes of one period, a pure square wave, and the step shapes a
// generator's step layer places inside its steps. Built once per process
// and shared; a rebuild of a generator table only copies or cross-fades
// whole tables.
#include <cstdint>

inline constexpr int32_t kShapeTableSize = 8192;
inline constexpr int32_t kShapeCount = 16;
inline constexpr int32_t kStepShapeSize = 1024;
inline constexpr int32_t kStepShapeCount = 37;
// Shape names first, then the step type names in type order.
inline constexpr int32_t kShapeNameCount = kShapeCount + kStepShapeCount;

// Shape positions (the integer part picks the table) of the quick choices.
inline constexpr double kShapeTriangle = 1.0;
inline constexpr double kShapeSine = 5.0;
inline constexpr double kShapeRectangle = 11.0;
inline constexpr double kShapeSaw = 13.0;

struct YShapeTables {
    float shapes[kShapeCount][kShapeTableSize];    // values in -1..1
    float square[kShapeTableSize];                 // +1 then -1, no edges
    float steps[kStepShapeCount][kStepShapeSize];  // values in 0..1
};

// The tables, built on the first call from any thread; later calls (and
// concurrent first calls) wait for that build and return the same tables.
// Any thread; the first call allocates nothing but computes for about a
// millisecond; later calls never wait.
const YShapeTables& GetShapeTables();

// Whether the tables have been built; set after every table is complete.
bool AreShapeTablesBuilt();

// Names of the shapes (0 to 15) and step types (16 to 52); some step names
// repeat, as the step type list shows them. Null outside the range.
const char* GetShapeName(int32_t index);
