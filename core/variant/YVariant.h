#pragma once
// The framework's typed value: every XML attribute and element value, and
// through them every setting, preset value and stored state. A variant holds
// one integer of 8 to 64 bits, a float, a double, a text or a block of bytes
// (plain or zlib data); it converts to every number type and to text,
// compares with a variant of any type, and has a text form (what XML text
// holds) and a binary form (the value record of YBX).
#include <cstdint>
#include <cstring>

#include "core/strings/YByteBuffer.h"
#include "core/strings/YString.h"

class YStream;
class YStreamWriteBuffer;

enum class YVariantType : int32_t {
    Int64 = 0,
    Int32 = 1,
    Int16 = 2,
    Int8 = 3,
    Float = 4,
    Double = 5,
    String = 6,
    Buffer = 7,
};

class YVariant {
public:
    YVariant() noexcept { value_.i64 = 0; }
    YVariant(const YVariant& other);
    YVariant& operator=(const YVariant& other) {
        Assign(other);
        return *this;
    }
    ~YVariant() {
        if (buffer_ != nullptr) {
            ReleaseBuffer();
        }
    }

    static YVariant FromInt64(int64_t value);
    static YVariant FromInt(int32_t value);
    static YVariant FromDouble(double value);
    static YVariant FromString(const YString& text);

    YVariantType GetType() const { return type_; }
    // For a Buffer: true when its bytes are zlib data.
    bool IsCompressed() const { return value_.compressed; }
    // The text of a String variant (empty for other types).
    const YShortString& GetText() const { return text_; }
    // The byte record of a Buffer variant, or null.
    const YByteBuffer* GetBuffer() const { return buffer_; }

    // Setters: set type and value and drop any text or byte block.
    void SetInt64(int64_t value);
    void SetInt32(int32_t value);
    void SetInt16(int16_t value);
    void SetInt8(int8_t value);
    void SetFloat(float value);
    void SetDouble(double value);
    void SetString(const YString& text);

    void Assign(const YVariant& other);
    // Becomes the empty String; the number value is left as it was.
    void Clear();
    // A Buffer of size 0 (or without record) or a String of length 0.
    bool IsEmpty() const;
    // length < 1 leaves the empty String. With compress the bytes are
    // stored deflated at zlib level 9.
    void SetBuffer(const void* data, int64_t length, bool compress);
    void AppendText(const YString& text);

    bool ToBool() const;
    int16_t ToInt16() const;
    int32_t ToInt() const;
    int64_t ToInt64() const;
    float ToFloat() const;
    double ToDouble() const;

    // The text form: decimal integers, floats with six decimals, doubles
    // with twelve significant digits, texts as they are, buffers as "$" and
    // base64.
    void ToString(YString& result) const;
    void GetString(YString& result) const { ToString(result); }
    YString AsString() const;

    // Negative, 0 or positive; numbers within 1e-10 of each other are equal,
    // and a text or buffer on either side compares the text forms.
    int32_t Compare(const YVariant& other) const;

    // Writes the variant's bytes (a Buffer's bytes, inflated when they are
    // zlib data, or the bytes of a "$"-base64 or hexadecimal text) to stream,
    // at most maxBytes of them; returns the count. Numbers throw "Not a
    // buffer variant.".
    int64_t WriteBufferToStream(YStream& stream, bool inflate, bool expectPrefix, int64_t maxBytes) const;

    // The binary record: a type byte and a little-endian payload.
    void WriteBinary(YStreamWriteBuffer& out) const;
    // Reads one record at offset; returns the offset after it. Records that
    // do not fit in block throw "Data range not available.".
    int64_t ReadBinary(const YByteBuffer& block, int64_t offset);

private:
    void ReleaseBuffer() noexcept;
    // Takes a record from the pool holding an owned copy of count bytes.
    void AttachCopy(const uint8_t* data, int64_t count);
    // Sets a number type; the value's other bytes keep what they held.
    template <typename T>
    void Store(YVariantType type, T value) {
        // A new variant (the usual case when a reader fills one) has nothing
        // to drop.
        if (buffer_ != nullptr || text_.Kind() != YStringKind::Literal || text_.Length() != 0) {
            Clear();
        }
        type_ = type;
        std::memcpy(&value_, &value, sizeof(T));
    }
    int32_t CompareSameType(const YVariant& other) const;
    int64_t InflateStoredBytes(YStream& stream, int64_t maxBytes) const;
    int64_t WriteTextBytes(YStream& stream, bool inflate, bool expectPrefix, int64_t maxBytes) const;

    YVariantType type_ = YVariantType::String;
    union Value {
        int64_t i64;
        int32_t i32;
        int16_t i16;
        int8_t i8;
        float f;
        double d;
        bool compressed;
    } value_;
    YShortString text_;
    YByteBuffer* buffer_ = nullptr;
};

static_assert(sizeof(YVariant) == 80);

// Checks on byte records read from outside data.
// The number of bytes from offset to the next zero byte. Throws "Invalid
// buffer GetStringLength call." for an offset outside the block and "Not a
// terminated string for GetStringLength." when no zero byte follows.
int64_t ByteBufferStringLength(const YByteBuffer& block, int64_t offset);
// Throws "Data range not available." unless offset and length lie inside.
void ByteBufferCheckRange(const YByteBuffer& block, int64_t offset, int64_t length);

// Base64 with '+' as digit 62 and '-' as digit 63, '=' padding.
// Writes the text of n bytes into out (4 characters for every started group
// of 3 bytes, no terminator); returns the count.
int32_t Base64Encode(const uint8_t* bytes, int32_t n, char* out);
// The stream's bytes as base64 text, read in 192-byte pieces (from position
// 0 with fromStart), after a "$" with withPrefix.
YString& StreamToBase64Text(YStream& stream, YString& result, bool fromStart, bool withPrefix);
// Decodes "$"-base64 (or, with expectPrefix and no "$", hexadecimal) text
// into stream; returns the number of bytes written. Base64 decoding stops
// quietly at the first character that does not belong.
int64_t DecodeTextToStream(YStream& stream, const YString& text, bool expectPrefix);
