// Decoding throughput of each audio format through our readers, against the
// same bytes decoded by the plain library (libFLAC, libmad) or by a plain
// conversion loop. Rates are bytes of file per second; compare each Ours/
// Plain pair of one run.
// The references are the strongest fair form: Debian's libFLAC and libmad
// (-O2, x86-64 baseline, like ours) and plain loops compiled here with -O3
// on top of the project's flags, written so that the compiler vectorises
// them. Each pair runs warmed alike in the same process and first checks
// that our reader and the plain decoder give the same samples bit for bit.
#include <benchmark/benchmark.h>

#include <FLAC/stream_decoder.h>
#include <mad.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "io/audio/YSampleBuffer.h"
#include "io/streams/YMemoryStream.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 10 * kRate;  // ten seconds of stereo

float Signal(int frame, int channel) {
    return static_cast<float>(0.5 * std::sin(frame * (0.01 + 0.003 * channel)) + 0.1 * std::sin(frame * 0.37));
}

void Put(std::vector<uint8_t>& out, const void* data, size_t size) {
    const size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}
void PutLE32(std::vector<uint8_t>& out, uint32_t v) { Put(out, &v, 4); }
void PutBE(std::vector<uint8_t>& out, uint64_t v, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> MakeWav(int tag, int bits) {
    std::vector<uint8_t> out;
    const uint32_t dataBytes = static_cast<uint32_t>(kFrames * 2 * bits / 8);
    Put(out, "RIFF", 4);
    PutLE32(out, 36 + dataBytes);
    Put(out, "WAVEfmt ", 8);
    PutLE32(out, 16);
    const uint16_t format[2] = {static_cast<uint16_t>(tag), 2};
    Put(out, format, 4);
    PutLE32(out, kRate);
    PutLE32(out, kRate * 2 * bits / 8);
    const uint16_t align[2] = {static_cast<uint16_t>(2 * bits / 8), static_cast<uint16_t>(bits)};
    Put(out, align, 4);
    Put(out, "data", 4);
    PutLE32(out, dataBytes);
    for (int f = 0; f < kFrames; ++f) {
        for (int c = 0; c < 2; ++c) {
            if (bits == 16) {
                const auto v = static_cast<int16_t>(Signal(f, c) * 32767);
                Put(out, &v, 2);
            } else {
                const float v = Signal(f, c);
                Put(out, &v, 4);
            }
        }
    }
    return out;
}

std::vector<uint8_t> MakeAiff16() {
    std::vector<uint8_t> out;
    const uint32_t dataBytes = kFrames * 4;
    Put(out, "FORM", 4);
    PutBE(out, 46 + dataBytes, 4);
    Put(out, "AIFFCOMM", 8);
    PutBE(out, 18, 4);
    PutBE(out, 2, 2);
    PutBE(out, kFrames, 4);
    PutBE(out, 16, 2);
    PutBE(out, 0x400EBB80, 4);  // 48000 as an 80-bit extended number
    PutBE(out, 0, 6);
    Put(out, "SSND", 4);
    PutBE(out, dataBytes + 8, 4);
    PutBE(out, 0, 8);
    for (int f = 0; f < kFrames; ++f) {
        for (int c = 0; c < 2; ++c) PutBE(out, static_cast<uint16_t>(static_cast<int16_t>(Signal(f, c) * 32767)), 2);
    }
    return out;
}

std::vector<uint8_t> MakeYaf() {
    std::vector<uint8_t> out;
    Put(out, "YAF1", 4);
    out.resize(36, 0);
    PutLE32(out, kRate);
    PutLE32(out, 2);
    PutLE32(out, kFrames);
    const float gain = 1.0f;
    Put(out, &gain, 4);
    out.resize(60, 0);
    for (int c = 0; c < 2; ++c) {
        for (int f = 0; f < kFrames; ++f) PutLE32(out, static_cast<uint32_t>(static_cast<int32_t>(Signal(f, c) * 2e9)));
    }
    return out;
}

std::vector<uint8_t> MakeFlac() {
    YSampleBuffer buffer;
    buffer.Setup(2, kRate, kFrames, false);
    buffer.BitsPerSample = 16;
    for (int c = 0; c < 2; ++c) {
        for (int f = 0; f < kFrames; ++f) buffer.Channels[c][f] = Signal(f, c);
    }
    YMemoryStream stream;
    buffer.WriteFLAC(stream);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// The stereo MP3 fixture repeated to about ten seconds.
std::vector<uint8_t> MakeMp3() {
    std::ifstream in(std::string(LH_AUDIO_FIXTURES) + "/mp3-2ch.mp3", std::ios::binary);
    const std::vector<uint8_t> one{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> out;
    for (int i = 0; i < 100; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
}

// Our reader over the bytes into a buffer it keeps between rounds, as a
// host reloading a file does.
using OursRead = void (*)(YSampleBuffer&, YStream&);

// A plain decoder of the bytes into two channel arrays of room frames;
// returns the frames written.
using PlainDecode = size_t (*)(const uint8_t* bytes, size_t size, float* const* out, size_t room);

struct Format {
    const std::vector<uint8_t>& (*bytes)();
    OursRead ours;
    PlainDecode plain;
    size_t room;     // frames the plain decoder may write
    size_t padding;  // zero bytes the plain decoder needs behind the file
};

// The file as the plain decoder takes it, made once outside the timing:
// with the zero bytes libmad needs behind the last frame (ours adds them
// itself, in its timing).
std::vector<uint8_t> PlainInput(const Format& format) {
    std::vector<uint8_t> bytes = format.bytes();
    bytes.resize(bytes.size() + format.padding, 0);
    return bytes;
}

void ReadOurs(const Format& format, YSampleBuffer& buffer) {
    const std::vector<uint8_t>& bytes = format.bytes();
    YMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    format.ours(buffer, stream);
}

// Stops the benchmark unless our reader and the plain decoder give the
// same samples, bit for bit.
bool SameSamples(benchmark::State& state, const Format& format) {
    YSampleBuffer ours;
    ReadOurs(format, ours);
    std::vector<float> left(format.room), right(format.room);
    float* const out[2] = {left.data(), right.data()};
    const std::vector<uint8_t> bytes = PlainInput(format);
    const size_t frames = format.plain(bytes.data(), bytes.size(), out, format.room);
    bool same = ours.ChannelCount == 2 && static_cast<size_t>(ours.Frames) == frames;
    for (int c = 0; same && c < 2; ++c) same = std::memcmp(ours.Channels[c], out[c], frames * sizeof(float)) == 0;
    if (!same) state.SkipWithError("our reader and the plain decoder differ");
    return same;
}

void RunOurs(benchmark::State& state, const Format& format) {
    if (!SameSamples(state, format)) return;
    YSampleBuffer buffer;
    for (auto _ : state) {
        ReadOurs(format, buffer);
        benchmark::DoNotOptimize(buffer.Channels[0][buffer.Frames - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * format.bytes().size()));
}

// The plain side decodes straight from the bytes into channel arrays it
// keeps between rounds, as ours keeps its buffer: the least work any
// reader of these bytes must do.
void RunPlain(benchmark::State& state, const Format& format) {
    if (!SameSamples(state, format)) return;
    const std::vector<uint8_t> bytes = PlainInput(format);
    std::vector<float> left(format.room), right(format.room);
    float* const out[2] = {left.data(), right.data()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(format.plain(bytes.data(), bytes.size(), out, format.room));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * format.bytes().size()));
}

// Plain conversions: the least work any reader of these bytes must do,
// written so that the compiler vectorises them (one channel per loop,
// outputs that cannot alias).
constexpr float kScale16 = 1.0f / 32767.0f;

template <bool BigEndian>
size_t PlainInt16(const uint8_t* p, float* const* out) {
    for (int c = 0; c < 2; ++c) {
        float* __restrict y = out[c];
        const uint8_t* __restrict x = p + 2 * c;
        for (int f = 0; f < kFrames; ++f) {
            const uint8_t* s = x + 4 * f;
            const auto v = static_cast<int16_t>(BigEndian ? (s[0] << 8 | s[1]) : (s[0] | s[1] << 8));
            y[f] = static_cast<float>(v) * kScale16;
        }
    }
    return kFrames;
}

size_t PlainWav16(const uint8_t* p, size_t, float* const* out, size_t) { return PlainInt16<false>(p + 44, out); }
size_t PlainAiff16(const uint8_t* p, size_t, float* const* out, size_t) { return PlainInt16<true>(p + 54, out); }

size_t PlainWavFloat(const uint8_t* p, size_t, float* const* out, size_t) {
    const float* __restrict x = reinterpret_cast<const float*>(p + 44);
    for (int c = 0; c < 2; ++c) {
        float* __restrict y = out[c];
        for (int f = 0; f < kFrames; ++f) y[f] = x[2 * f + c];
    }
    return kFrames;
}

size_t PlainYaf(const uint8_t* p, size_t, float* const* out, size_t) {
    const int32_t* __restrict x = reinterpret_cast<const int32_t*>(p + 60);
    const double factor = 1.0 / 2147483647.0;  // the header's gain is 1
    for (int c = 0; c < 2; ++c) {
        float* __restrict y = out[c];
        for (int f = 0; f < kFrames; ++f) y[f] = static_cast<float>(x[c * kFrames + f] * factor);
    }
    return kFrames;
}

// libFLAC straight over the bytes, samples converted to float as they come
// (scaled from the top of 32 bits, as ours).
struct PlainFlacContext {
    const uint8_t* data;
    size_t size;
    size_t position;
    float* const* out;
    size_t room;
    size_t frames;
};

size_t PlainFlac(const uint8_t* bytes, size_t size, float* const* out, size_t room) {
    const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n, void* data) {
        auto& s = *static_cast<PlainFlacContext*>(data);
        *n = std::min(*n, s.size - s.position);
        std::memcpy(buffer, s.data + s.position, *n);
        s.position += *n;
        return *n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                          void* data) {
        auto& s = *static_cast<PlainFlacContext*>(data);
        const uint32_t n = std::min<uint32_t>(frame->header.blocksize, static_cast<uint32_t>(s.room - s.frames));
        const int shift = 32 - static_cast<int>(frame->header.bits_per_sample);
        for (uint32_t c = 0; c < 2; ++c) {
            float* __restrict y = s.out[c] + s.frames;
            const FLAC__int32* __restrict x = buffer[c];
            for (uint32_t i = 0; i < n; ++i) {
                y[i] = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(x[i]) << shift) *
                                          (1.0 / 2147483647.0));
            }
        }
        s.frames += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    PlainFlacContext context{bytes, size, 0, out, room, 0};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                     &context);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return context.frames;
}

// libmad straight over the bytes, fixed-point samples converted as ours
// does.
struct PlainMp3Context {
    const uint8_t* data;
    size_t size;
    float* const* out;
    size_t room;
    size_t frames;
};

size_t PlainMp3(const uint8_t* bytes, size_t size, float* const* out, size_t room) {
    PlainMp3Context context{bytes, size, out, room, 0};
    const auto input = [](void* data, mad_stream* stream) {
        auto& s = *static_cast<PlainMp3Context*>(data);
        if (s.size == 0) return MAD_FLOW_STOP;
        mad_stream_buffer(stream, s.data, s.size);
        s.size = 0;
        return MAD_FLOW_CONTINUE;
    };
    const auto output = [](void* data, mad_header const*, mad_pcm* pcm) {
        auto& s = *static_cast<PlainMp3Context*>(data);
        const unsigned n = std::min<unsigned>(pcm->length, static_cast<unsigned>(s.room - s.frames));
        for (unsigned c = 0; c < 2; ++c) {
            const mad_fixed_t* x = pcm->samples[c < pcm->channels ? c : 0];
            for (unsigned i = 0; i < n; ++i) {
                const double v = std::ldexp(static_cast<double>(x[i]), -MAD_F_FRACBITS);
                s.out[c][s.frames + i] = c < pcm->channels ? std::clamp(static_cast<float>(v), -1.0f, 1.0f) : 0.0f;
            }
        }
        s.frames += n;
        return MAD_FLOW_CONTINUE;
    };
    const auto error = [](void*, mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; };
    mad_decoder decoder;
    mad_decoder_init(&decoder, &context, input, nullptr, nullptr, output, error, nullptr);
    mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    return context.frames;
}

const std::vector<uint8_t>& Wav16() {
    static const auto b = MakeWav(1, 16);
    return b;
}
const std::vector<uint8_t>& WavFloat() {
    static const auto b = MakeWav(3, 32);
    return b;
}
const std::vector<uint8_t>& Aiff16() {
    static const auto b = MakeAiff16();
    return b;
}
const std::vector<uint8_t>& Yaf() {
    static const auto b = MakeYaf();
    return b;
}
const std::vector<uint8_t>& Flac() {
    static const auto b = MakeFlac();
    return b;
}
const std::vector<uint8_t>& Mp3() {
    static const auto b = MakeMp3();
    return b;
}

const Format kWav16{Wav16, [](YSampleBuffer& b, YStream& in) { b.ReadWAV(in); }, PlainWav16, kFrames, 0};
const Format kWavFloat{WavFloat, [](YSampleBuffer& b, YStream& in) { b.ReadWAV(in); }, PlainWavFloat, kFrames, 0};
const Format kAiff16{Aiff16, [](YSampleBuffer& b, YStream& in) { b.ReadAIFF(in); }, PlainAiff16, kFrames, 0};
const Format kYaf{Yaf, [](YSampleBuffer& b, YStream& in) { b.ReadYAF(in); }, PlainYaf, kFrames, 0};
const Format kFlac{Flac, [](YSampleBuffer& b, YStream& in) { b.ReadFLAC(in, 2147483647); }, PlainFlac, kFrames, 0};
// MP3 frames are not known before decoding: room for far more than ten
// seconds.
const Format kMp3{Mp3, [](YSampleBuffer& b, YStream& in) { b.ReadMP3(in); }, PlainMp3, 4 * kFrames, MAD_BUFFER_GUARD};

void BM_Wav16_Ours(benchmark::State& s) { RunOurs(s, kWav16); }
void BM_Wav16_Plain(benchmark::State& s) { RunPlain(s, kWav16); }
void BM_WavFloat_Ours(benchmark::State& s) { RunOurs(s, kWavFloat); }
void BM_WavFloat_Plain(benchmark::State& s) { RunPlain(s, kWavFloat); }
void BM_Aiff16_Ours(benchmark::State& s) { RunOurs(s, kAiff16); }
void BM_Aiff16_Plain(benchmark::State& s) { RunPlain(s, kAiff16); }
void BM_Yaf_Ours(benchmark::State& s) { RunOurs(s, kYaf); }
void BM_Yaf_Plain(benchmark::State& s) { RunPlain(s, kYaf); }
void BM_Flac_Ours(benchmark::State& s) { RunOurs(s, kFlac); }
void BM_Flac_Plain(benchmark::State& s) { RunPlain(s, kFlac); }
void BM_Mp3_Ours(benchmark::State& s) { RunOurs(s, kMp3); }
void BM_Mp3_Plain(benchmark::State& s) { RunPlain(s, kMp3); }

}  // namespace

BENCHMARK(BM_Wav16_Ours);
BENCHMARK(BM_Wav16_Plain);
BENCHMARK(BM_WavFloat_Ours);
BENCHMARK(BM_WavFloat_Plain);
BENCHMARK(BM_Aiff16_Ours);
BENCHMARK(BM_Aiff16_Plain);
BENCHMARK(BM_Yaf_Ours);
BENCHMARK(BM_Yaf_Plain);
BENCHMARK(BM_Flac_Ours);
BENCHMARK(BM_Flac_Plain);
BENCHMARK(BM_Mp3_Ours);
BENCHMARK(BM_Mp3_Plain);
