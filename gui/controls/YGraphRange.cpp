/*
 * Saves or loads a graph's visible range in a child element, one axis at a time, with the minimum
 * handled first because the maximum's lower limit depends on it.
 */
#include "gui/controls/YGraphRange.h"

#include "plugin/state/YStateKeys.h"

#include <algorithm>

namespace {

constexpr double kMaxMinimum = 0.9999999999;
constexpr double kMinWidth = 1e-10;

void StoreAxis(YStoreContext& context, const YHashedString& minKey, const YHashedString& maxKey, double& minimum,
               double& maximum) {
    StoreDoubleKeyInRange(context, minKey, minimum, 0.0, -1e300, kMaxMinimum);
    StoreDoubleKey(context, maxKey, maximum, 1.0);
    // A loaded pair of 0.5 and 0.2 becomes 0.5 and 0.5 + 1e-10. The inner min keeps the lower
    // bound from rounding above 1, which std::clamp does not allow.
    if (!context.IsStoring()) maximum = std::clamp(maximum, std::min(minimum + kMinWidth, 1.0), 1.0);
}

}  // namespace

void YGraphRange::Store(YStoreContext& context, const YString& childName) {
    YStoreContext child = context.ForChild(context.node->GetOrAddSubItem(childName));
    StoreAxis(child, "MinX"_yh, "MaxX"_yh, MinX, MaxX);
    StoreAxis(child, "MinY"_yh, "MaxY"_yh, MinY, MaxY);
    uint8_t lx = LX, ly = LY;
    StoreBoolKey(child, "LX"_yh, lx, false);
    StoreBoolKey(child, "LY"_yh, ly, false);
    LX = lx != 0;
    LY = ly != 0;
}
