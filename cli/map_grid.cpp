// SPDX-License-Identifier: MIT
#include "map_grid.hpp"
#include "common.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <proj.h>

namespace cli {

namespace {

// The number of cells along one axis of a grid, from its extent in cells
// (a double, so that a spacing far too small cannot wrap the count), or a
// failure that says what the spacing gives; the product of both axes is
// checked against the cap by checked_cells.
size_t axis_cells(double n, const std::string &what) {
    if (!(n >= 1.0) || !(n <= GEOLOCATE_GRID_MAX_CELLS))
        throw failure(
            fmt::format("{}: the map grid would have {:.4g} cells along an axis", what, n));
    return static_cast<size_t>(n);
}

void checked_cells(size_t rows, size_t cols, const std::string &what) {
    const double cells = static_cast<double>(rows) * static_cast<double>(cols);
    if (cells > GEOLOCATE_GRID_MAX_CELLS)
        throw failure(fmt::format("{}: the map grid would be {} x {} = {:.4g} cells, more than "
                                  "the {:.4g} the tool makes (is the spacing in the CRS's units: "
                                  "metres here, not degrees?)",
                                  what, rows, cols, cells, GEOLOCATE_GRID_MAX_CELLS));
}

} // namespace

extent parse_extent(const std::string &text) {
    double v[4];
    const char *s = text.c_str();
    for (size_t k = 0; k < 4; ++k) {
        char *end = nullptr;
        v[k] = std::strtod(s, &end);
        const bool last = k == 3;
        if (end == s || !std::isfinite(v[k]) || (last ? *end != '\0' : *end != ','))
            throw failure(fmt::format("--extent: '{}' is not xmin,ymin,xmax,ymax", text));
        s = end + 1;
    }
    if (!(v[0] < v[2] && v[1] < v[3]))
        throw failure(
            fmt::format("--extent: '{}' is empty (xmin < xmax and ymin < ymax needed)", text));
    return {v[0], v[1], v[2], v[3]};
}

struct map_grid::proj {
    PJ_CONTEXT *ctx = nullptr;
    PJ *p = nullptr; // the CRS -> WGS 84, x/y and lon/lat in that order
    ~proj() {
        if (p)
            proj_destroy(p);
        if (ctx)
            proj_context_destroy(ctx);
    }

    // crs -> WGS 84 in a context of its own (a context is not shared
    // between threads); failure naming --crs where PROJ cannot.
    explicit proj(const std::string &crs) : ctx(proj_context_create()) {
        PJ *raw = proj_create_crs_to_crs(ctx, crs.c_str(), "EPSG:4326", nullptr);
        if (raw) {
            p = proj_normalize_for_visualization(ctx, raw);
            proj_destroy(raw);
        }
        if (!p) {
            proj_context_destroy(ctx);
            ctx = nullptr;
            throw failure(fmt::format("--crs: PROJ does not know '{}' or cannot convert it to "
                                      "WGS 84 (EPSG:4326)",
                                      crs));
        }
    }
    proj(const proj &) = delete;
    proj &operator=(const proj &) = delete;
};

map_grid::map_grid(const dem_grid &d, const std::string &crs, double spacing, const extent *box)
    : crs_(crs.empty() ? "EPSG:4326" : crs) {
    if (crs.empty()) {
        if (box)
            throw failure("--extent needs --crs (it is given in the CRS's units)");
        // The DEM's nodes, or its extent at the given spacing.
        double lat0 = d.first_latitude, lon0 = d.first_longitude;
        double dlat = d.latitude_spacing, dlon = d.longitude_spacing;
        rows_ = d.rows;
        cols_ = d.cols;
        if (spacing > 0.0) {
            const ellipsoid_params e = from_flattening(wgs84);
            const double mid = (d.latitude(0) + d.latitude(d.rows - 1)) / 2.0 * (pi / 180.0);
            const double a = e.semi_major_axis, e2 = e.eccentricity_squared;
            const double m = rnorth_(&a, &e2, &mid), n = reast_(&a, &e2, &mid);
            dlat = std::copysign(spacing / m / (pi / 180.0), d.latitude_spacing);
            dlon = std::copysign(spacing / (n * std::cos(mid)) / (pi / 180.0), d.longitude_spacing);
            const std::string what = fmt::format("--spacing {}", spacing);
            rows_ = axis_cells(std::floor((d.latitude(d.rows - 1) - d.first_latitude) / dlat) + 1.0,
                               what);
            cols_ = axis_cells(
                std::floor((d.longitude(d.cols - 1) - d.first_longitude) / dlon) + 1.0, what);
            checked_cells(rows_, cols_, what);
        }
        gt_ = {lon0 - 0.5 * dlon, dlon, 0.0, lat0 - 0.5 * dlat, 0.0, dlat};
        lat0_ = lat0;
        lon0_ = lon0;
        dlat_ = dlat;
        dlon_ = dlon;
        return;
    }
    if (!(spacing > 0.0))
        throw failure("--crs needs --spacing (the cell size in the CRS's units)");
    from_ = crs;
    auto first = std::make_unique<proj>(crs);
    extent b{};
    if (box) {
        b = *box;
    } else {
        // The DEM's extent in the CRS: its outline, densified, converted.
        const double lo0 = d.longitude(0), lo1 = d.longitude(d.cols - 1);
        const double la0 = d.latitude(0), la1 = d.latitude(d.rows - 1);
        if (proj_trans_bounds(first->ctx, first->p, PJ_INV, std::fmin(lo0, lo1),
                              std::fmin(la0, la1), std::fmax(lo0, lo1), std::fmax(la0, la1),
                              &b.xmin, &b.ymin, &b.xmax, &b.ymax, 21) == 0)
            throw failure(fmt::format("--crs: PROJ cannot convert the DEM's extent to '{}'", crs));
    }
    // North up: the first row at ymax, whole cells from (xmin, ymax).
    const std::string what = fmt::format("--spacing {} over the extent {},{},{},{}", spacing,
                                         b.xmin, b.ymin, b.xmax, b.ymax);
    cols_ = axis_cells(std::ceil((b.xmax - b.xmin) / spacing), what);
    rows_ = axis_cells(std::ceil((b.ymax - b.ymin) / spacing), what);
    checked_cells(rows_, cols_, what);
    gt_ = {b.xmin, spacing, 0.0, b.ymax, 0.0, -spacing};
    idle_.push_back(std::move(first));
}

map_grid::~map_grid() = default;

void map_grid::cell_centres(size_t first, size_t count, std::vector<double> &lat,
                            std::vector<double> &lon) const {
    const size_t n = count * cols_;
    lat.resize(n);
    lon.resize(n);
    if (from_.empty()) {
        for (size_t i = 0; i < count; ++i)
            for (size_t j = 0; j < cols_; ++j) {
                lat[i * cols_ + j] = lat0_ + static_cast<double>(first + i) * dlat_;
                lon[i * cols_ + j] = lon0_ + static_cast<double>(j) * dlon_;
            }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const double y = gt_[3] + (static_cast<double>(first + i) + 0.5) * gt_[5];
        for (size_t j = 0; j < cols_; ++j) {
            lon[i * cols_ + j] = gt_[0] + (static_cast<double>(j) + 0.5) * gt_[1];
            lat[i * cols_ + j] = y;
        }
    }
    // A PROJ object not in use, or a new one; back to the idle ones after.
    std::unique_ptr<proj> own;
    {
        const std::lock_guard<std::mutex> hold(idle_lock_);
        if (!idle_.empty()) {
            own = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!own)
        own = std::make_unique<proj>(from_);
    // x into lon's place, y into lat's: out come longitude and latitude.
    proj_trans_generic(own->p, PJ_FWD, lon.data(), sizeof(double), n, lat.data(), sizeof(double), n,
                       nullptr, 0, 0, nullptr, 0, 0);
    for (size_t k = 0; k < n; ++k)
        if (!std::isfinite(lat[k]) || !std::isfinite(lon[k]))
            lat[k] = lon[k] = std::nan("");
    const std::lock_guard<std::mutex> hold(idle_lock_);
    idle_.push_back(std::move(own));
}

} // namespace cli
