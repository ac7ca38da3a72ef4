/*
 * Checks how CreatePluginReportingFailure treats a creator that throws: a YException gives one
 * warning and still reaches the caller, while a std::runtime_error passes through with no warning.
 * The warnings gather in one list shared by the tests, so each test sets up a WarningRecorder
 * before it calls the function.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "plugin/product/YPluginFactory.h"

namespace {

std::vector<std::string>& Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

void RecordWarning(std::string_view text) { Warnings().emplace_back(text); }

// Installs the recording hook for one test and puts the previous one back.
struct WarningRecorder {
    // Clearing drops the texts an earlier test left in the static list, so the counts below start
    // at zero.
    WarningRecorder() : previous(lh::platform::SetWarningHook(&RecordWarning)) { Warnings().clear(); }
    ~WarningRecorder() { lh::platform::SetWarningHook(previous); }
    lh::platform::WarningHook previous;
};

YPluginCreateInfo Info() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Lanternhall");
    info.category = YString::Literal("Reverb");
    return info;
}

}  // namespace

TEST(PluginFactory, FailingConstructorWarnsOnceAndTheExceptionReachesTheCaller) {
    WarningRecorder recorder;
    try {
        CreatePluginReportingFailure(Info(), [](const YPluginCreateInfo&) -> int* {
            throw YException(YString::Literal("Definition damaged."));
        });
        FAIL() << "no exception";
    } catch (const YException& e) {
        EXPECT_EQ(e.Message(), YString::Literal("Definition damaged."));
    }
    ASSERT_EQ(Warnings().size(), 1u);
    // The message names the plug-in by its typeName; the category set in Info does not appear in
    // it.
    EXPECT_EQ(Warnings()[0], "Could not create plugin Lanternhall.\n\nError: Definition damaged.");
}

TEST(PluginFactory, OtherFailuresAndSuccessShowNothing) {
    WarningRecorder recorder;
    EXPECT_THROW(CreatePluginReportingFailure(
                     Info(), [](const YPluginCreateInfo&) -> int* { throw std::runtime_error("out of order"); }),
                 std::runtime_error);
    // The creator's pointer comes back to the caller, who has to delete it.
    std::unique_ptr<int> made(
        CreatePluginReportingFailure(Info(), [](const YPluginCreateInfo&) { return new int(7); }));
    EXPECT_EQ(*made, 7);
    EXPECT_TRUE(Warnings().empty());
}
