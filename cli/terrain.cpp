// SPDX-License-Identifier: MIT
#include "terrain.hpp"
#include "common.hpp"
#include "dem.hpp"
#include "map_grid.hpp"
#include "progress.hpp"
#include "raster.hpp"
#include "product.hpp"
#include "product_input.hpp"
#include "rtc.hpp"
#include "sentinel1.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace cli {

namespace {

constexpr double deg = pi / 180.0;

// Rows of work per block: what is held in memory at once.
constexpr size_t block_rows = 64;

unsigned workers(unsigned asked) {
    return asked ? asked : std::max(1u, std::thread::hardware_concurrency());
}

// Runs fn(first, count) over [0, n) split into contiguous parts, one thread
// each. Each row's result depends on that row alone, so the split does not
// change the bits.
template <class F> void split(size_t n, unsigned threads, F fn) {
    const size_t parts = std::min<size_t>(threads, n);
    if (parts <= 1) {
        fn(size_t{0}, n);
        return;
    }
    std::vector<std::thread> pool;
    for (size_t p = 0; p < parts; ++p) {
        const size_t a = n * p / parts, b = n * (p + 1) / parts;
        pool.emplace_back([=] { fn(a, b - a); });
    }
    for (auto &t : pool)
        t.join();
}

const ellipsoid_params wgs84_params = from_flattening(wgs84);

// The raster output's options from the command line; the run's inputs are
// never overwritten.
raster_options raster_options_of(const terrain_options &o, std::vector<std::string> inputs) {
    if (o.output_type != "Float64" && o.output_type != "Float32")
        throw failure(fmt::format("--type: '{}' is not Float64 or Float32", o.output_type));
    return {std::move(inputs), o.overwrite, o.output_type == "Float32", o.format,
            o.creation_options, o.threads};
}

dem_heights heights_of(const std::string &s) {
    if (s == "geoid")
        return dem_heights::geoid;
    if (s == "ellipsoid")
        return dem_heights::ellipsoid;
    throw failure(fmt::format("--dem-heights: '{}' is not geoid or ellipsoid", s));
}

// Fails, naming both files and giving both extents (the DEM's, and the
// scene's footprint at the ellipsoid), unless the DEM covers the scene by
// the library's test (geolocate_scene_covers).
void check_coverage(const product &p, const dem_grid &d) {
    const geolocate_scene scene = p.scene();
    const geolocate_dem dem = d.record();
    const int32_t st = geolocate_scene_covers(&scene, &wgs84_params, &dem);
    if (st == GEOLOCATE_STATUS_OK)
        return;
    const double la0 = d.latitude(0), la1 = d.latitude(d.rows - 1);
    const double lo0 = d.longitude(0), lo1 = d.longitude(d.cols - 1);
    const std::string dem_extent =
        fmt::format("latitude {:.4f} to {:.4f}, longitude {:.4f} to {:.4f}", std::min(la0, la1),
                    std::max(la0, la1), std::min(lo0, lo1), std::max(lo0, lo1));
    if (st == GEOLOCATE_STATUS_NO_DATA)
        throw failure(fmt::format("the DEM '{}' ({}) holds no heights", d.source, dem_extent));
    if (st != GEOLOCATE_STATUS_OUTSIDE_IMAGE)
        throw failure(fmt::format("the scene of '{}' cannot be tested against the DEM '{}': {}",
                                  p.source, d.source, geolocate_status_text(st)));
    double corners[12];
    int32_t cs[4];
    std::string footprint = "unknown: its corners are not on the ground";
    if (geolocate_scene_footprint(&scene, &wgs84_params, 0.0, corners, cs) == 0) {
        double lat_lo = corners[0], lat_hi = corners[0], lon_lo = corners[1], lon_hi = corners[1];
        for (size_t k = 1; k < 4; ++k) {
            lat_lo = std::min(lat_lo, corners[3 * k]);
            lat_hi = std::max(lat_hi, corners[3 * k]);
            lon_lo = std::min(lon_lo, corners[3 * k + 1]);
            lon_hi = std::max(lon_hi, corners[3 * k + 1]);
        }
        footprint = fmt::format("latitude {:.4f} to {:.4f}, longitude {:.4f} to {:.4f}",
                                lat_lo / deg, lat_hi / deg, lon_lo / deg, lon_hi / deg);
    }
    throw failure(fmt::format("the DEM '{}' does not cover the scene of '{}': none of its nodes "
                              "({}) is inside the image, whose footprint is {}",
                              d.source, p.source, dem_extent, footprint));
}

} // namespace

int run_layers(const terrain_options &opt) {
    if (opt.every == 0)
        throw failure("--every must be at least 1");
    const product p = read_product({opt.product, opt.swath, opt.polarisation, opt.orbit});
    const dem_grid d = read_dem(opt.dem, heights_of(opt.dem_heights), opt.threads);
    check_coverage(p, d);
    const geolocate_dem dem = d.record();
    const geolocate_scene scene = p.scene();

    const auto every = static_cast<double>(opt.every);
    const size_t nl = (p.lines + opt.every - 1) / opt.every;
    const size_t ns = (p.samples + opt.every - 1) / opt.every;

    std::vector<std::string> names = {
        "latitude",   "longitude", "height",    "incidence_angle", "local_incidence_angle",
        "look_angle", "los_east",  "los_north", "los_up",          "layover_shadow_mask",
        "status"};
    // The RTC factor, last: the other bands keep their numbers.
    std::unique_ptr<rtc_correction> rc;
    if (opt.rtc) {
        rc = std::make_unique<rtc_correction>(scene, opt.product, dem, opt.threads);
        names.push_back("beta_to_gamma");
    }
    std::vector<gcp> gcps;
    for (const check_point &g : p.check_points)
        gcps.push_back({(g.pixel + 0.5) / every, (g.line + 0.5) / every, g.longitude, g.latitude,
                        g.height});
    geotiff_writer out(opt.output, ns, nl, names, false, {}, gcps, {},
                       raster_options_of(opt, {opt.product, opt.dem}));

    const unsigned threads = workers(opt.threads);
    progress_bar progress(!opt.quiet, "layers");
    std::vector<double> lat, lon, h, inc, loc, look, los;
    std::vector<uint8_t> mask;
    std::vector<int32_t> status, iters;
    std::vector<double> band;
    for (size_t first = 0; first < nl; first += block_rows) {
        const size_t count = std::min(block_rows, nl - first);
        const size_t m = count * ns;
        for (auto *v : {&lat, &lon, &h, &inc, &loc, &look})
            v->resize(m);
        los.resize(3 * m);
        mask.resize(m);
        status.resize(m);
        iters.resize(m);
        split(count, threads, [&](size_t a, size_t c) {
            const size_t o = a * ns;
            const geolocate_layers rec{lat.data() + o,     lon.data() + o,  h.data() + o,
                                       inc.data() + o,     loc.data() + o,  look.data() + o,
                                       los.data() + 3 * o, mask.data() + o, status.data() + o,
                                       iters.data() + o};
            geolocate_scene_layers(&scene, &wgs84_params, &dem, opt.every, opt.every, first + a, c,
                                   &rec);
        });
        band.resize(m);
        const auto put = [&](size_t b, auto get) {
            for (size_t k = 0; k < m; ++k)
                band[k] = get(k);
            out.write(b, first, count, band.data());
        };
        put(0, [&](size_t k) { return lat[k] / deg; });
        put(1, [&](size_t k) { return lon[k] / deg; });
        put(2, [&](size_t k) { return h[k]; });
        put(3, [&](size_t k) { return inc[k] / deg; });
        put(4, [&](size_t k) { return loc[k] / deg; });
        put(5, [&](size_t k) { return look[k] / deg; });
        for (size_t i = 0; i < 3; ++i)
            put(6 + i, [&](size_t k) { return los[3 * k + i]; });
        put(9, [&](size_t k) { return static_cast<double>(mask[k]); });
        put(10, [&](size_t k) { return static_cast<double>(status[k]); });
        if (rc) {
            rc->factors(opt.every, first, count, band.data());
            out.write(11, first, count, band.data());
        }
        progress.update(first + count, nl);
    }
    progress.finish();
    out.close();
    return 0;
}

namespace {

template <class T>
T sample_image(const std::vector<T> &img, size_t rows, size_t cols, double line, double sample,
               bool nearest) {
    const double nl = static_cast<double>(rows), ns = static_cast<double>(cols);
    if (nearest) {
        const double r = std::clamp(std::round(line), 0.0, nl - 1.0);
        const double c = std::clamp(std::round(sample), 0.0, ns - 1.0);
        return img[static_cast<size_t>(r) * cols + static_cast<size_t>(c)];
    }
    const double r0 = std::clamp(std::floor(line), 0.0, std::max(nl - 2.0, 0.0));
    const double c0 = std::clamp(std::floor(sample), 0.0, std::max(ns - 2.0, 0.0));
    const double u = std::clamp(line - r0, 0.0, 1.0), v = std::clamp(sample - c0, 0.0, 1.0);
    const size_t r = static_cast<size_t>(r0), c = static_cast<size_t>(c0);
    const size_t r1 = std::min(r + 1, rows - 1), c1 = std::min(c + 1, cols - 1);
    const T top = img[r * cols + c] * (1.0 - v) + img[r * cols + c1] * v;
    const T bottom = img[r1 * cols + c] * (1.0 - v) + img[r1 * cols + c1] * v;
    return top * (1.0 - u) + bottom * u;
}

} // namespace

int run_geocode(const terrain_options &opt) {
    if (opt.resampling != "nearest" && opt.resampling != "bilinear")
        throw failure(fmt::format("--resampling: '{}' is not nearest or bilinear", opt.resampling));
    if (!(opt.spacing >= 0.0) || !std::isfinite(opt.spacing))
        throw failure("--spacing must be a positive number of metres");
    const product p = read_product({opt.product, opt.swath, opt.polarisation, opt.orbit});
    const dem_grid d = read_dem(opt.dem, heights_of(opt.dem_heights), opt.threads);
    const raster_reader img(opt.image);
    if (img.rows() != p.lines || img.cols() != p.samples)
        throw failure(fmt::format("the image '{}' is {} x {} (lines x samples), the product '{}' "
                                  "{} x {}",
                                  opt.image, img.rows(), img.cols(), opt.product, p.lines,
                                  p.samples));
    if (opt.rtc && img.complex())
        throw failure(fmt::format("--rtc: the image '{}' is complex; the correction takes a "
                                  "beta0 image (intensity, real): detect it first",
                                  opt.image));
    check_coverage(p, d);
    const geolocate_dem dem = d.record();
    const geolocate_scene scene = p.scene();
    // beta0 -> gamma0 in radar geometry, on each block's window of image rows.
    const std::unique_ptr<rtc_correction> rc =
        opt.rtc ? std::make_unique<rtc_correction>(scene, opt.product, dem, opt.threads) : nullptr;

    // The map grid: the DEM's nodes, its extent at the given spacing, or a
    // grid in the given CRS.
    const extent box = opt.extent.empty() ? extent{} : parse_extent(opt.extent);
    const map_grid grid(d, opt.crs, opt.spacing, opt.extent.empty() ? nullptr : &box);
    const size_t rows = grid.rows(), cols = grid.cols();
    // On the DEM's own grid each cell is a node: its height is the node's,
    // as read (sampling the DEM at a node's coordinates can round past the
    // last column and find no height there).
    const bool on_nodes = opt.crs.empty() && opt.spacing == 0.0 && opt.extent.empty();
    geotiff_writer out(opt.output, cols, rows, {"value"}, img.complex(), grid.geotransform(), {},
                       grid.crs(), raster_options_of(opt, {opt.product, opt.dem, opt.image}));

    const unsigned threads = workers(opt.threads);
    const bool nearest = opt.resampling == "nearest";
    progress_bar progress(!opt.quiet, "geocode");
    std::vector<double> real_rows, real_window, lines(block_rows * cols), samples(lines.size());
    std::vector<double> cell_lat, cell_lon;
    std::vector<std::complex<double>> cplx_rows, cplx_window;
    std::atomic<size_t> inside{0};
    const double nan = std::nan("");
    for (size_t first = 0; first < rows; first += block_rows) {
        const size_t count = std::min(block_rows, rows - first);
        grid.cell_centres(first, count, cell_lat, cell_lon);
        // The block's cells to radar pixels, over threads.
        split(count, threads, [&](size_t a, size_t c) {
            std::vector<double> cells(3 * cols);
            size_t got = 0;
            for (size_t i = a; i < a + c; ++i) {
                for (size_t j = 0; j < cols; ++j) {
                    const double la = cell_lat[i * cols + j], lo = cell_lon[i * cols + j];
                    double h = std::nan("");
                    if (on_nodes)
                        h = d.heights[(first + i) * d.cols + j];
                    else if (std::isfinite(la) && std::isfinite(lo))
                        geolocate_dem_height(&dem, la * deg, lo * deg, &h);
                    cells[3 * j] = la * deg;
                    cells[3 * j + 1] = lo * deg;
                    cells[3 * j + 2] = h;
                }
                const size_t failed = geolocate_scene_map_to_radar(
                    &scene, &wgs84_params, cols, cols, cells.data(), lines.data() + i * cols,
                    samples.data() + i * cols, nullptr, nullptr, nullptr);
                got += cols - failed;
            }
            inside += got;
        });
        // The image's rows that the block needs, with one row of margin
        // for the bilinear neighbours: memory follows the block, not the image.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (size_t k = 0; k < count * cols; ++k)
            if (!std::isnan(lines[k])) {
                lo = std::min(lo, lines[k]);
                hi = std::max(hi, lines[k]);
            }
        const double last = static_cast<double>(img.rows() - 1);
        const size_t w0 =
            lo <= hi ? static_cast<size_t>(std::clamp(std::floor(lo) - 1.0, 0.0, last)) : 0;
        const size_t w1 =
            lo <= hi ? static_cast<size_t>(std::clamp(std::ceil(hi) + 1.0, 0.0, last)) : 0;
        const size_t wn = lo <= hi ? w1 - w0 + 1 : 0;
        if (wn > 0)
            img.complex() ? img.read(w0, wn, cplx_window) : img.read(w0, wn, real_window);
        if (rc && wn > 0)
            rc->to_gamma0(w0, wn, real_window);
        const double off = static_cast<double>(w0);
        (img.complex() ? cplx_rows.resize(count * cols) : real_rows.resize(count * cols));
        for (size_t k = 0; k < count * cols; ++k) {
            const bool ok = !std::isnan(lines[k]);
            if (img.complex())
                cplx_rows[k] = ok ? sample_image(cplx_window, wn, img.cols(), lines[k] - off,
                                                 samples[k], nearest)
                                  : std::complex<double>(nan, nan);
            else
                real_rows[k] = ok ? sample_image(real_window, wn, img.cols(), lines[k] - off,
                                                 samples[k], nearest)
                                  : nan;
        }
        if (img.complex())
            out.write(0, first, count, cplx_rows.data());
        else
            out.write(0, first, count, real_rows.data());
        progress.update(first + count, rows);
    }
    progress.finish();
    out.close();
    if (inside == 0)
        throw failure(
            fmt::format("no cell of the map falls inside the scene of '{}'", opt.product));
    return 0;
}

} // namespace cli
