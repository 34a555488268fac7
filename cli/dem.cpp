// SPDX-License-Identifier: MIT
#include "dem.hpp"
#include "common.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <thread>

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

// EGM96 heights to WGS 84 ellipsoidal heights for nodes [first, first + n)
// of the grid, in place, with a PROJ context of this thread's own (a
// context is not shared between threads). Each node's result depends on
// that node alone, so any split gives the same heights.
void geoid_rows(dem_grid &g, size_t first, size_t n) {
    PJ_CONTEXT *ctx = proj_context_create();
    PJ *raw = proj_create_crs_to_crs(ctx, "EPSG:4326+5773", "EPSG:4979", nullptr);
    PJ *p = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr; // lon, lat order
    if (raw)
        proj_destroy(raw);
    if (!p) {
        proj_context_destroy(ctx);
        throw failure("PROJ cannot transform EGM96 heights to WGS 84 (EPSG:4326+5773 -> "
                      "EPSG:4979)");
    }
    // In pieces of 65,536 nodes: the coordinates' memory is a piece's,
    // not the DEM's.
    const size_t piece = size_t{1} << 16;
    std::vector<double> lat(std::min(n, piece)), lon(lat.size()), z(lat.size());
    for (size_t a = 0; a < n; a += piece) {
        const size_t m = std::min(piece, n - a);
        for (size_t k = 0; k < m; ++k) {
            lat[k] = g.latitude((first + a + k) / g.cols);
            lon[k] = g.longitude((first + a + k) % g.cols);
            z[k] = g.heights[first + a + k];
        }
        proj_trans_generic(p, PJ_FWD, lon.data(), sizeof(double), m, lat.data(), sizeof(double),
                           m, z.data(), sizeof(double), m, nullptr, 0, 0);
        for (size_t k = 0; k < m; ++k) {
            double &h = g.heights[first + a + k];
            if (std::isnan(h))
                continue;
            if (!std::isfinite(z[k]) || z[k] == h) {
                proj_destroy(p);
                proj_context_destroy(ctx);
                throw failure("PROJ could not apply the EGM96 geoid grid (egm96_15.gtx, "
                              "Debian's proj-data) at latitude " +
                              fmt::format("{:.5f} longitude {:.5f}", lat[k], lon[k]));
            }
            h = z[k];
        }
    }
    proj_destroy(p);
    proj_context_destroy(ctx);
}

// geoid_rows over the whole grid, in contiguous parts on `threads` threads
// (0: every core); the first failure is the one reported.
void geoid_to_ellipsoid(dem_grid &g, unsigned threads) {
    const size_t n = g.heights.size();
    const size_t parts = std::max<size_t>(
        1, std::min<size_t>(threads ? threads : std::max(1u, std::thread::hardware_concurrency()),
                            n / 65536 + 1));
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> errors(parts);
    for (size_t k = 0; k < parts; ++k)
        pool.emplace_back([&, k] {
            try {
                geoid_rows(g, n * k / parts, n * (k + 1) / parts - n * k / parts);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        });
    for (auto &t : pool)
        t.join();
    for (const auto &e : errors)
        if (e)
            std::rethrow_exception(e);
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
                throw failure(fmt::format("cannot read the heights of the DEM '{}': {}", path,
                                          gdal_error()));
            GDALCopyWords(raw.data(), type, bytes, h.data(), GDT_Float64, sizeof(double),
                          bx * by);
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
        reopen ? std::max<size_t>(1, std::min<size_t>(threads ? threads
                                                              : std::max(1u, std::thread::
                                                                                 hardware_concurrency()),
                                                      block_rows))
               : 1;
    std::vector<data_box> boxes(parts, data_box{rows, 0, cols, 0});
    std::vector<std::exception_ptr> errors(parts);
    const auto scan = [&](size_t k) {
        try {
            const size_t first = block_rows * k / parts, last = block_rows * (k + 1) / parts;
            if (parts == 1) {
                boxes[k] = data_in(band, rows, cols, first, last, path);
                return;
            }
            dataset own(GDALOpen(path.c_str(), GA_ReadOnly));
            if (!own)
                throw failure(fmt::format("cannot read the DEM '{}': {}", path, gdal_error()));
            boxes[k] = data_in(GDALGetRasterBand(own.get(), 1), rows, cols, first, last, path);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (size_t k = 1; k < parts; ++k)
        pool.emplace_back(scan, k);
    scan(0);
    for (auto &t : pool)
        t.join();
    for (const auto &e : errors)
        if (e)
            std::rethrow_exception(e);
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
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    dataset src(GDALOpen(path.c_str(), GA_ReadOnly));
    CPLPopErrorHandler();
    if (!src)
        throw failure(fmt::format("cannot read the DEM '{}': {}", path, gdal_error()));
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
    if (GDALRasterIO(band, GF_Read, static_cast<int>(col0), static_cast<int>(row0),
                     static_cast<int>(g.cols), static_cast<int>(g.rows),
                     g.heights.data(), static_cast<int>(g.cols), static_cast<int>(g.rows),
                     GDT_Float64, 0, 0) != CE_None)
        throw failure(
            fmt::format("cannot read the heights of the DEM '{}': {}", path, gdal_error()));
    int has_nd = 0;
    const double nd = GDALGetRasterNoDataValue(band, &has_nd);
    if (has_nd)
        for (double &h : g.heights)
            if (h == nd)
                h = std::nan("");
    if (heights == dem_heights::geoid)
        geoid_to_ellipsoid(g, threads);
    return g;
}

} // namespace cli
