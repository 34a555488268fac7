// SPDX-License-Identifier: MIT
// geolocate coregister REF SEC (--dem DEM | --height H) -o FILE: the InSAR
// geometry of a Sentinel-1 pair on the reference's pixels (the library's
// geolocate_insar_lines_stats over a DEM, geolocate_insar_pixels at one height),
// one GeoTIFF band a layer, in the reference's radar geometry with its
// geolocation grid as GCPs.
#include "coregister.hpp"

#include <geolocate.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#ifdef GEOLOCATE_CLI_TERRAIN
#include "common.hpp"
#include "dem.hpp"
#include "raster.hpp"
#include "scene_record.hpp"
#include "sentinel1.hpp"
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace cli {

namespace {

// Registers the coregister subcommand and carries it out. add_coregister binds the options to a
// shared record and returns a callback that hands it to run_coregister. There the options are
// checked, both scenes and any DEM are loaded, and one trial pixel is computed before the output
// is created. The rows then go through in blocks: short-lived threads fill disjoint rows of shared
// band buffers, and once they are joined the calling thread writes the block to the GeoTIFF.
constexpr const char *description =
    "the InSAR geometry of a Sentinel-1 pair on the reference's pixels, as a GeoTIFF";

#ifdef GEOLOCATE_CLI_TERRAIN
// CLI11 stores parsed values straight into these members, so an initial value here is the default
// of an option left out and has to agree with the help texts in add_coregister.
struct coregister_options {
    std::string reference, secondary, dem, output;
    std::string dem_heights = "geoid";
    // Used only without a DEM; with neither --dem nor --height the run is at this 0.
    double height = 0.0;
    size_t every = 1;
    unsigned threads = 0;
    bool overwrite = false;
    std::string output_type = "Float64";
};

// hardware_concurrency() may return 0 when the count is unknown; a worker count of 0 would leave
// every row uncomputed.
unsigned workers(unsigned asked) {
    return asked ? asked : std::max(1u, std::thread::hardware_concurrency());
}

// The position is the band's index in the file and in bands: 0 and 1 are differences formed in
// run_coregister, 2 to 10 are library layers in order, 11 is the status. Moving a name means
// changing the copy loop too.
const char *const band_names[] = {
    "azimuth_offset",         "range_offset",        "secondary_line",       "secondary_sample",
    "perpendicular_baseline", "parallel_baseline",   "along_track_baseline", "flat_earth_phase",
    "topographic_phase",      "vertical_wavenumber", "height_of_ambiguity",  "status"};
constexpr size_t layer_count = 10; // geolocate_insar_layers' reals, less time and range

int run_coregister(const coregister_options &o, bool dem_given) {
    if (o.every == 0)
        throw failure("--every must be at least 1");
    if (o.output_type != "Float64" && o.output_type != "Float32")
        throw failure(fmt::format("--type: '{}' is not Float64 or Float32", o.output_type));
    const scene_of ref(o.reference), sec(o.secondary);
    // Owns the heights that dem points into (record() passes on the pointer, not the data), so it
    // must outlive the worker threads.
    std::unique_ptr<dem_grid> d;
    geolocate_dem dem{};
    if (dem_given) {
        if (o.dem_heights != "geoid" && o.dem_heights != "ellipsoid")
            throw failure(
                fmt::format("--dem-heights: '{}' is not geoid or ellipsoid", o.dem_heights));
        d = std::make_unique<dem_grid>(
            read_dem(o.dem, o.dem_heights == "geoid" ? dem_heights::geoid : dem_heights::ellipsoid,
                     o.threads));
        dem = d->record();
    }
    // The DEM's statistics once, not at each row's call.
    geolocate_dem_stats dem_stats{};
    if (dem_given)
        geolocate_dem_statistics(&dem, &dem_stats);
    const ellipsoid_params wgs84_params = from_flattening(wgs84);
    {
        // One pixel first: a scene the library cannot use fails here, before
        // any output is created.
        const double zero = 0.0;
        double x[11];
        int32_t st = 0;
        const geolocate_insar_layers one{x,     x + 1, x + 2, x + 3, x + 4,  x + 5,
                                         x + 6, x + 7, x + 8, x + 9, x + 10, &st};
        geolocate_insar_pixels(&ref.s, &sec.s, &wgs84_params, 1, 0, &zero, &zero, &zero, &one);
        // Only a failure of the whole pair stops the run. Another status, such as 10 for a pixel
        // outside the secondary's image, concerns this corner pixel alone.
        if (st == GEOLOCATE_STATUS_BAD_SCENE || st == GEOLOCATE_STATUS_BAD_ORBIT)
            throw failure(fmt::format("{} and {}: the library cannot use the pair's scene records "
                                      "(status {}: {})",
                                      o.reference, o.secondary, st,
                                      st == GEOLOCATE_STATUS_BAD_ORBIT
                                          ? "an orbit it cannot interpolate"
                                          : "a field out of its domain"));
    }
    const size_t ns_full = ref.s.samples;
    const size_t nl = (ref.s.lines + o.every - 1) / o.every;
    const size_t ns = (ns_full + o.every - 1) / o.every;
    std::vector<gcp> gcps;
    // Points without a finite position are left out. The half turns a pixel index into a
    // coordinate counted from the raster's corner, and the division scales it to the thinned grid:
    // pixel 100 at every 20 becomes 100.5 / 20 = 5.025.
    for (const auto &g : ref.p.check_points)
        if (std::isfinite(g.line) && std::isfinite(g.pixel))
            gcps.push_back({(g.pixel + 0.5) / static_cast<double>(o.every),
                            (g.line + 0.5) / static_cast<double>(o.every), g.longitude, g.latitude,
                            g.height});
    const std::vector<std::string> names(std::begin(band_names), std::end(band_names));
    raster_options ro{{o.reference, o.secondary, o.dem},
                      o.overwrite,
                      o.output_type == "Float32",
                      "GTiff",
                      {},
                      o.threads};
    geotiff_writer out(o.output, ns, nl, names, false, {}, gcps, {}, ro);

    constexpr size_t block = 16; // output rows held at once
    const unsigned threads = workers(o.threads);
    // Allocated once and reused, row r of a block starting at r * ns. With ns = 25000 the 12 bands
    // take 12 x 16 x 25000 doubles, 38.4 MB, however many lines the image has.
    std::vector<std::vector<double>> bands(names.size(), std::vector<double>(block * ns));
    for (size_t first = 0; first < nl; first += block) {
        // The last block may be short: 76 rows make four blocks of 16 and one of 12. Rows past
        // count then still hold the previous block's values.
        const size_t count = std::min(block, nl - first);
        // One output row a task: each row's results depend on that row alone.
        std::vector<std::thread> pool;
        // Never more threads than rows, so no part is empty: 16 rows in 3 parts start at rows 0, 5
        // and 10.
        const size_t parts = std::min<size_t>(threads, count);
        for (size_t p = 0; p < parts; ++p) {
            // p is copied because the loop goes on changing it; the references to the rest hold
            // because the threads are joined within this iteration.
            pool.emplace_back([&, p] {
                // With a DEM the library computes the whole line and the copy below thins it; at
                // one height only the ns samples kept are asked for.
                const size_t full = dem_given ? ns_full : ns;
                std::vector<double> v(layer_count * full + 2 * full), l(full), m(full), h(full);
                std::vector<int32_t> st(full);
                for (size_t r = count * p / parts; r < count * (p + 1) / parts; ++r) {
                    const size_t line = (first + r) * o.every;
                    double *x = v.data();
                    // Filled by position. Time and range, the third and fourth members, are not
                    // output, so they go to runs 10 and 11, which leaves the nine output layers
                    // side by side in runs 0 to 8.
                    const geolocate_insar_layers rec{x,
                                                     x + full,
                                                     x + 10 * full,
                                                     x + 11 * full,
                                                     x + 2 * full,
                                                     x + 3 * full,
                                                     x + 4 * full,
                                                     x + 5 * full,
                                                     x + 6 * full,
                                                     x + 7 * full,
                                                     x + 8 * full,
                                                     st.data()};
                    if (dem_given) {
                        geolocate_insar_lines_stats(&ref.s, &sec.s, &wgs84_params, &dem, &dem_stats,
                                                    line, 1, &rec);
                    } else {
                        for (size_t j = 0; j < full; ++j) {
                            l[j] = static_cast<double>(line);
                            m[j] = static_cast<double>(j * o.every);
                            h[j] = o.height;
                        }
                        geolocate_insar_pixels(&ref.s, &sec.s, &wgs84_params, full, full, l.data(),
                                               m.data(), h.data(), &rec);
                    }
                    for (size_t j = 0; j < ns; ++j) {
                        // At every 20, output column 3 is entry 60 of a full DEM line but entry 3
                        // of a one-height row.
                        const size_t q = dem_given ? j * o.every : j;
                        const double sample = static_cast<double>(j * o.every);
                        bands[0][r * ns + j] = x[q] - static_cast<double>(line);
                        bands[1][r * ns + j] = x[full + q] - sample;
                        for (size_t b = 0; b < 9; ++b)
                            bands[2 + b][r * ns + j] = x[b * full + q];
                        bands[11][r * ns + j] = static_cast<double>(st[q]);
                    }
                }
            });
        }
        // All rows of the block must be complete before the write, and the next block overwrites
        // the same buffers.
        for (auto &t : pool)
            t.join();
        for (size_t b = 0; b < names.size(); ++b)
            out.write(b, first, count, bands[b].data());
    }
    out.close();
    return 0;
}

#endif

} // namespace

subcommand add_coregister(CLI::App &app) {
#ifdef GEOLOCATE_CLI_TERRAIN
    // Shared because CLI11 keeps references to the members until parsing, and the callback reads
    // them after this function has returned.
    auto o = std::make_shared<coregister_options>();
    auto *sub = app.add_subcommand("coregister", description);
    sub->add_option("REF", o->reference, "the reference's annotation file")->required();
    sub->add_option("SEC", o->secondary, "the secondary's annotation file")->required();
    auto *dem = sub->add_option("--dem", o->dem, "a DEM GeoTIFF over the reference's image")
                    ->type_name("DEM");
    auto *height =
        sub->add_option("--height", o->height, "one height above WGS 84 (m) in place of a DEM")
            ->type_name("M");
    // Giving both is a parse error, so run_coregister never has to choose.
    dem->excludes(height);
    sub->add_option("--dem-heights", o->dem_heights,
                    "the DEM's heights: geoid (above EGM96, default) or ellipsoid");
    sub->add_option("-o,--output", o->output, "the GeoTIFF to write")->required();
    sub->add_option("--every", o->every, "every N-th line and sample (default 1)")->type_name("N");
    sub->add_option("--type", o->output_type, "Float64 (default) or Float32 bands");
    sub->add_option("--threads", o->threads, "worker threads (default: every core)");
    sub->add_flag("--overwrite", o->overwrite, "replace an existing output");
    sub->footer(R"(One band each, on the reference's pixels (every N-th): azimuth_offset and
range_offset (the secondary's line and sample less the reference's),
secondary_line, secondary_sample, perpendicular_baseline (m, positive when
the secondary is above the reference's line of sight), parallel_baseline (m,
about R1 - R2), along_track_baseline (m), flat_earth_phase and
topographic_phase (rad, -4 pi / lambda times range differences),
vertical_wavenumber (rad/m, of the sign of the perpendicular baseline),
height_of_ambiguity (m) and status (the library's GEOLOCATE_STATUS_ codes:
0 ok, 10 seen outside the secondary's image, ...). See docs/insar.md.

Example:
  geolocate coregister ref-iw2.xml.gz sec-iw2.xml.gz --dem dem.tif --every 20 -o pair.tif)");
    // count() has an answer only after parsing, hence the call inside the callback.
    return {sub, [o, sub] { return run_coregister(*o, sub->count("--dem") > 0); }};
#else
    return add_not_built(app, "coregister", description, "libgdal-dev, libproj-dev and proj-data");
#endif
}

} // namespace cli
