// SPDX-License-Identifier: MIT
// The calendar arithmetic the tool's metadata readers share when they turn
// a stated UTC date and time into nanoseconds since 1970.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
inline int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The n decimal digits at s[at..] as a number; false when s is shorter or
// a character is not a digit.
inline bool digits(const std::string &s, size_t at, size_t n, int64_t &out) {
    if (at + n > s.size())
        return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

} // namespace cli
