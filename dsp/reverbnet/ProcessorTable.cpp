#include "dsp/reverbnet/ProcessorTable.h"

#include "dsp/reverbnet/YReverbAllpass.h"
#include "dsp/reverbnet/YReverbCircular.h"
#include "dsp/reverbnet/YReverbComb.h"
#include "dsp/reverbnet/YReverbContainers.h"
#include "dsp/reverbnet/YReverbCrossover.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbFdn.h"
#include "dsp/reverbnet/YReverbFdn4.h"
#include "dsp/reverbnet/YReverbLevel.h"
#include "dsp/reverbnet/YReverbRing.h"
#include "dsp/reverbnet/YReverbSerialTapFB.h"
#include "dsp/reverbnet/YReverbVibrato.h"

#include <iterator>

namespace {

// In the order the language tests them; every form is compared whole, so
// the order never changes the result. A row without a creator names a
// family this build does not have yet.
const YReverbKeywordRow kRows[] = {
    {"s", "serial", &CreateReverbProcessor<YReverbSerial>},
    {"p", "parallel", &CreateReverbProcessor<YReverbParallel>},
    {"pw", "parallelw", &CreateReverbProcessor<YReverbParallelW>},
    {"b", "bypass", &CreateReverbProcessor<YReverbBypass>},
    {"st", "serialtap", &CreateReverbProcessor<YReverbSerialTap>},
    {"stw", "serialtapw", &CreateReverbProcessor<YReverbSerialTapW>},
    {"stfb", "serialtapfb", &CreateReverbProcessor<YReverbSerialTapFB>},
    {"l", "level", &CreateReverbProcessor<YReverbLevel>},
    {"lc", "levelc", &CreateReverbProcessor<YReverbLevelC>},
    {"c", "comb", &CreateReverbProcessor<YReverbComb>},
    {"cb", "combb", &CreateReverbProcessor<YReverbCombB>},
    {"x", "xcomba", &CreateReverbProcessor<YReverbXCombA>},
    {"xb", "xcombb", &CreateReverbProcessor<YReverbXCombB>},
    {"cn", "combn", &CreateReverbProcessor<YReverbCombN>},
    {"cnb", "combnb", &CreateReverbProcessor<YReverbCombNB>},
    {"xn", "xcombn", &CreateReverbProcessor<YReverbXCombN>},
    {"xnb", "xcombnb", &CreateReverbProcessor<YReverbXCombNB>},
    {"cni", "combni", &CreateReverbProcessor<YReverbCombNI>},
    {"xni", "xcombni", &CreateReverbProcessor<YReverbXCombNI>},
    {"a", "allpass", &CreateReverbProcessor<YReverbAllpass>},
    {"an", "allpassn", &CreateReverbProcessor<YReverbAllpassN>},
    {"d", "delay", &CreateReverbProcessor<YReverbDelay>},
    {"v", "vibrato", &CreateReverbProcessor<YReverbVibrato>},
    {"cc", "circularcomb", &CreateReverbProcessor<YReverbCircularComb>},
    {"xc", "xcircularcomb", &CreateReverbProcessor<YReverbXCircularComb>},
    {"ca", "circularallpass", &CreateReverbProcessor<YReverbCircularAllpass>},
    {"r", "reverb", &CreateReverbProcessor<YReverbR>},
    {"rd", "reverbd", &CreateReverbProcessor<YReverbRD>},
    {"rp", "reverbp", &CreateReverbProcessor<YReverbRP>},
    {"rpd", "reverbpd", &CreateReverbProcessor<YReverbRPD>},
    {"fdn4", nullptr, &CreateReverbProcessor<YReverbFdn4>},
    {"fdn4d", nullptr, &CreateReverbProcessor<YReverbFdn4D>},
    {"xfdn4", nullptr, &CreateReverbProcessor<YReverbXFdn4>},
    {"xfdn4d", nullptr, &CreateReverbProcessor<YReverbXFdn4D>},
    {"fdn", nullptr, &CreateReverbProcessor<YReverbFdn>},
    {"xfdn", nullptr, &CreateReverbProcessor<YReverbXFdn>},
    {"f", "filter", nullptr},
    {"fl", "filterl", nullptr},
    {"fh", "filterh", nullptr},
    {"fa", "filtera", nullptr},
    {"fam", "filteramod", nullptr},
    {"swap", nullptr, nullptr},
    {"mono", nullptr, nullptr},
    {"sat", "saturation", nullptr},
    {"cross", "crossover", &CreateReverbProcessor<YReverbCrossover>},
    {"crosslp", "crossoverlp", &CreateReverbProcessor<YReverbCrossoverLP>},
    {"tremolo", nullptr, nullptr},
    {"autopan", nullptr, nullptr},
    {"pitch", nullptr, nullptr},
    {"freqshift", nullptr, nullptr},
    {"widening", nullptr, nullptr},
    {"lrtoms", nullptr, nullptr},
    {"mstolr", nullptr, nullptr},
    {"mul", nullptr, nullptr},
    {"noise", nullptr, nullptr},
    {"convonoise", nullptr, nullptr},
    {"spectral", nullptr, nullptr},
    {"transient", nullptr, nullptr},
};

char16_t FoldAscii(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + ('a' - 'A')) : c; }

bool SameKeyword(const char* form, const char16_t* keyword, int32_t length) {
    if (form == nullptr) {
        return false;
    }
    int32_t i = 0;
    for (; i < length && form[i] != '\0'; ++i) {
        if (FoldAscii(keyword[i]) != static_cast<char16_t>(form[i])) {
            return false;
        }
    }
    return i == length && form[i] == '\0';
}

}  // namespace

const YReverbKeywordRow* FindReverbKeyword(const char16_t* keyword, int32_t length) {
    for (const YReverbKeywordRow& row : kRows) {
        if (SameKeyword(row.shortForm, keyword, length) || SameKeyword(row.longForm, keyword, length)) {
            return &row;
        }
    }
    return nullptr;
}
