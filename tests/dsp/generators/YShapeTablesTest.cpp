/*
 * Checks the shared wave and step tables that GetShapeTables returns. Chosen samples are compared
 * with values that follow from each shape's definition, and symmetry and range are checked over
 * whole tables. Checksums over the bits then fix every sample, so even a tiny change in how a
 * table is built is noticed. The remaining tests cover use from several threads at once and the
 * names, whose index runs through the shapes first and then the step types.
 */
#include "dsp/generators/YShapeTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// FNV-1a over the bit patterns, so that any change of any sample shows.
uint32_t Checksum(const float* table, int32_t count) {
    // Bytes are taken from the lowest up by shifting, so the sum does not depend on the machine's
    // byte order. Working on bits also tells -0.0 from 0.0, which a float comparison would not.
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &table[i], sizeof bits);
        for (int32_t b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xFFu)) * 16777619u;
    }
    return hash;
}

TEST(YShapeTables, ShapesHaveTheirDefiningValues) {
    const YShapeTables& t = GetShapeTables();
    EXPECT_EQ(t.shapes[5][2048], 1.0f);
    EXPECT_EQ(t.shapes[5][6144], -1.0f);
    // In these shapes the second half is the exact negative of the first, with zeros at the start
    // and the middle and the peak at a quarter of the table.
    for (int32_t shape : {0, 1, 2, 3, 4, 5, 9, 10}) {
        EXPECT_EQ(t.shapes[shape][0], 0.0f) << shape;
        EXPECT_EQ(t.shapes[shape][4096], 0.0f) << shape;
        EXPECT_EQ(t.shapes[shape][2048], 1.0f) << shape;
        for (int32_t k = 0; k < 4096; ++k)
            ASSERT_EQ(t.shapes[shape][4096 + k], -t.shapes[shape][k]) << shape << " " << k;
    }
    // The remainder is at most 999999, so the sample lies from -1 to 0.999998.
    EXPECT_EQ(t.shapes[15][0], static_cast<float>((0xCCDD1122u % 1000000u) * 0.000002 - 1.0));
    EXPECT_EQ(t.shapes[8][0], 0.0f);
    EXPECT_EQ(t.shapes[8][8191], 0.0f);
    // The rectangle: 16-sample edges, zeros at the ends and the middle.
    EXPECT_EQ(t.shapes[11][0], 0.0f);
    EXPECT_EQ(t.shapes[11][15], 1.0f);
    EXPECT_EQ(t.shapes[11][4095], 0.0f);
    EXPECT_EQ(t.shapes[11][4096], 0.0f);
    EXPECT_EQ(t.shapes[11][8191], 0.0f);
    EXPECT_EQ(t.shapes[11][1000], t.square[1000]);
    // Unlike the rectangle, this table has no edges: it jumps from 1 to -1 between two samples.
    EXPECT_EQ(t.square[4095], 1.0f);
    EXPECT_EQ(t.square[4096], -1.0f);
    EXPECT_EQ(t.shapes[12][1000], 1.0f);
    EXPECT_EQ(t.shapes[12][4096], 0.0f);
    EXPECT_EQ(t.shapes[12][7000], -1.0f);
    EXPECT_EQ(t.shapes[13][0], 1.0f);
    // A falling line, 1 - k / 4096, whose last sample is about -0.99976 and so does not quite
    // reach -1.
    EXPECT_EQ(t.shapes[13][8191], static_cast<float>(1.0 - 8191.0 / 4096.0));
    // The noise generator starts from 0: its first step gives x = 2531011.
    EXPECT_EQ(t.shapes[14][0], static_cast<float>(((2531011u >> 16) & 32767u) * 6.103701895199438e-05 - 1.0));
    for (int32_t shape = 0; shape < kShapeCount; ++shape) {
        for (int32_t k = 0; k < kShapeTableSize; ++k) {
            // The comparison is false for NaN, so this catches an undefined sample as well as one
            // out of range.
            ASSERT_TRUE(std::fabs(t.shapes[shape][k]) <= 1.0f) << shape << " " << k;
        }
    }
}

TEST(YShapeTables, StepShapesHaveTheirDefiningValues) {
    const YShapeTables& t = GetShapeTables();
    EXPECT_EQ(std::memcmp(t.steps[13], t.steps[14], sizeof t.steps[13]), 0);
    EXPECT_EQ(t.steps[13][511] > 0.99f, true);  // a pulse peaking at the middle
    for (int32_t type : {17, 19}) {
        EXPECT_EQ(t.steps[type][0], 0.0f) << type;
        EXPECT_NEAR(t.steps[type][1023], 0.0f, 1e-6) << type;
    }
    // Types 15 and 16 are hard steps at the middle, one up and one down, with no sample in
    // between.
    EXPECT_EQ(t.steps[15][511], 0.0f);
    EXPECT_EQ(t.steps[15][512], 1.0f);
    EXPECT_EQ(t.steps[16][511], 1.0f);
    EXPECT_EQ(t.steps[16][512], 0.0f);
    // Down and mirror entries are the entry before read backwards.
    const struct {
        int32_t type, source;
    } mirrors[] = {{2, 1}, {4, 3}, {6, 5}, {8, 7}, {10, 9}, {12, 11}, {29, 21}, {32, 24}, {33, 25}, {36, 28}};
    for (const auto& m : mirrors) {
        for (int32_t i = 0; i < kStepShapeSize; ++i)
            ASSERT_EQ(t.steps[m.type][1023 - i], t.steps[m.source][i]) << m.type << " " << i;
    }
    for (int32_t type = 0; type < kStepShapeCount; ++type) {
        for (int32_t i = 0; i < kStepShapeSize; ++i) {
            ASSERT_TRUE(t.steps[type][i] >= 0.0f && t.steps[type][i] <= 1.0f) << type << " " << i;
        }
    }
}

// Golden checksums: any change of a sample in any table shows here.
TEST(YShapeTables, TablesMatchTheirGoldenChecksums) {
    // The sums hold for exact bits. An intended change to a table needs new sums here, and the
    // index of the failing line tells which table moved.
    const uint32_t shapes[kShapeCount] = {4128202901u, 2115612805u, 401526549u,  4026322405u, 2182150725u, 1521742229u,
                                          2977107725u, 995994758u,  3795175609u, 322976645u,  581353101u,  2912417261u,
                                          2468438808u, 633295608u,  3634186788u, 3461239050u};
    const uint32_t steps[kStepShapeCount] = {
        1384529349u, 1465941114u, 1222370834u, 3349414585u, 3253702565u, 3241871504u, 3484776912u, 775158814u,
        2006887090u, 2414327258u, 2461131762u, 1303788735u, 923129863u,  691757377u,  691757377u,  2042301893u,
        1337658821u, 2494734597u, 453511253u,  3866697733u, 2596446325u, 812044598u,  872676578u,  2859591798u,
        3058847353u, 3619980121u, 2228236782u, 3283954359u, 1310295977u, 2133438602u, 3334186546u, 1684635270u,
        3041605573u, 1652856257u, 3093109730u, 2073431659u, 2142723477u};
    const YShapeTables& t = GetShapeTables();
    for (int32_t n = 0; n < kShapeCount; ++n) EXPECT_EQ(Checksum(t.shapes[n], kShapeTableSize), shapes[n]) << n;
    for (int32_t n = 0; n < kStepShapeCount; ++n) EXPECT_EQ(Checksum(t.steps[n], kStepShapeSize), steps[n]) << n;
    EXPECT_EQ(Checksum(t.square, kShapeTableSize), 3429473733u);
}

// Concurrent first uses all see one complete build.
TEST(YShapeTables, ConcurrentFirstUsesSeeOneCompleteBuild) {
    std::vector<std::thread> threads;
    // Each thread writes its own element, so the vector needs no lock; it has its full size before
    // the first thread starts.
    std::vector<uint32_t> sums(8);
    for (int32_t i = 0; i < 8; ++i) {
        threads.emplace_back([&sums, i] { sums[i] = Checksum(GetShapeTables().steps[36], kStepShapeSize); });
    }
    // The sums may be read only after the joins, which make the threads' writes visible here.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(AreShapeTablesBuilt());
    for (uint32_t sum : sums) EXPECT_EQ(sum, sums[0]);
}

TEST(YShapeTables, NamesCoverShapesAndStepTypes) {
    EXPECT_STREQ(GetShapeName(0), "Exponential");
    EXPECT_STREQ(GetShapeName(static_cast<int32_t>(kShapeSine)), "Sine");
    EXPECT_STREQ(GetShapeName(static_cast<int32_t>(kShapeRectangle)), "Rectangle");
    EXPECT_STREQ(GetShapeName(15), "Mess");
    // The first index after the shapes is step type 0, so kShapeCount + 13 names step type 13. An
    // index outside the names on either side gives nullptr.
    EXPECT_STREQ(GetShapeName(kShapeCount), "Default");
    EXPECT_STREQ(GetShapeName(kShapeCount + 13), "Step left smooth");
    EXPECT_STREQ(GetShapeName(kShapeNameCount - 1), "Wobble 4 mirror");
    EXPECT_EQ(GetShapeName(kShapeNameCount), nullptr);
    EXPECT_EQ(GetShapeName(-1), nullptr);
}

}  // namespace
