/*
 * Starts real child processes and checks their exit codes, arguments, working folder and start
 * failures, then checks which addresses may be opened and how mail addresses are built. Most
 * process tests go through one helper that runs a shell script and waits, so the script itself
 * does the checking and answers with its exit code.
 */
#include "platform/Process.h"

#include "platform/Errors.h"
#include "platform/SystemFolders.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

int32_t RunShell(const std::string& script, const std::vector<std::string>& extra = {},
                 const std::string& folder = "") {
    // With sh -c, the word after the script becomes $0, so the extra arguments start at $1.
    std::vector<std::string> arguments{"sh", "-c", script, "sh"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // The last argument asks to wait for the child; without it there would be no exit code to
    // return.
    const SpawnResult result = SpawnProcess(arguments, folder, true);
    EXPECT_TRUE(result.started) << GetLastErrorText();
    EXPECT_GT(result.processId, 0);
    return result.exitCode;
}

TEST(ProcessTest, WaitingGivesTheExitCode) {
    EXPECT_EQ(RunShell("exit 0"), 0);
    EXPECT_EQ(RunShell("exit 3"), 3);
    EXPECT_EQ(RunShell("exit 255"), 255);
    // A child ended by a signal reports 128 plus the signal number, so SIGTERM (15) gives 143.
    EXPECT_EQ(RunShell("kill -TERM $$"), 128 + 15);
}

TEST(ProcessTest, ArgumentsArriveUnchangedWithoutAShell) {
    // Blanks, quotes and shell syntax reach the program as they are.
    const std::vector<std::string> arguments{"a b", "'q'", "$(false); rm -rf x", ""};
    // The count is tested first, because a dropped empty fourth argument would still pass the -z
    // test.
    EXPECT_EQ(RunShell("[ $# -eq 4 ] && [ \"$1\" = 'a b' ] && [ \"$2\" = \"'q'\" ] && "
                       "[ \"$3\" = '$(false); rm -rf x' ] && [ -z \"$4\" ]",
                       arguments),
              0);
}

TEST(ProcessTest, TheFolderAppliesToTheChildOnly) {
    lh::test::TempFolder folder;
    const std::string before = CurrentFolder();
    // Links are resolved here because pwd -P prints the physical path, which can differ from the
    // temporary folder's name.
    const std::string inside = std::filesystem::canonical(folder.Path()).string();
    EXPECT_EQ(RunShell("[ \"$(pwd -P)\" = \"$1\" ]", {inside}, folder.Path()), 0);
    EXPECT_EQ(CurrentFolder(), before);
}

TEST(ProcessTest, NotWaitingReturnsAtOnce) {
    lh::test::TempFolder folder;
    const std::string marker = folder.Join("done");
    const SpawnResult result = SpawnProcess({"sh", "-c", "touch \"$1\"", "sh", marker}, "", false);
    ASSERT_TRUE(result.started);
    EXPECT_GT(result.processId, 0);
    // Polls until the child has made the marker, which also keeps the folder alive while the child
    // needs it.
    EXPECT_EQ(RunShell("while [ ! -e \"$1\" ]; do sleep 0.01; done", {marker}), 0);
}

TEST(ProcessTest, NothingStartedIsReported) {
    EXPECT_FALSE(SpawnProcess({"lanternhall-no-such-program"}, "", true).started);
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_FALSE(SpawnProcess({}, "", true).started);
    EXPECT_EQ(GetLastError(), EINVAL);
    lh::test::TempFolder folder;
    // The program exists here, so ENOENT comes from the missing working folder.
    EXPECT_FALSE(SpawnProcess({"true"}, folder.Join("missing"), true).started);
    EXPECT_EQ(GetLastError(), ENOENT);
}

TEST(AddressTest, OnlyWebAndMailAddressesAreOpened) {
    struct Case {
        std::string address;
        bool openable;
    };
    const Case cases[] = {
        {"https://www.veltrane.com/Lanternhall/", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:support@veltrane.com?subject=Lanternhall", true},
        {"calc", false},
        {"/usr/bin/xterm", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"mailto:", false},
        {"-e https://example.org", false},
        {" https://example.org", false},
        {"https://example.org/\nnext", false},
        {"https://example.org/\x7f", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOpenableAddress(c.address), c.openable) << c.address;

    for (const Case& c : cases) {
        // Openable addresses are skipped so that the test never launches a browser or mail
        // program.
        if (c.openable) continue;
        // Cleared so that an EINVAL left by the previous case cannot pass for this one.
        SetLastError(0);
        EXPECT_FALSE(OpenAddress(c.address)) << c.address;
        EXPECT_EQ(GetLastError(), EINVAL) << c.address;
    }
}

TEST(AddressTest, MailFieldsAreEncoded) {
    // The address keeps @ and + but has ? and = escaped, so it cannot add a cc field of its own;
    // the subject has @ escaped as well.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"support@veltrane.com", "", "mailto:support@veltrane.com"},
        {"support@veltrane.com", "Lanternhall 1.0", "mailto:support@veltrane.com?subject=Lanternhall%201.0"},
        {"a+b@x.org", "Q&A?cc=evil@x.org", "mailto:a+b@x.org?subject=Q%26A%3Fcc%3Devil%40x.org"},
        {"x@y.org?cc=evil@x.org", "", "mailto:x@y.org%3Fcc%3Devil@x.org"},
        {"a@b.c", "Hall\xC3\xA9", "mailto:a@b.c?subject=Hall%C3%A9"},
    };
    for (const auto& [address, subject, expected] : cases)
        EXPECT_EQ(MakeMailAddress(address, subject), expected) << address << " / " << subject;
}

}  // namespace
}  // namespace lh::platform
