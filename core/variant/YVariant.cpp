/*
 * Holds one value as a number, a text or a block of bytes, and converts, compares and serialises
 * it. The type tag decides which of the value, text and buffer members counts, and the byte block
 * lives in a pooled record that each variant owns alone. Conversions switch on the tag; text forms
 * of buffers go through the base64 functions, and WriteTextBytes reverses that. WriteBinary and
 * ReadBinary are a pair: a kind byte, then a little-endian payload whose layout both must agree
 * on.
 */
#include "core/variant/YVariant.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <new>

#include "core/errors/YException.h"
#include "core/strings/YStringCompare.h"
#include "core/text/NumberText.h"
#include "core/text/Utf8.h"
#include "core/variant/YBlockPool.h"
#include "io/streams/YMemoryStream.h"
#include "core/text/YStream.h"
#include "io/streams/YZlibStream.h"

namespace {

constexpr double kCompareTolerance = 1e-10;
constexpr int64_t kTransferPiece = 65536;
constexpr int32_t kCompressPiece = 4096;

[[noreturn]] void Fail(const char* message) { throw YException(YString::Literal(message), YExceptionCode::General); }

// The record is built in place in a pool block, so YByteBuffer must fit the pool's block size.
// Pair it with DeleteRecord, never with delete.
YByteBuffer* NewRecord() {
    void* block = VariantBufferPool().Allocate();
    return new (block) YByteBuffer();
}

void DeleteRecord(YByteBuffer* record) noexcept {
    // The destructor runs first because Free overwrites the block's first bytes with the free-list
    // link.
    record->~YByteBuffer();
    VariantBufferPool().Free(record);
}

// The decimal reading: an optional '-', then digits up to the first other
// character, accumulated with wrap-around in the conversion's width.
template <typename U, int N>
U ReadDecimal(const YStringStorage<N>& text) {
    // No blanks or '+' are skipped: "-12abc" reads as -12, " 12" as 0. Read in 32 bits,
    // "4294967297" wraps to 1.
    const int32_t n = text.Length();
    int32_t i = 0;
    bool negative = false;
    if (n > 0 && text.CharAt(0) == u'-') {
        negative = true;
        i = 1;
    }
    U value = 0;
    for (; i < n; ++i) {
        const char16_t c = text.CharAt(i);
        if (c < u'0' || c > u'9') {
            break;
        }
        value = static_cast<U>(value * 10u + static_cast<U>(c - u'0'));
    }
    // Subtracting in the unsigned type is defined for every value, including the one whose
    // positive counterpart has no signed form.
    return negative ? static_cast<U>(U(0) - value) : value;
}

// Rounding to the nearest integer in the current rounding mode; values
// outside the 32-bit range give its smallest value, as the processor's
// conversion does.
int32_t RoundToInt32(double value) {
    const double r = std::nearbyint(value);
    // Written as a negated range test so that NaN, which fails both comparisons, also ends here.
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(r);
}

int64_t RoundToInt64(double value) {
    const double r = std::nearbyint(value);
    // The upper bound is exclusive because INT64_MAX has no exact double; the nearest one is 2^63,
    // which no longer fits.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(r);
}

// Differences up to the tolerance count as equal, and so does NaN, which fails both tests.
// Equality is therefore not transitive: 0 equals 0.8e-10, which equals 1.6e-10, but 0 does not
// equal 1.6e-10.
int32_t Sign(double d) { return d < -kCompareTolerance ? -1 : (d > kCompareTolerance ? 1 : 0); }

template <typename T>
int32_t OrderOf(T a, T b) {
    // Two comparisons instead of a subtraction, which could overflow for values far apart.
    return (a > b) - (a < b);
}

void PutLittleEndian(YStreamWriteBuffer& out, uint8_t type, uint64_t bits, int width) {
    // Room for the kind byte and at most 8 payload bytes, so width must not exceed 8.
    uint8_t bytes[9];
    bytes[0] = type;
    for (int i = 0; i < width; ++i) {
        bytes[1 + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    out.Write(bytes, 1 + width);
}

uint64_t GetLittleEndian(const uint8_t* p, int width) {
    // The result is zero-extended. Callers restore the sign by casting to the signed type of that
    // width: the byte 0xFF becomes -1 as int8_t.
    uint64_t bits = 0;
    for (int i = 0; i < width; ++i) {
        bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return bits;
}

// A text that the 's' record carries byte for byte: every character below
// 256 and none of them the zero byte that ends the record.
template <int N>
bool FitsNarrowRecord(const YStringStorage<N>& text) {
    const int32_t n = text.Length();
    // Narrow storage has no character above 255, so only a zero byte can rule it out.
    if (text.IsNarrow()) {
        return std::memchr(text.NarrowText(), 0, static_cast<size_t>(n)) == nullptr;
    }
    const char16_t* t = text.WideText();
    for (int32_t i = 0; i < n; ++i) {
        if (t[i] == 0 || t[i] > 255) {
            return false;
        }
    }
    return true;
}

int64_t CopyPieces(YStream& from, YStream& to, int64_t maxBytes) {
    uint8_t piece[kTransferPiece];
    int64_t total = 0;
    while (total < maxBytes) {
        // The last piece is cut to what maxBytes still allows, so the target receives no more than
        // that.
        const int64_t want = maxBytes - total < kTransferPiece ? maxBytes - total : kTransferPiece;
        const int64_t got = from.Read(piece, want);
        if (got > 0) {
            to.Write(piece, got);
            total += got;
        }
        // A read shorter than a full piece counts as the end of the source, so from must fill each
        // request while it still has data.
        if (got < kTransferPiece) {
            break;
        }
    }
    return total;
}

int64_t InflateInto(YStream& source, YStream& target, int64_t maxBytes) {
    YZlibStream zlib;
    zlib.Init(&source, false, 0);
    return CopyPieces(zlib, target, maxBytes);
}

}  // namespace

YVariant::YVariant(const YVariant& other) : type_(other.type_), value_(other.value_), text_(other.text_) {
    if (other.buffer_ != nullptr) {
        // The copy gets its own record, so changing or releasing one variant's bytes leaves the
        // other's alone.
        AttachCopy(other.buffer_->data, other.buffer_->size);
    }
}

YVariant YVariant::FromInt64(int64_t value) {
    YVariant v;
    v.SetInt64(value);
    return v;
}

YVariant YVariant::FromInt(int32_t value) {
    YVariant v;
    v.SetInt32(value);
    return v;
}

YVariant YVariant::FromDouble(double value) {
    YVariant v;
    v.SetDouble(value);
    return v;
}

YVariant YVariant::FromString(const YString& text) {
    YVariant v;
    v.SetString(text);
    return v;
}

void YVariant::ReleaseBuffer() noexcept {
    if (buffer_ != nullptr) {
        YByteBuffer* record = buffer_;
        // The member is cleared before the record goes, so the variant does not point at a
        // recycled block.
        buffer_ = nullptr;
        DeleteRecord(record);
    }
}

// Replaces the buffer only; setting type_ and the compressed flag is the caller's part. A count of
// 0 attaches an empty record.
void YVariant::AttachCopy(const uint8_t* data, int64_t count) {
    YByteBuffer* record = NewRecord();
    try {
        if (count > 0) {
            record->Resize(count);
            std::memcpy(record->data, data, static_cast<size_t>(count));
        }
    } catch (...) {
        // The record is not attached yet, so nobody else would return it to the pool.
        DeleteRecord(record);
        throw;
    }
    // The old buffer goes only after the copy has succeeded, so a failed allocation leaves it in
    // place and data may even point into it.
    ReleaseBuffer();
    buffer_ = record;
}

void YVariant::SetInt64(int64_t value) { Store(YVariantType::Int64, value); }

void YVariant::SetInt32(int32_t value) { Store(YVariantType::Int32, value); }

void YVariant::SetInt16(int16_t value) { Store(YVariantType::Int16, value); }

void YVariant::SetInt8(int8_t value) { Store(YVariantType::Int8, value); }

void YVariant::SetFloat(float value) { Store(YVariantType::Float, value); }

void YVariant::SetDouble(double value) { Store(YVariantType::Double, value); }

void YVariant::SetString(const YString& text) {
    Clear();
    text_.Assign(text);
}

void YVariant::Assign(const YVariant& other) {
    // Without this test, Clear would empty the source before it is copied.
    if (&other == this) {
        return;
    }
    Clear();
    type_ = other.type_;
    value_ = other.value_;
    // Only the member that the type makes valid is copied. Should AttachCopy throw, the variant is
    // left as a Buffer without a record, which the other methods treat as zero bytes.
    if (other.type_ == YVariantType::Buffer && other.buffer_ != nullptr) {
        AttachCopy(other.buffer_->data, other.buffer_->size);
    } else if (other.type_ == YVariantType::String) {
        text_ = other.text_;
    }
}

void YVariant::Clear() {
    // The cleared state is an empty text, not a separate type. value_ keeps its old bits, which do
    // not count while the type is String.
    type_ = YVariantType::String;
    text_.Clear();
    ReleaseBuffer();
}

bool YVariant::IsEmpty() const {
    if (type_ == YVariantType::Buffer) {
        return buffer_ == nullptr || buffer_->size == 0;
    }
    // Numbers are never empty, not even 0.
    return type_ == YVariantType::String && text_.Length() == 0;
}

void YVariant::SetBuffer(const void* data, int64_t length, bool compress) {
    // The old bytes are released here, so data must not point into this variant's own buffer. A
    // length below 1 leaves the variant as an empty text, not as an empty buffer.
    Clear();
    if (length < 1) {
        return;
    }
    YMemoryStream memory;
    if (compress) {
        YZlibStream zlib;
        zlib.Init(&memory, true, 100);
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (int64_t done = 0; done < length;) {
            // Feeds the compressor in small pieces: 10000 bytes go in as 4096, 4096 and 1808.
            const int64_t piece = length - done < kCompressPiece ? length - done : kCompressPiece;
            zlib.Write(bytes + done, piece);
            done += piece;
        }
        // The compressor can hold back output until it is finished, so both calls come before
        // TakeBuffer collects the bytes.
        zlib.Terminate();
        zlib.End();
    } else {
        memory.Write(data, length);
    }
    YByteBuffer* record = NewRecord();
    *record = memory.TakeBuffer();
    buffer_ = record;
    type_ = YVariantType::Buffer;
    // The zero is stored first so that it cannot wipe out the flag set after it.
    value_.i64 = 0;
    value_.compressed = compress;
}

void YVariant::AppendText(const YString& text) {
    // A number or buffer is not turned into text first; its value is dropped, so appending "a" to
    // the number 5 leaves "a".
    if (type_ != YVariantType::String) {
        Clear();
        text_.Assign(text);
        return;
    }
    text_.Append(text);
}

bool YVariant::ToBool() const {
    switch (type_) {
        case YVariantType::Int64: return value_.i64 != 0;
        case YVariantType::Int32: return value_.i32 != 0;
        case YVariantType::Int16: return value_.i16 != 0;
        case YVariantType::Int8: return value_.i8 != 0;
        case YVariantType::Float: return std::fabs(value_.f) >= 1e-10;
        case YVariantType::Double: return std::fabs(value_.d) >= 1e-10;
        // Text counts by its leading integer only: "1" is true, while "true" and "0.5" both read
        // as 0 and give false.
        case YVariantType::String: return ReadDecimal<uint64_t>(text_) != 0;
        default: return false;
    }
}

// Keeps the low 16 bits of the 32-bit result: 40000 becomes -25536.
int16_t YVariant::ToInt16() const { return static_cast<int16_t>(ToInt()); }

int32_t YVariant::ToInt() const {
    switch (type_) {
        // A 64-bit integer is cut to its low 32 bits, so 4294967297 gives 1, whereas a
        // floating-point value out of range gives INT32_MIN. Fractions differ too: the double 3.9
        // rounds to 4, but the text "3.9" stops at the point and gives 3.
        case YVariantType::Int64: return static_cast<int32_t>(value_.i64);
        case YVariantType::Int32: return value_.i32;
        case YVariantType::Int16: return value_.i16;
        case YVariantType::Int8: return value_.i8;
        case YVariantType::Float: return RoundToInt32(value_.f);
        case YVariantType::Double: return RoundToInt32(value_.d);
        case YVariantType::String: return static_cast<int32_t>(ReadDecimal<uint32_t>(text_));
        default: return 0;
    }
}

// Exact for the four integer types, which lets ToString and WriteBinary treat them as one case.
int64_t YVariant::ToInt64() const {
    switch (type_) {
        case YVariantType::Int64: return value_.i64;
        case YVariantType::Int32: return value_.i32;
        case YVariantType::Int16: return value_.i16;
        case YVariantType::Int8: return value_.i8;
        case YVariantType::Float: return RoundToInt64(value_.f);
        case YVariantType::Double: return RoundToInt64(value_.d);
        case YVariantType::String: return static_cast<int64_t>(ReadDecimal<uint64_t>(text_));
        default: return 0;
    }
}

float YVariant::ToFloat() const { return static_cast<float>(ToDouble()); }

double YVariant::ToDouble() const {
    switch (type_) {
        case YVariantType::Int64: return static_cast<double>(value_.i64);
        case YVariantType::Int32: return value_.i32;
        case YVariantType::Int16: return value_.i16;
        case YVariantType::Int8: return value_.i8;
        case YVariantType::Float: return value_.f;
        case YVariantType::Double: return value_.d;
        // Text takes the floating-point parser here, not the digits-only ReadDecimal of the
        // integer conversions.
        case YVariantType::String: {
            YString text;
            text.AssignShort(text_);
            return text.ToDouble();
        }
        default: return 0;
    }
}

void YVariant::ToString(YString& result) const {
    switch (type_) {
        case YVariantType::Int64:
        case YVariantType::Int32:
        case YVariantType::Int16:
        case YVariantType::Int8: result = IntToText(ToInt64(), 10, 0, u' '); break;
        case YVariantType::Float: result = DoubleToText(value_.f, 6); break;
        case YVariantType::Double: result = DoubleToText(value_.d, 12); break;
        case YVariantType::String: result.AssignShort(text_); break;
        case YVariantType::Buffer: {
            YMemoryStream bytes;
            if (buffer_ != nullptr) {
                bytes.Attach(buffer_->data, buffer_->size);
            }
            // The '$' lets DecodeTextToStream tell base64 from hexadecimal: the bytes 77, 97, 110
            // become "$TWFu", and an empty buffer gives "$" alone. Compressed buffers are encoded
            // as stored, without inflating.
            StreamToBase64Text(bytes, result, false, true);
            break;
        }
        default: result.Clear(); break;
    }
}

YString YVariant::AsString() const {
    YString result;
    ToString(result);
    return result;
}

// Callers may rely only on the sign of the result; the 16-bit, 8-bit and buffer cases can return
// values other than -1, 0 and 1.
int32_t YVariant::CompareSameType(const YVariant& other) const {
    switch (type_) {
        case YVariantType::Int64: return OrderOf(value_.i64, other.value_.i64);
        case YVariantType::Int32: return OrderOf(value_.i32, other.value_.i32);
        // Both operands are promoted to int, so the difference cannot overflow.
        case YVariantType::Int16: return value_.i16 - other.value_.i16;
        case YVariantType::Int8: return value_.i8 - other.value_.i8;
        case YVariantType::Float: return Sign(static_cast<float>(value_.f - other.value_.f));
        case YVariantType::Double: return Sign(value_.d - other.value_.d);
        case YVariantType::String: return CompareNoAccent(text_, other.text_);
        case YVariantType::Buffer: {
            const int64_t a = buffer_ ? buffer_->size : 0;
            const int64_t b = other.buffer_ ? other.buffer_->size : 0;
            // Size decides first, so a shorter buffer sorts before a longer one whatever the
            // bytes. The stored bytes are compared and the compressed flag is ignored, so equal
            // data stored both ways normally differs.
            if (a != b) {
                return a < b ? -1 : 1;
            }
            return a == 0 ? 0 : std::memcmp(buffer_->data, other.buffer_->data, static_cast<size_t>(a));
        }
        default: return 0;
    }
}

int32_t YVariant::Compare(const YVariant& other) const {
    if (type_ == other.type_) {
        return CompareSameType(other);
    }
    const auto isText = [](YVariantType t) { return t == YVariantType::String || t == YVariantType::Buffer; };
    // If either side is text or a buffer, both are compared in their text form, so the number 10
    // meets "9" as "10", not by value.
    if (isText(type_) || isText(other.type_)) {
        return CompareNoAccent(AsString(), other.AsString());
    }
    // Mixed numeric types meet as doubles. Above 2^53 an Int64 can lose its low bits and so equal
    // a neighbouring value.
    return Sign(ToDouble() - other.ToDouble());
}

// Needs an attached record, which WriteBufferToStream checks first. maxBytes limits the inflated
// size, not the compressed input.
int64_t YVariant::InflateStoredBytes(YStream& stream, int64_t maxBytes) const {
    YMemoryStream source;
    source.Attach(buffer_->data, buffer_->size);
    return InflateInto(source, stream, maxBytes);
}

int64_t YVariant::WriteTextBytes(YStream& stream, bool inflate, bool expectPrefix, int64_t maxBytes) const {
    YString text;
    text.AssignShort(text_);
    YMemoryStream decoded;
    DecodeTextToStream(decoded, text, expectPrefix);
    // Decoding leaves the position behind the last byte, so reading has to start over.
    decoded.Seek(0, kSeekStart);
    if (inflate) {
        try {
            // Inflating goes to a temporary stream, so data that turns out not to be zlib has put
            // nothing into the target by the time the fallback runs.
            YMemoryStream inflated;
            InflateInto(decoded, inflated, maxBytes);
            inflated.Seek(0, kSeekStart);
            // InflateInto has already applied maxBytes, so here everything is copied.
            return CopyPieces(inflated, stream, INT64_MAX);
        } catch (const YException&) {
            // Not zlib data: the decoded bytes are the value.
            decoded.Seek(0, kSeekStart);
        }
    }
    return CopyPieces(decoded, stream, maxBytes);
}

int64_t YVariant::WriteBufferToStream(YStream& stream, bool inflate, bool expectPrefix, int64_t maxBytes) const {
    // inflate and expectPrefix matter for text only. A stored buffer is inflated according to its
    // own compressed flag.
    if (type_ == YVariantType::String) {
        return WriteTextBytes(stream, inflate, expectPrefix, maxBytes);
    }
    if (type_ != YVariantType::Buffer) {
        Fail("Not a buffer variant.");
    }
    // Returns before the compressed branch, so an empty buffer is not handed to zlib.
    if (buffer_ == nullptr || buffer_->size == 0 || maxBytes <= 0) {
        return 0;
    }
    if (value_.compressed) {
        return InflateStoredBytes(stream, maxBytes);
    }
    const int64_t count = buffer_->size < maxBytes ? buffer_->size : maxBytes;
    stream.Write(buffer_->data, count);
    return count;
}

void YVariant::WriteBinary(YStreamWriteBuffer& out) const {
    switch (type_) {
        case YVariantType::Int64:
        case YVariantType::Int32:
        case YVariantType::Int16:
        case YVariantType::Int8: {
            const int64_t v = ToInt64();
            const auto bits = static_cast<uint64_t>(v);
            // The value picks the width, not the type: an Int64 holding 5 is written as '1' and
            // comes back as Int8, with the value kept but not the type. 300 becomes '2' with bytes
            // 2C 01.
            if (v >= -128 && v <= 127) {
                PutLittleEndian(out, '1', bits, 1);
            } else if (v >= -32768 && v <= 32767) {
                PutLittleEndian(out, '2', bits, 2);
            } else if (v >= INT32_MIN && v <= INT32_MAX) {
                PutLittleEndian(out, '4', bits, 4);
            } else {
                PutLittleEndian(out, '8', bits, 8);
            }
            break;
        }
        case YVariantType::Float: {
            uint32_t bits;
            // Copying the bit pattern keeps the exact value, including NaN payloads and the sign
            // of zero.
            std::memcpy(&bits, &value_.f, 4);
            PutLittleEndian(out, 'f', bits, 4);
            break;
        }
        case YVariantType::Double: {
            uint64_t bits;
            std::memcpy(&bits, &value_.d, 8);
            PutLittleEndian(out, 'd', bits, 8);
            break;
        }
        case YVariantType::String: {
            YString text;
            text.AssignShort(text_);
            if (FitsNarrowRecord(text_)) {
                // ReadBinary finds the end of an 's' record by its zero byte, so that byte has to
                // be among those written.
                const YByteBuffer bytes = text.ToNarrowBuffer(true);
                out.WriteByte('s');
                out.Write(bytes.data, bytes.size);
            } else {
                // Texts beyond 8 bits, or holding a zero character that would
                // end an 's' record early, go as counted UTF-8.
                const YByteBuffer bytes = EncodeUtf8(text, false);
                PutLittleEndian(out, 'u', static_cast<uint32_t>(bytes.size), 4);
                out.Write(bytes.data, bytes.size);
            }
            break;
        }
        case YVariantType::Buffer: {
            const int64_t size = buffer_ ? buffer_->size : 0;
            // The reader takes a 4-byte count as signed, so larger sizes need the upper-case kinds
            // with 8 bytes. The letter also carries the compressed flag, which is stored nowhere
            // else in the record.
            if (size > INT32_MAX) {
                PutLittleEndian(out, value_.compressed ? 'Z' : 'B', static_cast<uint64_t>(size), 8);
            } else {
                PutLittleEndian(out, value_.compressed ? 'z' : 'b', static_cast<uint64_t>(size), 4);
            }
            if (size > 0) {
                out.Write(buffer_->data, size);
            }
            break;
        }
        default: out.WriteByte('!'); break;
    }
}

// Returns the offset just behind the record, so successive records can be read by passing the
// result back in.
int64_t YVariant::ReadBinary(const YByteBuffer& block, int64_t offset) {
    ByteBufferCheckRange(block, offset, 1);
    const uint8_t kind = block.data[offset];
    const uint8_t* payload = block.data + offset + 1;
    const auto number = [&](YVariantType type, int width) {
        // The first check put offset inside the block, so this difference is never negative. The
        // range is checked before a setter runs, so a truncated number leaves the variant
        // unchanged.
        if (width > block.size - (offset + 1)) {
            ByteBufferCheckRange(block, offset + 1, width);
        }
        const uint64_t bits = GetLittleEndian(payload, width);
        switch (type) {
            case YVariantType::Int8: SetInt8(static_cast<int8_t>(bits)); break;
            case YVariantType::Int16: SetInt16(static_cast<int16_t>(bits)); break;
            case YVariantType::Int32: SetInt32(static_cast<int32_t>(bits)); break;
            case YVariantType::Float: {
                const auto b32 = static_cast<uint32_t>(bits);
                float f;
                std::memcpy(&f, &b32, 4);
                SetFloat(f);
                break;
            }
            case YVariantType::Double: {
                double d;
                std::memcpy(&d, &bits, 8);
                SetDouble(d);
                break;
            }
            default: SetInt64(static_cast<int64_t>(bits)); break;
        }
        // The kind byte plus the payload: a '2' record at offset 10 returns 13.
        return offset + 1 + width;
    };
    const auto buffer = [&](int width, bool compressed) {
        ByteBufferCheckRange(block, offset + 1, width);
        // The 4-byte count is sign-extended on purpose: FF FF FF FF becomes -1, which the range
        // check below rejects.
        const auto n = width == 4 ? static_cast<int64_t>(static_cast<int32_t>(GetLittleEndian(payload, 4)))
                                  : static_cast<int64_t>(GetLittleEndian(payload, 8));
        const int64_t start = offset + 1 + width;
        ByteBufferCheckRange(block, start, n);
        Clear();
        AttachCopy(block.data + start, n);
        // Set only after the copy has succeeded; if AttachCopy throws, the variant remains the
        // empty text that Clear left.
        type_ = YVariantType::Buffer;
        value_.i64 = 0;
        value_.compressed = compressed;
        return start + n;
    };
    switch (kind) {
        case '1': return number(YVariantType::Int8, 1);
        case '2': return number(YVariantType::Int16, 2);
        case '4': return number(YVariantType::Int32, 4);
        case '8': return number(YVariantType::Int64, 8);
        case 'f': return number(YVariantType::Float, 4);
        case 'd': return number(YVariantType::Double, 8);
        case 's': {
            const int64_t n = ByteBufferStringLength(block, offset + 1);
            // A variant that is already plain text skips Clear, since AssignNarrow replaces the
            // text anyway.
            if (type_ != YVariantType::String || buffer_ != nullptr) {
                Clear();
            }
            text_.AssignNarrow(reinterpret_cast<const char*>(payload), static_cast<int32_t>(n));
            // Counts the kind byte and the terminator: "abc" at offset 0 has n = 3 and the next
            // record starts at 5.
            return offset + 2 + n;
        }
        case 'u': {
            ByteBufferCheckRange(block, offset + 1, 4);
            const auto n = static_cast<int64_t>(static_cast<int32_t>(GetLittleEndian(payload, 4)));
            // The text starts behind the kind byte and the 4-byte count; a negative count fails
            // here before any byte is touched.
            ByteBufferCheckRange(block, offset + 5, n);
            YByteBuffer bytes;
            bytes.Borrow(payload + 4, n);
            const YString text = DecodeUtf8(bytes);
            SetString(text);
            return offset + 5 + n;
        }
        case 'b': return buffer(4, false);
        case 'z': return buffer(4, true);
        case 'B': return buffer(8, false);
        case 'Z': return buffer(8, true);
        default: Fail("Unknown variant type.");
    }
}

int64_t ByteBufferStringLength(const YByteBuffer& block, int64_t offset) {
    // An offset equal to the size is refused too, because even an empty string needs its zero
    // byte.
    if (offset < 0 || offset >= block.size) {
        Fail("Invalid buffer GetStringLength call.");
    }
    const void* zero = std::memchr(block.data + offset, 0, static_cast<size_t>(block.size - offset));
    if (zero == nullptr) {
        Fail("Not a terminated string for GetStringLength.");
    }
    // The length leaves out the zero byte, so callers step over it themselves.
    return static_cast<const uint8_t*>(zero) - (block.data + offset);
}

void ByteBufferCheckRange(const YByteBuffer& block, int64_t offset, int64_t length) {
    // Written so that no sum can overflow for hostile lengths.
    if (offset < 0 || length < 0 || offset > block.size || length > block.size - offset) {
        Fail("Data range not available.");
    }
}
