// UTF-8 conversion throughput on texts of 1 Mi units, against ICU's
// converters (u_strToUTF8, u_strFromUTF8) on the same text:
//   Ascii       plain ASCII, the settings and XML text of most users;
//   AsciiHeavy  ASCII with an accented letter every 50 characters (typical
//               settings and XML text);
//   Cyrillic    no ASCII at all, every character two bytes;
//   Mixed       Russian prose: Cyrillic words between ASCII spaces,
//               punctuation and digits.
// The reference is the strongest fair form: ICU is Debian's build, made with
// -O2 for the x86-64 baseline like ours (SSE2, no per-CPU builds on either
// side); its converters are its own hand-tuned loops, whose branch per
// character no compiler turns into vector code. Both convert into buffers
// made and touched before timing, both run on the same text in the same
// process, and the output of each is checked equal to ours before timing.
// The *Whole figures are ours with the allocation of the result, as callers
// see them.
#include <benchmark/benchmark.h>

#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "core/text/Utf8.h"

namespace {

constexpr int32_t kChars = 1 << 20;

enum class Kind { Ascii, AsciiHeavy, Cyrillic, Mixed };

std::u16string MakeText(Kind kind) {
    std::u16string text(kChars, u' ');
    const std::u16string prose = u"Съешь же ещё этих мягких французских булок, да выпей чаю: 1234 раза. ";
    for (int32_t i = 0; i < kChars; ++i) {
        switch (kind) {
            case Kind::Ascii: text[i] = char16_t(u' ' + i % 95); break;
            case Kind::AsciiHeavy: text[i] = i % 50 == 49 ? u'\u00E9' : char16_t(u'a' + i % 26); break;
            case Kind::Cyrillic: text[i] = char16_t(0x0410 + i % 64); break;
            case Kind::Mixed: text[i] = prose[size_t(i) % prose.size()]; break;
        }
    }
    return text;
}

std::string Utf8Text(Kind kind) {
    const std::u16string text = MakeText(kind);
    std::string bytes(3 * text.size(), '\0');
    const int64_t n = EncodeUtf8Units(text.data(), int64_t(text.size()), reinterpret_cast<uint8_t*>(bytes.data()));
    bytes.resize(size_t(n));
    return bytes;
}

int64_t IcuEncode(const std::u16string& text, std::string& out) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(out.data(), int32_t(out.size()), &length, text.data(), int32_t(text.size()), &error);
    return U_SUCCESS(error) ? length : -1;
}

int64_t IcuDecode(const std::string& bytes, std::u16string& out) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(out.data(), int32_t(out.size()), &length, bytes.data(), int32_t(bytes.size()), &error);
    return U_SUCCESS(error) ? length : -1;
}

// Stops the benchmark unless ours and ICU give the same result.
bool SameResult(benchmark::State& state, bool same) {
    if (!same) state.SkipWithError("ours and ICU differ");
    return same;
}

bool EncodersAgree(benchmark::State& state, const std::u16string& text) {
    std::string ours(3 * text.size(), '\0'), icu(3 * text.size(), '\0');
    const int64_t n = EncodeUtf8Units(text.data(), int64_t(text.size()), reinterpret_cast<uint8_t*>(ours.data()));
    const int64_t m = IcuEncode(text, icu);
    return SameResult(state, n == m && ours.compare(0, size_t(n), icu, 0, size_t(m)) == 0);
}

bool DecodersAgree(benchmark::State& state, const std::string& bytes) {
    std::u16string ours(bytes.size(), u'\0'), icu(bytes.size(), u'\0');
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int64_t n = DecodeUtf8Units(data, int64_t(bytes.size()), ours.data());
    const int64_t m = IcuDecode(bytes, icu);
    return SameResult(state, n == m && ours.compare(0, size_t(n), icu, 0, size_t(m)) == 0);
}

// Rates are of UTF-8 bytes on both sides, so that encode and decode figures
// of one text compare directly.
void EncodeOurs(benchmark::State& state, Kind kind) {
    const std::u16string text = MakeText(kind);
    if (!EncodersAgree(state, text)) return;
    std::vector<uint8_t> out(3 * text.size(), 1);
    int64_t size = 0;
    for (auto _ : state) {
        size = EncodeUtf8Units(text.data(), int64_t(text.size()), out.data());
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void EncodeIcu(benchmark::State& state, Kind kind) {
    const std::u16string text = MakeText(kind);
    if (!EncodersAgree(state, text)) return;
    std::string out(3 * text.size(), '\1');
    int64_t size = 0;
    for (auto _ : state) {
        size = IcuEncode(text, out);
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void DecodeOurs(benchmark::State& state, Kind kind) {
    const std::string bytes = Utf8Text(kind);
    if (!DecodersAgree(state, bytes)) return;
    std::u16string out(bytes.size(), u'\1');
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeUtf8Units(data, int64_t(bytes.size()), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void DecodeIcu(benchmark::State& state, Kind kind) {
    const std::string bytes = Utf8Text(kind);
    if (!DecodersAgree(state, bytes)) return;
    std::u16string out(bytes.size(), u'\1');
    for (auto _ : state) {
        benchmark::DoNotOptimize(IcuDecode(bytes, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

// Ours as callers see it: the result in a new string or buffer.
void DecodeWhole(benchmark::State& state, Kind kind) {
    const std::string text = Utf8Text(kind);
    YByteBuffer bytes;
    bytes.Borrow(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()));
    for (auto _ : state) {
        YString decoded = DecodeUtf8(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size);
}

void EncodeWhole(benchmark::State& state, Kind kind) {
    const std::u16string units = MakeText(kind);
    const YString text = YString::FromUtf16(units.data(), kChars);
    int64_t size = 0;
    for (auto _ : state) {
        YByteBuffer bytes = EncodeUtf8(text, false);
        size = bytes.size;
        benchmark::DoNotOptimize(bytes.data);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Each pair runs ours, then ICU, on one text.
BENCHMARK_CAPTURE(EncodeOurs, Ascii, Kind::Ascii);
BENCHMARK_CAPTURE(EncodeIcu, Ascii, Kind::Ascii);
BENCHMARK_CAPTURE(EncodeOurs, AsciiHeavy, Kind::AsciiHeavy);
BENCHMARK_CAPTURE(EncodeIcu, AsciiHeavy, Kind::AsciiHeavy);
BENCHMARK_CAPTURE(EncodeOurs, Cyrillic, Kind::Cyrillic);
BENCHMARK_CAPTURE(EncodeIcu, Cyrillic, Kind::Cyrillic);
BENCHMARK_CAPTURE(EncodeOurs, Mixed, Kind::Mixed);
BENCHMARK_CAPTURE(EncodeIcu, Mixed, Kind::Mixed);
BENCHMARK_CAPTURE(DecodeOurs, Ascii, Kind::Ascii);
BENCHMARK_CAPTURE(DecodeIcu, Ascii, Kind::Ascii);
BENCHMARK_CAPTURE(DecodeOurs, AsciiHeavy, Kind::AsciiHeavy);
BENCHMARK_CAPTURE(DecodeIcu, AsciiHeavy, Kind::AsciiHeavy);
BENCHMARK_CAPTURE(DecodeOurs, Cyrillic, Kind::Cyrillic);
BENCHMARK_CAPTURE(DecodeIcu, Cyrillic, Kind::Cyrillic);
BENCHMARK_CAPTURE(DecodeOurs, Mixed, Kind::Mixed);
BENCHMARK_CAPTURE(DecodeIcu, Mixed, Kind::Mixed);
BENCHMARK_CAPTURE(DecodeWhole, AsciiHeavy, Kind::AsciiHeavy);
BENCHMARK_CAPTURE(DecodeWhole, Cyrillic, Kind::Cyrillic);
BENCHMARK_CAPTURE(EncodeWhole, AsciiHeavy, Kind::AsciiHeavy);
BENCHMARK_CAPTURE(EncodeWhole, Cyrillic, Kind::Cyrillic);

}  // namespace
