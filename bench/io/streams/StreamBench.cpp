// The zlib stream against direct zlib calls on the same data, MD5
// throughput and memory-stream writes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "io/streams/YHashStream.h"
#include "io/streams/YMemoryStream.h"
#include "io/streams/YZlibStream.h"

namespace {

// Settings-like text: compressible but not trivially so.
const std::string& Data() {
    static const std::string data = [] {
        std::mt19937 random(7);
        static const char* const words[] = {"<param id=\"", "Decay", "\" value=\"", "0.25", "Predelay", "\"/>\n",
                                            "Size",         "1.5",   "Damping",     "-12",  "Mix"};
        std::string text;
        while (text.size() < (1 << 20)) {
            text += words[random() % 11];
            text += std::to_string(random() % 1000);
        }
        return text;
    }();
    return data;
}

// Direct zlib in the same shape as the stream: deflate in 4 KiB pieces of
// output into a growing buffer.
void DirectDeflate(const std::string& data, std::vector<uint8_t>& out, int level) {
    z_stream z{};
    deflateInit(&z, level);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    uint8_t chunk[4096];
    int result;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = deflate(&z, Z_FINISH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (result != Z_STREAM_END);
    deflateEnd(&z);
}

void BM_DeflateDirect(benchmark::State& state) {
    const std::string& data = Data();
    for (auto _ : state) {
        std::vector<uint8_t> out;
        DirectDeflate(data, out, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_DeflateStream(benchmark::State& state) {
    const std::string& data = Data();
    for (auto _ : state) {
        YMemoryStream target;
        YZlibStream stream;
        stream.Init(&target, true, static_cast<int32_t>(state.range(0)) * 10 + 1);
        stream.Write(data.data(), static_cast<int64_t>(data.size()));
        stream.Terminate();
        benchmark::DoNotOptimize(target.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

std::vector<uint8_t> Compressed() {
    std::vector<uint8_t> out;
    DirectDeflate(Data(), out, 9);
    return out;
}

void BM_InflateDirect(benchmark::State& state) {
    const std::vector<uint8_t> packed = Compressed();
    std::vector<uint8_t> out(Data().size());
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        // Fed in 4 KiB pieces as the stream's source reads are.
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        size_t at = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            if (z.avail_in == 0) {
                const size_t piece = std::min<size_t>(4096, packed.size() - at);
                z.next_in = const_cast<Bytef*>(packed.data() + at);
                z.avail_in = static_cast<uInt>(piece);
                at += piece;
            }
            result = inflate(&z, Z_SYNC_FLUSH);
        }
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_InflateStream(benchmark::State& state) {
    const std::vector<uint8_t> packed = Compressed();
    std::vector<uint8_t> out(Data().size());
    for (auto _ : state) {
        YMemoryStream source;
        source.Attach(packed.data(), static_cast<int64_t>(packed.size()));
        YZlibStream stream;
        stream.Init(&source, false, 0);
        stream.Read(out.data(), static_cast<int64_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_MD5(benchmark::State& state) {
    const std::string& data = Data();
    for (auto _ : state) {
        YMD5Stream md5;
        md5.Write(data.data(), static_cast<int64_t>(data.size()));
        md5.Finish();
        YMemoryStream digest;
        md5.WriteDigest(digest);
        benchmark::DoNotOptimize(digest.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_MemoryStreamWrites(benchmark::State& state) {
    const int64_t piece = state.range(0);
    const std::string bytes(static_cast<size_t>(piece), 'm');
    const int64_t total = 1 << 20;
    for (auto _ : state) {
        YMemoryStream stream;
        for (int64_t written = 0; written < total; written += piece) stream.Write(bytes.data(), piece);
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
}

}  // namespace

BENCHMARK(BM_DeflateDirect)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateStream)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryStreamWrites)->Arg(1)->Arg(16)->Arg(4096);
