#include "tests/dsp/reverbnet/ReverbTreeShape.h"

#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace {

const std::unordered_map<std::type_index, const char*>& Labels() {
    static const std::unordered_map<std::type_index, const char*> labels = {
        {typeid(YReverbSerial), "s"},
    };
    return labels;
}

}  // namespace

std::string ReverbTreeShape(const YReverbProcessor* node) {
    if (node == nullptr) return "";
    const auto found = Labels().find(typeid(*node));
    std::string text = found == Labels().end() ? "?" : found->second;
    if (const auto* container = dynamic_cast<const YReverbSerial*>(node); container && container->GetChildCount() > 0) {
        text += "(";
        for (int32_t i = 0; i < container->GetChildCount(); ++i) {
            if (i > 0) text += ",";
            text += ReverbTreeShape(container->GetChild(i));
        }
        text += ")";
    }
    return text;
}
