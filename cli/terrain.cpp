// SPDX-License-Identifier: MIT
#include "terrain.hpp"
#include "common.hpp"
#include "dem.hpp"
#include "map_grid.hpp"
#include "phase_timer.hpp"
#include "product.hpp"
#include "product_input.hpp"
#include "progress.hpp"
#include "raster.hpp"
#include "rtc.hpp"
#include "sentinel1.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace cli {

namespace {

constexpr double deg = pi / 180.0;

// Pixels (cells) of work per block: two blocks are held at once, the one
// being written and the next being solved.
constexpr size_t block_pixels = size_t{1} << 18;

// Below this share of pixels (cells) solved, the closing count warns.
constexpr double few_solved = 0.10;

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

// Rows a block: about block_pixels, and at least a row per thread, so each
// thread is given a long contiguous run of rows.
size_t block_rows(size_t cols, unsigned threads) {
    return std::max<size_t>(threads, block_pixels / std::max<size_t>(cols, 1));
}

// Rows [0, n) in blocks of `rows`, as a pipeline of two stages: solve(slot,
// first, count) fills buffer slot 0 or 1 (on its own thread, splitting the
// rows over the workers), write(slot, first, count) runs on this thread
// (GDAL's writes on one thread), so block k + 1 is solved while block k
// is written. Each row's result depends on that row alone: the blocks do
// not change the bits. A failure in either stage ends the run with it. On
// one thread (threads 1) both stages run here in turn: --threads 1 is one
// thread, not one solving thread beside a writing one.
template <class Solve, class Write>
void pipeline(size_t n, size_t rows, unsigned threads, Solve solve, Write write) {
    if (n == 0)
        return;
    const auto part = [&](size_t first) { return std::min(rows, n - first); };
    if (threads <= 1) {
        for (size_t first = 0; first < n; first += rows) {
            solve(size_t{0}, first, part(first));
            write(size_t{0}, first, part(first));
        }
        return;
    }
    std::future<void> next = std::async(std::launch::async, solve, size_t{0}, size_t{0}, part(0));
    for (size_t first = 0, slot = 0; first < n; first += rows, slot ^= 1) {
        next.get();
        const size_t after = first + part(first);
        if (after < n)
            next = std::async(std::launch::async, solve, slot ^ 1, after, part(after));
        write(slot, first, part(first));
    }
}

// Rows [0, n) in chunks of `rows`, without a barrier between chunks:
// `threads` workers each take the next chunk as soon as they finish one
// (solve(worker, slot, first, count) fills buffer slot), and this thread
// writes the chunks in order as each is done (write(slot, first, count),
// GDAL's writes on one thread), so that the writing overlaps the solving
// and no worker waits for another. At most `slots` chunks are held: a
// worker waits while the chunk it would take is that many ahead of the
// writing. Each row's result depends on that row alone: the chunks and
// their order do not change the bits. A failure in either stage stops the
// workers and is rethrown here, the first one. One worker (threads 1) is
// this thread, solving and writing each chunk in turn.
template <class Solve, class Write>
void ordered_pipeline(size_t n, size_t rows, unsigned threads, size_t slots, Solve solve,
                      Write write) {
    const size_t chunks = (n + rows - 1) / rows;
    const auto count_of = [&](size_t k) { return std::min(rows, n - k * rows); };
    if (threads <= 1) {
        for (size_t k = 0; k < chunks; ++k) {
            solve(0u, k % slots, k * rows, count_of(k));
            write(k % slots, k * rows, count_of(k));
        }
        return;
    }
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0, written = 0; // the next chunk to take; the chunks written
    std::vector<char> done(chunks, 0);
    std::exception_ptr error;
    bool stop = false;
    const auto fail = [&] {
        const std::lock_guard<std::mutex> hold(lock);
        if (!error)
            error = std::current_exception();
        stop = true;
        changed.notify_all();
    };
    const auto work = [&](unsigned worker) {
        for (;;) {
            size_t k = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold,
                             [&] { return stop || next >= chunks || next < written + slots; });
                if (stop || next >= chunks)
                    return;
                k = next++;
            }
            try {
                solve(worker, k % slots, k * rows, count_of(k));
            } catch (...) {
                fail();
                return;
            }
            const std::lock_guard<std::mutex> hold(lock);
            done[k] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned w = 0; w < threads; ++w)
            pool.emplace_back(work, w);
    } catch (...) {
        fail();
    }
    for (size_t k = 0; k < chunks; ++k) {
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return stop || done[k] != 0; });
            if (stop)
                break;
        }
        try {
            write(k % slots, k * rows, count_of(k));
        } catch (...) {
            fail();
            break;
        }
        const std::lock_guard<std::mutex> hold(lock);
        written = k + 1;
        changed.notify_all();
    }
    for (auto &t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

// Map rows a chunk of geocode's pipeline: about 2^16 cells, in whole strips
// of the writer's 16 rows (each write is then whole strips, which GDAL
// compresses at once).
size_t chunk_rows(size_t cols) {
    const size_t cells = size_t{1} << 16, strip = 16;
    return std::max<size_t>(1, (cells / std::max<size_t>(cols, 1) + strip / 2) / strip) * strip;
}

// Counts of pixels (cells) by the library's status.
struct status_count {
    std::array<size_t, GEOLOCATE_STATUS_COUNT + 1> n{}; // the last: codes past the table

    void add(const int32_t *status, size_t m) {
        for (size_t k = 0; k < m; ++k)
            ++n[status[k] >= 0 && status[k] < GEOLOCATE_STATUS_COUNT
                    ? static_cast<size_t>(status[k])
                    : GEOLOCATE_STATUS_COUNT];
    }
    void add(const status_count &other) {
        for (size_t k = 0; k < n.size(); ++k)
            n[k] += other.n[k];
    }
    size_t total() const { return std::accumulate(n.begin(), n.end(), size_t{0}); }

    // The closing count on standard error (unless quiet): how many got
    // each status, by the library's texts; and, always, a warning when
    // fewer than few_solved of them are solved, with its likely reason.
    void report(const std::string &tool, const char *what, bool quiet, const char *why) const {
        const size_t all = total(), ok = n[GEOLOCATE_STATUS_OK];
        const double share = all ? static_cast<double>(ok) / static_cast<double>(all) : 0.0;
        if (!quiet) {
            std::string line = fmt::format("{}: {} of {} {} solved ({:.1f} %)", tool, ok, all, what,
                                           100.0 * share);
            for (size_t k = 1; k < n.size(); ++k)
                if (n[k])
                    line += fmt::format("; {} {}", n[k],
                                        k < GEOLOCATE_STATUS_COUNT
                                            ? geolocate_status_text(static_cast<int32_t>(k))
                                            : "of an unknown status");
            fmt::print(stderr, "{}\n", line);
        }
        if (all && share < few_solved)
            fmt::print(stderr,
                       "{}: warning: only {:.1f} % of the {} are solved (under {:.0f} %): {}\n",
                       tool, 100.0 * share, what, 100.0 * few_solved, why);
    }
};

const ellipsoid_params wgs84_params = from_flattening(wgs84);

// The raster output's options from the command line; the run's inputs are
// never overwritten.
raster_options raster_options_of(const terrain_options &o, std::vector<std::string> inputs) {
    if (o.output_type != "Float64" && o.output_type != "Float32")
        throw failure(fmt::format("--type: '{}' is not Float64 or Float32", o.output_type));
    return {std::move(inputs), o.overwrite,        o.output_type == "Float32",
            o.format,          o.creation_options, o.threads};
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

// The window of output rows [row0, row1) and columns [col0, col1) that
// the DEM covers, for `layers --crop`: the DEM's nodes that hold a height
// (every stride-th in each direction, at most about 512 x 512 of them)
// mapped to the image by geolocate_scene_map_to_radar at their own
// heights, their lines' and samples' extremes widened by a margin of 8
// pixels and the largest step between neighbouring mapped nodes (what
// the stride may skip), clipped to the image.
struct window {
    size_t row0 = 0, row1 = 0, col0 = 0, col1 = 0;
};

window crop_window(const product &p, const dem_grid &d, const geolocate_dem_stats &st,
                   size_t every) {
    const geolocate_scene scene = p.scene();
    const size_t rows = st.last_row - st.first_row + 1, cols = st.last_col - st.first_col + 1;
    const size_t stride = std::max<size_t>(
        1, static_cast<size_t>(std::ceil(
               std::sqrt(static_cast<double>(rows) * static_cast<double>(cols) / 262144.0))));
    const size_t nr = (rows + stride - 1) / stride, nc = (cols + stride - 1) / stride;
    std::vector<double> targets(3 * nr * nc), lines(nr * nc), samples(nr * nc);
    for (size_t i = 0; i < nr; ++i)
        for (size_t j = 0; j < nc; ++j) {
            const size_t r = st.first_row + i * stride, c = st.first_col + j * stride;
            double *t = &targets[3 * (i * nc + j)];
            t[0] = d.latitude(r) * deg;
            t[1] = d.longitude(c) * deg;
            t[2] = d.heights[r * d.cols + c];
        }
    geolocate_scene_map_to_radar(&scene, &wgs84_params, nr * nc, nc, targets.data(), lines.data(),
                                 samples.data(), nullptr, nullptr, nullptr);
    double l0 = std::numeric_limits<double>::infinity(), l1 = -l0, s0 = l0, s1 = -l0, jump = 0.0;
    for (size_t i = 0; i < nr; ++i)
        for (size_t j = 0; j < nc; ++j) {
            const size_t k = i * nc + j;
            if (std::isnan(lines[k]) || std::isnan(samples[k]))
                continue;
            l0 = std::min(l0, lines[k]);
            l1 = std::max(l1, lines[k]);
            s0 = std::min(s0, samples[k]);
            s1 = std::max(s1, samples[k]);
            for (const size_t q : {j + 1 < nc ? k + 1 : k, i + 1 < nr ? k + nc : k})
                if (!std::isnan(lines[q]) && !std::isnan(samples[q]))
                    jump = std::max(
                        {jump, std::abs(lines[q] - lines[k]), std::abs(samples[q] - samples[k])});
        }
    if (!(l0 <= l1))
        throw failure(fmt::format("--crop: no node of the DEM '{}' falls inside the image of '{}'",
                                  d.source, p.source));
    const double margin = 8.0 + jump;
    const auto clip = [&](double v, size_t n) {
        return static_cast<size_t>(std::clamp(v, 0.0, static_cast<double>(n - 1)));
    };
    window w;
    w.row0 = clip(std::floor(l0 - margin), p.lines) / every;
    w.row1 = clip(std::ceil(l1 + margin), p.lines) / every + 1;
    w.col0 = clip(std::floor(s0 - margin), p.samples) / every;
    w.col1 = clip(std::ceil(s1 + margin), p.samples) / every + 1;
    return w;
}

} // namespace

int run_layers(const terrain_options &opt) {
    if (opt.every == 0)
        throw failure("--every must be at least 1");
    const product p = read_product({opt.product, opt.swath, opt.polarisation, opt.orbit});
    dem_grid d = read_dem(opt.dem, heights_of(opt.dem_heights), opt.threads, true);
    check_coverage(p, d);
    const geolocate_dem dem = d.record();
    const geolocate_scene scene = p.scene();
    // The DEM's statistics once, not once a block.
    geolocate_dem_stats stats;
    geolocate_dem_statistics(&dem, &stats);

    const auto every = static_cast<double>(opt.every);
    const size_t nl = (p.lines + opt.every - 1) / opt.every;
    const size_t ns = (p.samples + opt.every - 1) / opt.every;
    // The rows and columns written: all, or the DEM's window.
    const window win = opt.crop ? crop_window(p, d, stats, opt.every) : window{0, nl, 0, ns};
    const size_t rows = win.row1 - win.row0, cols = win.col1 - win.col0;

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
    // GCPs at the pixels' centres, in the written window's coordinates.
    std::vector<gcp> gcps;
    for (const check_point &g : p.check_points)
        gcps.push_back({(g.pixel + 0.5) / every - static_cast<double>(win.col0),
                        (g.line + 0.5) / every - static_cast<double>(win.row0), g.longitude,
                        g.latitude, g.height});
    geotiff_writer out(opt.output, cols, rows, names, false, {}, gcps, {},
                       raster_options_of(opt, {opt.product, opt.dem}));

    const unsigned threads = workers(opt.threads);
    progress_bar progress(!opt.quiet, "layers");
    // A block's layers, for whole rows of the image.
    struct layers_block {
        std::vector<double> lat, lon, h, inc, loc, look, los;
        std::vector<uint8_t> mask;
        std::vector<int32_t> status, iters;
        std::vector<double> rtc; // with --rtc: the factor
    } slots[2];
    const auto solve = [&](size_t slot, size_t first, size_t count) {
        layers_block &b = slots[slot];
        const size_t m = count * ns;
        for (auto *v : {&b.lat, &b.lon, &b.h, &b.inc, &b.loc, &b.look})
            v->resize(m);
        b.los.resize(3 * m);
        b.mask.resize(m);
        b.status.resize(m);
        b.iters.resize(m);
        split(count, threads, [&](size_t a, size_t c) {
            const size_t o = a * ns;
            const geolocate_layers rec{b.lat.data() + o,     b.lon.data() + o,  b.h.data() + o,
                                       b.inc.data() + o,     b.loc.data() + o,  b.look.data() + o,
                                       b.los.data() + 3 * o, b.mask.data() + o, b.status.data() + o,
                                       b.iters.data() + o};
            geolocate_scene_layers_stats(&scene, &wgs84_params, &dem, &stats, opt.every, opt.every,
                                         win.row0 + first + a, c, &rec);
        });
        // The RTC factor of the same rows (the solves run one at a time).
        if (rc) {
            b.rtc.resize(m);
            rc->factors(opt.every, win.row0 + first, count, b.rtc.data());
        }
    };
    status_count counted;
    std::vector<double> band;
    const auto write = [&](size_t slot, size_t first, size_t count) {
        const layers_block &b = slots[slot];
        const size_t m = count * cols;
        band.resize(m);
        // Band b's window of the block's rows: get(k) of image pixel k of
        // the block (whole rows of ns).
        const auto put = [&](size_t index, auto get) {
            for (size_t i = 0; i < count; ++i)
                for (size_t j = 0; j < cols; ++j)
                    band[i * cols + j] = get(i * ns + win.col0 + j);
            out.write(index, first, count, band.data());
        };
        put(0, [&](size_t k) { return b.lat[k] / deg; });
        put(1, [&](size_t k) { return b.lon[k] / deg; });
        put(2, [&](size_t k) { return b.h[k]; });
        put(3, [&](size_t k) { return b.inc[k] / deg; });
        put(4, [&](size_t k) { return b.loc[k] / deg; });
        put(5, [&](size_t k) { return b.look[k] / deg; });
        for (size_t i = 0; i < 3; ++i)
            put(6 + i, [&](size_t k) { return b.los[3 * k + i]; });
        put(9, [&](size_t k) { return static_cast<double>(b.mask[k]); });
        put(10, [&](size_t k) { return static_cast<double>(b.status[k]); });
        if (rc)
            put(11, [&](size_t k) { return b.rtc[k]; });
        for (size_t i = 0; i < count; ++i)
            counted.add(b.status.data() + i * ns + win.col0, cols);
        progress.update(first + count, rows);
    };
    pipeline(rows, block_rows(ns, threads), threads, solve, write);
    progress.finish();
    out.close();
    counted.report("layers", "pixels", opt.quiet,
                   opt.crop ? "the DEM covers little of its window of the image"
                            : "the DEM covers little of the image (--crop writes only the window "
                              "it covers)");
    release_heights(d, opt.threads);
    return finished(0);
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
    phase_timer timer("geocode");
    const product p = read_product({opt.product, opt.swath, opt.polarisation, opt.orbit});
    timer.mark("product");
    dem_grid d = read_dem(opt.dem, heights_of(opt.dem_heights), opt.threads);
    timer.mark("DEM (read, geoid)");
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
    timer.mark("setup (coverage, grid, output)");
    // What a worker keeps from chunk to chunk: its own handle on the image
    // (a GDAL dataset is not shared between threads), the cells' pixels
    // and statuses, the image's rows they need; and its seconds in each stage.
    struct worker_state {
        std::unique_ptr<raster_reader> image;
        std::vector<double> cell_lat, cell_lon, cells, lines, samples, real_window;
        std::vector<int32_t> status;
        std::vector<std::complex<double>> cplx_window;
        double solve_seconds = 0.0, sample_seconds = 0.0;
    };
    std::vector<worker_state> state(threads);
    // A chunk of map rows until it is written: the values resampled onto
    // its cells, and the count of their statuses (counted by the worker: on
    // the writing thread, whose pace the chunks in flight wait for, the
    // counting was a tenth of its time).
    struct geocode_chunk {
        status_count counted;
        std::vector<double> real_rows;
        std::vector<std::complex<double>> cplx_rows;
    };
    // Chunks in flight: the writer takes them in order, so a chunk that
    // takes longer (a core the host shares, a costlier stretch of the map)
    // holds every worker that has run that many chunks ahead. Two a worker
    // left workers waiting half the time on a shared 15-core host; up to
    // two more a worker, as 32 MB holds (8 bytes a cell, 16 complex: 512
    // KB for 16 rows of 4000 cells, so four a worker there), absorb a
    // chunk four times as long as the others without growing with a wide map.
    const size_t chunk_bytes = chunk_rows(cols) * cols * (img.complex() ? 16 : 8);
    const size_t slots = 2 * static_cast<size_t>(threads) + 2 +
                         std::min<size_t>(2 * static_cast<size_t>(threads),
                                          (size_t{32} << 20) / std::max<size_t>(chunk_bytes, 1));
    std::vector<geocode_chunk> chunks(slots);
    std::mutex rtc_lock; // the correction keeps the last window's factors
    const double nan = std::nan("");
    using clock = std::chrono::steady_clock;
    const auto seconds = [](clock::time_point a, clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    const auto solve = [&](unsigned worker, size_t slot, size_t first, size_t count) {
        worker_state &w = state[worker];
        geocode_chunk &b = chunks[slot];
        const clock::time_point t0 = clock::now();
        grid.cell_centres(first, count, w.cell_lat, w.cell_lon);
        const size_t m = count * cols;
        w.lines.resize(m);
        w.samples.resize(m);
        w.cells.resize(3 * m);
        w.status.resize(m);
        // The chunk's cells to radar pixels, in one call of its rows (a
        // map grid's columns share their longitudes' sines and cosines).
        for (size_t i = 0; i < count; ++i)
            for (size_t j = 0; j < cols; ++j) {
                const size_t k = i * cols + j;
                const double la = w.cell_lat[k], lo = w.cell_lon[k];
                double h = nan;
                if (on_nodes)
                    h = d.heights[(first + i) * d.cols + j];
                else if (std::isfinite(la) && std::isfinite(lo))
                    geolocate_dem_height(&dem, la * deg, lo * deg, &h);
                w.cells[3 * k] = la * deg;
                w.cells[3 * k + 1] = lo * deg;
                w.cells[3 * k + 2] = h;
            }
        geolocate_scene_map_to_radar(&scene, &wgs84_params, m, cols, w.cells.data(), w.lines.data(),
                                     w.samples.data(), nullptr, nullptr, w.status.data());
        b.counted = status_count{};
        b.counted.add(w.status.data(), m);
        const clock::time_point t1 = clock::now();
        // The image's rows that the chunk needs, with one row of margin
        // for the bilinear neighbours: memory follows the chunk, not the image.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (size_t k = 0; k < m; ++k)
            if (!std::isnan(w.lines[k])) {
                lo = std::min(lo, w.lines[k]);
                hi = std::max(hi, w.lines[k]);
            }
        const double last = static_cast<double>(img.rows() - 1);
        const size_t w0 =
            lo <= hi ? static_cast<size_t>(std::clamp(std::floor(lo) - 1.0, 0.0, last)) : 0;
        const size_t w1 =
            lo <= hi ? static_cast<size_t>(std::clamp(std::ceil(hi) + 1.0, 0.0, last)) : 0;
        const size_t wn = lo <= hi ? w1 - w0 + 1 : 0;
        if (wn > 0) {
            if (!w.image)
                w.image = std::make_unique<raster_reader>(opt.image);
            img.complex() ? w.image->read(w0, wn, w.cplx_window)
                          : w.image->read(w0, wn, w.real_window);
        }
        if (rc && wn > 0) {
            const std::lock_guard<std::mutex> hold(rtc_lock);
            rc->to_gamma0(w0, wn, w.real_window);
        }
        const double off = static_cast<double>(w0);
        (img.complex() ? b.cplx_rows.resize(m) : b.real_rows.resize(m));
        for (size_t k = 0; k < m; ++k) {
            const bool ok = !std::isnan(w.lines[k]);
            if (img.complex())
                b.cplx_rows[k] = ok ? sample_image(w.cplx_window, wn, img.cols(), w.lines[k] - off,
                                                   w.samples[k], nearest)
                                    : std::complex<double>(nan, nan);
            else
                b.real_rows[k] = ok ? sample_image(w.real_window, wn, img.cols(), w.lines[k] - off,
                                                   w.samples[k], nearest)
                                    : nan;
        }
        const clock::time_point t2 = clock::now();
        w.solve_seconds += seconds(t0, t1);
        w.sample_seconds += seconds(t1, t2);
    };
    status_count counted;
    double write_seconds = 0.0;
    const auto write = [&](size_t slot, size_t first, size_t count) {
        const clock::time_point t0 = clock::now();
        const geocode_chunk &b = chunks[slot];
        if (img.complex())
            out.write(0, first, count, b.cplx_rows.data());
        else
            out.write(0, first, count, b.real_rows.data());
        counted.add(b.counted);
        progress.update(first + count, rows);
        write_seconds += seconds(t0, clock::now());
    };
    ordered_pipeline(rows, chunk_rows(cols), threads, slots, solve, write);
    timer.mark("pipeline (wall)");
    double solve_total = 0.0, sample_total = 0.0;
    for (const worker_state &w : state) {
        solve_total += w.solve_seconds;
        sample_total += w.sample_seconds;
    }
    timer.note("  map to radar (worker seconds)", solve_total);
    timer.note("  image reads and sampling (worker seconds)", sample_total);
    timer.note("  writes (this thread)", write_seconds);
    progress.finish();
    out.close();
    timer.mark("close (the last strips, the rename)");
    if (counted.n[GEOLOCATE_STATUS_OK] == 0)
        throw failure(
            fmt::format("no cell of the map falls inside the scene of '{}'", opt.product));
    counted.report("geocode", "cells", opt.quiet,
                   "the map reaches far beyond the scene (--extent narrows it)");
    release_heights(d, opt.threads);
    return finished(0);
}

} // namespace cli
