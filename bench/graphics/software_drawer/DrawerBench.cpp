// The software drawer's blits, masks, rectangle fills and triangles against
// pixman on the same pixels, in Mpixel/s from alternating rounds in one run;
// small shapes per second and far-reaching polygons on their own. Destinations are opaque,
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

// Each comparison builds a noise destination or blank target for the software drawer and a
// matching one for pixman, wraps pixman's in a PixmanImage, and puts both operations into lambdas.
// Each lambda runs once, the two results are compared against a tolerance, and then Compare times
// the same lambdas for kRounds alternating rounds. The check has to come first, because later runs
// paint over their own output and rounding differences may add up. Small shapes and the
// far-reaching polygon have no pixman side and run in the benchmark library's own loop.
constexpr int kRounds = 15;

// The generator is seeded, so a seed gives the same picture on every run and the tolerances below
// are tested on fixed data. With opaque set, only alpha is forced to 255; the colour bits stay as
// drawn.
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
        // Rounds to nearest by adding 127 before dividing: 200 at alpha 128 gives (25600 + 127) /
        // 255 = 100. At alpha 255 the channel comes out unchanged, so an opaque bitmap equals its
        // premultiplied copy.
        for (int shift = 0; shift < 24; shift += 8) out |= ((((c >> shift) & 255) * a + 127) / 255) << shift;
        p.GetPixels()[i] = out;
    }
    return p;
}

// Lets pixman work directly on the pixels of a bitmap or mask. The pixels are borrowed, not
// copied: the bitmap must outlive this object and must not reallocate while it exists. Only the
// pixman handle is released at the end.
struct PixmanImage {
    explicit PixmanImage(YBitmap& b)
        : image(pixman_image_create_bits(PIXMAN_a8r8g8b8, b.GetWidth(), b.GetHeight(), b.GetPixels(),
                                         b.GetWidth() * 4)) {}
    // The stride is the mask's width in bytes, one per pixel with no padding. pixman accepts only
    // strides that are multiples of four, so mask widths must be too; the registered 8, 48 and 512
    // are.
    PixmanImage(YAlphaMask& m)
        : image(pixman_image_create_bits(PIXMAN_a8, m.GetWidth(), m.GetHeight(),
                                         reinterpret_cast<uint32_t*>(m.GetBytes()), m.GetWidth())) {}
    ~PixmanImage() { pixman_image_unref(image); }
    pixman_image_t* image;
};

// Compares blue, green and red only; alpha is left out, which is why the mean divides by three
// channels per pixel. The size is taken from the first bitmap, so the second must be at least as
// large.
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
    // The lambdas capture the caller's locals by reference, so bitmaps, pixman images and fills
    // must stay alive until this function returns. That is why callers release their fill only
    // after Compare.
    std::vector<TimedCandidate> c{{std::move(ours), {}}, {std::move(theirs), {}}};
    TimeAlternatingRounds(state, c, int(pixels), kRounds);
    std::vector<double> ratio(kRounds);
    // Pairs the two timings of the same round, so that a slowdown lasting over both largely
    // cancels out. The ratio is pixman's time over ours: 3 ns against 2 ns gives 1.5, and above 1
    // means ours is faster.
    for (int r = 0; r < kRounds; ++r) ratio[r] = c[1].nsPerSample[r] / c[0].nsPerSample[r];
    // Nanoseconds per pixel turn into Mpixel/s as 1000 / ns: 0.5 ns per pixel is 2000 Mpixel/s.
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
    // For Copy the source is opaque, so premultiplying changes nothing and the outputs can be
    // required to be identical. For blending the alphas are random, and pixman needs the
    // premultiplied copy while our drawer takes the straight one.
    YBitmap source = Noise(n, n, mode == YBlendMode::Copy, 1), pre = Premultiplied(source);
    YBitmap ours = Noise(n, n, true, 2), theirs(ours), start(ours);
    YDrawerToYBitmap drawer(&ours);
    PixmanImage from(pre), to(theirs);
    // YRect includes its right and bottom edges, hence n - 1; pixman takes a width and height,
    // hence n.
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
    // Makes pixman tile the 16x16 image over the whole target. Without it, everything beyond the
    // first tile would read as transparent and stay unpainted.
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
    // Fills an area of about 512x512 whatever the mask size, so small masks show the cost per
    // call: 8x12 gives 64 x 42 = 2688 calls, 48x48 gives 100, and 512x512 a single one. The lower
    // limit of 1 keeps one mask when a side exceeds 512.
    const int32_t cols = std::max(1, 512 / w), rows = std::max(1, 512 / h);  // many glyph-sized masks
    YAlphaMask mask;
    mask.SetSize({w, h});
    std::mt19937 random(5);
    for (int32_t i = 0; i < w * h; ++i) mask.GetBytes()[i] = uint8_t(random());
    const YColor color = 0xFF3070C0;
    YBitmap ours = Noise(cols * w, rows * h, true, 6), theirs(ours);
    if (mode == YBlendMode::Add) {  // keep sums below saturation half the time
        // Clears the top bit of each colour channel and keeps alpha. Of the colour's channels only
        // blue can then saturate: 0xC0 + 127 is 319, while green reaches at most 0x70 + 127 = 239.
        for (int32_t i = 0; i < ours.GetWidth() * ours.GetHeight(); ++i) ours.GetPixels()[i] &= 0xFF7F7F7F;
        // The copy was taken before the channels were lowered, so it has to be made again for both
        // sides to start equal. This must happen before PixmanImage takes the pixel pointer below.
        theirs.Free();
        theirs.CopyFrom(ours);
    }
    YDrawerToYBitmap drawer(&ours);
    PixmanImage to(theirs), coverage(mask);
    // The same colour as above in 16 bits per channel, each byte repeated (0x30 becomes 0x3030).
    // Being opaque it needs no premultiplying. Change both together, or the check compares
    // different colours.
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
    // The argument is the target size in percent of the source: 50 gives 256 pixels a side, 200
    // gives 1024.
    const int32_t from = 512, to = int32_t(from * (state.range(0) / 100.0));
    YBitmap source = Noise(from, from, true, 7);
    YBitmap ours(YSize{to, to}), theirs(YSize{to, to});
    // Maps the first pixel to the first and the last to the last, so the step is 511 / 1023 when
    // doubling and 511 / 255 when halving, not exactly 0.5 or 2.
    const double scale = double(from - 1) / (to - 1);
    PixmanImage in(source), out(theirs);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale));
    t.matrix[0][2] = t.matrix[1][2] = pixman_double_to_fixed(0.5 - 0.5 * scale);
    pixman_image_set_transform(in.image, &t);
    pixman_image_set_filter(in.image, sampling == 0 ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Samples that reach past the last row or column, if only by fixed-point rounding, repeat the
    // edge pixel instead of mixing in transparency.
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
    // Judged by the mean, since in noise a single pixel that picks another neighbour can be off by
    // up to 255. Two unrelated random bytes differ by about 85 on average, so a mean of 8 lets
    // roughly one nearest-neighbour sample in eleven fall on a different pixel.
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
    // No repeat mode is set for the source, so pixman reads transparency outside it. The target's
    // corners, which the turned square does not reach, therefore keep their noise on pixman's
    // side.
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
    // The two offsets keep the centre in place. With c = 63.5 the fixed point is (64, 64) in
    // pixman's coordinates: at 30 degrees the offsets are about 40.57 and -23.43, and 0.866 * 64 -
    // 0.5 * 64 + 40.57 gives 64 again.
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

// A translucent colour as a pixman solid fill (premultiplied, 16 bits).
pixman_image_t* SolidFill(YColor color) {
    const uint32_t a = color >> 24;
    // Multiplies before dividing so that the full 16 bits are used: 0x30 at alpha 200 gives 48 *
    // 200 * 257 / 255 = 9675. The largest product, 255 * 255 * 257, fits in 32 bits. The caller
    // owns the returned image and must unref it.
    const auto channel = [&](int shift) { return uint16_t(((color >> shift) & 255) * a * 257 / 255); };
    pixman_color_t solid{channel(16), channel(8), channel(0), uint16_t(a * 257)};
    return pixman_image_create_solid_fill(&solid);
}

// Destinations for Add stay below saturation half the time.
YBitmap Destination(int32_t width, int32_t height, YBlendMode mode, uint32_t seed) {
    YBitmap b = Noise(width, height, true, seed);
    // Colour channels end up at 127 or less with alpha still 255. With 0xFF305070, the colour both
    // Add benchmarks use, the largest sum is 0x70 + 127 = 239.
    if (mode == YBlendMode::Add)
        for (int32_t i = 0; i < width * height; ++i) b.GetPixels()[i] &= 0xFF7F7F7F;
    return b;
}

void BM_FillRectangleCopy(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    const YColor color = 0xC8305070;
    YBitmap ours = Noise(n, n, true, 10), theirs(ours);
    YDrawerToYBitmap drawer(&ours);
    auto mine = [&] {
        YRect r{0, 0, n - 1, n - 1};
        drawer.FillRectangle(&r, color, YBlendMode::Copy);
    };
    // Writes the raw pixel value, so the straight colour is passed without premultiplying, just as
    // our Copy stores it. The stride here counts 32-bit words, not bytes as for a pixman image.
    auto reference = [&] { pixman_fill(theirs.GetPixels(), n, 32, 0, 0, n, n, color); };
    mine();
    reference();
    BenchCheck(WorstDifference(ours, theirs) == 0, "copy fill equals pixman_fill's");
    Compare(state, int64_t(n) * n, mine, reference);
}

void FillRectangle(benchmark::State& state, YBlendMode mode, pixman_op_t op, YColor color) {
    const int32_t n = int32_t(state.range(0));
    YBitmap ours = Destination(n, n, mode, 11), theirs(ours);
    YDrawerToYBitmap drawer(&ours);
    PixmanImage to(theirs);
    pixman_image_t* fill = SolidFill(color);
    auto mine = [&] {
        YRect r{0, 0, n - 1, n - 1};
        drawer.FillRectangle(&r, color, mode);
    };
    auto reference = [&] { pixman_image_composite32(op, fill, nullptr, to.image, 0, 0, 0, 0, 0, 0, n, n); };
    mine();
    reference();
    BenchCheck(WorstDifference(ours, theirs) <= 2, "fill close to pixman's");
    Compare(state, int64_t(n) * n, mine, reference);
    pixman_image_unref(fill);
}

void BM_FillRectangleAlphaBlend(benchmark::State& state) {
    FillRectangle(state, YBlendMode::AlphaBlend, PIXMAN_OP_OVER, 0xC8305070);
}
void BM_FillRectangleAdd(benchmark::State& state) { FillRectangle(state, YBlendMode::Add, PIXMAN_OP_ADD, 0xFF305070); }

// Triangles against pixman's triangle compositing through an a1 mask, the
// same pixels: pixman samples at pixel centres, so its corners are moved by
// half a pixel to sample where ours do.
void FillTriangles(benchmark::State& state, YBlendMode mode, pixman_op_t op, YColor color) {
    const int32_t n = int32_t(state.range(0));
    YBitmap ours = Destination(n, n, mode, 12), theirs(ours);
    YDrawerToYBitmap drawer(&ours);
    PixmanImage to(theirs);
    pixman_image_t* fill = SolidFill(color);
    // The two triangles must not overlap: pixman gathers both into one mask and blends once, while
    // our drawer blends each in turn, so shared pixels would differ. For n = 64 they are (0,0)
    // (63,21) (12,63) and (63,32) (32,63) (63,63).
    const YPoint corners[2][3] = {{{0, 0}, {n - 1, n / 3}, {n / 5, n - 1}},
                                  {{n - 1, n / 2}, {n / 2, n - 1}, {n - 1, n - 1}}};
    pixman_triangle_t triangles[2];
    const auto fixed = [](int32_t v) { return pixman_double_to_fixed(v + 0.5); };
    for (int t = 0; t < 2; ++t)
        triangles[t] = {{fixed(corners[t][0].x), fixed(corners[t][0].y)},
                        {fixed(corners[t][1].x), fixed(corners[t][1].y)},
                        {fixed(corners[t][2].x), fixed(corners[t][2].y)}};
    auto mine = [&] {
        for (const auto& c : corners) drawer.FillTriangle(c[0], c[1], c[2], color, mode);
    };
    // The a1 mask holds one bit per pixel, so a pixel is either fully painted or left alone, with
    // no anti-aliased edge.
    auto reference = [&] { pixman_composite_triangles(op, fill, to.image, PIXMAN_a1, 0, 0, 0, 0, 2, triangles); };
    mine();
    reference();
    // The edges round apart on a few pixels; everything else within 2 units.
    int64_t apart = 0;
    for (int32_t i = 0; i < n * n; ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int e =
                std::abs(int((ours.GetPixels()[i] >> shift) & 255) - int((theirs.GetPixels()[i] >> shift) & 255));
            if (e > 2) {
                ++apart;
                // Counts a pixel once, however many of its channels are apart, because the limit
                // below is in pixels.
                break;
            }
        }
    }
    std::fprintf(stderr, "triangles: %lld of %d pixels apart\n", static_cast<long long>(apart), n * n);
    // The two rasterisers may round each pixel of the outlines apart (the
    // outlines are under 4n pixels long), never one inside.
    BenchCheck(apart <= 4 * int64_t(n), "triangles cover pixman's pixels but at the edges");
    // Filled pixels: the two triangles' areas.
    const double area = 0.5 * std::abs(double(n - 1) * (n - 1) - double(n / 3) * (n / 5)) + 0.5 * (n / 2.0) * (n / 2.0);
    // Only painted pixels count towards the rate, not the whole square: for n = 64 the area is
    // 1858.5 + 512, passed on as 2370 of 4096. The second triangle's legs are taken as n / 2, a
    // slight approximation.
    Compare(state, int64_t(area), mine, reference);
    pixman_image_unref(fill);
}

void BM_FillTriangleAlphaBlend(benchmark::State& state) {
    FillTriangles(state, YBlendMode::AlphaBlend, PIXMAN_OP_OVER, 0xC8305070);
}
void BM_FillTriangleAdd(benchmark::State& state) { FillTriangles(state, YBlendMode::Add, PIXMAN_OP_ADD, 0xFF305070); }

// Small shapes as controls paint them, shapes per second (ours only: pixman
// has no rounded shapes or anti-aliased lines of this kind).
void BM_SmallShapes(benchmark::State& state) {
    YBitmap target = Noise(256, 256, true, 13);
    YDrawerToYBitmap drawer(&target);
    const YColor color = 0xC8305070;
    int64_t shapes = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < 64; ++i) {
            // Scatters the shapes over the target without clipping any: the offsets stay below 224
            // and no shape reaches further than 23 pixels from its corner, so 246 is the highest
            // coordinate within 256.
            const int32_t x = (i * 37) % 224, y = (i * 53) % 224;
            YRect r{x, y, x + 23, y + 15};
            switch (state.range(0)) {
                case 0: drawer.FillRectangle(&r, color, YBlendMode::AlphaBlend); break;
                case 1: drawer.FillRoundRectangle(&r, 5, color, YBlendMode::AlphaBlend); break;
                case 2: drawer.RoundRectangle(r, 5, color, YBlendMode::AlphaBlend); break;
                case 3: drawer.FillCircle(YPoint{x + 12, y + 12}, 10, color, YBlendMode::AlphaBlend); break;
                case 4: drawer.Circle(YPoint{x + 12, y + 12}, 10, color, YBlendMode::AlphaBlend); break;
                case 5:
                    drawer.FillTriangle({x, y}, {x + 23, y + 4}, {x + 6, y + 20}, color, YBlendMode::AlphaBlend);
                    break;
                case 6:
                    // Points with fractional coordinates select the anti-aliased line; the default
                    // case passes integer points and gets the other overload.
                    drawer.Line(YDPoint{x + 0.3, y + 0.6}, YDPoint{x + 23.7, y + 15.1},
                                {color, 1, YBlendMode::AlphaBlend});
                    break;
                default: drawer.Line(YPoint{x, y}, YPoint{x + 23, y + 15}, {color, 1, YBlendMode::AlphaBlend}); break;
            }
        }
        shapes += 64;
    }
    state.SetItemsProcessed(shapes);
    // Indexed by the same argument as the switch above, whose default stands for 7. A new shape
    // needs a case, a name here and a wider range at the registration.
    static const char* const kNames[] = {
        "FillRectangle 24x16", "FillRoundRectangle r5", "RoundRectangle r5", "FillCircle r10",
        "Circle r10",          "FillTriangle",          "Line anti-aliased", "Line integer"};
    state.SetLabel(kNames[state.range(0)]);
}

// A polygon reaching a million rows above the clip costs its visible part:
// the same visible triangle with its apex 10^6 rows up and 100 rows up.
void BM_PolygonFarAboveTheClip(benchmark::State& state) {
    YBitmap target = Noise(256, 256, true, 14);
    YDrawerToYBitmap drawer(&target);
    const int32_t apex = -int32_t(state.range(0));
    YPointArray points;
    // The sides widen from the apex down to row 255, so the visible part depends on its height: at
    // row 0 they are about 255 * 100 / 355 = 72 pixels apart for the near apex and almost 255 for
    // the far one. The far polygon thus fills about 65000 pixels against 42000, which alone makes
    // it somewhat dearer.
    points.Append({128, apex});
    points.Append({255, 255});
    points.Append({0, 255});
    for (auto _ : state) drawer.FillPolygon(points, 0xC8305070, YBlendMode::AlphaBlend, YPoint{});
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("apex " + std::to_string(apex));
}

}  // namespace

// A single library iteration suffices for the comparisons, as their figures are the counters that
// Compare sets from its own rounds.
BENCHMARK(BM_BitBltCopy)->Arg(512)->Iterations(1);
BENCHMARK(BM_BitBltAlphaBlend)->Arg(512)->Iterations(1);
BENCHMARK(BM_PatBlt)->Arg(512)->Iterations(1);
BENCHMARK(BM_AlphaMaskAlphaBlend)->Args({8, 12})->Args({48, 48})->Args({512, 512})->Iterations(1);
BENCHMARK(BM_AlphaMaskAdd)->Args({8, 12})->Args({48, 48})->Args({512, 512})->Iterations(1);
BENCHMARK(BM_StretchNearest)->Arg(50)->Arg(200)->Iterations(1);
BENCHMARK(BM_StretchBilinear)->Arg(50)->Arg(200)->Iterations(1);
BENCHMARK(BM_RotatedBlt)->Iterations(1);
BENCHMARK(BM_FillRectangleCopy)->Arg(512)->Iterations(1);
// The 16-pixel size covers only 256 pixels, so the fixed cost of a call weighs far more there than
// at 512.
BENCHMARK(BM_FillRectangleAlphaBlend)->Arg(16)->Arg(512)->Iterations(1);
BENCHMARK(BM_FillRectangleAdd)->Arg(16)->Arg(512)->Iterations(1);
BENCHMARK(BM_FillTriangleAlphaBlend)->Arg(64)->Arg(512)->Iterations(1);
BENCHMARK(BM_FillTriangleAdd)->Arg(512)->Iterations(1);
// No iteration count is set here or below: these two are timed by the library's loop, which picks
// the count itself.
BENCHMARK(BM_SmallShapes)->DenseRange(0, 7);
BENCHMARK(BM_PolygonFarAboveTheClip)->Arg(100)->Arg(1000000);
