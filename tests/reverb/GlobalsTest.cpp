/*
 * Checks a freshly built reverb module's defaults and value mappings, then the exclusion between
 * its Mid and Side switches. Each test builds its own harness, so no parameter state carries over
 * between tests. The second sets switch values directly and calls the change handlers itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/reverb/ReverbHarness.h"

using lh::test::ReverbHarness;

namespace {

std::string Narrow(const YString& s) {
    std::string out;
    // Narrowing each character suffices for ASCII text such as "Mono"; wider characters would be
    // mangled.
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

TEST(ReverbGlobals, DefaultsAndValueKinds) {
    ReverbHarness module;
    EXPECT_TRUE(module.GainCompensation.IsOn());
    EXPECT_FALSE(module.Parallel.IsOn());
    EXPECT_EQ(Narrow(module.Widening.FormatNormalized(0.0)), "Mono");
    EXPECT_DOUBLE_EQ(module.Widening.TypedValue().GetCentrePosition(), 1.0 / 3.0);
    // The curve is not linear: halfway from centre to the end gives 0.1 * 0.5^4 = 0.00625, not
    // 0.05.
    EXPECT_NEAR(module.RightDelay.Value().NormalizedToValue(0.75), 0.00625, 1e-12);
    EXPECT_NEAR(module.RightDelay.Value().NormalizedToValue(0.5), 0.0, 1e-12);
    EXPECT_NEAR(module.RightDelay.Value().NormalizedToValue(1.0), 0.1, 1e-12);
}

TEST(ReverbGlobals, MidAndSideExcludeEachOther) {
    ReverbHarness module;
    const struct {
        bool sideFirst;  // which switch is on before the other is switched on
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        YSwitchParameterItem& first = c.sideFirst ? module.Side : module.Mid;
        YSwitchParameterItem& second = c.sideFirst ? module.Mid : module.Side;
        // Both cases share one module, so clear what the previous one left on.
        module.Mid.SetNormalizedQuiet(0.0);
        module.Side.SetNormalizedQuiet(0.0);
        first.SetNormalizedQuiet(1.0);
        if (c.sideFirst)
            module.OnSideChanged(nullptr);
        else
            module.OnMidChanged(nullptr);
        EXPECT_TRUE(first.IsOn());
        second.SetNormalizedQuiet(1.0);
        // Both switches are on here until the second one's handler turns the first off.
        if (c.sideFirst)
            module.OnMidChanged(nullptr);
        else
            module.OnSideChanged(nullptr);
        EXPECT_TRUE(second.IsOn());
        EXPECT_FALSE(first.IsOn());
    }
}

}  // namespace
