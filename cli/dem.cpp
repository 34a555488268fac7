// SPDX-License-Identifier: MIT
#include "dem.hpp"
#include "common.hpp"
#include "phase_timer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cpl_conv.h>
#include <fmt/format.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>
#include <proj.h>

namespace cli {

namespace {

constexpr double deg = pi / 180.0;

struct dataset_closer {
    void operator()(void *d) const {
        if (d)
            GDALClose(d);
    }
};
using dataset = std::unique_ptr<void, dataset_closer>;

std::string gdal_error() {
    const char *m = CPLGetLastErrorMsg();
    return m && *m ? m : "unknown GDAL error";
}

unsigned thread_count(unsigned threads) {
    return threads ? threads : std::max(1u, std::thread::hardware_concurrency());
}

// fn(k) for k = 0 .. parts - 1, each on a thread of its own (part 0 on this
// one); the first failure is the one reported, once all have ended.
template <class F> void on_threads(size_t parts, F fn) {
    std::vector<std::exception_ptr> errors(parts);
    const auto run = [&](size_t k) {
        try {
            fn(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (size_t k = 1; k < parts; ++k)
        pool.emplace_back(run, k);
    run(0);
    for (auto &t : pool)
        t.join();
    for (const auto &e : errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace

geolocate_dem dem_grid::record() const {
    return geolocate_dem{rows,
                         cols,
                         first_latitude * deg,
                         first_longitude * deg,
                         latitude_spacing * deg,
                         longitude_spacing * deg,
                         heights.data(),
                         static_cast<ptrdiff_t>(cols),
                         std::nan("")};
}

namespace {

// The geoid's heights N (m above WGS 84) from PROJ on a lattice of nodes at
// whole multiples of geoid_lattice_spacing (degrees) over the DEM's
// extent, row-major from the south-west node: rows x cols of them.
struct geoid_lattice {
    double lat0 = 0.0, lon0 = 0.0; // degrees, node (0, 0)
    size_t rows = 0, cols = 0;
    std::vector<double> n; // rows x cols
};

// PROJ's operation for EPSG:4326+5773 -> EPSG:4979, longitude and latitude
// in degrees in that order: the inverse of EPSG's "WGS 84 to EGM96 height
// (1)", the grid us_nga_egm96_15.tif (egm96_15.gtx in Debian's proj-data),
// as proj_create_crs_to_crs finds it. Created from its definition (some
// ms); PROJ's search of its database for it (50 ms, every run) is made
// only where the definition cannot be set up. The test of the lattice
// compares against the search's operation.
constexpr const char *egm96_to_wgs84 =
    "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
    "+step +proj=vgridshift +grids=us_nga_egm96_15.tif +multiplier=1 "
    "+step +proj=unitconvert +xy_in=rad +xy_out=deg";

geoid_lattice geoid_lattice_over(const dem_grid &g) {
    PJ_CONTEXT *ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE); // a failure here is the search's to report
    PJ *p = proj_create(ctx, egm96_to_wgs84);
    proj_log_level(ctx, PJ_LOG_ERROR);
    if (!p) {
        PJ *raw = proj_create_crs_to_crs(ctx, "EPSG:4326+5773", "EPSG:4979", nullptr);
        p = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr; // lon, lat order
        if (raw)
            proj_destroy(raw);
    }
    if (!p) {
        proj_context_destroy(ctx);
        throw failure("PROJ cannot transform EGM96 heights to WGS 84 (EPSG:4326+5773 -> "
                      "EPSG:4979)");
    }
    const double q = geoid_lattice_spacing;
    const double la0 = std::min(g.latitude(0), g.latitude(g.rows - 1));
    const double la1 = std::max(g.latitude(0), g.latitude(g.rows - 1));
    const double lo0 = std::min(g.longitude(0), g.longitude(g.cols - 1));
    const double lo1 = std::max(g.longitude(0), g.longitude(g.cols - 1));
    // The poles bound the lattice: nodes past them are not on the globe.
    const double i0 = std::max(std::floor(la0 / q), -90.0 / q);
    const double i1 = std::max(std::min(std::floor(la1 / q) + 1.0, 90.0 / q), i0 + 1.0);
    const double j0 = std::floor(lo0 / q), j1 = std::floor(lo1 / q) + 1.0;
    geoid_lattice l;
    l.lat0 = i0 * q;
    l.lon0 = j0 * q;
    l.rows = static_cast<size_t>(i1 - i0) + 1;
    l.cols = static_cast<size_t>(j1 - j0) + 1;
    std::vector<double> lat(l.rows * l.cols), lon(lat.size());
    l.n.assign(lat.size(), 0.0);
    for (size_t i = 0; i < l.rows; ++i)
        for (size_t j = 0; j < l.cols; ++j) {
            lat[i * l.cols + j] = (i0 + static_cast<double>(i)) * q;
            lon[i * l.cols + j] = (j0 + static_cast<double>(j)) * q;
        }
    proj_trans_generic(p, PJ_FWD, lon.data(), sizeof(double), lat.size(), lat.data(),
                       sizeof(double), lat.size(), l.n.data(), sizeof(double), lat.size(), nullptr,
                       0, 0);
    proj_destroy(p);
    proj_context_destroy(ctx);
    // A height 0 that comes back 0 is a transformation without the grid
    // (PROJ falls back to the identity where it cannot find it).
    for (size_t k = 0; k < l.n.size(); ++k)
        if (!std::isfinite(l.n[k]) || l.n[k] == 0.0)
            throw failure("PROJ could not apply the EGM96 geoid grid (egm96_15.gtx, "
                          "Debian's proj-data) at latitude " +
                          fmt::format("{:.5f} longitude {:.5f}", lat[k], lon[k]));
    return l;
}

// EGM96 heights to WGS 84 ellipsoidal heights for the grid's rows
// [first, last), in place: each node's N bilinear between the four lattice
// nodes around it (the cell clamped to the lattice's, past a pole). Each
// node's result depends on that node alone, so any split of the rows
// gives the same heights.
void geoid_rows(dem_grid &g, const geoid_lattice &l, size_t first, size_t last) {
    // Each column's lattice cell and fraction once.
    std::vector<size_t> cell(g.cols);
    std::vector<double> frac(g.cols);
    for (size_t c = 0; c < g.cols; ++c) {
        const double x = (g.longitude(c) - l.lon0) / geoid_lattice_spacing;
        const double fj = std::clamp(std::floor(x), 0.0, static_cast<double>(l.cols - 2));
        cell[c] = static_cast<size_t>(fj);
        frac[c] = x - fj;
    }
    for (size_t r = first; r < last; ++r) {
        const double y = (g.latitude(r) - l.lat0) / geoid_lattice_spacing;
        const double fi = std::clamp(std::floor(y), 0.0, static_cast<double>(l.rows - 2));
        const double u = y - fi;
        const double *r0 = l.n.data() + static_cast<size_t>(fi) * l.cols, *r1 = r0 + l.cols;
        double *h = g.heights.data() + r * g.cols;
        for (size_t c = 0; c < g.cols; ++c) {
            if (std::isnan(h[c]))
                continue;
            const size_t j = cell[c];
            const double v = frac[c];
            h[c] = h[c] + ((1.0 - u) * ((1.0 - v) * r0[j] + v * r0[j + 1]) +
                           u * ((1.0 - v) * r1[j] + v * r1[j + 1]));
        }
    }
}

} // namespace

namespace {

// The rows [row0, row1) and columns [col0, col1) of a band that hold data
// (not NaN, not the no-data value), read a block at a time with
// GDALReadBlock, past GDAL's block cache: the scan's memory is one block,
// whatever the raster's size. All of it where no node holds data.
struct data_box {
    size_t row0, row1, col0, col1;
};

// The box of the rows of blocks [first, last) of a band.
data_box data_in(GDALRasterBandH band, size_t rows, size_t cols, size_t first, size_t last,
                 const std::string &path) {
    int has_nd = 0;
    const double nd = GDALGetRasterNoDataValue(band, &has_nd);
    int bx = 0, by = 0;
    GDALGetBlockSize(band, &bx, &by);
    const GDALDataType type = GDALGetRasterDataType(band);
    const int bytes = GDALGetDataTypeSizeBytes(type);
    const size_t bw = static_cast<size_t>(bx), bh = static_cast<size_t>(by);
    std::vector<unsigned char> raw(bw * bh * static_cast<size_t>(bytes));
    std::vector<double> h(bw * bh);
    data_box b{rows, 0, cols, 0};
    for (size_t r0 = first * bh; r0 < std::min(rows, last * bh); r0 += bh)
        for (size_t c0 = 0; c0 < cols; c0 += bw) {
            if (GDALReadBlock(band, static_cast<int>(c0 / bw), static_cast<int>(r0 / bh),
                              raw.data()) != CE_None)
                throw failure(
                    fmt::format("cannot read the heights of the DEM '{}': {}", path, gdal_error()));
            GDALCopyWords(raw.data(), type, bytes, h.data(), GDT_Float64, sizeof(double), bx * by);
            const size_t nr = std::min(bh, rows - r0), nc = std::min(bw, cols - c0);
            for (size_t i = 0; i < nr; ++i)
                for (size_t j = 0; j < nc; ++j) {
                    const double v = h[i * bw + j];
                    if (std::isnan(v) || (has_nd && v == nd))
                        continue;
                    b.row0 = std::min(b.row0, r0 + i);
                    b.row1 = std::max(b.row1, r0 + i + 1);
                    b.col0 = std::min(b.col0, c0 + j);
                    b.col1 = std::max(b.col1, c0 + j + 1);
                }
        }
    return b;
}

// data_in over the whole band: on `threads` threads (0: every core), each
// reading its own contiguous rows of blocks through its own handle on the
// file (a GDAL dataset is not shared between threads) when the band is
// the file's own (`reopen`); else on this thread.
data_box data_of(GDALRasterBandH band, size_t rows, size_t cols, const std::string &path,
                 bool reopen, unsigned threads) {
    int bx = 0, by = 0;
    GDALGetBlockSize(band, &bx, &by);
    const size_t block_rows = (rows + static_cast<size_t>(by) - 1) / static_cast<size_t>(by);
    const size_t parts =
        reopen ? std::max<size_t>(1, std::min<size_t>(thread_count(threads), block_rows)) : 1;
    std::vector<data_box> boxes(parts, data_box{rows, 0, cols, 0});
    on_threads(parts, [&](size_t k) {
        const size_t first = block_rows * k / parts, last = block_rows * (k + 1) / parts;
        if (parts == 1) {
            boxes[k] = data_in(band, rows, cols, first, last, path);
            return;
        }
        dataset own(GDALOpen(path.c_str(), GA_ReadOnly));
        if (!own)
            throw failure(fmt::format("cannot read the DEM '{}': {}", path, gdal_error()));
        boxes[k] = data_in(GDALGetRasterBand(own.get(), 1), rows, cols, first, last, path);
    });
    data_box b{rows, 0, cols, 0};
    for (const data_box &x : boxes) {
        b.row0 = std::min(b.row0, x.row0);
        b.row1 = std::max(b.row1, x.row1);
        b.col0 = std::min(b.col0, x.col0);
        b.col1 = std::max(b.col1, x.col1);
    }
    if (b.row0 >= b.row1)
        return {0, rows, 0, cols};
    // A node of margin, and the first column a multiple of 4.
    b.row0 = b.row0 > 0 ? b.row0 - 1 : 0;
    b.row1 = std::min(rows, b.row1 + 1);
    b.col0 = (b.col0 > 0 ? b.col0 - 1 : 0) / 4 * 4;
    b.col1 = std::min(cols, b.col1 + 1);
    return b;
}

} // namespace

dem_grid read_dem(const std::string &path, dem_heights heights, unsigned threads,
                  bool data_window) {
    phase_timer timer("dem");
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    dataset src(GDALOpen(path.c_str(), GA_ReadOnly));
    CPLPopErrorHandler();
    if (!src)
        throw failure(fmt::format("cannot read the DEM '{}': {}", path, gdal_error()));
    timer.mark("DEM opened");
    const char *wkt = GDALGetProjectionRef(src.get());
    if (!wkt || !*wkt)
        throw failure(fmt::format("the DEM '{}' has no coordinate reference system", path));
    OGRSpatialReferenceH srs = OSRNewSpatialReference(wkt);
    const bool geographic = OSRIsGeographic(srs) != 0;
    OSRDestroySpatialReference(srs);
    dataset warped;
    GDALDatasetH ds = src.get();
    if (!geographic) {
        const char *args[] = {"-t_srs",     "EPSG:4326", "-r",  "bilinear", "-ot",  "Float64",
                              "-dstnodata", "nan",       "-of", "MEM",      nullptr};
        GDALWarpAppOptions *opt = GDALWarpAppOptionsNew(const_cast<char **>(args), nullptr);
        GDALDatasetH in[] = {src.get()};
        int bad = 0;
        warped.reset(GDALWarp("", nullptr, 1, in, opt, &bad));
        GDALWarpAppOptionsFree(opt);
        if (!warped || bad)
            throw failure(
                fmt::format("cannot warp the DEM '{}' to WGS 84: {}", path, gdal_error()));
        ds = warped.get();
    }
    double gt[6];
    if (GDALGetGeoTransform(ds, gt) != CE_None || gt[2] != 0.0 || gt[4] != 0.0)
        throw failure(fmt::format("the DEM '{}' has no north-up geotransform", path));
    dem_grid g;
    g.source = path;
    g.cols = static_cast<size_t>(GDALGetRasterXSize(ds));
    g.rows = static_cast<size_t>(GDALGetRasterYSize(ds));
    if (g.rows < 2 || g.cols < 2)
        throw failure(fmt::format("the DEM '{}' has fewer than 2 x 2 cells", path));
    // Before the heights are allocated: a raster declaring billions of
    // cells is refused, not read until the memory runs out.
    if (static_cast<double>(g.rows) * static_cast<double>(g.cols) > GEOLOCATE_GRID_MAX_CELLS)
        throw failure(fmt::format("the DEM '{}' declares {} x {} cells, more than the {:.4g} the "
                                  "tool reads (crop it to the scene first, e.g. gdal_translate "
                                  "-projwin)",
                                  path, g.rows, g.cols, GEOLOCATE_GRID_MAX_CELLS));
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    const data_box box = data_window ? data_of(band, g.rows, g.cols, path, !warped, threads)
                                     : data_box{0, g.rows, 0, g.cols};
    const bool crop = box.row1 - box.row0 >= 2 && box.col1 - box.col0 >= 2;
    const size_t row0 = crop ? box.row0 : 0, col0 = crop ? box.col0 : 0;
    if (crop) {
        g.rows = box.row1 - box.row0;
        g.cols = box.col1 - box.col0;
    }
    // Nodes at cell centres.
    g.first_longitude = gt[0] + (static_cast<double>(col0) + 0.5) * gt[1];
    g.first_latitude = gt[3] + (static_cast<double>(row0) + 0.5) * gt[5];
    g.longitude_spacing = gt[1];
    g.latitude_spacing = gt[5];
    g.heights.resize(g.rows * g.cols);
    // The geoid's lattice from PROJ (mostly its set-up) while the heights
    // are read: it needs the grid's extent alone. Each reading thread then
    // converts the rows it read.
    std::shared_future<geoid_lattice> lattice;
    if (heights == dem_heights::geoid)
        lattice = std::async(std::launch::async, [&g] { return geoid_lattice_over(g); }).share();
    // The rows in parts of whole blocks, each through its own handle on the
    // file (a GDAL dataset is not shared between threads) when the band is
    // the file's own; else (a warped DEM, in memory) on this thread.
    int bx = 0, by = 0;
    GDALGetBlockSize(band, &bx, &by);
    const size_t bh = static_cast<size_t>(std::max(by, 1));
    const size_t blocks = (row0 + g.rows + bh - 1) / bh - row0 / bh;
    const size_t parts =
        warped ? 1 : std::max<size_t>(1, std::min<size_t>(thread_count(threads), blocks));
    int has_nd = 0;
    const double nd = GDALGetRasterNoDataValue(band, &has_nd);
    on_threads(parts, [&](size_t k) {
        // Block rows [row0 / bh + blocks k / parts, ...) of the raster,
        // clipped to the window's rows.
        const size_t b0 = row0 / bh + blocks * k / parts, b1 = row0 / bh + blocks * (k + 1) / parts;
        const size_t r0 = std::max(row0, b0 * bh), r1 = std::min(row0 + g.rows, b1 * bh);
        if (r0 >= r1)
            return;
        // The file's own raster through a handle of this thread's, opened
        // with GDAL's direct reads: an uncompressed GeoTIFF goes straight
        // into the heights, past GDAL's block cache (a third of the time,
        // no second copy in memory), unless the user chose otherwise.
        dataset own;
        GDALRasterBandH b = band;
        if (!warped) {
            const bool direct = CPLGetConfigOption("GTIFF_DIRECT_IO", nullptr) == nullptr;
            if (direct)
                CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", "YES");
            own.reset(GDALOpen(path.c_str(), GA_ReadOnly));
            if (direct)
                CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", nullptr);
            if (!own)
                throw failure(fmt::format("cannot read the DEM '{}': {}", path, gdal_error()));
            b = GDALGetRasterBand(own.get(), 1);
        }
        double *h = g.heights.data() + (r0 - row0) * g.cols;
        const CPLErr read =
            GDALRasterIO(b, GF_Read, static_cast<int>(col0), static_cast<int>(r0),
                         static_cast<int>(g.cols), static_cast<int>(r1 - r0), h,
                         static_cast<int>(g.cols), static_cast<int>(r1 - r0), GDT_Float64, 0, 0);
        if (read != CE_None)
            throw failure(
                fmt::format("cannot read the heights of the DEM '{}': {}", path, gdal_error()));
        if (has_nd)
            for (size_t q = 0; q < (r1 - r0) * g.cols; ++q)
                if (h[q] == nd)
                    h[q] = std::nan("");
        if (lattice.valid())
            geoid_rows(g, lattice.get(), r0 - row0, r1 - row0);
    });
    timer.mark(heights == dem_heights::geoid ? "DEM heights read, geoid added"
                                             : "DEM heights read");
    return g;
}

void release_heights(dem_grid &g, unsigned threads) {
#if defined(__linux__)
    // Whole pages inside the heights, in parts: MADV_DONTNEED frees a
    // part's pages under the mapping's read lock, so the parts go in
    // parallel (an unmapping frees them on the one thread that unmaps).
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(g.heights.data());
    const uintptr_t a = (first + page - 1) / page * page;
    const uintptr_t e = (first + g.heights.size() * sizeof(double)) / page * page;
    const size_t pages = e > a ? (e - a) / page : 0;
    const size_t parts = std::max<size_t>(1, std::min<size_t>(thread_count(threads), pages / 256));
    if (pages > 0)
        on_threads(parts, [&](size_t k) {
            const uintptr_t p0 = a + pages * k / parts * page;
            const uintptr_t p1 = a + pages * (k + 1) / parts * page;
            madvise(reinterpret_cast<void *>(p0), p1 - p0, MADV_DONTNEED);
        });
#else
    (void)threads;
#endif
    decltype(g.heights)().swap(g.heights);
}

} // namespace cli
