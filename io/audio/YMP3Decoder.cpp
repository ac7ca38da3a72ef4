/*
 * Decodes a whole MP3 stream into a YSampleBuffer through libmad's callback-driven decoder.
 * ReadMP3 loads the stream into memory, finds where the run of frames starts and lets
 * mad_decoder_run drive the callbacks, which share one YMP3DecodeContext. Decoded blocks pile up
 * there as floats, since the length is known only at the end; the buffer is then sized once and
 * filled.
 */
#include "io/audio/YMP3Decoder.h"

#include <mad.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors/YException.h"
#include "io/audio/AudioFileLimits.h"
#include "io/audio/MP3FrameChain.h"
#include "io/audio/YSampleBuffer.h"
#include "io/streams/YMemoryStream.h"

namespace {

constexpr int32_t kMP3MaxChannels = 2;

YMP3DecodeContext& Context(void* data) { return *static_cast<YMP3DecodeContext*>(data); }

mad_flow MP3InputCallback(void* data, mad_stream* stream) {
    YMP3DecodeContext& context = Context(data);
    // libmad asks for more input once it has used up the block; the zeroed length turns that
    // second call into a stop, so the data is never decoded twice.
    if (context.Length == 0) {
        return MAD_FLOW_STOP;
    }
    mad_stream_buffer(stream, context.Data, static_cast<unsigned long>(context.Length));
    context.Length = 0;
    return MAD_FLOW_CONTINUE;
}

// Divides by 2^MAD_F_FRACBITS, so mad_fixed_t 0x08000000 becomes 0.5; decoded peaks can overshoot
// full scale, hence the clamp.
float FixedToFloat(mad_fixed_t value) {
    const float sample = static_cast<float>(std::ldexp(static_cast<double>(value), -MAD_F_FRACBITS));
    return std::clamp(sample, -1.0f, 1.0f);
}

// The cap is checked for two channels even when the block is mono, because both arrays grow by the
// same length.
bool AppendPCM(YMP3DecodeContext& context, const mad_pcm& pcm) {
    const int64_t index = context.Samples[0].GetCount();
    const int32_t length = pcm.length;
    if (!IsSampleCountAllowed(kMP3MaxChannels, int64_t{index} + length)) {
        return false;
    }
    const int32_t channels = std::min<int32_t>(pcm.channels, kMP3MaxChannels);
    for (int32_t c = 0; c < kMP3MaxChannels; ++c) {
        float* out = context.Samples[c].Extend(length);
        for (int32_t i = 0; i < length; ++i) {
            out[i] = c < channels ? FixedToFloat(pcm.samples[c][i]) : 0.0f;
        }
    }
    return true;
}

mad_flow MP3OutputCallback(void* data, mad_header const*, mad_pcm* pcm) {
    YMP3DecodeContext& context = Context(data);
    context.ChannelCount = pcm->channels;
    context.SampleRate = static_cast<int32_t>(pcm->samplerate);
    try {
        if (AppendPCM(context, *pcm)) {
            return MAD_FLOW_CONTINUE;
        }
    } catch (...) {
    }
    // Reached by the cap and by an exception alike: nothing may unwind through libmad's C frames,
    // so ReadMP3 throws later, after mad_decoder_finish.
    context.TooLong = true;
    return MAD_FLOW_BREAK;
}

// Continuing makes libmad skip a damaged frame and carry on with the next.
mad_flow MP3ErrorCallback(void*, mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; }

// The whole file in memory, followed by the zero bytes libmad needs behind
// the last frame to decode it. A stream that tells its size is refused
// before anything is read when it is too large.
void ReadWholeStream(YStream& stream, YMemoryStream& memory) {
    if (RemainingBytes(stream) > kMaxCompressedAudioBytes) {
        ThrowInvalidFileContents("The file is too large.");
    }
    // The one extra byte tells a stream of exactly the limit from a longer one when its size was
    // not known beforehand.
    const int64_t copied = CopyStream(stream, memory, kMaxCompressedAudioBytes + 1);
    if (copied > kMaxCompressedAudioBytes) {
        ThrowInvalidFileContents("The file is too large.");
    }
    memory.WriteZeros(MAD_BUFFER_GUARD);
}

}  // namespace

void YSampleBuffer::ReadMP3(YStream& stream) {
    Clear();
    YMemoryStream memory;
    ReadWholeStream(stream, memory);
    const int64_t fileBytes = memory.GetSize() - MAD_BUFFER_GUARD;
    const int64_t start = FindMP3FrameChain(memory.GetData(), fileBytes);
    if (start < 0) {
        return;  // no run of MPEG frames: an empty buffer
    }
    YMP3DecodeContext context;
    context.Data = memory.GetData() + start;
    // Unlike fileBytes, this length includes the zero guard bytes.
    context.Length = memory.GetSize() - start;
    mad_decoder decoder;
    mad_decoder_init(&decoder, &context, MP3InputCallback, nullptr, nullptr, MP3OutputCallback, MP3ErrorCallback,
                     nullptr);
    mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    if (context.TooLong) {
        ThrowInvalidFileContents("Too many samples.");
    }
    const int32_t channels = std::min(context.ChannelCount, kMP3MaxChannels);
    const auto frames = static_cast<int32_t>(context.Samples[0].GetCount());
    if (channels == 0) {
        return;  // nothing decodable: an empty buffer
    }
    if (channels != ChannelCount || frames != Frames || std::fabs(SampleRate - context.SampleRate) >= 1e-10) {
        Clear();
        SampleRate = context.SampleRate;
    }
    Resize(channels, frames);
    for (int32_t c = 0; c < channels; ++c) {
        std::memcpy(Channels[c], context.Samples[c].Data(), sizeof(float) * static_cast<size_t>(frames));
    }
}
