#pragma once
// The key rules every option of the state shares: a store writes a key only
// when its value differs from the default, a load takes the default for an
// absent key, and values of another type are converted, not refused. Keys
// are attributes of the context element.
#include <cstdint>

#include "core/strings/YHashedString.h"
#include "plugin/parameters/YStoreContext.h"

// An int32 key.
void StoreIntKey(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue);
// A bool key kept in a byte (0 or 1); any non-zero stored number is true.
void StoreBoolKey(YStoreContext& context, const YHashedString& key, uint8_t& value, bool defaultValue);
// An int32 key whose loaded value is limited to [minimum, maximum]; a store
// writes what it has.
void StoreIntKeyInRange(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue,
                        int32_t minimum, int32_t maximum);

// Stores or loads count doubles as attributes prefix + (first + i). A store
// writes a value at least 1e-10 away from defaultValue. A load prefers a
// child element of that name (its attribute "value", which must exist), then
// the attribute, then the default; a value that is not finite loads as the
// default.
void StoreIndexedValues(YStoreContext& context, double* values, int32_t count, const YString& prefix, int32_t first,
                        double defaultValue);

// The same for int32 values (written when they differ from the default).
void StoreIndexedInts(YStoreContext& context, int32_t* values, int32_t count, const YString& prefix, int32_t first,
                      int32_t defaultValue);
// The same for floats: every value is written; an absent one loads as 0.
void StoreIndexedFloats(YStoreContext& context, float* values, int32_t count, const YString& prefix, int32_t first);

// "prefix" followed by n in decimal, without leading zeros.
YString MakeIndexedName(const YString& prefix, int32_t n);

// A bool key kept in a bool.
void StoreFlagKey(YStoreContext& context, const YHashedString& key, bool& value, bool defaultValue);
// A float key: written when it differs from the default by 1e-10 or more
// (the difference taken in float); a value that is not finite loads as the
// default.
void StoreFloatKey(YStoreContext& context, const YHashedString& key, float& value, float defaultValue);
// A colour key as eight hexadecimal digits red, green, blue, alpha, written
// when it differs from the default (or always); a text of another length
// loads as red, green, blue with alpha 0xFF.
void StoreColorKey(YStoreContext& context, const YHashedString& key, uint32_t& color, uint32_t defaultColor,
                   bool always);

// The index of a name in a list, in any letter case, or -1.
int32_t FindNameNoCase(const YString& name, const char* const* names, int32_t count);

// Channel modes by name. The thirteen modes are numbered 0 to 12.
inline constexpr int32_t kChannelModeCount = 13;
const char* GetChannelModeName(int32_t mode);
// The mode of a name in any letter case; 0 for an empty text, a name not in
// the table or a number written as text.
int32_t FindChannelMode(const YString& name);

// A double key: a store writes a value at least 1e-10 away from the
// default; a load takes the number (a text as text converts it, with a
// decimal comma), and the default for an absent key or one that is not a
// finite number.
void StoreDoubleKey(YStoreContext& context, const YHashedString& key, double& value, double defaultValue);
// The same, a loaded value limited to [minimum, maximum].
void StoreDoubleKeyInRange(YStoreContext& context, const YHashedString& key, double& value, double defaultValue,
                           double minimum, double maximum);

// A mode kept by name: a store writes names[value] when the value differs
// from the default (and lies in the list); a load looks the text up in any
// letter case, giving `unknown` for a text not in the list and the default
// for an absent key. find(text) returns the index or -1.
template <typename Find>
void StoreNamedKey(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue,
                   int32_t unknown, const char* const* names, int32_t count, Find find) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (value != defaultValue && value >= 0 && value < count) {
            node.SetAttribute(key, YVariant::FromString(YString::Literal(names[value])));
        }
    } else if (node.HasAttribute(key)) {
        const int32_t found = find(node.GetAttribute().AsString());
        value = found >= 0 ? found : unknown;
    } else {
        value = defaultValue;
    }
}
