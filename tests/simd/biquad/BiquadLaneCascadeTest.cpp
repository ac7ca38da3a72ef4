#include <cstring>
#include <numbers>

#include "simd/biquad/YBiquadLaneCascade.h"
#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

YBiquad Section(double b0, double b1, double b2, double a0, double a1, double a2) {
    YBiquad s;
    const double c[5] = {b0 / a0, -a1 / a0, b1 / a0, -a2 / a0, b2 / a0};
    std::memcpy(s.coefficients, c, sizeof c);
    s.dirty = 1;
    return s;
}

// Low-passes and peaks as an equaliser has them; `variant` moves them, for
// a redesign in mid-stream.
std::vector<YBiquad> Filters(int count, int variant) {
    std::vector<YBiquad> s;
    for (int k = 0; k < count; ++k) {
        const double f = (k % 2 ? 300.0 * (k + 1) : 1800.0 + 1300.0 * k) * (1.0 + 0.15 * variant), rate = 48000;
        const double w = 2 * std::numbers::pi * f / rate, cw = std::cos(w), alpha = std::sin(w) / (2 * (0.6 + 0.1 * k));
        if (k % 2 == 0) {
            s.push_back(Section((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha));
        } else {
            const double A = std::pow(10.0, (k % 3 ? 6.0 : -9.0) / 40);
            s.push_back(Section(1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A));
        }
    }
    return s;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b, int n) {
    return std::memcmp(a.data(), b.data(), sizeof(float) * n) == 0;
}

bool SameBits(const BiquadState& a, const BiquadState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One block of x through the plain cascade calls (mono or stereo, histories
// in plain) and through the lane cascade: the same bits in every output and
// history, or where they differ.
testing::AssertionResult SameAsPlain(std::vector<YBiquad>& designs, std::vector<BiquadState> (&plain)[2], int count,
                                     int channels, const YBiquadLaneCascade& cascade, YBiquadLaneHistory& history,
                                     const std::vector<float> (&x)[2], int n) {
    std::vector<float> expected[2] = {std::vector<float>(n), std::vector<float>(n)};
    std::vector<float> got[2] = {std::vector<float>(n), std::vector<float>(n)};
    if (channels == 1)
        BiquadCascadeFloat(designs.data(), plain[0].data(), count, x[0].data(), expected[0].data(), n, false);
    else
        BiquadCascadeFloatStereo(designs.data(), plain[0].data(), plain[1].data(), count, x[0].data(), x[1].data(),
                                 expected[0].data(), expected[1].data(), n);
    const float* in[2] = {x[0].data(), x[1].data()};
    float* out[2] = {got[0].data(), got[1].data()};
    BiquadLaneCascadeFloat(&cascade, &history, in, out, n);
    BiquadState kept[2][YBiquadLaneCascade::kMaxSections];
    history.Read(kept[0], kept[1], count);
    for (int ch = 0; ch < channels; ++ch) {
        if (!SameBits(got[ch], expected[ch], n)) return testing::AssertionFailure() << "channel " << ch;
        for (int s = 0; s < count; ++s)
            if (!SameBits(kept[ch][s], plain[ch][s]))
                return testing::AssertionFailure() << "channel " << ch << " section " << s;
    }
    return testing::AssertionSuccess();
}

// What happens before a block of the script below.
enum class Change { None, Redesign, Recount, Reset, Load, Overload };

struct Step {
    int block;
    Change change;
};

// Odd and short blocks around the short form's and the chunks' bounds, a
// redesign with the same count, a new count, a reset, histories loaded from
// outside, and a block that overloads (a NaN and values past the limit).
const Step kScript[] = {
    {7, Change::None},    {32, Change::None},     {1, Change::None},  {33, Change::Redesign}, {128, Change::None},
    {9, Change::Recount}, {257, Change::None},    {3, Change::Reset}, {31, Change::None},     {600, Change::Load},
    {8, Change::None},    {64, Change::Overload}, {32, Change::None}, {5, Change::Recount},   {512, Change::None},
};

// The old cascade calls (mono or stereo) and the lane cascade over the same
// sections, every level: the same bits in every output and history.
TEST(BiquadLaneCascade, GivesThePlainCascadesBitsAtEveryLevel) {
    ForEachLevel([](const Level&) {
        for (int channels : {1, 2})
            for (int sections = 1; sections <= YBiquadLaneCascade::kMaxSections; ++sections) {
                SCOPED_TRACE(testing::Message() << sections << " sections, " << channels << " channels");
                int count = sections, variant = 0;
                std::vector<YBiquad> designs = Filters(count, variant);
                std::vector<BiquadState> plain[2] = {std::vector<BiquadState>(YBiquadLaneCascade::kMaxSections),
                                                     std::vector<BiquadState>(YBiquadLaneCascade::kMaxSections)};
                YBiquadLaneCascade cascade;
                YBiquadLaneHistory history;
                cascade.Prepare(designs.data(), count, channels);
                uint32_t seed = 11;
                for (const Step& step : kScript) {
                    SCOPED_TRACE(testing::Message() << "block of " << step.block);
                    const int n = step.block;
                    std::vector<float> x[2] = {Noise<float>(n, seed++), Noise<float>(n, seed++)};
                    switch (step.change) {
                        case Change::None: break;
                        case Change::Redesign:
                            designs = Filters(count, ++variant);
                            cascade.Prepare(designs.data(), count, channels);
                            break;
                        case Change::Recount: {
                            const int next = count > 6 ? count - 5 : count + 3;
                            // Sections dropped by a shorter cascade start silent if they come back.
                            for (int ch = 0; ch < 2; ++ch)
                                for (int s = next; s < YBiquadLaneCascade::kMaxSections; ++s)
                                    plain[ch][s] = BiquadState{};
                            count = next;
                            designs = Filters(count, variant);
                            cascade.Prepare(designs.data(), count, channels);
                            break;
                        }
                        case Change::Reset:
                            history.Reset();
                            for (auto& p : plain) p.assign(p.size(), BiquadState{});
                            break;
                        case Change::Load:
                            for (int ch = 0; ch < 2; ++ch)
                                for (int s = 0; s < count; ++s) {
                                    BiquadState& st = plain[ch][s];
                                    st = BiquadState{0.5 * st.y1 + 0.01 * s, -st.x1, 0.25 * st.y2, 0.125 - st.x2};
                                }
                            history.Write(plain[0].data(), plain[1].data(), count, channels);
                            break;
                        case Change::Overload:
                            for (auto& xs : x) {
                                xs[3] = std::numeric_limits<float>::quiet_NaN();
                                for (int i = 20; i < 40; ++i) xs[i] = 3e5f * float(std::sin(i * 0.7));
                            }
                            break;
                    }
                    ASSERT_TRUE(SameAsPlain(designs, plain, count, channels, cascade, history, x, n));
                }
            }
    });
}

// In place, and with no sections (a copy), as the plain calls; also for a
// block past the limits, whose run is redone limited from the same input,
// and for a stereo block with its channels' buffers swapped.
TEST(BiquadLaneCascade, RunsInPlaceAndCopiesWithoutSections) {
    struct Case {
        int channels;
        bool overload, swapped;
    };
    const Case cases[] = {{1, false, false}, {1, true, false}, {2, false, false},
                          {2, true, false},  {2, false, true}, {2, true, true}};
    ForEachLevel([&](const Level&) {
        for (const Case& c : cases)
            for (int count : {0, 2, 4, 10})
                for (int n : {5, 32, 300}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.channels << " channels, " << count << " sections, block of " << n
                                 << (c.overload ? ", overloaded" : "") << (c.swapped ? ", swapped" : ""));
                    const std::vector<YBiquad> designs = Filters(count, 0);
                    YBiquadLaneCascade cascade;
                    YBiquadLaneHistory outOfPlace, inPlace;
                    cascade.Prepare(designs.data(), count, c.channels);
                    std::vector<float> x[2], y[2], z[2];
                    for (int ch = 0; ch < 2; ++ch) {
                        x[ch] = Noise<float>(n, 5 + ch);
                        if (c.overload)
                            for (int i = 2; i < n; i += 3) x[ch][i] = 4e5f * float(std::sin(i * 0.7));
                        y[ch].assign(n, 0.0f), z[ch] = x[ch];
                    }
                    const float* in[2] = {x[0].data(), x[1].data()};
                    float* out[2] = {y[0].data(), y[1].data()};
                    // Swapped, each channel's output goes over the other's input.
                    const float* data[2] = {z[0].data(), z[1].data()};
                    float* to[2] = {z[c.swapped ? 1 : 0].data(), z[c.swapped ? 0 : 1].data()};
                    BiquadLaneCascadeFloat(&cascade, &outOfPlace, in, out, n);
                    BiquadLaneCascadeFloat(&cascade, &inPlace, data, to, n);
                    for (int ch = 0; ch < c.channels; ++ch) {
                        const std::vector<float>& got = z[c.swapped ? 1 - ch : ch];
                        EXPECT_TRUE(SameBits(y[ch], got, n)) << "channel " << ch;
                        if (count == 0) {
                            EXPECT_TRUE(SameBits(y[ch], x[ch], n)) << "channel " << ch;
                        }
                    }
                }
    });
}

// The lane layout of histories: what is written reads back, and a new
// section or channel count keeps what both layouts have.
TEST(BiquadLaneCascade, HistoriesKeepEverySectionAcrossLayouts) {
    const auto state = [](int ch, int s) { return BiquadState{1.0 + s + 100 * ch, -2.0 - s, 3.0 * s, 0.5 + ch}; };
    struct Case {
        int fromCount, fromChannels, toCount, toChannels;
    };
    const Case cases[] = {{12, 1, 12, 1}, {12, 1, 5, 1},  {3, 1, 12, 1}, {6, 2, 12, 2},
                          {12, 2, 7, 2},  {10, 1, 10, 2}, {10, 2, 4, 1}, {1, 2, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromCount << "x" << c.fromChannels << " to " << c.toCount << "x"
                                        << c.toChannels);
        BiquadState written[2][YBiquadLaneCascade::kMaxSections];
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < YBiquadLaneCascade::kMaxSections; ++s) written[ch][s] = state(ch, s);
        YBiquadLaneHistory history;
        history.Write(written[0], written[1], c.fromCount, c.fromChannels);
        BiquadState read[2][YBiquadLaneCascade::kMaxSections];
        history.Read(read[0], read[1], c.fromCount);
        for (int ch = 0; ch < c.fromChannels; ++ch)
            for (int s = 0; s < c.fromCount; ++s) EXPECT_TRUE(SameBits(read[ch][s], written[ch][s]));
        const std::vector<YBiquad> designs = Filters(c.toCount, 0);
        YBiquadLaneCascade cascade;
        cascade.Prepare(designs.data(), c.toCount, c.toChannels);
        history.Follow(cascade);
        EXPECT_TRUE(history.Follows(cascade));
        history.Read(read[0], read[1], c.toCount);
        for (int ch = 0; ch < c.toChannels; ++ch)
            for (int s = 0; s < c.toCount; ++s) {
                const bool kept = s < c.fromCount && ch < c.fromChannels;
                EXPECT_TRUE(SameBits(read[ch][s], kept ? written[ch][s] : BiquadState{}))
                    << "channel " << ch << " section " << s;
            }
    }
}

}  // namespace

// Bad samples (a NaN, infinities, a run past the limits) in blocks at the
// bounds of a single pass's straight run (one sample, a chunk and one either
// side), at every section count, then a clean block on what they left: the
// plain cascades' bits in every output and history.
TEST(BiquadLaneCascade, TakesBadSamplesAsThePlainCascadesAtTheChunkBounds) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Bad {
        const char* name;
        float value;
        bool run;  // a run of loud samples from the bad one on
    };
    const Bad bads[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), false},
                        {"+inf", inf, false},
                        {"-inf", -inf, false},
                        {"loud", 3e5f, true}};
    ForEachLevel([&](const Level&) {
        for (int channels : {1, 2})
            for (int count = 1; count <= YBiquadLaneCascade::kMaxSections; ++count)
                for (int n : {1, 255, 256, 257})
                    for (const Bad& bad : bads) {
                        SCOPED_TRACE(testing::Message() << count << " sections, " << channels << " channels, block of "
                                                        << n << ", " << bad.name);
                        std::vector<YBiquad> designs = Filters(count, 1);
                        std::vector<BiquadState> plain[2] = {std::vector<BiquadState>(count),
                                                             std::vector<BiquadState>(count)};
                        YBiquadLaneCascade cascade;
                        YBiquadLaneHistory history;
                        cascade.Prepare(designs.data(), count, channels);
                        for (int block = 0; block < 2; ++block) {
                            std::vector<float> x[2] = {Noise<float>(n, 3 + block), Noise<float>(n, 9 + block)};
                            if (block == 0)
                                for (int ch = 0; ch < 2; ++ch) {
                                    const int at = (n - 1) * (ch + 1) / 3;  // the last sample of a one-sample block
                                    x[ch][at] = bad.value;
                                    for (int i = at + 1; bad.run && i < n && i < at + 24; ++i)
                                        x[ch][i] = bad.value * float(std::sin(i * 0.7));
                                }
                            ASSERT_TRUE(SameAsPlain(designs, plain, count, channels, cascade, history, x, n))
                                << "block " << block;
                        }
                    }
    });
}
