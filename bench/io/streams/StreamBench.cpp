// The zlib stream against direct zlib calls on the same data, MD5
// throughput and memory-stream writes.
// The reference is the same Debian zlib that the stream calls, driven
// directly in the stream's own shape (4 KiB pieces), so both sides run the
// same compression code with the same flags and differ only in the
// stream's own work; the inflate pair checks before timing that both give
// back the original bytes, and the deflate pair that the stream's output
// inflates back to them. MD5 and the memory-stream writes have no outside
// reference.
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

// The bytes packed holds (zlib or gzip wrapped), or an empty text.
std::string Inflated(const uint8_t* packed, size_t size) {
    std::string out(Data().size() + 1, '\0');
    z_stream z{};
    inflateInit2(&z, 15 + 32);
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return result == Z_STREAM_END ? out : std::string();
}

// Stops the benchmark unless packed holds the original data.
bool InflatesToData(benchmark::State& state, const uint8_t* packed, size_t size) {
    const bool same = Inflated(packed, size) == Data();
    if (!same) state.SkipWithError("the packed bytes do not give back the data");
    return same;
}

void BM_DeflateDirect(benchmark::State& state) {
    const std::string& data = Data();
    std::vector<uint8_t> check;
    DirectDeflate(data, check, static_cast<int>(state.range(0)));
    if (!InflatesToData(state, check.data(), check.size())) return;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        DirectDeflate(data, out, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void StreamDeflate(const std::string& data, YMemoryStream& target, int level) {
    YZlibStream stream;
    stream.Init(&target, true, level * 10 + 1);
    stream.Write(data.data(), static_cast<int64_t>(data.size()));
    stream.Terminate();
}

void BM_DeflateStream(benchmark::State& state) {
    const std::string& data = Data();
    YMemoryStream check;
    StreamDeflate(data, check, static_cast<int>(state.range(0)));
    if (!InflatesToData(state, check.GetData(), static_cast<size_t>(check.GetSize()))) return;
    for (auto _ : state) {
        YMemoryStream target;
        StreamDeflate(data, target, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(target.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

std::vector<uint8_t> Compressed() {
    std::vector<uint8_t> out;
    DirectDeflate(Data(), out, 9);
    return out;
}

// Stops the benchmark unless out holds the original data.
bool GaveBackData(benchmark::State& state, const std::vector<uint8_t>& out) {
    const bool same = std::string(out.begin(), out.end()) == Data();
    if (!same) state.SkipWithError("the inflated bytes differ from the data");
    return same;
}

// Direct zlib fed in 4 KiB pieces, as the stream's source reads are.
void DirectInflate(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    z_stream z{};
    inflateInit(&z);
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
}

void StreamInflate(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    YMemoryStream source;
    source.Attach(packed.data(), static_cast<int64_t>(packed.size()));
    YZlibStream stream;
    stream.Init(&source, false, 0);
    stream.Read(out.data(), static_cast<int64_t>(out.size()));
}

template <typename Inflate>
void TimeInflate(benchmark::State& state, Inflate inflate) {
    const std::vector<uint8_t> packed = Compressed();
    std::vector<uint8_t> out(Data().size());
    inflate(packed, out);
    if (!GaveBackData(state, out)) return;
    for (auto _ : state) {
        inflate(packed, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_InflateDirect(benchmark::State& state) { TimeInflate(state, DirectInflate); }
void BM_InflateStream(benchmark::State& state) { TimeInflate(state, StreamInflate); }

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
