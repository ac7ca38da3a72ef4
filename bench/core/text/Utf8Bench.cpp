// UTF-8 conversion throughput on a 1 MiB text: mostly ASCII with an
// accented letter every 50 characters (typical settings and XML text), and
// a text with no ASCII at all as the slow end.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/text/Utf8.h"

namespace {

constexpr int32_t kChars = 1 << 20;

std::vector<char16_t> MakeText(bool asciiHeavy) {
  std::vector<char16_t> text(kChars);
  for (int32_t i = 0; i < kChars; ++i) {
    if (asciiHeavy) {
      text[i] = i % 50 == 49 ? u'\u00E9' : char16_t(u'a' + i % 26);
    } else {
      text[i] = char16_t(0x0410 + i % 64);
    }
  }
  return text;
}

void DecodeText(benchmark::State& state, bool asciiHeavy) {
  const std::vector<char16_t> text = MakeText(asciiHeavy);
  YByteBuffer bytes = EncodeUtf8(YString::FromUtf16(text.data(), kChars), false);
  for (auto _ : state) {
    YString decoded = DecodeUtf8(bytes);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size);
}

void EncodeText(benchmark::State& state, bool asciiHeavy) {
  const std::vector<char16_t> units = MakeText(asciiHeavy);
  const YString text = YString::FromUtf16(units.data(), kChars);
  int64_t size = 0;
  for (auto _ : state) {
    YByteBuffer bytes = EncodeUtf8(text, false);
    size = bytes.size;
    benchmark::DoNotOptimize(bytes.data);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// The decoder alone, into a buffer that is already there: what the
// conversion costs without the allocation and first touch of its result.
void Utf8_DecodeUnitsAsciiHeavy(benchmark::State& state) {
  const std::vector<char16_t> text = MakeText(true);
  YByteBuffer bytes = EncodeUtf8(YString::FromUtf16(text.data(), kChars), false);
  std::vector<char16_t> out(size_t(bytes.size));
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeUtf8Units(bytes.data, bytes.size, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes.size);
}
BENCHMARK(Utf8_DecodeUnitsAsciiHeavy);

void Utf8_DecodeAsciiHeavy(benchmark::State& state) { DecodeText(state, true); }
void Utf8_DecodeCyrillic(benchmark::State& state) { DecodeText(state, false); }
void Utf8_EncodeAsciiHeavy(benchmark::State& state) { EncodeText(state, true); }
void Utf8_EncodeCyrillic(benchmark::State& state) { EncodeText(state, false); }

BENCHMARK(Utf8_DecodeAsciiHeavy);
BENCHMARK(Utf8_DecodeCyrillic);
BENCHMARK(Utf8_EncodeAsciiHeavy);
BENCHMARK(Utf8_EncodeCyrillic);

}  // namespace
