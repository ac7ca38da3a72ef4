// Image decoding and resampling against their references, in one run.
//
// Decoding: our PNG and JPEG readers (libpng and libjpeg-turbo driven
// through YStream callbacks, decoding into a bitmap of their own that the
// target then takes over) against a plain read of the same libraries into
// memory written here: libpng with a memory callback and png_read_image
// into row pointers, libjpeg-turbo with jpeg_mem_src, both asked for the
// same blue-green-red-alpha layout, so both sides run the same library code
// and differ only in our own work. Like our readers, which hand over a new
// bitmap, the reference reads into a new block each time (left
// uninitialised, as ours is). Each pair checks before timing that the
// pixels are equal.
//
// Resampling: StretchCopy bilinear 1024^2 -> 1536^2 and HalveFrom 2048^2
// against pixman's bilinear scaling of the same opaque pixels (its SSE2 and
// SSSE3 fast paths, PAD repeat, operator SRC), with the transform set so
// that it samples at the positions we sample. The halving pair (all
// weights one half, where both are exact) is checked equal. The stretch
// cannot be: our mix divides by 256 weights that sum to 255 (two shifts
// lose up to a unit each) and pixman weighs with 7 bits, which at the hard
// edges of the test picture moves a channel by several units. So the
// stretch is checked equal to our own scalar sampler on every seventh row,
// and close to pixman's: at most kStretchWorst apart, kStretchMean on
// average.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <pixman.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/BenchCheck.h"
#include "graphics/image/YBitmap.h"
#include "io/streams/YMemoryStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A smooth picture with some noise: compresses like a rendered GUI image,
// not like flat colour or pure noise.
YBitmap Picture(int32_t size) {
    YBitmap bitmap(YSize{size, size});
    uint32_t state = 1;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t noise = (state >> 28) & 7;
            bitmap.SetPixel(
                x, y,
                MakeColor(255, (x * 255 / size + noise) & 255, (y * 255 / size) & 255, ((x ^ y) & 255) / 2 + noise));
        }
    }
    return bitmap;
}

const YBitmap& Picture1024() {
    static const YBitmap picture = Picture(1024);
    return picture;
}

const Bytes& Png1024() {
    static const Bytes png = [] {
        YMemoryStream stream;
        Picture1024().WritePNG(stream);
        return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    }();
    return png;
}

const Bytes& Jpeg1024() {
    static const Bytes jpeg = [] {
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = info.image_height = 1024;
        info.input_components = 4;
        info.in_color_space = JCS_EXT_BGRA;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        const auto* pixels = reinterpret_cast<const uint8_t*>(Picture1024().GetPixels());
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(info.next_scanline) * 4096);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        Bytes bytes(out, out + size);
        std::free(out);
        return bytes;
    }();
    return jpeg;
}

// A decoded image of the reference: a new block for every read.
struct Pixels {
    std::unique_ptr<uint32_t[]> data;
    size_t count = 0;
    void Allocate(size_t n) {
        data.reset(new uint32_t[n]);
        count = n;
    }
};

struct MemoryReader {
    const Bytes* bytes;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->position + length > reader->bytes->size()) png_error(png, "short");
    std::memcpy(out, reader->bytes->data() + reader->position, length);
    reader->position += length;
}

// The reference PNG read; RGBA, 8 bits, as the benchmark's file is.
void ReferencePng(const Bytes& png, Pixels& out) {
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(read);
    MemoryReader reader{&png, 0};
    png_set_read_fn(read, &reader, ReadFromMemory);
    png_read_info(read, info);
    png_set_bgr(read);
    png_read_update_info(read, info);
    const png_uint_32 width = png_get_image_width(read, info), height = png_get_image_height(read, info);
    out.Allocate(size_t(width) * height);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(out.data.get() + size_t(y) * width);
    png_read_image(read, rows.data());
    png_destroy_read_struct(&read, &info, nullptr);
}

void ReferenceJpeg(const Bytes& jpeg, Pixels& out) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    out.Allocate(size_t(info.output_width) * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out.data.get() + size_t(info.output_scanline) * info.output_width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void OursDecode(const Bytes& bytes, bool png, YBitmap& bitmap) {
    YMemoryStream stream;
    stream.Attach(bytes.data(), int64_t(bytes.size()));
    if (png) {
        bitmap.ReadPNG(stream);
    } else {
        bitmap.ReadJPEG(stream);
    }
}

bool SameAs(const YBitmap& bitmap, const Pixels& pixels) {
    return size_t(bitmap.GetWidth()) * bitmap.GetHeight() == pixels.count &&
           std::memcmp(bitmap.GetPixels(), pixels.data.get(), pixels.count * 4) == 0;
}

void CheckDecoders(bool png) {
    static bool checked[2] = {false, false};
    if (checked[png]) return;
    YBitmap ours;
    Pixels reference;
    OursDecode(png ? Png1024() : Jpeg1024(), png, ours);
    if (png) {
        ReferencePng(Png1024(), reference);
    } else {
        ReferenceJpeg(Jpeg1024(), reference);
    }
    BenchCheck(SameAs(ours, reference), png ? "PNG decode equals libpng's" : "JPEG decode equals libjpeg's");
    checked[png] = true;
}

void BM_DecodePng_Ours(benchmark::State& state) {
    CheckDecoders(true);
    YBitmap bitmap;
    for (auto _ : state) {
        OursDecode(Png1024(), true, bitmap);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}

void BM_DecodePng_Reference(benchmark::State& state) {
    CheckDecoders(true);
    Pixels pixels;
    for (auto _ : state) {
        ReferencePng(Png1024(), pixels);
        benchmark::DoNotOptimize(pixels.data.get());
    }
}

void BM_DecodeJpeg_Ours(benchmark::State& state) {
    CheckDecoders(false);
    YBitmap bitmap;
    for (auto _ : state) {
        OursDecode(Jpeg1024(), false, bitmap);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}

void BM_DecodeJpeg_Reference(benchmark::State& state) {
    CheckDecoders(false);
    Pixels pixels;
    for (auto _ : state) {
        ReferenceJpeg(Jpeg1024(), pixels);
        benchmark::DoNotOptimize(pixels.data.get());
    }
}

// pixman samples source position transform(x + 0.5) - 0.5: offset
// 0.5 - 0.5 * scale makes it sample at x * scale, as the stretch does, and
// offset 0 at 2x + 0.5, the middle of the box that halving sums up.
void PixmanScale(YBitmap& source, YBitmap& target, double scale, double offset) {
    pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8r8g8b8, source.GetWidth(), source.GetHeight(),
                                                    source.GetPixels(), source.GetWidth() * 4);
    pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8r8g8b8, target.GetWidth(), target.GetHeight(),
                                                  target.GetPixels(), target.GetWidth() * 4);
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale));
    transform.matrix[0][2] = transform.matrix[1][2] = pixman_double_to_fixed(offset);
    pixman_image_set_transform(from, &transform);
    pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, target.GetWidth(), target.GetHeight());
    pixman_image_unref(from);
    pixman_image_unref(to);
}

constexpr int32_t kStretchFrom = 1024, kStretchTo = 1536, kHalveFrom = 2048;

struct Difference {
    int worst = 0;
    double mean = 0.0;
};

Difference ChannelDifference(const YBitmap& a, const YBitmap& b) {
    Difference d;
    const int64_t count = int64_t(a.GetWidth()) * a.GetHeight();
    int64_t sum = 0;
    for (int64_t i = 0; i < count; ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int e = std::abs(int((a.GetPixels()[i] >> shift) & 255) - int((b.GetPixels()[i] >> shift) & 255));
            d.worst = std::max(d.worst, e);
            sum += e;
        }
    }
    d.mean = double(sum) / double(count * 4);
    return d;
}

// Our stretch row by row through the sampler itself: what the vector rows
// must give exactly.
bool SameAsSampler(const YBitmap& target, const YBitmap& source) {
    const float step = float(kStretchFrom - 1) / float(kStretchTo - 1);
    for (int32_t y = 0; y < kStretchTo; y += 7) {
        for (int32_t x = 0; x < kStretchTo; ++x) {
            YColor expected;
            source.GetPixelBilinear(expected, float(x) * step, float(y) * step);
            if (target.GetPixel(x, y) != expected) return false;
        }
    }
    return true;
}

constexpr int kStretchWorst = 12;
constexpr double kStretchMean = 2.5;
constexpr double kStretchScale = double(kStretchFrom - 1) / (kStretchTo - 1);

void Stretch(const YBitmap& source, YBitmap& target) {
    YRect whole{0, 0, kStretchTo - 1, kStretchTo - 1};
    target.StretchCopy(whole, source, 0, 0, kStretchFrom - 1, kStretchFrom - 1, 0xFF000000, kFilterBilinear);
}

void BM_StretchBilinear_Ours(benchmark::State& state) {
    const YBitmap& source = Picture1024();
    YBitmap target(YSize{kStretchTo, kStretchTo}), reference(YSize{kStretchTo, kStretchTo});
    YBitmap copy(source);
    Stretch(source, target);
    PixmanScale(copy, reference, kStretchScale, 0.5 - 0.5 * kStretchScale);
    BenchCheck(SameAsSampler(target, source), "stretch equals the bilinear sampler");
    const Difference d = ChannelDifference(target, reference);
    BenchCheck(d.worst <= kStretchWorst && d.mean <= kStretchMean, "stretch close to pixman's");
    for (auto _ : state) {
        Stretch(source, target);
        benchmark::DoNotOptimize(target.GetPixels());
    }
}

void BM_StretchBilinear_Pixman(benchmark::State& state) {
    YBitmap source(Picture1024());
    YBitmap target(YSize{kStretchTo, kStretchTo});
    for (auto _ : state) {
        PixmanScale(source, target, kStretchScale, 0.5 - 0.5 * kStretchScale);
        benchmark::DoNotOptimize(target.GetPixels());
    }
}

const YBitmap& Picture2048() {
    static const YBitmap picture = Picture(kHalveFrom);
    return picture;
}

void BM_Halve_Ours(benchmark::State& state) {
    YBitmap half, reference(YSize{kHalveFrom / 2, kHalveFrom / 2});
    YBitmap copy(Picture2048());
    half.HalveFrom(Picture2048());
    PixmanScale(copy, reference, 2.0, 0.0);
    BenchCheck(ChannelDifference(half, reference).worst == 0, "halving equals pixman's");
    for (auto _ : state) {
        half.HalveFrom(Picture2048());
        benchmark::DoNotOptimize(half.GetPixels());
    }
}

void BM_Halve_Pixman(benchmark::State& state) {
    YBitmap source(Picture2048());
    YBitmap target(YSize{kHalveFrom / 2, kHalveFrom / 2});
    for (auto _ : state) {
        PixmanScale(source, target, 2.0, 0.0);
        benchmark::DoNotOptimize(target.GetPixels());
    }
}

BENCHMARK(BM_DecodePng_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchBilinear_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchBilinear_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halve_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halve_Pixman)->Unit(benchmark::kMillisecond);

}  // namespace
