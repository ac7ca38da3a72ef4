/*
 * Turns a processor tree into a short string by walking it depth first. Each node gives its label
 * from a table keyed by exact type, or a trimmed class name, and containers add their children in
 * order.
 */
#include "tests/dsp/reverbnet/ReverbTreeShape.h"

#include "dsp/reverbnet/YReverbAllpass.h"
#include "dsp/reverbnet/YReverbComb.h"
#include "dsp/reverbnet/YReverbContainers.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbLevel.h"
#include "dsp/reverbnet/YReverbSerialTapFB.h"
#include "dsp/reverbnet/YReverbVibrato.h"

#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace {

const std::unordered_map<std::type_index, const char*>& Labels() {
    static const std::unordered_map<std::type_index, const char*> labels = {
        {typeid(YReverbSerial), "s"},         {typeid(YReverbParallel), "p"},   {typeid(YReverbParallelW), "pw"},
        {typeid(YReverbBypass), "b"},         {typeid(YReverbSerialTap), "st"}, {typeid(YReverbSerialTapW), "stw"},
        {typeid(YReverbSerialTapFB), "stfb"}, {typeid(YReverbLevel), "l"},      {typeid(YReverbLevelC), "lc"},
        {typeid(YReverbComb), "c"},           {typeid(YReverbCombB), "cb"},     {typeid(YReverbXCombA), "x"},
        {typeid(YReverbXCombB), "xb"},        {typeid(YReverbCombN), "cn"},     {typeid(YReverbCombNB), "cnb"},
        {typeid(YReverbXCombN), "xn"},        {typeid(YReverbXCombNB), "xnb"},  {typeid(YReverbCombNI), "cni"},
        {typeid(YReverbXCombNI), "xni"},      {typeid(YReverbAllpass), "a"},    {typeid(YReverbAllpassN), "an"},
        {typeid(YReverbDelay), "d"},          {typeid(YReverbVibrato), "v"},
    };
    return labels;
}

// A family without a short label: its class name without the family
// prefix ("Crossover").
std::string ClassName(const YReverbProcessor& node) {
    // GCC and Clang put the length before the name, so "16YReverbCrossover" loses its digits and
    // then its seven-letter prefix.
    std::string name = typeid(node).name();
    name.erase(0, name.find_first_not_of("0123456789"));
    if (name.rfind("YReverb", 0) == 0) name.erase(0, 7);
    return name;
}

}  // namespace

std::string ReverbTreeShape(const YReverbProcessor* node) {
    if (node == nullptr) return "";
    const auto found = Labels().find(typeid(*node));
    // The lookup uses the dynamic type and ignores base classes, so an unlisted subclass shows its
    // own name and not its parent's label.
    std::string text = found == Labels().end() ? ClassName(*node) : found->second;
    // An empty container prints without parentheses, just like a leaf. A null node gives an empty
    // string.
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
