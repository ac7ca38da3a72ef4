#pragma once
// A size in mark-up attributes: logical pixels, a percentage of what the
// parent offers, or one of the style's fifty named metrics, so that mark-up
// can follow the style ("width=MaxStdIconSizeX").
#include <cstdint>

#include "core/strings/YString.h"

class YDrawer;
class YKeywordTable;

struct YSizeSpec {
    enum Kind : int32_t { kPixels = 0, kPercent = 1, kNamed = 2 };
    static constexpr int32_t kNamedSizeCount = 50;

    int32_t kind = kPixels;
    int32_t value = 0;       // pixels or percent
    int32_t namedIndex = 0;  // 0 to 49

    // Set when named or non-zero; unset specs are ignored by the layout.
    bool IsSet() const { return kind == kNamed || value != 0; }

    // Reads a size text. Nothing is rejected: "" is 0 pixels; leading
    // digits are the value (percent when the text holds '%' anywhere);
    // anything else is a name (an unknown one, a sign or a space: named
    // size 0). Only the fields the form names change.
    void Parse(const YString& text);

    // The size in device pixels against an available length (null for
    // none): named sizes are the style's metric, pixels are scaled by the
    // drawer (horizontally or vertically), both capped by the length;
    // percent takes that share of the length. False when the size is not
    // set, or is a percent without a length: then it is ignored.
    bool Resolve(YDrawer& drawer, const int32_t* available, bool horizontal, int32_t& out) const;
};

// The fifty named sizes, in index order.
const YKeywordTable& GetNamedSizeTable();
