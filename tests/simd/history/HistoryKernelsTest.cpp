#include <cstring>

#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

// The value the kernel promises, written out once.
float Expected(const float* line, int32_t offset, double scale, double step, int32_t j) {
    const double p = j * scale * step;
    const int32_t k = static_cast<int32_t>(p);
    const float a = line[k + offset];
    return static_cast<float>((static_cast<double>(line[k + 1 + offset]) - a) * (p - k) + a);
}

bool SameBits(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct StretchCase {
    int32_t from;  // old length
    int32_t to;    // new length
    int32_t j0, j1;
    int32_t offset;  // where index 0 lies in the buffer
};

// Every build gives the formula's bits: lines stretched (neighbours in one
// load), shrunk a little (still one load), shrunk up to about four to one
// (two loads), at the edge of that and more (gathered), runs of every
// length about the vector widths and their tails, starts past the first
// value, offsets either way, and lines holding NaNs, infinities and
// subnormals.
TEST(StretchHistoryRun, EveryBuildGivesTheFormulasBits) {
    const StretchCase cases[] = {{1000, 1001, 1, 1000, 0},    {1000, 1999, 1, 1998, 0},
                                 {1000, 1999, 37, 1090, 5},   {4000, 1500, 1, 1499, 0},
                                 {4000, 1001, 3, 1000, 7},    {9001, 3000, 1, 2999, 20},
                                 {20000, 20480, 1, 20479, 0}, {20480, 20000, 1, 19999, 0},
                                 {2, 3000, 1, 2999, 0},       {300, 300 * 16 + 1, 1, 4800, 0},
                                 {5000, 4999, 5, 4998, 3},    {64, 80, 1, 1, 0},
                                 {64, 80, 1, 2, 0},           {64, 80, 7, 24, 0},
                                 {64, 80, 2, 33, 0},          {3500, 2001, 1, 2000, 0},
                                 {3600, 2001, 1, 2000, 0},    {3700, 2001, 9, 1990, 2},
                                 {640, 800, 100, 131, -100},  {640, 800, 100, 147, -100},
                                 {4400, 1001, 1, 1000, 0},    {4300, 1001, 2, 999, -3},
                                 {6000, 1001, 1, 1000, 0}};
    ForEachLevel([&](const Level&) {
        for (const StretchCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " [" << c.j0 << ", " << c.j1 << ")");
            const double scale = c.from - 1, step = 1.0 / (c.to - 1);
            // The line, its index 0 at buffer[margin + offset], guarded past
            // its last value so that no read past the end goes unseen.
            const int32_t margin = 128;
            std::vector<float> buffer = SpecialMix<float>(margin + c.from + margin, uint32_t(c.from + c.to));
            const float* line = buffer.data() + margin;
            const int32_t offset = c.offset;
            std::vector<float> got(c.j1 - c.j0 + 16, -7.0f);
            StretchHistoryRun(got.data(), line - offset, offset, scale, step, c.j0, c.j1);
            for (int32_t j = c.j0; j < c.j1; ++j)
                ASSERT_TRUE(SameBits(got[j - c.j0], Expected(line - offset, offset, scale, step, j)))
                    << j << ": " << got[j - c.j0];
            for (size_t i = c.j1 - c.j0; i < got.size(); ++i) ASSERT_EQ(got[i], -7.0f) << "written past the run";
        }
    });
}

}  // namespace
