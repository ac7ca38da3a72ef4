// Cubic reads at 32.32 positions: the arithmetic of the fixed-point table
// reader, in every build this machine runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "simd/utility/YFixedPointTable.h"
#include "tests/simd/SimdTestSupport.h"

namespace {

using simdtest::ForEachLevel;
using simdtest::Level;

int64_t Position(int32_t entry, uint32_t fraction) { return int64_t(uint64_t(uint32_t(entry)) << 32 | fraction); }

TEST(YFixedPointTable, ReadsTheCubicAtFixedPointPositions) {
    std::vector<float> storage = simdtest::Noise<float>(40, 3);
    ForEachLevel([&](const Level&) {
        const YFixedPointTable table{storage.data(), 1};
        // Fraction 2^31 is t = 0.5: the midpoint rule (9 (y0 + y1) - y-1 - y2) / 16.
        const int64_t half[] = {Position(5, 0x80000000u)};
        float out[1];
        table.ReadCubic(out, half, 1);
        const double expected =
            (9.0 * (storage[6] + storage[7]) - storage[5] - storage[8]) / 16.0;  // base[j] .. base[j + 3]
        EXPECT_NEAR(out[0], expected, 1e-6);
        // Whole positions give the entry after base[j].
        const int64_t whole[] = {Position(0, 0), Position(20, 0)};
        float two[2];
        table.ReadCubic(two, whole, 2);
        EXPECT_EQ(two[0], storage[1]);
        EXPECT_EQ(two[1], storage[21]);

        // A linear run (entries 10, 11, 12, ...) reads the same with the
        // contiguous flag set or clear, lanes and single items alike, and as
        // the ramp read of the same positions.
        std::vector<int64_t> run(21);
        for (int i = 0; i < 21; ++i) run[i] = Position(10 + i, 0x40000000u + uint32_t(i) * 977u);
        std::vector<float> flagged(21), plain(21), ramp(21);
        table.ReadCubic(flagged.data(), run.data(), 21);
        YFixedPointTable{storage.data(), 0}.ReadCubic(plain.data(), run.data(), 21);
        EXPECT_EQ(flagged, plain);
        for (int i = 0; i < 21; ++i) {
            VecReadTableCubic(ramp.data() + i, 1, storage.data() + 1, 38, double(run[i]) * 0x1p-32, 0.0);
            EXPECT_EQ(ramp[i], flagged[i]) << i;
        }
        // A count below 1 writes nothing.
        float untouched = 5.0f;
        table.ReadCubic(&untouched, half, 0);
        EXPECT_EQ(untouched, 5.0f);
    });
}

}  // namespace
