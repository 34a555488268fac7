// SPDX-License-Identifier: MIT
//
// A DEM on a regular latitude-longitude grid: bilinear heights, their
// gradient, and the statistics the terrain solutions start from.
//
// Equations, labelled at the lines that use them (r, c a node's row and
// column, u, v in [0, 1] the point's place in its cell along the rows and
// the columns, h_rc the node heights):
//   (D1) dl = s (lon - lon_0) - 2 pi floor(s (lon - lon_0) / (2 pi)), the
//        longitude offset from the first node taken into [0, 2 pi) in the
//        grid's direction s = sign(longitude spacing)
//   (D2) h(u, v) = top + u (bottom - top), top = h00 + v (h01 - h00),
//        bottom = h10 + v (h11 - h10): bilinear interpolation in the cell
//   (D3) dh/du = bottom - top, dh/dv = (h01 - h00) + u ((h11 - h10) - (h01 - h00)),
//        its partial derivatives, divided by the spacings for radians
// References: (D2), (D3) bilinear interpolation, e.g. W. H. Press, S. A.
// Teukolsky, W. T. Vetterling and B. P. Flannery, Numerical Recipes, 3rd
// ed., Cambridge University Press (2007), sec. 3.6.
#ifndef GEOLOCATE_DEM_HPP
#define GEOLOCATE_DEM_HPP

#include "geolocate.h"
#include "vectors.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace geolocate::detail {

constexpr double two_pi = 6.283185307179586;
constexpr double inf = std::numeric_limits<double>::infinity();

// Height and its derivatives along latitude and longitude (per radian).
struct dem_point {
    int32_t status;
    double h, dh_dlat, dh_dlon;
};

inline bool dem_valid(const geolocate_dem &d, double h) noexcept {
    return !std::isnan(h) && h != d.no_data;
}

inline double dem_node(const geolocate_dem &d, std::size_t r, std::size_t c) noexcept {
    return d
        .heights[static_cast<std::ptrdiff_t>(r) * d.row_stride + static_cast<std::ptrdiff_t>(c)];
}

// The longitude offset from the first node, taken into [0, 2 pi) in the
// grid's direction, so that a grid across the antimeridian works.
// (Below 6.28 the quotient's floor is 0: the offset is already there.)
inline double dem_longitude_offset(const geolocate_dem &d, double lon) noexcept {
    double dl = (lon - d.first_longitude) * (d.longitude_spacing > 0.0 ? 1.0 : -1.0);
    if (!(dl >= 0.0 && dl < 6.28))
        dl = dl - two_pi * std::floor(dl / two_pi); // (D1)
    return dl;
}

// The DEM at the fractional row fr and column fc (from the first node), with
// its gradient where with_gradient.
template <bool with_gradient = true>
inline dem_point dem_sample_at(const geolocate_dem &d, double fr, double fc) noexcept {
    const double nan = std::nan("");
    dem_point out{GEOLOCATE_DEM_OUTSIDE, nan, nan, nan};
    // A grid of fewer than 2 rows or columns has no cell: nothing inside.
    if (d.rows < 2 || d.cols < 2)
        return out;
    const double last_r = static_cast<double>(d.rows - 1), last_c = static_cast<double>(d.cols - 1);
    if (!(fr >= 0.0 && fr <= last_r && fc >= 0.0 && fc <= last_c))
        return out;
    // The cell: the last one also holds its far edge.
    // (Both finite and not negative here: the floor is the truncation, and
    // plain comparisons, which inline, in place of fmin.)
    const double fr0 = static_cast<double>(static_cast<std::size_t>(fr));
    const double fc0 = static_cast<double>(static_cast<std::size_t>(fc));
    const double r0 = fr0 < last_r - 1.0 ? fr0 : last_r - 1.0;
    const double c0 = fc0 < last_c - 1.0 ? fc0 : last_c - 1.0;
    const auto r = static_cast<std::size_t>(r0), c = static_cast<std::size_t>(c0);
    const double h00 = dem_node(d, r, c), h01 = dem_node(d, r, c + 1);
    const double h10 = dem_node(d, r + 1, c), h11 = dem_node(d, r + 1, c + 1);
    if (!(dem_valid(d, h00) && dem_valid(d, h01) && dem_valid(d, h10) && dem_valid(d, h11))) {
        out.status = GEOLOCATE_DEM_NO_DATA;
        return out;
    }
    const double u = fr - r0, v = fc - c0; // within the cell, [0, 1]
    const double top = h00 + v * (h01 - h00), bottom = h10 + v * (h11 - h10); // (D2)
    out.status = GEOLOCATE_DEM_OK;
    out.h = top + u * (bottom - top); // (D2)
    if constexpr (with_gradient) {
        const double dh_du = bottom - top;                                  // (D3)
        const double dh_dv = (h01 - h00) + u * ((h11 - h10) - (h01 - h00)); // (D3)
        out.dh_dlat = dh_du / d.latitude_spacing;
        out.dh_dlon = dh_dv / d.longitude_spacing;
    }
    return out;
}

inline dem_point dem_sample(const geolocate_dem &d, double lat, double lon) noexcept {
    const double fc = dem_longitude_offset(d, lon) / std::fabs(d.longitude_spacing);
    const double fr = (lat - d.first_latitude) / d.latitude_spacing;
    return dem_sample_at(d, fr, fc);
}

// Lowest, highest and mean height over the nodes that hold one, and the
// first and last rows and columns that hold one (the box outside which the
// DEM has no cell with data).
struct dem_range {
    double lo, hi, mean;
    std::size_t valid;
    std::size_t row0, row1, col0, col1;
};

inline dem_range dem_statistics(const geolocate_dem &d) noexcept {
    // Four running sums (node c goes to sum c mod 4) and the extremes in
    // registers: the scan runs once a call over the whole DEM, so it is to
    // cost little beside the pixels (one pass, no stores).
    double lo = inf, hi = -inf;
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t valid = 0;
    std::size_t row0 = d.rows, row1 = 0, col0 = d.cols, col1 = 0;
    for (std::size_t r = 0; r < d.rows; ++r) {
        const double *row = d.heights + static_cast<std::ptrdiff_t>(r) * d.row_stride;
        const std::size_t before = valid;
        std::size_t first = d.cols, last = 0;
        for (std::size_t c = 0; c < d.cols; ++c) {
            const double h = row[c];
            if (!dem_valid(d, h))
                continue;
            lo = h < lo ? h : lo;
            hi = h > hi ? h : hi;
            sum[c & 3] = sum[c & 3] + h;
            ++valid;
            first = c < first ? c : first;
            last = c;
        }
        if (valid != before) {
            row0 = r < row0 ? r : row0;
            row1 = r;
            col0 = first < col0 ? first : col0;
            col1 = last > col1 ? last : col1;
        }
    }
    const double total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    return {lo,   hi,  valid ? total / static_cast<double>(valid) : 0.0, valid, row0, row1,
            col0, col1};
}

// Grid spacing along a meridian, in the unit of a: the finer of the two
// directions near the grid's centre latitude.
inline double dem_spacing_length(const geolocate_dem &d, double a) noexcept {
    const double mid =
        d.first_latitude + 0.5 * static_cast<double>(d.rows - 1) * d.latitude_spacing;
    const double ns = std::fabs(d.latitude_spacing) * a;
    const double ew = std::fabs(d.longitude_spacing) * a * std::cos(mid);
    return std::fmin(ns, ew);
}

} // namespace geolocate::detail

#endif // GEOLOCATE_DEM_HPP
