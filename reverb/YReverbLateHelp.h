#pragma once
// The help texts of the late slot items.

// The help text of the item whose id is base plus the slot number: a
// literal in the editor's mark-up, or "@" and the name of a library text;
// empty for an unknown base. Any thread; allocates nothing; never waits
const char* FindLateHelp(const char* base);
