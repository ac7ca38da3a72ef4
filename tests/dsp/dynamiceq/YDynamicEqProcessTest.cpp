// The dynamic equaliser's block processing: what static and dynamic items
// do to signals, channel handling, the output limits, and that the audio
// thread neither allocates nor misses a design.
#include "DynamicEqFixture.h"

#include "dsp/equalizer/YEqDynamicsRules.h"
#include "dsp/dynamiceq/EqShapeGraph.h"
#include "dsp/filters/YBiquadDesign.h"
#include "platform/CpuLevel.h"
#include "simd/kernels/KernelTable.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace {

using namespace lh::dsp;
using namespace lh::test;

constexpr double kRate = 48000.0;

// Runs `blocks` blocks of `frames`, each refilled by `fill` (block index).
template <class Fill>
void RunBlocks(YDynamicEq& eq, Planar& buffers, int32_t blocks, Fill&& fill) {
    for (int32_t b = 0; b < blocks; ++b) {
        fill(b);
        eq.ProcessBlock(buffers.In(), nullptr, buffers.Out(), int32_t(buffers.data[0].size()),
                        int32_t(buffers.data.size()));
    }
}

// The block form of the per-sample redesign gives what the section's own
// redesign gives, for every gain section type, with the amplitudes starting
// at an even and at an odd float position (the two-sample loads ask no
// double's alignment) and an odd tail.
TEST(DynamicEqProcess, BlockCoefficientsMatchTheSectionsRedesign) {
    alignas(8) const float stored[6] = {2.0f, 0.25f, 0.9f, 1.0f, 3.5f, 0.6f};
    constexpr int32_t n = 5;
    for (int32_t type : {kPeak, kPeakAnalog, kLowShelf, kHighShelf}) {
        for (int32_t offset : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " offset " << offset);
            const float* amplitudes = stored + offset;
            YBiquad section;
            section.Design(type, 3.0, 700.0, kRate, 1.3);
            double rows[5][n];
            double* c[5] = {rows[0], rows[1], rows[2], rows[3], rows[4]};
            YBiquad copy = section;
            EqGainSectionCoefficients(copy, amplitudes, c, n);
            for (int32_t i = 0; i < n; ++i) {
                section.DesignSecondOrder(amplitudes[i]);
                for (int32_t k = 0; k < 5; ++k)
                    EXPECT_NEAR(c[k][i], section.coefficients[k], 1e-12) << "sample " << i << " coefficient " << k;
            }
        }
    }
}

TEST(DynamicEqProcess, NoActiveBandCopiesInputBitForBit) {
    DynamicEqFixture f;
    f.Set(0, kTypePeak, 1000.0, 0.0);  // enabled, but neither gain nor depth
    f.Design();
    Planar in(2, 300), out(2, 300);
    for (int32_t i = 0; i < 300; ++i) {
        in.data[0][i] = float(i) * 1e-3f - 0.1f;
        in.data[1][i] = i == 7 ? 1e-38f : -float(i);  // a denormal passes too
    }
    f.eq.ProcessBlock(in.In(), nullptr, out.Out(), 300, 2);
    EXPECT_EQ(std::memcmp(in.data[0].data(), out.data[0].data(), 300 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(in.data[1].data(), out.data[1].data(), 300 * sizeof(float)), 0);
    // Also on channels a design takes on while they run, which fade in from
    // their input: -0, infinity and a denormal there pass as they are.
    Planar wide(4, 300), wideOut(4, 300);
    for (int32_t c = 0; c < 4; ++c) wide.data[size_t(c)] = in.data[size_t(c % 2)];
    wide.data[2][5] = -0.0f;
    wide.data[3][9] = std::numeric_limits<float>::infinity();
    f.eq.ProcessBlock(wide.In(), nullptr, wideOut.Out(), 300, 4);
    f.eq.SetFormat(4, kRate);
    f.Design();
    f.eq.ProcessBlock(wide.In(), nullptr, wideOut.Out(), 300, 4);
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(std::memcmp(wide.data[size_t(c)].data(), wideOut.data[size_t(c)].data(), 300 * sizeof(float)), 0)
            << c;
}

TEST(DynamicEqProcess, StaticPeakGainMatchesItsResponse) {
    for (double hz : {1000.0, 1300.0, 5000.0}) {
        SCOPED_TRACE(hz);
        DynamicEqFixture f;
        f.Set(0, kTypePeak, 1000.0, 6.0);
        f.Design();
        EqShapeGraph response(&f.eq, 0);
        response.Snapshot();
        const double expected = response.ResponseAt(std::log10(hz));
        Planar in(2, 48000), out(2, 48000);
        in.Sine(0, hz, 0.25, kRate);
        in.Sine(1, hz, 0.25, kRate);
        f.eq.ProcessBlock(in.In(), nullptr, out.Out(), 48000, 2);
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_NEAR(RmsDb(out.data[c], 24000) - RmsDb(in.data[c], 24000), expected, 0.01) << "channel " << c;
    }
}

// A loud sine in the band of a dynamic peak: its gain moves towards the
// depth but never past it, however large the compensation makes the
// working depth.
TEST(DynamicEqProcess, DynamicCutNeverPassesItsDepth) {
    for (int32_t mode : {kEqFilteredCompensated, kEqEntireSpectrum}) {
        SCOPED_TRACE(mode);
        DynamicEqFixture f;
        YDynamicEqBand& band = f.Set(0, kTypePeak, 1000.0, 0.0, -6.0);
        band.width = 0.2;  // a narrow band: compensation well above 1
        band.Dynamics.Mode = mode;
        band.CopyToApplied();
        f.eq.shownBand = 0;
        f.Design();
        Planar buffers(2, 480);
        double lowest = 0.0;
        int64_t at = 0;
        RunBlocks(f.eq, buffers, 100, [&](int32_t) {
            buffers.Sine(0, 1000.0, 1.0, kRate, at);
            buffers.Sine(1, 1000.0, 1.0, kRate, at);
            at += 480;
            lowest = std::min(lowest, double(f.eq.shownGain.load()));
        });
        EXPECT_GE(lowest, -6.0 - 1e-6);
        EXPECT_LT(lowest, -5.9);
        // The sine itself comes out about 6 dB down, never more.
        Planar in(2, 4800);
        in.Sine(0, 1000.0, 1.0, kRate, at);
        in.Sine(1, 1000.0, 1.0, kRate, at);
        Planar out(2, 4800);
        f.eq.ProcessBlock(in.In(), nullptr, out.Out(), 4800, 2);
        const double change = RmsDb(out.data[0], 0) - RmsDb(in.data[0], 0);
        EXPECT_GE(change, -6.05);
        EXPECT_LT(change, -5.0);
    }
}

// A linked stereo item runs both channels' detector lists and gain
// sections side by side; fed a signal on the left and its negation on the
// right (the same powers) it gives what the one-channel road gives, for any
// block size, and the right stays the left's exact negation.
TEST(DynamicEqProcess, LinkedStereoPairFollowsTheMonoRoad) {
    constexpr int32_t kFrames = 6000;
    std::vector<float> signal(kFrames);
    uint32_t seed = 7;
    for (int32_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
        signal[i] = float(0.6 * std::sin(0.05 * i) * (i % 2000 < 1000 ? 1.0 : 0.1) + 0.2 * noise);
    }
    // Two peaks; and dynamic shelves between peaks, whose items the pair
    // must not take for single peaking sections and whose detectors differ
    // from their neighbours' (each item hears through its own); and peaks
    // whose gains take the plain one pass (squared, thresholded) between
    // peaks whose gains need the steps (a level gain, a detector delay), so
    // that an item read with its neighbour's gain settings shows.
    struct Band {
        int32_t type;
        double hz, gain, depth, threshold;
        int32_t shape = kEqShapeLinear;
        double levelGain = 0.0, delay = 0.0;
    };
    const std::vector<std::vector<Band>> sets = {
        {{kTypePeak, 300.0, 2.0, -9.0, 0.0}, {kTypePeak, 2000.0, -3.0, 6.0, 0.05}},
        {{kTypePeak, 300.0, 2.0, -9.0, 0.0},
         {kTypeLowShelf, 150.0, 1.0, -6.0, 0.0},
         {kTypePeak, 2000.0, -3.0, 6.0, 0.05},
         {kTypeLowShelf, 900.0, -2.0, -4.0, 0.0},
         {kTypePeak, 5000.0, 0.0, -5.0, 0.0}},
        {{kTypePeak, 200.0, 1.0, -8.0, 0.02, kEqShapeSquared},
         {kTypePeak, 800.0, -2.0, 5.0, 0.0, kEqShapeLinear, 6.0},
         {kTypePeak, 2500.0, 0.0, -7.0, 0.1},
         {kTypePeak, 6000.0, 2.0, -4.0, 0.0, kEqShapeSquared, 0.0, 0.002}},
    };
    for (size_t set = 0; set < sets.size(); ++set) {
        const auto run = [&](int32_t channels, int32_t block) {
            DynamicEqFixture f(channels);
            for (size_t b = 0; b < sets[set].size(); ++b) {
                const Band& band = sets[set][b];
                YEqBandDynamics& dynamics = f.Set(int32_t(b), band.type, band.hz, band.gain, band.depth).Dynamics;
                dynamics.Threshold = band.threshold;
                dynamics.Shape = band.shape;
                dynamics.LevelGain = band.levelGain;
                dynamics.DetectorDelay = band.delay;
                dynamics.LinkChannels = 1.0;
            }
            f.Design();
            std::vector<std::vector<float>> out(channels, signal);
            if (channels > 1)
                for (float& v : out[1]) v = -v;
            for (int32_t at = 0; at < kFrames; at += block) {
                const int32_t n = std::min(block, kFrames - at);
                float* p[2] = {out[0].data() + at, channels > 1 ? out[1].data() + at : nullptr};
                f.eq.ProcessBlock(p, nullptr, p, n, channels);
            }
            return out;
        };
        const std::vector<float> mono = run(1, 256)[0];
        double peak = 0.0;
        for (float v : mono) peak = std::max(peak, double(std::fabs(v)));
        for (int32_t block : {1, 17, 32, 256, 1500}) {
            const auto stereo = run(2, block);
            for (int32_t i = 0; i < kFrames; ++i) {
                ASSERT_NEAR(stereo[0][i], mono[i], 1e-5 * peak)
                    << "set " << set << " block " << block << " sample " << i;
                ASSERT_EQ(stereo[1][i], -stereo[0][i]) << "set " << set << " block " << block << " sample " << i;
            }
        }
    }
}

// Every setting that sends a linked stereo item off its plainest road must
// reach it as it reaches the one-channel road: a saturated peak (also the
// last item, whose section could run without saturation), a gain shape, a
// transient share, a side chain, the input heard in place behind a static
// boost, a side chain asked for but not given, and one channel switched
// off (it passes untouched while the other follows). Fed a signal on the
// left and its negation on the right (the same powers), the working channel
// gives the one-channel output, the per-sample gain trace follows the
// one-channel trace also past the first chunk, and both channels keep the
// total the next design starts their sections from.
TEST(DynamicEqProcess, LinkedStereoSettingsFollowTheMonoRoad) {
    struct Case {
        const char* name;
        void (*make)(DynamicEqFixture&, bool stereo);
        float saturation;
        bool sideChain;  // a side chain signal is given
        int32_t off;     // the stereo channel switched off, or -1
    };
    const auto two = [](DynamicEqFixture& f, bool) {
        f.Set(0, kTypePeak, 300.0, 2.0, -9.0);
        f.Set(1, kTypePeak, 2000.0, -3.0, 6.0).Dynamics.Threshold = 0.05;
    };
    const auto one = [](DynamicEqFixture& f, bool) { f.Set(0, kTypePeak, 700.0, 1.0, -9.0); };
    const Case cases[] = {
        {"saturated pair", two, 0.3f, false, -1},
        {"saturated lone peak", one, 0.2f, false, -1},
        {"gain shape",
         [](DynamicEqFixture& f, bool) {
             YEqBandDynamics& d = f.Set(0, kTypePeak, 700.0, 1.0, -9.0).Dynamics;
             d.GainShapeEnabled = true;
             d.GainShapeScale = 0.5;
         },
         0.0f, false, -1},
        {"transient",
         [](DynamicEqFixture& f, bool) {
             YEqBandDynamics& d = f.Set(0, kTypePeak, 700.0, 1.0, -9.0).Dynamics;
             d.Transient = 0.5;
             d.Shape = kEqShapeLinear;  // the squared shape never takes the one pass with a transient share
         },
         0.0f, false, -1},
        {"side chain",
         [](DynamicEqFixture& f, bool) {
             f.Set(0, kTypePeak, 300.0, 2.0, -9.0).Dynamics.SideChain = true;
             f.Set(1, kTypePeak, 2000.0, -3.0, 6.0);
         },
         0.0f, true, -1},
        {"side chain not given",
         [](DynamicEqFixture& f, bool) { f.Set(0, kTypePeak, 700.0, 1.0, -9.0).Dynamics.SideChain = true; }, 0.0f,
         false, -1},
        {"input behind a boost",
         [](DynamicEqFixture& f, bool) {
             f.Set(0, kTypePeak, 700.0, 12.0);
             f.Set(1, kTypePeak, 700.0, 0.0, -9.0).Dynamics.InputMeasurement = true;
         },
         0.0f, false, -1},
        {"right off",
         [](DynamicEqFixture& f, bool stereo) {
             f.Set(0, kTypePeak, 700.0, 1.0, -9.0).flags[1] = stereo ? 0 : 1;
             f.eq.Band(0).CopyToApplied();
         },
         0.0f, false, 1},
        {"left off",
         [](DynamicEqFixture& f, bool stereo) {
             f.Set(0, kTypePeak, 700.0, 1.0, -9.0).flags[0] = stereo ? 0 : 1;
             f.eq.Band(0).CopyToApplied();
         },
         0.0f, false, 0},
    };
    constexpr int32_t kFrames = 5000, kStride = 2048, kItems = 2;
    std::vector<float> signal(kFrames), side(kFrames);
    uint32_t seed = 11;
    for (int32_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
        signal[i] = float(0.6 * std::sin(0.05 * i) * (i % 1600 < 800 ? 1.0 : 0.1) + 0.2 * noise);
        side[i] = float(0.8 * std::sin(0.011 * i) * (i % 2400 < 600 ? 1.0 : 0.02));
    }
    struct Run {
        std::vector<std::vector<float>> out;
        std::vector<std::vector<float>> trace;  // per item, the whole signal
        std::vector<std::vector<float>> last;   // per item, per channel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](int32_t channels, int32_t block, bool giveSide) {
            DynamicEqFixture f(channels);
            c.make(f, channels == 2);
            f.eq.saturation.store(c.saturation);
            const YDynamicEqDesign& d = f.Design();
            std::vector<float> trace(kItems * kStride);
            f.eq.gainTrace = trace.data();
            f.eq.gainTraceStride = kStride;
            Run r{std::vector<std::vector<float>>(channels, signal),
                  std::vector<std::vector<float>>(d.itemCount, std::vector<float>(kFrames)),
                  {}};
            std::vector<std::vector<float>> sides(channels, side);
            if (channels > 1) {
                for (float& v : r.out[1]) v = -v;
                for (float& v : sides[1]) v = -v;
            }
            for (int32_t at = 0; at < kFrames; at += block) {
                const int32_t n = std::min(block, kFrames - at);
                float* p[2] = {r.out[0].data() + at, channels > 1 ? r.out[1].data() + at : nullptr};
                const float* s[2] = {sides[0].data() + at, channels > 1 ? sides[1].data() + at : nullptr};
                f.eq.ProcessBlock(p, giveSide ? s : nullptr, p, n, channels);
                for (int32_t i = 0; i < d.itemCount; ++i)
                    std::copy_n(trace.data() + i * kStride, n, r.trace[i].data() + at);
            }
            for (int32_t i = 0; i < d.itemCount; ++i) {
                r.last.emplace_back();
                for (int32_t ch = 0; ch < channels; ++ch) r.last.back().push_back(d.LastGain(i, ch));
            }
            return r;
        };
        const int32_t on = c.off == 0 ? 1 : 0;
        const float sign = on == 0 ? 1.0f : -1.0f;
        for (int32_t block : {17, 256, 1500}) {
            SCOPED_TRACE(testing::Message() << "blocks of " << block);
            // The totals kept are the blocks' extremes: the same blocks.
            const Run mono = run(1, block, c.sideChain);
            double peak = 0.0, moved = 0.0;
            for (int32_t i = 0; i < kFrames; ++i) {
                peak = std::max(peak, double(std::fabs(mono.out[0][i])));
                moved = std::max(moved, double(std::fabs(mono.out[0][i] - signal[i])));
            }
            ASSERT_GT(moved, 1e-3) << "the bands must act";
            if (c.sideChain) {
                ASSERT_NE(run(1, block, false).out[0], mono.out[0]) << "the side chain must be heard";
            }
            const Run stereo = run(2, block, c.sideChain);
            for (int32_t i = 0; i < kFrames; ++i) {
                ASSERT_NEAR(stereo.out[on][i], sign * mono.out[0][i], 1e-5 * peak) << "sample " << i;
                if (c.off >= 0) {
                    ASSERT_EQ(stereo.out[c.off][i], c.off == 0 ? signal[i] : -signal[i]) << "sample " << i;
                } else {
                    ASSERT_EQ(stereo.out[1][i], -stereo.out[0][i]) << "sample " << i;
                }
            }
            ASSERT_EQ(stereo.trace.size(), mono.trace.size());
            for (size_t item = 0; item < mono.trace.size(); ++item) {
                for (int32_t i = 0; i < kFrames; ++i)
                    ASSERT_NEAR(stereo.trace[item][i], mono.trace[item][i], 1e-3) << "item " << item << " sample " << i;
                EXPECT_EQ(stereo.last[item][1], stereo.last[item][0]) << "item " << item;
                EXPECT_NEAR(stereo.last[item][0], mono.last[item][0], 1e-3) << "item " << item;
            }
        }
    }
}

// The band the display follows takes its gains step by step (its level
// and gain are shown); every other band takes them in one pass (on a
// linked pair whose bands all take it, the design's one loop of plain
// pairs). Both roads must sound the same to the bit and leave the same
// totals for the next design and block peaks in the detectors, for the shapes the one pass serves (and
// the logarithmic one, which both take step by step), with and without a
// threshold, cutting and boosting, on one channel, a linked pair and
// unlinked channels; the second band hears the first's output.
TEST(DynamicEqProcess, TheShownBandSoundsAsAnyOther) {
    struct Case {
        int32_t shape;
        double threshold, depth, link;
        int32_t channels;
        int32_t block = 37;
    };
    // The last rows: a linked pair in blocks of one sample, of a chunk and
    // one, and in one block of three chunks.
    const Case cases[] = {
        {kEqShapeLinear, 0.0, -9.0, 1.0, 2},       {kEqShapeLinear, 0.05, 6.0, 1.0, 2},
        {kEqShapeSquared, 0.0, 6.0, 1.0, 2},       {kEqShapeSquared, 0.1, -9.0, 1.0, 2},
        {kEqShapeLogarithmic, 0.1, -6.0, 1.0, 2},  {kEqShapeLinear, 0.05, -9.0, 1.0, 1},
        {kEqShapeSquared, 0.0, 6.0, 0.0, 2},       {kEqShapeLinear, 0.05, -9.0, 0.5, 2},
        {kEqShapeLinear, 0.05, -9.0, 1.0, 2, 1},   {kEqShapeSquared, 0.1, 6.0, 1.0, 2, 1025},
        {kEqShapeLinear, 0.0, -9.0, 1.0, 2, 4096},
    };
    constexpr int32_t kFrames = 3000;
    std::vector<float> signal(kFrames);
    uint32_t seed = 3;
    for (int32_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        signal[i] = float(0.5 * std::sin(0.03 * i) * (i % 1000 < 500 ? 1.0 : 0.05) +
                          0.3 * (double(seed >> 8) / double(1u << 24) - 0.5));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " threshold " << c.threshold << " depth " << c.depth
                                        << " link " << c.link << " channels " << c.channels << " blocks of "
                                        << c.block);
        const auto run = [&](int32_t shown) {
            DynamicEqFixture f(c.channels);
            for (int32_t b = 0; b < 2; ++b) {
                YDynamicEqBand& band = f.Set(b, kTypePeak, b == 0 ? 400.0 : 2500.0, b == 0 ? 1.0 : -2.0, c.depth);
                band.Dynamics.Shape = c.shape;
                band.Dynamics.Threshold = c.threshold;
                band.Dynamics.LinkChannels = c.link;
                band.CopyToApplied();
            }
            f.eq.shownBand = shown;
            const YDynamicEqDesign& d = f.Design();
            std::vector<std::vector<float>> out(c.channels, signal);
            if (c.channels > 1)
                for (int32_t i = 0; i < kFrames; ++i) out[1][i] = 0.7f * signal[(i + 100) % kFrames];
            // Each item's detectors' block peaks after every block.
            std::vector<std::vector<float>> peaks(d.itemCount);
            for (int32_t at = 0; at < kFrames; at += c.block) {
                const int32_t n = std::min(c.block, kFrames - at);
                float* p[2] = {out[0].data() + at, c.channels > 1 ? out[1].data() + at : nullptr};
                f.eq.ProcessBlock(p, nullptr, p, n, c.channels);
                for (int32_t i = 0; i < d.itemCount; ++i)
                    for (int32_t ch = 0; ch < c.channels; ++ch)
                        peaks[i].push_back(static_cast<float>(d.states[ch]->items[i]->detector.blockPeak));
            }
            // The totals each item's channels end with, after the output,
            // then the peaks.
            for (int32_t i = 0; i < d.itemCount; ++i) {
                out.emplace_back();
                for (int32_t ch = 0; ch < c.channels; ++ch) out.back().push_back(d.LastGain(i, ch));
            }
            out.insert(out.end(), peaks.begin(), peaks.end());
            return out;
        };
        const auto plain = run(-1);
        ASSERT_EQ(plain.size(), size_t(c.channels + 4));
        for (int32_t shown : {0, 1}) {
            const auto followed = run(shown);
            ASSERT_EQ(followed.size(), plain.size());
            for (size_t row = 0; row < plain.size(); ++row)
                for (size_t i = 0; i < plain[row].size(); ++i)
                    ASSERT_EQ(std::memcmp(&followed[row][i], &plain[row][i], sizeof(float)), 0)
                        << "shown band " << shown << (row < size_t(c.channels) ? " channel " : " total or peak row ")
                        << row << " at " << i;
        }
        for (size_t row = c.channels; row < size_t(c.channels + 2); ++row)
            for (float total : plain[row]) EXPECT_NE(total, 0.0f) << "the totals must be kept";
        for (size_t row = c.channels + 2; row < plain.size(); ++row)
            EXPECT_GT(*std::max_element(plain[row].begin(), plain[row].end()), 0.0f) << "the peaks must be kept";
        double moved = 0.0;
        for (int32_t i = 0; i < kFrames; ++i) moved = std::max(moved, double(std::fabs(plain[0][i] - signal[i])));
        EXPECT_GT(moved, 1e-3) << "the bands must act";
    }
}

TEST(DynamicEqProcess, QuietSignalLeavesADynamicBandAlone) {
    DynamicEqFixture f(1);
    YDynamicEqBand& band = f.Set(0, kTypePeak, 1000.0, 0.0, -6.0);
    band.Dynamics.Threshold = 0.5;
    f.Design();
    Planar in(1, 9600), out(1, 9600);
    in.Sine(0, 1000.0, 0.05, kRate);
    f.eq.ProcessBlock(in.In(), nullptr, out.Out(), 9600, 1);
    EXPECT_NEAR(RmsDb(out.data[0], 4800), RmsDb(in.data[0], 4800), 0.01);
}

TEST(DynamicEqProcess, InPlaceWithInputMeasurementHearsTheDryInput) {
    auto make = [](DynamicEqFixture& f) {
        f.Set(0, kTypePeak, 1000.0, 12.0);  // a boost the detector must not hear
        YDynamicEqBand& dynamic = f.Set(1, kTypePeak, 1000.0, 0.0, -6.0);
        dynamic.Dynamics.InputMeasurement = true;
        f.Design();
    };
    DynamicEqFixture apart, inPlace;
    make(apart);
    make(inPlace);
    Planar in(2, 2048), out(2, 2048), same(2, 2048);
    for (int32_t c = 0; c < 2; ++c) {
        in.Sine(c, 1000.0, 0.5, kRate);
        same.data[c] = in.data[c];
    }
    for (int32_t round = 0; round < 3; ++round) {
        apart.eq.ProcessBlock(in.In(), nullptr, out.Out(), 2048, 2);
        inPlace.eq.ProcessBlock(same.In(), nullptr, same.Out(), 2048, 2);
        for (int32_t c = 0; c < 2; ++c) {
            ASSERT_EQ(out.data[c], same.data[c]) << "round " << round;
            same.data[c] = in.data[c];
        }
    }
}

// Out of place (input and output apart) every road must give the bits it
// gives in place and leave the input as it was: linked peaks (the first
// fused with the next one's detector), a lone dynamic item, a static item
// first, unlinked channels, a listened detector; blocks past the chunk
// length too.
TEST(DynamicEqProcess, OutOfPlaceGivesTheInPlaceBitsOnEveryRoad) {
    struct Case {
        const char* name;
        void (*make)(DynamicEqFixture&);
    };
    const Case cases[] = {
        {"linked peaks",
         [](DynamicEqFixture& f) {
             f.Set(0, kTypePeak, 300.0, 2.0, -9.0);
             f.Set(1, kTypePeak, 1200.0, -1.0, -6.0);
             f.Set(2, kTypePeak, 5000.0, 0.0, 6.0);
         }},
        {"one dynamic", [](DynamicEqFixture& f) { f.Set(0, kTypePeak, 800.0, 0.0, -9.0); }},
        {"static first",
         [](DynamicEqFixture& f) {
             f.Set(0, kTypeLowShelf, 200.0, 4.0);
             f.Set(1, kTypePeak, 1200.0, 0.0, -6.0);
             f.Set(2, kTypePeak, 5000.0, 0.0, -6.0);
         }},
        {"unlinked",
         [](DynamicEqFixture& f) {
             for (int32_t b = 0; b < 2; ++b) {
                 YDynamicEqBand& band = f.Set(b, kTypePeak, b == 0 ? 500.0 : 3000.0, 0.0, -9.0);
                 band.Dynamics.LinkChannels = 0.0;
                 band.CopyToApplied();
             }
         }},
        {"listened",
         [](DynamicEqFixture& f) {
             f.Set(0, kTypePeak, 300.0, 2.0, -9.0);
             f.Set(1, kTypePeak, 1200.0, -1.0, -6.0);
             f.eq.detectorListenBand = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicEqFixture apart, inPlace;
        c.make(apart);
        c.make(inPlace);
        apart.Design();
        inPlace.Design();
        for (int32_t frames : {37, 256, 1100}) {
            Planar in(2, frames), out(2, frames), same(2, frames);
            for (int32_t ch = 0; ch < 2; ++ch) {
                in.Sine(ch, 700.0 + 900.0 * ch, 0.6, kRate);
                for (int32_t i = 0; i < frames; ++i) in.data[ch][i] += 0.2f * float(std::sin(0.37 * i * (ch + 1)));
                same.data[ch] = in.data[ch];
                std::fill(out.data[ch].begin(), out.data[ch].end(), 3.0f);
            }
            const Planar kept = in;
            apart.eq.ProcessBlock(in.In(), nullptr, out.Out(), frames, 2);
            inPlace.eq.ProcessBlock(same.In(), nullptr, same.Out(), frames, 2);
            for (int32_t ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(in.data[ch], kept.data[ch]) << "the input changed, " << frames << " frames";
                for (int32_t i = 0; i < frames; ++i)
                    ASSERT_EQ(std::memcmp(&out.data[ch][i], &same.data[ch][i], sizeof(float)), 0)
                        << frames << " frames, channel " << ch << " sample " << i;
            }
        }
    }
}

TEST(DynamicEqProcess, ChannelEnablesAndLinking) {
    // R off: channel 1 passes untouched, linked or not.
    for (double link : {1.0, 0.0}) {
        SCOPED_TRACE(link);
        DynamicEqFixture f;
        YDynamicEqBand& band = f.Set(0, kTypePeak, 1000.0, 6.0, -3.0);
        band.flags[1] = 0;
        band.Dynamics.LinkChannels = link;
        f.Design();
        Planar in(2, 4096), out(2, 4096);
        in.Sine(0, 1000.0, 0.5, kRate);
        in.Sine(1, 1000.0, 0.5, kRate);
        f.eq.ProcessBlock(in.In(), nullptr, out.Out(), 4096, 2);
        EXPECT_EQ(in.data[1], out.data[1]);
        EXPECT_NE(in.data[0], out.data[0]);
    }
    // A loud left and a quiet right: unlinked, the right keeps its level;
    // fully linked, it is cut as much as the left.
    for (double link : {0.0, 1.0}) {
        SCOPED_TRACE(link);
        DynamicEqFixture f;
        YDynamicEqBand& band = f.Set(0, kTypePeak, 1000.0, 0.0, -6.0);
        band.Dynamics.LinkChannels = link;
        band.Dynamics.Mode = kEqFiltered;
        band.Dynamics.Shape = kEqShapeLinear;  // power: the quiet side's own level is negligible
        f.Design();
        Planar buffers(2, 9600);
        int64_t at = 0;
        RunBlocks(f.eq, buffers, 10, [&](int32_t) {
            buffers.Sine(0, 1000.0, 1.0, kRate, at);
            buffers.Sine(1, 1000.0, 0.01, kRate, at);
            at += 9600;
        });
        Planar in(2, 9600), out(2, 9600);
        in.Sine(0, 1000.0, 1.0, kRate, at);
        in.Sine(1, 1000.0, 0.01, kRate, at);
        f.eq.ProcessBlock(in.In(), nullptr, out.Out(), 9600, 2);
        const double left = RmsDb(out.data[0], 0) - RmsDb(in.data[0], 0);
        const double right = RmsDb(out.data[1], 0) - RmsDb(in.data[1], 0);
        EXPECT_LT(left, -1.0);
        EXPECT_NEAR(right, link == 0.0 ? 0.0 : left, 0.05);
    }
}

TEST(DynamicEqProcess, OutputsStayFiniteBoundedAndNormal) {
    DynamicEqFixture f;
    f.Set(0, kTypePeak, 1000.0, 24.0);
    f.Set(1, kTypePeak, 100.0, 0.0, -12.0);
    f.Set(2, kTypeLowShelf, 300.0, 0.0, 6.0).Dynamics.Transient = 0.5;
    f.Design();
    Planar buffers(2, 512);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RunBlocks(f.eq, buffers, 12, [&](int32_t b) {
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < 512; ++i) {
                buffers.data[c][i] = b < 3 ? 1e6f : b == 3 && i == 100 ? nan : b < 8 ? 1e-3f : 0.0f;
            }
        }
    });
    // After 1e6, a NaN and silence the outputs are plain numbers again.
    RunBlocks(f.eq, buffers, 1, [&](int32_t) {
        for (int32_t c = 0; c < 2; ++c) buffers.Sine(c, 1000.0, 0.1, kRate);
    });
    for (int32_t c = 0; c < 2; ++c) {
        for (float v : buffers.data[c]) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_LE(std::fabs(v), 100000.0f);
            ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN);
        }
        EXPECT_GT(RmsDb(buffers.data[c], 0), -40.0);
    }
    Planar huge(2, 256);
    for (auto& ch : huge.data) std::fill(ch.begin(), ch.end(), 1e6f);
    f.eq.ProcessBlock(huge.In(), nullptr, huge.Out(), 256, 2);
    for (float v : huge.data[0]) ASSERT_LE(std::fabs(v), 100000.0f);
    for (float v : huge.data[0]) ASSERT_FALSE(std::isnan(v));
}

// A broken value as the last sample of a block stays in the memories of
// the sections that heard it; the next block must start from clean ones
// rather than from a NaN (which the output limit turns into a -100000
// click), on either channel, on a lone peak and on a peak whose output the
// next band's detector hears as it is made, at every processor level. A
// band entering the design at the next block starts from what the items
// heard last: never from a broken value, which its memories would keep.
TEST(DynamicEqProcess, ABrokenLastSampleLeavesTheNextBlockClean) {
    struct Case {
        const char* name;
        float value;
        int32_t channel, bands;
        bool entersAfter = false;  // the bands enter at the next block
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"NaN, lone peak", std::numeric_limits<float>::quiet_NaN(), 0, 1},
        {"+inf, lone peak", inf, 1, 1},
        {"-inf, peak heard by the next", -inf, 0, 2},
        {"NaN, peak heard by the next", std::numeric_limits<float>::quiet_NaN(), 1, 2},
        {"NaN, a peak entering after it", std::numeric_limits<float>::quiet_NaN(), 0, 1, true},
        {"+inf, two peaks entering after it", inf, 1, 2, true},
    };
    constexpr int32_t kBlock = 32;
    for (int32_t level : {kCpuLevelSse2, kCpuLevelAvx2, kCpuLevelAvx512}) {
        if (ForceKernelLevelForTesting(level) != level) continue;  // beyond this machine
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", level " << level);
            DynamicEqFixture f;
            const auto setBands = [&] {
                f.Set(0, kTypePeak, 800.0, 2.0, -9.0);
                if (c.bands > 1) f.Set(1, kTypePeak, 3000.0, -1.0, -6.0);
                f.Design();
            };
            if (c.entersAfter) {
                f.Design();
            } else {
                setBands();
            }
            Planar buffers(2, kBlock);
            uint32_t seed = 5;
            const auto noise = [&] {
                for (auto& channel : buffers.data)
                    for (float& v : channel) {
                        seed = seed * 1664525u + 1013904223u;
                        v = 0.6f * (float(seed >> 8) / float(1u << 24) - 0.5f);
                    }
            };
            RunBlocks(f.eq, buffers, 6, [&](int32_t b) {
                noise();
                if (b == 5) buffers.data[c.channel][kBlock - 1] = c.value;
            });
            if (c.entersAfter) setBands();
            RunBlocks(f.eq, buffers, 2, [&](int32_t) { noise(); });
            for (const auto& channel : buffers.data)
                for (float v : channel) ASSERT_LT(std::fabs(v), 10.0f);
        }
    }
    ForceKernelLevelForTesting(-1);
}

// A cut switched off fades out where no band runs, where the equaliser
// would copy its input. A broken sample while it fades reaches the fading
// cut's memories, and its output for the rest of the block: that output
// must be cleaned as a running cut's is, not passed on. Either cut, NaN
// and infinity.
TEST(DynamicEqProcess, ABrokenSampleWhileACutFadesOutIsNotPassedOn) {
    struct Case {
        const char* name;
        bool lowCut;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"the low-pass cut, NaN", true, std::numeric_limits<float>::quiet_NaN()},
        {"the high-pass cut, +inf", false, inf},
        {"the low-pass cut, -inf", true, -inf},
    };
    constexpr int32_t kBlock = 256;
    for (const Case& c : cases) {
        DynamicEqFixture f;
        const auto cut = [&](bool on) {
            (c.lowCut ? f.eq.lowPassF : f.eq.highPassF) =
                std::log10(on ? (c.lowCut ? 3000.0 : 400.0) : (c.lowCut ? 20000.0 : 20.0));
            (c.lowCut ? f.eq.lowPassType : f.eq.highPassType) = 4;
            f.eq.DesignFilters();
        };
        cut(true);
        Planar a(2, kBlock);
        const auto fill = [&](int32_t b) {
            for (int32_t ch = 0; ch < 2; ++ch) a.Sine(ch, 220.0, 0.25, kRate, int64_t(b) * kBlock);
        };
        RunBlocks(f.eq, a, 4, fill);
        cut(false);
        RunBlocks(f.eq, a, 1, [&](int32_t) {
            fill(4);
            a.data[0][10] = c.value;
        });
        for (const auto& channel : a.data)
            for (float v : channel) ASSERT_TRUE(std::isfinite(v)) << c.name;
    }
}

// A link grid entry of 1e15 is a plain stored number, yet its square
// weights a loud side's power past the float range; with no window and no
// hold the detector meets an infinite level and starts anew. It must keep the attack and release its
// design loaded, so that it goes on attacking and releasing once the level
// is finite again.
TEST(DynamicEqProcess, ADetectorStartedAnewAfterAnOverflowKeepsItsTimes) {
    for (double release : {0.0, 0.1}) {  // automatic (recomputed) and fixed release
        SCOPED_TRACE(release);
        DynamicEqFixture f;
        YDynamicEqBand& band = f.Set(0, kTypePeak, 1000.0, 0.0, -6.0);
        band.Dynamics.Attack = 0.01;
        band.Dynamics.Release = release;
        band.Dynamics.RMSLength = band.Dynamics.PeakHold = 0.0;
        band.Dynamics.LinkChannels = 1.0;
        band.Dynamics.LinkGridEnabled = true;
        band.Dynamics.LinkGrid.At(0, 1) = band.Dynamics.LinkGrid.At(1, 0) = 1e15f;
        const YDynamicEqDesign& d = f.Design();
        Planar buffers(2, 512);
        int64_t at = 0;
        RunBlocks(f.eq, buffers, 4, [&](int32_t b) {
            for (int32_t c = 0; c < 2; ++c) buffers.Sine(c, 1000.0, b == 1 ? 1e5 : 1e-6, kRate, at);
            at += 512;
        });
        ASSERT_EQ(&d, f.eq.GetLatestDesign());
        const YDynamicsProcessor& processor = *d.items[0]->processor;
        for (int32_t c = 0; c < 2; ++c) {
            const YDetectorState& detector = d.states[c]->items[0]->detector;
            EXPECT_TRUE(std::isfinite(detector.level)) << c;
            EXPECT_EQ(detector.attackCoefficient, processor.GetDetector().attackCoefficient) << c;
            EXPECT_GT(detector.releaseCoefficient, 0.0) << c;
            if (release > 0.0) {
                EXPECT_EQ(detector.releaseCoefficient, processor.GetDetector().fixedReleaseCoefficient) << c;
            }
        }
    }
}

// Every kind of item the design can make, with its per-block work.
void MakeBusy(DynamicEqFixture& f) {
    f.Set(0, kTypePeak, 200.0, 3.0, -6.0).harmonicDecay = 0.7;
    YDynamicEqBand& linked = f.Set(1, kTypeLowShelfHO, 300.0, -2.0, 6.0);
    linked.Dynamics.LinkGridEnabled = true;
    linked.Dynamics.DetectorDelay = 0.005;
    linked.Dynamics.Transient = 0.3;
    YDynamicEqBand& shaped = f.Set(2, kTypeLowSlope, 1000.0, 2.0, -4.0);
    shaped.Dynamics.GainShapeEnabled = true;
    shaped.Dynamics.GainShapeScale = 0.5;
    shaped.Dynamics.BandPassEnabled = true;
    shaped.Dynamics.HighPass = 2.5;
    shaped.Dynamics.InputMeasurement = true;
    shaped.Dynamics.Shape = kEqShapeLogarithmic;
    shaped.Dynamics.Threshold = 0.1;
    f.Set(3, kTypeBandShelfHO, 3000.0, 4.0, -6.0).Dynamics.LinkChannels = 0.3;
    f.Set(4, kTypeLowPass, 12000.0, 0.0);
}

TEST(DynamicEqProcess, AudioThreadAllocatesNothingAlsoAfterARedesign) {
    for (double rate : {22050.0, 44100.0, 96000.0, 384000.0}) {
        for (int32_t frames : {1, 7, 1024, 1025, 8192}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, " << frames);
            DynamicEqFixture f(2, rate);
            MakeBusy(f);
            f.eq.saturation.store(0.1f);
            f.Design();
            Planar buffers(2, frames), side(2, frames);
            buffers.Sine(0, 440.0, 0.8, rate);
            buffers.Sine(1, 3000.0, 0.8, rate);
            f.eq.ProcessBlock(buffers.In(), side.In(), buffers.Out(), frames, 2);
            // A change designed off the audio thread; the next block takes it.
            // Then the low-pass cut turned on and a pass band off, and both
            // back, each crossfading.
            f.eq.Band(0).gain = -9.0;
            f.eq.Band(0).CopyToApplied();
            f.eq.Band(3).Dynamics.LinkChannels = 0.9;
            f.eq.DesignFilters();
            f.eq.ResetDynamics();
            for (int32_t change = 0; change < 3; ++change) {
                if (change > 0) {
                    f.eq.lowPassF = std::log10(change == 1 ? 5000.0 : 20000.0);
                    f.eq.Band(4).enabled = change == 1 ? 0 : 1;
                    f.eq.DesignFilters();
                }
                AllocationCounter counter;
                for (int32_t b = 0; b < 3; ++b) f.eq.ProcessBlock(buffers.In(), side.In(), buffers.Out(), frames, 2);
                EXPECT_EQ(counter.Count(), 0) << change;
            }
            // A dynamic band made a pass band and back, taking its fading
            // copy back, with an unlinked one (each channel's own copy), and
            // a pass band switched off and back as a peak behind its copy;
            // then a channel dropped while the host passes it,
            // fading out on the design before, taken on again and dropped
            // once more while that fade runs, and another design meanwhile;
            // then passed by, restarting, and passed by and reset; then two
            // dropped to one, three taken on and one dropped, the drop
            // moving over to the design with three.
            for (int32_t change = 0; change < 12; ++change) {
                if (change < 2) {
                    f.eq.Band(0).type = f.eq.Band(3).type = change == 0 ? kTypeLowPass : kTypePeak;
                    f.eq.Band(0).CopyToApplied();
                    f.eq.Band(3).CopyToApplied();
                    f.eq.Band(4).enabled = change;
                    f.eq.Band(4).type = kTypePeak;
                    f.eq.Band(4).gain = 3.0;
                    f.eq.Band(4).CopyToApplied();
                }
                if (change >= 2 && change < 5) f.eq.SetFormat(change == 3 ? 2 : 1, rate);
                if (change == 5) f.eq.Band(2).gain = 2.5;
                if (change == 5) f.eq.Band(2).CopyToApplied();
                if (change == 6 || change == 7) f.eq.MarkPassedBy();
                if (change == 7) f.eq.ResetDynamics();
                if (change >= 8) f.eq.SetFormat(change == 8 ? 2 : change == 10 ? 3 : 1, rate);
                if (change < 6 || change >= 8) f.eq.DesignFilters();
                AllocationCounter counter;
                f.eq.ProcessBlock(buffers.In(), side.In(), buffers.Out(), frames, 2);
                EXPECT_EQ(counter.Count(), 0) << "type, channels " << change;
            }
            // A dynamic slope band switched off and on, and the dynamic
            // shelf (its own gains per channel) made a peak and back, each
            // fading its old item out as a copy and its new one in.
            for (int32_t change = 0; change < 4; ++change) {
                f.eq.Band(2).enabled = change % 2 == 0 ? 0 : 1;
                f.eq.Band(1).type = change < 2 ? kTypePeak : kTypeLowShelfHO;
                f.eq.Band(1).CopyToApplied();
                f.eq.DesignFilters();
                AllocationCounter counter;
                for (int32_t b = 0; b < 2; ++b) f.eq.ProcessBlock(buffers.In(), side.In(), buffers.Out(), frames, 2);
                EXPECT_EQ(counter.Count(), 0) << "switched, retyped " << change;
            }
            // A band heard alone, the solo moved to another band, moved
            // back while that crossing runs, and ended; then the listening
            // filter heard and left: each crossing over on copies of the
            // items it leaves.
            for (int32_t change = 0; change < 6; ++change) {
                f.eq.autoListenEnabled = change < 3 ? 1 : 0;
                f.eq.currentBand = change == 1 ? 3 : change < 3 ? 0 : -1;
                f.eq.listenMode = change == 4 ? 1 : 0;
                f.eq.DesignFilters();
                AllocationCounter counter;
                f.eq.ProcessBlock(buffers.In(), side.In(), buffers.Out(), frames, 2);
                EXPECT_EQ(counter.Count(), 0) << "solo " << change;
            }
            EXPECT_NEAR(f.eq.GetLatestDesign()->items[0]->gain, -9.0, 1e-12);
            // `channels` walked through `layouts`, band 0 given `gains` in
            // turn (the last held) as the layout changes.
            const auto walk = [&](int32_t channels, const std::vector<int32_t>& layouts,
                                  const std::vector<double>& gains, const char* what) {
                DynamicEqFixture g(channels, rate);
                MakeBusy(g);
                g.Design();
                Planar host(channels, frames);
                for (int32_t c = 0; c < channels; ++c) host.Sine(c, 440.0, 0.8, rate);
                g.eq.ProcessBlock(host.In(), nullptr, host.Out(), frames, channels);
                for (size_t change = 0; change < layouts.size(); ++change) {
                    if (change < gains.size()) g.eq.Band(0).gain = gains[change];
                    g.eq.Band(0).CopyToApplied();
                    g.eq.SetFormat(layouts[change], rate);
                    g.eq.DesignFilters();
                    AllocationCounter counter;
                    g.eq.ProcessBlock(host.In(), nullptr, host.Out(), frames, channels);
                    EXPECT_EQ(counter.Count(), 0) << what << " " << change;
                }
            };
            // Three channels dropped to two as a band's gain moves, taken on
            // again and dropped once more before they fade in, so that the
            // first design runs within the one fading them out, then taken
            // on and dropped again while it does.
            walk(3, {2, 3, 2, 3, 2}, {-4.0}, "dropped again");
            // Four channels through layouts of three, two and four, a band's
            // gain changed at each, so that designs that sound otherwise
            // run within one another and channels they faded out are taken
            // on again.
            walk(4, {3, 2, 4, 3, 4, 2}, {-4.0, -6.0, -4.0, -6.0, -4.0, -6.0}, "layout");
        }
    }
}

// The same design taken anew mid-stream sounds as if nothing happened:
// every item takes its own memories and detectors back (a transient
// detector's windows too), found by band and harmonic, also the harmonics
// of one band (which share its type and so could take each other's) and
// the last band's last harmonic, at the ends of what the designs can hold.
TEST(DynamicEqProcess, ARedesignKeepsTheRunningState) {
    struct Row {
        const char* name;
        int32_t bands;
        void (*set)(DynamicEqFixture&);
        int32_t lastBand, lastHarmonic;  // of the design's last item
    };
    const Row rows[] = {
        {"a dynamic peak and a shelf", 5,
         [](DynamicEqFixture& f) {
             f.Set(0, kTypePeak, 1000.0, 6.0, -6.0);
             f.Set(1, kTypeLowShelf, 200.0, -3.0);
         },
         1, 0},
        {"a dynamic peak with harmonics", 5,
         [](DynamicEqFixture& f) {
             f.Set(0, kTypePeak, 300.0, 6.0, -6.0).harmonicDecay = 0.7;
             f.Set(1, kTypeLowShelf, 200.0, -3.0);
         },
         1, 0},
        {"a dynamic peak with a transient detector, linked and not", 5,
         [](DynamicEqFixture& f) {
             f.Set(0, kTypePeak, 1000.0, 6.0, -6.0).Dynamics.Transient = 0.5;
             YDynamicEqBand& band = f.Set(1, kTypePeak, 150.0, 3.0, -6.0);
             band.Dynamics.Transient = 0.8;
             band.Dynamics.LinkChannels = 0.5;
         },
         1, 0},
        {"the last band at every harmonic", kMaxEqBands,
         [](DynamicEqFixture& f) {
             f.Set(0, kTypeLowShelf, 200.0, -3.0);
             YDynamicEqBand& band = f.Set(kMaxEqBands - 1, kTypePeak, 100.0, 6.0, -6.0);
             band.harmonicDecay = 0.9;
             band.stretched = 1;
         },
         kMaxEqBands - 1, kMaxEqHarmonics},
    };
    for (const Row& row : rows) {
        DynamicEqFixture once(2, kRate, row.bands), twice(2, kRate, row.bands);
        for (DynamicEqFixture* f : {&once, &twice}) {
            row.set(*f);
            const YDynamicEqDesign& design = f->Design();
            ASSERT_GT(design.itemCount, 0) << row.name;
            const YEqBandFilter& last = *design.items[design.itemCount - 1];
            ASSERT_EQ(last.bandIndex, row.lastBand) << row.name;
            ASSERT_EQ(last.harmonic, row.lastHarmonic) << row.name;
        }
        Planar a(2, 1000), b(2, 1000);
        int64_t at = 0;
        for (int32_t block = 0; block < 6; ++block) {
            a.Sine(0, 900.0, 0.7, kRate, at);
            a.Sine(1, 150.0, 0.7, kRate, at);
            b.data = a.data;
            at += 1000;
            if (block == 3) twice.eq.DesignFilters();
            once.eq.ProcessBlock(a.In(), nullptr, a.Out(), 1000, 2);
            twice.eq.ProcessBlock(b.In(), nullptr, b.Out(), 1000, 2);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < 1000; ++i)
                    ASSERT_NEAR(a.data[c][i], b.data[c][i], 1e-6)
                        << row.name << ", block " << block << " channel " << c << " " << i;
        }
    }
}

constexpr int32_t kMoveFrames = 32;

// Block `block` of the moves' signal on every channel of `a`: a 220 Hz sine
// at `level` (the second channel's at `rightLevel` when that is given) and a
// 2500 Hz one at `high`.
void FillMoveSignal(Planar& a, int32_t block, double level = 0.25, double high = 0.25, double rightLevel = -1.0) {
    const int32_t frames = int32_t(a.data[0].size());
    const int64_t at = int64_t(block) * frames;
    for (int32_t c = 0; c < int32_t(a.data.size()); ++c) {
        a.Sine(c, 220.0, c == 1 && rightLevel >= 0.0 ? rightLevel : level, kRate, at);
        for (int32_t i = 0; i < frames; ++i)
            a.data[size_t(c)][size_t(i)] +=
                float(high * std::sin(2.0 * std::numbers::pi * 2500.0 * double(at + i) / kRate));
    }
}

// Runs the moves' signal in blocks of 32 frames of `channels` through
// `moved` and `still`, `setUp(block)` before each block, and gives the
// worst sample difference between their outputs from block `from` on.
template <class SetUp>
double WorstDifference(DynamicEqFixture& moved, DynamicEqFixture& still, int32_t blocks, SetUp&& setUp,
                       int32_t from = 0, int32_t channels = 2) {
    constexpr int32_t kFrames = kMoveFrames;
    Planar a(channels, kFrames), b(channels, kFrames);
    double worst = 0.0;
    for (int32_t block = 0; block < blocks; ++block) {
        setUp(block);
        FillMoveSignal(a, block);
        b.data = a.data;
        moved.eq.ProcessBlock(a.In(), nullptr, a.Out(), kFrames, channels);
        still.eq.ProcessBlock(b.In(), nullptr, b.Out(), kFrames, channels);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < kFrames; ++i)
                if (block >= from)
                    worst =
                        std::max(worst, double(std::fabs(a.data[size_t(c)][size_t(i)] - b.data[size_t(c)][size_t(i)])));
    }
    return worst;
}

// A gain too small to hear that still keeps a band in the design.
constexpr double kUnheard = 1e-6;

// One gain a block: 40 blocks at the first step to settle, the steps, then
// 40 at the last.
std::vector<double> SettledSteps(const std::vector<double>& steps) {
    std::vector<double> gains(40, steps.front());
    gains.insert(gains.end(), steps.begin(), steps.end());
    gains.insert(gains.end(), 40, steps.back());
    return gains;
}

// A band gliding through flat, one design a block, leaves the design at 0 dB
// and comes back: it must come back with the running state it left with,
// or it starts from empty memories on a running signal and steps. The
// designer may be late, so the first design past flat can land far from it.
// Against the same glide whose flat design holds the bands at a gain too
// small to hear, which keeps their items and so their state.
TEST(DynamicEqProcess, ABandGlidingThroughFlatKeepsItsRunningState) {
    struct Glide {
        const char* name;
        std::vector<double> gains;  // of band 0; band 1 takes the opposite
    };
    const Glide glides[] = {
        {"one step a block", {0.12, 0.08, 0.04, 0.0, -0.04, -0.08, -0.12}},
        {"the design after flat late", {0.12, 0.08, 0.04, 0.0, -2.4, -2.44, -2.48}},
        {"flat twice, then back", {0.04, 0.0, 0.0, 0.04, 0.08}},
    };
    for (const Glide& glide : glides) {
        DynamicEqFixture flat, held;
        // Settled first, then one design per block.
        const std::vector<double> gains = SettledSteps(glide.gains);
        const double worst = WorstDifference(flat, held, int32_t(gains.size()), [&](int32_t block) {
            for (DynamicEqFixture* f : {&flat, &held}) {
                const double gain = gains[size_t(block)];
                const double g = f == &held && gain == 0.0 ? kUnheard : gain;
                f->Set(0, kTypeLowShelf, 300.0, g);
                f->Set(1, kTypePeak, 3000.0, -g);
                f->eq.DesignFilters();
            }
        });
        // The unheard gain itself moves the output by about 1e-7.
        EXPECT_LT(worst, 1e-5) << glide.name;
    }
}

// A band that comes into the design or leaves it while the bands around it
// run must leave them their own state: their memories and detectors belong
// to them, not to whatever item sat at their place in the last design. The
// band that comes or goes is one no one can hear (a static peak at a gain
// too small to hear, or a dynamic one, with harmonics, whose threshold the
// signal never reaches), so the equaliser must sound as one that never had
// it. Around it run two dynamic peaks (linked stereo, one with harmonics)
// and a static shelf.
TEST(DynamicEqProcess, ABandComingOrGoingLeavesTheOthersTheirState) {
    struct Row {
        const char* name;
        int32_t band;  // the one that comes or goes
        bool dynamic;  // a dynamic unheard band with harmonics
        bool comes;    // else it goes
    };
    const Row rows[] = {
        {"a middle band goes", 2, false, false},
        {"a middle band comes", 2, false, true},
        {"the first band goes", 0, false, false},
        {"the first band comes", 0, false, true},
        {"a middle dynamic band with harmonics goes", 2, true, false},
        {"a middle dynamic band with harmonics comes", 2, true, true},
    };
    constexpr int32_t kChange = 40;
    for (const Row& row : rows) {
        DynamicEqFixture moved, still;
        for (DynamicEqFixture* f : {&moved, &still}) {
            f->Set(1, kTypePeak, 300.0, 2.0, -6.0);
            f->Set(3, kTypePeak, 2500.0, -2.0, -6.0).harmonicDecay = 0.5;
            f->Set(4, kTypeHighShelfHO, 8000.0, -4.0);
        }
        const auto setUnheard = [&](bool on) {
            YDynamicEqBand& band = row.dynamic ? moved.Set(row.band, kTypePeak, 1200.0, 0.0, -6.0)
                                               : moved.Set(row.band, kTypePeak, 1200.0, kUnheard);
            band.harmonicDecay = row.dynamic ? 0.9 : 0.0;
            band.Dynamics.Threshold = 1.0;
            band.enabled = on ? 1 : 0;
        };
        setUnheard(!row.comes);
        still.Design();
        const int32_t first = moved.Design().itemCount;
        int32_t second = first;
        const double worst = WorstDifference(moved, still, 2 * kChange, [&](int32_t block) {
            if (block != kChange) return;
            setUnheard(row.comes);
            second = moved.Design().itemCount;
            still.eq.DesignFilters();
        });
        // Its items (the band and its harmonics) come or go together.
        EXPECT_GE(std::abs(second - first), row.dynamic ? 2 : 1) << row.name;
        EXPECT_LT(worst, 1e-5) << row.name;
    }
}

// A band that enters a running design (gliding up from flat, where it was
// left out, or first designed when the designer is late) must set off from
// the signal it is placed on: empty memories on a running signal step.
// Against the same glide whose flat start is held at a gain too small to
// hear, so that its item runs from the start. The band enters alone, in
// front of a running band, behind one, and behind the cut pair, where what
// it hears is not the input; and in front of a band that runs on the right
// channel only, whose memories on the left never heard anything.
TEST(DynamicEqProcess, ABandEnteringARunningDesignSetsOffFromWhatItHears) {
    struct Row {
        const char* name;
        std::vector<double> gains;  // of the entering band, one design a block
        bool behindABand;
        bool beforeABand;
        bool behindTheCut;
        bool beforeIsRightOnly = false;
    };
    const Row rows[] = {
        {"gliding up from flat", {0.0, 0.04, 0.08, 0.12, 0.16}, false, false, false},
        {"first designed late", {0.0, -2.4, -2.44, -2.48}, false, false, false},
        {"behind a running band, first designed late", {0.0, 2.4, 2.44}, true, false, false},
        {"in front of a running band, first designed late", {0.0, 2.4, 2.44}, false, true, false},
        {"behind the cut pair, first designed late", {0.0, 2.4, 2.44}, false, false, true},
        {"in front of a band on the right only, first designed late", {0.0, 2.4, 2.44}, false, true, false, true},
    };
    for (const Row& row : rows) {
        DynamicEqFixture entering, held;
        const std::vector<double> gains = SettledSteps(row.gains);
        for (DynamicEqFixture* f : {&entering, &held}) {
            if (row.behindABand) f->Set(0, kTypeLowShelf, 500.0, -6.0);
            if (row.beforeABand) f->Set(3, kTypeHighShelfHO, 6000.0, -6.0).flags[0] = row.beforeIsRightOnly ? 0 : 1;
            if (row.behindTheCut) f->eq.highPassF = std::log10(150.0);
        }
        const double worst = WorstDifference(entering, held, int32_t(gains.size()), [&](int32_t block) {
            for (DynamicEqFixture* f : {&entering, &held}) {
                const double gain = gains[size_t(block)];
                f->Set(1, kTypeLowShelf, 300.0, f == &held && gain == 0.0 ? kUnheard : gain);
                f->Set(2, kTypePeak, 3000.0, f == &held && gain == 0.0 ? -kUnheard : -gain);
                f->eq.DesignFilters();
            }
        });
        EXPECT_LT(worst, 1e-5) << row.name;
    }
}

// Host blocks a move is measured in: their length, the blocks at whose
// start it comes (a few, so that no one place in the signal's cycle hides a
// step) and the blocks run. Long blocks hide what short ones show; short
// ones what a fade that outlasts a block shows.
struct MoveTiming {
    int32_t frames;
    std::array<int32_t, 3> moves;
    int32_t blocks;
};
constexpr MoveTiming kMoveTimings[] = {{kMoveFrames, {40, 45, 51}, 70}, {512, {8, 9, 11}, 16}};

// The largest step in `f`'s output over blocks [from, blocks) of the
// moves' signal at `level` and `high`: its largest second difference on
// any of the blocks' `channels` from `firstMeasured` on, `setUp(block)`
// before each block; the second channel's low sine at `rightLevel` when
// that is given; blocks of `frames`.
template <class SetUp>
double WorstStep(DynamicEqFixture& f, int32_t blocks, int32_t from, SetUp&& setUp, double level = 0.25,
                 double high = 0.25, int32_t channels = 2, int32_t firstMeasured = 0, double rightLevel = -1.0,
                 int32_t frames = kMoveFrames) {
    Planar a(channels, frames);
    double worst = 0.0;
    std::vector<std::array<double, 2>> last(size_t(channels), {0.0, 0.0});
    for (int32_t block = 0; block < blocks; ++block) {
        setUp(block);
        FillMoveSignal(a, block, level, high, rightLevel);
        f.eq.ProcessBlock(a.In(), nullptr, a.Out(), frames, channels);
        for (int32_t c = firstMeasured; c < channels; ++c)
            for (float v : a.data[size_t(c)]) {
                std::array<double, 2>& h = last[size_t(c)];
                if (block >= from) worst = std::max(worst, std::fabs(double(v) - 2.0 * h[0] + h[1]));
                h[1] = h[0];
                h[0] = v;
            }
    }
    return worst;
}

// A cut filter turned on or given another slope while the signal runs has
// new sections with no memories of their own: empty, they step. They must
// set off from the signal at their place (the input, or what the old
// sections gave out), so that what changes is the filter, not the signal's
// last value: no step larger than the equaliser gives standing at the old
// setting or at the new one. The high-pass turned on at once, by a slope
// from "Off" and by its frequency from its bottom; the low-pass turned on;
// each slope steepened; and each turned on beside the other, which keeps
// running, with a band behind them.
TEST(DynamicEqProcess, ACutFilterTurnedOnOrGivenAnotherSlopeSetsOffFromTheSignal) {
    struct Pair {
        double highHz, lowHz;  // 20 Hz and 20 kHz are off
        int32_t highSlope, lowSlope;
    };
    struct Row {
        const char* name;
        Pair from, to;
        bool band = false;
    };
    const Row rows[] = {
        {"the high-pass turned on by its slope", {150.0, 20000.0, 0, 2}, {150.0, 20000.0, 3, 2}},
        {"the high-pass turned on by its frequency", {20.0, 20000.0, 3, 2}, {150.0, 20000.0, 3, 2}},
        {"the low-pass turned on", {20.0, 20000.0, 2, 3}, {20.0, 3000.0, 2, 3}},
        {"the high-pass steepened", {150.0, 20000.0, 2, 2}, {150.0, 20000.0, 5, 2}},
        {"the low-pass steepened", {20.0, 3000.0, 2, 2}, {20.0, 3000.0, 2, 4}},
        {"the low-pass turned on behind the high-pass", {150.0, 20000.0, 3, 3}, {150.0, 3000.0, 3, 3}, true},
        {"the high-pass turned on in front of the low-pass", {20.0, 3000.0, 3, 3}, {150.0, 3000.0, 3, 3}, true},
    };
    constexpr int32_t kBlocks = 60;
    for (const Row& row : rows) {
        const auto set = [&](DynamicEqFixture& f, const Pair& p) {
            f.eq.highPassF = std::log10(p.highHz);
            f.eq.lowPassF = std::log10(p.lowHz);
            f.eq.highPassType = p.highSlope;
            f.eq.lowPassType = p.lowSlope;
            if (row.band) f.Set(2, kTypePeak, 1000.0, 3.0);
            f.eq.DesignFilters();
        };
        // At a few moments, so that no one place in the signal's cycle
        // hides a step.
        for (int32_t move : {40, 45, 51}) {
            double steps[3];
            for (int32_t k = 0; k < 3; ++k) {
                DynamicEqFixture f;
                set(f, k == 2 ? row.to : row.from);
                steps[k] = WorstStep(f, kBlocks, move, [&](int32_t block) {
                    if (k == 0 && block == move) set(f, row.to);
                });
            }
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2])) << row.name << ", block " << move;
        }
    }
    // A high-pass turned on has no signal of its own to start from: its
    // memories would hold the low part it takes away, and from silence it
    // takes that part away at once. Turned on by its frequency from the
    // bottom and gliding up, on the low sine alone, where a step shows: no
    // larger step than the same glide with the high-pass running from its
    // lowest frequency on, at a few moments.
    for (int32_t settle : {40, 45, 51}) {
        std::vector<double> glide(size_t(settle), 20.0);
        for (double hz : {22.0, 25.0, 30.0, 40.0}) glide.push_back(hz);
        glide.insert(glide.end(), 40, 40.0);
        double steps[2];  // entering, held
        for (int32_t k = 0; k < 2; ++k) {
            DynamicEqFixture f;
            steps[k] = WorstStep(
                f, int32_t(glide.size()), settle,
                [&](int32_t block) {
                    const double hz = glide[size_t(block)];
                    f.eq.highPassF = std::log10(k == 1 ? std::max(hz, 22.0) : hz);
                    f.eq.highPassType = 3;
                    f.eq.DesignFilters();
                },
                0.25, 0.0);
        }
        EXPECT_LT(steps[0], 1.5 * steps[1]) << settle;
    }
}

// A filter that shapes the signal at every setting, switched on or off while
// the signal runs, cannot set off from the signal passed unchanged: a
// low-pass takes away what the signal still holds, so its output jumps by
// that at once, while its memories, primed as if it had passed the signal,
// ring at its corner. It must go from the one sound to the other without a
// step larger than the equaliser gives standing at either: pass bands
// switched on (a low-pass at a few corners, a band-pass, a high-pass), the
// low-pass cut turned on at a high corner, first-order and steep, and each
// cut turned off, at a few moments, beside a running band. Any other band
// switched on or off steps by its gain at once, more the nearer the sine
// and the higher (switched on from memories primed as if it passed the
// signal, a peak's first samples still step by as much as its gain lifts
// the signal's change over two samples, large on a high tone: a dynamic
// peak on a loud 2.5 kHz tone, a deep cut on one): peaks and shelves,
// static and dynamic, also fade over, the steepest too
// (a band shelf of two ten-section halves, or between two slopes nineteen
// sections a half; a low shelf between its two steepest slopes), whose
// copies must hold every section. So does a harmonic an octave above a
// peak at 110 Hz, on the low sine, switched on or off by its own switch or
// by the band's count of harmonics: off, its item left at once.
TEST(DynamicEqProcess, AFilterSwitchedOnOrOffGoesOverWithoutAStep) {
    struct Row {
        const char* name;
        int32_t bandType;  // or a cut, when negative
        double hz;
        bool lowCut = false;
        int32_t slope = 0;
        bool turnedOff = false;  // else turned on
        double gain = 0.0, depth = 0.0;
        double width = -1.0;  // the band's own, when negative
        // 0: the band itself is switched; else it stays on and its harmonic
        // is switched by its own switch (1) or by the count (2).
        int32_t harmonic = 0;
        double high = 0.0;  // the level of a 2.5 kHz tone beside the low sine
    };
    const Row rows[] = {
        {"a steepest band shelf turned off at 220 Hz, -9 dB", kTypeBandShelfHO, 220.0, false, 0, true, -9.0, 0.0, 0.0},
        {"a band shelf between its steepest slopes turned off at 220 Hz, +6 dB", kTypeBandShelfHO, 220.0, false, 0,
         true, 6.0, 0.0, 0.0013},
        {"a low shelf between its steepest slopes turned off at 300 Hz, -9 dB", kTypeLowShelfHO, 300.0, false, 0, true,
         -9.0, 0.0, 0.025},
        {"a dynamic steepest band shelf turned off at 220 Hz", kTypeBandShelfHO, 220.0, false, 0, true, 3.0, -9.0, 0.0},
        {"a peak band on at 300 Hz, +6 dB", kTypePeak, 300.0, false, 0, false, 6.0},
        {"a peak band turned off at 220 Hz, -9 dB", kTypePeak, 220.0, false, 0, true, -9.0},
        {"a low shelf on at 400 Hz, +6 dB", kTypeLowShelf, 400.0, false, 0, false, 6.0},
        {"a higher-order high shelf turned off at 150 Hz, -6 dB", kTypeHighShelfHO, 150.0, false, 0, true, -6.0},
        {"a dynamic peak on at 220 Hz", kTypePeak, 220.0, false, 0, false, 3.0, -9.0},
        {"a dynamic peak turned off at 220 Hz", kTypePeak, 220.0, false, 0, true, 3.0, -9.0},
        {"a dynamic peak on at 2.5 kHz, +6 dB, 12 dB deep, on a loud tone there", kTypePeak, 2500.0, false, 0, false,
         6.0, -12.0, -1.0, 0, 0.9},
        {"a peak band on at 2.5 kHz, -18 dB, on a tone there", kTypePeak, 2500.0, false, 0, false, -18.0, 0.0, -1.0, 0,
         0.25},
        {"a harmonic switched off", kTypePeak, 110.0, false, 0, true, 9.0, 0.0, -1.0, 1},
        {"a harmonic switched on", kTypePeak, 110.0, false, 0, false, 9.0, 0.0, -1.0, 1},
        {"the harmonics counted down", kTypePeak, 110.0, false, 0, true, 9.0, 0.0, -1.0, 2},
        {"the harmonics counted up", kTypePeak, 110.0, false, 0, false, 9.0, 0.0, -1.0, 2},
        {"a dynamic harmonic switched off", kTypePeak, 110.0, false, 0, true, 9.0, -9.0, -1.0, 1},
        {"the dynamic harmonics counted down", kTypePeak, 110.0, false, 0, true, 9.0, -9.0, -1.0, 2},
        {"a low-pass band on at 800 Hz", kTypeLowPass, 800.0},
        {"a low-pass band on at 1600 Hz", kTypeLowPass, 1600.0},
        {"a low-pass band on at 6 kHz", kTypeLowPass, 6000.0},
        {"a band-pass band on at 1 kHz", kTypeBandPass, 1000.0},
        {"a high-pass band on at 1 kHz", kTypeHighPass, 1000.0},
        {"a low-pass band turned off at 1600 Hz", kTypeLowPass, 1600.0, false, 0, true},
        {"a high-pass band turned off at 1 kHz", kTypeHighPass, 1000.0, false, 0, true},
        {"the low-pass cut on at 8 kHz, first-order", -1, 8000.0, true, 1},
        {"the low-pass cut on at 8 kHz, steep", -1, 8000.0, true, 9},
        {"the high-pass cut on at 150 Hz", -1, 150.0, false, 3},
        {"the high-pass cut on at 400 Hz, steep", -1, 400.0, false, 9},
        {"the low-pass cut turned off at 3 kHz", -1, 3000.0, true, 4, true},
        {"the high-pass cut turned off at 400 Hz", -1, 400.0, false, 4, true},
    };
    constexpr int32_t kBlocks = 100;
    for (const Row& row : rows) {
        // The filter heard (on) or not.
        const auto set = [&](DynamicEqFixture& f, bool on) {
            if (row.bandType >= 0) {
                YDynamicEqBand& band = f.Set(1, row.bandType, row.hz, row.gain, row.depth);
                if (row.width >= 0.0) band.width = row.width;
                band.enabled = on || row.harmonic != 0 ? 1 : 0;
                if (row.harmonic != 0) {
                    band.harmonicDecay = 1.0;
                    band.harmonicInterval = 12.0;
                    band.harmonics = row.harmonic == 2 && !on ? 0 : 1;
                    band.copyFlags[0] = row.harmonic == 2 || on ? 1 : 0;
                }
                band.CopyToApplied();
            } else {
                (row.lowCut ? f.eq.lowPassF : f.eq.highPassF) = std::log10(on ? row.hz : row.lowCut ? 20000.0 : 20.0);
                (row.lowCut ? f.eq.lowPassType : f.eq.highPassType) = row.slope;
            }
            f.eq.DesignFilters();
        };
        for (int32_t move : {40, 45, 51}) {
            double steps[3];  // moved, standing before, standing after
            for (int32_t k = 0; k < 3; ++k) {
                DynamicEqFixture f;
                f.Set(3, kTypePeak, 2500.0, 3.0);
                set(f, (k == 2) != row.turnedOff);
                steps[k] = WorstStep(
                    f, kBlocks, move,
                    [&](int32_t block) {
                        if (k == 0 && block == move) set(f, !row.turnedOff);
                    },
                    0.25, row.high);
            }
            const double ratio = steps[0] / std::max(steps[1], steps[2]);
            EXPECT_LT(ratio, 1.5) << row.name << ", block " << move;
        }
    }
}

// A copy fading out holds every section its item ran: every band type at
// the narrowest, widest and between-slope widths, every order, from the
// lowest to the highest frequency, at the lowest and highest rates, fits
// in a copy. A copy one section short either cuts the item's response
// short as it fades or leaves the band to step when it is switched off.
TEST(DynamicEqProcess, EveryBandDesignFitsInACopy) {
    int32_t most = 0;
    for (double rate : {22050.0, 384000.0}) {
        DynamicEqFixture f(1, rate, 1);
        for (int32_t type = 0; type < kEqBandTypeCount; ++type) {
            for (double width : {0.0, 0.0013, 0.025, 0.5, 1.0}) {
                for (int32_t order = 0; order <= 9; ++order) {
                    for (double hz : {20.0, 1000.0, 20000.0}) {
                        YDynamicEqBand& band = f.Set(0, type, hz, 6.0);
                        band.width = width;
                        band.order = order;
                        band.CopyToApplied();
                        const YDynamicEqDesign& d = f.Design();
                        for (int32_t i = 0; i < d.itemCount; ++i) {
                            const int32_t used = d.items[i]->List(0).usedCount;
                            most = std::max(most, used);
                            EXPECT_LE(used, kMaxEqLeavingSections)
                                << "type " << type << ", width " << width << ", order " << order << ", " << hz
                                << " Hz, rate " << rate;
                        }
                    }
                }
            }
        }
    }
    // The steepest band shelf reaches the bound: the sweep reached it.
    EXPECT_EQ(most, kMaxEqLeavingSections);
}

// The low-pass cut at 1500 Hz or the high-pass cut at 300 Hz, on or off,
// at `slope`.
void SetCut(DynamicEqFixture& f, bool low, bool on, int32_t slope) {
    (low ? f.eq.lowPassF : f.eq.highPassF) = std::log10(on ? (low ? 1500.0 : 300.0) : (low ? 20000.0 : 20.0));
    (low ? f.eq.lowPassType : f.eq.highPassType) = slope;
}

// A filter fading out, or the order it fades out in, meets the next
// design before its fade has ended. The fade must go on from where it
// stood: a cut turned on again with another slope rises from the weight
// its fade had reached, on what its memories held, as a slope changed
// while it runs does; a pass band back as another order or type rises
// while its copy goes on fading; a band back at its type while the copy of
// that type still fades out behind the type it took meanwhile (a static
// or dynamic peak made a pass band and back, a pass band made another and
// back) takes that copy back, where it would otherwise be heard twice, and
// the type it leaves fades out behind it; a copy fading out behind a band that
// leaves in its turn (fading out itself, or unheard and gone at once)
// keeps its place behind what went before it. No step larger than the
// equaliser gives standing before or after, or making the same change in
// one design, at a few moments. So too a peak switched off and on again,
// and a dynamic peak made a shelf and back, while the copy fades.
TEST(DynamicEqProcess, AFadeMetByTheNextDesignGoesOnFromWhereItStood) {
    struct Row {
        const char* name;
        void (*set)(DynamicEqFixture& f, int32_t stage);  // 0: before, 1: the switch, 2: the next design
    };
    const Row rows[] = {
        {"the low-pass cut on again with another slope",
         [](DynamicEqFixture& f, int32_t stage) { SetCut(f, true, stage != 1, stage == 2 ? 7 : 4); }},
        {"the high-pass cut on again with another slope",
         [](DynamicEqFixture& f, int32_t stage) { SetCut(f, false, stage != 1, stage == 2 ? 7 : 4); }},
        {"a pass band on again with another order",
         [](DynamicEqFixture& f, int32_t stage) {
             YDynamicEqBand& band = f.Set(1, kTypeLowPass, 1600.0, 0.0);
             band.order = stage == 2 ? 8 : 5;
             band.enabled = stage != 1 ? 1 : 0;
         }},
        {"a low-pass made a high-pass and back",
         [](DynamicEqFixture& f, int32_t stage) { f.Set(1, stage == 1 ? kTypeHighPass : kTypeLowPass, 1600.0, 0.0); }},
        {"a dynamic peak made a low-pass and back",
         [](DynamicEqFixture& f, int32_t stage) {
             f.Set(1, stage == 1 ? kTypeLowPass : kTypePeak, 1600.0, 6.0, stage == 1 ? 0.0 : -6.0);
         }},
        {"a peak made a high-pass and back",
         [](DynamicEqFixture& f, int32_t stage) { f.Set(1, stage == 1 ? kTypeHighPass : kTypePeak, 300.0, -6.0); }},
        {"a peak made a low-pass and back",
         [](DynamicEqFixture& f, int32_t stage) { f.Set(1, stage == 1 ? kTypeLowPass : kTypePeak, 1600.0, 6.0); }},
        {"a peak switched off and on again",
         [](DynamicEqFixture& f, int32_t stage) { f.Set(1, kTypePeak, 300.0, 6.0).enabled = stage != 1 ? 1 : 0; }},
        {"a dynamic peak made a shelf and back",
         [](DynamicEqFixture& f, int32_t stage) {
             f.Set(1, stage == 1 ? kTypeLowShelf : kTypePeak, 300.0, 6.0, -6.0);
         }},
        {"a pass band on again as another type",
         [](DynamicEqFixture& f, int32_t stage) {
             f.Set(1, stage == 2 ? kTypeHighPass : kTypeLowPass, 1600.0, 0.0).enabled = stage != 1 ? 1 : 0;
         }},
        {"the pass band in front of a fading one switched off",
         [](DynamicEqFixture& f, int32_t stage) {
             f.Set(0, kTypeHighPass, 600.0, 0.0).enabled = stage != 2 ? 1 : 0;
             f.Set(1, kTypeLowPass, 1600.0, 0.0).enabled = stage == 0 ? 1 : 0;
         }},
        {"an unheard band between a pass band and a fading one gone",
         [](DynamicEqFixture& f, int32_t stage) {
             f.Set(0, kTypeHighPass, 600.0, 0.0);
             f.Set(1, kTypePeak, 1000.0, kUnheard).enabled = stage != 2 ? 1 : 0;
             f.Set(2, kTypeLowPass, 1600.0, 0.0).enabled = stage == 0 ? 1 : 0;
         }},
    };
    constexpr int32_t kBlocks = 100;
    for (const Row& row : rows) {
        for (int32_t move : {40, 45, 51}) {
            for (int32_t later : {2, 6}) {
                // Moved, standing before, standing after, the change in one design.
                double steps[4];
                for (int32_t k = 0; k < 4; ++k) {
                    DynamicEqFixture f;
                    f.Set(3, kTypePeak, 2500.0, 3.0);
                    const auto set = [&](int32_t stage) {
                        row.set(f, stage);
                        f.eq.DesignFilters();
                    };
                    set(k == 2 ? 2 : 0);
                    steps[k] = WorstStep(
                        f, kBlocks, move,
                        [&](int32_t block) {
                            if (k == 0 && block == move) set(1);
                            if ((k == 0 || k == 3) && block == move + later) set(2);
                        },
                        0.25, 0.0);
                }
                EXPECT_LT(steps[0], 1.5 * std::max({steps[1], steps[2], steps[3]}))
                    << row.name << ", block " << move << ", then " << later;
            }
        }
    }
}

// A band given type after type while the copies of the types it had fade
// out: each copy it takes back must run where it ran, and those it leaves
// as they ran, the copy of the type it leaves behind the one it takes back
// or in front of it, and a copy that ran between the two behind the band:
// run in another order, memories filled by one signal hear another and
// step. An item taking over from one still fading in goes on with its
// fade, one new behind a copy hears what the copy gives out, and one taking
// a pass item's place fades in. Also with the band after it changed too, a
// block later or in the
// same block (the first of two designs then never taken): one switched off
// and on while the other is given type after type, where a copy of the
// second placed by where it ran alone moved in front of the first as it
// took its own copy back, or ran behind the first as it came back as
// another type. No step larger than the equaliser gives standing at any of
// the stages, or making any one of them alone, at a few gaps. Peaks and
// shelves leave as copies too: a dynamic peak made a flat shelf and back
// twice, and a peak switched off, on, retyped and off, every block or few.
TEST(DynamicEqProcess, ABandGivenTypeAfterTypeWhileItsCopiesFadeKeepsTheirOrder) {
    constexpr int32_t kOff = -2;
    struct Row {
        const char* name;
        int32_t types[5];                        // in turn (-1: no more; kOff: switched off)
        double depth = 0.0;                      // of the peaks
        int32_t next[5] = {-1, -1, -1, -1, -1};  // the band after it in turn (-1: none)
        int32_t later = 0;                       // blocks its changes come after the first band's
    };
    const Row rows[] = {
        {"a peak made a low-pass, back, and a low-pass again", {kTypePeak, kTypeLowPass, kTypePeak, kTypeLowPass, -1}},
        {"a dynamic peak made a low-pass and back, twice",
         {kTypePeak, kTypeLowPass, kTypePeak, kTypeLowPass, kTypePeak},
         -12.0},
        {"a low-pass made a high-pass, back, and a high-pass again",
         {kTypeLowPass, kTypeHighPass, kTypeLowPass, kTypeHighPass, -1}},
        {"a peak made a low-pass, a high-pass and a peak again",
         {kTypePeak, kTypeLowPass, kTypeHighPass, kTypePeak, -1}},
        {"a low-pass made a peak, a shelf and a peak again", {kTypeLowPass, kTypePeak, kTypeLowShelf, kTypePeak, -1}},
        {"a dynamic peak made a flat shelf and back, twice",
         {kTypePeak, kTypeLowShelf, kTypePeak, kTypeLowShelf, kTypePeak},
         -12.0},
        {"a peak off, on, made a flat shelf and off", {kTypePeak, kOff, kTypePeak, kTypeLowShelf, kOff}},
        {"a low-pass off, on as a peak and made a shelf", {kTypeLowPass, kOff, kTypePeak, kTypeLowShelf, -1}},
        {"a low-pass off, on and off, the next a high-pass, back and a high-pass a block later",
         {kTypeLowPass, kOff, kTypeLowPass, kOff, -1},
         0.0,
         {kTypeLowPass, kTypeHighPass, kTypeLowPass, kTypeHighPass, -1},
         1},
        {"a low-pass off, on and off, the next a low-pass, back and a low-pass two blocks later",
         {kTypeLowPass, kOff, kTypeLowPass, kOff, -1},
         0.0,
         {kTypePeak, kTypeLowPass, kTypePeak, kTypeLowPass, -1},
         2},
        {"a low-pass off, on as a high-pass and a low-pass, the next a high-pass and back a block later",
         {kTypeLowPass, kOff, kTypeHighPass, kTypeLowPass, -1},
         0.0,
         {kTypeLowPass, kTypeHighPass, kTypeLowPass, kTypeHighPass, -1},
         1},
        {"a peak made a low-pass, off and on, the next a high-pass and back in the same blocks",
         {kTypePeak, kTypeLowPass, kOff, kTypeLowPass, -1},
         0.0,
         {kTypeLowPass, kTypeHighPass, kTypeLowPass, kTypeHighPass, -1}},
    };
    constexpr int32_t kBlocks = 100, kMove = 40;
    for (const Row& row : rows) {
        int32_t last = 0;
        while (last < 4 && row.types[last + 1] != -1) ++last;
        const auto run = [&](int32_t first, int32_t end, int32_t gap) {
            DynamicEqFixture f;
            f.Set(0, kTypeLowShelf, 150.0, 3.0);
            f.Set(3, kTypePeak, 2500.0, 3.0);
            // Band `band` (1 or 2) at stage t, then a design.
            const auto set = [&](int32_t band, int32_t t) {
                const int32_t type = (band == 1 ? row.types : row.next)[t];
                if (type == -1) return;
                const bool peak = type == kTypePeak;
                f.Set(band, type == kOff ? kTypePeak : type, 700.0 * band, peak ? 6.0 : 0.0, peak ? row.depth : 0.0)
                    .enabled = type != kOff;
                f.eq.DesignFilters();
            };
            set(1, first);
            set(2, first);
            return WorstStep(
                f, kBlocks, kMove,
                [&](int32_t block) {
                    for (int32_t t = first + 1; t <= end; ++t) {
                        if (block == kMove + (t - first - 1) * gap) set(1, t);
                        if (block == kMove + (t - first - 1) * gap + row.later) set(2, t);
                    }
                },
                0.25, 0.0);
        };
        // Standing at each stage, and each stage reached alone in one block.
        double alone = 0.0;
        for (int32_t t = 0; t <= last; ++t) alone = std::max({alone, run(t, t, 1), t > 0 ? run(t - 1, t, 1) : 0.0});
        for (int32_t gap : {1, 2, 4, 8})
            EXPECT_LT(run(0, last, gap), 1.5 * alone) << row.name << ", " << gap << " blocks apart";
    }
}

// WorstStep over `blocks` of `frames` while the settings move on from stage
// `first`: `set(first + t)` for t = 1 to `turns`, `gap` blocks apart from
// block `move` on, measured from `move`.
template <class Set>
double WorstStepTurning(DynamicEqFixture& f, Set&& set, int32_t first, int32_t turns, int32_t gap, int32_t move,
                        int32_t blocks, double high, int32_t frames) {
    return WorstStep(
        f, blocks, move,
        [&](int32_t block) {
            const int32_t t = (block - move) / gap + 1;
            if (block >= move && (block - move) % gap == 0 && t <= turns) set(first + t);
        },
        0.25, high, 2, 0, -1.0, frames);
}

// A dynamic band given another type while the signal runs, and back, every
// block or two of a host's short blocks: each time the item of the type it
// comes back to takes back its copy still fading out, heard at once at the
// copy's weight. Its detector must go on from the level the band's detector
// had reached: started from silence, it lifts the band's cut or boost at
// once and brings it back as it rises. No step larger than the equaliser
// gives standing at either type or making either change alone, on blocks
// of 17 and 34: a peak on the high tone made a high shelf or the analog
// peak, and a cut on the low sine made the analog peak, ten times.
TEST(DynamicEqProcess, ADynamicBandRetypedEveryFewSamplesGoesOnHearingItsLevel) {
    struct Row {
        const char* name;
        int32_t types[2];
        double hz, gain, high;
    };
    const Row rows[] = {
        {"a peak on the high tone made a high shelf", {kTypePeak, kTypeHighShelf}, 2500.0, 6.0, 0.25},
        {"a peak on the high tone made the analog peak", {kTypePeak, kTypePeakAnalog}, 2500.0, 6.0, 0.25},
        {"a cut on the low sine made the analog peak", {kTypePeak, kTypePeakAnalog}, 220.0, -6.0, 0.0},
    };
    constexpr int32_t kTurns = 10;
    for (const Row& row : rows) {
        for (int32_t frames : {17, 34}) {
            // The same stretch of signal at either block length.
            const int32_t move = 1280 / frames, blocks = 4480 / frames;
            // Standing at type `first` (`turns` 0), or given the other type
            // `turns` times, `gap` blocks apart.
            const auto run = [&](int32_t first, int32_t turns, int32_t gap) {
                DynamicEqFixture f;
                const auto set = [&](int32_t t) {
                    f.Set(1, row.types[t & 1], row.hz, row.gain, -12.0);
                    f.eq.DesignFilters();
                };
                set(first);
                return WorstStepTurning(f, set, first, turns, gap, move, blocks, row.high, frames);
            };
            const double alone = std::max({run(0, 0, 1), run(1, 0, 1), run(0, 1, 1), run(1, 1, 1)});
            for (int32_t gap : {1, 2})
                EXPECT_LT(run(0, kTurns, gap), 1.5 * alone) << row.name << ", every " << gap << " blocks of " << frames;
        }
    }
}

// Dynamic bands switched off, or made a pass band, and back every block or
// few of a host's tiny blocks: each time a band comes back while its copy
// still fades out, that copy's memories and weight could be taken back,
// but not its detector's level, which no design in between kept. Taken
// back, the band is heard at once at the copy's weight with its detector
// started from silence, its cut lifted. No step larger than the equaliser
// gives standing at either setting or making either change alone, one
// band or three at once, on blocks of 2, 8 and 17.
TEST(DynamicEqProcess, DynamicBandsSwitchedAwayAndBackEveryFewSamplesDoNotStep) {
    constexpr int32_t kOff = -2;
    struct Row {
        const char* name;
        std::array<int32_t, 3> types;  // in turn (-1: no more; kOff: switched off)
        double high = 0.0;             // the 2.5 kHz tone beside the low sine
    };
    const Row rows[] = {
        {"made a low-pass and back", {kTypePeak, kTypeLowPass, -1}},
        {"made a high-pass and back", {kTypePeak, kTypeHighPass, -1}},
        {"made a low-pass, a high-pass and a peak again", {kTypePeak, kTypeLowPass, kTypeHighPass}},
        {"switched off and on", {kTypePeak, kOff, -1}},
        {"switched off and on, beside the high tone", {kTypePeak, kOff, -1}, 0.25},
    };
    constexpr double kHz[3] = {300.0, 700.0, 1400.0};
    constexpr int32_t kTurns = 10;
    for (const Row& row : rows) {
        const int32_t stages = row.types[2] == -1 ? 2 : 3;
        for (int32_t bands : {1, 3}) {
            for (int32_t frames : {2, 8, 17}) {
                // The same stretch of signal at every block length.
                const int32_t move = 1280 / frames, blocks = 4480 / frames;
                // Standing at stage `first` (`turns` 0), or moved on
                // `turns` times, `gap` blocks apart.
                const auto run = [&](int32_t first, int32_t turns, int32_t gap) {
                    DynamicEqFixture f;
                    f.Set(0, kTypeLowShelf, 150.0, 3.0);
                    f.Set(4, kTypePeak, 2500.0, 3.0);
                    const auto set = [&](int32_t t) {
                        const int32_t type = row.types[size_t(t % stages)];
                        for (int32_t b = 0; b < bands; ++b)
                            f.Set(b + 1, type == kOff ? kTypePeak : type, kHz[b],
                                  type == kTypeLowPass || type == kTypeHighPass ? 0.0 : 6.0, -12.0)
                                .enabled = type != kOff;
                        f.eq.DesignFilters();
                    };
                    set(first);
                    return WorstStepTurning(f, set, first, turns, gap, move, blocks, row.high, frames);
                };
                double alone = 0.0;
                for (int32_t t = 0; t < stages; ++t) alone = std::max({alone, run(t, 0, 1), run(t, 1, 1)});
                for (int32_t gap : {1, 2, 3}) {
                    const double moved = run(0, kTurns, gap);
                    EXPECT_LT(moved, 1.5 * alone) << row.name << ", " << bands << " bands, every " << gap
                                                  << " blocks of " << frames << ": " << moved / alone;
                }
            }
        }
    }
}

// A pass band switched off fades out where it sat: behind the bands before
// it and in front of those after, also while further designs come
// (another band moved during the fade), and when it is switched on again
// before the fade has ended, when it must rise from where it had fallen to
// on its own memories, not filter the signal twice. No step larger than
// the equaliser gives standing with the band on or off, on the low sine,
// at a few moments. However many copies fade at once: the band switched
// off while four others fade, or carrying its harmonics (a depth keeps
// them on), each its own copy, also when the design that drops them
// follows one the blocks never took.
TEST(DynamicEqProcess, APassBandFadingOutGoesOnThroughFurtherDesigns) {
    struct Row {
        const char* name;
        bool backOn;      // switched on again 3 blocks later
        bool otherMoved;  // another band moved 3 blocks later
        bool bandBefore;
        bool othersFading = false;  // four more pass bands switched off 3 blocks before
        bool harmonics = false;     // seven copies a fifth apart
        bool twice = false;         // switched off by two designs, the first never taken
    };
    const Row rows[] = {
        {"another band moved while it fades", false, true, false},
        {"switched on again while it fades", true, false, false},
        {"behind a band, in front of another", false, false, true},
        {"switched on again behind a band", true, false, true},
        {"switched off while four others fade", false, false, false, true},
        {"with its harmonics", false, false, false, false, true},
        {"with its harmonics, switched on again", true, false, false, false, true},
        {"with its harmonics, by a design following one never taken", false, false, false, false, true, true},
    };
    constexpr int32_t kBlocks = 100;
    for (const Row& row : rows) {
        for (int32_t move : {40, 45, 51}) {
            double steps[3];  // moved, standing on, standing off
            for (int32_t k = 0; k < 3; ++k) {
                DynamicEqFixture f(2, kRate, 6);
                const auto set = [&](bool on, double otherGain, bool othersOn) {
                    if (row.bandBefore) f.Set(0, kTypeLowShelf, 150.0, 4.0);
                    YDynamicEqBand& band = f.Set(1, kTypeLowPass, 1600.0, 0.0, row.harmonics ? -6.0 : 0.0);
                    band.enabled = on ? 1 : 0;
                    band.harmonicDecay = 1.0;
                    band.harmonicInterval = 7.0;
                    f.Set(3, kTypePeak, 2500.0, otherGain);
                    if (row.othersFading)
                        for (int32_t b : {0, 2, 4, 5})
                            f.Set(b, kTypeLowPass, 1200.0 + 500.0 * b, 0.0).enabled = othersOn;
                    f.eq.DesignFilters();
                };
                set(k != 2, 3.0, k != 2);
                steps[k] = WorstStep(
                    f, kBlocks, move,
                    [&](int32_t block) {
                        if (k != 0) return;
                        if (block == move - 3 && row.othersFading) set(true, 3.0, false);
                        if (block == move && row.twice) set(false, 3.0, true);
                        if (block == move) set(false, 3.0, !row.othersFading);
                        if (block == move + 3 && (row.backOn || row.otherMoved))
                            set(row.backOn, row.otherMoved ? 3.001 : 3.0, !row.othersFading);
                    },
                    0.25, 0.0);
            }
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2])) << row.name << ", block " << move;
        }
    }
}

// Channels a design had no state for are passed unchanged while they run
// (a host's channel count grew before the next design). The design that
// takes them on must set off from that signal, not from empty memories,
// and go over to the equaliser's sound without a step larger than either
// gives standing: the two new channels of four, on the low sine, through a
// static peak, a shelf, a low-pass band and the low-pass cut, against the
// equaliser standing at two channels and at four, at a few moments. Also
// taken on one by one, the second while the first fades in: each goes on
// with its own fade. Two channels of four dropped while the host still
// passes them fade out to their input on what the design before gives them,
// where at once they would go from the filtered sound to the dry one; also
// one by one, the second while the first fades out, and taken on again
// while they fade out, when they fade in from what they gave out on the
// memories of the design that fades them out (filled from their input they
// ring against it), and dropped once more while both fades run, when they
// fade out from what they gave out then; also when the design that took
// them on had a channel more than the one fading them out (three dropped
// to two, four taken on, two dropped): all fade out on it, also with a low-
// pass band made a peak as the first drop comes, whose copy fading out on
// the channel taken back takes that channel's memories of the low-pass
// (started empty it rings). With the band given another gain or type the
// design that took them on sounds otherwise than the one fading them out:
// taking the fade over it would give them the whole difference at once, and
// fading them out on the earlier design alone would lose at once what the
// later one's fade-in had brought in of the new setting, so both run on, the
// taken-back channel (measured alone, with three) fading out on what the
// later one fades in from the earlier one's output. Against the standing
// figures at either setting.
TEST(DynamicEqProcess, ChannelsTakenOnWhileRunningSetOffFromWhatTheyPassed) {
    struct Row {
        const char* name;
        int32_t bandType;  // or none, when negative
        double hz, gain;
        bool lowCut;
        int32_t thirdFirst = 0;  // blocks the third channel comes before the fourth (0: together)
        bool dropped = false;    // the two channels dropped instead (the fourth first)
        double depth = 0.0;
        int32_t back = 0;        // blocks after which the dropped channels are taken on again (0: never)
        int32_t again = 0;       // blocks after that they are dropped once more (0: never)
        bool fromThree = false;  // dropped from three channels, so the fourth is taken on new
        int32_t dropType = -1;   // the band's type from the first drop on (-1: as it was)
        double dropGain = 0.0;   // added to its gain from then on
    };
    const Row rows[] = {
        {"a static peak", kTypePeak, 1000.0, 6.0, false},
        {"a low shelf", kTypeLowShelf, 300.0, 6.0, false},
        {"a low-pass band", kTypeLowPass, 1600.0, 0.0, false},
        {"the low-pass cut", -1, 3000.0, 0.0, true},
        {"a low-pass band, one by one, 3 blocks apart", kTypeLowPass, 1600.0, 0.0, false, 3},
        {"a low-pass band, one by one, 6 blocks apart", kTypeLowPass, 1600.0, 0.0, false, 6},
        {"a static peak, dropped", kTypePeak, 1000.0, 6.0, false, 0, true},
        {"a low-pass band, dropped", kTypeLowPass, 1600.0, 0.0, false, 0, true},
        {"the low-pass cut, dropped", -1, 3000.0, 0.0, true, 0, true},
        {"a dynamic peak, dropped", kTypePeak, 300.0, 6.0, false, 0, true, -9.0},
        {"a static peak, dropped one by one, 3 blocks apart", kTypePeak, 1000.0, 6.0, false, 3, true},
        {"a low-pass band, dropped one by one, 8 blocks apart", kTypeLowPass, 1600.0, 0.0, false, 8, true},
        {"a static peak, dropped and taken on again 3 blocks later", kTypePeak, 1000.0, 6.0, false, 0, true, 0.0, 3},
        {"a low-pass band, dropped and taken on again 8 blocks later", kTypeLowPass, 1600.0, 0.0, false, 0, true, 0.0,
         8},
        {"a dynamic peak, dropped and taken on again 3 blocks later", kTypePeak, 300.0, 6.0, false, 0, true, -9.0, 3},
        {"the low-pass cut, one dropped, then the other, then both taken on again", -1, 3000.0, 0.0, true, 3, true, 0.0,
         3},
        {"a static peak, dropped, taken on again 3 blocks later and dropped 3 after", kTypePeak, 1000.0, 6.0, false, 0,
         true, 0.0, 3, 3},
        {"a low-pass band, dropped, taken on again 4 blocks later and dropped 2 after", kTypeLowPass, 1600.0, 0.0,
         false, 0, true, 0.0, 4, 2},
        {"a low-pass band, dropped, taken on again a block later and dropped a block after", kTypeLowPass, 1600.0, 0.0,
         false, 0, true, 0.0, 1, 1},
        {"a dynamic peak, dropped, taken on again 2 blocks later and dropped 2 after", kTypePeak, 300.0, 6.0, false, 0,
         true, -9.0, 2, 2},
        {"a low-pass band, three dropped to two, four taken on a block later and two dropped 2 after", kTypeLowPass,
         1600.0, 0.0, false, 0, true, 0.0, 1, 2, true},
        {"a static peak, three dropped to two, four taken on 2 blocks later and two dropped 3 after", kTypePeak, 1000.0,
         6.0, false, 0, true, 0.0, 2, 3, true},
        {"a low-pass band made a peak as three drop to two, four taken on a block later and two dropped a block after",
         kTypeLowPass, 1600.0, 6.0, false, 0, true, 0.0, 1, 1, true, kTypePeak},
        {"a static peak made a low-pass as three drop to two, four taken on 2 blocks later and two dropped 2 after",
         kTypePeak, 1600.0, 6.0, false, 0, true, 0.0, 2, 2, true, kTypeLowPass},
        {"a static peak raised 3 dB as three drop to two, four taken on a block later and two dropped a block after",
         kTypePeak, 300.0, 6.0, false, 0, true, 0.0, 1, 1, true, -1, 3.0},
        {"a static peak lowered 1 dB as three drop to two, four taken on 2 blocks later and two dropped 2 after",
         kTypePeak, 300.0, 6.0, false, 0, true, 0.0, 2, 2, true, -1, -1.0},
    };
    constexpr int32_t kBlocks = 100;
    for (const Row& row : rows) {
        for (int32_t move : {40, 45, 51}) {
            // The band as it is set from the first drop on.
            const int32_t dropType = row.dropType >= 0 ? row.dropType : row.bandType;
            const bool changed = dropType != row.bandType || row.dropGain != 0.0;
            double steps[3] = {};  // moved, standing at two channels, at four (at either setting)
            for (int32_t run = 0; run < (changed ? 5 : 3); ++run) {
                // Moved, then standing as first set, then as set at the drop.
                const int32_t k = run < 3 ? run : run - 2;
                DynamicEqFixture f(k == 2 || (k == 0 && row.dropped) ? (k == 0 && row.fromThree ? 3 : 4) : 2);
                if (row.bandType >= 0)
                    f.Set(1, run < 3 ? row.bandType : dropType, row.hz, row.gain + (run < 3 ? 0.0 : row.dropGain),
                          row.depth);
                if (row.lowCut) {
                    f.eq.lowPassF = std::log10(row.hz);
                    f.eq.lowPassType = 4;
                }
                f.eq.DesignFilters();
                const double step = WorstStep(
                    f, kBlocks, move,
                    [&](int32_t block) {
                        if (k != 0) return;
                        if (row.thirdFirst > 0 && block == move) {
                            f.eq.SetFormat(3, kRate);
                            f.eq.DesignFilters();
                        }
                        if (row.back > 0 && block == move + row.thirdFirst + row.back) {
                            f.eq.SetFormat(4, kRate);
                            f.eq.DesignFilters();
                        }
                        if (row.again > 0 && block == move + row.thirdFirst + row.back + row.again) {
                            f.eq.SetFormat(2, kRate);
                            f.eq.DesignFilters();
                        }
                        if (block != move + row.thirdFirst) return;
                        if (changed) f.Set(1, dropType, row.hz, row.gain + row.dropGain, row.depth);
                        f.eq.SetFormat(row.dropped ? 2 : 4, kRate);
                        f.eq.DesignFilters();
                    },
                    0.25, 0.0, changed ? 3 : 4, 2);
                steps[k] = std::max(steps[k], step);
            }
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2])) << row.name << ", block " << move;
        }
    }
}

// A host changing its channel layout over and over, the band changed as the
// first change comes: four channels dropped to two, taken on again, dropped,
// taken on and dropped, a block or a few apart, all within the fade's 10 ms.
// Each design that took channels back while they faded out and is dropped
// again before their fade in has ended goes on running within the next, so
// that what every one of them gave goes on, fading out; fading them out on
// one alone would lose at once what the others had brought in. On the two
// channels that come and go, against the equaliser standing at two or four
// channels at either setting: a static and a dynamic peak raised, a peak
// made a low-pass, a shelf made a peak.
// A band moved between two settings as the host walks four channels
// through `layouts`, one layout every `gap` blocks from block `move` on:
// the largest step on the two channels that come and go, over the largest
// standing at each layout at either setting. The band takes its second
// setting at the first change, or (`everyChange`) each setting in turn at
// every change. Blocks of `frames`, `blocks` run.
struct LayoutRow {
    const char* name;
    int32_t from, to;
    double hz, fromGain, toGain, depth;
};
double LayoutWalkStep(const LayoutRow& row, const std::vector<int32_t>& layouts, bool everyChange, int32_t gap,
                      int32_t move, int32_t frames, int32_t blocks) {
    const int32_t changes = int32_t(layouts.size());
    std::vector<int32_t> standingAt(layouts);
    std::sort(standingAt.begin(), standingAt.end());
    standingAt.erase(std::unique(standingAt.begin(), standingAt.end()), standingAt.end());
    double moved = 0.0, standing = 0.0;
    // Moved (k = 0), then standing at each layout as first set and as set
    // at the first change.
    for (int32_t k = 0; k <= 2 * int32_t(standingAt.size()); ++k) {
        DynamicEqFixture f(k == 0 ? 4 : standingAt[size_t((k - 1) / 2)]);
        const auto set = [&](bool to) {
            f.Set(1, to ? row.to : row.from, row.hz, to ? row.toGain : row.fromGain, row.depth);
        };
        set(k > 0 && (k - 1) % 2 == 1);
        f.eq.DesignFilters();
        const double step = WorstStep(
            f, blocks, move,
            [&](int32_t block) {
                const int32_t change = block - move;
                if (k != 0 || change < 0 || change % gap != 0 || change / gap >= changes) return;
                if (everyChange || change == 0) set(change / gap % 2 == 0);
                f.eq.SetFormat(layouts[size_t(change / gap)], kRate);
                f.eq.DesignFilters();
            },
            0.25, 0.0, 4, 2, -1.0, frames);
        (k == 0 ? moved : standing) = std::max(k == 0 ? moved : standing, step);
    }
    return moved / standing;
}

TEST(DynamicEqProcess, ChannelsDroppedAndTakenBackOverAndOverFadeThroughEveryDesign) {
    const LayoutRow rows[] = {
        {"a static peak raised 3 dB", kTypePeak, kTypePeak, 300.0, 6.0, 9.0, 0.0},
        {"a dynamic peak raised 3 dB", kTypePeak, kTypePeak, 300.0, 6.0, 9.0, -9.0},
        {"a peak made a low-pass", kTypePeak, kTypeLowPass, 1600.0, 6.0, 0.0, 0.0},
        {"a shelf made a peak", kTypeLowShelf, kTypePeak, 300.0, 6.0, 6.0, 0.0},
    };
    for (const LayoutRow& row : rows)
        for (int32_t gap : {1, 2, 3})
            for (int32_t move : {40, 45, 51})
                EXPECT_LT(LayoutWalkStep(row, {2, 4, 2, 4, 2}, false, gap, move, kMoveFrames, 100), 1.5)
                    << row.name << ", " << gap << " blocks apart, block " << move;
}

// Channels dropped and taken on at every step with three-channel layouts
// between two and four, the band's settings changed at each change: a
// design that sounds otherwise than the one fading out channels it had
// dropped runs within it, and channels a design within fades out to the
// output fade in from what it gives them when they are taken on again.
// Blocks of 32 and 512.
TEST(DynamicEqProcess, ABandChangedAtEveryLayoutChangeFadesThroughEveryDesign) {
    const LayoutRow rows[] = {
        {"a static peak raised and lowered", kTypePeak, kTypePeak, 300.0, 6.0, 9.0, 0.0},
        {"a dynamic peak raised and lowered", kTypePeak, kTypePeak, 300.0, 6.0, 9.0, -9.0},
        {"a shelf and a peak in turn", kTypeLowShelf, kTypePeak, 300.0, 6.0, 6.0, 0.0},
    };
    const std::vector<int32_t> layouts = {3, 2, 4, 3, 4, 2};
    for (const LayoutRow& row : rows)
        for (const MoveTiming& timing : kMoveTimings)
            for (int32_t gap : {1, 2})
                for (int32_t move : timing.moves) {
                    const double ratio = LayoutWalkStep(row, layouts, true, gap, move, timing.frames,
                                                        timing.blocks + int32_t(layouts.size()) * gap);
                    EXPECT_LT(ratio, 1.5)
                        << row.name << ", " << gap << " blocks apart, block " << move << " of " << timing.frames;
                }
}

// A band given another type starts its item afresh: its memories cannot
// carry over from sections of another kind. Started as if they had passed
// the signal unchanged, its output would set off from its input, not from
// what the band gave out, and step by as much as the band changed the
// signal. It must set off from the old item's output: no step larger than
// the equaliser gives standing at either type. Static and dynamic bands,
// alone and in front of another, at a few moments. A pass band given
// another pass type shapes the signal at both: its old item fades out in
// front of the new one, which fades in. So with a pass type and another one
// either way, a static or dynamic band made a pass band fading out as a
// whole: a dynamic one from the gain it gave out, its detector's deep cut
// too, not from its set gain, and with the channels not linked, each
// channel from its own (the quiet one's small cut, not the loud one's deep
// one). A pass band made a peak far above the sine
// fades in behind the pass band's copy: set off at once as if it had
// passed the signal unchanged, it rings at its corner; one an octave below
// the sine brings in a harmonic on it, which must fade in too. A peak and
// a shelf given each other's type change the signal at once by the
// difference of their gains: on the low sine alone, where that shows, the
// old fades out beside the new. Heard in a row, each on the other's output,
// two boosts or cuts half faded multiply: a +12 dB peak on the sine made
// the analog peak, a deep dynamic cut there made a band shelf, and a deep
// dynamic cut on the high tone made one, bulge or sink by far more than
// either gives. A band heard alone (soloed, or while its width is dragged),
// another band set beside it unheard, goes over as it does among the
// others: switched at once its filter steps by what the two types pass
// apart. Also in blocks of 512.
TEST(DynamicEqProcess, ABandGivenAnotherTypeSetsOffFromWhatItGaveOut) {
    struct Row {
        const char* name;
        int32_t from, to;
        double depth;
        bool beforeABand;
        double high = 0.25;  // the high sine's level: pass bands on the low sine alone, where a step shows
        double hz = 300.0;
        double link = 1.0;
        double quietRight = -1.0;  // the second channel's low sine, measured alone, when given
        double gain = 6.0;
        int32_t alone = 0;  // heard alone: 1 soloed, 2 while its width is dragged
    };
    const Row rows[] = {
        {"a shelf made a peak", kTypeLowShelf, kTypePeak, 0.0, false},
        {"a peak made a shelf", kTypePeak, kTypeLowShelf, 0.0, false},
        {"a peak made a higher-order shelf", kTypePeak, kTypeLowShelfHO, 0.0, false},
        {"a dynamic peak made a shelf", kTypePeak, kTypeLowShelf, -3.0, false},
        {"a shelf made a peak, in front of a band", kTypeLowShelf, kTypePeak, 0.0, true},
        {"a low-pass made a high-pass", kTypeLowPass, kTypeHighPass, 0.0, false, 0.0},
        {"a high-pass made a low-pass, in front of a band", kTypeHighPass, kTypeLowPass, 0.0, true, 0.0},
        {"a low-pass made a band-pass", kTypeLowPass, kTypeBandPass, 0.0, false, 0.0},
        {"a low-pass made a peak", kTypeLowPass, kTypePeak, 0.0, false, 0.0},
        {"a peak made a low-pass", kTypePeak, kTypeLowPass, 0.0, false, 0.0},
        {"a dynamic peak made a low-pass", kTypePeak, kTypeLowPass, -3.0, false, 0.0},
        {"a deep dynamic cut made a low-pass", kTypePeak, kTypeLowPass, -18.0, false, 0.0},
        {"a deep dynamic cut made a high-pass, in front of a band", kTypePeak, kTypeHighPass, -18.0, true, 0.0},
        {"a high-pass made a shelf, in front of a band", kTypeHighPass, kTypeLowShelf, 0.0, true, 0.0},
        {"a peak made a high-pass, in front of a band", kTypePeak, kTypeHighPass, 0.0, true, 0.0},
        {"a low-pass made a peak far above the sine", kTypeLowPass, kTypePeak, 0.0, false, 0.0, 1400.0},
        {"a low-pass made a peak whose harmonic sits on the sine", kTypeLowPass, kTypePeak, 0.0, false, 0.0, 110.0},
        {"a shelf made a peak, on the low sine alone", kTypeLowShelf, kTypePeak, 0.0, false, 0.0},
        {"a peak made a shelf, on the low sine alone", kTypePeak, kTypeLowShelf, 0.0, false, 0.0},
        {"a peak made a high shelf, on the low sine alone", kTypePeak, kTypeHighShelfHO, 0.0, false, 0.0, 200.0},
        {"a +12 dB peak on the sine made the analog peak", kTypePeak, kTypePeakAnalog, 0.0, false, 0.0, 220.0, 1.0,
         -1.0, 12.0},
        {"the analog peak, a deep dynamic cut on the sine, made a peak", kTypePeakAnalog, kTypePeak, -9.0, false, 0.0,
         220.0, 1.0, -1.0, -12.0},
        {"a deep dynamic cut on the sine made a band shelf", kTypePeak, kTypeBandShelfHO, -12.0, false, 0.0, 220.0, 1.0,
         -1.0, -18.0},
        {"a deep dynamic cut on the high tone made a band shelf", kTypePeak, kTypeBandShelfHO, -12.0, false, 0.25,
         2500.0, 1.0, -1.0, -18.0},
        {"a high shelf cutting the sine made a dynamic peak", kTypeHighShelf, kTypePeak, -9.0, false, 0.0, 150.0, 1.0,
         -1.0, -12.0},
        {"a dynamic peak made a shelf, on the low sine alone", kTypePeak, kTypeLowShelf, -6.0, false, 0.0},
        {"a deep dynamic cut, each channel its own, made a low-pass, on the quiet channel", kTypePeak, kTypeLowPass,
         -18.0, false, 0.0, 300.0, 0.0, 0.02},
        {"a deep dynamic cut, a quarter linked, made a low-pass, on the quiet channel", kTypePeak, kTypeLowPass, -18.0,
         false, 0.0, 300.0, 0.25, 0.02},
        {"a shelf made a peak, soloed", kTypeLowShelf, kTypePeak, 0.0, true, 0.25, 300.0, 1.0, -1.0, 6.0, 1},
        {"a low shelf made a high shelf between the tones, soloed", kTypeLowShelf, kTypeHighShelf, 0.0, true, 0.25,
         1000.0, 1.0, -1.0, 6.0, 1},
        {"a peak on the high tone made a low shelf, its width dragged", kTypePeak, kTypeLowShelfHO, 0.0, true, 0.25,
         2500.0, 1.0, -1.0, 6.0, 2},
        {"a high shelf made a band shelf, soloed", kTypeHighShelfHO, kTypeBandShelfHO, 0.0, true, 0.25, 1000.0, 1.0,
         -1.0, 6.0, 1},
        {"a high shelf made a band shelf, its width dragged", kTypeHighShelfHO, kTypeBandShelfHO, 0.0, true, 0.25,
         1000.0, 1.0, -1.0, 6.0, 2},
        {"a peak made a low-pass, soloed", kTypePeak, kTypeLowPass, 0.0, true, 0.0, 300.0, 1.0, -1.0, 6.0, 1},
    };
    for (const Row& row : rows) {
        for (const MoveTiming& timing : kMoveTimings) {
            for (int32_t move : timing.moves) {
                double steps[3];  // moved, standing at the old type, at the new
                for (int32_t k = 0; k < 3; ++k) {
                    DynamicEqFixture f;
                    if (row.alone != 0) (row.alone == 1 ? f.eq.autoListenEnabled : f.eq.widthDrag) = 1;
                    f.eq.currentBand = 1;
                    const auto set = [&](int32_t type) {
                        f.Set(1, type, row.hz, row.gain, row.depth).Dynamics.LinkChannels = row.link;
                        if (row.beforeABand) f.Set(3, kTypePeak, 2500.0, -6.0);
                        f.eq.DesignFilters();
                    };
                    set(k == 2 ? row.to : row.from);
                    steps[k] = WorstStep(
                        f, timing.blocks, move,
                        [&](int32_t block) {
                            if (k == 0 && block == move) set(row.to);
                        },
                        row.quietRight >= 0.0 ? 0.5 : 0.25, row.high, 2, row.quietRight >= 0.0 ? 1 : 0, row.quietRight,
                        timing.frames);
                }
                EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                    << row.name << ", block " << move << " of " << timing.frames;
            }
        }
    }
}

// A band heard alone (soloed, or while its width is dragged) switched on,
// off or over to another band while the signal runs: at once the output
// jumps from the whole equaliser to the band's region (or back) in one
// sample; as it does when the listening filter (a point of the graph heard)
// comes or goes. It must cross over, and a switch made again while it does
// must go on from where the crossing stood. No step larger than the
// equaliser gives standing heard either way, in blocks of 1, 32 and 512
// samples, with the band alone in the equaliser or beside another.
TEST(DynamicEqProcess, ASoloSwitchedOnOrOffCrossesOverWithoutAStep) {
    constexpr int32_t kNone = -1;
    constexpr int32_t kListen = -3;  // the listening filter at 250 Hz heard
    struct Row {
        const char* name;
        bool second;       // band 3 on beside band 1
        int32_t from, to;  // the band heard alone before and after the move (kNone: all)
        double depth = 0.0;
        int32_t type = kTypePeak;  // of band 1
        int32_t again = kNone;     // samples after the move at which `from` is heard again
        bool dragged = false;      // heard alone while its width is dragged, not soloed
        double high = 0.0;         // the 2.5 kHz tone beside the low sine
        int32_t typeThen = kNone;  // band 1's type while `to` is heard (kNone: its own)
        int32_t back = -2;         // the band heard alone `again` samples after the move (-2: `from`)
        double hz = 300.0;         // band 1's
    };
    const Row rows[] = {
        {"one band soloed", false, kNone, 1},
        {"one band's solo ended", false, 1, kNone},
        {"one of two bands soloed", true, kNone, 1},
        {"one of two bands' solo ended", true, 1, kNone},
        {"the other of two bands soloed, on both tones", true, kNone, 3, 0.0, kTypePeak, kNone, false, 0.25},
        {"the solo moved from one band to the other, on both tones", true, 1, 3, 0.0, kTypePeak, kNone, false, 0.25},
        {"a dynamic band soloed beside another", true, kNone, 1, -9.0},
        {"a dynamic band's solo ended beside another", true, 1, kNone, -9.0},
        {"a low shelf soloed beside another", true, kNone, 1, 0.0, kTypeLowShelf},
        {"a low-pass band's solo ended", false, 1, kNone, 0.0, kTypeLowPass},
        {"a band heard alone while its width is dragged", true, kNone, 1, 0.0, kTypePeak, kNone, true},
        {"a solo ended 2 ms after it began", true, kNone, 1, 0.0, kTypePeak, 96},
        {"a solo begun again 5 ms after it ended", true, 1, kNone, 0.0, kTypePeak, 240},
        {"a solo moved back 1 ms after it moved, on both tones", true, 1, 3, 0.0, kTypePeak, 48, false, 0.25},
        // A band's copy fading out is its own sound or its solo's: of the
        // band's type again, the other must not take it back.
        {"a band soloed as a shelf, its solo a peak again 2 ms later", true, kNone, 1, 0.0, kTypePeak, 96, false, 0.0,
         kTypeLowShelf, 1, 1000.0},
        {"a soloed band heard with the others as a shelf, then as a peak 2 ms later", true, 1, kNone, 0.0, kTypePeak,
         96, false, 0.0, kTypeLowShelf, kNone, 1000.0},
        {"the listening filter heard", true, kNone, kListen},
        {"the listening filter's end", true, kListen, kNone},
        {"a solo left for the listening filter", true, 1, kListen},
        {"the listening filter heard and left 2 ms later", true, kNone, kListen, 0.0, kTypePeak, 96},
    };
    struct Timing {
        int32_t frames;
        std::array<int32_t, 3> moves;  // in samples
        int32_t samples;
    };
    constexpr Timing timings[] = {
        {1, {2000, 2101, 2213}, 3200}, {kMoveFrames, {1280, 1440, 1632}, 2560}, {512, {4096, 4608, 5632}, 8192}};
    for (const Row& row : rows) {
        for (const Timing& timing : timings) {
            for (int32_t move : timing.moves) {
                const int32_t moveBlock = move / timing.frames;
                const int32_t againBlock = (move + row.again + timing.frames - 1) / timing.frames;
                const int32_t back = row.back == -2 ? row.from : row.back;
                // Moved, standing heard as before, after, and as at last.
                double steps[4] = {};
                for (int32_t k = 0; k < (row.again != kNone ? 4 : 3); ++k) {
                    DynamicEqFixture f;
                    if (row.second) f.Set(3, kTypePeak, 2500.0, -6.0);
                    // Band `alone` heard alone (kNone: all); `then`: as while `to` is.
                    const auto hear = [&](int32_t alone, bool then) {
                        const int32_t type = then && row.typeThen != kNone ? row.typeThen : row.type;
                        f.Set(1, type, row.hz, type == kTypeLowPass ? 0.0 : 6.0, row.depth);
                        (row.dragged ? f.eq.widthDrag : f.eq.autoListenEnabled) = alone >= 0 ? 1 : 0;
                        f.eq.currentBand = std::max(alone, kNone);
                        f.eq.listenMode = alone == kListen ? 1 : 0;
                        f.eq.listenFrequency = 250.0;
                        f.eq.DesignFilters();
                    };
                    hear(k == 2 ? row.to : k == 3 ? back : row.from, k == 2);
                    steps[k] = WorstStep(
                        f, timing.samples / timing.frames, moveBlock,
                        [&](int32_t block) {
                            if (k != 0) return;
                            if (block == moveBlock) hear(row.to, true);
                            if (row.again != kNone && block == againBlock) hear(back, false);
                        },
                        0.25, row.high, 2, 0, -1.0, timing.frames);
                }
                const double standing = std::max({steps[1], steps[2], steps[3]});
                EXPECT_LT(steps[0], 1.5 * standing) << row.name << ", sample " << move << " in blocks of "
                                                    << timing.frames << ": " << steps[0] / standing;
            }
        }
    }
}

// A solo switched over and over, twenty times, a design every block or few
// of blocks as short as one sample: every crossing starts while the ones
// before still run, each item fading from where it stands, its copies
// going on. No step larger than the equaliser gives standing heard either
// way or making one switch alone.
TEST(DynamicEqProcess, ASoloSwitchedOverAndOverWithinOneCrossingDoesNotStep) {
    struct Row {
        const char* name;
        int32_t stages;
        // What is heard at stage `t`: the band heard alone (-1: all) and
        // whether the listening filter is.
        int32_t (*alone)(int32_t t);
        bool (*listening)(int32_t t);
        double depth = 0.0;  // of band 1
    };
    const auto never = [](int32_t) { return false; };
    const Row rows[] = {
        {"a band soloed and heard with the others", 2, [](int32_t t) { return t % 2 == 1 ? 1 : -1; }, never},
        {"the solo moved between two bands", 2, [](int32_t t) { return t % 2 == 1 ? 3 : 1; }, never},
        {"all, a solo and the listening filter in turn", 3, [](int32_t t) { return t % 3 != 0 ? 1 : -1; },
         [](int32_t t) { return t % 3 == 2; }},
        {"a dynamic band soloed and heard with the others", 2, [](int32_t t) { return t % 2 == 1 ? 1 : -1; }, never,
         -12.0},
    };
    constexpr int32_t kTurns = 20;
    for (const Row& row : rows) {
        for (int32_t frames : {1, 2, 8, 32}) {
            const int32_t move = 1280 / frames, blocks = 4480 / frames;
            const auto run = [&](int32_t first, int32_t turns, int32_t gap) {
                DynamicEqFixture f;
                f.Set(1, kTypePeak, 300.0, 6.0, row.depth);
                f.Set(3, kTypePeak, 2500.0, -6.0);
                const auto set = [&](int32_t t) {
                    f.eq.autoListenEnabled = row.alone(t) >= 0 ? 1 : 0;
                    f.eq.currentBand = row.alone(t);
                    f.eq.listenMode = row.listening(t) ? 1 : 0;
                    f.eq.DesignFilters();
                };
                set(first);
                return WorstStepTurning(f, set, first, turns, gap, move, blocks, 0.25, frames);
            };
            double alone = 0.0;
            for (int32_t t = 0; t < row.stages; ++t) alone = std::max({alone, run(t, 0, 1), run(t, 1, 1)});
            for (int32_t gap : {1, 2, 5}) {
                const double moved = run(0, kTurns, gap);
                EXPECT_LT(moved, 1.5 * alone)
                    << row.name << ", every " << gap << " blocks of " << frames << ": " << moved / alone;
            }
        }
    }
}

// Heard alone or not, a design taken anew at the same settings gives the
// bits the running one gives: only a switch crosses over, so that a solo
// held while the host redesigns (another parameter's move elsewhere)
// neither fades nor rings.
TEST(DynamicEqProcess, ASoloHeldThroughARedesignGivesTheSameBits) {
    constexpr int32_t kFrames = 64;
    for (int32_t alone : {-1, 1, 3}) {
        DynamicEqFixture once, twice;
        for (DynamicEqFixture* f : {&once, &twice}) {
            f->Set(1, kTypePeak, 300.0, 6.0, -9.0);
            f->Set(3, kTypeLowShelf, 150.0, -6.0);
            f->eq.autoListenEnabled = alone >= 0 ? 1 : 0;
            f->eq.currentBand = alone;
            f->eq.DesignFilters();
        }
        Planar a(2, kFrames), b(2, kFrames);
        for (int32_t block = 0; block < 60; ++block) {
            FillMoveSignal(a, block);
            b.data = a.data;
            if (block % 10 == 5) twice.eq.DesignFilters();
            once.eq.ProcessBlock(a.In(), nullptr, a.Out(), kFrames, 2);
            twice.eq.ProcessBlock(b.In(), nullptr, b.Out(), kFrames, 2);
            ASSERT_EQ(a.data, b.data) << "heard alone: " << alone << ", block " << block;
        }
    }
}

// A detector heard alone must leave the items running, though unheard:
// left as they were when the listening began, their memories and detectors
// hold another moment of the signal when it ends, and step. Leaving it, the
// equaliser sounds as one that never listened: a static shelf, a dynamic
// peak, a linked pair and the cut pair, listening to either dynamic band
// (the detector heard alone runs through memories of its own), or to a
// detector that hears the input, with the listening begun twice; and in
// blocks of fewer channels than the design's, beside a transient detector
// or heard through one.
TEST(DynamicEqProcess, LeavingADetectorHeardAloneSoundsAsIfNeverListened) {
    struct Row {
        const char* name;
        int32_t band;
        bool inputMeasured;
        bool twice;
        int32_t designed = 2, given = 2;  // channels
        double transient = 0.0;
    };
    const Row rows[] = {
        {"the dynamic peak", 2, false, false},
        {"the band after it", 3, false, false},
        {"a detector hearing the input", 2, true, false},
        {"listened to twice", 3, false, true},
        {"three channels of four, a transient detector", 2, false, false, 4, 3, 0.5},
        {"five channels of six, a transient detector", 3, false, false, 6, 5, 0.5},
    };
    constexpr int32_t kListen = 40, kLeave = 53, kBlocks = 90;
    for (const Row& row : rows) {
        DynamicEqFixture left(row.designed), never(row.designed);
        for (DynamicEqFixture* f : {&left, &never}) {
            f->Set(1, kTypeLowShelf, 300.0, 3.0);
            f->Set(2, kTypePeak, 2500.0, -2.0, -6.0).Dynamics.InputMeasurement = row.inputMeasured;
            f->Set(3, kTypePeak, 220.0, 2.0, -6.0).Dynamics.LinkChannels = 0.5;
            f->eq.Band(3).Dynamics.Transient = row.transient;
            f->eq.highPassF = std::log10(60.0);
            f->Design();
        }
        const double worst = WorstDifference(
            left, never, kBlocks,
            [&](int32_t block) {
                const bool listens = block == kListen || (row.twice && block == kListen + 6);
                const bool leaves = block == kLeave || (row.twice && block == kListen + 3);
                if (!listens && !leaves) return;
                left.eq.detectorListenBand = listens ? row.band : -1;
                left.eq.DesignFilters();
            },
            kLeave, row.given);
        EXPECT_LT(worst, 1e-5) << row.name;
    }
}

// A redesign while a detector is heard alone that leaves its item as it
// was (another band moved, or its own band's gain, which its detector does
// not hear) hands the heard detector its own memories: what is heard goes
// on as if nothing had been designed. From its item's memories, which
// heard the signal at the item's place behind the bands before it, it
// would step. Also a band with harmonics, heard through its first item.
TEST(DynamicEqProcess, ADetectorHeardAloneGoesOnThroughARedesign) {
    struct Row {
        const char* name;
        int32_t moved;  // the band whose gain moves; band 3 is heard
        double decay;   // of band 3's harmonics
    };
    const Row rows[] = {
        {"another band moved", 1, 0.0},
        {"the heard band's gain moved", 3, 0.0},
        {"a band with harmonics, another band moved", 1, 0.7},
    };
    constexpr int32_t kMove = 40, kBlocks = 70;
    for (const Row& row : rows) {
        DynamicEqFixture moved, still;
        for (DynamicEqFixture* f : {&moved, &still}) {
            f->Set(1, kTypeLowShelf, 300.0, 6.0);
            f->Set(2, kTypePeak, 2500.0, -4.0, -6.0);
            f->Set(3, kTypePeak, 220.0, 2.0, -6.0).harmonicDecay = row.decay;
            f->eq.detectorListenBand = 3;
            f->Design();
        }
        const double worst = WorstDifference(
            moved, still, kBlocks,
            [&](int32_t block) {
                if (block != kMove) return;
                moved.eq.Band(row.moved).appliedGain = -3.0;
                moved.eq.DesignFilters();
            },
            kMove);
        EXPECT_EQ(worst, 0.0) << row.name;
    }
}

// An equaliser its owner passes by for a while (a stage switched off) hears
// none of those blocks: back, its memories and fades hold the moment it
// stopped, another moment of the signal. It restarts from what it
// hears and fades in from it to its output: no step from the first block
// back on larger than the equaliser gives standing or passed by, on the low
// sine, also with a pass band fading in or out and a cut fading in when it
// stopped, at a few moments.
TEST(DynamicEqProcess, AnEqualiserPassedByForAWhileRestartsFromWhatItHears) {
    struct Row {
        const char* name;
        void (*set)(DynamicEqFixture& f, bool switched);  // switched: 2 blocks before it is passed by
        bool switches;
    };
    const Row rows[] = {
        {"a static peak", [](DynamicEqFixture& f, bool) { f.Set(1, kTypePeak, 300.0, 6.0); }, false},
        {"a dynamic peak", [](DynamicEqFixture& f, bool) { f.Set(1, kTypePeak, 300.0, 6.0, -9.0); }, false},
        {"a low-pass band", [](DynamicEqFixture& f, bool) { f.Set(1, kTypeLowPass, 1600.0, 0.0); }, false},
        {"the low-pass cut", [](DynamicEqFixture& f, bool) { SetCut(f, true, true, 4); }, false},
        {"a pass band fading in",
         [](DynamicEqFixture& f, bool switched) { f.Set(1, kTypeLowPass, 1600.0, 0.0).enabled = switched ? 1 : 0; },
         true},
        {"a pass band fading out",
         [](DynamicEqFixture& f, bool switched) { f.Set(1, kTypeLowPass, 1600.0, 0.0).enabled = switched ? 0 : 1; },
         true},
        {"the low-pass cut fading in", [](DynamicEqFixture& f, bool switched) { SetCut(f, true, switched, 4); }, true},
    };
    constexpr int32_t kBlocks = 100, kPassedBy = 20;
    for (const Row& row : rows) {
        for (int32_t back : {50, 55, 61}) {
            double steps[3];  // back, standing, passed by from then on
            for (int32_t k = 0; k < 3; ++k) {
                DynamicEqFixture f;
                f.Set(3, kTypePeak, 2500.0, 3.0);
                row.set(f, k == 1 && row.switches);
                f.eq.DesignFilters();
                Planar a(2, kMoveFrames);
                std::array<double, 2> last[2] = {};
                double worst = 0.0;
                for (int32_t block = 0; block < kBlocks; ++block) {
                    if (k != 1 && row.switches && block == back - kPassedBy - 2) {
                        row.set(f, true);
                        f.eq.DesignFilters();
                    }
                    FillMoveSignal(a, block, 0.25, 0.0);
                    const bool passed = k != 1 && block >= back - kPassedBy && (k == 2 || block < back);
                    if (passed) {
                        f.eq.MarkPassedBy();
                    } else {
                        f.eq.ProcessBlock(a.In(), nullptr, a.Out(), kMoveFrames, 2);
                    }
                    for (int32_t c = 0; c < 2; ++c)
                        for (float v : a.data[size_t(c)]) {
                            std::array<double, 2>& h = last[c];
                            if (block >= back) worst = std::max(worst, std::fabs(double(v) - 2.0 * h[0] + h[1]));
                            h[1] = h[0];
                            h[0] = v;
                        }
                }
                steps[k] = worst;
            }
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2])) << row.name << ", back at block " << back;
        }
    }
}

// A host may run more channels than a design holds (at most 64): the rest
// pass unchanged, and what the equaliser keeps of them for a later design
// must stay within its own channels, not run over what it holds beside.
TEST(DynamicEqProcess, MoreChannelsThanADesignHoldsPassUnchanged) {
    constexpr int32_t kChannels = kMaxDynamicEqChannels + 16;
    DynamicEqFixture f(2);
    f.Set(1, kTypePeak, 1000.0, 6.0);
    f.Design();
    const int32_t sections = f.eq.GetResponseSections().GetCount();
    Planar in(kChannels, 64), out(kChannels, 64);
    for (int32_t c = 0; c < kChannels; ++c) in.Sine(c, 300.0 + c, 0.5, kRate);
    for (int32_t b = 0; b < 2; ++b) f.eq.ProcessBlock(in.In(), nullptr, out.Out(), 64, kChannels);
    for (int32_t c = 2; c < kChannels; ++c) EXPECT_EQ(in.data[size_t(c)], out.data[size_t(c)]) << c;
    EXPECT_EQ(f.eq.GetResponseSections().GetCount(), sections);
}

}  // namespace

namespace {

// One thread keeps designing while another processes: the audio thread
// only ever meets complete design sets (run under the thread sanitizer).
TEST(DynamicEqProcess, DesignsOnOneThreadWhileAnotherProcesses) {
    DynamicEqFixture f;
    MakeBusy(f);
    f.Design();
    std::atomic<bool> done{false};
    std::thread designer([&] {
        for (int32_t round = 0; round < 200; ++round) {
            f.eq.Band(0).appliedGain = -12.0 + round % 24;
            f.eq.Band(2).appliedDepth = -(round % 7);
            f.eq.DesignFilters();
            if (round % 50 == 0) f.eq.ResetDynamics();
        }
        done.store(true);
    });
    Planar buffers(2, 256);
    int64_t at = 0, blocks = 0;
    while (!done.load() || blocks < 10) {
        buffers.Sine(0, 500.0, 0.5, kRate, at);
        buffers.Sine(1, 2500.0, 0.5, kRate, at);
        at += 256;
        f.eq.ProcessBlock(buffers.In(), nullptr, buffers.Out(), 256, 2);
        for (float v : buffers.data[0]) ASSERT_TRUE(std::isfinite(v));
        ++blocks;
    }
    designer.join();
    f.eq.CollectRetired();
}

}  // namespace

// A dynamic band on the 220 Hz sine heard again after a long while unheard:
// switched on, made a peak from a pass type, or back with the others when
// another band's solo ends. Nothing it had heard is kept: its detector
// must not start from silence inside the fade that brings it in, where
// its cut or boost would stand lifted and then come down as the level
// rises (most with a slow attack, over a threshold the sine passes); a
// pass type it replaces, or the solo it ends, must sound on meanwhile,
// with no gap. No
// step larger than the equaliser gives standing at either setting, in
// blocks of 1, 32 and 512 samples, a few moments in.
TEST(DynamicEqProcess, ADynamicBandHeardAgainStartsFromItsLevel) {
    constexpr int32_t kOff = -2, kSoloed = -3;
    struct Row {
        const char* name;
        int32_t from;  // band 1's type before (kOff: switched off; kSoloed: band 3 heard alone)
        double gain;
        double attack = 0.0;  // s (0: automatic)
        double threshold = 0.0;
    };
    const Row rows[] = {
        {"a dynamic boost switched on", kOff, 6.0},
        {"a dynamic cut switched on", kOff, -6.0},
        {"a dynamic boost switched on, slow over a threshold", kOff, 6.0, 0.02, 0.05},
        {"a dynamic cut switched on, slow over a threshold", kOff, -6.0, 0.02, 0.05},
        {"a dynamic boost made a peak from a low-pass", kTypeLowPass, 6.0},
        {"a dynamic cut made a peak from a high-pass", kTypeHighPass, -6.0},
        {"a dynamic cut made a peak from a low-pass, slow over a threshold", kTypeLowPass, -6.0, 0.02, 0.05},
        {"a dynamic boost back from another band's solo", kSoloed, 6.0},
        {"a dynamic cut back from another band's solo", kSoloed, -6.0},
        {"a dynamic boost made a peak from a low-pass, slow over a threshold", kTypeLowPass, 6.0, 0.02, 0.05},
        {"a dynamic boost back from another band's solo, slow over a threshold", kSoloed, 6.0, 0.02, 0.05},
        {"a dynamic cut back from another band's solo, slow over a threshold", kSoloed, -6.0, 0.02, 0.05},
    };
    struct Timing {
        int32_t frames;
        std::array<int32_t, 3> moves;  // in samples
        int32_t samples;               // past the last move, 0.1 s: the slow detectors' wait and the fade
    };
    constexpr Timing timings[] = {
        {1, {2000, 2101, 2213}, 7200}, {kMoveFrames, {1280, 1440, 1632}, 6720}, {512, {4096, 4608, 5632}, 10752}};
    for (const Row& row : rows) {
        double worst = 0.0;
        for (const Timing& timing : timings) {
            for (int32_t move : timing.moves) {
                const int32_t moveBlock = move / timing.frames;
                // Moved, standing before, standing after.
                double steps[3] = {};
                for (int32_t k = 0; k < 3; ++k) {
                    DynamicEqFixture f;
                    f.Set(3, kTypePeak, 2500.0, -6.0);
                    const auto set = [&](bool after) {
                        const int32_t type = after || row.from < 0 ? kTypePeak : row.from;
                        lh::dsp::YDynamicEqBand& band =
                            f.Set(1, type, 220.0, type == kTypePeak ? row.gain : 0.0, -12.0);
                        band.enabled = after || row.from != kOff;
                        band.Dynamics.Attack = row.attack;
                        band.Dynamics.Threshold = row.threshold;
                        band.CopyToApplied();
                        f.eq.autoListenEnabled = !after && row.from == kSoloed ? 1 : 0;
                        f.eq.currentBand = !after && row.from == kSoloed ? 3 : -1;
                        f.eq.DesignFilters();
                    };
                    set(k == 2);
                    steps[k] = WorstStep(
                        f, timing.samples / timing.frames, moveBlock,
                        [&](int32_t block) {
                            if (k == 0 && block == moveBlock) set(true);
                        },
                        0.25, 0.0, 2, 0, -1.0, timing.frames);
                }
                const double ratio = steps[0] / std::max(steps[1], steps[2]);
                EXPECT_LT(ratio, 1.5) << row.name << ", sample " << move << " in blocks of " << timing.frames;
                worst = std::max(worst, ratio);
            }
        }
        std::printf("%s: %.2f x standing\n", row.name, worst);
    }
}
