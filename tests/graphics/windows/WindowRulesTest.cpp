/*
 * Checks the arithmetic and the small state holders behind the window code with literal inputs, so
 * no display, window or real clock takes part. The table-driven tests stream the input of a row
 * into the failure message, which tells a failing row from its neighbours. The pump budget, the
 * click block and the double-click tracker carry state from one call to the next, so in their
 * tests the order of the calls is part of what is checked. Times are plain millisecond numbers
 * handed in by the test.
 */
#include "graphics/windows/YWindowRules.h"

#include <gtest/gtest.h>

TEST(WindowRules, ScaleFollowsDpi) {
    struct Case {
        int32_t dpi;
        double process;
        double window;
    };
    // The 72 dpi row tells the two functions apart: the window scale is 72 / 96 = 0.75, while the
    // process scale stays at 1.0.
    for (const Case& c : {Case{96, 1.0, 1.0}, Case{120, 1.25, 1.25}, Case{144, 1.5, 1.5}, Case{72, 1.0, 0.75}}) {
        EXPECT_DOUBLE_EQ(ProcessScaleFromDpi(c.dpi), c.process) << c.dpi;
        EXPECT_DOUBLE_EQ(WindowScaleFromDpi(c.dpi), c.window) << c.dpi;
    }
    // A difference of 1e-11 is rounding noise and must not count as a new scale.
    EXPECT_FALSE(IsScaleChange(1.25, 1.25 + 1e-11));
    EXPECT_TRUE(IsScaleChange(1.25, 1.5));
}

TEST(WindowRules, ModifiersFromX11State) {
    struct Case {
        uint32_t state;
        uint8_t bits;
    };
    constexpr uint32_t kShift = 0x1, kLock = 0x2, kControl = 0x4, kAlt = 0x8, kNumLock = 0x10;
    constexpr uint32_t kLeft = 0x100, kMiddle = 0x200, kRight = 0x400;
    // Alt raises 0x54 to 0x74, so it adds 0x20. Caps Lock and Num Lock give no bits, so a lock
    // left on does not alter the modifiers.
    for (const Case& c :
         {Case{0, 0}, Case{kControl | kShift | kRight, 0x54}, Case{kControl | kShift | kRight | kAlt, 0x74},
          Case{kLeft | kMiddle, 0x03}, Case{kLock | kNumLock, 0}})
        EXPECT_EQ(ModifiersFromX11State(c.state), c.bits) << std::hex << c.state;
}

TEST(WindowRules, KeyCodesOfKeySymbols) {
    struct Case {
        uint32_t sym;
        int32_t code;
    };
    // A lower-case letter gives the code of its capital, 'a' giving 0x41. The function key symbols
    // 0xFFBE and 0xFFC9 lie 11 apart, as do their codes 0x70 and 0x7B. A symbol without a code
    // gives 0.
    for (const Case& c :
         {Case{'a', 0x41}, Case{'Z', 0x5A}, Case{'7', 0x37}, Case{0xFF0D, 0x0D}, Case{0xFF1B, 0x1B}, Case{0xFF51, 0x25},
          Case{0xFF54, 0x28}, Case{0xFFBE, 0x70}, Case{0xFFC9, 0x7B}, Case{0xFFB5, 0x65}, Case{0xFFAB, 0x6B},
          Case{0xFFFF, 0x2E}, Case{0xFFE1, 0x10}, Case{0xFFE4, 0x11}, Case{0xFF55, 0x21}, Case{0xFF57, 0x23},
          Case{';', 0xBA}, Case{0x20, 0x20}, Case{0x1234, 0}})
        EXPECT_EQ(KeyCodeFromKeySym(c.sym), c.code) << std::hex << c.sym;
}

TEST(WindowRules, SizingStaysWithinMinimumAndMaximum) {
    struct Case {
        int32_t proposed, minimum, maximum;
        bool resizable;
        int32_t result;
    };
    // The minimum wins over a smaller maximum, so 900 within 300..0 gives 300. A window that
    // cannot be resized gets the minimum whatever is proposed.
    for (const Case& c :
         {Case{500, 300, 800, true, 500}, Case{100, 300, 800, true, 300}, Case{900, 300, 800, true, 800},
          Case{900, 300, 0, true, 300}, Case{900, 300, 800, false, 300}, Case{10, 300, 800, false, 300}})
        EXPECT_EQ(ClampSizingExtent(c.proposed, c.minimum, c.maximum, c.resizable), c.result)
            << c.proposed << " in " << c.minimum << ".." << c.maximum;
}

// Feeds a pump budget messages of the given kinds until it stops; returns
// how many it dispatched.
static int32_t Pump(int32_t queued, bool (*isPaint)(int32_t)) {
    YMessagePumpBudget budget;
    for (int32_t i = 0; i < queued && budget.MayTakeNext(); ++i) budget.Dispatched(isPaint(i));
    return budget.GetDispatched();
}

TEST(WindowRules, PumpIsBounded) {
    EXPECT_EQ(Pump(2000, [](int32_t) { return false; }), 1024);
    EXPECT_EQ(Pump(100, [](int32_t) { return false; }), 100);
    EXPECT_EQ(Pump(2000, [](int32_t) { return true; }), 11);
    // An ordinary message between paints starts the run again.
    EXPECT_EQ(Pump(2000, [](int32_t i) { return i != 5; }), 17);
}

TEST(WindowRules, ClickBlockSwallowsForAHundredMilliseconds) {
    YClickBlock block;
    EXPECT_FALSE(block.Swallows(5));
    block.Begin(1000);
    EXPECT_TRUE(block.Swallows(1000));
    EXPECT_TRUE(block.Swallows(1099));
    // The span is half open: 1099 is inside and 1100 is not. The call that finds the block run out
    // also sets end to 0, which is why 1050 is let through afterwards.
    EXPECT_FALSE(block.Swallows(1100));
    EXPECT_EQ(block.end, 0u);
    EXPECT_FALSE(block.Swallows(1050));  // cleared once run out

    block.Begin(1000);
    EXPECT_FALSE(block.Swallows(999));  // a clock behind the block's start clears it too
    EXPECT_EQ(block.end, 0u);
}

TEST(WindowRules, FocusGraceOfAModalLoop) {
    EXPECT_TRUE(IsWithinFocusGrace(1000, 1000));
    EXPECT_TRUE(IsWithinFocusGrace(1099, 1000));
    EXPECT_FALSE(IsWithinFocusGrace(1100, 1000));
    // The difference is taken in unsigned 32 bits: 20 - 0xFFFFFFF0 is 36, which is below 100.
    EXPECT_TRUE(IsWithinFocusGrace(20, 0xFFFFFFF0u));  // across the clock's wrap
}

TEST(WindowRules, DoubleClicks) {
    struct Press {
        int32_t button, x, y;
        uint64_t time;
        bool isDouble;
    };
    // One tracker sees the whole table, so each row depends on those before it. The press at 2101
    // comes 501 ms after 1600, and the one at 2200 lies 5 px from the last; both then count as the
    // first press of a new pair, so 2300 is a double click.
    YDoubleClickTracker tracker;
    const Press presses[] = {
        {1, 10, 10, 1000, false}, {1, 14, 6, 1500, true},                           // within 500 ms and 4 px
        {1, 14, 6, 1600, false},  {1, 14, 6, 2101, false},                          // a triple starts afresh; too late
        {1, 19, 6, 2200, false},                                                    // too far
        {1, 19, 6, 2300, true},   {3, 0, 0, 3000, false},  {1, 0, 0, 3100, false},  // other button between
    };
    for (const Press& p : presses) EXPECT_EQ(tracker.Press(p.button, p.x, p.y, p.time), p.isDouble) << p.time;
}

TEST(WindowRules, WheelButtons) {
    EXPECT_EQ(WheelDeltaOfButton(4), 120);
    EXPECT_EQ(WheelDeltaOfButton(5), -120);
    EXPECT_EQ(WheelDeltaOfButton(1), 0);
}

TEST(WindowRules, TimerPeriodFromFps) {
    struct Case {
        int32_t fps, kept, period;
    };
    // The period is 1000 / fps in whole milliseconds, so 3 gives 333. Zero and negative rates fall
    // back to 40, while 5000 is cut to 1000; uncut, the division would give a period of 0.
    for (const Case& c : {Case{40, 40, 25}, Case{100, 100, 10}, Case{3, 3, 333}, Case{0, 40, 25}, Case{-5, 40, 25},
                          Case{1, 1, 1000}, Case{1000, 1000, 1}, Case{5000, 1000, 1}}) {
        EXPECT_EQ(SanitizeFps(c.fps), c.kept) << c.fps;
        EXPECT_EQ(TimerPeriodFromFps(c.fps), c.period) << c.fps;
    }
}
