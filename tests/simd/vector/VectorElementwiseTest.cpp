#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

// y = f(previous y, a, b) for every element: covers the kernels with one or
// two inputs and those that accumulate into y. `magnitude` sizes the
// allowance of the wide builds' fused roundings.
struct ElementCase {
    const char* name;
    std::function<void(float* y, const float* a, const float* b, int32_t n)> run;
    std::function<float(float y, float a, float b)> reference;
    std::function<double(float y, float a, float b)> magnitude;
    bool inPlaceOnA;  // also run with y being the very buffer of a
};

double None(float, float, float) { return 0.0; }

const std::vector<ElementCase>& ElementCases() {
    static const std::vector<ElementCase> cases{
        {"VecNegate",
         [](float* y, const float* a, const float*, int32_t n) {
             if (n > 0) std::copy(a, a + n, y);
             VecNegate(y, n);
         },
         [](float, float a, float) { return -a; }, None, false},
        {"VecFraction", [](float* y, const float* a, const float*, int32_t n) { VecFraction(y, a, n); },
         [](float, float a, float) { return a - std::floor(a); }, None, true},
        {"VecConstantMinus", [](float* y, const float* a, const float*, int32_t n) { VecConstantMinus(y, a, n, 1.5f); },
         [](float, float a, float) { return 1.5f - a; }, None, true},
        {"VecClamp", [](float* y, const float* a, const float*, int32_t n) { VecClamp(y, a, n, -1.0f, 2.0f); },
         [](float, float a, float) { return std::max(std::min(a, 2.0f), -1.0f); }, None, true},
        {"VecClamp lo above hi",
         [](float* y, const float* a, const float*, int32_t n) { VecClamp(y, a, n, 1.0f, -1.0f); },
         [](float, float, float) { return 1.0f; }, None, true},
        {"VecAddScaled", [](float* y, const float* a, const float*, int32_t n) { VecAddScaled(y, a, n, 0.75f); },
         [](float y, float a, float) { return y + 0.75f * a; },
         [](float y, float a, float) { return std::fabs(y) + std::fabs(0.75 * a); }, false},
        {"VecOffsetScale",
         [](float* y, const float* a, const float*, int32_t n) { VecOffsetScale(y, a, n, 0.25f, -3.0f); },
         [](float, float a, float) { return (a + 0.25f) * -3.0f; }, None, true},
        {"VecOffsetScaleClamp",
         [](float* y, const float* a, const float*, int32_t n) {
             VecOffsetScaleClamp(y, a, n, 1.0f, 0.5f, -0.5f, 1.25f);
         },
         [](float, float a, float) {
             const float v = (a + 1.0f) * 0.5f;
             return std::max(std::isnan(v) ? 1.25f : std::min(v, 1.25f), -0.5f);
         },
         None, true},
        {"VecScaleOffset",
         [](float* y, const float* a, const float*, int32_t n) { VecScaleOffset(y, a, n, 3.0f, -0.125f); },
         [](float, float a, float) { return a * 3.0f + -0.125f; },
         [](float, float a, float) { return std::fabs(3.0 * a) + 0.125; }, true},
        {"VecMultiplyScaled",
         [](float* y, const float* a, const float* b, int32_t n) { VecMultiplyScaled(y, a, b, n, 0.3f); },
         [](float, float a, float b) { return (a * 0.3f) * b; }, None, true},
        {"VecAddProductScaled",
         [](float* y, const float* a, const float* b, int32_t n) { VecAddProductScaled(y, a, b, n, -1.7f); },
         [](float y, float a, float b) { return y + (a * -1.7f) * b; },
         [](float y, float a, float b) { return std::fabs(y) + std::fabs(double(a * -1.7f) * b); }, false},
        {"VecFourthPower", [](float* y, const float* a, const float*, int32_t n) { VecFourthPower(y, a, n); },
         [](float, float a, float) { return (a * a) * (a * a); }, None, true},
        {"VecDivide", [](float* y, const float* a, const float* b, int32_t n) { VecDivide(y, a, b, n); },
         [](float, float a, float b) { return a / b; }, None, true},
        {"VecAdd", [](float* y, const float* a, const float*, int32_t n) { VecAdd(y, a, n); },
         [](float y, float a, float) { return y + a; }, None, false},
    };
    return cases;
}

// NaN in the clamp: the reference's std::min(NaN, hi) keeps NaN, the kernels
// give hi; make the reference say so explicitly.
float ClampReference(const ElementCase& c, float y, float a, float b) {
    if (std::string(c.name) == "VecClamp" && std::isnan(a)) return 2.0f;
    return c.reference(y, a, b);
}

TEST(VectorElementwise, MatchesScalarReferenceInEveryBuild) {
    ForEachLevel([](const Level& level) {
        for (const ElementCase& c : ElementCases()) {
            SCOPED_TRACE(c.name);
            for (int n : Lengths()) {
                for (int inPlace = 0; inPlace <= (c.inPlaceOnA ? 1 : 0); ++inPlace) {
                    const auto a0 = SpecialMix<float>(n, 11 + n), b0 = SpecialMix<float>(n, 23 + n),
                               y0 = SpecialMix<float>(n, 37 + n);
                    Guarded<float> a(a0, 1), b(b0, 3), y(y0, 2);
                    float* out = inPlace ? a.data() : y.data();
                    c.run(out, a.data(), b.data(), n);
                    for (int i = 0; i < n; ++i) {
                        const float expected = ClampReference(c, y0[i], a0[i], b0[i]);
                        const double tol = IsWide(level) ? FusedFloat(c.magnitude(y0[i], a0[i], b0[i])) : 0.0;
                        ASSERT_TRUE(Close(out[i], expected, tol)) << "n " << n << " i " << i << " in place " << inPlace;
                    }
                    ASSERT_TRUE(a.CanariesIntact() && b.CanariesIntact() && y.CanariesIntact()) << "n " << n;
                }
            }
        }
    });
}

TEST(VectorElementwise, NonPositiveCountsTouchNothing) {
    ForEachLevel([](const Level&) {
        for (int32_t n : {0, -5}) {
            Guarded<float> y(std::vector<float>(8, 7.0f)), x(std::vector<float>(8, 1.0f));
            for (const ElementCase& c : ElementCases()) c.run(y.data(), x.data(), x.data(), n);
            EXPECT_EQ(VecRampFill(y.data(), n, 3.5, 1.0), 3.5);
            EXPECT_EQ(VecMultiplyRamp(y.data(), x.data(), n, -2.0, 1.0), -2.0);
            EXPECT_FALSE(VecAnyAbsAtLeast(x.data(), n, 0.0f));
            EXPECT_EQ(y.values(), std::vector<float>(8, 7.0f));
        }
    });
}

// Exact values of the behaviour the callers rely on.
TEST(VectorElementwise, WorkedExamples) {
    ForEachLevel([](const Level&) {
        float ramp[5];
        EXPECT_EQ(VecRampFill(ramp, 5, 0.0, 0.25), 1.25);
        EXPECT_EQ(std::vector<float>(ramp, ramp + 5), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1.0f}));

        const float x[3] = {0.0f, -0.5f, 0.2f};
        EXPECT_TRUE(VecAnyAbsAtLeast(x, 3, 0.5f));
        EXPECT_FALSE(VecAnyAbsAtLeast(x, 3, 0.50001f));
        const float nans[2] = {std::nanf(""), -std::nanf("")};
        EXPECT_FALSE(VecAnyAbsAtLeast(nans, 2, 0.0f));

        float zero = 0.0f;
        VecNegate(&zero, 1);
        EXPECT_TRUE(std::signbit(zero));

        const float fin[2] = {-0.25f, 3.0f};
        float fout[2];
        VecFraction(fout, fin, 2);
        EXPECT_EQ(fout[0], 0.75f);
        EXPECT_EQ(fout[1], 0.0f);

        const float split[2] = {2.75f, -2.75f};
        int32_t whole[2];
        float frac[2];
        VecSplitTruncate(whole, frac, split, 2);
        EXPECT_EQ(whole[0], 2);
        EXPECT_EQ(frac[0], 0.75f);
        EXPECT_EQ(whole[1], -2);
        EXPECT_EQ(frac[1], -0.75f);
    });
}

TEST(VectorElementwise, AnyAbsAtLeastFindsEveryPosition) {
    ForEachLevel([](const Level&) {
        for (int n : Lengths()) {
            for (int hit = 0; hit < n; ++hit) {
                std::vector<float> x(n, 0.25f);
                x[hit] = -1.0f;
                ASSERT_TRUE(VecAnyAbsAtLeast(x.data(), n, 1.0f)) << n << " " << hit;
                ASSERT_FALSE(VecAnyAbsAtLeast(x.data(), n, 1.5f));
            }
        }
    });
}

// The sleep test's scan: a channel is audible exactly when some sample's
// magnitude reaches the threshold; NaN stays silent, infinity sounds, and a
// sample just below the threshold does not, wherever it sits.
TEST(VectorElementwise, AnAudibleSampleIsFoundWhereverItSitsAndNaNStaysSilent) {
    ForEachLevel([](const Level&) {
        constexpr float kThreshold = 1e-8f;
        const float below = std::nextafter(kThreshold, 0.0f);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        struct Case {
            float value;
            bool audible;
        };
        const Case cases[] = {{kThreshold, true}, {-kThreshold, true}, {0.5f, true}, {-inf, true},  {inf, true},
                              {below, false},     {-below, false},     {nan, false}, {-nan, false}, {1e-40f, false}};
        for (const int32_t n : {1, 5, 16, 31, 64, 65, 200, 512}) {
            std::vector<float> quiet(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) quiet[size_t(i)] = (i % 3 == 0 ? -1.0f : 1.0f) * 1e-9f * float(i % 7);
            ASSERT_FALSE(VecAnyAbsAtLeast(quiet.data(), n, kThreshold)) << "length " << n;
            for (int32_t at = 0; at < n; ++at) {
                for (const Case& c : cases) {
                    std::vector<float> x = quiet;
                    x[size_t(at)] = c.value;
                    ASSERT_EQ(VecAnyAbsAtLeast(x.data(), n, kThreshold), c.audible)
                        << "length " << n << ", sample " << at << ", value " << c.value;
                }
            }
        }
        EXPECT_FALSE(VecAnyAbsAtLeast(nullptr, 0, kThreshold));
    });
}

// Ramps: element i uses float(start + i * step) formed in double.
TEST(VectorElementwise, RampsFollowTheDoubleRamp) {
    ForEachLevel([](const Level& level) {
        const double start = 0.3, step = -1.0 / 3.0;
        for (int n : Lengths()) {
            const auto x0 = SpecialMix<float>(n, 5 + n, false), y0 = SpecialMix<float>(n, 7 + n, false);
            Guarded<float> fill(n), mul(n), acc(y0), x(x0);
            const double next = double(n) * step + start;
            EXPECT_NEAR(VecRampFill(fill.data(), n, start, step), n > 0 ? next : start, 1e-12);
            EXPECT_NEAR(VecMultiplyRamp(mul.data(), x.data(), n, start, step), n > 0 ? next : start, 1e-12);
            VecAddScaledRamp(acc.data(), x.data(), n, start, step);
            for (int i = 0; i < n; ++i) {
                // A wide build may fuse i * step + start: at most one double rounding.
                const float g = float(double(i) * step + start);
                ASSERT_TRUE(Close(fill[i], g, IsWide(level) ? FusedFloat(g) : 0.0)) << i;
                ASSERT_TRUE(Close(mul[i], x0[i] * g, IsWide(level) ? FusedFloat(double(x0[i]) * g) : 0.0)) << i;
                ASSERT_TRUE(Close(acc[i], y0[i] + g * x0[i],
                                  IsWide(level) ? FusedFloat(std::fabs(double(g) * x0[i]) + std::fabs(y0[i])) : 0.0))
                    << i;
            }
            ASSERT_TRUE(fill.CanariesIntact() && mul.CanariesIntact() && acc.CanariesIntact());
        }
    });
}

// The gain ramp of a stereo pair: both channels take one ramp formed in
// float (fused where the build fuses), a step of 0 is the plain product,
// and a null second pair leaves one channel, in place as well; a pair in
// place and buffers on a vector boundary or off it give the same, for
// short pairs (one loop over both channels) and long ones alike. Crossed
// buffers (each output over the other channel's input) give what two
// one-channel calls in turn give: each channel's samples are written
// before the other channel reads them.
TEST(VectorElementwise, RampPairScalesBothChannelsByOneRamp) {
    std::vector<int> lengths = Lengths();
    lengths.insert(lengths.end(), {255, 256, 257, 300});
    ForEachLevel([&](const Level& level) {
        const float start = 0.3f;
        for (float step : {-1.0f / 3.0f, 0.0f}) {
            for (int offset : {0, 1, 3}) {
                for (int n : lengths) {
                    const auto x0 = SpecialMix<float>(n, 41 + n), z0 = SpecialMix<float>(n, 43 + n);
                    Guarded<float> y(n, offset), w(n, offset), x(x0, offset), z(z0, offset), one(x0, offset);
                    Guarded<float> left(x0, offset), right(z0, offset);
                    VecMultiplyRampPair(y.data(), w.data(), x.data(), z.data(), n, start, step);
                    VecMultiplyRampPair(one.data(), nullptr, one.data(), nullptr, n, start, step);
                    VecMultiplyRampPair(left.data(), right.data(), left.data(), right.data(), n, start, step);
                    for (int i = 0; i < n; ++i) {
                        const float g = float(i) * step + start;
                        const double ramp = std::fabs(double(i) * step) + start;
                        const double wide = IsWide(level) && step != 0.0f ? 1.0 : 0.0;
                        ASSERT_TRUE(Close(y[i], x0[i] * g, wide * std::fabs(x0[i]) * FusedFloat(ramp)))
                            << n << " " << i;
                        ASSERT_TRUE(Close(w[i], z0[i] * g, wide * std::fabs(z0[i]) * FusedFloat(ramp)))
                            << n << " " << i;
                        ASSERT_TRUE(Close(one[i], y[i], 0.0)) << n << " " << i;
                        ASSERT_TRUE(Close(left[i], y[i], 0.0) && Close(right[i], w[i], 0.0)) << n << " " << i;
                    }
                    ASSERT_TRUE(y.CanariesIntact() && w.CanariesIntact() && one.CanariesIntact() &&
                                left.CanariesIntact() && right.CanariesIntact())
                        << n << " at offset " << offset;
                    Guarded<float> first(x0, offset), second(z0, offset);
                    Guarded<float> again(std::vector<float>(one.data(), one.data() + n), offset);
                    VecMultiplyRampPair(second.data(), first.data(), first.data(), second.data(), n, start, step);
                    VecMultiplyRampPair(again.data(), nullptr, again.data(), nullptr, n, start, step);
                    for (int i = 0; i < n; ++i) {
                        ASSERT_TRUE(Close(second[i], one[i], 0.0) && Close(first[i], again[i], 0.0))
                            << "crossed, " << n << " " << i;
                    }
                    ASSERT_TRUE(first.CanariesIntact() && second.CanariesIntact()) << n << " crossed";
                }
            }
        }
        // Past 2^20 samples the ramp goes on in pieces without a seam, on
        // one channel and on a pair (each channel's pieces at its own place).
        const int32_t n = (1 << 20) + 16;
        std::vector<float> x(static_cast<size_t>(n), 1.0f), z(static_cast<size_t>(n), -2.0f);
        std::vector<float> y(static_cast<size_t>(n)), w(static_cast<size_t>(n));
        const auto expectRamp = [&](const std::vector<float>& out, double in, const char* what) {
            for (int32_t i = 0; i < n; ++i) {
                const double want = in * (1.0 + double(i) * double(1e-6f));
                ASSERT_NEAR(out[size_t(i)], want, 2e-7 * std::fabs(want)) << what << ", sample " << i;
            }
        };
        VecMultiplyRampPair(y.data(), nullptr, x.data(), nullptr, n, 1.0f, 1e-6f);
        expectRamp(y, 1.0, "one channel");
        using PairRun = void (*)(float*, float*, const float*, const float*, int32_t);
        const std::pair<const char*, PairRun> pairs[] = {
            {"ramp pair", [](float* y1, float* y2, const float* x1, const float* x2,
                             int32_t count) { VecMultiplyRampPair(y1, y2, x1, x2, count, 1.0f, 1e-6f); }},
            {"the pair's ramp", [](float* y1, float* y2, const float* x1, const float* x2,
                                   int32_t count) { VecMultiplyPairRamp(y1, y2, x1, x2, count, 1.0f, 1e-6f); }},
        };
        for (const auto& [name, run] : pairs) {
            std::fill(y.begin(), y.end(), 0.0f);
            std::fill(w.begin(), w.end(), 0.0f);
            run(y.data(), w.data(), x.data(), z.data(), n);
            expectRamp(y, 1.0, name);
            expectRamp(w, -2.0, name);
        }
    });
}

// Pages of floats followed by a page no one may touch: a buffer placed to
// end at the last float before it faults on any read or write past its
// end, and the floats before it are canaries.
class PageEnds {
public:
    static constexpr int kFloats = 1024;
    explicit PageEnds(int buffers) : buffers_(buffers) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        data_ = ((kFloats * sizeof(float) + page_ - 1) / page_) * page_;
        size_ = size_t(buffers) * (data_ + page_);
        void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
        for (int b = 0; base_ != nullptr && b < buffers; ++b) {
            if (mprotect(base_ + size_t(b) * (data_ + page_) + data_, page_, PROT_NONE) != 0) base_ = nullptr;
        }
    }
    ~PageEnds() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    bool Ready() const { return base_ != nullptr; }
    // Buffer b's last n floats before its guard page, the rest canaries.
    float* Place(int b, const std::vector<float>& values) {
        float* first = Floats(b);
        std::fill(first, first + kFloats, kCanary);
        float* at = first + kFloats - int(values.size());
        std::copy(values.begin(), values.end(), at);
        return at;
    }
    bool CanariesIntact(int b, int n) {
        const float* first = Floats(b);
        for (int i = 0; i < kFloats - n; ++i)
            if (std::memcmp(&first[i], &kCanary, sizeof(float)) != 0) return false;
        return true;
    }

private:
    static constexpr float kCanary = -12345.678f;
    float* Floats(int b) { return reinterpret_cast<float*>(base_ + size_t(b) * (data_ + page_) + data_) - kFloats; }
    int buffers_;
    size_t page_ = 0, data_ = 0, size_ = 0;
    uint8_t* base_ = nullptr;
};

// Every sample of a pair takes its own gain, bit for bit as a plain loop
// forms it (start + i step, fused in the wide builds, start alone for a
// held gain), for every way the callers lay out the four buffers: apart,
// in place, one output for both channels, one input for both, outputs over
// the other channel's inputs. Where buffers are one, the result is that of
// the first channel's pass followed by the second's. Each buffer ends at
// the last sample before a page that faults: nothing reads or writes past
// the end (whole vectors, the one-loop short pair, masked tails), and
// nothing before the start is written. Pointers land on and off vector
// boundaries with the lengths. The pair's own entries (both channels
// there: its ramp, and its held gain for a step of 0) give the same, and
// nothing for a count below 1.
TEST(VectorElementwise, RampPairGivesEachSampleItsGainUpToTheLastSample) {
    PageEnds pages(4);
    ASSERT_TRUE(pages.Ready());
    struct Layout {
        const char* name;
        int y1, y2, x1, x2;  // which of the four buffers each pointer is
    };
    const Layout layouts[] = {
        {"apart", 2, 3, 0, 1},
        {"in place", 0, 1, 0, 1},
        {"one output", 2, 2, 0, 1},
        {"one input", 2, 3, 0, 0},
        {"crossed", 1, 0, 0, 1},
        {"first over second", 1, 3, 0, 1},
        {"both over second", 1, 1, 0, 1},
        {"one input in place", 0, 0, 0, 0},
    };
    // Past the last whole vector, every count of samples a tail can hold:
    // the half-width step of the AVX2 builds with each count after it.
    const int lengths[] = {0,  1,  2,  3,  13, 14, 15, 16,  17,  31,  32,  33,
                           47, 48, 49, 61, 63, 64, 65, 255, 256, 257, 300, 1000};
    const auto same = [](float a, float b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(float)) == 0;
    };
    using Run = void (*)(float*, float*, const float*, const float*, int, float, float);
    struct Entry {
        const char* name;
        Run run;
        bool heldOnly;
    };
    const Entry entries[] = {
        {"ramp pair",
         [](float* y1, float* y2, const float* x1, const float* x2, int n, float a, float d) {
             VecMultiplyRampPair(y1, y2, x1, x2, n, a, d);
         },
         false},
        {"the pair's ramp",
         [](float* y1, float* y2, const float* x1, const float* x2, int n, float a, float d) {
             VecMultiplyPairRamp(y1, y2, x1, x2, n, a, d);
         },
         false},
        {"the pair's held gain",
         [](float* y1, float* y2, const float* x1, const float* x2, int n, float a, float) {
             VecMultiplyPair(y1, y2, x1, x2, n, a);
         },
         true},
    };
    ForEachLevel([&](const Level& level) {
        const bool fused = IsWide(level);
        // Gains a product passes on as they are (an infinity, NaN) ride
        // along with a plain one.
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (const auto& [start, step] :
             {std::pair{0.7f, 0.0f}, std::pair{0.7f, -1.0f / 3.0f}, std::pair{0.7f, 1e-3f}, std::pair{inf, 0.0f},
              std::pair{-inf, 1e-3f}, std::pair{nan, 0.0f}, std::pair{0.7f, nan}, std::pair{0.7f, inf}}) {
            const auto gain = [&](int i) {
                if (step == 0.0f) return start;
                return fused ? std::fmaf(float(i), step, start) : float(i) * step + start;
            };
            for (const Layout& l : layouts) {
                for (int n : lengths) {
                    SCOPED_TRACE(::testing::Message()
                                 << l.name << ", " << n << " samples, start " << start << ", step " << step);
                    std::vector<std::vector<float>> want(4);
                    float* at[4];
                    for (int b = 0; b < 4; ++b) {
                        want[size_t(b)] = SpecialMix<float>(n, 61 + 7 * b + n);
                        at[b] = pages.Place(b, want[size_t(b)]);
                    }
                    // The reference: channel one's pass, then channel two's.
                    for (int i = 0; i < n; ++i) want[size_t(l.y1)][size_t(i)] = want[size_t(l.x1)][size_t(i)] * gain(i);
                    for (int i = 0; i < n; ++i) want[size_t(l.y2)][size_t(i)] = want[size_t(l.x2)][size_t(i)] * gain(i);
                    for (const Entry& entry : entries) {
                        if (entry.heldOnly && step != 0.0f) continue;
                        SCOPED_TRACE(entry.name);
                        for (int b = 0; b < 4; ++b) at[b] = pages.Place(b, SpecialMix<float>(n, 61 + 7 * b + n));
                        entry.run(at[l.y1], at[l.y2], at[l.x1], at[l.x2], n, start, step);
                        for (int b = 0; b < 4; ++b) {
                            ASSERT_TRUE(pages.CanariesIntact(b, n)) << "written before buffer " << b;
                            for (int i = 0; i < n; ++i) {
                                ASSERT_TRUE(same(at[b][i], want[size_t(b)][size_t(i)]))
                                    << "buffer " << b << " sample " << i << ": " << at[b][i] << " against "
                                    << want[size_t(b)][size_t(i)];
                            }
                        }
                    }
                }
            }
        }
        const std::vector<float> kept = SpecialMix<float>(16, 5);
        for (const Entry& entry : entries) {
            for (int n : {0, -1, -16}) {
                float* at[4];
                for (int b = 0; b < 4; ++b) at[b] = pages.Place(b, kept);
                entry.run(at[2], at[3], at[0], at[1], n, 0.7f, 0.0f);
                for (int b = 0; b < 4; ++b) {
                    ASSERT_TRUE(pages.CanariesIntact(b, 16)) << entry.name << ", count " << n;
                    for (int i = 0; i < 16; ++i) {
                        ASSERT_TRUE(same(at[b][i], kept[size_t(i)])) << entry.name << ", count " << n;
                    }
                }
            }
        }
    });
}

// A long pair gives, bit for bit, what a channel after the other gives,
// however its buffers lie: the four buffers lie in one block, each
// `distance` bytes after the one before (exactly 16 KiB, a common host
// layout, near a multiple of 4 KiB and far from one), with whole vectors
// and odd lengths on either side of the length from which a held pair
// streams a line ahead, the outputs apart, in place (each channel over its
// own input) or crossed (each over the other's). A pass over both channels
// and two passes agree on all of these; a kernel that chose its shape by the
// buffers' addresses would meet each shape here.
TEST(VectorElementwise, LongPairGivesTheChannelByChannelBitsOnAnySpacing) {
    struct Spacing {
        const char* name;
        int distance;  // bytes from one buffer to the next
    };
    const Spacing spacings[] = {
        {"16 KiB apart", 16384},
        {"a cache line past a multiple of 4 KiB", 5 * 4096 + 64},
        {"a cache line before one", 5 * 4096 - 64},
        {"two cache lines past one", 5 * 4096 + 128},
        {"three cache lines past one", 5 * 4096 + 192},
        {"half of 4 KiB past one", 5 * 4096 + 2048},
        {"an odd float past one", 5 * 4096 + 4 * 37},
    };
    enum Outputs { kApart, kInPlace, kCrossed };
    const std::pair<Outputs, const char*> outputs[] = {
        {kApart, "outputs apart"}, {kInPlace, "in place"}, {kCrossed, "crossed"}};
    using Run = void (*)(float*, float*, const float*, const float*, int, float, float);
    struct Entry {
        const char* name;
        Run run;
        bool ramps;
    };
    const Entry entries[] = {
        {"held gain",
         [](float* y1, float* y2, const float* x1, const float* x2, int n, float a, float) {
             VecMultiplyPair(y1, y2, x1, x2, n, a);
         },
         false},
        {"ramp",
         [](float* y1, float* y2, const float* x1, const float* x2, int n, float a, float d) {
             VecMultiplyPairRamp(y1, y2, x1, x2, n, a, d);
         },
         true},
        {"ramp pair, held",
         [](float* y1, float* y2, const float* x1, const float* x2, int n, float a, float) {
             VecMultiplyRampPair(y1, y2, x1, x2, n, a, 0.0f);
         },
         false},
    };
    const float start = 0.7f, step = -1.0f / 4096.0f;
    ForEachLevel([&](const Level& level) {
        for (const Spacing& spacing : spacings) {
            const int stride = spacing.distance / int(sizeof(float));
            std::vector<float> memory(size_t(4 * stride + 32));
            for (int n : {257, 1000, 1001, 2047, 2048, 2063, 4095}) {
                for (const auto& [shape, shapeName] : outputs) {
                    for (const Entry& entry : entries) {
                        SCOPED_TRACE(::testing::Message() << spacing.name << ", " << shapeName << ", " << entry.name
                                                          << ", " << n << " samples");
                        const auto gain = [&](int i) {
                            if (!entry.ramps) return start;
                            return IsWide(level) ? std::fmaf(float(i), step, start) : float(i) * step + start;
                        };
                        std::fill(memory.begin(), memory.end(), -1.0f);
                        float* at[4];
                        for (int b = 0; b < 4; ++b) {
                            at[b] = memory.data() + 3 + b * stride;
                            const std::vector<float> x = SpecialMix<float>(n, 71 + 5 * b + n);
                            std::copy(x.begin(), x.end(), at[b]);
                        }
                        // Which buffer each pointer is (y1, y2, x1, x2).
                        const int which[3][4] = {{2, 3, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}};
                        const int* w = which[shape];
                        // The reference: channel one's pass, then channel two's.
                        std::vector<std::vector<float>> want(4);
                        for (int b = 0; b < 4; ++b) want[size_t(b)].assign(at[b], at[b] + n);
                        for (int i = 0; i < n; ++i)
                            want[size_t(w[0])][size_t(i)] = want[size_t(w[2])][size_t(i)] * gain(i);
                        for (int i = 0; i < n; ++i)
                            want[size_t(w[1])][size_t(i)] = want[size_t(w[3])][size_t(i)] * gain(i);
                        entry.run(at[w[0]], at[w[1]], at[w[2]], at[w[3]], n, start, step);
                        for (int b = 0; b < 4; ++b) {
                            for (int i = 0; i < n; ++i) {
                                const float got = at[b][i], wanted = want[size_t(b)][size_t(i)];
                                ASSERT_TRUE((std::isnan(got) && std::isnan(wanted)) ||
                                            std::memcmp(&got, &wanted, sizeof(float)) == 0)
                                    << "buffer " << b << " sample " << i << ": " << got << " against " << wanted;
                            }
                            ASSERT_EQ(at[b][-1], -1.0f) << "written before buffer " << b;
                            ASSERT_EQ(at[b][n], -1.0f) << "written past buffer " << b;
                        }
                    }
                }
            }
        }
    });
}

TEST(VectorElementwise, TwoOutputKernels) {
    ForEachLevel([](const Level& level) {
        for (int n : Lengths()) {
            const auto a0 = SpecialMix<float>(n, 3 + n), b0 = SpecialMix<float>(n, 9 + n);
            const auto p0 = SpecialMix<float>(n, 13 + n), q0 = SpecialMix<float>(n, 17 + n);
            Guarded<float> a(a0), b(b0), p(p0, 2), q(q0, 3);
            const double wide = IsWide(level) ? 1.0 : 0.0;
            VecAddScaledToTwo(p.data(), q.data(), a.data(), n, 0.5f);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(Close(p[i], p0[i] + a0[i] * 0.5f, wide * FusedFloat(std::fabs(p0[i]) + std::fabs(a0[i]))));
                ASSERT_TRUE(Close(q[i], q0[i] + a0[i] * 0.5f, wide * FusedFloat(std::fabs(q0[i]) + std::fabs(a0[i]))));
            }
            VecAddProductToTwo(p.data(), q.data(), a.data(), b.data(), n);
            VecScaleToTwo(p.data(), q.data(), a.data(), n, -2.0f);
            for (int i = 0; i < n; ++i) ASSERT_TRUE(Close(p[i], a0[i] * -2.0f, 0.0) && Close(q[i], a0[i] * -2.0f, 0.0));
            VecMultiplyToTwo(p.data(), q.data(), a.data(), b.data(), n);
            for (int i = 0; i < n; ++i) ASSERT_TRUE(Close(p[i], a0[i] * b0[i], 0.0) && Close(q[i], a0[i] * b0[i], 0.0));
            ASSERT_TRUE(p.CanariesIntact() && q.CanariesIntact());
        }
    });
}

TEST(VectorElementwise, SplitSwapAndGeometric) {
    ForEachLevel([](const Level&) {
        for (int n : Lengths()) {
            const auto x0 = Noise<float>(n, 77 + n, -1e6, 1e6);
            Guarded<float> x(x0), frac(n);
            Guarded<int32_t> whole(n);
            VecSplitTruncate(whole.data(), frac.data(), x.data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(whole[i], int32_t(x0[i]));
                ASSERT_EQ(frac[i], x0[i] - float(int32_t(x0[i])));
            }
            const auto y0 = Noise<float>(n, 99 + n);
            Guarded<float> y(y0), x2(x0);
            VecSwap(x2.data(), y.data(), n);
            ASSERT_EQ(x2.values(), y0);
            ASSERT_EQ(y.values(), x0);
            VecSwap(y.data(), y.data(), n);
            ASSERT_EQ(y.values(), x0);

            Guarded<float> geo(n);
            VecMultiplyGeometric(geo.data(), x.data(), n, 0.999);
            double factor = 1.0;
            for (int i = 0; i < n; ++i, factor *= 0.999) ASSERT_EQ(geo[i], float(double(x0[i]) * factor));
            ASSERT_TRUE(x.CanariesIntact() && frac.CanariesIntact() && whole.CanariesIntact() && geo.CanariesIntact());
        }
    });
}

}  // namespace
