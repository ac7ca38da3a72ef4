/*
 * Compresses data on its way into another stream and decompresses it on its way out, with zlib in
 * one class and bzip2 in the other. Init binds a stream and sets up the library state; Write sends
 * on whatever the compressor puts out, Terminate writes the rest and frees the state, and Read
 * pulls source chunks until the caller's buffer is full or the data ends. A non-null library
 * pointer together with compressing_ tells whether a stream is ready and for which direction.
 * Writers must call Terminate before End or another Init.
 */
#include "io/streams/YZlibStream.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "simd/kernels/KernelTable.h"

namespace {

// These sizes repeat the lengths of the input_ and output_ arrays in the header and must change
// together with them; a larger value here would let data run past an array.
constexpr int64_t kZlibBuffer = 4096;
constexpr int64_t kBzip2Input = 4096;
constexpr int64_t kBzip2Output = 16384;
// The libraries count in 32 bits; one call hands them at most this much.
constexpr int64_t kMaxPiece = std::numeric_limits<uint32_t>::max();

const char* const kInvalidContent = "Source compressed stream has invalid content.";
const char* const kNotCompressed = "Data could not be compressed.";
const char* const kTooLarge = "Decompressed data exceeds the size limit.";

bz_stream* Bzip2(void* state) { return static_cast<bz_stream*>(state); }

}  // namespace

// Integer division puts ten qualities on one level: 1 to 10 give 0, 55 gives 54 / 10 = 5, 100
// gives 99 / 10 = 9. Quality 0 also gives 0, as -1 / 10 truncates toward zero.
int32_t CompressionLevelFromQuality(int32_t quality) { return std::clamp((quality - 1) / 10, 0, 9); }

// ---- shared ----

void YCompressionStream::Bind(YStream* stream, bool compressing) {
    compressing_ = compressing;
    stream_ = stream;
    total_ = 0;
    ended_ = false;
    produced_ = false;
}

void YCompressionStream::ThrowStartFailure(bool compressing) {
    ThrowStreamError(compressing ? "Could not initialize deflating." : "Could not initialize inflating.", 257);
}

void YCompressionStream::CheckBound(const void* state, bool forWriting, const char* library) const {
    if (state && compressing_ == forWriting) return;
    YString message = YString::FromCString(library);
    message += YString::Literal(forWriting ? " stream is not initialized for writing."
                                           : " stream is not initialized for reading.");
    ThrowStreamError(message, 256);
}

bool YCompressionStream::FinishRead(int64_t produced, bool dataEnded, bool bufferFull) {
    produced_ = produced_ || produced > 0;
    // produced is the running count of the current Read, so it joins total_ only once, when the
    // read is about to return or fail. The limit is tested after each library call, not just on a
    // full buffer: with a limit of 100, a total of 90 and 20 bytes produced, 110 exceeds it and
    // the read throws.
    if (!dataEnded && !bufferFull && total_ + produced <= sizeLimit_) return false;
    total_ += produced;
    ended_ = dataEnded;
    if (total_ > sizeLimit_) ThrowStreamError(kTooLarge, 256);
    return true;
}

// ---- zlib ----

YZlibStream::~YZlibStream() {
    ReleaseState();
    if (ownsStream_) delete stream_;
}

void YZlibStream::ReleaseState() noexcept {
    if (!zlib_) return;
    // compressing_ must still be the value the state was created with, since it picks the matching
    // end call; Init therefore runs End before Bind.
    if (compressing_)
        deflateEnd(zlib_);
    else
        inflateEnd(zlib_);
    delete zlib_;
    zlib_ = nullptr;
}

void YZlibStream::End() {
    if (compressing_ && zlib_) ThrowStreamError("ZLIB stream has not been terminated.", 256);
    ReleaseState();
    if (ownsStream_) delete stream_;
    // Ownership ends with the old stream: as Init runs End, SetOwnsStream has to be called after
    // Init to cover the new one.
    ownsStream_ = false;
    stream_ = nullptr;
}

void YZlibStream::Init(YStream* stream, bool compressing, int32_t quality) {
    End();
    Bind(stream, compressing);
    scrambleState_ = kScrambleStartKey;
    if (!stream) return;
    zlib_ = new z_stream{};
    const int result = compressing ? deflateInit(zlib_, CompressionLevelFromQuality(quality)) : inflateInit(zlib_);
    if (result != Z_OK) {
        delete zlib_;
        zlib_ = nullptr;
        ThrowStartFailure(compressing);
    }
}

void YZlibStream::SendCompressed(int64_t count) {
    if (count <= 0) return;
    if (scramble_) ScrambleBytes(output_, static_cast<int32_t>(count), &scrambleState_);
    stream_->Write(output_, count);
}

// Runs deflate over the pending input until it stops filling the output
// buffer (or, when finishing, until the end of the data is out). A
// compressor error is reported instead of leaving short output behind.
void YZlibStream::DeflateInto(int flush) {
    for (;;) {
        zlib_->next_out = output_;
        zlib_->avail_out = kZlibBuffer;
        const int result = deflate(zlib_, flush);
        if (result == Z_STREAM_ERROR || result == Z_MEM_ERROR) ThrowStreamError(kNotCompressed, 256);
        // Sent before the exit test so that the last, partly filled buffer goes out too. For 10000
        // bytes of output the chunks are 4096, 4096 and 1808; the third leaves room, which tells
        // that deflate has used up its input.
        SendCompressed(kZlibBuffer - zlib_->avail_out);
        if (flush == Z_FINISH ? result == Z_STREAM_END : zlib_->avail_out != 0) return;
    }
}

void YZlibStream::Write(const void* data, int64_t size) {
    if (size <= 0) return;
    CheckBound(zlib_, true, "ZLIB");
    auto* bytes = static_cast<const uint8_t*>(data);
    for (int64_t left = size; left > 0;) {
        const int64_t piece = std::min(left, kMaxPiece);
        zlib_->next_in = const_cast<Bytef*>(bytes);
        zlib_->avail_in = static_cast<uInt>(piece);
        DeflateInto(Z_NO_FLUSH);
        bytes += piece;
        left -= piece;
    }
    total_ += size;
}

void YZlibStream::Terminate() {
    if (!compressing_ || !zlib_) return;
    zlib_->next_in = nullptr;
    zlib_->avail_in = 0;
    DeflateInto(Z_FINISH);
    // Freeing the state makes a second Terminate do nothing, a later Write throw, and End or Init
    // pass their check.
    ReleaseState();
}

void YZlibStream::FillInput() {
    const int64_t got = stream_->Read(input_, kZlibBuffer);
    if (got <= 0) ThrowStreamError(kInvalidContent, 0);
    if (scramble_) ScrambleBytes(input_, static_cast<int32_t>(got), &scrambleState_);
    zlib_->next_in = input_;
    zlib_->avail_in = static_cast<uInt>(got);
}

int64_t YZlibStream::Read(void* buffer, int64_t size) {
    if (size <= 0 || ended_) return 0;
    CheckBound(zlib_, false, "ZLIB");
    const int64_t want = std::min(size, kMaxPiece);
    // Set once per call: inflate advances next_out itself, so later rounds append behind earlier
    // ones. Input left in input_ stays pending for the next Read, and since the source is read in
    // chunks, it may be advanced past the end of the compressed data.
    zlib_->next_out = static_cast<Bytef*>(buffer);
    zlib_->avail_out = static_cast<uInt>(want);
    for (;;) {
        if (zlib_->avail_in == 0) FillInput();
        const int result = inflate(zlib_, Z_SYNC_FLUSH);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR)
            ThrowStreamError(kInvalidContent, 256);
        const int64_t produced = want - zlib_->avail_out;
        if (FinishRead(produced, result == Z_STREAM_END, zlib_->avail_out == 0)) return produced;
    }
}

// ---- bzip2 ----

YBzip2Stream::~YBzip2Stream() { ReleaseState(); }

void YBzip2Stream::ReleaseState() noexcept {
    if (!bzip2_) return;
    if (compressing_)
        BZ2_bzCompressEnd(Bzip2(bzip2_));
    else
        BZ2_bzDecompressEnd(Bzip2(bzip2_));
    delete Bzip2(bzip2_);
    bzip2_ = nullptr;
}

void YBzip2Stream::End() {
    if (compressing_ && bzip2_) ThrowStreamError("BZIP2 stream has not been terminated.", 256);
    ReleaseState();
    stream_ = nullptr;
}

void YBzip2Stream::Init(YStream* stream, bool compressing, int32_t quality) {
    End();
    Bind(stream, compressing);
    if (!stream) return;
    auto* state = new bz_stream{};
    const int result = compressing ? BZ2_bzCompressInit(state, CompressionLevelFromQuality(quality), 0, 30)
                                   : BZ2_bzDecompressInit(state, 0, 0);
    if (result != BZ_OK) {
        delete state;
        ThrowStartFailure(compressing);
    }
    // Stored only after a successful start, so ReleaseState never ends a state the library
    // refused.
    bzip2_ = state;
}

void YBzip2Stream::Write(const void* data, int64_t size) {
    if (size <= 0) return;
    CheckBound(bzip2_, true, "BZIP2");
    bz_stream* bz = Bzip2(bzip2_);
    auto* bytes = static_cast<const char*>(data);
    for (int64_t left = size; left > 0;) {
        const int64_t piece = std::min(left, kMaxPiece);
        bz->next_in = const_cast<char*>(bytes);
        bz->avail_in = static_cast<unsigned>(piece);
        // bzip2 gathers a whole block before compressing it, so many rounds yield no bytes. The
        // loop ends once the input is taken; output still held by the library comes out in a later
        // Write or in Terminate.
        do {
            bz->next_out = reinterpret_cast<char*>(output_);
            bz->avail_out = kBzip2Output;
            if (BZ2_bzCompress(bz, BZ_RUN) < 0) ThrowStreamError(kNotCompressed, 256);
            const int64_t produced = kBzip2Output - bz->avail_out;
            if (produced > 0) stream_->Write(output_, produced);
        } while (bz->avail_in > 0);
        bytes += piece;
        left -= piece;
    }
    total_ += size;
}

void YBzip2Stream::Terminate() {
    if (!compressing_ || !bzip2_) return;
    bz_stream* bz = Bzip2(bzip2_);
    bz->next_in = nullptr;
    bz->avail_in = 0;
    for (;;) {
        bz->next_out = reinterpret_cast<char*>(output_);
        bz->avail_out = kBzip2Output;
        const int result = BZ2_bzCompress(bz, BZ_FINISH);
        // Errors are negative; BZ_FINISH_OK means more output is waiting, so the loop goes on with
        // an emptied buffer until BZ_STREAM_END.
        if (result < 0) ThrowStreamError(kNotCompressed, 0);
        const int64_t produced = kBzip2Output - bz->avail_out;
        if (produced > 0) stream_->Write(output_, produced);
        if (result == BZ_STREAM_END) break;
    }
    ReleaseState();
}

int64_t YBzip2Stream::Read(void* buffer, int64_t size) {
    if (size <= 0 || ended_) return 0;
    CheckBound(bzip2_, false, "BZIP2");
    bz_stream* bz = Bzip2(bzip2_);
    const int64_t want = std::min(size, kMaxPiece);
    bz->next_out = static_cast<char*>(buffer);
    bz->avail_out = static_cast<unsigned>(want);
    for (;;) {
        if (bz->avail_in == 0) {
            const int64_t got = stream_->Read(input_, kBzip2Input);
            if (got <= 0) ThrowStreamError(kInvalidContent, 0);
            bz->next_in = reinterpret_cast<char*>(input_);
            bz->avail_in = static_cast<unsigned>(got);
        }
        const int result = BZ2_bzDecompress(bz);
        if (result < 0) ThrowStreamError(kInvalidContent, 256);
        const int64_t produced = want - bz->avail_out;
        if (FinishRead(produced, result == BZ_STREAM_END, bz->avail_out == 0)) return produced;
    }
}
