// Loading by extension, and the PNG and JPEG readers over YStream.
//
// libpng and libjpeg report errors by longjmp. Nothing with a destructor
// lives in a function between its setjmp and the library's return, no C++
// exception crosses the libraries' C frames (the stream callbacks catch
// what the stream throws and turn it into the library's error path), and
// the library structures are freed by scope guards in the callers of those
// functions.
#include <png.h>
#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>
#include <jerror.h>

#include <cstring>
#include <exception>

#include "core/errors/YException.h"
#include "core/text/YFormatter.h"
#include "core/text/YStream.h"
#include "graphics/image/ImageFiles.h"
#include "graphics/image/ImageLimits.h"
#include "graphics/image/YBitmap.h"
#include "io/streams/YFileStream.h"

namespace {

// Turns image files and streams into bitmaps and writes bitmaps as PNG. LoadImageFile picks a
// reader from the extension and replaces any YException with one message naming the path. The PNG
// and JPEG operations come in two layers: the outer method owns the library structures and the
// result bitmap, while an inner Run function holds the setjmp and reports by return value. An
// exception from the stream is parked in an exception_ptr shared with the callbacks, and the outer
// method rethrows it once the library call is over. Only after that check does TakeStorage hand
// the finished image to the target.
[[noreturn]] void Throw(const char* message) { throw YException(YString::Literal(message)); }

// ---- PNG -------------------------------------------------------------------

struct PngIo {
    // Borrowed from the caller, who keeps the stream alive for the whole read or write.
    YStream* stream = nullptr;
    std::exception_ptr streamError;  // rethrown once libpng is out of the way
};

// A short read is a failure even when the stream does not throw, since libpng expects exactly the
// length it asked for.
void PngReadData(png_structp png, png_bytep buffer, png_size_t length) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    bool complete = false;
    try {
        complete = io->stream->Read(buffer, static_cast<int64_t>(length)) == static_cast<int64_t>(length);
    } catch (...) {
        io->streamError = std::current_exception();
    }
    // Raised after the catch block has ended: png_error jumps away, and a jump out of an active
    // handler would skip the release of the caught exception.
    if (!complete) png_error(png, "read error");
}

// Success means that Write returned without throwing. The flag carries the result out of the try
// block, so that png_error is called outside it, as in PngReadData.
void PngWriteData(png_structp png, png_bytep buffer, png_size_t length) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    bool written = false;
    try {
        io->stream->Write(buffer, static_cast<int64_t>(length));
        written = true;
    } catch (...) {
        io->streamError = std::current_exception();
    }
    if (!written) png_error(png, "write error");
}

// Installed along with the writer so that libpng flushes this stream and not its default, a C
// FILE.
void PngFlushData(png_structp png) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    bool flushed = false;
    try {
        io->stream->Flush();
        flushed = true;
    } catch (...) {
        io->streamError = std::current_exception();
    }
    if (!flushed) png_error(png, "write error");
}

// Errors leave through libpng's longjmp; neither errors nor warnings are
// printed.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// An empty handler is needed because libpng falls back to its own printing one when given null.
void PngWarning(png_structp, png_const_charp) {}

// Frees the libpng structures on every way out of a read or write.
struct PngGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Selects the matching destroy call, so it has to be set before png is created for writing.
    bool writing = false;
    PngGuard() = default;
    // A copy would free the same structures twice.
    PngGuard(const PngGuard&) = delete;
    PngGuard& operator=(const PngGuard&) = delete;
    ~PngGuard() {
        if (png == nullptr) return;
        if (writing) {
            // info is still null when creating the info structure failed; then png alone is
            // destroyed.
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        } else {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
};

// Carries the result out of the setjmp functions, which leaves throwing to their callers.
// PaletteTooLong gets a message of its own; TooLarge and LibraryError share one.
enum class PngOutcome { Done, LibraryError, PaletteTooLong, TooLarge };

// Makes each index its own opaque grey, so 8-bit grey samples can be stored unchanged as palette
// indices: sample 128 shows as 128, 128, 128.
void SetGreyPalette(YColor* palette) {
    for (uint32_t i = 0; i < 256; ++i) palette[i] = MakeColor(255, i, i, i);
}

// Reads the image into image. Only trivially destructible objects live here
// (libpng may longjmp back to the setjmp below); a C++ exception from the
// bitmap's allocation passes through no C frame.
PngOutcome RunPngRead(png_structp png, png_infop info, YBitmap& image) {
    // Returns 0 when first called and 1 when PngError jumps back, so it must come before the first
    // library call below that can fail.
    if (setjmp(png_jmpbuf(png))) return PngOutcome::LibraryError;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    // The user limits set in ReadPNG bound each side only. This also bounds the area: 262144 x
    // 262144 passes them but is 2^36 pixels, far over the cap of 2^26.
    if (!IsImageSizeAllowed(width, height)) return PngOutcome::TooLarge;
    if (depth == 16) png_set_scale_16(png);
    // Scales samples to the full range, as the grey palette expects: a 1-bit sample of 1 becomes
    // 255.
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Spreads packed indices to one byte each without scaling, because they are positions in the
    // palette: index 3 stays 3.
    if (colorType == PNG_COLOR_TYPE_PALETTE && depth < 8) png_set_packing(png);
    // Adds an opaque fourth byte, so that RGB rows fill whole 32-bit pixels.
    if (colorType == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // 32-bit rows come out as blue, green, red, alpha: the bitmap's bytes.
    if (colorType != PNG_COLOR_TYPE_PALETTE && colorType != PNG_COLOR_TYPE_GRAY) png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    // Must follow all the transformations requested above, since it fixes the row layout that
    // png_read_row delivers.
    png_read_update_info(png, info);
    const YSize size{static_cast<int32_t>(width), static_cast<int32_t>(height)};
    uint8_t* rows = nullptr;
    size_t rowBytes = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_GRAY) {
        YColor palette[YBitmap::kPaletteSize];
        // Entries the file does not define stay opaque white, so an index beyond its palette still
        // has a colour.
        std::memset(palette, 0xFF, sizeof(palette));
        if (colorType == PNG_COLOR_TYPE_GRAY) {
            SetGreyPalette(palette);
        } else {
            png_colorp entries = nullptr;
            int count = 0;
            png_get_PLTE(png, info, &entries, &count);
            if (count > YBitmap::kPaletteSize) return PngOutcome::PaletteTooLong;
            for (int i = 0; i < count; ++i)
                palette[i] = MakeColor(255, entries[i].red, entries[i].green, entries[i].blue);
            png_bytep alphas = nullptr;
            int alphaCount = 0;
            // The tRNS chunk may list fewer alphas than there are colours; the rest stay opaque.
            // Only the top byte changes: 0xFF102030 with alpha 0x40 becomes 0x40102030.
            if (png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) != 0 && alphas != nullptr) {
                for (int k = 0; k < alphaCount && k < YBitmap::kPaletteSize; ++k) {
                    palette[k] = (palette[k] & 0x00FFFFFF) | (YColor(alphas[k]) << 24);
                }
            }
        }
        image.SetSizeDirectPalette(size, palette);
        rows = image.GetIndices();
        rowBytes = width;
    } else {
        // Pixels may start uninitialized because the passes below write every one; if a read
        // fails, this bitmap is dropped with them.
        image.SetSizeUninitialized(size);
        rows = reinterpret_cast<uint8_t*>(image.GetPixels());
        rowBytes = size_t(width) * sizeof(YColor);
    }
    if (rows == nullptr) return PngOutcome::Done;  // an empty image
    // An interlaced image takes seven passes, others one. Each pass adds its pixels to the same
    // rows, so the rows must keep their contents from one pass to the next.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, rows + rowBytes * y, nullptr);
    }
    return PngOutcome::Done;
}

// Palette bitmaps are written as 8-bit indices, others as 32-bit colour with alpha. Expects a
// non-empty image, which WritePNG checks.
PngOutcome RunPngWrite(png_structp png, png_infop info, const YBitmap& image) {
    if (setjmp(png_jmpbuf(png))) return PngOutcome::LibraryError;
    png_set_compression_level(png, 9);
    const bool palette = image.IsPalette();
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.GetWidth()), static_cast<png_uint_32>(image.GetHeight()), 8,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color entries[YBitmap::kPaletteSize];
    png_byte alphas[YBitmap::kPaletteSize];
    if (palette) {
        bool transparent = false;
        const YColor* colors = image.GetPalette();
        for (int i = 0; i < YBitmap::kPaletteSize; ++i) {
            entries[i] = {static_cast<png_byte>(RedOf(colors[i])), static_cast<png_byte>(GreenOf(colors[i])),
                          static_cast<png_byte>(BlueOf(colors[i]))};
            alphas[i] = static_cast<png_byte>(AlphaOf(colors[i]));
            // One entry that is not opaque is enough to write the alpha table; a fully opaque
            // palette goes out without it.
            transparent |= alphas[i] != 255;
        }
        png_set_PLTE(png, info, entries, YBitmap::kPaletteSize);
        if (transparent) png_set_tRNS(png, info, alphas, YBitmap::kPaletteSize, nullptr);
    } else {
        // Pixels lie in memory as blue, green, red, alpha, while PNG stores red first; libpng
        // swaps them as it writes.
        png_set_bgr(png);
    }
    png_write_info(png, info);
    const uint8_t* rows = palette ? image.GetIndices() : reinterpret_cast<const uint8_t*>(image.GetPixels());
    const size_t rowBytes = size_t(image.GetWidth()) * (palette ? 1 : sizeof(YColor));
    for (int32_t y = 0; y < image.GetHeight(); ++y) png_write_row(png, rows + rowBytes * size_t(y));
    png_write_end(png, info);
    return PngOutcome::Done;
}

// ---- JPEG ------------------------------------------------------------------

constexpr size_t kJpegBufferSize = 4096;

// base must stay the first member: libjpeg knows only its address, and JpegErrorExit casts that
// back to the whole structure.
struct JpegErrors {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Lives in libjpeg's pool memory, where no constructor or destructor runs. RunJpegRead therefore
// sets the fields by hand, and streamError points to an exception_ptr in JpegJob instead of being
// one. base comes first for the casts in the callbacks.
struct YJpegSource {
    jpeg_source_mgr base;
    YStream* stream;
    JOCTET* buffer;
    boolean startOfFile;
    boolean fakeEnd;  // the stream ended and the buffer holds the fake marker
    std::exception_ptr* streamError;
};

// Formats the text before jumping, while the error details are at hand; ReadJPEG puts it in its
// exception. The function must not return, as libjpeg does not expect error_exit to come back.
void JpegErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    longjmp(errors->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}  // warnings are not shown

// Runs when jpeg_read_header starts. The flag lets the fill callback tell an empty stream, an
// error, from one that is cut short, a warning.
void JpegInitSource(j_decompress_ptr info) { reinterpret_cast<YJpegSource*>(info->src)->startOfFile = TRUE; }

boolean JpegFillInputBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<YJpegSource*>(info->src);
    // Stays -1 if Read throws, so an exception and a negative result take the same error exit,
    // outside the catch block. Any positive count is accepted, even one below the buffer size.
    int64_t got = -1;
    try {
        got = source->stream->Read(source->buffer, kJpegBufferSize);
    } catch (...) {
        *source->streamError = std::current_exception();
    }
    if (got < 0) ERREXIT(info, JERR_FILE_READ);
    if (got == 0) {
        if (source->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        // A fake end-of-image marker lets the library finish what it has.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->fakeEnd = TRUE;
        got = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = static_cast<size_t>(got);
    source->startOfFile = FALSE;
    return TRUE;
}

// Skips by reading, so the stream need not seek. With 1000 bytes buffered, a skip of 10000 leaves
// 9000, then 4904, then 808 after three refills, and the last step moves 808 bytes into the
// buffer.
void JpegSkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<YJpegSource*>(info->src);
    while (count > static_cast<long>(source->base.bytes_in_buffer)) {
        count -= static_cast<long>(source->base.bytes_in_buffer);
        JpegFillInputBuffer(info);
        // Past the end there is nothing to skip: the marker must stay.
        if (source->fakeEnd) return;
    }
    source->base.next_input_byte += count;
    source->base.bytes_in_buffer -= static_cast<size_t>(count);
}

// Nothing to release: the buffer belongs to the pool and the stream to the caller. Bytes buffered
// beyond the image are not given back to the stream.
void JpegTermSource(j_decompress_ptr) {}

// Sits in ReadJPEG's frame, outside the function that calls setjmp. Its values stay defined after
// a longjmp, which locals changed since the setjmp would not.
struct JpegJob {
    jpeg_decompress_struct info;
    JpegErrors errors;
    // Until this is set, info holds no initialized library state and the destructor leaves it
    // alone.
    bool created = false;
    bool tooLarge = false;
    std::exception_ptr streamError;
    JpegJob() = default;
    JpegJob(const JpegJob&) = delete;
    JpegJob& operator=(const JpegJob&) = delete;
    ~JpegJob() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// As RunPngRead: only trivially destructible objects here.
bool RunJpegRead(JpegJob& job, YStream& stream, YBitmap& image) {
    // The error manager and the jump target must be ready before jpeg_create_decompress, which can
    // already report an error.
    job.info.err = jpeg_std_error(&job.errors.base);
    job.errors.base.error_exit = JpegErrorExit;
    job.errors.base.output_message = JpegOutputMessage;
    if (setjmp(job.errors.jump)) return false;
    jpeg_create_decompress(&job.info);
    job.created = true;
    // The permanent pool lasts until jpeg_destroy_decompress, so ~JpegJob frees the source and its
    // buffer on every way out.
    auto* source = static_cast<YJpegSource*>(
        (*job.info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&job.info), JPOOL_PERMANENT, sizeof(YJpegSource)));
    source->buffer = static_cast<JOCTET*>(
        (*job.info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&job.info), JPOOL_PERMANENT, kJpegBufferSize));
    source->base.init_source = JpegInitSource;
    source->base.fill_input_buffer = JpegFillInputBuffer;
    source->base.skip_input_data = JpegSkipInputData;
    source->base.resync_to_restart = jpeg_resync_to_restart;
    source->base.term_source = JpegTermSource;
    source->base.next_input_byte = nullptr;
    // With no bytes on hand, libjpeg calls the fill callback for its first byte.
    source->base.bytes_in_buffer = 0;
    source->stream = &stream;
    source->fakeEnd = FALSE;
    source->streamError = &job.streamError;
    job.info.src = &source->base;
    jpeg_read_header(&job.info, TRUE);
    // The header gives the size, so an oversized image is refused before the decompressor starts
    // and the bitmap is allocated.
    if (!IsImageSizeAllowed(job.info.image_width, job.info.image_height)) {
        job.tooLarge = true;
        return false;
    }
    // Blue, green, red and an opaque fourth byte: the bitmap's own layout,
    // so scan lines land in the pixel rows directly. Grey images come out
    // with three equal samples.
    job.info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&job.info);
    image.SetSizeUninitialized(
        {static_cast<int32_t>(job.info.output_width), static_cast<int32_t>(job.info.output_height)});
    YColor* pixels = image.GetPixels();
    // jpeg_read_scanlines advances output_scanline itself, which both moves the row pointer and
    // ends the loop.
    while (job.info.output_scanline < job.info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + size_t(job.info.output_scanline) * job.info.output_width);
        jpeg_read_scanlines(&job.info, &row, 1);
    }
    jpeg_finish_decompress(&job.info);
    return true;
}

enum class ImageKind { Png, Yimg, Jpeg, Other };

// Anything unmatched, an empty extension included, becomes Other and is tried as TGA.
ImageKind KindOfExtension(const YString& extension) {
    auto is = [&extension](const char* name) {
        const YString known = YString::Literal(name);
        // Equal length is required as well, so a longer extension that merely starts with a known
        // name does not match.
        return extension.Length() == known.Length() && extension.CompareNoCase(0, known, 0, 2147483647) == 0;
    };
    if (is("png")) return ImageKind::Png;
    if (is("yimg")) return ImageKind::Yimg;
    if (is("jpg") || is("jpeg")) return ImageKind::Jpeg;
    return ImageKind::Other;
}

void ReadTgaIfPlausible(YBitmap& target, YStream& stream) {
    uint8_t header[kTgaHeaderSize];
    if (stream.Read(header, kTgaHeaderSize) != kTgaHeaderSize || !IsPlausibleTgaHeader(header)) {
        Throw("Invalid file contents. No TGA header present.");
    }
    // ReadTGA parses the header itself, so the stream goes back to the start. That is the right
    // place because LoadImageFile has just opened the file.
    stream.Seek(0, kSeekStart);
    target.ReadTGA(stream);
}

}  // namespace

void YBitmap::ReadPNG(YStream& stream) {
    // Declared before the guard and so destroyed after it: libpng holds a pointer to io until its
    // structures are freed.
    PngIo io{&stream, nullptr};
    PngGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, PngError, PngWarning);
    if (guard.png == nullptr) Throw("Could not initialize libpng.");
    guard.info = png_create_info_struct(guard.png);
    if (guard.info == nullptr) Throw("Could not initialize libpng info structure.");
    png_set_read_fn(guard.png, &io, PngReadData);
    png_set_user_limits(guard.png, kMaxImageSide, kMaxImageSide);
    YBitmap image;
    const PngOutcome outcome = RunPngRead(guard.png, guard.info, image);
    // Comes first, because a stream failure also ends as LibraryError and the general message
    // below would hide its cause.
    if (io.streamError) std::rethrow_exception(io.streamError);
    if (outcome == PngOutcome::PaletteTooLong) Throw("Error loading PNG palette.");
    if (outcome != PngOutcome::Done) Throw("Error loading a PNG file.");
    TakeStorage(image);
}

void YBitmap::WritePNG(YStream& stream) const {
    // PNG has no form for an image without pixels, so this is refused before libpng is set up.
    if (width_ < 1 || height_ < 1 || IsEmpty()) Throw("Empty image cannot be saved to PNG.");
    PngIo io{&stream, nullptr};
    PngGuard guard;
    // Set before the structure exists, so the guard picks the write destroyer even if the next
    // steps throw.
    guard.writing = true;
    guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, PngError, PngWarning);
    if (guard.png == nullptr) Throw("Could not initialize libpng.");
    guard.info = png_create_info_struct(guard.png);
    if (guard.info == nullptr) Throw("Could not initialize libpng info structure.");
    png_set_write_fn(guard.png, &io, PngWriteData, PngFlushData);
    const PngOutcome outcome = RunPngWrite(guard.png, guard.info, *this);
    if (io.streamError) std::rethrow_exception(io.streamError);
    if (outcome != PngOutcome::Done) Throw("Error loading a PNG file.");
}

// Lets the reader's own exceptions through, unlike LoadImageFile, which replaces them with its
// general message.
void YBitmap::LoadPNG(const YString& path) {
    YFileStream file(path, kFileRead);
    ReadPNG(file);
}

void YBitmap::SavePNG(const YString& path) const {
    YFileStream file(path, kFileReplace);
    WritePNG(file);
    file.Close();
}

void YBitmap::ReadJPEG(YStream& stream) {
    JpegJob job;
    YBitmap image;
    if (!RunJpegRead(job, stream, image)) {
        if (job.streamError) std::rethrow_exception(job.streamError);
        // An oversized image never went through JpegErrorExit, so errors.message is not filled in
        // and a text of its own is used.
        const YString detail =
            job.tooLarge ? YString::Literal("Image is too large.") : YString::FromCString(job.errors.message);
        YFormatter message(YString::Literal("Error loading JPEG file - {0}"));
        message.AddString(detail);
        throw YException(message.Result());
    }
    TakeStorage(image);
}

YString GetImageFileExtension(const YString& path) {
    int32_t start = 0;
    int32_t lastBackslash = -1, lastSlash = -1;
    for (int32_t i = 0; i < path.Length(); ++i) {
        if (path.CharAt(i) == u'\\') lastBackslash = i;
        if (path.CharAt(i) == u'/') lastSlash = i;
    }
    // With no separator both positions are -1 and the search covers the whole path from 0.
    start = lastBackslash >= 0 ? lastBackslash + 1 : lastSlash + 1;
    // Stops at the start of the file name, so a dot in a folder is not taken: "skins.v2/logo"
    // gives an empty extension and "skins.v2/logo.PNG" gives "PNG". A name ending in a dot also
    // gives an empty one.
    for (int32_t i = path.Length() - 1; i >= start; --i) {
        if (path.CharAt(i) == u'.') return path.Mid(i + 1, path.Length() - i - 1);
    }
    return YString();
}

void LoadImageFile(YBitmap& target, const YString& path) {
    try {
        // Opened inside the try, so a YException from opening the file ends in the same message as
        // a failed decode. Exceptions of other types pass through unchanged.
        YFileStream file(path, kFileRead);
        switch (KindOfExtension(GetImageFileExtension(path))) {
            case ImageKind::Png: target.ReadPNG(file); break;
            case ImageKind::Yimg: DecodeYIMG(target, file); break;
            case ImageKind::Jpeg: target.ReadJPEG(file); break;
            case ImageKind::Other: ReadTgaIfPlausible(target, file); break;
        }
    } catch (const YException&) {
        // A failed PNG, JPEG or YIMG is not tried as TGA: TGA has no magic
        // number, and a damaged file would load as a garbage picture.
        YFormatter message(YString::Literal("Could not load image \"{0}\"."));
        message.AddString(path);
        throw YException(message.Result());
    }
}
