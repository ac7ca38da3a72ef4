/*
 * Replays each file of a corpus folder through a fresh modular host: load, one processed block,
 * then a save, a reload and a second save that must match the first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "io/streams/YMemoryStream.h"
#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::Buffers;
using lh::test::TestModularHost;

// Copies the bytes out, since the stream dies on return; EXPECT because ASSERT needs a void
// function.
std::string SaveState(YAudioPlugin& plugin) {
    YMemoryStream stream;
    EXPECT_TRUE(plugin.SaveChunk(stream));
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

// The fuzz target's seeds (every chunk form) and the inputs it found: each
// loads into a host that then runs a block and goes round save and load.
TEST(ModularCorpus, EverySeedLoadsRunsAndGoesRound) {
    const std::filesystem::path folder = std::filesystem::path(LH_FUZZ_FOLDER) / "corpus/modular_settings";
    int32_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(file.path().string());
        std::ifstream in(file.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, 64, 2, 1);
        host.SetGraphInputCount(2);
        ASSERT_TRUE(host.LoadChunk(bytes.data(), int64_t(bytes.size())));
        EXPECT_GT(host.GetSlotCount(), 1);
        // Sized from the host's own stride, so this comes after Configure.
        Buffers buffers(2, 1, host.GetBusStride(), 64);
        // A single impulse; the other input samples stay zero.
        buffers.In(0, 0)[0] = 1.0f;
        buffers.Run(host);
        for (const auto& channel : buffers.out) {
            for (float y : channel) {
                EXPECT_TRUE(std::isfinite(y));
            }
        }
        const std::string once = SaveState(host);
        ASSERT_TRUE(host.LoadChunk(once.data(), int64_t(once.size())));
        // Compared with the first save, not the file's bytes, so a seed in another chunk form can
        // still pass.
        EXPECT_EQ(SaveState(host), once);
        host.Shutdown();
        ++files;
    }
    // An empty folder would otherwise pass with no iterations.
    EXPECT_GE(files, 4);
}

}  // namespace
