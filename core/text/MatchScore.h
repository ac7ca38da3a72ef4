#pragma once

#include <cstdint>

#include "core/strings/YStringArray.h"

// How well two lists of words match; the higher the better. Lists whose
// words all appear in each other score near the int32 maximum, lower by the
// number of unmatched words of the longer list. Other pairs score by runs of
// case- and accent-insensitively equal words walked in step ((128 * run)²
// per run) and by the common beginnings of the other words. Not symmetric:
// callers score the requested name's words against each candidate's.
int32_t MatchScore(const YStringArray& words, const YStringArray& other);
