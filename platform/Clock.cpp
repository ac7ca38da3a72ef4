#include "platform/Clock.h"

#include <time.h>

namespace lh::platform {
namespace {

uint64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

uint32_t CoarseMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

uint32_t Milliseconds() { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u); }

uint64_t Microseconds() { return MonotonicNanoseconds() / 1000u; }

}  // namespace lh::platform
