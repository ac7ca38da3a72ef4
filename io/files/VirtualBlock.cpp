#include "io/files/VirtualBlock.h"

#include "core/errors/YException.h"
#include "io/streams/YFileStream.h"
#include "platform/Errors.h"
#include "platform/VirtualMemory.h"

void* ReserveVirtualBlock(int64_t size) { return size <= 0 ? nullptr : lh::platform::ReserveVirtualBlock(size); }

void ResizeVirtualBlock(void* block, int64_t oldSize, int64_t newSize) {
    const int64_t oldEnd = lh::platform::RoundUpToPages(oldSize);
    const int64_t newEnd = lh::platform::RoundUpToPages(newSize);
    if (oldEnd == newEnd) return;
    const bool done = newEnd > oldEnd ? lh::platform::CommitVirtualRange(block, oldEnd, newEnd - oldEnd)
                                      : lh::platform::DecommitVirtualRange(block, newEnd, oldEnd - newEnd);
    if (done) return;
    YString message = YString::Literal("Error reallocating virtual memory: ");
    message += FromSystemText(lh::platform::GetLastErrorText());
    throw YException(YString(), message, 0);
}

void ReleaseVirtualBlock(void* block) { lh::platform::ReleaseVirtualBlock(block); }
