/*
 * Moves single settings between variables and attributes of the context's XML node, in the
 * direction the context gives. Storing leaves out a value that equals its default, so loading must
 * be given the same default to restore it. Range limits act on loading alone; storing writes the
 * number as it stands.
 */
#include "dsp/midi/YMIDISettings.h"

#include <cmath>

#include "core/variant/YVariant.h"
#include "io/xml/YXmlNode.h"

namespace midi_settings {

void StoreBool(YStoreContext& context, const YHashedString& key, bool& value, bool defaultValue) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (value != defaultValue) {
            YVariant v;
            v.SetInt8(value ? 1 : 0);
            node.SetAttribute(key, v);
        }
        return;
    }
    // GetAttribute takes no key: it reads the attribute that HasAttribute has just found, so the
    // two calls must stay in this order.
    value = node.HasAttribute(key) ? node.GetAttribute().ToBool() : defaultValue;
}

void StoreInt(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue, int32_t minimum,
              int32_t maximum) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (value != defaultValue) {
            node.SetAttribute(key, YVariant::FromInt(value));
        }
        return;
    }
    const int32_t v = node.HasAttribute(key) ? node.GetAttribute().ToInt() : defaultValue;
    value = v < minimum ? minimum : v > maximum ? maximum : v;
}

void StoreDouble(YStoreContext& context, const YHashedString& key, double& value, double defaultValue, double minimum,
                 double maximum) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // A NaN fails this comparison, so it is not written and the setting later loads as its
        // default.
        if (std::fabs(value - defaultValue) >= kTolerance) {
            node.SetAttribute(key, YVariant::FromDouble(value));
        }
        return;
    }
    const double v = node.HasAttribute(key) ? node.GetAttribute().ToDouble() : defaultValue;
    // NaN is tested first because it fails both range comparisons and would otherwise pass
    // through.
    value = std::isnan(v) ? defaultValue : v < minimum ? minimum : v > maximum ? maximum : v;
}

void StoreText(YStoreContext& context, const YHashedString& key, YString& value) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (!value.IsEmpty()) {
            node.SetAttribute(key, YVariant::FromString(value));
        }
        return;
    }
    value = node.GetAttributeText(key, YString());
}

}  // namespace midi_settings
