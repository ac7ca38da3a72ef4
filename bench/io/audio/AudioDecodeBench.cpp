// Decoding throughput of each audio format through our readers, against the
// same bytes decoded by the plain library (libFLAC, libmad) or by a plain
// conversion loop. Rates are bytes of file per second; compare each Ours/
// Plain pair of one run.
// The references are Debian's libFLAC and libmad (-O2, x86-64 baseline,
// like ours) and plain loops compiled here with the project's flags, each
// run warmed the same way in the same process. Not yet the strongest fair
// form: the plain loops write through channel pointers the compiler cannot
// prove apart, so at -O2 they stay scalar, and the outputs of the pairs are
// not compared before timing (the scales differ slightly: 1/32767 against
// 1/32768). Read the ratios as lower bounds of our overhead.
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
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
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

template <typename Read>
void RunOurs(benchmark::State& state, const std::vector<uint8_t>& bytes, Read read) {
    YSampleBuffer buffer;
    for (auto _ : state) {
        YMemoryStream stream;
        stream.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
        read(buffer, stream);
        benchmark::DoNotOptimize(buffer.Channels[0][buffer.Frames - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Plain conversions: the least work any reader of these bytes must do.
void PlainInt16(const uint8_t* p, std::unique_ptr<float[]>* out, bool bigEndian) {
    for (int f = 0; f < kFrames; ++f) {
        for (int c = 0; c < 2; ++c, p += 2) {
            const auto v = static_cast<int16_t>(bigEndian ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8));
            out[c][f] = v * (1.0f / 32767.0f);
        }
    }
}

// Reads the bytes into new memory and converts them into new channel
// arrays, as any loader that hands out fresh audio must.
template <typename Plain>
void RunPlain(benchmark::State& state, const std::vector<uint8_t>& bytes, Plain plain) {
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        std::unique_ptr<float[]> out[2] = {std::unique_ptr<float[]>(new float[kFrames]),
                                           std::unique_ptr<float[]>(new float[kFrames])};
        plain(copy.get(), out);
        benchmark::DoNotOptimize(out[1][kFrames - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

const std::vector<uint8_t>& Wav16() { static const auto b = MakeWav(1, 16); return b; }
const std::vector<uint8_t>& WavFloat() { static const auto b = MakeWav(3, 32); return b; }
const std::vector<uint8_t>& Aiff16() { static const auto b = MakeAiff16(); return b; }
const std::vector<uint8_t>& Yaf() { static const auto b = MakeYaf(); return b; }
const std::vector<uint8_t>& Flac() { static const auto b = MakeFlac(); return b; }
const std::vector<uint8_t>& Mp3() { static const auto b = MakeMp3(); return b; }

void BM_Wav16_Ours(benchmark::State& s) { RunOurs(s, Wav16(), [](YSampleBuffer& b, YStream& in) { b.ReadWAV(in); }); }
void BM_Wav16_Plain(benchmark::State& s) {
    RunPlain(s, Wav16(), [](const uint8_t* p, std::unique_ptr<float[]>* out) { PlainInt16(p + 44, out, false); });
}
void BM_WavFloat_Ours(benchmark::State& s) {
    RunOurs(s, WavFloat(), [](YSampleBuffer& b, YStream& in) { b.ReadWAV(in); });
}
void BM_WavFloat_Plain(benchmark::State& s) {
    RunPlain(s, WavFloat(), [](const uint8_t* p, std::unique_ptr<float[]>* out) {
        const auto* x = reinterpret_cast<const float*>(p + 44);
        for (int f = 0; f < kFrames; ++f) {
            out[0][f] = x[2 * f];
            out[1][f] = x[2 * f + 1];
        }
    });
}
void BM_Aiff16_Ours(benchmark::State& s) { RunOurs(s, Aiff16(), [](YSampleBuffer& b, YStream& in) { b.ReadAIFF(in); }); }
void BM_Aiff16_Plain(benchmark::State& s) {
    RunPlain(s, Aiff16(), [](const uint8_t* p, std::unique_ptr<float[]>* out) { PlainInt16(p + 54, out, true); });
}
void BM_Yaf_Ours(benchmark::State& s) { RunOurs(s, Yaf(), [](YSampleBuffer& b, YStream& in) { b.ReadYAF(in); }); }
void BM_Yaf_Plain(benchmark::State& s) {
    RunPlain(s, Yaf(), [](const uint8_t* p, std::unique_ptr<float[]>* out) {
        const auto* x = reinterpret_cast<const int32_t*>(p + 60);
        for (int c = 0; c < 2; ++c) {
            for (int f = 0; f < kFrames; ++f) {
                out[c][f] = static_cast<float>(x[c * kFrames + f] * (1.0 / 2147483647.0));
            }
        }
    });
}

void BM_Flac_Ours(benchmark::State& s) {
    RunOurs(s, Flac(), [](YSampleBuffer& b, YStream& in) { b.ReadFLAC(in, 2147483647); });
}

// libFLAC straight over the bytes, samples converted to float as they come.
struct PlainFlac {
    const uint8_t* data;
    size_t size;
    size_t position;
    std::vector<float>* out;
    size_t frames;
};

void BM_Flac_Plain(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Flac();
    const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n, void* data) {
        auto& s = *static_cast<PlainFlac*>(data);
        *n = std::min(*n, s.size - s.position);
        std::memcpy(buffer, s.data + s.position, *n);
        s.position += *n;
        return *n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                          void* data) {
        auto& s = *static_cast<PlainFlac*>(data);
        for (uint32_t c = 0; c < 2; ++c) {
            for (uint32_t i = 0; i < frame->header.blocksize; ++i) {
                s.out[c][s.frames + i] = static_cast<float>(buffer[c][i]) * (1.0f / 32768.0f);
            }
        }
        s.frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    for (auto _ : state) {
        std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        PlainFlac context{bytes.data(), bytes.size(), 0, out, 0};
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        FLAC__stream_decoder_set_md5_checking(decoder, true);
        FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                         &context);
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        FLAC__stream_decoder_delete(decoder);
        benchmark::DoNotOptimize(out[1].back());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Mp3_Ours(benchmark::State& s) { RunOurs(s, Mp3(), [](YSampleBuffer& b, YStream& in) { b.ReadMP3(in); }); }

// libmad straight over the bytes into preallocated float arrays.
struct PlainMp3 {
    const uint8_t* data;
    size_t size;
    std::vector<float>* out;
    size_t frames;
};

void BM_Mp3_Plain(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Mp3();
    for (auto _ : state) {
        std::vector<float> out[2] = {std::vector<float>(bytes.size() * 8), std::vector<float>(bytes.size() * 8)};
        PlainMp3 context{bytes.data(), bytes.size(), out, 0};
        mad_decoder decoder;
        const auto input = [](void* data, mad_stream* stream) {
            auto& s = *static_cast<PlainMp3*>(data);
            if (s.size == 0) return MAD_FLOW_STOP;
            mad_stream_buffer(stream, s.data, s.size);
            s.size = 0;
            return MAD_FLOW_CONTINUE;
        };
        const auto output = [](void* data, mad_header const*, mad_pcm* pcm) {
            auto& s = *static_cast<PlainMp3*>(data);
            for (unsigned c = 0; c < pcm->channels && c < 2; ++c) {
                for (unsigned i = 0; i < pcm->length; ++i) {
                    s.out[c][s.frames + i] = std::clamp(std::ldexp(static_cast<float>(pcm->samples[c][i]), -MAD_F_FRACBITS), -1.0f, 1.0f);
                }
            }
            s.frames += pcm->length;
            return MAD_FLOW_CONTINUE;
        };
        const auto error = [](void*, mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; };
        mad_decoder_init(&decoder, &context, input, nullptr, nullptr, output, error, nullptr);
        mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
        mad_decoder_finish(&decoder);
        benchmark::DoNotOptimize(out[1][0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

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
