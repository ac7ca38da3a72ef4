/*
 * Empties the parameter list, marks it for relisting and lets scoped guards end, so that the
 * record count shows whether a rebuild ran.
 */
#include <gtest/gtest.h>

#include "core/errors/YException.h"
#include "plugin/core/YParameterListSuspend.h"
#include "tests/plugin/core/TestPlugin.h"

using lh::test::TestPlugin;

// Nested guards rebuild the list once, when the outermost ends, also when
// it ends by an exception.
TEST(ParameterListSuspend, TheOutermostGuardRebuildsOnce) {
    TestPlugin plugin;
    plugin.parameterCount = 2;
    plugin.Initialize();
    const int32_t count = plugin.GetParameterCount();
    ASSERT_GT(count, 0);
    plugin.ClearParameters();
    plugin.SetNeedsRelisting(true);
    {
        YParameterListSuspend outer(&plugin);
        {
            YParameterListSuspend inner(&plugin);
            EXPECT_TRUE(plugin.AreListUpdatesSuspended());
        }
        EXPECT_TRUE(plugin.AreListUpdatesSuspended());
        // The inner guard has already ended here, and the list is still empty: its end must leave
        // the rebuild to the outer guard.
        EXPECT_EQ(plugin.GetParameterCount(), 0);
    }
    EXPECT_FALSE(plugin.AreListUpdatesSuspended());
    EXPECT_EQ(plugin.GetParameterCount(), count);

    plugin.ClearParameters();
    plugin.SetNeedsRelisting(true);
    try {
        YParameterListSuspend guard(&plugin);
        throw YException(YString::Literal("Could not load."));
    } catch (const YException&) {
    }
    EXPECT_FALSE(plugin.AreListUpdatesSuspended());
    EXPECT_EQ(plugin.GetParameterCount(), count);

    // A guard made on null holds nothing back, and here it is ended twice, by hand and by its
    // destructor, so both must cope without a plug-in.
    YParameterListSuspend inactive(nullptr);
    inactive.End();
}
