#pragma once

#include <cstdint>

// A calendar time as the file layer reports it, reduced to one comparable
// number by ToMicroseconds.
struct YDateTime {
    int8_t hour = 0;
    int8_t minute = 0;
    int8_t second = 0;
    int32_t microsecond = 0;
    int16_t year = 1;
    int8_t month = 1;
    int8_t day = 1;

    // 1980-01-01 00:00:00, where callers start before asking for a file time.
    static YDateTime FileTimeStart();

    // Microseconds since 0001-01-01 00:00:00 of the proleptic Gregorian calendar.
    int64_t ToMicroseconds() const;
};
