#pragma once
// The visible part of a graph, as fractions of its whole range.
#include <cstdint>

struct YStoreContext;
class YString;

struct YGraphRange {
    double MinX = 0, MaxX = 1, MinY = 0, MaxY = 1;
    bool LX = false, LY = false;

    // Writes or reads the range in the named child element (created when
    // absent). Loaded minimums stay below 1 and maximums above their minimum
    // and at most 1, so the range is never empty.
    // set-up thread; allocates.
    void Store(YStoreContext& context, const YString& childName);
};
