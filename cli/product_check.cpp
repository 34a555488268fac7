// SPDX-License-Identifier: MIT
//
// Each check point is placed from the product alone: the orbit at its
// azimuth time, at its slant range (the product's own where it states them,
// else those of its line and pixel by the product's timing), at the
// product's Doppler there and at its height (the product's reference height
// where it gives none); then each point is taken back to the azimuth time
// and slant range at which the orbit sees it at that Doppler.
#include "product_check.hpp"

#include "check_errors.hpp"
#include "common.hpp"
#include "grid_check.hpp"
#include "readers/reading.hpp"
#include "sentinel1.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <vector>

namespace cli {

namespace {

using readers::reading;

// The line time and sample range of a pixel by the library's scene laws
// (geolocate_scene_radar); lines in decreasing time counted from the end.
void radar_of(const reading &r, const geolocate_scene &scene, double line, double pixel,
              double &t, double &range) {
    if (r.line_order < 0)
        line = static_cast<double>(r.lines - 1) - line;
    int32_t st = 0;
    geolocate_scene_radar(&scene, 1, &line, &pixel, &t, &range, &st);
}

// The fractional pixel of radar coordinates, unbounded (the product's points
// may lie past its last sample, where geolocate_scene_pixel gives none): the
// inverse of the slant-range law, NaN for a ground-range image.
void pixel_of(const reading &r, double t, double range, double &line, double &pixel) {
    line = (t - r.first_line_time) / r.line_interval;
    if (r.line_order < 0)
        line = static_cast<double>(r.lines - 1) - line;
    // Set before the early return, so a ground-range image yields NaN and its pixel errors are NaN
    // too.
    pixel = readers::nan;
    if (r.ground_range_spacing > 0.0)
        return;
    // The range becomes a two-way travel time first. For example, 149896.229 m is 1 ms; with a
    // first sample at 0.9 ms and 10 MHz sampling, that is sample 1000.
    const double j =
        (range * (2.0 / readers::speed_of_light) - r.first_range_time) * r.range_sampling_rate;
    // Where samples run from far to near, the count is mirrored, as for the lines.
    pixel = r.sample_order < 0 ? static_cast<double>(r.samples - 1) - j : j;
}

} // namespace

int run_product_check(const product_check_options &opt) {
    // Sentinel-1 annotations have their own grid check, which takes over the whole run, output
    // included.
    if (readers::detect(opt.input) == "sentinel1") {
        if (std::filesystem::is_directory(opt.input))
            throw failure(fmt::format("{}: a Sentinel-1 product folder: give one of its "
                                      "annotation/*.xml",
                                      opt.input));
        grid_check_options s1;
        s1.input = opt.input;
        s1.output = opt.output;
        s1.csv = opt.csv;
        return run_grid_check(s1);
    }
    readers::read_options ro;
    ro.corrections = !opt.no_corrections;
    ro.polarisation = opt.polarisation;
    const reading r = readers::read_product(opt.input, ro);
    // The scene points into the vectors of r, so r must stay unchanged as long as scene is used.
    const geolocate_scene scene = r.scene();
    r.check();
    // The check points' heights are above WGS84, so both directions are solved on that ellipsoid.
    const ellipsoid_params wgs = from_flattening(wgs84);
    const size_t n = r.check_points.size(), nv = r.orbit_times.size();
    const double deg = 180.0 / pi, rad = pi / 180.0;
    std::vector<double> t(n), range(n), h(n), fd(n), pos(3 * n), vel(3 * n);
    for (size_t k = 0; k < n; ++k) {
        const check_point &c = r.check_points[k];
        // radar_of overwrites both values even if only one is missing, so the next lines choose
        // for each separately. A point with a time but no range keeps its own time and takes only
        // the range from its line and pixel.
        double lt = c.azimuth_time, lr = c.slant_range;
        if (std::isnan(lt) || std::isnan(lr))
            radar_of(r, scene, c.line, c.pixel, lt, lr);
        t[k] = std::isnan(c.azimuth_time) ? lt : c.azimuth_time;
        range[k] = std::isnan(c.slant_range) ? lr : c.slant_range;
        h[k] = std::isnan(c.height) ? r.reference_height : c.height;
        // Evaluated at the time and range just settled, so it must come after them; products
        // without a Doppler to check are solved at zero Doppler.
        fd[k] = r.check_doppler ? geolocate_scene_doppler(&scene, t[k], range[k]) : 0.0;
        const int32_t st =
            geolocate_orbit_interpolate(nv, r.orbit_times.data(), r.positions.data(),
                                        r.velocities.data(), t[k], &pos[3 * k], &vel[3 * k]);
        // One point outside the usable orbit stops the whole run, unlike a point without a ground
        // solution, which is counted and reported. The message numbers points from 1.
        if (st != GEOLOCATE_ORBIT_OK)
            throw failure(fmt::format(
                "{}: check point {} at {} s: the orbit of {} state vectors cannot be "
                "interpolated there ({})",
                r.source, k + 1, t[k], nv,
                geolocate_status_text(geolocate_status_of(GEOLOCATE_FAMILY_ORBIT, st))));
    }
    std::vector<double> target(3 * n), look(n), incidence(n);
    std::vector<int32_t> steps(n), status(n);
    // A stride of 0 shares the wavelength and look side among all points; the rest advance by one
    // value or one triple a point. The return value counts the points that failed.
    const size_t failed = geolocate_doppler_batch(
        n, pos.data(), 3, vel.data(), 3, range.data(), 1, fd.data(), 1, &r.wavelength, 0,
        &r.look_side, 0, h.data(), 1, &wgs, target.data(), 3, look.data(), 1, incidence.data(), 1,
        steps.data(), 1, status.data(), 1);
    std::vector<double> llh(3 * n), horizontal, dheight;
    for (size_t k = 0; k < n; ++k) {
        // The product's point in radians, with the same height the solver was given, so that a
        // substituted reference height counts on both sides.
        llh[3 * k] = r.check_points[k].latitude * rad;
        llh[3 * k + 1] = r.check_points[k].longitude * rad;
        llh[3 * k + 2] = h[k];
    }
    // Both vectors come in empty and leave with one value a point, as the CSV rows below index
    // them.
    ground_errors(llh, target, horizontal, dheight);
    std::vector<double> at(n), ar(n), dt(n), dr(n), dl(n), dp(n);
    std::vector<int32_t> inv_steps(n), inv_status(n);
    size_t inv_failed = 0;
    for (size_t k = 0; k < n; ++k) {
        // Starts from the product's own point and not from the solved target, so an error in the
        // first direction does not carry over into this one.
        inv_status[k] = geolocate_radar_coordinates(nv, r.orbit_times.data(), r.positions.data(),
                                                    r.velocities.data(), &wgs, &llh[3 * k], fd[k],
                                                    r.wavelength, &at[k], &ar[k], &inv_steps[k]);
        inv_failed += inv_status[k] != GEOLOCATE_RADAR_OK;
        // Differences are solved minus stated: a positive time error means the orbit sees the
        // point later than the product says.
        dt[k] = at[k] - t[k];
        dr[k] = ar[k] - range[k];
        double line = 0.0, pixel = 0.0;
        // Uses the solved time and range, so the line and pixel errors show the ground-to-pixel
        // step in image units.
        pixel_of(r, at[k], ar[k], line, pixel);
        dl[k] = line - r.check_points[k].line;
        dp[k] = pixel - r.check_points[k].pixel;
    }

    std::string text;
    // The iterator refers to the string object and appends at its current end, so it stays usable
    // after text is assigned or extended directly.
    auto it = std::back_inserter(text);
    if (opt.csv) {
        text = "line,pixel,azimuth_time,slant_range,latitude,longitude,height,"
               "solved_latitude,solved_longitude,solved_height,status,horizontal_error,"
               "height_error,azimuth_time_error,slant_range_error,line_error,pixel_error\n";
        // Every point gets a row, failed ones too. The time, range and height columns hold the
        // values used, including those filled in above, and the status is that of the
        // pixel-to-ground solution.
        for (size_t k = 0; k < n; ++k) {
            const check_point &c = r.check_points[k];
            fmt::format_to(it, "{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n", c.line,
                           c.pixel, t[k], range[k], c.latitude, c.longitude, h[k],
                           target[3 * k] * deg, target[3 * k + 1] * deg, target[3 * k + 2],
                           status[k], horizontal[k], dheight[k], dt[k], dr[k], dl[k], dp[k]);
        }
    } else {
        const summary ls = summarise(dl), ps = summarise(dp);
        fmt::format_to(it,
                       "{}\n{} {} {} {} {}, {} pass, {} state vectors from {}Z, {} check "
                       "points\n{} x {} pixels, wavelength {:.6f} m, looking {}{}\n",
                       r.source, r.format, r.mission, r.mode, r.product_type, r.polarisation,
                       r.pass, nv, sentinel1::format_utc(r.epoch), n, r.lines, r.samples,
                       r.wavelength, r.look_side == GEOLOCATE_LOOK_RIGHT ? "right" : "left",
                       r.check_doppler ? fmt::format(", Doppler {} Hz", r.doppler.coefficients[0])
                                       : ", zero Doppler");
        for (const std::string &note : r.notes)
            fmt::format_to(it, "  {}\n", note);
        text += error_lines("\npixel to ground (orbit at the azimuth time, the product's "
                            "Doppler, the point's height):\n",
                            horizontal, dheight,
                            "ground to pixel (the product's point back to the orbit):\n", dt, dr);
        // This block is printed only if at least one of the two maxima is above zero.
        if (ls.max > 0.0 || ps.max > 0.0)
            fmt::format_to(it,
                           "  line        max {:10.4f}     median {:10.4f}\n"
                           "  pixel       max {:10.4f}     median {:10.4f}\n",
                           ls.max, ls.median, ps.max, ps.median);
        if (failed || inv_failed)
            fmt::format_to(it, "{} points found no ground point and {} no pixel: left out\n",
                           failed, inv_failed);
    }
    // The text is complete before the output is opened, so a failure thrown above leaves nothing
    // half written. The commit comes last, after the stream has been closed.
    output_file file(opt.output, opt.input);
    output out(file.get(), file.name());
    out.write(text);
    out.close();
    file.commit();
    return 0;
}

} // namespace cli
