/*
 * Resolves a reverb keyword to the row that holds its creator by scanning one constant table from
 * the top. FindReverbKeyword passes the caller's UTF-16 text to SameKeyword once per form, which
 * folds it character by character through FoldAscii, and the first row that matches ends the scan.
 * ReverbKeywordRows hands out the same array for listing. Nothing here creates a processor or
 * keeps state that changes: callers get pointers into static storage, which stay valid for the
 * whole run and are not theirs to free.
 */
#include "dsp/reverbnet/ProcessorTable.h"

#include "dsp/reverbnet/YReverbAllpass.h"
#include "dsp/reverbnet/YReverbChannelOps.h"
#include "dsp/reverbnet/YReverbCircular.h"
#include "dsp/reverbnet/YReverbComb.h"
#include "dsp/reverbnet/YReverbContainers.h"
#include "dsp/reverbnet/YReverbCrossover.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbFdn.h"
#include "dsp/reverbnet/YReverbFdn4.h"
#include "dsp/reverbnet/YReverbFilter.h"
#include "dsp/reverbnet/YReverbFreqShift.h"
#include "dsp/reverbnet/YReverbLevel.h"
#include "dsp/reverbnet/YReverbNoise.h"
#include "dsp/reverbnet/YReverbRing.h"
#include "dsp/reverbnet/YReverbSaturation.h"
#include "dsp/reverbnet/YReverbSerialTapFB.h"
#include "dsp/reverbnet/YReverbSpectral.h"
#include "dsp/reverbnet/YReverbTransient.h"
#include "dsp/reverbnet/YReverbTremolo.h"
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
    {"f", "filter", &CreateReverbProcessor<YReverbFilter>},
    {"fl", "filterl", &CreateReverbProcessor<YReverbFilterL>},
    {"fh", "filterh", &CreateReverbProcessor<YReverbFilterH>},
    {"fa", "filtera", &CreateReverbProcessor<YReverbFilterA>},
    {"fam", "filteramod", &CreateReverbProcessor<YReverbFilterAMod>},
    {"swap", nullptr, &CreateReverbProcessor<YReverbSwap>},
    {"mono", nullptr, &CreateReverbProcessor<YReverbMono>},
    {"sat", "saturation", &CreateReverbProcessor<YReverbSaturation>},
    {"cross", "crossover", &CreateReverbProcessor<YReverbCrossover>},
    {"crosslp", "crossoverlp", &CreateReverbProcessor<YReverbCrossoverLP>},
    {"tremolo", nullptr, &CreateReverbProcessor<YReverbTremolo>},
    {"autopan", nullptr, &CreateReverbProcessor<YReverbAutopan>},
    {"pitch", nullptr, &CreateReverbProcessor<YReverbPitch>},
    {"freqshift", nullptr, &CreateReverbProcessor<YReverbFreqShift>},
    {"widening", nullptr, &CreateReverbProcessor<YReverbWidening>},
    {"lrtoms", nullptr, &CreateReverbProcessor<YReverbLRToMS>},
    {"mstolr", nullptr, &CreateReverbProcessor<YReverbMSToLR>},
    {"mul", nullptr, &CreateReverbProcessor<YReverbMul>},
    {"noise", nullptr, &CreateReverbProcessor<YReverbNoise>},
    {"convonoise", nullptr, &CreateReverbProcessor<YReverbConvoNoise>},
    {"spectral", nullptr, &CreateReverbProcessor<YReverbSpectral>},
    {"transient", nullptr, &CreateReverbProcessor<YReverbTransient>},
};

// Folds only A to Z, by adding 32 ('S', 83, becomes 's', 115). Every other code unit passes
// through unchanged, independent of the locale, so an accented or full-width letter never equals a
// table letter.
char16_t FoldAscii(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + ('a' - 'A')) : c; }

// The keyword is a span of length code units and needs no terminator, while the form ends at its
// zero. Only the keyword is folded, so the forms in kRows have to be written in lower case; a
// capital letter there could never match.
bool SameKeyword(const char* form, const char16_t* keyword, int32_t length) {
    // Rows with a single form carry null as their long form, and the loop below would dereference
    // it.
    if (form == nullptr) {
        return false;
    }
    int32_t i = 0;
    // Stops at the end of whichever text is shorter, so neither is read past its end.
    for (; i < length && form[i] != '\0'; ++i) {
        if (FoldAscii(keyword[i]) != static_cast<char16_t>(form[i])) {
            return false;
        }
    }
    // Both texts must end together, which rules out prefixes either way. Keyword "st" against form
    // "stw" stops at i = 2 with 'w' left in the form, and "stw" against "st" stops at i = 2 with
    // length 3; both fail. An empty keyword fails too, since no form in the table is empty.
    return i == length && form[i] == '\0';
}

}  // namespace

// Returns null for an unknown keyword. The row's creator is not checked here, so a caller has to
// test it before calling, as the row type allows null.
const YReverbKeywordRow* FindReverbKeyword(const char16_t* keyword, int32_t length) {
    for (const YReverbKeywordRow& row : kRows) {
        if (SameKeyword(row.shortForm, keyword, length) || SameKeyword(row.longForm, keyword, length)) {
            return &row;
        }
    }
    return nullptr;
}

// The count is taken from the array itself, so adding or removing a row needs no other change
// here.
const YReverbKeywordRow* ReverbKeywordRows(int32_t& count) {
    count = static_cast<int32_t>(std::size(kRows));
    return kRows;
}
