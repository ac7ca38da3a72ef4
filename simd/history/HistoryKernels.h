#pragma once
// The builds of the history stretch, the values a delay line taking over
// from a line of another length reads first: baseline, AVX2 and AVX-512,
// each giving the same bits. Callers use the kernel pointer of
// simd/kernels/KernelTable.h, never these directly.

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/history/HistoryKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/history/HistoryKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/history/HistoryKernelList.inl"
}
