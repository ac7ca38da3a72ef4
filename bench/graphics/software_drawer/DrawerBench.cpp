// The software drawer's blits and masks against pixman on the same pixels,
// in Mpixel/s from alternating rounds in one run. Destinations are opaque,
// where straight alpha (ours) and premultiplied alpha (pixman's) agree;
// the two round differently, so outputs are checked to lie within a unit
// or two per channel (resampling: a few units on average) before timing.
#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YBlitKernels.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"

namespace {

constexpr int kRounds = 15;

YBitmap Noise(int32_t width, int32_t height, bool opaque, uint32_t seed) {
    YBitmap b(YSize{width, height});
    std::mt19937 random(seed);
    for (int32_t i = 0; i < width * height; ++i) {
        YColor c = random();
        b.GetPixels()[i] = opaque ? (c | 0xFF000000u) : c;
    }
    return b;
}

// Premultiplied copy for pixman (a straight-alpha source means the same
// colour there only once premultiplied).
YBitmap Premultiplied(const YBitmap& b) {
    YBitmap p(b);
    for (int32_t i = 0; i < b.GetWidth() * b.GetHeight(); ++i) {
        const YColor c = b.GetPixels()[i];
        const uint32_t a = c >> 24;
        YColor out = c & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) out |= ((((c >> shift) & 255) * a + 127) / 255) << shift;
        p.GetPixels()[i] = out;
    }
    return p;
}

struct PixmanImage {
    explicit PixmanImage(YBitmap& b)
        : image(pixman_image_create_bits(PIXMAN_a8r8g8b8, b.GetWidth(), b.GetHeight(), b.GetPixels(),
                                         b.GetWidth() * 4)) {}
    PixmanImage(YAlphaMask& m)
        : image(pixman_image_create_bits(PIXMAN_a8, m.GetWidth(), m.GetHeight(),
                                         reinterpret_cast<uint32_t*>(m.GetBytes()), m.GetWidth())) {}
    ~PixmanImage() { pixman_image_unref(image); }
    pixman_image_t* image;
};

int WorstDifference(const YBitmap& a, const YBitmap& b, double* mean = nullptr) {
    int worst = 0;
    int64_t sum = 0;
    const int64_t count = int64_t(a.GetWidth()) * a.GetHeight();
    for (int64_t i = 0; i < count; ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int e = std::abs(int((a.GetPixels()[i] >> shift) & 255) - int((b.GetPixels()[i] >> shift) & 255));
            worst = std::max(worst, e);
            sum += e;
        }
    if (mean != nullptr) *mean = double(sum) / double(count * 3);
    return worst;
}

// Times ours against pixman's in alternating rounds and reports both in
// Mpixel/s with the ratio's median and range.
void Compare(benchmark::State& state, int64_t pixels, std::function<void()> ours, std::function<void()> theirs) {
    std::vector<TimedCandidate> c{{std::move(ours), {}}, {std::move(theirs), {}}};
    TimeAlternatingRounds(state, c, int(pixels), kRounds);
    std::vector<double> ratio(kRounds);
    for (int r = 0; r < kRounds; ++r) ratio[r] = c[1].nsPerSample[r] / c[0].nsPerSample[r];
    state.counters["ours_Mpx_s"] = 1e3 / Median(c[0].nsPerSample);
    state.counters["pixman_Mpx_s"] = 1e3 / Median(c[1].nsPerSample);
    state.counters["x_pixman"] = Median(ratio);
    char label[64];
    std::snprintf(label, sizeof label, "x_pixman %.2f-%.2f", *std::min_element(ratio.begin(), ratio.end()),
                  *std::max_element(ratio.begin(), ratio.end()));
    state.SetLabel(label);
}

void BitBlt(benchmark::State& state, YBlendMode mode, pixman_op_t op) {
    const int32_t n = int32_t(state.range(0));
    YBitmap source = Noise(n, n, mode == YBlendMode::Copy, 1), pre = Premultiplied(source);
    YBitmap ours = Noise(n, n, true, 2), theirs(ours), start(ours);
    YDrawerToYBitmap drawer(&ours);
    PixmanImage from(pre), to(theirs);
    auto mine = [&] { drawer.BitBlt(YRect{0, 0, n - 1, n - 1}, source, {}, 255, mode); };
    auto reference = [&] { pixman_image_composite32(op, from.image, nullptr, to.image, 0, 0, 0, 0, 0, 0, n, n); };
    mine();
    reference();
    // >> 8 in place of / 255 and unrounded products: up to 2 units apart.
    BenchCheck(WorstDifference(ours, theirs) <= (mode == YBlendMode::Copy ? 0 : 2), "blit close to pixman's");
    Compare(state, int64_t(n) * n, mine, reference);
}

void BM_BitBltCopy(benchmark::State& state) { BitBlt(state, YBlendMode::Copy, PIXMAN_OP_SRC); }
void BM_BitBltAlphaBlend(benchmark::State& state) { BitBlt(state, YBlendMode::AlphaBlend, PIXMAN_OP_OVER); }

void BM_PatBlt(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    YBitmap tile = Noise(16, 16, true, 3);
    YBitmap ours = Noise(n, n, true, 4), theirs(ours);
    YDrawerToYBitmap drawer(&ours);
    PixmanImage from(tile), to(theirs);
    pixman_image_set_repeat(from.image, PIXMAN_REPEAT_NORMAL);
    auto mine = [&] { drawer.PatBlt(YRect{0, 0, n - 1, n - 1}, tile, {0, 0, 15, 15}, 255, YBlendMode::AlphaBlend); };
    auto reference = [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, from.image, nullptr, to.image, 0, 0, 0, 0, 0, 0, n, n);
    };
    mine();
    reference();
    BenchCheck(WorstDifference(ours, theirs) == 0, "pattern equals pixman's");  // opaque: a copy
    Compare(state, int64_t(n) * n, mine, reference);
}

void Mask(benchmark::State& state, YBlendMode mode, pixman_op_t op) {
    const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
    const int32_t cols = std::max(1, 512 / w), rows = std::max(1, 512 / h);  // many glyph-sized masks
    YAlphaMask mask;
    mask.SetSize({w, h});
    std::mt19937 random(5);
    for (int32_t i = 0; i < w * h; ++i) mask.GetBytes()[i] = uint8_t(random());
    const YColor color = 0xFF3070C0;
    YBitmap ours = Noise(cols * w, rows * h, true, 6), theirs(ours);
    if (mode == YBlendMode::Add) {  // keep sums below saturation half the time
        for (int32_t i = 0; i < ours.GetWidth() * ours.GetHeight(); ++i) ours.GetPixels()[i] &= 0xFF7F7F7F;
        theirs.Free();
        theirs.CopyFrom(ours);
    }
    YDrawerToYBitmap drawer(&ours);
    PixmanImage to(theirs), coverage(mask);
    pixman_color_t solid{uint16_t(0x3030), uint16_t(0x7070), uint16_t(0xC0C0), 0xFFFF};
    pixman_image_t* fill = pixman_image_create_solid_fill(&solid);
    auto mine = [&] {
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; ++x)
                drawer.AlphaMask(YRect{x * w, y * h, x * w + w - 1, y * h + h - 1}, mask, {}, color, mode);
    };
    auto reference = [&] {
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; ++x)
                pixman_image_composite32(op, fill, coverage.image, to.image, 0, 0, 0, 0, x * w, y * h, w, h);
    };
    mine();
    reference();
    const int worst = WorstDifference(ours, theirs);
    std::fprintf(stderr, "mask worst difference %d\n", worst);
    BenchCheck(worst <= 3, "mask within three units of pixman's");
    Compare(state, int64_t(cols) * rows * w * h, mine, reference);
    pixman_image_unref(fill);
}

void BM_AlphaMaskAlphaBlend(benchmark::State& state) { Mask(state, YBlendMode::AlphaBlend, PIXMAN_OP_OVER); }
void BM_AlphaMaskAdd(benchmark::State& state) { Mask(state, YBlendMode::Add, PIXMAN_OP_ADD); }

// pixman samples transform(x + 0.5) - 0.5; offset 0.5 - 0.5 * scale makes
// it sample x * scale as ours does.
void Scale(benchmark::State& state, int32_t sampling) {
    const int32_t from = 512, to = int32_t(from * (state.range(0) / 100.0));
    YBitmap source = Noise(from, from, true, 7);
    YBitmap ours(YSize{to, to}), theirs(YSize{to, to});
    const double scale = double(from - 1) / (to - 1);
    PixmanImage in(source), out(theirs);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale));
    t.matrix[0][2] = t.matrix[1][2] = pixman_double_to_fixed(0.5 - 0.5 * scale);
    pixman_image_set_transform(in.image, &t);
    pixman_image_set_filter(in.image, sampling == 0 ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(in.image, PIXMAN_REPEAT_PAD);
    auto mine = [&] {
        blit::StretchBltKernel<blend::AlphaBlend>(ours, YRect{0, 0, to - 1, to - 1}, source, 0, 0, float(from - 1),
                                                  float(from - 1), 255, sampling);
    };
    auto reference = [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, in.image, nullptr, out.image, 0, 0, 0, 0, 0, 0, to, to);
    };
    mine();
    reference();
    double mean = 0;
    WorstDifference(ours, theirs, &mean);
    BenchCheck(mean < (sampling == 0 ? 8.0 : 3.0), "scaled close to pixman's");
    Compare(state, int64_t(to) * to, mine, reference);
}

void BM_StretchNearest(benchmark::State& state) { Scale(state, 0); }
void BM_StretchBilinear(benchmark::State& state) { Scale(state, 1); }

void BM_RotatedBlt(benchmark::State& state) {
    const int32_t n = 128;
    const float angle = float(M_PI / 6);
    YBitmap source = Noise(n, n, true, 8);
    YBitmap ours = Noise(n, n, true, 9), theirs(ours);
    YDrawerToYBitmap drawer(&ours);
    PixmanImage in(source), out(theirs);
    // Destination pixel p reads R(-angle)... as ours: X = R(angle) (p - c) + c
    // on screen axes; pixman's transform maps destination to source.
    pixman_transform_t t;
    const double c = (n - 1) / 2.0, cs = std::cos(angle), sn = std::sin(angle);
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(cs);
    t.matrix[0][1] = pixman_double_to_fixed(-sn);
    t.matrix[1][0] = pixman_double_to_fixed(sn);
    t.matrix[1][1] = pixman_double_to_fixed(cs);
    // Pixel centres: pixman adds 0.5 before and subtracts after.
    t.matrix[0][2] = pixman_double_to_fixed(c + 0.5 - (cs * (c + 0.5) - sn * (c + 0.5)));
    t.matrix[1][2] = pixman_double_to_fixed(c + 0.5 - (sn * (c + 0.5) + cs * (c + 0.5)));
    pixman_image_set_transform(in.image, &t);
    pixman_image_set_filter(in.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    YRect s{0, 0, n - 1, n - 1};
    auto mine = [&] { drawer.RotatedBlt(YRect{0, 0, n - 1, n - 1}, source, &s, angle, 255, YBlendMode::AlphaBlend); };
    auto reference = [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, in.image, nullptr, out.image, 0, 0, 0, 0, 0, 0, n, n);
    };
    mine();
    reference();
    double mean = 0;
    WorstDifference(ours, theirs, &mean);
    BenchCheck(mean < 8.0, "rotated close to pixman's");
    Compare(state, int64_t(n) * n, mine, reference);
}

}  // namespace

BENCHMARK(BM_BitBltCopy)->Arg(512)->Iterations(1);
BENCHMARK(BM_BitBltAlphaBlend)->Arg(512)->Iterations(1);
BENCHMARK(BM_PatBlt)->Arg(512)->Iterations(1);
BENCHMARK(BM_AlphaMaskAlphaBlend)->Args({8, 12})->Args({48, 48})->Args({512, 512})->Iterations(1);
BENCHMARK(BM_AlphaMaskAdd)->Args({8, 12})->Args({48, 48})->Args({512, 512})->Iterations(1);
BENCHMARK(BM_StretchNearest)->Arg(50)->Arg(200)->Iterations(1);
BENCHMARK(BM_StretchBilinear)->Arg(50)->Arg(200)->Iterations(1);
BENCHMARK(BM_RotatedBlt)->Iterations(1);
