#pragma once
// The one table through which the parser creates processors: a row per
// processor family, with its short and long keyword forms. A family joins
// the language by filling its row's creator.
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

using YReverbCreator = YReverbProcessor* (*)();

struct YReverbKeywordRow {
    const char* shortForm;
    const char* longForm;   // null where the family has one form only
    YReverbCreator create;  // null while the family is not available in this build
};

// The row whose short or long form equals the keyword (ASCII letters
// compared without case, the whole keyword), or null.
// set-up thread; allocates nothing
const YReverbKeywordRow* FindReverbKeyword(const char16_t* keyword, int32_t length);

// Every row of the table, for the tools that list the language (the fuzz
// target's dictionary is checked against it).
// any thread; allocates nothing; never waits
const YReverbKeywordRow* ReverbKeywordRows(int32_t& count);

template <class T>
YReverbProcessor* CreateReverbProcessor() {
    return new T;
}
