#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/dsp/modules/CompanionStateLoad.h"

// The fuzz target's seeds, and damaged forms of them: each is taken or
// refused, and the module then runs a finite block.
TEST(CompanionState, SeedsAndDamagedSeedsLoadOrAreRefused) {
    const std::filesystem::path folder = std::filesystem::path(LH_FUZZ_FOLDER) / "corpus/companion_state";
    lh::test::CompanionStateLoader loader;
    int32_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(file.path().string());
        std::ifstream in(file.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int32_t kind = 0; kind < 9; ++kind) {
            bytes[0] = char((bytes[0] & 0x80) | kind);
            ASSERT_TRUE(loader.LoadAndRun(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            // Cut short, and with a byte in the middle flipped.
            const std::string cut = bytes.substr(0, bytes.size() / 2);
            ASSERT_TRUE(loader.LoadAndRun(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
            std::string flipped = bytes;
            flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5A);
            ASSERT_TRUE(loader.LoadAndRun(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size()));
        }
        ++files;
    }
    EXPECT_GE(files, 4);
}
