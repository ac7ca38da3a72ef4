/*
 * Stores and loads settings on the context's node, with one function per kind of value serving
 * both directions. Most forms leave a value out when it equals its default and put the default
 * back when the key is missing, so changing a default also changes what trees saved without the
 * key load as. On loading, HasAttribute is followed at once by GetAttribute without a key, which
 * returns the attribute just found; no other look-up on the node may come between them.
 */
#include "plugin/state/YStateKeys.h"

#include "core/text/Colors.h"

#include <algorithm>
#include <cmath>

#include "core/text/NumberText.h"
#include "io/xml/YXmlNode.h"

namespace {

// Numbers closer than this are the same value for the stores.
constexpr double kUnchanged = 1e-10;

// Numbers as they are; texts as text converts them (a comma counts as the
// decimal point).
double VariantToDouble(const YVariant& value) {
    return value.GetType() == YVariantType::String ? value.AsString().ToDouble() : value.ToDouble();
}

// The index is the mode number, so entry 3, "Mono", is mode 3. Reordering the entries would change
// which mode a stored name loads as.
const char* const kChannelModeNames[kChannelModeCount] = {"Left + Right",
                                                          "Left",
                                                          "Right",
                                                          "Mono",
                                                          "Stereo",
                                                          "Mono + Stereo",
                                                          "Left + Right (neg)",
                                                          "Left & zero Right",
                                                          "Right & zero Left",
                                                          "Mono & zero Stereo",
                                                          "Stereo & zero Mono",
                                                          "Surround",
                                                          "Ambisonics"};

}  // namespace

void StoreIntKey(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (value != defaultValue) {
            node.SetAttribute(key, YVariant::FromInt(value));
        }
    } else {
        value = node.HasAttribute(key) ? node.GetAttribute().ToInt() : defaultValue;
    }
}

void StoreIntKeyInRange(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue,
                        int32_t minimum, int32_t maximum) {
    StoreIntKey(context, key, value, defaultValue);
    if (!context.IsStoring()) {
        // Runs after the default was filled in, so a default outside the range is cut as well.
        // minimum must not be above maximum, as std::clamp requires.
        value = std::clamp(value, minimum, maximum);
    }
}

void StoreBoolKey(YStoreContext& context, const YHashedString& key, uint8_t& value, bool defaultValue) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // Compared as on or off, not by number: a value of 5 counts as on and comes back as 1.
        if ((value != 0) != defaultValue) {
            YVariant flag;
            flag.SetInt8(value != 0 ? 1 : 0);
            node.SetAttribute(key, flag);
        }
    } else {
        value = (node.HasAttribute(key) ? node.GetAttribute().ToBool() : defaultValue) ? 1 : 0;
    }
}

YString MakeIndexedName(const YString& prefix, int32_t n) {
    YString name = prefix;
    name += IntToText(n, 10, 0, u' ');
    return name;
}

namespace {

// The walk shared by the indexed forms: written when differs(value) says so,
// read from a child element's "value" (older trees), else from the
// attribute, else the default; a read that is not a finite number gives the
// default.
template <typename T, typename Differs, typename Write, typename Take>
void StoreIndexed(YStoreContext& context, T* values, int32_t count, const YString& prefix, int32_t first,
                  T defaultValue, Differs differs, Write write, Take take) {
    YXmlNode& node = *context.node;
    for (int32_t i = 0; i < count; ++i) {
        // Numbering starts at first: with first 1, values[0] is kept under number 1.
        const YString name = MakeIndexedName(prefix, first + i);
        const YHashedString key(name);
        if (context.IsStoring()) {
            if (differs(values[i])) node.SetAttribute(key, write(values[i]));
            continue;
        }
        // All element types pass through double, which holds each int32_t and float exactly.
        double v = defaultValue;
        // The child element wins when the node has both a child and an attribute of this name.
        if (YXmlNode* child = node.FindSubItem(name)) {
            v = VariantToDouble(child->GetRequiredAttribute("value"_yh));
        } else if (node.HasAttribute(key)) {
            v = VariantToDouble(node.GetAttribute());
        }
        // take sees finite numbers only, so the callers' conversions need no test for NaN or
        // infinity.
        values[i] = std::isfinite(v) ? take(v) : defaultValue;
    }
}

}  // namespace

void StoreIndexedValues(YStoreContext& context, double* values, int32_t count, const YString& prefix, int32_t first,
                        double defaultValue) {
    // A value within 1e-10 of the default is not written and reads back as exactly the default. A
    // NaN fails the comparison and is left out too; an infinity is written, but loading replaces
    // it with the default.
    StoreIndexed(
        context, values, count, prefix, first, defaultValue,
        [=](double v) { return std::fabs(v - defaultValue) >= kUnchanged; },
        [](double v) { return YVariant::FromDouble(v); }, [](double v) { return v; });
}

void StoreIndexedInts(YStoreContext& context, int32_t* values, int32_t count, const YString& prefix, int32_t first,
                      int32_t defaultValue) {
    // Loading rounds to the nearest integer and clamps while the number is still a double, because
    // converting one outside the range of int32_t is undefined. A stored 3000000000 therefore
    // loads as 2147483647.
    StoreIndexed(
        context, values, count, prefix, first, defaultValue, [=](int32_t v) { return v != defaultValue; },
        [](int32_t v) { return YVariant::FromInt(v); },
        [](double v) { return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0)); });
}

void StoreIndexedFloats(YStoreContext& context, float* values, int32_t count, const YString& prefix, int32_t first) {
    // The test is always true, so each entry is written, zeros included; 0 serves only as the
    // value for entries missing on loading.
    StoreIndexed(
        context, values, count, prefix, first, 0.0f, [](float) { return true; },
        [](float v) {
            YVariant variant;
            variant.SetFloat(v);
            return variant;
        },
        [](double v) { return static_cast<float>(v); });
}

const char* GetChannelModeName(int32_t mode) {
    // A mode outside the table gets the name of mode 0 instead of reading past the ends.
    return mode >= 0 && mode < kChannelModeCount ? kChannelModeNames[mode] : kChannelModeNames[0];
}

int32_t FindNameNoCase(const YString& name, const char* const* names, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const YString candidate = YString::Literal(names[i]);
        // The lengths must match because the comparison covers only name's characters; without
        // that test "Mon" would be found as "Mono". With duplicate names the first one wins.
        if (candidate.Length() == name.Length() && name.CompareNoCase(0, candidate, 0, name.Length()) == 0) {
            return i;
        }
    }
    return -1;
}

// The search begins at table entry 1, and adding 1 turns its result back into a mode: "Mono" is
// found at 2 and gives 3, while the -1 of a failed search gives 0. The text "Left + Right" is not
// searched for and reaches mode 0 the same way.
int32_t FindChannelMode(const YString& name) {
    // Mode 0 has no name of its own: an unknown text loads as it.
    return FindNameNoCase(name, kChannelModeNames + 1, kChannelModeCount - 1) + 1;
}

void StoreDoubleKey(YStoreContext& context, const YHashedString& key, double& value, double defaultValue) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // A NaN fails this comparison and is not written.
        if (std::fabs(value - defaultValue) >= kUnchanged) {
            node.SetAttribute(key, YVariant::FromDouble(value));
        }
    } else {
        const double loaded = node.HasAttribute(key) ? VariantToDouble(node.GetAttribute()) : defaultValue;
        // A stored NaN or infinity gives the default, so later code sees a finite number as long
        // as the default is one.
        value = std::isfinite(loaded) ? loaded : defaultValue;
    }
}

void StoreDoubleKeyInRange(YStoreContext& context, const YHashedString& key, double& value, double defaultValue,
                           double minimum, double maximum) {
    StoreDoubleKey(context, key, value, defaultValue);
    if (!context.IsStoring()) {
        // StoreDoubleKey has already replaced an infinity with the default, so it ends at the
        // default cut to the range and not at maximum.
        value = std::clamp(value, minimum, maximum);
    }
}

void StoreFlagKey(YStoreContext& context, const YHashedString& key, bool& value, bool defaultValue) {
    // StoreBoolKey takes a uint8_t by reference, so the bool goes through a copy. On storing, the
    // copy comes back with the same meaning and value does not change.
    uint8_t flag = value ? 1 : 0;
    StoreBoolKey(context, key, flag, defaultValue);
    value = flag != 0;
}

void StoreFloatKey(YStoreContext& context, const YHashedString& key, float& value, float defaultValue) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // The limit matters only near 0: floats around 1 lie about 6e-8 or more apart, so any
        // change there is large enough to be written.
        if (std::abs(static_cast<double>(value - defaultValue)) >= 1e-10) {
            YVariant v;
            v.SetFloat(value);
            node.SetAttribute(key, v);
        }
    } else {
        value = node.HasAttribute(key) ? node.GetAttribute().ToFloat() : defaultValue;
        // Also covers a stored number that became infinite as a float.
        if (!std::isfinite(value)) value = defaultValue;
    }
}

void StoreColorKey(YStoreContext& context, const YHashedString& key, uint32_t& color, uint32_t defaultColor,
                   bool always) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // With always set, the colour is written even when it equals the default, so the tree
        // keeps it whatever default a later load passes.
        if (always || color != defaultColor) node.SetAttribute(key, YVariant::FromString(ColorToHexText(color)));
    } else {
        color = node.HasAttribute(key) ? HexTextToColor(node.GetAttribute().AsString()) : defaultColor;
    }
}
