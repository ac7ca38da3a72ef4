/*
 * Checks element-wise array functions against plain scalar formulas, mostly through tables of
 * function pointers that one loop runs over several lengths. Inputs builds repeatable data with
 * special values in front, and ExpectClose judges each result either bit for bit or within a
 * relative tolerance. Where a function has an in-place form or accepts its input as output, the
 * same data goes through that path and is compared with the ordinary result or the same reference.
 * Hand-worked cases cover fills, overlapping moves, conversions, complex products, polar form and
 * windows. Calls are asserted to return NoErr before their output is read.
 */
#include "platform/ipp/Vector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/ipp/VectorMath.h"

namespace ipp = lh::platform::ipp;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Lies below the smallest normal float, about 1.18e-38. Code that flushes such values to zero
// would fail the bit-exact cases that use it.
constexpr float kDenormal = 1e-40f;
// Only 33 and 1000 are long enough for Inputs to place special values; the three shorter lengths
// run on random data alone.
const int kLengths[] = {1, 2, 7, 33, 1000};

// Values in [lo, hi], then the special values a function is defined for.
std::vector<float> Inputs(int len, float lo, float hi, const std::vector<float>& specials, unsigned seed = 1) {
    // The generator restarts from the seed on each call, so equal arguments give equal arrays and
    // a failure can be reproduced. Callers that need different arrays pass different seeds.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(len);
    for (int i = 0; i < len; ++i) {
        // Specials occupy the first slots, in list order, and random values fill the rest. With
        // four specials and length 33, elements 0 to 3 are special and 4 to 32 random.
        v[i] = i < static_cast<int>(specials.size()) && len > 8 ? specials[i] : dist(rng);
    }
    return v;
}

// Equal to within rel (relative) or both NaN; rel 0 asks for identical bits.
void ExpectClose(float got, double want, double rel, const std::string& where) {
    // NaN has to be handled first, because it fails every equality and tolerance check. The
    // payload bits are not compared here.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << where << ": got " << got;
    } else if (rel == 0 || std::isinf(static_cast<float>(want))) {
        // Comparing bits tells -0.0 from 0.0, which == does not. Infinite references come here
        // whatever rel is, since a difference of two infinities is NaN. The test is made after
        // narrowing: exp(100) is about 2.7e43, finite as a double but infinite as a float.
        EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(static_cast<float>(want)))
            << where << ": got " << got << ", want " << want;
    } else {
        // The floor of 1e-30 keeps the tolerance above zero when the expected value is 0. For an
        // expected 10 and rel 1e-7 the allowed error is 1e-6.
        EXPECT_NEAR(got, want, rel * std::max(std::fabs(want), 1e-30)) << where;
    }
}

// One element-wise function of one array, its in-place form and the scalar
// meaning it must have.
struct UnaryCase {
    const char* name;
    // These are plain function pointers, so a lambda in the table cannot capture; a threshold or
    // factor has to be written inside its body.
    ipp::Status (*outOfPlace)(const float*, float*, int);
    // Null where the table has no in-place form to test; the loops check for that before calling.
    ipp::Status (*inPlace)(float*, int);
    // Must give the exact float result, widened, when rel is 0. Otherwise it is computed in
    // double, so its own error is negligible beside the tolerance.
    double (*reference)(float);
    float lo, hi;  // ordinary inputs
    std::vector<float> specials;
    double rel;  // 0: exact
};

// Exact rows do their arithmetic in float before widening, so they round as the tested function
// must. The threshold references compare with < or >, which is false for NaN, so NaN has to pass
// through unchanged. In the row with factor 0, the input -1 must give +0.0: an ordinary
// multiplication would give -0.0, and the bit comparison would reject it.
const UnaryCase kUnaryCases[] = {
    {"Abs",
     ipp::Abs_32f,
     ipp::Abs_32f_I,
     [](float x) { return double(std::fabs(x)); },
     -5,
     5,
     {-0.0f, kNaN, -kInf, -kDenormal},
     0},
    {"Sqr", ipp::Sqr_32f, ipp::Sqr_32f_I, [](float x) { return double(x * x); }, -5, 5, {kNaN, -kInf, 1e30f}, 0},
    {"Sqrt",
     ipp::Sqrt_32f,
     ipp::Sqrt_32f_I,
     [](float x) { return std::sqrt(double(x)); },
     0,
     100,
     {0.0f, kInf, -1.0f, kNaN},
     1e-7},
    {"Ln",
     ipp::Ln_32f,
     ipp::Ln_32f_I,
     [](float x) { return std::log(double(x)); },
     1e-15f,
     1e3f,
     {0.0f, -1.0f, kInf, kNaN, 1.0f},
     2e-7},
    {"Exp",
     ipp::Exp_32f,
     ipp::Exp_32f_I,
     [](float x) { return std::exp(double(x)); },
     -80,
     80,
     {-kInf, kInf, kNaN, 100.0f, 0.0f},
     2e-7},
    {"Threshold_LT 1e-4",
     [](const float* s, float* d, int n) { return ipp::Threshold_LT_32f(s, d, n, 1e-4f); },
     [](float* sd, int n) { return ipp::Threshold_LT_32f_I(sd, n, 1e-4f); },
     [](float x) { return x < 1e-4f ? 1e-4 : double(x); },
     -1,
     1,
     {kNaN, -kInf, kInf, 1e-4f},
     0},
    {"Threshold_GT 100",
     [](const float* s, float* d, int n) { return ipp::Threshold_GT_32f(s, d, n, 100.0f); },
     [](float* sd, int n) { return ipp::Threshold_GT_32f_I(sd, n, 100.0f); },
     [](float x) { return x > 100.0f ? 100.0 : double(x); },
     -200,
     200,
     {kNaN, -kInf, kInf},
     0},
    {"MulC 2.5",
     [](const float* s, float* d, int n) { return ipp::MulC_32f(s, 2.5f, d, n); },
     [](float* sd, int n) { return ipp::MulC_32f_I(2.5f, sd, n); },
     [](float x) { return double(x * 2.5f); },
     -5,
     5,
     {kNaN, kInf, kDenormal},
     0},
    // A factor of 0 clears even NaN and infinities; a factor of 1 keeps every bit.
    {"MulC 0",
     [](const float* s, float* d, int n) { return ipp::MulC_32f(s, 0.0f, d, n); },
     [](float* sd, int n) { return ipp::MulC_32f_I(0.0f, sd, n); },
     [](float) { return 0.0; },
     -5,
     5,
     {kNaN, kInf, -kInf, -1.0f},
     0},
    {"MulC 1",
     [](const float* s, float* d, int n) { return ipp::MulC_32f(s, 1.0f, d, n); },
     [](float* sd, int n) { return ipp::MulC_32f_I(1.0f, sd, n); },
     [](float x) { return double(x); },
     -5,
     5,
     {kNaN, kInf, -0.0f, kDenormal},
     0},
    {"AddC -0.5",
     [](const float* s, float* d, int n) { return ipp::AddC_32f(s, -0.5f, d, n); },
     [](float* sd, int n) { return ipp::AddC_32f_I(-0.5f, sd, n); },
     [](float x) { return double(x - 0.5f); },
     -5,
     5,
     {kNaN, kInf},
     0},
    {"Sin", ipp::Sin_32f, nullptr, [](float x) { return std::sin(double(x)); }, -10, 10, {0.0f, kNaN}, 3e-7},
    {"Cos", ipp::Cos_32f, nullptr, [](float x) { return std::cos(double(x)); }, -10, 10, {0.0f, kNaN}, 3e-7},
    {"Powx 0.75",
     [](const float* s, float* d, int n) { return ipp::Powx_32f(s, 0.75f, d, n); },
     nullptr,
     [](float x) { return std::pow(double(x), 0.75); },
     0,
     10,
     {0.0f, kInf},
     3e-7},
};

TEST(VectorUnary, MatchesScalarReferenceInAndOutOfPlace) {
    for (const UnaryCase& c : kUnaryCases) {
        for (int len : kLengths) {
            const std::string where = std::string(c.name) + " length " + std::to_string(len);
            const std::vector<float> x = Inputs(len, c.lo, c.hi, c.specials);
            std::vector<float> out(len + 1, -99.0f);  // one guard value
            ASSERT_EQ(c.outOfPlace(x.data(), out.data(), len), ipp::Status::NoErr) << where;
            for (int i = 0; i < len; ++i) {
                ExpectClose(out[i], c.reference(x[i]), c.rel, where + " element " + std::to_string(i));
            }
            EXPECT_EQ(out[len], -99.0f) << where << ": wrote past the end";

            // The output aliases the input here, so an element must not be overwritten while it is
            // still needed as a source.
            std::vector<float> same = x;
            ASSERT_EQ(c.outOfPlace(same.data(), same.data(), len), ipp::Status::NoErr);
            // memcmp also matches NaN elements, which == on the vectors would report as different.
            // It demands the same bits from both paths, even for functions that are only
            // approximately equal to their reference.
            EXPECT_EQ(0, std::memcmp(same.data(), out.data(), len * sizeof(float))) << where << " (dst = src)";
            if (c.inPlace != nullptr) {
                std::vector<float> io = x;
                ASSERT_EQ(c.inPlace(io.data(), len), ipp::Status::NoErr);
                EXPECT_EQ(0, std::memcmp(io.data(), out.data(), len * sizeof(float))) << where << " (in place)";
            }
        }
    }
}

TEST(VectorUnary, EmptyLengthsAndNullPointersWriteNothing) {
    for (const UnaryCase& c : kUnaryCases) {
        SCOPED_TRACE(c.name);
        // The 7s in dst are sentinels. The in-place calls also receive dst, so the checks at the
        // end cover them as well.
        float src[2] = {1, 2}, dst[2] = {7, 7};
        for (int len : {0, -1}) {
            EXPECT_EQ(c.outOfPlace(src, dst, len), ipp::Status::SizeErr);
            if (c.inPlace != nullptr) {
                EXPECT_EQ(c.inPlace(dst, len), ipp::Status::SizeErr);
            }
        }
        // The length is valid here, which leaves the null pointer as the only reason to refuse the
        // call.
        EXPECT_EQ(c.outOfPlace(nullptr, dst, 2), ipp::Status::NullPtrErr);
        EXPECT_EQ(c.outOfPlace(src, nullptr, 2), ipp::Status::NullPtrErr);
        EXPECT_EQ(dst[0], 7.0f);
        EXPECT_EQ(dst[1], 7.0f);
    }
}

// Two arrays in, one out, with IPP's operand order (the first array is the
// subtrahend and the divisor).
struct BinaryCase {
    const char* name;
    ipp::Status (*outOfPlace)(const float*, const float*, float*, int);
    ipp::Status (*inPlace)(const float*, float*, int);  // srcDst is the second operand
    // Takes its arguments in call order. With a = 2 and b = 5, Sub expects 5 - 2 = 3 and Div
    // expects 5 / 2 = 2.5.
    double (*reference)(float a, float b);
};

// The NaN checks in the last two references are needed because std::max(a, b) returns a when the
// comparison is false. It would give NaN for a NaN in a, but lose one in b.
const BinaryCase kBinaryCases[] = {
    {"Add", ipp::Add_32f, ipp::Add_32f_I, [](float a, float b) { return double(a + b); }},
    {"Sub", ipp::Sub_32f, ipp::Sub_32f_I, [](float a, float b) { return double(b - a); }},
    {"Mul", ipp::Mul_32f, ipp::Mul_32f_I, [](float a, float b) { return double(a * b); }},
    {"Div", ipp::Div_32f, nullptr, [](float a, float b) { return double(b / a); }},
    {"MaxEvery", nullptr, ipp::MaxEvery_32f_I,
     [](float a, float b) { return std::isnan(a) || std::isnan(b) ? double(kNaN) : double(std::max(a, b)); }},
    {"MinEvery", nullptr, ipp::MinEvery_32f_I,
     [](float a, float b) { return std::isnan(a) || std::isnan(b) ? double(kNaN) : double(std::min(a, b)); }},
};

TEST(VectorBinary, MatchesScalarReference) {
    for (const BinaryCase& c : kBinaryCases) {
        for (int len : kLengths) {
            const std::string where = std::string(c.name) + " length " + std::to_string(len);
            // The ordinary range starts at 0.5 because this array is the divisor for Div: a zero
            // in it would change the status from NoErr to DivByZero.
            const std::vector<float> a = Inputs(len, 0.5f, 4, {kNaN, kInf, 1.0f, 2.0f, -kInf}, 2);
            // Specials pair up by index with those of a: NaN in either operand, infinity against a
            // finite value, and -inf with -inf, where Sub and Div must give NaN.
            const std::vector<float> b = Inputs(len, -4, 4, {1.0f, 3.0f, kNaN, kInf, -kInf}, 3);
            if (c.outOfPlace != nullptr) {
                std::vector<float> out(len);
                ASSERT_EQ(c.outOfPlace(a.data(), b.data(), out.data(), len), ipp::Status::NoErr) << where;
                for (int i = 0; i < len; ++i) {
                    ExpectClose(out[i], c.reference(a[i], b[i]), 0, where + " element " + std::to_string(i));
                }
            }
            if (c.inPlace != nullptr) {
                // The second operand is also the destination, so each run works on a copy and b
                // stays intact for the reference.
                std::vector<float> io = b;
                ASSERT_EQ(c.inPlace(a.data(), io.data(), len), ipp::Status::NoErr) << where;
                for (int i = 0; i < len; ++i) {
                    ExpectClose(io[i], c.reference(a[i], b[i]), 0, where + " in place, element " + std::to_string(i));
                }
            }
        }
    }
}

TEST(VectorBinary, DivReportsAZeroDivisorButStillDivides) {
    const float divisor[3] = {2, 0, -0.0f}, dividend[3] = {1, 1, 1};
    float q[3];
    // The status reports the zeros, yet all three quotients are written. The sign of the zero
    // matters: 1 / 0 is +inf and 1 / -0.0 is -inf.
    EXPECT_EQ(ipp::Div_32f(divisor, dividend, q, 3), ipp::Status::DivByZero);
    EXPECT_EQ(q[0], 0.5f);
    EXPECT_EQ(q[1], kInf);
    EXPECT_EQ(q[2], -kInf);
    // With length 1 only the divisor 2 is in range, so the zeros behind it must not affect the
    // status.
    EXPECT_EQ(ipp::Div_32f(divisor, dividend, q, 1), ipp::Status::NoErr);
}

TEST(VectorBinary, AddProductAccumulates) {
    for (int len : kLengths) {
        const std::vector<float> a = Inputs(len, -2, 2, {}, 4), b = Inputs(len, -2, 2, {}, 5);
        std::vector<float> acc = Inputs(len, -1, 1, {}, 6);
        // The accumulator is overwritten by the call, so its starting values are kept for the
        // expected sums.
        const std::vector<float> before = acc;
        ASSERT_EQ(ipp::AddProduct_32f(a.data(), b.data(), acc.data(), len), ipp::Status::NoErr);
        for (int i = 0; i < len; ++i) {
            // Equality is exact, so the function has to round as this expression does. A fused
            // multiply-add on just one side could differ in the last bit.
            EXPECT_EQ(acc[i], before[i] + a[i] * b[i]);
        }
    }
}

TEST(VectorFill, SetZeroCopyMoveInBothPrecisions) {
    for (int len : kLengths) {
        // The extra element holds 3 and lies beyond the length passed to the calls, so a write
        // past the end changes it.
        std::vector<float> f(len + 1, 3.0f);
        std::vector<double> d(len + 1, 3.0);
        ASSERT_EQ(ipp::Set_32f(-1.5f, f.data(), len), ipp::Status::NoErr);
        ASSERT_EQ(ipp::Set_64f(-1.5, d.data(), len), ipp::Status::NoErr);
        // The expected vector is len copies of the fill value followed by the untouched 3, so one
        // comparison covers the contents and the guard.
        EXPECT_EQ(f, [&] {
            std::vector<float> w(len, -1.5f);
            w.push_back(3.0f);
            return w;
        }());
        EXPECT_EQ(d, [&] {
            std::vector<double> w(len, -1.5);
            w.push_back(3.0);
            return w;
        }());
        ASSERT_EQ(ipp::Zero_32f(f.data(), len), ipp::Status::NoErr);
        ASSERT_EQ(ipp::Zero_64f(d.data(), len), ipp::Status::NoErr);
        EXPECT_EQ(f[len - 1], 0.0f);
        EXPECT_EQ(d[len - 1], 0.0);
        EXPECT_EQ(f[len], 3.0f);

        const std::vector<float> src = Inputs(len, -1, 1, {});
        std::vector<float> dst(len);
        ASSERT_EQ(ipp::Copy_32f(src.data(), dst.data(), len), ipp::Status::NoErr);
        EXPECT_EQ(dst, src);
        const std::vector<double> src64(src.begin(), src.end());
        std::vector<double> dst64(len);
        ASSERT_EQ(ipp::Copy_64f(src64.data(), dst64.data(), len), ipp::Status::NoErr);
        EXPECT_EQ(dst64, src64);
    }
    EXPECT_EQ(ipp::Set_32f(1.0f, nullptr, 4), ipp::Status::NullPtrErr);
    // Pointer and length are both invalid here, and the pointer error must win: the null check
    // comes before the size check.
    EXPECT_EQ(ipp::Zero_64f(nullptr, 0), ipp::Status::NullPtrErr);
    EXPECT_EQ(ipp::Copy_32f(nullptr, nullptr, 0), ipp::Status::NullPtrErr);
}

// Move is memmove: overlapping ranges in either direction.
TEST(VectorFill, MoveHandlesOverlapBothWays) {
    std::vector<float> v = {0, 1, 2, 3, 4, 5, 6, 7};
    // Elements 3 to 7 move down to 0 to 4. Copying from the back would overwrite elements 3 and 4
    // before they were read.
    ASSERT_EQ(ipp::Move_32f(v.data() + 3, v.data(), 5), ipp::Status::NoErr);
    EXPECT_EQ(v, (std::vector<float>{3, 4, 5, 6, 7, 5, 6, 7}));
    std::vector<double> d = {0, 1, 2, 3, 4, 5, 6, 7};
    // Elements 0 to 5 move up to 2 to 7. Copying from the front would reread values it had just
    // written and give 0, 1, 0, 1, 0, 1, 0, 1.
    ASSERT_EQ(ipp::Move_64f(d.data(), d.data() + 2, 6), ipp::Status::NoErr);
    EXPECT_EQ(d, (std::vector<double>{0, 1, 0, 1, 2, 3, 4, 5}));
}

TEST(VectorFill, FlipReversesInAndOutOfPlace) {
    // Odd lengths have a middle element that stays where it is, and even ones do not; length 1
    // must come back unchanged.
    for (int len : {1, 2, 7, 8}) {
        std::vector<float> v(len), want(len);
        for (int i = 0; i < len; ++i) {
            v[i] = static_cast<float>(i);
            want[i] = static_cast<float>(len - 1 - i);
        }
        std::vector<float> out(len);
        ASSERT_EQ(ipp::Flip_32f(v.data(), out.data(), len), ipp::Status::NoErr);
        EXPECT_EQ(out, want);
        // The in-place flip destroys v, so it has to follow the call that reads v as its source.
        ASSERT_EQ(ipp::Flip_32f_I(v.data(), len), ipp::Status::NoErr);
        EXPECT_EQ(v, want);
    }
}

TEST(VectorDouble, MulCAddMulFollowTheFloatRules) {
    std::vector<double> v = {1.5, -2, std::nan(""), INFINITY};
    std::vector<double> out(4);
    ASSERT_EQ(ipp::MulC_64f(v.data(), 2.0, out.data(), 4), ipp::Status::NoErr);
    EXPECT_EQ(out[0], 3.0);
    EXPECT_TRUE(std::isnan(out[2]));
    // At this point out holds a NaN and an infinity, and a factor of 0 must clear both, where
    // plain multiplication would give NaN.
    ASSERT_EQ(ipp::MulC_64f_I(0.0, out.data(), 4), ipp::Status::NoErr);
    EXPECT_EQ(out, std::vector<double>(4, 0.0));
    std::vector<double> acc = {1, 2, 3, 4};
    // Both operands are the same array, so each element is doubled.
    ASSERT_EQ(ipp::Add_64f_I(acc.data(), acc.data(), 4), ipp::Status::NoErr);
    EXPECT_EQ(acc, (std::vector<double>{2, 4, 6, 8}));
    // Length 3 leaves out[3] at the 0 written by the earlier clearing, which shows that the call
    // stops at its length.
    ASSERT_EQ(ipp::Mul_64f(acc.data(), acc.data(), out.data(), 3), ipp::Status::NoErr);
    EXPECT_EQ(out, (std::vector<double>{4, 16, 36, 0}));
    // The destination is also the second source: 2 + 4 = 6, 4 + 16 = 20, 6 + 36 = 42 and 8 + 0 =
    // 8.
    ASSERT_EQ(ipp::Add_64f(acc.data(), out.data(), out.data(), 4), ipp::Status::NoErr);
    EXPECT_EQ(out, (std::vector<double>{6, 20, 42, 8}));
    // Only the first element is multiplied, 2 * 6 = 12.
    ASSERT_EQ(ipp::Mul_64f_I(acc.data(), out.data(), 1), ipp::Status::NoErr);
    EXPECT_EQ(out[0], 12.0);
}

TEST(VectorConvert, WidenExactlyNarrowToNearest) {
    // Each value meets a different limit of float. 1 + 1e-9 is far closer to 1 than to the next
    // float, about 1.2e-7 above it; 1e300 overflows to infinity; 1e-50 is below the smallest
    // denormal and becomes 0.
    const std::vector<double> wide = {0.1, 1.0 + 1e-9, 1e300, -1e300, 1e-50, std::nan("")};
    std::vector<float> narrow(wide.size());
    ASSERT_EQ(ipp::Convert_64f32f(wide.data(), narrow.data(), 6), ipp::Status::NoErr);
    EXPECT_EQ(narrow[0], 0.1f);
    EXPECT_EQ(narrow[1], 1.0f);
    EXPECT_EQ(narrow[2], kInf);
    EXPECT_EQ(narrow[3], -kInf);
    EXPECT_EQ(narrow[4], 0.0f);
    EXPECT_TRUE(std::isnan(narrow[5]));
    std::vector<double> back(6);
    ASSERT_EQ(ipp::Convert_32f64f(narrow.data(), back.data(), 6), ipp::Status::NoErr);
    // Widening is exact but does not bring back lost digits: the result is the value of 0.1f,
    // about 0.1000000015, not the double 0.1.
    EXPECT_EQ(back[0], static_cast<double>(0.1f));
    EXPECT_EQ(back[2], INFINITY);
}

TEST(VectorComplex, InterleavedProducts) {
    const ipp::Complex32f a[3] = {{1, 2}, {0, 1}, {-3, 0.5f}};
    const ipp::Complex32f b[3] = {{3, -1}, {0, 1}, {2, 2}};
    ipp::Complex32f out[3];
    ASSERT_EQ(ipp::Mul_32fc(a, b, out, 3), ipp::Status::NoErr);
    // The first product is (1 + 2i)(3 - i) = 3 - i + 6i + 2 = 5 + 5i, and the last is (-3 +
    // 0.5i)(2 + 2i) = -7 - 5i.
    const float want[3][2] = {{5, 5}, {-1, 0}, {-7, -5}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].re, want[i][0]);
        EXPECT_EQ(out[i].im, want[i][1]);
    }
    ipp::Complex64f c[2] = {{1, 2}, {0, 1}};
    const ipp::Complex64f d[2] = {{3, -1}, {0, 1}};
    ASSERT_EQ(ipp::Mul_64fc_I(d, c, 2), ipp::Status::NoErr);
    EXPECT_EQ(c[0].re, 5.0);
    EXPECT_EQ(c[0].im, 5.0);
    EXPECT_EQ(c[1].re, -1.0);
    ipp::Complex32f e[1] = {{1, 2}};
    // Squares the number in place: (1 + 2i)(1 + 2i) = -3 + 4i. Both parts must be read before
    // either is stored; with the real part already replaced by -3, the imaginary part would come
    // out as -12.
    ASSERT_EQ(ipp::Mul_32fc_I(e, e, 1), ipp::Status::NoErr);
    EXPECT_EQ(e[0].re, -3.0f);
    EXPECT_EQ(e[0].im, 4.0f);
}

// Perm spectra: DC and Nyquist multiply as reals, the rest as complex pairs.
TEST(VectorComplex, PermProductsTreatTheFirstTwoAsReals) {
    const std::vector<float> a = {2, 3, 1, 2, 0, 1};
    const std::vector<float> b = {5, -1, 3, -1, 0, 1};
    // The first two entries are 2 * 5 and 3 * -1. The pairs follow: (1 + 2i)(3 - i) = 5 + 5i and i
    // * i = -1 + 0i.
    const std::vector<float> product = {10, -3, 5, 5, -1, 0};
    std::vector<float> out(6);
    ASSERT_EQ(ipp::MulPerm_32f(a.data(), b.data(), out.data(), 6), ipp::Status::NoErr);
    EXPECT_EQ(out, product);
    std::vector<float> acc = {1, 1, 1, 1, 1, 1};
    // The accumulator starts as ones, so each expected value is the product above plus 1.
    ASSERT_EQ(ipp::AddProductPerm_32f(a.data(), b.data(), acc.data(), 6), ipp::Status::NoErr);
    EXPECT_EQ(acc, (std::vector<float>{11, -2, 6, 6, 0, 1}));
    std::vector<double> io(b.begin(), b.end());
    const std::vector<double> a64(a.begin(), a.end());
    ASSERT_EQ(ipp::MulPerm_64f_I(a64.data(), io.data(), 6), ipp::Status::NoErr);
    EXPECT_EQ(io, std::vector<double>(product.begin(), product.end()));
    std::vector<float> dc = {3};
    // Length 1 is accepted and holds just the DC term: 2 * 3 = 6.
    ASSERT_EQ(ipp::MulPerm_32f_I(a.data(), dc.data(), 1), ipp::Status::NoErr);
    EXPECT_EQ(dc[0], 6.0f);
    // Length 5 would leave a real part without its imaginary part, so it is refused.
    EXPECT_EQ(ipp::MulPerm_32f(a.data(), b.data(), out.data(), 5), ipp::Status::SizeErr);
}

TEST(VectorComplex, MagnitudePhaseAndPolarRoundTrip) {
    // The squares of 3e19 and 4e19 exceed the float maximum of about 3.4e38, although the
    // magnitude 5e19 fits. Squaring in float without scaling would give infinity. The origin must
    // have phase 0, and a NaN part must make both results NaN.
    const std::vector<ipp::Complex32f> z = {{3, 4}, {-1, 0}, {0, -2}, {3e19f, 4e19f}, {0, 0}, {kNaN, 1}};
    const int n = static_cast<int>(z.size());
    std::vector<float> re(n), im(n), mag(n), mag2(n), phase(n), phase2(n);
    for (int i = 0; i < n; ++i) {
        re[i] = z[i].re;
        im[i] = z[i].im;
    }
    ASSERT_EQ(ipp::Magnitude_32fc(z.data(), mag.data(), n), ipp::Status::NoErr);
    ASSERT_EQ(ipp::Magnitude_32f(re.data(), im.data(), mag2.data(), n), ipp::Status::NoErr);
    ASSERT_EQ(ipp::Phase_32fc(z.data(), phase.data(), n), ipp::Status::NoErr);
    ASSERT_EQ(ipp::Phase_32f(re.data(), im.data(), phase2.data(), n), ipp::Status::NoErr);
    const double want[] = {5, 1, 2, 5e19, 0, NAN};
    const double wantPhase[] = {std::atan2(4.0, 3.0), M_PI, -M_PI / 2, std::atan2(4.0, 3.0), 0, NAN};
    for (int i = 0; i < n; ++i) {
        ExpectClose(mag[i], want[i], 1e-7, "magnitude " + std::to_string(i));
        ExpectClose(phase[i], wantPhase[i], 1e-7, "phase " + std::to_string(i));
    }
    // The interleaved and the split forms must agree bit for bit, including the NaN element.
    EXPECT_EQ(0, std::memcmp(mag.data(), mag2.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(phase.data(), phase2.data(), n * sizeof(float)));

    std::vector<ipp::Complex32f> back(n);
    // Only the first four points go back: the last two would have a tolerance of 0 and NaN below.
    ASSERT_EQ(ipp::PolarToCart_32fc(mag.data(), phase.data(), back.data(), 4), ipp::Status::NoErr);
    // Overwrites mag and phase with the real and imaginary parts, so it must come after the call
    // above, which still needs the polar values.
    ASSERT_EQ(ipp::PolarToCart_32f(mag.data(), phase.data(), mag.data(), phase.data(), 4), ipp::Status::NoErr);
    for (int i = 0; i < 4; ++i) {
        // The tolerance scales with the magnitude, not the component. For (0, -2) the float phase
        // is not exactly -pi/2, so the real part comes back near 1e-7 instead of 0, well within
        // 2e-6.
        EXPECT_NEAR(back[i].re, z[i].re, 1e-6 * want[i]);
        EXPECT_NEAR(back[i].im, z[i].im, 1e-6 * want[i]);
        EXPECT_EQ(mag[i], back[i].re) << "in place";
        EXPECT_EQ(phase[i], back[i].im) << "in place";
    }
}

TEST(VectorMath, SinCosInBothPrecisionsAllowTheInputAsAnOutput) {
    std::vector<float> x = {0, 0.5f, -2, 10};
    std::vector<float> s(4), c(4);
    ASSERT_EQ(ipp::SinCos_32f(x.data(), s.data(), c.data(), 4), ipp::Status::NoErr);
    std::vector<double> xd = {0, 0.5, -2, 10};
    std::vector<double> cd(4);
    // The cosines must still come from the original values, so each input has to be read before
    // its sine replaces it.
    ASSERT_EQ(ipp::SinCos_64f(xd.data(), xd.data(), cd.data(), 4), ipp::Status::NoErr);  // sines over the input
    std::vector<double> sd(4);
    const std::vector<double> orig = {0, 0.5, -2, 10};
    ASSERT_EQ(ipp::Sin_64f(orig.data(), sd.data(), 4), ipp::Status::NoErr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(s[i], std::sin(double(x[i])), 1e-7);
        EXPECT_NEAR(c[i], std::cos(double(x[i])), 1e-7);
        // The double versions must equal the standard library exactly, while the float results
        // above are allowed 1e-7.
        EXPECT_EQ(xd[i], std::sin(orig[i]));
        EXPECT_EQ(cd[i], std::cos(orig[i]));
        EXPECT_EQ(sd[i], std::sin(orig[i]));
    }
    std::vector<double> ln = {1, M_E, 0, -1};
    ASSERT_EQ(ipp::Ln_64f_I(ln.data(), 4), ipp::Status::NoErr);
    EXPECT_EQ(ln[0], 0.0);
    // M_E is only the double nearest to e, so its logarithm gets a small tolerance instead of an
    // exact comparison.
    EXPECT_NEAR(ln[1], 1.0, 1e-15);
    EXPECT_EQ(ln[2], -INFINITY);
    EXPECT_TRUE(std::isnan(ln[3]));
    std::vector<double> ln2(1);
    const double e = M_E;
    ASSERT_EQ(ipp::Ln_64f(&e, ln2.data(), 1), ipp::Status::NoErr);
    EXPECT_NEAR(ln2[0], 1.0, 1e-15);
}

// Windows multiply into a table of ones, as the signal-window set-up uses them.
TEST(VectorWindows, ClassicTablesOfEightPoints) {
    struct Case {
        const char* name;
        ipp::Status (*apply)(float*, int);
        // Takes the sample index and the last index, len - 1, so the window reaches its end value
        // at the last sample.
        double (*w)(double n, double last);
    } cases[] = {
        {"Hann", ipp::WinHann_32f_I, [](double n, double l) { return 0.5 - 0.5 * std::cos(2 * M_PI * n / l); }},
        {"Blackman -0.16", [](float* v, int len) { return ipp::WinBlackman_32f_I(v, len, -0.16f); },
         [](double n, double l) {
             return 0.42 - 0.5 * std::cos(2 * M_PI * n / l) + 0.08 * std::cos(4 * M_PI * n / l);
         }},
        {"Bartlett", ipp::WinBartlett_32f_I, [](double n, double l) { return n <= l / 2 ? 2 * n / l : 2 - 2 * n / l; }},
    };
    for (const Case& c : cases) {
        // Length 3 is the shortest tried that is accepted, since 2 is refused below. Odd lengths
        // have a sample at the peak and even ones do not: Bartlett reaches 1 at n = 4 of 9, but
        // only 6/7 at n = 3 and 4 of 8.
        for (int len : {3, 8, 9}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(len));
            std::vector<float> v(len, 1.0f);
            ASSERT_EQ(c.apply(v.data(), len), ipp::Status::NoErr);
            for (int n = 0; n < len; ++n) {
                EXPECT_NEAR(v[n], c.w(n, len - 1), 1e-7);
                // Mirrored samples must be identical, not merely close, so the two halves may not
                // round differently.
                EXPECT_EQ(v[n], v[len - 1 - n]) << "symmetric";
            }
        }
        std::vector<float> two = {1.0f, 1.0f};
        EXPECT_EQ(c.apply(two.data(), 2), ipp::Status::SizeErr) << c.name;
        EXPECT_EQ(two, (std::vector<float>{1.0f, 1.0f}));
    }
    // Starting from 2 tells multiplying from overwriting. At n = 1 of 4 the Hann weight is 0.5 -
    // 0.5 * cos(120 degrees) = 0.75, so 1.5 is expected.
    std::vector<float> hann(4, 2.0f);
    ASSERT_EQ(ipp::WinHann_32f_I(hann.data(), 4), ipp::Status::NoErr);
    EXPECT_NEAR(hann[1], 2 * 0.75, 1e-7);  // multiplies, does not overwrite
}

}  // namespace
