// Outside bytes through every text decoder: buffer decoding and line
// reading of each codec, and the decoded text as a format pattern for the
// formatter and the scanner.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/errors/YException.h"
#include "core/text/Utf8.h"
#include "core/text/YCodePage.h"
#include "core/text/YCodec.h"
#include "core/text/YFormatScanner.h"
#include "core/text/YFormatter.h"
#include "io/streams/YMemoryStream.h"

namespace {

YCodec& PickCodec(uint8_t selector) {
    // Remainders 0 to 2 are the built-in codecs. The others, less 3, index sPages, so remainder 3
    // is page 0 and the last one is page kCount - 1.
    switch (selector % (YCodePage::kCount + 3)) {
        case 0: return YCodec::Ascii();
        case 1: return YCodec::Utf8();
        case 2: return YCodec::Utf16();
        default:
            return YCodec::Find(YString::Literal(YCodePage::sPages[selector % (YCodePage::kCount + 3) - 3].GetName()));
    }
}

// The bulk decoder's fast paths must give what the byte-by-byte state
// machine gives.
void CheckUtf8FastPaths(const uint8_t* data, size_t size) {
    // Room for one UTF-16 unit per byte and a spare; the resize then trims to the count the
    // decoder returned.
    std::vector<char16_t> bulk(size + 1), single;
    bulk.resize(size_t(DecodeUtf8Units(data, int64_t(size), bulk.data())));
    YUtf8Decoder decoder;
    // Stops at the first zero byte, so the two results agree only if the bulk decoder ends there
    // as well.
    for (size_t i = 0; i < size && data[i] != 0; ++i) {
        char16_t units[2];
        // Feed returns how many units it wrote; zero, in the middle of a sequence, inserts
        // nothing.
        single.insert(single.end(), units, units + decoder.Feed(data[i], units));
    }
    if (bulk != single) __builtin_trap();
}

void ReadAllLines(const YCodec& codec, const uint8_t* data, size_t size, int32_t bufferSize) {
    YMemoryStream stream;
    stream.Attach(data, int64_t(size));
    YStreamReadBuffer input(stream, bufferSize);
    YString line;
    while (codec.ReadLine(input, line)) {
    }
}

// The text is both pattern and argument. Formatter and scanner have separate tries, so a pattern
// the first refuses still reaches the second.
void UseAsPattern(const YString& text) {
    try {
        YFormatter formatter(text);
        formatter.AddInt(-42).AddDouble(0.5).AddString(text).AddUnsigned(7);
    } catch (const YException&) {
    }
    try {
        YFormatScanner scanner(text, text);
        int32_t i = 0;
        double d = 0;
        scanner.ReadInt(i).ReadDouble(d).ReadInt(i);
    } catch (const YException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const YCodec& codec = PickCodec(data[0]);
    // Sizes of 2 to 65 bytes make lines and multi-byte characters straddle refills; a byte of 70
    // gives 8.
    const int32_t bufferSize = 2 + data[1] % 64;
    data += 2, size -= 2;
    YByteBuffer bytes;
    bytes.Borrow(data, int64_t(size));
    const YString text = codec.Decode(bytes);
    YByteBuffer encoded = codec.Encode(text, true);
    ReadAllLines(codec, data, size, bufferSize);
    // The pattern is always decoded as UTF-8, whichever codec was picked.
    UseAsPattern(DecodeUtf8(bytes));
    CheckUtf8FastPaths(data, size);
    return 0;
}
