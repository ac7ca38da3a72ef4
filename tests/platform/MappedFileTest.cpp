/*
 * Checks that a mapped file shows exactly the bytes on disk, and that a failed open says which
 * step failed and with what error. Each test builds its files in a temporary folder. The error is
 * read through the platform's last-error value right after the failing call.
 */
#include "platform/MappedFile.h"

#include "platform/Errors.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <fstream>
#include <string_view>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

using namespace std::string_literals;

TEST(MappedFileTest, MapsTheWholeFile) {
    lh::test::TempFolder folder;
    // The s suffix keeps the zero byte inside the string, so the content is 11 bytes, not 6.
    const std::string content = "reverb\0tail"s;
    std::ofstream(folder.Join("data.bin"), std::ios::binary) << content;
    MappedFile file;
    ASSERT_TRUE(file.Open(folder.Join("data.bin"))) << GetLastErrorText();
    EXPECT_TRUE(file.IsOpen());
    ASSERT_EQ(file.Size(), static_cast<int64_t>(content.size()));
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(file.Data()), content.size()), content);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Size(), 0);
}

TEST(MappedFileTest, FailuresNameTheirStep) {
    lh::test::TempFolder folder;
    std::ofstream(folder.Join("empty.bin"));
    struct Case {
        std::string path;
        MappedFile::Step step;
        int error;
    };
    // A folder passes the open step and is refused only when mapped, as is an empty file.
    const Case cases[] = {
        {folder.Join("missing.bin"), MappedFile::Step::Open, ENOENT},
        {folder.Join("empty.bin"), MappedFile::Step::CreateMapping, EINVAL},
        {folder.Path(), MappedFile::Step::CreateMapping, EISDIR},
    };
    for (const Case& c : cases) {
        MappedFile file;
        EXPECT_FALSE(file.Open(c.path)) << c.path;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.FailedStep(), c.step) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

}  // namespace
}  // namespace lh::platform
