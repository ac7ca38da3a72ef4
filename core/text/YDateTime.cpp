/*
 * Reduces a calendar time to a single count of microseconds, so that two times can be compared as
 * plain integers.
 */
#include "core/text/YDateTime.h"

namespace {

constexpr int32_t kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

constexpr int64_t kMicrosecondsPerDay = 86'400'000'000LL;

bool IsLeapYear(int64_t year) { return year > 0 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace

YDateTime YDateTime::FileTimeStart() {
    YDateTime t;
    t.year = 1980;
    return t;
}

// For 1980-01-01 y is 1979, the full years gone by: 722335 + 494 - 19 + 4 = 722814 days.
int64_t YDateTime::ToMicroseconds() const {
    const int64_t y = int64_t(year) - 1;
    // Keeps the table index in range: month 0 counts as January, 13 as December. The other fields
    // are not checked.
    int monthIndex = month > 12 ? 12 : month < 2 ? 1 : month;
    const int64_t days =
        y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][monthIndex - 1] + day - 1;
    const int64_t seconds = int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
    return days * kMicrosecondsPerDay + seconds * 1'000'000 + microsecond;
}
