#include "platform/VirtualMemory.h"

#include "platform/Errors.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace lh::platform {
namespace {

// munmap needs the length that release does not pass, and a range beyond
// the reservation must be refused rather than touch a neighbouring mapping:
// so every block's reserved size is kept here.
struct BlockTable {
    std::mutex mutex;
    std::map<const void*, int64_t> sizes;
};

BlockTable& Blocks() {
    static BlockTable table;
    return table;
}

int64_t ReservedSizeLocked(BlockTable& table, const void* block) {
    const auto found = table.sizes.find(block);
    return found != table.sizes.end() ? found->second : 0;
}

// The page-aligned span of [offset, offset + length) inside block, or false
// (EINVAL) when it leaves the reservation. Committing rounds outwards so every
// byte asked for is usable; decommitting rounds inwards so no byte outside
// the range is lost.
bool PageSpan(const void* block, int64_t offset, int64_t length, bool outwards, int64_t& begin, int64_t& end) {
    BlockTable& table = Blocks();
    std::lock_guard lock(table.mutex);
    const int64_t reserved = ReservedSizeLocked(table, block);
    if (reserved == 0 || offset < 0 || length < 0 || offset > reserved || length > reserved - offset) {
        SetLastError(EINVAL);
        return false;
    }
    const int64_t page = PageSize();
    begin = outwards ? offset / page * page : RoundUpToPages(offset);
    end = outwards ? RoundUpToPages(offset + length) : (offset + length) / page * page;
    if (end < begin) end = begin;
    return true;
}

}  // namespace

int64_t PageSize() {
    static const int64_t size = [] {
        const long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<int64_t>(value) : int64_t{4096};
    }();
    return size;
}

int64_t RoundUpToPages(int64_t size) { return (size + PageSize() - 1) / PageSize() * PageSize(); }

void* ReserveVirtualBlock(int64_t size) {
    if (size <= 0 || size > INT64_MAX - PageSize()) {
        SetLastError(EINVAL);
        return nullptr;
    }
    const int64_t reserved = RoundUpToPages(size);
    void* block =
        mmap(nullptr, static_cast<size_t>(reserved), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    BlockTable& table = Blocks();
    std::lock_guard lock(table.mutex);
    table.sizes[block] = reserved;
    return block;
}

int64_t ReservedSize(const void* block) {
    BlockTable& table = Blocks();
    std::lock_guard lock(table.mutex);
    return ReservedSizeLocked(table, block);
}

bool CommitVirtualRange(void* block, int64_t offset, int64_t length) {
    int64_t begin = 0;
    int64_t end = 0;
    if (!PageSpan(block, offset, length, true, begin, end)) return false;
    if (end == begin) return true;
    if (mprotect(static_cast<char*>(block) + begin, static_cast<size_t>(end - begin), PROT_READ | PROT_WRITE) != 0)
        return SetLastErrorFromErrno();
    return true;
}

bool DecommitVirtualRange(void* block, int64_t offset, int64_t length) {
    int64_t begin = 0;
    int64_t end = 0;
    if (!PageSpan(block, offset, length, false, begin, end)) return false;
    if (end == begin) return true;
    char* start = static_cast<char*>(block) + begin;
    const auto bytes = static_cast<size_t>(end - begin);
    if (madvise(start, bytes, MADV_DONTNEED) != 0 || mprotect(start, bytes, PROT_NONE) != 0)
        return SetLastErrorFromErrno();
    return true;
}

void ReleaseVirtualBlock(void* block) {
    BlockTable& table = Blocks();
    std::lock_guard lock(table.mutex);
    const auto found = table.sizes.find(block);
    if (found == table.sizes.end()) return;
    munmap(block, static_cast<size_t>(found->second));
    table.sizes.erase(found);
}

}  // namespace lh::platform
