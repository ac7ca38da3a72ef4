#pragma once
// The builds of the history stretch, the values a delay line taking over
// from a line of another length reads first: baseline and AVX2 (the AVX2
// build also serves AVX-512 machines). Callers use the kernel pointer of
// simd/kernels/KernelTable.h, never these directly.

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/history/HistoryKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/history/HistoryKernelList.inl"
}
