/*
 * Calls norm_ once, compared exactly because sqrt(9 + 16 + 0) = 5 needs no rounding.
 */
#include <geolocate.h>
#include <gtest/gtest.h>
TEST(Smoke, Norm) {
    const double v[3] = {3, 4, 0};
    double n;
    norm_(v, &n);
    EXPECT_EQ(n, 5.0);
}
