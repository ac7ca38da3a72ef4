#pragma once
// Reserved address ranges whose pages are committed and decommitted on
// demand, so that a buffer can grow and shrink without moving.
#include <cstdint>

namespace lh::platform {

int64_t PageSize();
// Rounds size up to a whole number of pages.
int64_t RoundUpToPages(int64_t size);

// Reserves size bytes (rounded up to pages), nothing committed. nullptr for
// size <= 0 or when the system refuses.
void* ReserveVirtualBlock(int64_t size);
// The reserved size of a block from ReserveVirtualBlock; 0 for anything else.
int64_t ReservedSize(const void* block);
// Makes [offset, offset + length) readable and writable, rounded out to whole
// pages. Refused (false, EINVAL) for an unknown block or a
// range beyond the reservation.
bool CommitVirtualRange(void* block, int64_t offset, int64_t length);
// Gives the whole pages inside the range back to the system; they read as
// zeros after a later commit. Same refusals as CommitVirtualRange.
bool DecommitVirtualRange(void* block, int64_t offset, int64_t length);
// Releases the whole block; nullptr and unknown blocks are ignored.
void ReleaseVirtualBlock(void* block);

}  // namespace lh::platform
