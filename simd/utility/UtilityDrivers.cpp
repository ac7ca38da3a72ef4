// The table-read driver shared by every build: it lays out the positions
// through the fixed-point ramp kernel and hands them to the build's reader.
#include "simd/kernels/KernelTable.h"
#include "simd/utility/UtilityKernels.h"

#include <cmath>
#include <cstring>

namespace {

using Reader = void(float*, const int64_t*, int32_t, const float*);

// Positions are laid out 1024 at a time on the stack, each run continuing the
// ramp where the last stopped, so no count needs the heap.
void ReadTableCubic(Reader* reader, float* out, int32_t count, const float* table, int32_t length, double start,
                    double increment) {
    constexpr int32_t kRun = 1024;
    alignas(32) int64_t positions[kRun];
    int64_t next = (int64_t)std::trunc(start * 0x1p32);
    const int64_t step = (int64_t)std::trunc(increment * 0x1p32);
    const int64_t limit = (int64_t)std::trunc((double)length * 0x1p32);
    int32_t done = 0;
    while (done < count) {
        const int32_t n = count - done < kRun ? count - done : kRun;
        int32_t used = 0;
        next = VecRampInt64(positions, n, next, step, limit, &used);
        reader(out + done, positions, used, table);
        done += used;
        if (used < n) break;
    }
    if (done < count) std::memset(out + done, 0, sizeof(float) * (count - done));
}

}  // namespace

namespace lh::simd::baseline {
void VecReadTableCubic(float* out, int32_t count, const float* table, int32_t length, double start, double increment) {
    ReadTableCubic(&ReadCubicAtPositions, out, count, table, length, start, increment);
}
}  // namespace lh::simd::baseline

namespace lh::simd::avx2 {
void VecReadTableCubic(float* out, int32_t count, const float* table, int32_t length, double start, double increment) {
    ReadTableCubic(&ReadCubicAtPositions, out, count, table, length, start, increment);
}
}  // namespace lh::simd::avx2

namespace lh::simd::avx512 {
void VecReadTableCubic(float* out, int32_t count, const float* table, int32_t length, double start, double increment) {
    ReadTableCubic(&ReadCubicAtPositions, out, count, table, length, start, increment);
}
}  // namespace lh::simd::avx512
