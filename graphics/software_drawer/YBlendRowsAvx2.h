#pragma once
// The AVX2 forms of the rows of YBlendRowsSse2.h, eight pixels at a time;
// each does whole groups of eight and returns how many pixels it did. Call
// them only when HasAvx2Rows() says so.
//
// Any thread; allocates nothing; never waits.
#include <emmintrin.h>

#include <atomic>
#include <cstdint>

#include "graphics/image/YGeometry.h"
#include "graphics/software_drawer/YRotatedFrame.h"
#include "platform/CpuLevel.h"

namespace blend::avx2 {

// Copies pixels forward, 32 per step; out and in must not overlap.
int32_t CopyRow(YColor* out, const YColor* in, int32_t count);
// out[i] = in[column[i]], eight at a time.
int32_t GatherRow(YColor* out, const YColor* in, const int32_t* column, int32_t count);
int32_t AlphaBlendBlitRow(YColor* out, const YColor* in, int32_t count, uint32_t alpha);
int32_t AlphaBlendMaskRow(YColor* out, const uint8_t* coverage, int32_t count, YColor color);
int32_t AddMaskRow(YColor* out, const uint8_t* coverage, int32_t count, YColor color);
int32_t StoreSolidRow(YColor* out, int32_t count, YColor color, bool keepAlpha);
// One colour at the weight w (1 to 254), and per-channel amounts added.
int32_t AlphaBlendSolidRow(YColor* out, int32_t count, YColor color, uint32_t w);
int32_t AddSolidRow(YColor* out, int32_t count, YColor amounts);
// Bilinear samples four at a time, the values of the SSE2 BilinearRow;
// pairs[i] holds column i's weights (first | second << 16), the row
// weights are the upper and lower row's. Returns how many were done.
int32_t BilinearRow(YColor* out, const YColor* upper, const YColor* lower, const int32_t* column, const int32_t* pairs,
                    uint16_t rowUpper, uint16_t rowLower, int32_t count);

// The two steps of those samples apart, for scaled copies that use a
// source row for several rows: AcrossRow mixes one row's pixel pairs by
// the column weights ((left * first + right * second) >> 8 per channel,
// four at a time); DownRow mixes two such rows by the row weights, eight
// at a time. DownRow over the AcrossRow of the upper and the lower row
// gives BilinearRow's values exactly.
int32_t AcrossRow(YColor* out, const YColor* row, const int32_t* column, const int32_t* pairs, int32_t count);
int32_t DownRow(YColor* out, const YColor* upper, const YColor* lower, uint16_t rowUpper, uint16_t rowLower,
                int32_t count);

// Rotated bilinear samples of the columns offset .. offset + count - 1 of
// a row (whole groups of eight): the positions of the SSE2
// RotatedPositions, the values of its taps mixed as BilinearPixel mixes
// them. A column whose position lies outside the source rectangle or the
// bitmap gets 0 (clear, which AlphaBlend leaves alone) and inside 0, the
// others inside 0xFF. The bitmap is at least 2 x 2 pixels. Returns how many
// were done.
int32_t RotatedRow(YColor* out, uint8_t* inside, const RotatedFrame& f, int32_t offset, const YColor* pixels,
                   int32_t width, int32_t height, int32_t count);

// Whether the AVX2 rows run: read from the processor level once per
// process; tests switch to the SSE2 rows and back with SetAvx2RowsForTesting.
inline std::atomic<bool>& Avx2RowsFlag() {
    static std::atomic<bool> has{GetCpuLevel() >= kCpuLevelAvx2};
    return has;
}
inline bool HasAvx2Rows() { return Avx2RowsFlag().load(std::memory_order_relaxed); }
// False runs the SSE2 rows; true the AVX2 rows again where the processor
// has them. Only while nothing paints.
inline void SetAvx2RowsForTesting(bool on) {
    Avx2RowsFlag().store(on && GetCpuLevel() >= kCpuLevelAvx2, std::memory_order_relaxed);
}

}  // namespace blend::avx2
