#pragma once
// The help texts of the late and early slot items.
#include "core/strings/YString.h"

// The help text of the late item whose id is base plus the slot number: a
// literal in the editor's mark-up, or "@" and the name of a library text;
// empty for an unknown base. Any thread; allocates nothing; never waits
const char* FindLateHelp(const char* base);
// The same for the early slot items.
const char* FindEarlyHelp(const char* base);
// A text FindLateHelp or FindEarlyHelp gave, as the item keeps it: library
// texts expanded (empty when the library lacks the key).
// set-up thread; allocates
YString ExpandSlotHelp(const char* text);
// The library's text for key, or the fallback literal when the library
// lacks it. set-up thread; allocates
YString LibraryHelpOr(const char* key, const char* fallback);
