// SPDX-License-Identifier: MIT
//
// Time systems: UTC, TAI and GPS time as int64 nanoseconds since
// 1970-01-01T00:00:00 of each system's own calendar (days of 86400 s, as a
// POSIX clock counts UTC), and the leap-second table that relates UTC to
// TAI. TAI - UTC is a whole number of seconds from 1972-01-01 on; GPS time
// is TAI - 19 s at every instant (it was set equal to UTC at 1980-01-06).
#ifndef GEOLOCATE_TIME_SYSTEMS_HPP
#define GEOLOCATE_TIME_SYSTEMS_HPP

#include "geolocate.h"

#include <cstddef>
#include <cstdint>

namespace geolocate::detail {

// Days from 1970-01-01 to the civil (proleptic Gregorian) date y-m-d
// (H. Hinnant, "chrono-Compatible Low-Level Date Algorithms",
// days_from_civil).
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) noexcept {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr int64_t nanoseconds_per_second = 1000000000;

// One row of the table: from 0 h UTC of this date on, TAI - UTC is
// tai_minus_utc seconds. IERS Bulletin C announces each leap second some
// six months ahead; to add one, append its date and the new TAI - UTC
// here, and move the last entry's line in geolocate.h and its test
// (tests/time).
struct leap_entry {
    int16_t year, month, day, tai_minus_utc;
};

constexpr leap_entry leap_table[] = {
    {1972, 1, 1, 10}, {1972, 7, 1, 11}, {1973, 1, 1, 12}, {1974, 1, 1, 13}, {1975, 1, 1, 14},
    {1976, 1, 1, 15}, {1977, 1, 1, 16}, {1978, 1, 1, 17}, {1979, 1, 1, 18}, {1980, 1, 1, 19},
    {1981, 7, 1, 20}, {1982, 7, 1, 21}, {1983, 7, 1, 22}, {1985, 7, 1, 23}, {1988, 1, 1, 24},
    {1990, 1, 1, 25}, {1991, 1, 1, 26}, {1992, 7, 1, 27}, {1993, 7, 1, 28}, {1994, 7, 1, 29},
    {1996, 1, 1, 30}, {1997, 7, 1, 31}, {1999, 1, 1, 32}, {2006, 1, 1, 33}, {2009, 1, 1, 34},
    {2012, 7, 1, 35}, {2015, 7, 1, 36}, {2017, 1, 1, 37},
};
constexpr std::size_t leap_count = sizeof leap_table / sizeof leap_table[0];

// The entry's start, ns since 1970 on the UTC calendar.
constexpr int64_t leap_start_utc(const leap_entry &e) noexcept {
    return days_from_civil(e.year, e.month, e.day) * 86400 * nanoseconds_per_second;
}

constexpr int64_t leap_offset(const leap_entry &e) noexcept {
    return int64_t{e.tai_minus_utc} * nanoseconds_per_second;
}

constexpr int64_t gps_minus_tai = -19 * nanoseconds_per_second;

// TAI - UTC (ns) at a UTC time; false before the table's first entry.
constexpr bool tai_minus_utc_at_utc(int64_t utc, int64_t &offset) noexcept {
    if (utc < leap_start_utc(leap_table[0]))
        return false;
    std::size_t k = leap_count - 1;
    while (utc < leap_start_utc(leap_table[k]))
        --k;
    offset = leap_offset(leap_table[k]);
    return true;
}

// TAI - UTC (ns) at a TAI time: the last entry whose start, on the TAI
// calendar, is not after it. The inserted second 23:59:60 UTC therefore
// takes the earlier offset and reads as the next day's first second, the
// second after it the new offset and the same UTC: a POSIX-style UTC count
// has no 61st second, and these two TAI seconds share one UTC second.
constexpr bool tai_minus_utc_at_tai(int64_t tai, int64_t &offset) noexcept {
    if (tai < leap_start_utc(leap_table[0]) + leap_offset(leap_table[0]))
        return false;
    std::size_t k = leap_count - 1;
    while (tai < leap_start_utc(leap_table[k]) + leap_offset(leap_table[k]))
        --k;
    offset = leap_offset(leap_table[k]);
    return true;
}

// The offset (ns) to add to a time of system `from` to read it in system
// `to`; GEOLOCATE_STATUS_OK, or GEOLOCATE_STATUS_BAD_INPUT for an unknown
// system or a time before 1972-01-01 UTC where UTC is one of the two.
constexpr int32_t time_offset(int64_t time, int32_t from, int32_t to, int64_t &offset) noexcept {
    const bool known_from =
        from == GEOLOCATE_TIME_UTC || from == GEOLOCATE_TIME_TAI || from == GEOLOCATE_TIME_GPS;
    const bool known_to =
        to == GEOLOCATE_TIME_UTC || to == GEOLOCATE_TIME_TAI || to == GEOLOCATE_TIME_GPS;
    if (!known_from || !known_to)
        return GEOLOCATE_STATUS_BAD_INPUT;
    // From `from` to TAI, then from TAI to `to`.
    int64_t to_tai = 0, tai = time;
    if (from == GEOLOCATE_TIME_GPS) {
        to_tai = -gps_minus_tai;
    } else if (from == GEOLOCATE_TIME_UTC) {
        if (!tai_minus_utc_at_utc(time, to_tai))
            return GEOLOCATE_STATUS_BAD_INPUT;
    }
    if (to_tai > 0 && tai > INT64_MAX - to_tai)
        return GEOLOCATE_STATUS_BAD_INPUT;
    tai += to_tai;
    int64_t from_tai = 0;
    if (to == GEOLOCATE_TIME_GPS) {
        from_tai = gps_minus_tai;
    } else if (to == GEOLOCATE_TIME_UTC) {
        int64_t d = 0;
        if (!tai_minus_utc_at_tai(tai, d))
            return GEOLOCATE_STATUS_BAD_INPUT;
        from_tai = -d;
    }
    offset = to_tai + from_tai;
    if (offset > 0 && time > INT64_MAX - offset)
        return GEOLOCATE_STATUS_BAD_INPUT;
    if (offset < 0 && time < INT64_MIN - offset)
        return GEOLOCATE_STATUS_BAD_INPUT;
    return GEOLOCATE_STATUS_OK;
}

} // namespace geolocate::detail

#endif // GEOLOCATE_TIME_SYSTEMS_HPP
