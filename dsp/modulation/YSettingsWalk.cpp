#include "dsp/modulation/YSettingsWalk.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kChangeTolerance = 1e-10;

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

}  // namespace

void YSettingsWalk::Real(const char* key, double& value, double defaultValue, double min, double max) {
    const YHashedString name = Key(key);
    if (storing_) {
        if (std::fabs(value - defaultValue) >= kChangeTolerance) {
            node_.SetAttribute(name, YVariant::FromDouble(value));
        }
        return;
    }
    const double x = node_.HasAttribute(name) ? node_.GetAttribute().ToDouble() : defaultValue;
    value = std::clamp(std::isnan(x) ? defaultValue : x, min, max);
}

void YSettingsWalk::Bool(const char* key, bool& value, bool defaultValue) {
    const YHashedString name = Key(key);
    if (storing_) {
        if (value != defaultValue) {
            YVariant v;
            v.SetInt8(value ? 1 : 0);
            node_.SetAttribute(name, v);
        }
        return;
    }
    value = node_.HasAttribute(name) ? node_.GetAttribute().ToBool() : defaultValue;
}

void YSettingsWalk::Int(const char* key, int32_t& value, int32_t defaultValue, int32_t min, int32_t max) {
    const YHashedString name = Key(key);
    if (storing_) {
        if (value != defaultValue) {
            node_.SetAttribute(name, YVariant::FromInt(value));
        }
        return;
    }
    value = std::clamp(node_.HasAttribute(name) ? node_.GetAttribute().ToInt() : defaultValue, min, max);
}

void YSettingsWalk::Enum(const char* key, int32_t& value, const YKeywordTable& names, int32_t defaultValue) {
    const YHashedString name = Key(key);
    if (storing_) {
        const int32_t index = value >= 0 && value < names.GetCount() ? value : defaultValue;
        node_.SetAttribute(name, YVariant::FromString(YString::Literal(names.GetName(index))));
        return;
    }
    if (!node_.HasAttribute(name)) {
        value = defaultValue;
        return;
    }
    const int32_t found = names.Find(node_.GetAttributeText(name, YString()));
    value = found >= 0 ? found : 0;
}
