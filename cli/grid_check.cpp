// SPDX-License-Identifier: MIT
//
// Each grid point is recomputed from the product alone: the orbit is
// interpolated to the point's azimuth time, and the ground point is placed
// at the slant range c tau / 2, at zero Doppler (Sentinel-1 is focused in
// zero-Doppler geometry) and at the point's own height above WGS84, looking
// right. Then the other way: ESA's ground point is taken back to the azimuth
// time and slant range at which the orbit sees it at zero Doppler.
#include "grid_check.hpp"

#include "check_errors.hpp"
#include "common.hpp"
#include "json.hpp"
#include "orbit_file.hpp"
#include "product.hpp"
#include "product_input.hpp"
#include "sentinel1.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <fmt/format.h>

namespace cli {

namespace {

// The grid recomputed from a product's orbit: both ways, and the
// differences from the product's own points.
struct grid_result {
    std::vector<double> range, target, look, incidence, horizontal, dheight, dt, dr;
    std::vector<int32_t> status;
    size_t failed = 0, inv_failed = 0;
};

grid_result check_grid(const product &a) {
    const ellipsoid_params wgs = from_flattening(wgs84);
    const geolocate_orbit orbit = a.orbit();
    const size_t n = a.check_points.size(), nv = orbit.n;
    const double rad = pi / 180.0;

    // Pixel to ground.
    std::vector<double> position(3 * n), velocity(3 * n), range(n), height(n);
    for (size_t k = 0; k < n; ++k) {
        const check_point &g = a.check_points[k];
        const int32_t st =
            geolocate_orbit_state(&orbit, g.azimuth_time, &position[3 * k], &velocity[3 * k]);
        if (st != GEOLOCATE_ORBIT_OK)
            throw failure(fmt::format(
                "{}: grid point {} (line {}, pixel {}) at {}: the orbit cannot be interpolated "
                "there ({})",
                a.source, k + 1, g.line, g.pixel, sentinel1::format_utc(a.utc(g.azimuth_time)),
                geolocate_status_text(geolocate_status_of(GEOLOCATE_FAMILY_ORBIT, st))));
        range[k] = g.slant_range;
        height[k] = g.height;
    }
    const double zero = 0.0;
    const int32_t right = GEOLOCATE_LOOK_RIGHT;
    std::vector<double> target(3 * n), look(n), incidence(n);
    std::vector<int32_t> steps(n), status(n);
    const size_t failed = geolocate_doppler_batch(
        n, position.data(), 3, velocity.data(), 3, range.data(), 1, &zero, 0, &a.wavelength, 0,
        &right, 0, height.data(), 1, &wgs, target.data(), 3, look.data(), 1, incidence.data(), 1,
        steps.data(), 1, status.data(), 1);

    // Differences from ESA's points: the horizontal part of the ECEF
    // difference (less its component along the normal at ESA's point) and
    // the height.
    std::vector<double> esa_llh(3 * n), horizontal, dheight;
    for (size_t k = 0; k < n; ++k) {
        esa_llh[3 * k] = a.check_points[k].latitude * rad;
        esa_llh[3 * k + 1] = a.check_points[k].longitude * rad;
        esa_llh[3 * k + 2] = a.check_points[k].height;
    }
    ground_errors(esa_llh, target, horizontal, dheight);

    // Ground to pixel.
    std::vector<double> azimuth(n), srange(n), dt(n), dr(n);
    std::vector<int32_t> inv_steps(n), inv_status(n);
    const size_t inv_failed = geolocate_radar_coordinates_batch(
        nv, orbit.times, orbit.positions, orbit.velocities, &wgs, n, esa_llh.data(), 3,
        &zero, 0, a.wavelength, azimuth.data(), 1, srange.data(), 1, inv_steps.data(), 1,
        inv_status.data(), 1);
    for (size_t k = 0; k < n; ++k) {
        dt[k] = azimuth[k] - a.check_points[k].azimuth_time;
        dr[k] = srange[k] - range[k];
    }
    grid_result res;
    res.range = std::move(range);
    res.target = std::move(target);
    res.look = std::move(look);
    res.incidence = std::move(incidence);
    res.horizontal = std::move(horizontal);
    res.dheight = std::move(dheight);
    res.dt = std::move(dt);
    res.dr = std::move(dr);
    res.status = std::move(status);
    res.failed = failed;
    res.inv_failed = inv_failed;
    return res;
}

// With --orbit: the same check from the annotation's own orbit, and how
// far the file's positions lie from the annotation's over the product's
// span, in the track frame.
void compare_orbits(std::back_insert_iterator<std::string> it, const product &own,
                    const product &with_file, const std::string &orbit_path) {
    const grid_result g = check_grid(own);
    double first = 0.0, last = 0.0;
    product_span(own, first, last);
    const orbit_file::shift d =
        orbit_file::orbit_shift(own.orbit(), with_file.orbit(), first, last, 101);
    fmt::format_to(it,
                   "\norbit: {} ({} state vectors from {}Z); above from it, and from the "
                   "annotation's own orbit:\n",
                   orbit_path, with_file.orbit_times.size(),
                   sentinel1::format_utc(with_file.utc(with_file.orbit_times.front())));
    if (g.failed || g.inv_failed) {
        fmt::format_to(it, "  {} grid points found no ground point and {} no pixel\n", g.failed,
                       g.inv_failed);
    } else {
        fmt::format_to(it, "{}", error_lines("", g.horizontal, g.dheight, "", g.dt, g.dr));
    }
    fmt::format_to(it,
                   "the file's orbit from the annotation's over the product ({} instants):\n"
                   "  along track {:+.4f} .. {:+.4f} m, across (right) {:+.4f} .. {:+.4f} m, "
                   "radial {:+.4f} .. {:+.4f} m\n",
                   d.instants, d.along[0], d.along[1], d.across[0], d.across[1], d.radial[0],
                   d.radial[1]);
}

} // namespace

int run_grid_check(const grid_check_options &opt) {
    product own; // the annotation's own orbit, with --orbit
    const product a =
        read_product({opt.input, opt.swath, opt.polarisation, opt.orbit, false}, &own);
    const grid_result res = check_grid(a);
    const size_t n = a.check_points.size(), nv = a.orbit_times.size();
    const double deg = 180.0 / pi;
    const std::vector<double> &range = res.range, &target = res.target, &look = res.look,
                              &incidence = res.incidence, &horizontal = res.horizontal,
                              &dheight = res.dheight, &dt = res.dt, &dr = res.dr;
    const std::vector<int32_t> &status = res.status;
    const size_t failed = res.failed, inv_failed = res.inv_failed;

    std::string text;
    auto it = std::back_inserter(text);
    if (opt.csv) {
        text = "line,pixel,azimuth_time,slant_range,latitude,longitude,height,look_angle,"
               "incidence_angle,status,horizontal_error,height_error,azimuth_time_error,"
               "slant_range_error\n";
        for (size_t k = 0; k < n; ++k) {
            const check_point &g = a.check_points[k];
            fmt::format_to(it, "{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n", g.line, g.pixel,
                           sentinel1::format_utc(a.utc(g.azimuth_time)), range[k], target[3 * k] * deg,
                           target[3 * k + 1] * deg, target[3 * k + 2], look[k] * deg,
                           incidence[k] * deg, status[k], horizontal[k], dheight[k], dt[k], dr[k]);
        }
    } else if (opt.geojson) {
        // RFC 7946: positions [longitude, latitude, height], degrees.
        text = "{\"type\": \"FeatureCollection\", \"features\": [";
        for (size_t k = 0; k < n; ++k) {
            const check_point &g = a.check_points[k];
            fmt::format_to(it,
                           "{}\n{{\"type\": \"Feature\", \"properties\": {{\"line\": {}, "
                           "\"pixel\": {}, \"azimuth_time\": \"{}Z\", \"slant_range\": {}, "
                           "\"look_angle\": {}, \"incidence_angle\": {}, \"status\": {}, "
                           "\"horizontal_error\": {}, \"height_error\": {}}}, \"geometry\": "
                           "{{\"type\": \"Point\", \"coordinates\": [{}, {}, {}]}}}}",
                           k ? "," : "", g.line, g.pixel,
                           sentinel1::format_utc(a.utc(g.azimuth_time)), json_number(range[k]),
                           json_number(look[k] * deg), json_number(incidence[k] * deg), status[k],
                           json_number(horizontal[k]), json_number(dheight[k]),
                           json_number(target[3 * k + 1] * deg), json_number(target[3 * k] * deg),
                           json_number(target[3 * k + 2]));
        }
        text += "\n]}\n";
    } else {
        // Statistics over some of the points would read as a check of all
        // of them: none are printed when points were left out.
        if (failed || inv_failed)
            throw failure(fmt::format("{}: {} of {} grid points found no ground point and {} no "
                                      "pixel: no statistics (--csv lists each point's status)",
                                      a.source, failed, n, inv_failed),
                          1);
        fmt::format_to(it,
                       "{}\n{} {} {} {} {}, {} pass, {} state vectors from {}Z, {} grid points\n"
                       "wavelength {:.6f} m, looking right\n\n",
                       a.source, a.mission, a.mode, a.swath, a.product_type, a.polarisation, a.pass,
                       nv, sentinel1::format_utc(a.utc(a.orbit_times.front())), n, a.wavelength);
        text += error_lines("pixel to ground (orbit at the azimuth time, zero Doppler, the "
                            "point's height):\n",
                            horizontal, dheight,
                            "ground to pixel (ESA's point back to the orbit, zero Doppler):\n", dt,
                            dr);
        if (!opt.orbit.empty())
            compare_orbits(it, own, a, opt.orbit);
    }
    output_file file(opt.output, opt.input);
    output out(file.get(), file.name());
    out.write(text);
    out.close();
    file.commit();
    if (failed || inv_failed)
        throw failure(fmt::format("{}: {} of {} grid points found no ground point and {} no "
                                  "pixel (their status is in the output)",
                                  a.source, failed, n, inv_failed),
                      1);
    return 0;
}

} // namespace cli
