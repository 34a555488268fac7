// SPDX-License-Identifier: MIT
//
// UTC, TAI and GPS time: the offsets on dates either side of leap seconds,
// the inserted second itself, the errors, and the whole leap-second table
// against the system's copy of the IERS file (tzdata's leap-seconds.list).
#include <geolocate.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t ns = 1000000000;

// ns since 1970 of a calendar date and time, by the C library's timegm (an
// independent count of the days).
int64_t at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<int64_t>(timegm(&tm)) * ns;
}

int64_t offset(int64_t t, int32_t from, int32_t to) {
    int64_t d = -1;
    EXPECT_EQ(geolocate_time_offset(t, from, to, &d), GEOLOCATE_STATUS_OK);
    return d;
}

TEST(TimeSystems, KnownOffsetsEitherSideOfLeapSeconds) {
    struct known {
        const char *what;
        int64_t utc;
        int64_t tai_minus_utc; // s
    } cases[] = {
        {"the table's first day", at(1972, 1, 1), 10},
        {"GPS epoch 1980-01-06", at(1980, 1, 6), 19},
        {"the last second before 2006", at(2005, 12, 31, 23, 59, 59) + ns / 2, 32},
        {"the first second of 2006", at(2006, 1, 1), 33},
        {"before the 2012-07-01 leap second", at(2012, 6, 30, 23, 59, 59), 34},
        {"after it", at(2012, 7, 1), 35},
        {"before the 2015-07-01 leap second", at(2015, 6, 30, 12), 35},
        {"after it", at(2015, 7, 1, 12), 36},
        {"the last ns of 2016", at(2017, 1, 1) - 1, 36},
        {"the first ns of 2017, the last entry", at(2017, 1, 1), 37},
        {"a Sentinel-1 orbit file, 2022", at(2022, 9, 18, 7, 49, 21), 37},
        {"far past the last entry", at(2100, 1, 1), 37},
    };
    for (const known &c : cases) {
        EXPECT_EQ(offset(c.utc, GEOLOCATE_TIME_UTC, GEOLOCATE_TIME_TAI), c.tai_minus_utc * ns)
            << c.what;
        EXPECT_EQ(offset(c.utc, GEOLOCATE_TIME_UTC, GEOLOCATE_TIME_GPS),
                  (c.tai_minus_utc - 19) * ns)
            << c.what;
        // And back, from the instant in TAI and in GPS time.
        const int64_t tai = c.utc + c.tai_minus_utc * ns;
        EXPECT_EQ(offset(tai, GEOLOCATE_TIME_TAI, GEOLOCATE_TIME_UTC), -c.tai_minus_utc * ns)
            << c.what;
        int64_t utc = 0;
        ASSERT_EQ(
            geolocate_time_convert(tai - 19 * ns, GEOLOCATE_TIME_GPS, GEOLOCATE_TIME_UTC, &utc),
            GEOLOCATE_STATUS_OK);
        EXPECT_EQ(utc, c.utc) << c.what;
    }
    // GPS - UTC = 18 s since 2017; TAI - GPS = 19 s at any time, before
    // 1972 too (no UTC involved); identity conversions are 0.
    EXPECT_EQ(offset(at(2021, 9, 22, 20, 54, 40), GEOLOCATE_TIME_UTC, GEOLOCATE_TIME_GPS), 18 * ns);
    EXPECT_EQ(offset(at(1960, 1, 1), GEOLOCATE_TIME_GPS, GEOLOCATE_TIME_TAI), 19 * ns);
    EXPECT_EQ(offset(at(2022, 1, 1), GEOLOCATE_TIME_TAI, GEOLOCATE_TIME_GPS), -19 * ns);
    EXPECT_EQ(offset(at(2022, 1, 1), GEOLOCATE_TIME_UTC, GEOLOCATE_TIME_UTC), 0);
}

TEST(TimeSystems, TheInsertedSecondReadsAsTheNextDaysFirst) {
    // 2016-12-31T23:59:60 UTC is TAI 2017-01-01T00:00:36 (offset 36 until
    // then); the second after it is TAI 00:00:37 = UTC 00:00:00 (offset 37).
    const int64_t midnight = at(2017, 1, 1);
    const int64_t leap_tai = midnight + 36 * ns, after_tai = midnight + 37 * ns;
    int64_t u = 0;
    ASSERT_EQ(geolocate_time_convert(leap_tai - ns / 2, GEOLOCATE_TIME_TAI, GEOLOCATE_TIME_UTC, &u),
              GEOLOCATE_STATUS_OK);
    EXPECT_EQ(u, midnight - ns / 2); // 23:59:59.5
    ASSERT_EQ(geolocate_time_convert(leap_tai + ns / 2, GEOLOCATE_TIME_TAI, GEOLOCATE_TIME_UTC, &u),
              GEOLOCATE_STATUS_OK);
    EXPECT_EQ(u, midnight + ns / 2); // 23:59:60.5 reads as 00:00:00.5
    ASSERT_EQ(
        geolocate_time_convert(after_tai + ns / 2, GEOLOCATE_TIME_TAI, GEOLOCATE_TIME_UTC, &u),
        GEOLOCATE_STATUS_OK);
    EXPECT_EQ(u, midnight + ns / 2); // the same UTC second
}

TEST(TimeSystems, ErrorsWriteNothing) {
    struct bad {
        const char *what;
        int64_t t;
        int32_t from, to;
    } cases[] = {
        {"UTC before 1972", at(1971, 12, 31, 23, 59, 59), GEOLOCATE_TIME_UTC, GEOLOCATE_TIME_TAI},
        {"TAI before 1972 UTC", at(1972, 1, 1) + 9 * ns, GEOLOCATE_TIME_TAI, GEOLOCATE_TIME_UTC},
        {"an unknown system", at(2020, 1, 1), 3, GEOLOCATE_TIME_UTC},
        {"an unknown target system", at(2020, 1, 1), GEOLOCATE_TIME_UTC, -1},
        {"past int64", INT64_MAX - ns, GEOLOCATE_TIME_UTC, GEOLOCATE_TIME_TAI},
        {"below int64", INT64_MIN + ns, GEOLOCATE_TIME_TAI, GEOLOCATE_TIME_GPS},
    };
    for (const bad &c : cases) {
        int64_t r = -7, d = -7;
        EXPECT_EQ(geolocate_time_convert(c.t, c.from, c.to, &r), GEOLOCATE_STATUS_BAD_INPUT)
            << c.what;
        EXPECT_EQ(geolocate_time_offset(c.t, c.from, c.to, &d), GEOLOCATE_STATUS_BAD_INPUT)
            << c.what;
        EXPECT_EQ(r, -7) << c.what;
        EXPECT_EQ(d, -7) << c.what;
    }
    // The table's first TAI instant converts.
    int64_t u = 0;
    EXPECT_EQ(geolocate_time_convert(at(1972, 1, 1) + 10 * ns, GEOLOCATE_TIME_TAI,
                                     GEOLOCATE_TIME_UTC, &u),
              GEOLOCATE_STATUS_OK);
    EXPECT_EQ(u, at(1972, 1, 1));
}

TEST(TimeSystems, TheTableIsTheIersFile) {
    // leap-seconds.list: NTP seconds (since 1900-01-01) of each entry's
    // start and TAI - UTC from then on. Every entry, the day before and the
    // day itself, and no entry of ours that the file does not hold (our
    // offsets change only where its do).
    std::ifstream in("/usr/share/zoneinfo/leap-seconds.list");
    if (!in)
        GTEST_SKIP() << "no /usr/share/zoneinfo/leap-seconds.list (tzdata)";
    const int64_t ntp_to_unix = 2208988800;
    std::string line;
    std::vector<std::pair<int64_t, int64_t>> rows;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        int64_t ntp = 0, dat = 0;
        f >> ntp >> dat;
        rows.emplace_back((ntp - ntp_to_unix) * ns, dat);
    }
    ASSERT_GE(rows.size(), 28u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(offset(rows[k].first, GEOLOCATE_TIME_UTC, GEOLOCATE_TIME_TAI),
                  rows[k].second * ns)
            << "entry " << k;
        if (k > 0) {
            EXPECT_EQ(offset(rows[k].first - 1, GEOLOCATE_TIME_UTC, GEOLOCATE_TIME_TAI),
                      rows[k - 1].second * ns)
                << "before entry " << k;
        }
    }
    // Between entries the offset holds: mid-January, April, July, October.
    for (int y = 1972; y <= 2030; ++y)
        for (const int m : {1, 4, 7, 10}) {
            const int64_t t = at(y, m, 15);
            int64_t want = 0;
            for (const auto &r : rows)
                if (r.first <= t)
                    want = r.second;
            EXPECT_EQ(offset(t, GEOLOCATE_TIME_UTC, GEOLOCATE_TIME_TAI), want * ns)
                << y << "-" << m;
        }
}

} // namespace
