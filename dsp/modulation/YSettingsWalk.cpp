/*
 * Stores or loads settings keys one at a time, with the store context deciding the direction for
 * each call. Numbers and switches pass straight to the shared MIDI settings helpers, while
 * enumerations are handled here as text.
 */
#include "dsp/modulation/YSettingsWalk.h"

#include "dsp/midi/YMIDISettings.h"

namespace {

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

}  // namespace

// The plain keys follow the rules the MIDI settings already keep.
void YSettingsWalk::Real(const char* key, double& value, double defaultValue, double min, double max) {
    midi_settings::StoreDouble(context_, Key(key), value, defaultValue, min, max);
}

void YSettingsWalk::Bool(const char* key, bool& value, bool defaultValue) {
    midi_settings::StoreBool(context_, Key(key), value, defaultValue);
}

void YSettingsWalk::Bool(const char* key, uint8_t& value, bool defaultValue) {
    // Going through a real bool turns a byte such as 5 into 1, and this happens while storing as
    // well as while loading.
    bool on = value != 0;
    Bool(key, on, defaultValue);
    value = on ? 1 : 0;
}

void YSettingsWalk::Int(const char* key, int32_t& value, int32_t defaultValue, int32_t min, int32_t max) {
    midi_settings::StoreInt(context_, Key(key), value, defaultValue, min, max);
}

void YSettingsWalk::Enum(const char* key, int32_t& value, const YKeywordTable& names, int32_t defaultValue) {
    const YHashedString name = Key(key);
    YXmlNode& node = *context_.node;
    if (context_.IsStoring()) {
        // An index outside the table is stored under the default's name, so GetName never sees it.
        const int32_t index = value >= 0 && value < names.GetCount() ? value : defaultValue;
        node.SetAttribute(name, YVariant::FromString(YString::Literal(names.GetName(index))));
        return;
    }
    if (!node.HasAttribute(name)) {
        value = defaultValue;
        return;
    }
    const int32_t found = names.Find(node.GetAttributeText(name, YString()));
    value = found >= 0 ? found : 0;
}
