/*
 * Checks how calendar fields become a count of microseconds since the start of year 1. Date()
 * builds the value from plain integers, and the tests compare counts or the difference of two
 * counts, which measures whole days in units of kDay.
 */
#include "core/text/YDateTime.h"

#include <gtest/gtest.h>

namespace {

YDateTime Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int micro = 0) {
    YDateTime t;
    t.year = int16_t(year), t.month = int8_t(month), t.day = int8_t(day);
    t.hour = int8_t(hour), t.minute = int8_t(minute), t.second = int8_t(second), t.microsecond = micro;
    return t;
}

constexpr int64_t kDay = 86'400'000'000LL;

TEST(YDateTime, CountsMicrosecondsFromYearOne) {
    EXPECT_EQ(Date(1, 1, 1).ToMicroseconds(), 0);
    EXPECT_EQ(Date(1, 1, 2).ToMicroseconds(), kDay);
    EXPECT_EQ(Date(1980, 1, 1).ToMicroseconds(), 62'451'129'600'000'000LL);
    EXPECT_EQ(YDateTime::FileTimeStart().ToMicroseconds(), 62'451'129'600'000'000LL);
    EXPECT_EQ(Date(1, 1, 1, 23, 59, 59, 999999).ToMicroseconds(), kDay - 1);
    EXPECT_EQ(Date(1, 1, 1, 1, 2, 3, 4).ToMicroseconds(), (3600 + 120 + 3) * 1'000'000LL + 4);
}

TEST(YDateTime, LeapYearsFollowTheGregorianRule) {
    struct Case {
        int year;
        int64_t daysFromFeb28ToMar1;
    } cases[] = {{2000, 2}, {1900, 1}, {2024, 2}, {2023, 1}, {1600, 2}, {2100, 1}};
    // 28 February to 1 March spans two days when the 29th exists. 1900 and 2100 divide by 100 but
    // not by 400, so they give one; 1600 and 2000 give two.
    for (const Case& c : cases) {
        const int64_t diff = Date(c.year, 3, 1).ToMicroseconds() - Date(c.year, 2, 28).ToMicroseconds();
        EXPECT_EQ(diff, c.daysFromFeb28ToMar1 * kDay) << c.year;
    }
    EXPECT_EQ(Date(2001, 1, 1).ToMicroseconds() - Date(2000, 1, 1).ToMicroseconds(), 366 * kDay);
}

TEST(YDateTime, MonthsOutsideTheYearAreLimited) {
    // A month past either end is clamped, not carried: month 13 of 2020 counts as December 2020,
    // not January 2021.
    EXPECT_EQ(Date(2020, 13, 1).ToMicroseconds(), Date(2020, 12, 1).ToMicroseconds());
    EXPECT_EQ(Date(2020, 0, 5).ToMicroseconds(), Date(2020, 1, 5).ToMicroseconds());
    EXPECT_EQ(Date(2020, -3, 5).ToMicroseconds(), Date(2020, 1, 5).ToMicroseconds());
}

TEST(YDateTime, LaterTimesGiveLargerNumbers) {
    EXPECT_LT(Date(2023, 12, 31, 23, 59, 59).ToMicroseconds(), Date(2024, 1, 1).ToMicroseconds());
    EXPECT_LT(Date(2024, 1, 31).ToMicroseconds(), Date(2024, 2, 1).ToMicroseconds());
}

}  // namespace
