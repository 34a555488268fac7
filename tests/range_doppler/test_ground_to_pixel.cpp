// SPDX-License-Identifier: MIT
//
// geolocate_radar_coordinates and its batch: pixel -> ground -> pixel round
// trips on the synthetic orbit and on an aircraft's straight track (the
// orbit's end times included), and every status from an input a user could
// make.
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace rdtest;

namespace {

// Side and terrain height go only into locate, the forward step. The inverse routine is given
// neither, because the target's own latitude, longitude and height already hold their effect.
struct trip {
    double time, range, doppler, wavelength, h_t;
    int32_t side;
};

// Full product of the lists: 6 times, 3 ranges, 3 Dopplers, 2 wavelengths, 2 sides and 2 heights
// make 432 pixels. The C-band half, 216 of them, later also goes through the batch.
std::vector<trip> satellite_trips() {
    std::vector<trip> v;
    for (const double t : {0.0, 0.5, 61.25, 120.0, 239.5, 240.0})
        for (const double range : {760e3, 900e3, 1000e3})
            for (const double fd : {0.0, 2000.0, -2000.0})
                for (const double lambda : {c_band, l_band})
                    for (const int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT})
                        for (const double h : {0.0, 3500.0})
                            v.push_back({t, range, fd, lambda, h, side});
    return v;
}

// The ground point of a pixel on an orbit, through the library.
bool locate(const std::vector<double> &times, const std::vector<double> &pos,
            const std::vector<double> &vel, const trip &p, double *target) {
    double x[3], v[3], look, inc;
    int32_t it;
    // The && matters: the locating call reads x and v, which are used only once the interpolation
    // has returned OK. A false result means one of the two steps failed, and the target must then
    // not be used. The look angle, incidence and step count are dropped.
    return geolocate_orbit_interpolate(times.size(), times.data(), pos.data(), vel.data(), p.time,
                                       x, v) == GEOLOCATE_ORBIT_OK &&
           geolocate_doppler_wrapper(x, v, p.range, p.doppler, p.wavelength, p.side, wgs84_a,
                                     wgs84_e2, p.h_t, target, &look, &inc,
                                     &it) == GEOLOCATE_HEIGHT_OK;
}

// An aircraft's straight line: 12 state vectors 1 s apart, 10 km up,
// 200 m/s towards the north-east.
struct track {
    // Flat arrays as the library takes them: state vector k has its time at times[k] and its
    // components at pos[3k] to pos[3k + 2], likewise in vel.
    std::vector<double> times, pos, vel;
};
track aircraft_track() {
    track tr;
    const double llh[3] = {-33.0 * deg, 151.0 * deg, 10e3};
    const vec3 p0 = ecef(llh), up = normal_at(p0);
    // East depends on the longitude alone and is perpendicular to the ellipsoid's normal, so up x
    // east below is already a unit vector pointing north.
    const vec3 east = {-std::sin(151.0 * deg), std::cos(151.0 * deg), 0.0};
    const vec3 north = cross(up, east);
    vec3 v;
    // The factor sqrt(0.5) keeps the speed at 200 m/s: about 141.4 m/s go north and 141.4 m/s
    // east.
    for (std::size_t i = 0; i < 3; ++i)
        v[i] = 200.0 * (std::sqrt(0.5) * (north[i] + east[i]));
    // k is both the index and the time in seconds, so p0 + k * v agrees exactly with the stored
    // velocity. The times run from 0 to 11, and the last position is 2200 m from the first. The
    // line is straight in Earth-fixed coordinates, so it does not follow the ellipsoid's curve.
    for (int k = 0; k < 12; ++k) {
        tr.times.push_back(k);
        for (std::size_t i = 0; i < 3; ++i) {
            tr.pos.push_back(p0[i] + k * v[i]);
            tr.vel.push_back(v[i]);
        }
    }
    return tr;
}

TEST(RadarCoordinates, RoundTripsThePixel) {
    const synthetic::orbit &o = satellite();
    const track air = aircraft_track();
    std::vector<trip> air_trips;
    // The times 0 and 11 are the track's first and last state vectors, while 0.25 and 10.75 fall
    // inside its first and last intervals. Both ranges exceed the 9.9 km from the aircraft down to
    // the 100 m terrain, without which there would be no ground point to start from.
    for (const double t : {0.0, 0.25, 5.5, 10.75, 11.0})
        for (const double range : {12e3, 25e3})
            for (const double fd : {0.0, 300.0, -300.0})
                for (const int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT})
                    air_trips.push_back({t, range, fd, c_band, 100.0, side});
    // The three arrays are references, so o and air must outlive the table; the trips are held by
    // value.
    struct orbit_case {
        const char *name;
        const std::vector<double> &times, &pos, &vel;
        std::vector<trip> trips;
    } cases[] = {{"satellite", o.vtime, o.vposition, o.vvelocity, satellite_trips()},
                 {"aircraft", air.times, air.pos, air.vel, air_trips}};
    for (const orbit_case &c : cases) {
        double worst_t = 0.0, worst_r = 0.0;
        int32_t most = 0;
        std::vector<double> targets, fds;
        for (const trip &p : c.trips) {
            double target[3];
            // Fatal on failure, since the inverse below would otherwise read a target that was
            // never located.
            ASSERT_TRUE(locate(c.times, c.pos, c.vel, p, target)) << c.name << " t " << p.time;
            double t, r;
            int32_t it;
            ASSERT_EQ(geolocate_radar_coordinates(c.times.size(), c.times.data(), c.pos.data(),
                                                  c.vel.data(), &wgs84, target, p.doppler,
                                                  p.wavelength, &t, &r, &it),
                      GEOLOCATE_RADAR_OK)
                << c.name << " t " << p.time << " range " << p.range << " fd " << p.doppler;
            worst_t = std::max(worst_t, std::fabs(t - p.time));
            worst_r = std::max(worst_r, std::fabs(r - p.range));
            most = std::max(most, it);
            // The batch takes one wavelength for all its targets, so only C-band pixels are
            // collected. Comparing doubles with == is exact here because the trips hold copies of
            // c_band itself.
            if (p.wavelength == c_band) {
                targets.insert(targets.end(), target, target + 3);
                fds.push_back(p.doppler);
            }
        }
        std::printf("%s round trip (%zu pixels): time %.3g s, range %.3g m, at most %d steps\n",
                    c.name, c.trips.size(), worst_t, worst_r, most);
        // For the aircraft, 1e-9 s is 0.2 micrometres of flight at 200 m/s.
        EXPECT_LE(worst_t, 1e-9) << c.name;
        EXPECT_LE(worst_r, 1e-6) << c.name;

        // The batch, which starts each target from the previous solution,
        // agrees with the single calls within the tolerance of the step.
        const std::size_t m = fds.size();
        std::vector<double> bt(m), br(m);
        std::vector<int32_t> bi(m), bs(m);
        // The return value counts the failed targets, so 0 means that every one was solved. The
        // strides are in elements: 3 from one target triple to the next, 1 for the rest.
        EXPECT_EQ(geolocate_radar_coordinates_batch(c.times.size(), c.times.data(), c.pos.data(),
                                                    c.vel.data(), &wgs84, m, targets.data(), 3,
                                                    fds.data(), 1, c_band, bt.data(), 1, br.data(),
                                                    1, bi.data(), 1, bs.data(), 1),
                  0u);
        for (std::size_t k = 0; k < m; ++k) {
            double t, r;
            int32_t it;
            ASSERT_EQ(geolocate_radar_coordinates(c.times.size(), c.times.data(), c.pos.data(),
                                                  c.vel.data(), &wgs84, &targets[3 * k], fds[k],
                                                  c_band, &t, &r, &it),
                      GEOLOCATE_RADAR_OK);
            EXPECT_NEAR(bt[k], t, 2e-10) << c.name << " target " << k;
            EXPECT_NEAR(br[k], r, 1e-6) << c.name << " target " << k;
        }
    }
}

TEST(RadarCoordinates, EveryStatusFromAUserMistake) {
    const synthetic::orbit &o = satellite();
    // A point seen at zero Doppler 200 s into the pass.
    double late[3];
    ASSERT_TRUE(locate(o.vtime, o.vposition, o.vvelocity, {200.0, 850e3, 0, c_band, 0, -1}, late));
    // Swapping two neighbours keeps the count and the values, so the order is the only thing wrong
    // with this orbit.
    std::vector<double> unsorted = o.vtime;
    std::swap(unsorted[2], unsorted[3]);
    // Velocities in km/s beside positions in m: Newton's step is 1000 times
    // too long and leaves the bracket at every step; the secant through the
    // bracket's ends still finds the zero-Doppler time, which does not
    // depend on the velocity's unit (checked after the table).
    std::vector<double> kms = o.vvelocity;
    for (double &x : kms)
        x *= 1e-3;
    const double nan = std::nan(""), nan_target[3] = {nan, late[1], late[2]};
    const std::size_t n = o.vtime.size();
    struct error_case {
        const char *what;
        std::size_t n;
        const double *times, *vel, *target;
        double doppler, wavelength;
        int32_t status;
    } cases[] = {
        {"orbit ends before the point's time", 15, o.vtime.data(), o.vvelocity.data(), late, 0.0,
         c_band, GEOLOCATE_RADAR_OUTSIDE_SPAN},
        {"three vectors", 3, o.vtime.data(), o.vvelocity.data(), late, 0.0, c_band,
         GEOLOCATE_RADAR_BAD_ORBIT},
        {"unsorted times", n, unsorted.data(), o.vvelocity.data(), late, 0.0, c_band,
         GEOLOCATE_RADAR_BAD_ORBIT},
        {"NaN latitude", n, o.vtime.data(), o.vvelocity.data(), nan_target, 0.0, c_band,
         GEOLOCATE_RADAR_BAD_INPUT},
        {"Doppler with wavelength 0", n, o.vtime.data(), o.vvelocity.data(), late, 2000.0, 0.0,
         GEOLOCATE_RADAR_BAD_INPUT},
        {"NaN Doppler", n, o.vtime.data(), o.vvelocity.data(), late, nan, c_band,
         GEOLOCATE_RADAR_BAD_INPUT},
    };
    for (const error_case &c : cases) {
        // The -7 is neither NaN nor a valid step count, so the checks below fail if the routine
        // returns an error without writing its outputs.
        double t = -7, r = -7;
        int32_t it = -7;
        EXPECT_EQ(geolocate_radar_coordinates(c.n, c.times, o.vposition.data(), c.vel, &wgs84,
                                              c.target, c.doppler, c.wavelength, &t, &r, &it),
                  c.status)
            << c.what;
        EXPECT_TRUE(std::isnan(t)) << c.what;
        EXPECT_TRUE(std::isnan(r)) << c.what;
        EXPECT_GE(it, 0) << c.what;
        // The batch reports the same status for the same target.
        double bt = -7, br = -7;
        int32_t bi = -7, bs = -7;
        EXPECT_EQ(geolocate_radar_coordinates_batch(c.n, c.times, o.vposition.data(), c.vel, &wgs84,
                                                    1, c.target, 3, &c.doppler, 1, c.wavelength,
                                                    &bt, 1, &br, 1, &bi, 1, &bs, 1),
                  1u)
            << c.what;
        EXPECT_EQ(bs, c.status) << c.what;
        EXPECT_TRUE(std::isnan(bt) && std::isnan(br)) << c.what;
    }
    // A NaN in a state vector next to the point's time: no Doppler there to
    // bracket the root with, which is bad input, not a time outside the span
    // (the vectors' components are not checked; the times are).
    {
        // Finds the interval with vtime[k] <= 200 < vtime[k + 1]; with times 190, 200 and 210 it
        // would stop at the 200. The loop has no bound of its own and relies on the orbit running
        // past 200 s.
        std::size_t k = 0;
        while (o.vtime[k + 1] <= 200.0)
            ++k;
        // Tries the hole at either end of that interval, each time in a fresh copy so that only
        // one vector is damaged.
        for (const std::size_t j : {k, k + 1}) {
            std::vector<double> holed = o.vposition;
            holed[3 * j + 1] = nan;
            double t = -7, r = -7;
            int32_t it = -7, bs = -7;
            EXPECT_EQ(geolocate_radar_coordinates(n, o.vtime.data(), holed.data(),
                                                  o.vvelocity.data(), &wgs84, late, 0.0, c_band,
                                                  &t, &r, &it),
                      GEOLOCATE_RADAR_BAD_INPUT)
                << j;
            EXPECT_TRUE(std::isnan(t) && std::isnan(r));
            geolocate_radar_coordinates_batch(n, o.vtime.data(), holed.data(), o.vvelocity.data(),
                                              &wgs84, 1, late, 3, &nan, 0, c_band, &t, 1, &r, 1,
                                              &it, 1, &bs, 1);
            EXPECT_EQ(bs, GEOLOCATE_RADAR_BAD_INPUT) << j;
        }
    }
    double t_m = 0, r_m = 0, t_km = 0, r_km = 0;
    int32_t it_m = 0, it_km = 0;
    ASSERT_EQ(geolocate_radar_coordinates(n, o.vtime.data(), o.vposition.data(), o.vvelocity.data(),
                                          &wgs84, late, 0.0, c_band, &t_m, &r_m, &it_m),
              GEOLOCATE_RADAR_OK);
    // Zero Doppler is essential to this comparison. Doppler is proportional to velocity, so a
    // nonzero value would be reached at another time once the velocities shrink by 1000, whereas
    // zero stays zero.
    ASSERT_EQ(geolocate_radar_coordinates(n, o.vtime.data(), o.vposition.data(), kms.data(), &wgs84,
                                          late, 0.0, c_band, &t_km, &r_km, &it_km),
              GEOLOCATE_RADAR_OK);
    EXPECT_NEAR(t_km, t_m, 1e-9);
    // At zero Doppler the range is stationary in time, so the small time difference allowed above
    // hardly changes it.
    EXPECT_NEAR(r_km, r_m, 1e-5);
    // The slower secant path need not match the step count of the m/s run, only stay within the
    // cap.
    EXPECT_LE(it_km, GEOLOCATE_RADAR_MAX_ITERATIONS);
}

} // namespace
