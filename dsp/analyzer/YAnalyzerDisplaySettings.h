#pragma once
// The looks the analyzer's displays bind to: one style per analysis curve
// and the comparison curve, the comparison curve's values and the colour
// map of the sonogram and colour strips, with their store operations.
#include "gui/controls/YGraphRange.h"

#include <cstdint>

struct YStoreContext;

inline constexpr int32_t kComparisonPoints = 1024;
// A stored comparison curve is 1024 floats; other sizes are resampled, and
// larger values than this are refused before they are read.
inline constexpr int64_t kMaxComparisonBytes = 64 * 1024;
inline constexpr int32_t kColorMapSize = 5;
inline constexpr uint32_t kDefaultColorMap[kColorMapSize] = {0x00000000, 0xFF143C78, 0xFFBE6E00, 0xFFFFBE00,
                                                             0xFFFFFFFF};

struct YAnalyzerCurveStyle {
    float Fill = 1.0f;
    float Line = 1.0f;
    int32_t LineWidth = 1;
    bool Peaks = false;
    bool ShowColorValues = false;
    bool ShowColorValuesFill = false;
    uint32_t Color0 = 0;
    uint32_t Color1 = 0;
    uint32_t DefaultColor0 = 0;
    uint32_t DefaultColor1 = 0;

    // The style of analysis curve 0..3, or of the comparison curve (4).
    static YAnalyzerCurveStyle ForCurve(int32_t curve);
    // set-up thread; allocates.
    void Store(YStoreContext& context);
};

// Writes the curve as the node's binary value (1024 little-endian floats)
// or reads it back. A value of other length is resampled to 1024 points;
// one below 4 bytes leaves the curve; one above kMaxComparisonBytes throws
// "The comparison curve is too large." and leaves the curve.
// set-up thread; allocates.
void StoreComparisonCurve(float* curve, YStoreContext& context);
// Fills 1024 target values from count source values (the source may be
// the target); the source is used as scratch when it holds more.
// set-up thread; allocates nothing.
void ResampleCurveTo1024(float* source, int32_t count, float* target);
// Colours as "Color0".."Color4"; a load sets only those present.
// set-up thread; allocates.
void StoreColorMap(uint32_t* colors, YStoreContext& context);
