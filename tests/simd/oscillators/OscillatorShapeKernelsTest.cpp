// The 29 oscillator shape kernels and the shape switch, in every build this
// machine runs (forced levels): every shape case against a double-precision
// reference, worked numbers, the chunked kernels' shape index, inputs outside
// the contract, allocation and two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "simd/kernels/OscillatorShape.h"
#include "tests/simd/SimdTestSupport.h"
#include "tests/simd/oscillators/WavetableTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace {

using osctest::ReadAt;
using osctest::Table;
using simdtest::ForEachLevel;
using simdtest::Level;

constexpr int kCounts[] = {0, 1, 3, 7, 13, 21, 29, 257, 300};

// A smooth table (two harmonics), so that a position error of a few units in
// the last place moves the value by as little.
Table SmoothTable() {
    return Table(true, [](int i) {
        const double p = 2 * M_PI * i / kWavetableSize;
        return 0.7 * std::sin(p) + 0.25 * std::cos(3 * p);
    });
}
// Every entry equal: a read gives the value itself.
Table ConstantTable(double v) {
    return Table(true, [v](int) { return v; });
}
// Entry i = i / 8192: a linear read gives back the position (below 8191/8192),
// so a warp kernel shows its warped phase.
Table RampTable() {
    return Table(true, [](int i) { return double(i) / kWavetableSize; });
}

double Tukey(double x) {
    if (x < 0.25) return 0.5 - 0.5 * std::cos(4 * M_PI * x);
    if (x > 0.75) return 0.5 - 0.5 * std::cos(4 * M_PI * x - 2 * M_PI);
    return 1;
}
double Hann(double x) { return 0.5 - 0.5 * std::cos(2 * M_PI * x); }
double Knee(double s) { return 0.98 * s + 0.01; }
double Skew(double x, double s) {
    const double m = Knee(s);
    return x <= m ? 0.5 * x / m : 0.5 + 0.5 * (x - m) / (1 - m);
}
double Bend(double h, double s, bool limited) {
    const double e = std::exp2(3 * std::fabs(2 * s - 1));
    if (s >= 0.5) return limited ? std::min(std::pow(h, e), 1.0) : std::pow(h, e);
    return std::max(1 - std::pow(1 - h, e), 0.0);
}
double Clamp(double v, double lo, double hi) { return std::max(std::min(v, hi), lo); }

// The phase that a warp case reads at, or -1 for the cases that do not warp.
double WarpedPhase(int c, double x, double s) {
    switch (c) {
        case 1: return Skew(x, s);
        case 2: return Bend(x, s, false);
        case 3: return x <= 0.99 * s + 0.01 ? x / (0.99 * s + 0.01) : 0;
        case 4:
        case 5:
        case 6: return x * (1 + 15 * s);
        case 8:
        case 9:
        case 10: return x + 15 * s * x * x;
        case 11: {
            const double e = std::exp(8 * s - 4);
            return x <= 0.5 ? 0.5 * std::pow(2 * x, e) : std::min(1.0, 1 - 0.5 * std::pow(2 - 2 * x, e));
        }
        case 12: return x + s;
        case 13: return x < Knee(s) ? x / Knee(s) : (x - 1) / (1 - Knee(s)) + 1;
        case 14: return Skew(std::fabs(2 * x - 1), s);
        case 15: return Bend(std::fabs(2 * x - 1), s, true);
        case 16: return x < s ? x : std::max(1 - x, 0.0);
        case 23: {
            const double n = 100 * s * s + 2;
            return std::floor(x * n) / n;
        }
        default: return -1;
    }
}

// The double-precision value of shape case c for one item. y is the plain
// read at x as the build under test computed it (float), so that the rules
// after the read are measured on their own.
double Reference(const Table& t, int c, double x, double s, float yRead, bool cubic) {
    const auto T = [&](double p) { return ReadAt(t, p, cubic); };
    const double warped = WarpedPhase(c, x, s);
    const double y = yRead;
    switch (c) {
        case 5:
        case 9: return T(warped) * Tukey(x);
        case 6:
        case 10: return T(warped) * Hann(x);
        case 7: return y * std::sin(2 * M_PI * x * (1 + 15 * s));
        case 17: return (1 - s) * y + s * T(std::max(1 - x, 0.0));
        case 18: return s < x ? -y : y;
        case 19: return y < 2 * s - 1 ? y : 2 * s - y;
        case 20: return std::max(2 * s - 1, y);
        case 21: return std::fabs(y) < s ? 0 : y;
        case 22: return std::copysign(std::pow(std::fabs(y), std::pow(20.0, 2 * s - 1)), y);
        case 24: return y * T(x + s);
        case 25: return y + s * (y * T(std::max(1 - x, 0.0)) - y);
        case 26:
        case 27: {
            double b = T(Clamp(0.5 * y + 0.5, 0, 1));
            if (c == 27) b = T(Clamp(0.5 * b + 0.5, 0, 1));
            return y + s * (b - y);
        }
        case 28:
        case 29: {
            const double g = (c == 28 ? 8 : 2) * s * s + 0.5;
            double b = T((Clamp(y, -1, 1) + 1) * g);
            if (c == 29) b = T((Clamp(b, -1, 1) + 1) * g);
            return b;
        }
        default: return T(warped);
    }
}

// How far a build may be from the reference. A position of up to P periods
// carries roundings of P 2^-24 (more where the lane forms approximate exp,
// log, pow, sin or a quotient), which the smooth table (slope below 12 per
// period) turns into values: 8 such units of the largest position a case
// reads at. The rules after the read only round the value a few times.
double Span(int c) {
    if (c >= 4 && c <= 10) return 16;  // sync and chirp positions, the ring's sine argument
    if (c == 12 || c == 24) return 2;  // phase + shape
    if (c == 28) return 17;
    if (c == 29) return 15;  // two rereads at up to 5: the first one's error moves the second position
    return 1;
}
double Tolerance(int c, double reference) {
    if (c >= 18 && c <= 22) return 4 * 0x1p-24 * (1 + std::fabs(reference));
    return 8 * 12 * Span(c) * 0x1p-24;
}

// Where phase x n lies within rounding of a whole number, the step that case
// 23 takes depends on how n was rounded (fused in the wide builds): either
// neighbour is right, so such items are not compared.
bool OnStepEdge(double x, double s) {
    const double xn = x * (100 * s * s + 2);
    return std::fabs(xn - std::round(xn)) < 1e-5;
}

// Phases in 0..1 with the edges that matter, and shape values in 0..1.
std::vector<float> Phases(int n, uint32_t seed) {
    std::vector<float> p = simdtest::Noise<float>(n, seed, 0.0, 1.0);
    const float edges[] = {0.0f, 0.5f, 0.25f, 0.75f, 0.99999994f, 1.0f / 3};
    for (int i = 0; i < n; i += 7) p[i] = edges[(i / 7) % 6];
    return p;
}
std::vector<float> ShapeRamp(int n, uint32_t seed) {
    std::vector<float> s = simdtest::Noise<float>(std::max(n, 1), seed, 0.0, 1.0);
    const float edges[] = {0.0f, 0.5f, 1.0f};
    for (int i = 0; i < n; i += 11) s[i] = edges[(i / 11) % 3];
    return s;
}

// Every case at every count, both reads, shift 0 (a value per item), 1 and
// 30 (one value), against the reference; nothing written outside the block.
TEST(OscillatorShapeKernels, EveryCaseMatchesTheReference) {
    const Table table = SmoothTable();
    ForEachLevel([&](const Level&) {
        for (int n : kCounts) {
            const std::vector<float> phases = Phases(n, 100 + n);
            // Shift 1 gives a lane group several shape values, each for 2 items.
            for (int32_t shift : {0, 1, 30}) {
                const std::vector<float> shape = shift == 30 ? std::vector<float>{0.3f} : ShapeRamp(n, 200 + n);
                for (uint8_t cubic : {0, 1}) {
                    std::vector<float> plain(n);
                    RenderOscillatorShape(table.handle(), 0, plain.data(), phases.data(), nullptr, 0, n, cubic);
                    for (uint32_t c = 1; c < kOscillatorShapeCount; ++c) {
                        SCOPED_TRACE(testing::Message() << "case " << c << " count " << n << " shift " << shift
                                                        << (cubic ? " cubic" : " linear"));
                        simdtest::Guarded<float> out(n);
                        RenderOscillatorShape(table.handle(), c, out.data(), phases.data(), shape.data(), shift, n,
                                              cubic);
                        ASSERT_TRUE(out.CanariesIntact());
                        for (int i = 0; i < n; ++i) {
                            const double s = shape[uint32_t(i) >> shift];
                            if (c == 23 && OnStepEdge(phases[i], s)) continue;
                            const double ref = Reference(table, int(c), phases[i], s, plain[i], cubic);
                            ASSERT_TRUE(simdtest::Close(double(out[i]), ref, Tolerance(int(c), ref)))
                                << "item " << i << " phase " << phases[i] << " shape " << s;
                        }
                    }
                }
            }
        }
    });
}

// A count of 0 or below writes nothing, in every case.
TEST(OscillatorShapeKernels, CountsBelowOneWriteNothing) {
    const Table table = SmoothTable();
    const float phase = 0.3f, shape = 0.4f;
    ForEachLevel([&](const Level&) {
        for (uint32_t c = 0; c < kOscillatorShapeCount; ++c)
            for (int32_t n : {0, -1, -300}) {
                float out = 7.0f;
                RenderOscillatorShape(table.handle(), c, &out, &phase, &shape, 0, n, 1);
                EXPECT_EQ(out, 7.0f) << "case " << c << " count " << n;
            }
    });
}

// The worked numbers: warped phases seen through the ramp table, output rules
// through constant tables.
TEST(OscillatorShapeKernels, WorkedNumbers) {
    const Table ramp = RampTable();
    struct Case {
        uint32_t shapeCase;
        float phase, shape;
        double expected, tolerance;
    };
    const Case warps[] = {
        {1, 0.01f, 0.0f, 0.5, 2e-6},                                        // skew at its knee
        {1, 0.5f, 0.0f, 0.747475, 2e-6},                                    // 0.5 + 0.5 (0.49 / 0.99)
        {1, 0.5f, 1.0f, 0.252525, 2e-6},                                    // 0.5 x 0.5 / 0.99
        {2, 0.5f, 1.0f, 0.00390625, 2e-7},                                  // x^8
        {2, 0.5f, 0.0f, 0.99609375, 2e-6},                                  // 1 - (1 - x)^8
        {2, 0.3f, 0.5f, 0.3, 2e-6},                                         // exponent 1
        {3, 0.005f, 0.0f, 0.5, 2e-6},                                       // the cycle in 1 % of the period
        {3, 0.5f, 0.0f, 0.0, 0},                                            // held at entry 0 after it
        {4, 0.3f, 0.1f, 0.75, 2e-6},                                        // 0.3 x 2.5
        {8, 0.2f, 1.0f, 0.8, 2e-6},                                         // 0.2 + 15 x 0.04
        {11, 0.5f, 0.9f, 0.5, 2e-6},                                        // the middle stays for every exponent
        {11, 0.3f, 0.5f, 0.3, 2e-6},                                        // exponent 1
        {13, 0.25f, 0.5f, 0.5, 2e-6},                                       // halves at twice the fundamental
        {13, 0.75f, 0.5f, 0.5, 2e-6},      {14, 0.625f, 0.5f, 0.25, 2e-6},  // the fold, then skew at knee 0.5
        {15, 0.25f, 0.5f, 0.5, 2e-6},                                       // abs(2p - 1) at shape 0.5
        {16, 0.25f, 0.5f, 0.25, 0},                                         // forward before the split
        {16, 0.75f, 0.5f, 0.25, 0},                                         // backwards after it
        {23, 0.3f, 0.0f, 0.0, 0},                                           // two steps: 0 and 0.5
        {23, 0.7f, 0.0f, 0.5, 0},          {23, 0.995f, 1.0f, 101.0 / 102, 2e-6},  // 102 steps
    };
    ForEachLevel([&](const Level&) {
        for (const Case& c : warps) {
            // At count 1 the item takes the single-item rules, at 8 the lanes.
            for (int n : {1, 8}) {
                std::vector<float> phases(n, c.phase), shape(n, c.shape), out(n);
                RenderOscillatorShape(ramp.handle(), c.shapeCase, out.data(), phases.data(), shape.data(), 0, n, 0);
                EXPECT_NEAR(out[n - 1], c.expected, c.tolerance + 2e-7)
                    << "case " << c.shapeCase << " phase " << c.phase << " shape " << c.shape << " count " << n;
            }
        }
        // Output rules on a read of y.
        const Case rules[] = {
            {22, 0.3f, 1.0f, 0.121577, 1e-6},   // 0.9^20
            {22, 0.3f, 0.0f, 0.9947458, 1e-6},  // 0.9^(1/20)
            {22, 0.3f, 0.5f, 0.9, 1e-6},        // exponent 1
            {19, 0.3f, 0.75f, 0.6, 1e-7},       // 0.9 above the level 0.5 flips to 0.6
            {19, 0.3f, 0.0f, -0.9, 1e-7},       // level -1 negates
            {20, 0.3f, 1.0f, 1.0, 0},           // floor at 1
            {21, 0.3f, 0.95f, 0.0, 0},          // below the dead zone
            {21, 0.3f, 0.9f, 0.9, 1e-7},        // at its edge: kept
            {18, 0.3f, 0.2f, -0.9, 0},          // past the split: negated
            {18, 0.3f, 0.3f, 0.9, 1e-7},        // at it: kept
        };
        for (float sign : {1.0f, -1.0f}) {
            const Table constant = ConstantTable(0.9 * sign);
            for (const Case& c : rules) {
                if (sign < 0 && c.shapeCase != 22) continue;  // the power curve is odd
                for (int n : {1, 8}) {
                    std::vector<float> phases(n, c.phase), shape(n, c.shape), out(n);
                    RenderOscillatorShape(constant.handle(), c.shapeCase, out.data(), phases.data(), shape.data(), 30,
                                          n, 0);  // the linear read of a constant table is exact
                    EXPECT_NEAR(out[n - 1], c.expected * sign, c.tolerance + 3e-8)  // 0.9 as a float
                        << "case " << c.shapeCase << " shape " << c.shape << " count " << n;
                }
            }
        }
        // The split inversion flips the sign bit: a read of +0 becomes -0.
        const Table zero = ConstantTable(0);
        for (int n : {1, 8}) {
            std::vector<float> phases(n, 0.3f), out(n);
            const float split = 0.2f;
            RenderOscillatorShape(zero.handle(), 18, out.data(), phases.data(), &split, 30, n, 0);
            EXPECT_TRUE(out[n - 1] == 0 && std::signbit(out[n - 1])) << n;
        }
    });
}

// Where the rules promise equality with other reads, it holds exactly.
TEST(OscillatorShapeKernels, ExactIdentities) {
    const Table table(true);
    ForEachLevel([&](const Level&) {
        for (int n : {3, 13, 256}) {  // one chunk: the chunked kernels split their reads as the plain read
            const std::vector<float> phases = Phases(n, 7 + n);
            const std::vector<float> zero(n, 0.0f);
            for (uint8_t cubic : {0, 1}) {
                std::vector<float> plain(n), out(n);
                RenderOscillatorShape(table.handle(), 0, plain.data(), phases.data(), nullptr, 0, n, cubic);
                // Shape 0 leaves the read alone in the sync, chirp, offset,
                // reverse-blend, product-blend and self-read cases.
                for (uint32_t c : {4u, 8u, 12u, 17u, 25u, 26u, 27u}) {
                    RenderOscillatorShape(table.handle(), c, out.data(), phases.data(), zero.data(), 0, n, cubic);
                    EXPECT_EQ(out, plain) << "case " << c << " count " << n;
                }
                // Shape 0 in case 24 squares the read.
                RenderOscillatorShape(table.handle(), 24, out.data(), phases.data(), zero.data(), 0, n, cubic);
                for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], plain[i] * plain[i]) << i;
                // Case 12 reads exactly at phase + shape in every build.
                const std::vector<float> shape = ShapeRamp(n, 3);
                std::vector<float> sums(n), expected(n);
                for (int i = 0; i < n; ++i) sums[i] = phases[i] + shape[i];
                RenderOscillatorShape(table.handle(), 0, expected.data(), sums.data(), nullptr, 0, n, cubic);
                RenderOscillatorShape(table.handle(), 12, out.data(), phases.data(), shape.data(), 0, n, cubic);
                EXPECT_EQ(out, expected) << "count " << n;
            }
        }
    });
}

// The chunked kernels index the shape by the item's place in the call: a
// block of 257 is a chunk of 256 and one of 1 whose item reads shape[256]
// (shift 0) or shape[0] (shift 30), as the same items of one short call do.
TEST(OscillatorShapeKernels, ChunksKeepTheShapeIndex) {
    const Table table = SmoothTable();
    const std::vector<float> phases = Phases(300, 41), shape = ShapeRamp(300, 42);
    ForEachLevel([&](const Level&) {
        for (uint32_t c : {17u, 24u, 25u, 26u, 27u}) {
            for (int32_t shift : {0, 30}) {
                std::vector<float> whole(300), single(1);
                RenderOscillatorShape(table.handle(), c, whole.data(), phases.data(), shape.data(), shift, 300, 0);
                for (int i : {255, 256, 299}) {
                    const float s = shape[uint32_t(i) >> shift];
                    RenderOscillatorShape(table.handle(), c, single.data(), &phases[i], &s, 0, 1, 0);
                    EXPECT_NEAR(whole[i], single[0], 2e-6) << "case " << c << " item " << i << " shift " << shift;
                }
            }
        }
    });
}

// Which items take the single-item rules: the last count mod 4 of a call,
// or of each chunk of 256 in the chunked kernels. With held edges a read in
// the table's last interval shows it: lanes wrap towards entry 0, single
// items read the guard (the held last entry).
TEST(OscillatorShapeKernels, CountsSplitIntoLanesTailsAndChunks) {
    const Table held(false);
    const float last = 0.99999994f, zero = 0.0f;
    const double f = double(last) * kWavetableSize - 8191;
    const double lane = held[8191] + f * (held[0] - held[8191]), single = held[8191];
    ForEachLevel([&](const Level&) {
        for (int n : kCounts) {
            const std::vector<float> phases(n, last);
            std::vector<float> whole(n), chunked(n);
            // Phase offset 0 reads once over the call; the offset product
            // squares reads taken chunk by chunk.
            RenderOscillatorShape(held.handle(), 12, whole.data(), phases.data(), &zero, 30, n, 0);
            RenderOscillatorShape(held.handle(), 24, chunked.data(), phases.data(), &zero, 30, n, 0);
            for (int i = 0; i < n; ++i) {
                const int chunkEnd = std::min(n, (i / 256 + 1) * 256), chunkStart = i / 256 * 256;
                const bool wholeTail = i >= n - n % 4;
                const bool chunkTail = i >= chunkEnd - (chunkEnd - chunkStart) % 4;
                EXPECT_NEAR(whole[i], wholeTail ? single : lane, 1e-6) << "count " << n << " item " << i;
                const double read = chunkTail ? single : lane;
                EXPECT_NEAR(chunked[i], read * read, 1e-6) << "count " << n << " item " << i;
            }
        }
    });
}

// Inputs outside the contract (shape values outside 0..1 reach the kernels
// unclamped when one value serves the block; NaN and huge phases) read
// nothing outside the table's storage and write nothing outside the block.
TEST(OscillatorShapeKernels, InputsOutsideTheContractStayInsideTheTable) {
    const Table table(true);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> phases = Phases(29, 5);
    phases[0] = nan;
    phases[3] = -0.7f;
    phases[9] = 3e9f;
    phases[27] = -inf;
    phases[28] = nan;
    ForEachLevel([&](const Level&) {
        for (float s : {-0.5f, 1.5f, -40.0f, 1e30f, nan, inf, -inf}) {
            for (uint32_t c = 1; c < kOscillatorShapeCount; ++c) {
                for (uint8_t cubic : {0, 1}) {
                    simdtest::Guarded<float> out(29);
                    RenderOscillatorShape(table.handle(), c, out.data(), phases.data(), &s, 30, 29, cubic);
                    EXPECT_TRUE(out.CanariesIntact()) << "case " << c << " shape " << s;
                }
            }
        }
        // Warps fed a shape value below 0 produce negative positions; they
        // wrap into the table in lanes and tail alike.
        const Table smooth = SmoothTable();
        const std::vector<float> mid(29, 0.3f);
        std::vector<float> out(29);
        struct Wrap {
            uint32_t shapeCase;
            float shape;
            double position;
        };
        for (const Wrap& w : {Wrap{12, -0.5f, double(0.3f) + double(-0.5f)}, Wrap{4, -1.0f, double(0.3f) * -14},
                              Wrap{8, -1.0f, double(0.3f) - 15 * double(0.3f) * double(0.3f)}})
            for (uint8_t cubic : {0, 1}) {
                RenderOscillatorShape(smooth.handle(), w.shapeCase, out.data(), mid.data(), &w.shape, 30, 29, cubic);
                for (int i = 0; i < 29; ++i)
                    EXPECT_NEAR(out[i], ReadAt(smooth, w.position, cubic), 1e-5)
                        << "case " << w.shapeCase << " item " << i;
            }
    });
}

// The switch: case c runs slot c + 4 with the arguments unchanged, case 0
// reads, and cases above 29 leave the output as it was.
struct SpyCall {
    int slot = -1;
    WavetableHandle table = nullptr;
    float* out = nullptr;
    const float* phases = nullptr;
    const float* shape = nullptr;
    int32_t shift = 0, count = 0;
    uint8_t cubic = 0;
};
SpyCall gSpy;

template <int Slot>
void Spy(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift, int32_t count,
         uint8_t cubic) {
    gSpy = {Slot, table, out, phases, shape, shift, count, cubic};
}
template <int... Slots>
void InstallSpies(std::integer_sequence<int, Slots...>) {
    (gKernelPointer<Slots + 5>.store(&Spy<Slots + 5>), ...);
}

TEST(OscillatorShape, SwitchCallsTheSlotOfEachCase) {
    const Table table(true);
    float out[4] = {1, 2, 3, 4};
    const float phases[4] = {0.1f, 0.2f, 0.3f, 0.4f}, shape[1] = {0.5f};
    InstallSpies(std::make_integer_sequence<int, 29>());
    for (uint32_t c = 1; c < 30; ++c) {
        gSpy = {};
        RenderOscillatorShape(table.handle(), c, out, phases, shape, 30, 4, uint8_t(c & 1));
        EXPECT_EQ(gSpy.slot, int(c) + 4);
        EXPECT_TRUE(gSpy.table == table.handle() && gSpy.out == out && gSpy.phases == phases && gSpy.shape == shape);
        EXPECT_EQ(gSpy.shift, 30);
        EXPECT_EQ(gSpy.count, 4);
        EXPECT_EQ(gSpy.cubic, uint8_t(c & 1));
    }
    for (uint32_t c : {30u, 31u, 1000u, 0xFFFFFFFFu}) {
        gSpy = {};
        RenderOscillatorShape(table.handle(), c, out, phases, shape, 0, 4, 1);
        EXPECT_EQ(gSpy.slot, -1) << c;
        EXPECT_EQ(out[0], 1.0f) << c;
    }
    ForceKernelLevelForTesting(-1);  // puts the dispatchers back

    // Case 0 ignores shape and shift: the plain read by the flag.
    std::vector<float> expected(4), got(4);
    for (uint8_t cubic : {0, 1}) {
        if (cubic)
            ReadWavetableCubic(table.handle(), expected.data(), phases, 4);
        else
            ReadWavetableLinear(table.handle(), expected.data(), phases, 4);
        RenderOscillatorShape(table.handle(), 0, got.data(), phases, nullptr, 17, 4, cubic);
        EXPECT_EQ(got, expected);
    }
}

// Every slot binds per level, and the first call gives what later calls give.
TEST(OscillatorShapeKernels, EachLevelBindsItsBuildAndTheFirstCallGivesWhatLaterCallsGive) {
    const Table table = SmoothTable();
    const std::vector<float> phases = Phases(37, 3), shape = ShapeRamp(37, 4);
    ForEachLevel([&](const Level& level) {
        const int expected = level.level >= kCpuLevelAvx512 ? 2 : level.level == kCpuLevelAvx2 ? 1 : 0;
        for (uint32_t c = 1; c < kOscillatorShapeCount; ++c) {
            std::vector<float> first(37), later(37);
            EXPECT_EQ(BoundKernelBuildOfSlot(int(c) + 4), -1) << c;
            RenderOscillatorShape(table.handle(), c, first.data(), phases.data(), shape.data(), 0, 37, 1);
            RenderOscillatorShape(table.handle(), c, later.data(), phases.data(), shape.data(), 0, 37, 1);
            EXPECT_EQ(first, later) << c;
            EXPECT_EQ(BoundKernelBuildOfSlot(int(c) + 4), expected) << c;
        }
    });
}

TEST(OscillatorShapeKernels, AllocateNothing) {
    const Table table(true);
    const std::vector<float> phases = Phases(600, 5), shape = ShapeRamp(600, 6);
    std::vector<float> out(600);
    ForEachLevel([&](const Level&) {
        for (uint32_t c = 0; c < kOscillatorShapeCount; ++c)  // binds outside the count
            RenderOscillatorShape(table.handle(), c, out.data(), phases.data(), shape.data(), 0, 1, 0);
        lh::test::AllocationCounter counter;
        for (uint32_t c = 0; c < kOscillatorShapeCount; ++c)
            for (uint8_t cubic : {0, 1})
                RenderOscillatorShape(table.handle(), c, out.data(), phases.data(), shape.data(), 0, 600, cubic);
        EXPECT_EQ(counter.Count(), 0);
    });
}

// Two threads run every case at once on one table; each gets what one
// thread alone gets (ThreadSanitizer checks the binding's stores).
TEST(OscillatorShapeKernels, ReentrantOnTwoThreads) {
    const Table table(true);
    const std::vector<float> phases = Phases(300, 9), shape = ShapeRamp(300, 10);
    std::vector<std::vector<float>> alone(kOscillatorShapeCount, std::vector<float>(300));
    for (uint32_t c = 0; c < kOscillatorShapeCount; ++c)
        RenderOscillatorShape(table.handle(), c, alone[c].data(), phases.data(), shape.data(), 0, 300, 1);
    ForceKernelLevelForTesting(DetectedCpuLevel());
    std::vector<std::vector<float>> results[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        results[t].assign(kOscillatorShapeCount, std::vector<float>(300));
        threads[t] = std::thread([&, t] {
            for (int round = 0; round < 5; ++round)
                for (uint32_t c = 0; c < kOscillatorShapeCount; ++c)
                    RenderOscillatorShape(table.handle(), c, results[t][c].data(), phases.data(), shape.data(), 0, 300,
                                          1);
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < 2; ++t)
        for (uint32_t c = 0; c < kOscillatorShapeCount; ++c) EXPECT_EQ(results[t][c], alone[c]) << c;
    ForceKernelLevelForTesting(-1);
}

}  // namespace
