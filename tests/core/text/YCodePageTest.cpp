/*
 * Checks the table of single-byte code pages: their names, the decoding of bytes to characters and
 * the way back. Decoding needs no preparation, while encoding relies on a reverse table that each
 * page builds at its first use and keeps until the tables are cleared. The pages are shared static
 * records, so a reverse table built in one test is still there in the next unless that test clears
 * it. The map behind the reverse tables is also tested by itself.
 */
#include "core/text/YCodePage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Matches any of a page's names exactly, case included, and skips empty slots. It returns the
// shared record itself, not a copy, so callers can compare addresses and see its reverse table
// change. An unknown name throws, which fails the calling test.
YCodePage& Page(const char* name) {
    for (YCodePage& page : YCodePage::sPages) {
        for (const char* n : page.names) {
            if (n != nullptr && std::strcmp(n, name) == 0) return page;
        }
    }
    throw std::runtime_error(std::string("no code page ") + name);
}

// The order matters, as each record is compared by index. The last name slot must stay null in
// each record. Aliases lead to the same record, so "ISO-8859-1" decodes as windows-1252 does.
TEST(YCodePage, RecordsCarryTheirNames) {
    const char* firstNames[] = {
        "KOI8-R",       "KOI8-U",       "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-6",
        "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-16",
        "IBM850",       "IBM874",       "IBM866",       "windows-1250", "windows-1251", "windows-1252", "windows-1253",
        "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258", "Apple Roman",  "roman8"};
    ASSERT_EQ(std::size(firstNames), size_t(YCodePage::kCount));
    for (int i = 0; i < YCodePage::kCount; ++i) {
        EXPECT_STREQ(YCodePage::sPages[i].GetName(), firstNames[i]);
        EXPECT_EQ(YCodePage::sPages[i].names[YCodePage::kNameSlots - 1], nullptr);
    }
    EXPECT_EQ(&Page("ISO-8859-1"), &Page("windows-1252"));
    EXPECT_EQ(&Page("iso-ir-127"), &Page("ISO-8859-6"));
    EXPECT_EQ(&Page("KOI8-RU"), &Page("KOI8-U"));
}

struct ByteCase {
    const char* page;
    uint8_t byte;
    char16_t character;
};

// Published mappings, and the bytes where the system keeps its own edition.
TEST(YCodePage, DecodesPublishedCharacters) {
    const ByteCase cases[] = {
        {"windows-1252", 0x80, 0x20AC}, {"windows-1252", 0x81, 0xFFFD}, {"windows-1252", 0xE9, 0x00E9},
        {"KOI8-R", 0xC1, 0x0430},       {"KOI8-U", 0xA4, 0x0454},       {"ISO-8859-2", 0xA1, 0x0104},
        {"ISO-8859-5", 0xB0, 0x0410},   {"ISO-8859-7", 0xC1, 0x0391},   {"ISO-8859-7", 0xA4, 0xFFFD},
        {"ISO-8859-7", 0xA5, 0xFFFD},   {"ISO-8859-7", 0xAA, 0xFFFD},   {"ISO-8859-8", 0xAF, 0x203E},
        {"ISO-8859-8", 0xFD, 0xFFFD},   {"ISO-8859-8", 0xFE, 0xFFFD},   {"ISO-8859-8", 0xE0, 0x05D0},
        {"IBM850", 0x80, 0x00C7},       {"IBM866", 0x80, 0x0410},       {"IBM874", 0xA1, 0x0E01},
        {"windows-1251", 0xC0, 0x0410}, {"windows-1253", 0xC1, 0x0391}, {"windows-1255", 0xE0, 0x05D0},
        {"windows-1256", 0xC7, 0x0627}, {"Apple Roman", 0xDB, 0x20AC},  {"Apple Roman", 0xF0, 0xF8FF},
        {"Apple Roman", 0x80, 0x00C4},  {"roman8", 0x80, 0xFFFD},       {"roman8", 0x9F, 0xFFFD},
        {"roman8", 0xFF, 0xFFFD},       {"roman8", 0xA1, 0x00C0},       {"ISO-8859-16", 0xA4, 0x20AC},
        {"ISO-8859-14", 0xA1, 0x1E02},  {"ISO-8859-13", 0xA1, 0x201D},
    };
    // Both sides are cast to int so that a failure prints numbers.
    for (const ByteCase& c : cases) {
        EXPECT_EQ(int(Page(c.page).DecodeByte(c.byte)), int(c.character)) << c.page << " byte " << int(c.byte);
    }
    // Below 0x80 each page must agree with ASCII.
    for (const YCodePage& page : YCodePage::sPages) {
        for (int b = 0; b < 0x80; ++b) EXPECT_EQ(int(page.DecodeByte(uint8_t(b))), b) << page.GetName();
    }
}

// This holds only if no two defined bytes of a page share a character; otherwise one of them would
// come back as the other. The marker for undefined bytes must itself be refused by the encoder.
TEST(YCodePage, EveryDefinedByteRoundTrips) {
    for (YCodePage& page : YCodePage::sPages) {
        for (int b = 0; b < 256; ++b) {
            const char16_t c = page.DecodeByte(uint8_t(b));
            uint8_t back = 0;
            if (c == YCodePage::kUndefined) {
                EXPECT_FALSE(page.EncodeChar(c, back)) << page.GetName();
                continue;
            }
            ASSERT_TRUE(page.EncodeChar(c, back)) << page.GetName() << " byte " << b;
            EXPECT_EQ(back, b) << page.GetName();
        }
    }
}

TEST(YCodePage, CharactersMissingFromThePageCannotBeEncoded) {
    // An arbitrary start value shows that a failed encoding leaves the output byte untouched; only
    // the successful call replaces it.
    uint8_t byte = 0x55;
    EXPECT_FALSE(Page("windows-1252").EncodeChar(0x4E2D, byte));
    EXPECT_FALSE(Page("KOI8-R").EncodeChar(0x00E9, byte));
    EXPECT_EQ(byte, 0x55);
    EXPECT_TRUE(Page("windows-1252").EncodeChar(0x20AC, byte));
    EXPECT_EQ(byte, 0x80);
}

TEST(YCodePage, ReverseTablesAreRebuiltAfterClearing) {
    YCodePage& page = Page("ISO-8859-2");
    uint8_t byte = 0;
    // Encoding a character above ASCII makes sure the reverse table exists before it is counted.
    // The 128 pairs are the bytes 0x80 to 0xFF, all defined on this page; the lower half is not
    // stored.
    ASSERT_TRUE(page.EncodeChar(0x0104, byte));
    EXPECT_EQ(page.reverse.GetPairCount(), 128);
    YCodePage::ClearReverseTables();
    EXPECT_TRUE(page.reverse.IsEmpty());
    ASSERT_TRUE(page.EncodeChar(0x0104, byte));
    EXPECT_EQ(byte, 0xA1);
}

TEST(YCodePage, FirstEncodingFromManyThreadsBuildsOneTable) {
    // Without this an earlier test may have left the table built, and the threads would have
    // nothing to compete for.
    YCodePage::ClearReverseTables();
    YCodePage& page = Page("windows-1251");
    std::vector<std::thread> threads;
    // Ints rather than bools: vector<bool> packs its elements into bits, so threads writing
    // neighbouring results would race.
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&page, &ok, t] {
            uint8_t byte = 0;
            ok[t] = page.EncodeChar(0x0410, byte) && byte == 0xC0;
        });
    }
    // Joining comes before the results are read, so each thread's write is finished and visible.
    for (std::thread& th : threads) th.join();
    for (int v : ok) EXPECT_EQ(v, 1);
    EXPECT_EQ(page.reverse.GetPairCount(), 127);  // 0x98 is undefined in windows-1251
}

TEST(YCharByteMap, KeepsBucketsSortedAndTheFirstByte) {
    YCharByteMap map;
    EXPECT_TRUE(map.IsEmpty());
    uint8_t byte = 0;
    EXPECT_FALSE(map.Find(0x41, byte));
    // All in bucket 1: 0x21, 0x41, 0x61, ... inserted out of order.
    const uint16_t chars[] = {0x161, 0x21, 0x101, 0x81, 0x41, 0xE1, 0x61};
    for (uint16_t c : chars) map.Insert(c, uint8_t(c & 0xFF));
    // A second insert for the same character must be ignored: the count stays at 7 and Find still
    // returns 0x41. Different characters may share a byte, as 0x61 and 0x161 do here.
    map.Insert(0x41, 0x99);
    EXPECT_EQ(map.GetPairCount(), 7);
    for (uint16_t c : chars) {
        ASSERT_TRUE(map.Find(c, byte));
        EXPECT_EQ(byte, uint8_t(c & 0xFF));
    }
    // 0x1C1 lies 0x60 above the largest stored character and so falls in the same bucket, where
    // the search must run off the end. 0x42 belongs to another bucket.
    EXPECT_FALSE(map.Find(0x1C1, byte));
    EXPECT_FALSE(map.Find(0x42, byte));
}

}  // namespace
