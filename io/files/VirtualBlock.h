#pragma once
// Address ranges that grow and shrink without moving: a block reserves room
// for the largest size it may reach and commits only the pages that its
// current size needs. The caller keeps the sizes.
#include <cstdint>

// Reserves size bytes rounded up to whole pages, nothing committed; null for
// size <= 0 or when the system refuses.
void* ReserveVirtualBlock(int64_t size);
// Commits or decommits whole pages so that the committed part covers
// newSize. Throws "Error reallocating virtual memory: ..." when the system
// refuses, or when newSize lies beyond the reserved range.
void ResizeVirtualBlock(void* block, int64_t oldSize, int64_t newSize);
// Releases the whole range; nothing for null.
void ReleaseVirtualBlock(void* block);
