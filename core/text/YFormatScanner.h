#pragma once

#include <cstdint>

#include "core/strings/YString.h"

// Reads a text back against a pattern in the "{0}" syntax: the text at each
// placeholder is captured, and the readers hand the fields out in index
// order as numbers. GetMatchedCount tells how far the text matched.
//
//   int32_t x = 0, y = 0;
//   YFormatScanner scan("{0},{1}"_ys, text);
//   scan.ReadInt(x).ReadInt(y);
//   bool complete = scan.GetMatchedCount() == 2;
class YFormatScanner {
public:
    static constexpr int32_t kFieldCount = 32;
    static constexpr uint8_t kFlagHex = 1;
    static constexpr uint8_t kFlagPlus = 2;

    struct Field {
        YString text;
        uint8_t flags = 0;
    };

    // Matches input against pattern. Throws YException "Formatting string
    // ends in an argument specification." for a placeholder left open.
    YFormatScanner(const YString& pattern, const YString& input);

    YFormatScanner& ReadInt64(int64_t& out);
    YFormatScanner& ReadInt(int32_t& out);
    YFormatScanner& ReadShort(int16_t& out);
    YFormatScanner& ReadChar(int8_t& out);
    YFormatScanner& ReadDouble(double& out);
    YFormatScanner& ReadFloat(float& out);

    int32_t GetMatchedCount() const { return matchedCount; }
    int32_t GetFieldCount() const { return fieldCount; }
    const Field& GetField(int32_t index) const { return fields[index]; }

private:
    bool CanRead() const { return readIndex < matchedCount && readIndex < kFieldCount; }
    void Match(const YString& pattern);
    int32_t MatchPlaceholder(const YString& pattern, int32_t b, int32_t& i);
    // Reads the current field as an integer; false (and nothing read) when
    // the field holds no number.
    bool ReadInteger(int64_t& value);
    // The integer readers narrower than 64 bits: a field without digits gives
    // 0 and cuts the matched count.
    template <class T>
    YFormatScanner& ReadNarrowInteger(T& out);

    Field fields[kFieldCount];
    YString input;
    int32_t matchedCount = 0;
    int32_t fieldCount = 0;
    int32_t readIndex = 0;
};
