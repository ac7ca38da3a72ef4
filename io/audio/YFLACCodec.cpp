/*
 * Reads and writes the samples of a YSampleBuffer as FLAC through libFLAC's callback interface. On
 * reading, DecodeFLAC drives libFLAC, whose callbacks pull bytes from the stream and gather 32-bit
 * integers per channel in a YFLACDecodeContext; ReadFLAC turns them into floats once the decode
 * has passed its checks. On writing, WriteFLAC configures an encoder, initializes it, feeds it
 * interleaved blocks and finishes it, in that order. Exceptions are caught inside the stream
 * callbacks and turned into status codes or context flags, since they must not unwind through the
 * C library.
 */
#include "io/audio/YFLACCodec.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/errors/YException.h"
#include "io/audio/AudioFileLimits.h"
#include "io/audio/YSampleBuffer.h"
#include "core/text/YStream.h"

YFLACDecodeContext::~YFLACDecodeContext() { SetChannelCount(0); }

// The context owns the channel buffers. Shrinking deletes the surplus ones before the list is cut;
// growing keeps the existing ones with their contents.
void YFLACDecodeContext::SetChannelCount(int32_t count) {
    if (count < ChannelStreams.GetCount()) {
        for (int32_t c = count; c < ChannelStreams.GetCount(); ++c) {
            delete ChannelStreams[c];
        }
        ChannelStreams.SetCount(count);
        return;
    }
    // One channel at a time, so that a failed allocation leaves a list of
    // whole channels behind.
    while (ChannelStreams.GetCount() < count) {
        auto channel = std::make_unique<YGrowBuffer<int32_t>>();
        // The unique_ptr stays the owner until Append has succeeded; releasing it earlier would
        // leak the channel if Append threw.
        ChannelStreams.Append(channel.get());
        channel.release();
    }
}

namespace {

// These bounds are what IsGoodFLAC accepts on reading; a stream outside them fails to load even if
// it decoded.
constexpr int32_t kFLACMinBits = 8;
constexpr int32_t kFLACMaxBits = 64;
constexpr int32_t kFLACMinRate = 11000;
constexpr int32_t kFLACMaxRate = 9999999;
constexpr int32_t kFLACMaxChannels = 8;
constexpr uint32_t kFLACCompressionLevel = 8;
// Samples the writer hands to the encoder per call.
constexpr int32_t kFLACWriteBlock = 4096;
// Samples per channel and byte of file up to which the announced length is
// reserved ahead; far above what real audio compresses to.
constexpr int64_t kFLACReserveSamplesPerByte = 8;

// data is the client pointer given to FLAC__stream_decoder_init_stream, here the context itself.
YFLACDecodeContext& Context(void* data) { return *static_cast<YFLACDecodeContext*>(data); }

[[noreturn]] void ThrowFLAC(const char* message) { throw YException(YString::Literal(message)); }

[[noreturn]] void ThrowFLAC(const char* message, const char* detail) {
    YString text = YString::Literal(message);
    text += YString::FromCString(detail);
    throw YException(text);
}

// On entry *bytes is the room in buffer, on return the number of bytes delivered. A read of
// nothing, or a negative result, is reported as the end of the stream.
FLAC__StreamDecoderReadStatus FLACReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                               void* data) {
    if (*bytes == 0) {
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    YFLACDecodeContext& context = Context(data);
    try {
        const int64_t got = context.Source->Read(buffer, static_cast<int64_t>(*bytes));
        *bytes = static_cast<size_t>(std::max<int64_t>(got, 0));
    } catch (...) {
        // The flag makes DecodeFLAC report failure, since the exception itself is dropped here.
        context.CallbackFailed = true;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FLACSeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
    try {
        Context(data).Source->Seek(static_cast<int64_t>(offset), kSeekStart);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
}

FLAC__StreamDecoderTellStatus FLACTellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    try {
        *offset = static_cast<FLAC__uint64>(Context(data).Source->GetPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
    }
}

FLAC__StreamDecoderLengthStatus FLACLengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
    try {
        *length = static_cast<FLAC__uint64>(Context(data).Source->GetSize());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    }
}

FLAC__bool FLACEofCallback(const FLAC__StreamDecoder*, void* data) {
    try {
        return Context(data).Source->IsEnd();
    } catch (...) {
        // A stream that cannot answer counts as ended, so libFLAC stops asking for more data.
        return true;
    }
}

// Takes the stream's format from STREAMINFO and prepares one buffer per channel before the audio
// frames arrive. Fields that are zero leave the context's values as they were; for total_samples
// zero means the length is unknown.
void FLACMetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) {
        return;
    }
    YFLACDecodeContext& context = Context(data);
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    if (info.total_samples != 0) context.TotalSamples = static_cast<int64_t>(info.total_samples);
    if (info.sample_rate != 0) context.SampleRate = static_cast<int32_t>(info.sample_rate);
    if (info.channels != 0) context.ChannelCount = static_cast<int32_t>(info.channels);
    if (info.bits_per_sample != 0) context.BitsPerSample = static_cast<int32_t>(info.bits_per_sample);
    try {
        context.SetChannelCount(context.ChannelCount);
        // The announced length, when the file is large enough to hold it,
        // saves regrowing; a header alone never reserves much.
        const int64_t remaining = RemainingBytes(*context.Source);
        // With 1,000,000 bytes remaining, up to 8,000,000 samples per channel are reserved; a
        // longer announced length just lets the buffers grow as frames arrive. A negative
        // remaining length also skips the reservation.
        if (IsSampleCountAllowed(context.ChannelCount, context.TotalSamples) &&
            context.TotalSamples <= context.MaxFrames && remaining >= 0 &&
            context.TotalSamples <= remaining * kFLACReserveSamplesPerByte) {
            for (int32_t c = 0; c < context.ChannelCount; ++c) {
                context.ChannelStreams[c]->Reserve(context.TotalSamples);
            }
        }
    } catch (...) {
        // This callback returns nothing, so the flag is the only way to report the failure.
        context.CallbackFailed = true;
    }
    // Every width is brought to the 32-bit range, odd ones (12, 20 bits)
    // included, so they are not left quieter than the rest.
    const int32_t bits = context.BitsPerSample;
    // 16 bits give 65536 and 24 bits 256, so a 16-bit 32767 is stored as 2147418112. 32 bits need
    // no scaling.
    context.Scale = bits >= 1 && bits < 32 ? int32_t{1} << (32 - bits) : 1;
}

// Appends one decoded block to the channel buffers. False means that no channels have been set up
// yet or that the total would pass the allowed sample count; the write callback then stops the
// decode.
bool AppendFrame(YFLACDecodeContext& context, const FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
    const int32_t n = static_cast<int32_t>(frame->header.blocksize);
    const int32_t channels = context.ChannelStreams.GetCount();
    if (channels == 0 || !IsSampleCountAllowed(channels, context.DecodedFrames + n)) {
        return false;
    }
    // A frame header can state another channel count than STREAMINFO did. Surplus channels are
    // dropped and absent ones filled with silence below.
    const int32_t decoded = std::min<int32_t>(static_cast<int32_t>(frame->header.channels), channels);
    const uint32_t scale = static_cast<uint32_t>(context.Scale);
    for (int32_t c = 0; c < channels; ++c) {
        int32_t* out = context.ChannelStreams[c]->Extend(n);
        if (c >= decoded) {
            std::fill_n(out, n, 0);  // keep every channel as long as the first
        } else if (scale == 1) {
            std::copy_n(buffer[c], n, out);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                // Multiplied as unsigned because a signed overflow would be undefined. For 16
                // bits, -32768 becomes 0xFFFF8000, times 65536 is 0x80000000, which reads back as
                // -2147483648.
                out[i] = static_cast<int32_t>(static_cast<uint32_t>(buffer[c][i]) * scale);
            }
        }
    }
    context.DecodedFrames += n;
    return true;
}

FLAC__StreamDecoderWriteStatus FLACWriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* data) {
    YFLACDecodeContext& context = Context(data);
    try {
        if (!AppendFrame(context, frame, buffer)) {
            context.CallbackFailed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
    } catch (...) {
        context.CallbackFailed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return context.DecodedFrames >= context.MaxFrames ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT
                                                      : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FLACErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    YFLACDecodeContext& context = Context(data);
    // Bytes behind the audio, such as an appended tag, make libFLAC lose sync after the last
    // frame. That is forgiven only when the length was announced and all of it has been decoded;
    // other errors mark the decode as failed.
    const bool trailingJunk = status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC && context.TotalSamples > 0 &&
                              context.DecodedFrames >= context.TotalSamples;
    if (!trailingJunk) {
        context.DecodeError = true;
    }
}

// Runs libFLAC over the stream; true when every frame decoded cleanly and
// the audio matched the stream's MD5 signature.
bool DecodeFLAC(YStream& stream, YFLACDecodeContext& context) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) {
        ThrowFLAC("Error allocating FLAC decoder.");
    }
    // Off by default in libFLAC, and has to be set before the decoder is initialized.
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    // The callbacks read through this pointer, so it must be set before decoding starts. The
    // context only borrows the stream.
    context.Source = &stream;
    if (FLAC__stream_decoder_init_stream(decoder, FLACReadCallback, FLACSeekCallback, FLACTellCallback,
                                         FLACLengthCallback, FLACEofCallback, FLACWriteCallback, FLACMetadataCallback,
                                         FLACErrorCallback, &context) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_delete(decoder);
        ThrowFLAC("Error initializing FLAC decoder.");
    }
    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // finish() is where libFLAC compares the MD5 signature; a mismatch is a
    // failed load, not a silent success.
    const bool checked = FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    // libFLAC's own results do not carry what the callbacks noted, so both flags are checked as
    // well.
    return processed && checked && !context.DecodeError && !context.CallbackFailed;
}

// Besides the format limits, this makes sure that there is at least one channel buffer and that
// their number matches ChannelCount; ReadFLAC indexes the list on the strength of that.
bool IsGoodFLAC(const YFLACDecodeContext& context) {
    return context.BitsPerSample >= kFLACMinBits && context.BitsPerSample <= kFLACMaxBits &&
           context.SampleRate >= kFLACMinRate && context.SampleRate <= kFLACMaxRate && context.ChannelCount >= 1 &&
           context.ChannelCount <= kFLACMaxChannels && context.ChannelStreams.GetCount() == context.ChannelCount;
}

}  // namespace

void YSampleBuffer::ReadFLAC(YStream& stream, int32_t maxFrames) {
    // Decoding goes into this local context, so a file that fails to decode leaves the sample
    // buffer untouched, and the channel buffers are freed on each way out.
    YFLACDecodeContext context;
    context.MaxFrames = maxFrames;
    if (!DecodeFLAC(stream, context) || !IsGoodFLAC(context)) {
        ThrowFLAC("Could not load FLAC file.");
    }
    // Also decides the width WriteFLAC uses if this buffer is written again.
    BitsPerSample = context.BitsPerSample;
    const auto frames = static_cast<int32_t>(context.ChannelStreams[0]->GetCount());
    // A buffer that already has the same channels, length and rate is not cleared; its samples are
    // simply overwritten.
    if (context.ChannelCount != ChannelCount || frames != Frames ||
        std::fabs(SampleRate - context.SampleRate) >= 1e-10) {
        Clear();
        SampleRate = context.SampleRate;
    }
    Resize(context.ChannelCount, frames);
    // Maps the 32-bit range to -1..1. A 16-bit 32767, stored as 2147418112, becomes about 0.99997;
    // the lowest value, -2147483648, rounds to -1.0 as a float.
    constexpr double kScale = 1.0 / 2147483647.0;
    for (int32_t c = 0; c < context.ChannelCount; ++c) {
        const int32_t* samples = context.ChannelStreams[c]->Data();
        float* out = Channels[c];
        // Keeps the copy within both the decoded samples and the length of the resized channel.
        const int64_t count = std::min<int64_t>(context.ChannelStreams[c]->GetCount(), Frames);
        for (int64_t i = 0; i < count; ++i) {
            out[i] = static_cast<float>(samples[i] * kScale);
        }
    }
}

namespace {

FLAC__StreamEncoderWriteStatus FLACEncoderWriteCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                        size_t bytes, uint32_t, uint32_t, void* data) {
    if (bytes == 0) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    try {
        static_cast<YStream*>(data)->Write(buffer, static_cast<int64_t>(bytes));
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
}

// libFLAC uses this when finishing, to go back and complete STREAMINFO with the final length and
// MD5 signature. A failed seek is reported as unsupported, so the encoder goes without that update
// instead of failing.
FLAC__StreamEncoderSeekStatus FLACEncoderSeekCallback(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    try {
        static_cast<YStream*>(data)->Seek(static_cast<int64_t>(offset), kSeekStart);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    }
}

FLAC__StreamEncoderTellStatus FLACEncoderTellCallback(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    try {
        *offset = static_cast<FLAC__uint64>(static_cast<YStream*>(data)->GetPosition());
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    }
}

void FLACEncoderMetadataCallback(const FLAC__StreamEncoder*, const FLAC__StreamMetadata*, void*) {}

// Samples beyond full scale are clipped rather than wrapped around; NaN
// becomes silence.
float ClipSample(float sample) {
    // NaN is the only value unequal to itself, and clamp would hand it through to the integer
    // conversion.
    if (!(sample == sample)) {
        return 0.0f;
    }
    return std::clamp(sample, -1.0f, 1.0f);
}

// The cast cuts toward zero: 1.0 gives 32765, 0.5 gives 16382 from 16382.5.
int32_t ToFLAC16(float sample) {
    const auto v = static_cast<int32_t>(ClipSample(sample) * 32765.0f);
    return static_cast<int16_t>(v);
}

// Computed in double because a float's 24-bit mantissa cannot hold a product of this size together
// with its fraction. 0.5 gives 4194302.
int32_t ToFLAC24(float sample) { return static_cast<int32_t>(static_cast<double>(ClipSample(sample)) * 8388605.0); }

// Deletes the encoder and throws message followed by the encoder's state.
[[noreturn]] void FailEncoder(FLAC__StreamEncoder* encoder, const char* message) {
    // The state has to be read before the encoder is deleted; its text comes from a static table.
    const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder);
    FLAC__stream_encoder_delete(encoder);
    ThrowFLAC(message, FLAC__StreamEncoderStateString[state]);
}

void ConfigureEncoder(FLAC__StreamEncoder* encoder, const YSampleBuffer& buffer, int32_t bits) {
    const double rate = std::round(buffer.SampleRate);
    // A rate that is negative, too large or NaN becomes 0, because converting it to unsigned would
    // be undefined. NaN fails both comparisons.
    const uint32_t sampleRate = rate >= 0.0 && rate <= 4294967295.0 ? static_cast<uint32_t>(rate) : 0;
    // The setters work only before the encoder is initialized, and the chain stops at the first
    // one that refuses. With verify on, the encoder decodes its own output and fails on a
    // mismatch. Negative counts are raised to 0 so that they do not turn into huge unsigned
    // numbers.
    const bool ok =
        FLAC__stream_encoder_set_verify(encoder, true) &&
        FLAC__stream_encoder_set_compression_level(encoder, kFLACCompressionLevel) &&
        FLAC__stream_encoder_set_channels(encoder, static_cast<uint32_t>(std::max(buffer.ChannelCount, 0))) &&
        FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<uint32_t>(bits)) &&
        FLAC__stream_encoder_set_sample_rate(encoder, sampleRate) &&
        FLAC__stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(std::max(buffer.Frames, 0)));
    if (!ok) {
        FLAC__stream_encoder_delete(encoder);
        ThrowFLAC("Error initializing FLAC encoder.");
    }
}

// Must run after a successful init: libFLAC refuses an encoder with zero channels there, which
// keeps the division below valid.
void EncodeSamples(FLAC__StreamEncoder* encoder, const YSampleBuffer& buffer, int32_t bits) {
    FLAC__int32 scratch[kFLACWriteBlock];
    const int32_t channels = buffer.ChannelCount;
    // Whole frames only: 6 channels give 682 frames, 4092 of the 4096 scratch entries.
    const int32_t blockFrames = kFLACWriteBlock / channels;
    for (int32_t start = 0; start < buffer.Frames; start += blockFrames) {
        const int32_t n = std::min(blockFrames, buffer.Frames - start);
        for (int32_t c = 0; c < channels; ++c) {
            const float* in = buffer.Channels[c] + start;
            for (int32_t f = 0; f < n; ++f) {
                // Frame f of channel c lands at f * channels + c, so in stereo frame 3 of the
                // second channel goes to entry 7.
                scratch[f * channels + c] = bits == 16 ? ToFLAC16(in[f]) : ToFLAC24(in[f]);
            }
        }
        // The count is in samples per channel, not in scratch entries. On failure FailEncoder
        // deletes the encoder, so the caller must not touch it again.
        if (!FLAC__stream_encoder_process_interleaved(encoder, scratch, static_cast<uint32_t>(n))) {
            FailEncoder(encoder, "Error encoding FLAC stream.");
        }
    }
}

}  // namespace

void YSampleBuffer::WriteFLAC(YStream& stream) const {
    // 24 bits and wider are written as 24, narrower ones as 16, so an 8-bit source grows to 16.
    const int32_t bits = BitsPerSample >= 24 ? 24 : 16;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr) {
        ThrowFLAC("Error allocating FLAC encoder.");
    }
    ConfigureEncoder(encoder, *this, bits);
    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_stream(encoder, FLACEncoderWriteCallback, FLACEncoderSeekCallback,
                                         FLACEncoderTellCallback, FLACEncoderMetadataCallback, &stream);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        FLAC__stream_encoder_delete(encoder);
        ThrowFLAC("Error initializing FLAC encoder.", FLAC__StreamEncoderInitStatusString[status]);
    }
    EncodeSamples(encoder, *this, bits);
    // Encodes the samples still held back in an incomplete block and completes the stream header,
    // so errors can surface as late as here.
    if (!FLAC__stream_encoder_finish(encoder)) {
        FailEncoder(encoder, "Error finishing FLAC stream.");
    }
    FLAC__stream_encoder_delete(encoder);
}
