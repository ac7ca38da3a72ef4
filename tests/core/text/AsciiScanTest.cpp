#include "core/text/AsciiScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A line reader's scan: stops at NUL, line feed and bytes of 128 and up,
// and notes a carriage return before the stop; the stop falls on every
// offset around the 16-byte blocks and in the tail after them.
TEST(AsciiScan, FindsTheFirstStopAndNotesTheWatchedByteBeforeIt) {
    struct Case {
        uint8_t stop;  // placed at the offset
        int returnAt;  // where a carriage return goes, or -1
        bool seen;     // whether it comes before the stop
    } cases[] = {
        {'\n', -1, false}, {0, -1, false},  {0x80, -1, false}, {0xFF, -1, false},
        {'\n', 0, true},   {0xC3, 0, true}, {'\n', 99, false},
    };
    for (const Case& c : cases) {
        for (int offset = 0; offset < 40; ++offset) {
            std::vector<uint8_t> bytes(48, 'a');
            if (c.returnAt >= 0) bytes[size_t(c.returnAt < offset ? c.returnAt : 47)] = '\r';
            bytes[size_t(offset)] = c.stop;
            bool seen = false;
            const uint8_t* at = FindAsciiStop(bytes.data(), bytes.data() + bytes.size(), '\n', '\r', seen);
            EXPECT_EQ(at - bytes.data(), offset) << int(c.stop) << " at " << offset;
            EXPECT_EQ(seen, c.seen && c.returnAt < offset) << int(c.stop) << " at " << offset;
        }
    }
}

TEST(AsciiScan, ARunWithoutStopEndsAtTheEnd) {
    for (size_t length : {0, 5, 16, 31, 33}) {
        const std::string text(length, 'x');
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        bool seen = false;
        EXPECT_EQ(FindAsciiStop(p, p + length, 0, 0, seen), p + length) << length;
        EXPECT_FALSE(seen);
    }
}

TEST(AsciiScan, WidensEveryByteAroundTheBlocks) {
    for (size_t length : {0, 7, 16, 23, 40}) {
        std::vector<uint8_t> bytes(length);
        for (size_t k = 0; k < length; ++k) bytes[k] = uint8_t(0x20 + 5 * k);
        std::vector<char16_t> out(length + 1, u'#');
        WidenBytes(bytes.data(), bytes.data() + length, out.data());
        for (size_t k = 0; k < length; ++k) EXPECT_EQ(out[k], char16_t(bytes[k])) << k;
        EXPECT_EQ(out[length], u'#');
    }
}

}  // namespace
