// SPDX-License-Identifier: MIT
//
// Radiometric terrain correction by area projection: the DEM's facets'
// areas projected onto the plane perpendicular to the line of sight,
// accumulated into the radar pixels they map to (D. Small, "Flattening
// Gamma: Radiometric Terrain Correction for SAR Imagery", IEEE TGRS 49(8),
// 2011, section III), and the reference area of a pixel from the scene's
// own geometry.
#ifndef GEOLOCATE_RTC_HPP
#define GEOLOCATE_RTC_HPP

#include "dem.hpp"
#include "geodesy.hpp"
#include "geolocate.h"
#include "insar.hpp"
#include "orbit.hpp"
#include "range_doppler.hpp"
#include "scene.hpp"
#include "terrain.hpp"
#include "vectors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace geolocate::detail {

// DEM cells per side of the tiles the DEM is walked in (see rtc_tile_reaches).
constexpr std::size_t rtc_tile = 16;
// Lines added on each side of a tile's bound before it is skipped.
constexpr double rtc_tile_margin = 2.0;
// Tiles per side of the blocks tested first (a block that cannot reach the
// image lines skips its tiles' tests), and their margin: the departure
// from the trilinear interpolant grows as the square of the size, so the
// tile's margin times rtc_block^2.
constexpr std::size_t rtc_block = 4;
constexpr double rtc_block_margin = rtc_tile_margin * static_cast<double>(rtc_block * rtc_block);

// A DEM node seen from the orbit: ECEF point, unit vector to the platform
// at its zero-Doppler time, and its fractional pixel (by the scene's laws,
// extended past the image).
struct rtc_node {
    bool ok;
    vec3 x, to_platform;
    double line, sample, time;
};

// A node's zero-Doppler time and range: a Newton step of the zero-Doppler
// equation from the time carried from its neighbours (insar_step in
// insar.hpp, taken where the step is under step_limit and the time inside
// the orbit's span) and, where that step is longer, a second from its time;
// else the ground-to-pixel solver, started from the last step's time or,
// without a start, from a scan of the orbit. (On a real orbit a node's time
// moves with its height, by V . n / |V|^2 for the upward normal n, so the
// carried time of hilly ground is mostly more than step_limit off: on the
// Rome GRD the first step was longer for 98 % of the nodes, and the second,
// from within Newton's error of the first, held for all but 1 %.)
// The solver carries the orbit window's Lagrange denominators and the last
// bracket from node to node; a node's result does not depend on them (the
// bracket tried first is the one the scan finds where the orbit sees the
// node once), only on its start.
inline rtc_node rtc_map_node(const geolocate_scene &s, insar_secondary &on, const vec3 &x,
                             double start) noexcept {
    rtc_node n{};
    n.x = x;
    radar_solution sol{};
    if (!insar_step(on, start, x, sol))
        sol = insar_solve(on, s, sol.time, start, x);
    if (sol.status != GEOLOCATE_RADAR_OK)
        return n;
    for (std::size_t i = 0; i < 3; ++i)
        n.to_platform[i] = (sol.position[i] - n.x[i]) / sol.range;
    n.time = sol.time;
    n.line = line_of_time_past(s, sol.time);
    n.sample = range_sample(s, sol.range, sol.time);
    n.ok = std::isfinite(n.line) && std::isfinite(n.sample);
    return n;
}

// The sines and cosines of the DEM's rows' latitudes and columns'
// longitudes, each computed once a call: a node's ECEF point is
// latlon_forward's from them (the same bits as from its angles).
struct rtc_trig {
    std::vector<double> lat, lon; // sin, cos of each row's, each column's
    rtc_trig(const geolocate_dem &d) : lat(2 * d.rows), lon(2 * d.cols) {
        for (std::size_t r = 0; r < d.rows; ++r) {
            const double a = d.first_latitude + static_cast<double>(r) * d.latitude_spacing;
            lat[2 * r] = std::sin(a), lat[2 * r + 1] = std::cos(a);
        }
        for (std::size_t c = 0; c < d.cols; ++c) {
            const double a = d.first_longitude + static_cast<double>(c) * d.longitude_spacing;
            lon[2 * c] = std::sin(a), lon[2 * c + 1] = std::cos(a);
        }
    }
    vec3 point(const ellipsoid_k &e, std::size_t r, std::size_t c, double h) const noexcept {
        return latlon_forward(e.a, e.e2, lat[2 * r], lat[2 * r + 1], lon[2 * c], lon[2 * c + 1],
                              h); // (G1), (G2)
    }
};

inline double rtc_node_height(const geolocate_dem &d, std::size_t r, std::size_t c) noexcept {
    const double h = dem_node(d, r, c);
    return dem_valid(d, h) ? h : std::numeric_limits<double>::quiet_NaN();
}

// The lowest and highest heights of nodes r0 .. r1, c0 .. c1 (lo > hi
// where none has one).
inline void rtc_heights(const geolocate_dem &d, std::size_t r0, std::size_t r1, std::size_t c0,
                        std::size_t c1, double &lo, double &hi) noexcept {
    lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t r = r0; r <= r1; ++r)
        for (std::size_t c = c0; c <= c1; ++c) {
            const double h = rtc_node_height(d, r, c);
            if (!std::isnan(h))
                lo = std::min(lo, h), hi = std::max(hi, h);
        }
}

// Whether a tile of DEM cells (node rows r0 .. r1, columns c0 .. c1) can map
// into image lines lo .. hi and the image's samples. A node's zero-Doppler
// time and range are smooth in its position and nearly affine in its height
// (their departure from the trilinear interpolant over a tile of a few
// hundred metres is some 0.1 m, under 0.1 pixel), so the tile's pixels lie
// within those of its four corners at its lowest and highest heights, plus
// a margin of pixels (rtc_tile_margin; rtc_block_margin for a block of
// rtc_block x rtc_block tiles). A corner the orbit does not see makes
// the tile count as reaching. (The sample bound is the whole image's, the
// same for every split of the lines.)
inline bool rtc_tile_reaches(const geolocate_scene &s, insar_secondary &on, const ellipsoid_k &e,
                             const rtc_trig &tr, std::size_t r0, std::size_t r1, std::size_t c0,
                             std::size_t c1, double h_lo, double h_hi, double lo, double hi,
                             double margin, double (&chain)[2]) noexcept {
    double near = std::numeric_limits<double>::infinity(), far = -near;
    const std::size_t rs[2] = {r0, r1}, cs[2] = {c0, c1};
    const double hs[2] = {h_lo, h_hi};
    double first = std::numeric_limits<double>::infinity(), last = -first;
    for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t c : cs)
            for (double h : hs) {
                // Each corner started from the last one solved on its row
                // of the tiles, its neighbour across the track (the bound
                // does not depend on the start beyond rounding).
                const rtc_node n = rtc_map_node(s, on, tr.point(e, rs[k], c, h), chain[k]);
                chain[k] = n.ok ? n.time : std::numeric_limits<double>::quiet_NaN();
                if (!n.ok)
                    return true;
                first = std::min(first, n.line);
                last = std::max(last, n.line);
                near = std::min(near, n.sample);
                far = std::max(far, n.sample);
            }
    const double samples = static_cast<double>(s.samples);
    return !(last + margin < lo || first - margin > hi || far + margin < -0.5 ||
             near - margin > samples - 0.5);
}

// --- a facet's area shared between pixels ----------------------------------------

// A convex polygon in the image plane: x along lines, y along samples, both
// offset by 0.5 so that pixel (i, j) is the square [i, i + 1] x [j, j + 1].
struct polygon {
    std::array<double, 16> x, y;
    std::size_t n = 0;
};

// The part of p on one side of the line coordinate[axis] = bound (keep
// the side above it when above is true): Sutherland-Hodgman against one edge.
inline polygon clip(const polygon &p, int axis, double bound, bool above) noexcept {
    polygon q;
    for (std::size_t k = 0; k < p.n; ++k) {
        const std::size_t m = k + 1 == p.n ? 0 : k + 1;
        const double ak = axis == 0 ? p.x[k] : p.y[k], am = axis == 0 ? p.x[m] : p.y[m];
        const bool ink = above ? ak >= bound : ak <= bound;
        const bool inm = above ? am >= bound : am <= bound;
        if (ink) {
            q.x[q.n] = p.x[k], q.y[q.n] = p.y[k], ++q.n;
        }
        if (ink != inm) {
            const double f = (bound - ak) / (am - ak);
            q.x[q.n] = axis == 0 ? bound : p.x[k] + f * (p.x[m] - p.x[k]);
            q.y[q.n] = axis == 1 ? bound : p.y[k] + f * (p.y[m] - p.y[k]);
            ++q.n;
        }
    }
    return q;
}

// The polygon's area (shoelace formula), unsigned.
inline double polygon_area(const polygon &p) noexcept {
    double s = 0.0;
    for (std::size_t k = 0; k < p.n; ++k) {
        const std::size_t m = k + 1 == p.n ? 0 : k + 1;
        s = s + (p.x[k] * p.y[m] - p.x[m] * p.y[k]);
    }
    return 0.5 * std::fabs(s);
}

// The block of pixels being summed: image lines first .. first + count - 1,
// all samples, row-major in sums.
struct rtc_block_sums {
    std::size_t first, count, lines, samples;
    double *sums;
    void add(std::ptrdiff_t i, std::ptrdiff_t j, double a) const noexcept {
        const auto f = static_cast<std::ptrdiff_t>(first);
        if (i < f || i >= f + static_cast<std::ptrdiff_t>(count) || j < 0 ||
            j >= static_cast<std::ptrdiff_t>(samples))
            return;
        sums[static_cast<std::size_t>(i - f) * samples + static_cast<std::size_t>(j)] += a;
    }
};

// Shares area between the pixels the facet's image triangle covers, each in
// proportion to the part of the triangle inside it (the image triangle is
// the one of its corners' pixels: within a DEM cell the map from ground to
// pixel is affine to within its second-order term, some 1e-5 pixel). A
// triangle of no area in the image (its corners in one range-Doppler line,
// as on the fold of a layover) or inside one pixel goes whole to the pixel
// of its centroid. The triangle is cut into strips of lines and each strip
// into pixels; a cut along a pixel edge that the polygon lies wholly on one
// side of (a triangle's first strip's lower edge, its last strip's upper
// edge, and the same for a strip's samples) keeps the polygon as it is and
// is not made.
inline void rtc_spread(const rtc_block_sums &b, const rtc_node &n0, const rtc_node &n1,
                       const rtc_node &n2, double area) noexcept {
    polygon t;
    t.n = 3;
    t.x = {n0.line + 0.5, n1.line + 0.5, n2.line + 0.5};
    t.y = {n0.sample + 0.5, n1.sample + 0.5, n2.sample + 0.5};
    const double xmin = std::min({t.x[0], t.x[1], t.x[2]}),
                 xmax = std::max({t.x[0], t.x[1], t.x[2]});
    const double ymin = std::min({t.y[0], t.y[1], t.y[2]}),
                 ymax = std::max({t.y[0], t.y[1], t.y[2]});
    const double first = static_cast<double>(b.first);
    const double last = first + static_cast<double>(b.count);
    if (xmax < first || xmin > last || ymax < 0.0 || ymin > static_cast<double>(b.samples))
        return; // wholly outside the block
    const double i0 = std::floor(xmin), i1 = std::floor(xmax);
    const double j0 = std::floor(ymin), j1 = std::floor(ymax);
    const double whole = i0 == i1 && j0 == j1 ? 0.0 : polygon_area(t);
    if (!(whole > 0.0)) {
        const double cx = std::floor((t.x[0] + t.x[1] + t.x[2]) / 3.0);
        const double cy = std::floor((t.y[0] + t.y[1] + t.y[2]) / 3.0);
        b.add(static_cast<std::ptrdiff_t>(cx), static_cast<std::ptrdiff_t>(cy), area);
        return;
    }
    const double lo = std::max(i0, first), hi = std::min(i1, last - 1.0);
    polygon strip_cut, strip, cell_cut, cell;
    for (double i = lo; i <= hi; i += 1.0) {
        const polygon *p = &t;
        if (i > i0)
            strip_cut = clip(*p, 0, i, true), p = &strip_cut;
        if (i < i1)
            strip = clip(*p, 0, i + 1.0, false), p = &strip;
        if (p->n < 3)
            continue;
        double smin = p->y[0], smax = p->y[0];
        for (std::size_t k = 1; k < p->n; ++k)
            smin = std::min(smin, p->y[k]), smax = std::max(smax, p->y[k]);
        const double k0 = std::floor(smin), k1 = std::floor(smax);
        const double jlo = std::max(k0, 0.0);
        const double jhi = std::min(k1, static_cast<double>(b.samples) - 1.0);
        for (double j = jlo; j <= jhi; j += 1.0) {
            const polygon *q = p;
            if (j > k0)
                cell_cut = clip(*q, 1, j, true), q = &cell_cut;
            if (j < k1)
                cell = clip(*q, 1, j + 1.0, false), q = &cell;
            if (q->n < 3)
                continue;
            const double part = polygon_area(*q);
            if (part > 0.0)
                b.add(static_cast<std::ptrdiff_t>(i), static_cast<std::ptrdiff_t>(j),
                      area * (part / whole));
        }
    }
}

// The facet's area projected onto the plane perpendicular to the line of
// sight (Small 2011, eq. 10's A_gamma for one facet): its area vector, half
// the cross product of two edges turned to point away from the Earth's
// centre, against the unit vector to the platform, taken as the normalised
// sum of the three corners' (they differ by a few microradians on a DEM
// cell). Zero or less: the facet faces away from the radar and is not lit.
inline double facet_gamma_area(const rtc_node &n0, const rtc_node &n1,
                               const rtc_node &n2) noexcept {
    const vec3 e1 = sub(n1.x, n0.x), e2 = sub(n2.x, n0.x);
    vec3 area = cross(e1, e2);
    if (dot(area, n0.x) < 0.0)
        area = {-area[0], -area[1], -area[2]};
    vec3 u;
    for (std::size_t i = 0; i < 3; ++i)
        u[i] = (n0.to_platform[i] + n1.to_platform[i]) + n2.to_platform[i];
    const double nu = norm(u.data());
    return 0.5 * (dot(area, u) / nu);
}

// --- the reference area of a pixel ----------------------------------------------

// A pixel's beta0 reference area and the ellipsoid's incidence there, from
// the scene's geometry: the slant-range extent of the pixel (the range of
// its far edge less its near edge's, by the scene's range law at the line's
// time) times its azimuth extent on the ellipsoid (height 0), the distance
// between the ground points at the pixel's range at the line's two edges in
// time (lines l - 1/2 and l + 1/2 by line_time). The incidence is the mean
// of the two points'.
//
// The points of one edge: the platform at the edge's time and, for each
// sample's range in turn, the point at height 0 on its range circle by
// Newton's method on the ellipsoid's implicit equation, started from the
// previous samples' angles (flat_point in insar.hpp: within a few 1e-12 m
// of the ellipsoid), and its incidence, the angle between the ellipsoid's
// normal there, (x, y, z / (1 - e2)) up to its length, and the line to the
// platform. An edge depends on its time and its ranges alone, so a line's
// later edge serves as the next line's earlier one where their ranges are
// the same (every line of a slant-range image; a ground-range image's
// lines of one record).
struct rtc_edge {
    int32_t status = GEOLOCATE_STATUS_OUTSIDE_ORBIT; // OK when the orbit has the edge's time
    std::vector<vec3> x;
    std::vector<double> incidence; // NaN where the sample's range has no point
};

inline void rtc_edge_points(const geolocate_scene &s, const orbit &ob, const ellipsoid_k &e,
                            double t, const std::vector<double> &ranges, bool want_incidence,
                            rtc_edge &edge) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t ns = ranges.size();
    edge.x.resize(ns);
    edge.incidence.assign(ns, nan);
    state st{};
    look lk{};
    edge.status =
        platform_at(ob, t, st) == GEOLOCATE_TERRAIN_OK &&
                (lk = look_of(e, st, s.look_side, 0.0, s.wavelength)).status == GEOLOCATE_TERRAIN_OK
            ? GEOLOCATE_STATUS_OK
            : GEOLOCATE_STATUS_OUTSIDE_ORBIT;
    if (edge.status != GEOLOCATE_STATUS_OK)
        return;
    insar_flat f;
    for (std::size_t j = 0; j < ns; ++j) {
        vec3 &x = edge.x[j];
        if (!flat_point(e, lk, ranges[j], f, x))
            continue;
        if (!want_incidence) {
            edge.incidence[j] = 0.0;
            continue;
        }
        const vec3 n = {x[0], x[1], x[2] / (1.0 - e.e2)};
        edge.incidence[j] = angle_between(n, sub(st.p, x));
    }
}

// Why a pixel that no lit facet reaches has no area: in shadow when its
// ground point at the DEM's mean height lies on the DEM two cells or more
// from its edges and its no-data cells, else off the DEM or on no data.
inline int32_t rtc_empty_status(const geolocate_scene &s, const orbit &ob, const ellipsoid_k &e,
                                const geolocate_dem &d, double mean, double t,
                                double sample) noexcept {
    if (!orbit_covers(ob, t))
        return GEOLOCATE_STATUS_OUTSIDE_ORBIT;
    const orbit_state os = orbit_at(ob, t);
    doppler_platform pf;
    doppler_platform_setup(os.position.data(), os.velocity.data(), s.look_side, e.a, e.e2, pf);
    double g[3], look, inc;
    int32_t it;
    if (doppler_sample(pf, os.position.data(), sample_range(s, sample, t), 0.0, s.wavelength, mean,
                       g, &look, &inc, &it) != GEOLOCATE_HEIGHT_OK)
        return GEOLOCATE_STATUS_NO_SOLUTION;
    // The point and its neighbours two cells away on every side: a pixel at
    // the DEM's edge (whose true ground may lie off it) is not shadow.
    const double dl = 2.0 * d.latitude_spacing, dm = 2.0 * d.longitude_spacing;
    const double around[5][2] = {{0.0, 0.0}, {dl, 0.0}, {-dl, 0.0}, {0.0, dm}, {0.0, -dm}};
    for (const auto &o : around) {
        const dem_point p = dem_sample(d, g[0] + o[0], g[1] + o[1]);
        if (p.status == GEOLOCATE_DEM_OUTSIDE)
            return GEOLOCATE_STATUS_OUTSIDE_DEM;
        if (p.status == GEOLOCATE_DEM_NO_DATA)
            return GEOLOCATE_STATUS_NO_DATA;
    }
    return GEOLOCATE_STATUS_SHADOW;
}

// --- the block -------------------------------------------------------------------

struct rtc_outputs {
    double *area_gamma, *area_beta, *beta_to_gamma, *sigma_to_gamma;
    int32_t *status;
};

inline void rtc_put(const rtc_outputs &o, std::size_t k, int32_t st, double ag, double ab,
                    double bg, double sg) noexcept {
    if (o.area_gamma)
        o.area_gamma[k] = ag;
    if (o.area_beta)
        o.area_beta[k] = ab;
    if (o.beta_to_gamma)
        o.beta_to_gamma[k] = bg;
    if (o.sigma_to_gamma)
        o.sigma_to_gamma[k] = sg;
    if (o.status)
        o.status[k] = st;
}

// Sums every lit facet of the DEM into image lines first .. first + count - 1
// (count x samples in sums, zeroed by the caller). Facets are visited in one
// fixed order (tiles row by row, cells row by row within a tile, each cell's
// triangle (00, 01, 11) before (00, 11, 10)), and a node's pixel depends on
// the node and its start alone, the start on its tile's earlier nodes
// (rtc_node_start), so every pixel's sum is the same, in the same order, on
// any split of the lines.
//
// A node's start: none at a tile's four corners; down a tile's first column
// (and its last, the next tile's first), the line through the two nodes
// above's times (the one above's where there is one); along a row, the
// line through its two left neighbours' (the left one's next to the first
// column). A node two tiles share (the first and last rows and columns) so
// gets the same start, and the same bits, in both.
inline double rtc_node_start(const std::vector<rtc_node> &nodes, std::size_t w, std::size_t i,
                             std::size_t j, bool down) noexcept {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (down) { // i is neither the tile's first row nor its last
        const rtc_node &a = nodes[(i - 1) * w + j];
        if (!a.ok)
            return nan;
        if (i < 2 || !nodes[(i - 2) * w + j].ok)
            return a.time;
        return a.time + (a.time - nodes[(i - 2) * w + j].time);
    }
    const rtc_node &a = nodes[i * w + j - 1];
    if (!a.ok)
        return nan;
    if (j < 2 || !nodes[i * w + j - 2].ok)
        return a.time;
    return a.time + (a.time - nodes[i * w + j - 2].time);
}

inline void rtc_sum(const geolocate_scene &s, const ellipsoid_k &e, const geolocate_dem &d,
                    const rtc_block_sums &b) {
    const orbit ob = orbit_of(s.orbit);
    insar_secondary on(ob);
    const rtc_trig tr(d);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double lo = static_cast<double>(b.first) - 0.5;
    const double hi = static_cast<double>(b.first + b.count) - 0.5;
    std::vector<rtc_node> nodes((rtc_tile + 1) * (rtc_tile + 1));
    double chain[2] = {nan, nan}; // the reach test's last corners' times, first and last rows
    double block_chain[2] = {nan, nan};
    const std::size_t block_cells = rtc_tile * rtc_block;
    std::vector<unsigned char> block_reaches((d.cols + block_cells - 1) / block_cells);
    for (std::size_t r0 = 0; r0 + 1 < d.rows; r0 += rtc_tile) {
        const std::size_t r1 = std::min(r0 + rtc_tile, d.rows - 1);
        if (r0 % block_cells == 0) // a new row of blocks: which can reach the lines
            for (std::size_t c0 = 0; c0 + 1 < d.cols; c0 += block_cells) {
                const std::size_t b1 = std::min(r0 + block_cells, d.rows - 1);
                const std::size_t c1 = std::min(c0 + block_cells, d.cols - 1);
                double h_lo, h_hi;
                rtc_heights(d, r0, b1, c0, c1, h_lo, h_hi);
                block_reaches[c0 / block_cells] =
                    h_lo <= h_hi && rtc_tile_reaches(s, on, e, tr, r0, b1, c0, c1, h_lo, h_hi, lo,
                                                     hi, rtc_block_margin, block_chain);
            }
        for (std::size_t c0 = 0; c0 + 1 < d.cols; c0 += rtc_tile) {
            if (!block_reaches[c0 / block_cells])
                continue;
            const std::size_t c1 = std::min(c0 + rtc_tile, d.cols - 1);
            double h_lo, h_hi;
            rtc_heights(d, r0, r1, c0, c1, h_lo, h_hi);
            if (!(h_lo <= h_hi))
                continue; // no node with a height: no facet
            if (!rtc_tile_reaches(s, on, e, tr, r0, r1, c0, c1, h_lo, h_hi, lo, hi, rtc_tile_margin,
                                  chain))
                continue;
            const std::size_t w = c1 - c0 + 1;
            const bool shared = c1 % rtc_tile == 0; // the last column is the next tile's first
            for (std::size_t r = r0; r <= r1; ++r) {
                const bool edge = r == r0 || r == r1;
                for (std::size_t c = c0; c <= c1; ++c) {
                    const double h = rtc_node_height(d, r, c);
                    const bool column = c == c0 || (c == c1 && shared);
                    const double start =
                        column && edge ? nan : rtc_node_start(nodes, w, r - r0, c - c0, column);
                    rtc_node &n = nodes[(r - r0) * w + (c - c0)];
                    n = std::isnan(h) ? rtc_node{}
                                      : rtc_map_node(s, on, tr.point(e, r, c, h), start);
                }
            }
            for (std::size_t r = r0; r < r1; ++r)
                for (std::size_t c = c0; c < c1; ++c) {
                    const rtc_node &n00 = nodes[(r - r0) * w + (c - c0)];
                    const rtc_node &n01 = nodes[(r - r0) * w + (c - c0 + 1)];
                    const rtc_node &n10 = nodes[(r - r0 + 1) * w + (c - c0)];
                    const rtc_node &n11 = nodes[(r - r0 + 1) * w + (c - c0 + 1)];
                    if (n00.ok && n01.ok && n11.ok) {
                        const double a = facet_gamma_area(n00, n01, n11);
                        if (a > 0.0)
                            rtc_spread(b, n00, n01, n11, a);
                    }
                    if (n00.ok && n11.ok && n10.ok) {
                        const double a = facet_gamma_area(n00, n11, n10);
                        if (a > 0.0)
                            rtc_spread(b, n00, n11, n10, a);
                    }
                }
        }
    }
}

} // namespace geolocate::detail

#endif // GEOLOCATE_RTC_HPP
