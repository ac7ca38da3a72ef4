#pragma once
// One walk over the keys of a settings element that writes or reads each
// key by the same rule: written only when it differs from its default,
// read back into range with the default for an absent key. Enumerations go
// by name (case ignored); a name that matches nothing reads as index 0.
#include <cstdint>

#include "core/text/YKeywordTable.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

class YSettingsWalk {
public:
    explicit YSettingsWalk(YStoreContext& context) : context_(context) {}

    bool IsStoring() const { return context_.IsStoring(); }
    YXmlNode& Node() { return *context_.node; }

    // A real read into [min, max]; not a number reads as the default.
    void Real(const char* key, double& value, double defaultValue, double min, double max);
    void Bool(const char* key, bool& value, bool defaultValue);
    // A switch held in a byte (the form a switch item reads), 0 or 1.
    void Bool(const char* key, uint8_t& value, bool defaultValue);
    // An integer read into [min, max].
    void Int(const char* key, int32_t& value, int32_t defaultValue, int32_t min, int32_t max);
    // Written always, as the name at the index.
    void Enum(const char* key, int32_t& value, const YKeywordTable& names, int32_t defaultValue);

private:
    YStoreContext& context_;
};
