/*
 * Checks error texts, the last error kept for each thread, and the hooks that receive warnings and
 * log lines. The hooks are plain functions without a context argument, so the recorders store what
 * they see in variables of this namespace, which each test clears before use. A test that installs
 * a hook puts the previous one back.
 */
#include "platform/Errors.h"

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

TEST(ErrorsTest, ErrorTextsComeFromTheSystemWithAFallback) {
    struct Case {
        int code;
        std::string expected;
    };
    const Case cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {0, std::string(kNoErrorDescription)},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.expected) << c.code;
    // For a code the system does not know the wording is left open, but there must be some text.
    EXPECT_FALSE(ErrorText(987654).empty());
}

TEST(ErrorsTest, LastErrorBelongsToTheThread) {
    SetLastError(ENOENT);
    int seenByOther = -1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(EPERM);
    });
    other.join();
    // A new thread starts without an error, and its EPERM must not replace the ENOENT of this
    // thread.
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_EQ(GetLastErrorText(), "No such file or directory");

    errno = EEXIST;
    // Returns false even though it succeeds in storing errno, so a failing function can return its
    // result directly.
    EXPECT_FALSE(SetLastErrorFromErrno());
    EXPECT_EQ(GetLastError(), EEXIST);
}

std::vector<std::string> shownTexts;
bool openWhileShown = false;

void RecordWarning(std::string_view text) {
    // Sampled during the call, because the box counts as closed again once ShowWarningMessage
    // returns.
    openWhileShown = WarningBoxOpen();
    shownTexts.emplace_back(text);
}

TEST(ErrorsTest, WarningHookSeesTheTextWhileTheBoxCountsAsOpen) {
    shownTexts.clear();
    const WarningHook previous = SetWarningHook(&RecordWarning);
    EXPECT_FALSE(WarningBoxOpen());
    ShowWarningMessage("Could not set thread priority.");
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(WarningBoxOpen());
    ASSERT_EQ(shownTexts.size(), 1u);
    EXPECT_EQ(shownTexts[0], "Could not set thread priority.");

    // Setting a hook returns the one it replaces, here the recorder.
    EXPECT_EQ(SetWarningHook(nullptr), &RecordWarning);
    SetWarningHook(previous);
}

std::vector<std::string> loggedLines;

void RecordLog(std::string_view text) { loggedLines.emplace_back(text); }

TEST(ErrorsTest, LogDiscardsUntilAHookIsInstalled) {
    loggedLines.clear();
    LogMessage("dropped");
    const LogHook previous = SetLogHook(&RecordLog);
    LogMessage("SYSTEM EXCEPTION! YThreadProc");
    SetLogHook(previous);
    LogMessage("dropped again");
    EXPECT_EQ(loggedLines, std::vector<std::string>{"SYSTEM EXCEPTION! YThreadProc"});
}

}  // namespace
}  // namespace lh::platform
