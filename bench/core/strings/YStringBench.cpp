// Costs of the string family: copies by storage kind (against std::u16string
// as the reference), appends, the comparison families, name hashing and
// name-list look-ups.
// The reference is libstdc++'s std::u16string, a header template compiled
// here with the project's flags like ours, copying and appending the same
// number of units in the same loop shape; its copies and appends produce
// the same texts by construction, so no result check is needed. The
// comparison, hashing and look-up figures have no outside reference.
#include "core/containers/YNameList.h"
#include "core/strings/YHashedString.h"
#include "core/strings/YString.h"
#include "core/strings/YStringCompare.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The letters cycle through the alphabet, so a length of 28 gives a to z followed by "ab", and a
// length of 0 gives an empty text. Two calls with one length give equal texts built independently
// of each other, which the comparison benchmarks below rely on.
YString MakeText(int64_t length) {
    YString s;
    for (int64_t i = 0; i < length; ++i) {
        s.AppendChar(static_cast<char16_t>('a' + i % 26));
    }
    return s;
}

// Also counts the heap blocks the copies made: an inline copy keeps its
// text inside the object, a long copy shares the source's block.
void BM_YStringCopy(benchmark::State& state) {
    const YString source = MakeText(state.range(0));
    int64_t newBlocks = 0;
    for (auto _ : state) {
        YString copy(source);
        benchmark::DoNotOptimize(copy);
        // Adds 0 or 1 per copy. The kind has to be tested as well as the text's address: an inline
        // copy also has its text at a new address, but made no block.
        newBlocks += copy.Kind() == YStringKind::Heap && copy.WideText() != source.WideText();
    }
    state.SetLabel(source.Kind() == YStringKind::Inline ? "inline" : "shared block");
    // A plain counter is reported as it stands, so the division by the iterations is done here,
    // after the loop, when their number is final.
    state.counters["new_blocks_per_copy"] =
        benchmark::Counter(static_cast<double>(newBlocks) / static_cast<double>(state.iterations()));
}
// The same lengths as BM_StdU16StringCopy, so that the rows pair up.
BENCHMARK(BM_YStringCopy)->Arg(8)->Arg(23)->Arg(59)->Arg(60)->Arg(1000);

// The third storage case beside the inline and shared texts above: the source refers to a literal.
void BM_YStringCopyLiteral(benchmark::State& state) {
    const YString source = "a borrowed literal of some length"_ys;
    for (auto _ : state) {
        YString copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_YStringCopyLiteral);

// libstdc++ keeps at most 7 char16_t units inside the object, so even the shortest length here, 8,
// allocates and copies on every pass.
void BM_StdU16StringCopy(benchmark::State& state) {
    const std::u16string source(static_cast<size_t>(state.range(0)), u'x');
    for (auto _ : state) {
        std::u16string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StdU16StringCopy)->Arg(8)->Arg(23)->Arg(59)->Arg(60)->Arg(1000);

void BM_YStringAppendChar(benchmark::State& state) {
    for (auto _ : state) {
        // Starting from empty on each pass puts the growth steps and the final release into the
        // figure, as in the std::u16string loop below.
        YString s;
        for (int64_t i = 0; i < state.range(0); ++i) {
            s.AppendChar(u'x');
        }
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_YStringAppendChar)->Arg(50)->Arg(4096);

void BM_StdU16StringAppendChar(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string s;
        for (int64_t i = 0; i < state.range(0); ++i) {
            s.push_back(u'x');
        }
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdU16StringAppendChar)->Arg(50)->Arg(4096);

// Twenty pieces of 10 units make a text of 200. No item count is set, so the time is for the whole
// text, not for one append.
void BM_YStringAppendString(benchmark::State& state) {
    const YString piece = "parameter "_ys;
    for (auto _ : state) {
        YString s;
        for (int i = 0; i < 20; ++i) {
            s.Append(piece);
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_YStringAppendString);

void BM_YStringEquals(benchmark::State& state) {
    const YString a = MakeText(state.range(0));
    // Built separately instead of copied from a, since a copy of a long text would share its
    // block. The texts are equal, so no early mismatch can end the comparison.
    const YString b = MakeText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
    }
}
BENCHMARK(BM_YStringEquals)->Arg(16)->Arg(256);

void BM_CompareNoCase(benchmark::State& state) {
    const YString a = MakeText(state.range(0));
    YString b = MakeText(state.range(0));
    // The texts now differ at the first unit, but only in case, so an exact match fails at once
    // while the result without case is still equal. Needs a length of at least 1.
    b.WritableText()[0] = u'A';
    for (auto _ : state) {
        benchmark::DoNotOptimize(CompareNoCase(a, b));
    }
}
BENCHMARK(BM_CompareNoCase)->Arg(16)->Arg(256);

void BM_CompareNoCaseAccented(benchmark::State& state) {
    std::u16string text;
    // Alternates two letters outside ASCII, 64 units in all; the length passed to FromUtf16 must
    // match this count.
    for (int i = 0; i < 64; ++i) {
        text += i % 2 ? u'\u00E9' : u'\u00C0';
    }
    const YString a = YString::FromUtf16(text.data(), 64);
    const YString b = YString::FromUtf16(text.data(), 64);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CompareNoCase(a, b));
    }
}
BENCHMARK(BM_CompareNoCaseAccented);

void BM_CompareNatural(benchmark::State& state) {
    // The texts differ in case from the first letter on, but in value only at the last number,
    // 2048 against 2049, so the order is not settled before the end.
    const YString a = "Preset 12 - Large Hall 2048"_ys;
    const YString b = "preset 12 - large hall 2049"_ys;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CompareStringsNatural(a, b));
    }
}
BENCHMARK(BM_CompareNatural);

void BM_HashName(benchmark::State& state) {
    const YString text = MakeText(state.range(0));
    for (auto _ : state) {
        // A new key on each pass, so that making it from the text is timed together with its hash.
        YHashedString key(text);
        benchmark::DoNotOptimize(key.Hash());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashName)->Arg(8)->Arg(23)->Arg(64);

const char* const kFilterTypes[] = {"Peak",     "PeakAnalog", "LowShelf",  "HighShelf", "LowPass",
                                    "HighPass", "LowPass6",   "HighPass6", "BandPass",  "Notch"};

void BM_NameListFindHit(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the number
    // of iterations; the list is built once.
    static const YNameList list(kFilterTypes);
    std::vector<YString> inputs;
    for (const char* name : kFilterTypes) {
        inputs.push_back(YString::FromCString(name));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Find(inputs[i]));
        // Cycles through the names without a division: with ten inputs, 9 is followed by 0.
        i = i + 1 == inputs.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_NameListFindHit);

void BM_NameListFindMiss(benchmark::State& state) {
    static const YNameList list(kFilterTypes);
    // Must stay out of kFilterTypes. It has the length of "BandPass" and shares its first four
    // letters, so neither the length nor the first letter alone rules it out.
    const YString input = "BandStop"_ys;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Find(input));
    }
}
BENCHMARK(BM_NameListFindMiss);

void BM_NameListFindLong(benchmark::State& state) {
    static std::vector<std::string> texts;
    static const char* names[241];
    for (int i = 0; i < 241; ++i) {
        texts.push_back("Font family " + std::to_string(i));
    }
    // A separate loop, because push_back may move the strings while the vector grows. "Font family
    // 240" has 15 characters, which libstdc++ stores inside the string object, so a pointer taken
    // earlier would dangle after such a move.
    for (int i = 0; i < 241; ++i) {
        names[i] = texts[static_cast<size_t>(i)].c_str();
    }
    const char* const(&array)[241] = names;
    const YNameList list(array);
    std::vector<YString> inputs;
    // Every seventh name, 0 to 238, gives 35 inputs spread over the whole list, all of them hits.
    for (int i = 0; i < 241; i += 7) {
        inputs.push_back(YString::FromCString(names[i]));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Find(inputs[i]));
        i = i + 1 == inputs.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_NameListFindLong);

}  // namespace
