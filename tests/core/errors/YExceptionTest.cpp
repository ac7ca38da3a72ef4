/*
 * Checks how errors are carried, contained and reported. Exceptions hold a numeric code and a
 * message whose text is shared between copies, and GuardedCall turns a throw into a plain result.
 * The fixture replaces the platform's log and warning hooks with recorders, so a test runs an
 * action and then reads what arrived in the file-level vectors.
 */
#include "core/errors/YException.h"

#include "platform/Errors.h"

#include "tests/core/strings/YStringTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using lh::test::Narrow;

namespace {

// The recorders are plain functions without an object to write to, so what they receive is kept at
// file level.
std::vector<std::string> logged;
std::vector<std::string> warnings;
bool boxOpenInsideHook = false;

// The view does not own its characters, so the text is copied into a string before the call
// returns.
void RecordLog(std::string_view text) { logged.emplace_back(text); }

void RecordWarning(std::string_view text) {
    warnings.emplace_back(text);
    // The flag has to be read here, while the box counts as showing; by the time
    // ShowWarningMessage returns it is false again.
    boxOpenInsideHook = IsWarningBoxOpen();
}

// Routes the platform's log and warning box into the vectors above.
class ReportingTest : public testing::Test {
protected:
    // The vectors outlive a single test, so they are emptied first. Each setter returns the hook
    // it replaces, which is kept for TearDown.
    void SetUp() override {
        logged.clear();
        warnings.clear();
        previousLog_ = lh::platform::SetLogHook(&RecordLog);
        previousWarning_ = lh::platform::SetWarningHook(&RecordWarning);
    }
    // Puts the former hooks back, so that later tests in the same program do not write into these
    // vectors.
    void TearDown() override {
        lh::platform::SetLogHook(previousLog_);
        lh::platform::SetWarningHook(previousWarning_);
    }

private:
    lh::platform::LogHook previousLog_ = nullptr;
    lh::platform::WarningHook previousWarning_ = nullptr;
};

}  // namespace

TEST(YExceptionCode, CodesCarryTheAreaInTheHighByte) {
    struct Case {
        YExceptionCode code;
        int32_t value;
    };
    // A code is 256 times the area plus a number within it: 257 is area 1, number 1, and 513 is
    // area 2, number 1.
    const Case cases[] = {
        {YExceptionCode::General, 0},       {YExceptionCode::NotImplemented, 1}, {YExceptionCode::InvalidArgument, 2},
        {YExceptionCode::InvalidData, 256}, {YExceptionCode::CannotOpen, 257},   {YExceptionCode::NotInitialized, 258},
        {YExceptionCode::Network, 512},     {YExceptionCode::HTTP, 513},         {YExceptionCode::GDI, 768},
    };
    for (const Case& c : cases) {
        const YException e(YString(), "x"_ys, c.code);
        EXPECT_EQ(e.Code(), c.value);
    }
    EXPECT_EQ(YException("plain"_ys).Code(), 0);
    EXPECT_EQ(YException(YString(), "plain"_ys).Code(), 0);
}

TEST(YException, CopiesShareALongMessageAndReleaseItIndependently) {
    YString message;
    // A hundred characters are enough to put the text into a counted heap block, which the checks
    // below follow.
    for (int i = 0; i < 100; ++i) {
        message.AppendChar(u'm');
    }
    // Held by pointer so that the test can choose when the original ends. The count goes 1, 2 with
    // the original, 3 with the copy, then back to 2 and 1.
    auto original = std::make_unique<YException>(YString(), message, 257);
    EXPECT_EQ(message.RefCount(), 2);
    {
        YException copy(*original);
        EXPECT_EQ(copy.Message().WideText(), message.WideText());
        EXPECT_EQ(copy.Code(), 257);
        EXPECT_EQ(copy.Context().Length(), 0);
        EXPECT_EQ(message.RefCount(), 3);
    }
    original.reset();
    EXPECT_EQ(message.RefCount(), 1);
}

TEST(YException, ThrownByValueAndCaughtByReference) {
    try {
        throw YException(YString(), "Index out of range."_ys, 0);
    } catch (const YException& e) {
        EXPECT_EQ(Narrow(e.Message()), "Index out of range.");
        EXPECT_EQ(e.Code(), 0);
    }
}

TEST_F(ReportingTest, ForeignExceptionInGuardedCallLogsOnceWithTheFunctionName) {
    const bool finished = GuardedCall("YEvent::ExecuteImmediately", [] { throw std::runtime_error("boom"); });
    EXPECT_FALSE(finished);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "SYSTEM EXCEPTION! YEvent::ExecuteImmediately");
}

TEST_F(ReportingTest, GuardedCallHandlesEveryKindOfThrow) {
    struct Case {
        const char* name;
        void (*body)();
        bool finished;
        size_t logLines;
    };
    // A YException ends the call without a log line, while a foreign exception, even a thrown int,
    // logs one. Both make the result false.
    const Case cases[] = {
        {"YException", [] { throw YException("quiet"_ys); }, false, 0},
        {"int", [] { throw 42; }, false, 1},
        {"bad_alloc", [] { throw std::bad_alloc(); }, false, 1},
        {"nothing", [] {}, true, 0},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test and not per case, so lines from the case before are dropped
        // here.
        logged.clear();
        EXPECT_EQ(GuardedCall("YThreadProc", c.body), c.finished) << c.name;
        ASSERT_EQ(logged.size(), c.logLines) << c.name;
        if (c.logLines == 1) {
            EXPECT_EQ(logged[0], "SYSTEM EXCEPTION! YThreadProc") << c.name;
        }
    }
}

TEST_F(ReportingTest, GuardedCallWithValueReturnsNeutralOnFailure) {
    EXPECT_EQ(GuardedCall("A::B", -1, [] { return 7; }), 7);
    EXPECT_EQ(GuardedCall("A::B", -1, []() -> int { throw YException("x"_ys); }), -1);
    EXPECT_EQ(GuardedCall("A::B", -1, []() -> int { throw std::logic_error("x"); }), -1);
    // Two of the calls failed, but the YException stays out of the log, so one line remains.
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(ReportingTest, LogMessageHandsOnUtf8) {
    // The blank after the escape also ends it; a hexadecimal digit there would be read as part of
    // the number.
    YString text = "caf\xE9 "_ys;
    text.AppendChar(u'\u20AC');
    // These two units are one surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 gives U+1F600, which
    // must come out as one four-byte sequence and not as two of three bytes.
    text.AppendChar(u'\xD83D');
    text.AppendChar(u'\xDE00');
    LogMessage(text);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST_F(ReportingTest, WarningFlagIsSetExactlyWhileTheBoxShows) {
    EXPECT_FALSE(IsWarningBoxOpen());
    ShowWarningMessage("Could not create plugin."_ys);
    EXPECT_TRUE(boxOpenInsideHook);
    EXPECT_FALSE(IsWarningBoxOpen());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Could not create plugin.");
}

TEST(GetLastErrorText, GivesTheSystemSentenceOrTheFallback) {
    // Set directly before the call, since other system calls in between could replace the stored
    // error.
    lh::platform::SetLastError(ENOENT);
    const YString text = GetLastErrorText();
    EXPECT_EQ(Narrow(text), lh::platform::ErrorText(ENOENT));
    EXPECT_GT(text.Length(), 0);

    // Zero means that no error is stored, which selects the fixed sentence; its Literal kind shows
    // that it was not built at run time.
    lh::platform::SetLastError(0);
    const YString fallback = GetLastErrorText();
    EXPECT_EQ(fallback.Kind(), YStringKind::Literal);
    EXPECT_EQ(Narrow(fallback), "No error description available.");
}
