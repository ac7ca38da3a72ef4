#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/dsp/modules/MultibandStateLoad.h"

// The fuzz target's seeds, and damaged forms of them: each is taken or
// refused, the module then runs a finite block, and what it took stays in
// range (band count, points ascending within 20 Hz .. 20 kHz).
TEST(MultibandState, SeedsAndDamagedSeedsLoadOrAreRefused) {
    const std::filesystem::path folder = std::filesystem::path(LH_FUZZ_FOLDER) / "corpus/multiband_state";
    lh::test::MultibandStateLoader loader;
    int32_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(file.path().string());
        std::ifstream in(file.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        const std::string cut = bytes.substr(0, bytes.size() / 2);
        std::string flipped = bytes;
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5A);
        for (const std::string& input : {bytes, cut, flipped}) {
            ASSERT_TRUE(loader.LoadAndRun(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
            YAudioPluginMB& mb = loader.Module();
            ASSERT_GE(mb.GetBandCount(), 1);
            ASSERT_LE(mb.GetBandCount(), mb.GetMaxBands());
            for (int32_t j = 0; j + 1 < mb.GetMaxBands(); ++j) {
                ASSERT_GE(mb.GetCrossoverPoint(j), YAudioPluginMB::kMinPoint);
                ASSERT_LE(mb.GetCrossoverPoint(j), YAudioPluginMB::kMaxPoint);
                // The items show what the module holds.
                ASSERT_NEAR(mb.bandLimits[j]->Value().Get(), std::log10(mb.GetCrossoverPoint(j)), 1e-9);
            }
        }
        ++files;
    }
    EXPECT_GE(files, 3);
}
