// SPDX-License-Identifier: MIT
//
// The fuzz target's terrain area: DEM heights, layers and map to radar.
#include "fuzz_areas.hpp"
#include "fuzz_orbits.hpp"

namespace fuzz {

namespace {

// Guarded int32 outputs, as guarded is for doubles.
struct guarded_i32 {
    // An overrun or underrun of up to eight elements lands inside the vector, where
    // guards_intact() can see it; data() starts past the front guard.
    static constexpr std::size_t pad = 8;
    // Being negative, it also trips the check for negative iterations if an iteration count is
    // left unwritten.
    static constexpr int32_t guard = -0x2152411; // no status, no count of steps
    std::vector<int32_t> buf;
    explicit guarded_i32(std::size_t n) : buf(n + 2 * pad, guard) {}
    int32_t *data() { return buf.data() + pad; }
    // Index i walks the front guard while size - 1 - i walks the back one from the far end, so one
    // loop covers both. The elements between them are not looked at.
    bool guards_intact() const {
        for (std::size_t i = 0; i < pad; ++i)
            if (buf[i] != guard || buf[buf.size() - 1 - i] != guard)
                return false;
        return true;
    }
};
// The byte counterpart, used for the mask layer.
struct guarded_u8 {
    static constexpr std::size_t pad = 8;
    // As a mask this is 165, above the largest value 3 that fuzz_terrain_layers accepts, so a mask
    // byte left unwritten fails there.
    static constexpr uint8_t guard = 0xa5;
    std::vector<uint8_t> buf;
    explicit guarded_u8(std::size_t n) : buf(n + 2 * pad, guard) {}
    uint8_t *data() { return buf.data() + pad; }
    bool guards_intact() const {
        for (std::size_t i = 0; i < pad; ++i)
            if (buf[i] != guard || buf[buf.size() - 1 - i] != guard)
                return false;
        return true;
    }
};

// A DEM drawn from the input: 2x2 .. 6x6 nodes (sometimes fewer than 2 in
// a direction, which the header refuses), a row stride of cols .. cols + 3
// (the heights buffer exactly as long as the grid needs, so a read past it
// is a sanitizer report), spacings of either sign, ordinary, huge, subnormal
// or any double, grids across the antimeridian, heights realistic or any
// double, NaN and no-data nodes. Or, when flat is asked for, the whole
// globe at one height.
struct dem_in {
    // Owns the heights that d.heights points to. Returning the struct by move keeps the buffer and
    // so the pointer, but in a copy d.heights would still point into the source's vector.
    std::vector<double> h;
    geolocate_dem d{};
    bool flat = false;   // every node holds flat_h
    double flat_h = 0.0; // its height
    bool tame = false;   // finite spacings of ordinary size, heights |h| <= 1e4
};

// Builds one of two kinds of DEM: a globe, whose spacings follow from its size, or a free grid
// whose size, spacings, origin, stride and heights are each drawn. The order of the draws fixes
// how a corpus input is read, so moving one changes what saved inputs mean.
dem_in make_dem(input &in, bool want_flat = false) {
    FuzzedDataProvider &p = in.fdp;
    dem_in m;
    const uint8_t shape = p.ConsumeIntegral<uint8_t>();
    // The globe at one height, or (below 64) with relief and holes.
    if (want_flat || shape < 64) {
        m.d.rows = p.ConsumeIntegralInRange<std::size_t>(2, 6);
        m.d.cols = p.ConsumeIntegralInRange<std::size_t>(2, 6);
        const bool north_up = p.ConsumeBool(), west_first = p.ConsumeBool();
        const double pi = 3.141592653589793;
        // The rows run exactly from pole to pole: with 3 rows and north_up the spacing is -pi/2
        // and the nodes lie at pi/2, 0 and -pi/2. At least 2 rows keeps the divisor from being
        // zero.
        m.d.latitude_spacing = (north_up ? -pi : pi) / static_cast<double>(m.d.rows - 1);
        m.d.first_latitude = north_up ? pi / 2 : -pi / 2;
        // The columns span a little more than 2 pi: every longitude falls in.
        m.d.longitude_spacing = (west_first ? 1.0 : -1.0) * 6.3 / static_cast<double>(m.d.cols - 1);
        m.d.first_longitude = p.ConsumeFloatingPointInRange(-4.0, 4.0);
        // No gap between rows here, so rows * cols heights fill the buffer completely.
        m.d.row_stride = static_cast<ptrdiff_t>(m.d.cols);
        m.d.no_data = -32768.0;
        // Shapes 0 to 39 are flat and 40 to 63 get relief; want_flat makes the globe flat whatever
        // the shape byte says.
        m.flat = want_flat || shape < 40;
        m.flat_h = p.ConsumeFloatingPointInRange(-100.0, 3000.0);
        m.h.assign(m.d.rows * m.d.cols, m.flat_h);
        if (!m.flat)
            for (double &h : m.h) {
                const uint8_t k = p.ConsumeIntegral<uint8_t>();
                // Of the 256 values of k, 0 to 7 give NaN and 8 to 15 the no-data value, so about
                // one node in sixteen is a hole.
                h = k < 16 ? (k < 8 ? lim::quiet_NaN() : m.d.no_data)
                           : p.ConsumeFloatingPointInRange(-100.0, 3000.0);
            }
        m.d.heights = m.h.data();
        // Set without the spacing test used for free grids: with 2 columns the longitude spacing
        // is 6.3, above the 4.0 allowed there. The columns span 6.3 rad, more than a turn, so
        // fuzz_dem_height stops before its per-cell checks for a globe.
        m.tame = true;
        return m;
    }
    // One grid in sixteen draws its sizes from 0 to 2, which covers empty and single-row grids; a
    // 2 by 2 grid from this branch is still usable.
    const bool small = p.ConsumeIntegral<uint8_t>() < 16;
    m.d.rows = small ? p.ConsumeIntegralInRange<std::size_t>(0, 2)
                     : p.ConsumeIntegralInRange<std::size_t>(2, 6);
    m.d.cols = small ? p.ConsumeIntegralInRange<std::size_t>(0, 2)
                     : p.ConsumeIntegralInRange<std::size_t>(2, 6);
    // Called once for latitude and once for longitude, so the two directions can be of different
    // kinds, such as an ordinary row spacing with a subnormal column spacing.
    const auto spacing = [&]() {
        switch (p.ConsumeIntegral<uint8_t>() % 4) {
        case 0: // ordinary: 1e-5 .. 0.5 rad
            return (p.ConsumeBool() ? 1.0 : -1.0) * p.ConsumeFloatingPointInRange(1e-5, 0.5);
        case 1:
            return in.real();
        case 2: // huge or subnormal
            return (p.ConsumeBool() ? 1.0 : -1.0) *
                   (p.ConsumeBool() ? 1e300 : lim::denorm_min() * 3.0);
        default: // spans across the antimeridian or the poles
            // Six nodes at 3.0 rad span 15 rad, more than two turns, while 0.1 rad keeps the whole
            // grid within half a radian.
            return (p.ConsumeBool() ? 1.0 : -1.0) * p.ConsumeFloatingPointInRange(0.1, 3.0);
        }
    };
    m.d.latitude_spacing = spacing();
    m.d.longitude_spacing = spacing();
    // 0 takes any doubles as the origin, 1 puts the first column within 3.0 to 3.3 rad of zero on
    // either side, and 2 spreads it over -7 to 7.
    const uint8_t origin = p.ConsumeIntegral<uint8_t>() % 3;
    if (origin == 0) {
        m.d.first_latitude = in.real();
        m.d.first_longitude = in.real();
    } else {
        m.d.first_latitude = p.ConsumeFloatingPointInRange(-1.6, 1.6);
        // Near the antimeridian (either side, either convention) or anywhere.
        m.d.first_longitude =
            origin == 1 ? p.ConsumeFloatingPointInRange(3.0, 3.3) * (p.ConsumeBool() ? 1.0 : -1.0)
                        : p.ConsumeFloatingPointInRange(-7.0, 7.0);
    }
    // The stride is never below cols, so rows do not overlap. The up to 3 elements between rows
    // belong to no node, yet they are filled like heights below, so a routine that ignores the
    // stride reads plausible but wrong values.
    m.d.row_stride = static_cast<ptrdiff_t>(m.d.cols + p.ConsumeIntegralInRange<std::size_t>(0, 3));
    m.d.no_data = p.ConsumeBool() ? -32768.0 : in.real();
    // One grid in four takes any doubles as heights; such a grid is never tame.
    const bool wild = p.ConsumeIntegral<uint8_t>() < 64;
    // Exactly the elements the grid addresses: rows - 1 strides and a row.
    const std::size_t len =
        m.d.rows == 0 ? 0 : (m.d.rows - 1) * static_cast<std::size_t>(m.d.row_stride) + m.d.cols;
    // For 3 rows of 4 columns with stride 6 this is 2 * 6 + 4 = 16 elements, not 18: the last row
    // has no gap after it.
    m.h.resize(len);
    for (double &h : m.h) {
        const uint8_t k = p.ConsumeIntegral<uint8_t>();
        if (wild)
            h = in.real();
        else if (k < 8)
            h = lim::quiet_NaN();
        else if (k < 16)
            h = m.d.no_data;
        else
            h = p.ConsumeFloatingPointInRange(-500.0, 5000.0);
    }
    // data() of an empty vector may be null, so a grid without elements gets orbit_in::none in its
    // place.
    m.d.heights = m.h.empty() ? orbit_in::none : m.h.data();
    const double sl = std::fabs(m.d.latitude_spacing), sc = std::fabs(m.d.longitude_spacing);
    // A NaN spacing or origin fails these comparisons and so counts as not tame. The limits keep
    // the coordinates small enough for a point placed by node index to be traced back to its cell;
    // the 4.0 also matters to the removal of whole turns in fuzz_dem_height.
    m.tame = !wild && sl >= 1e-6 && sl <= 4.0 && sc >= 1e-6 && sc <= 4.0 &&
             std::fabs(m.d.first_latitude) <= 10.0 && std::fabs(m.d.first_longitude) <= 10.0;
    return m;
}

// The node's height as the header defines it, or NaN for a node holding none.
double node_height(const dem_in &m, std::size_t r, std::size_t c) {
    // r must be below rows and c below cols; the stride, not cols, steps from row to row.
    const double h = m.h[r * static_cast<std::size_t>(m.d.row_stride) + c];
    // isnan is tested separately because no_data can itself be NaN, and h == no_data is then false
    // for every h. Callers need only test the result with isnan.
    return std::isnan(h) || h == m.d.no_data ? lim::quiet_NaN() : h;
}

// A point for the DEM: a node, a cell's centre, an edge, a corner, just
// outside, or any doubles.
void dem_point_in(input &in, const dem_in &m, double &lat, double &lon, int &kind, std::size_t &r,
                  std::size_t &c) {
    FuzzedDataProvider &p = in.fdp;
    // Grids with fewer than 2 rows or columns get kind 4, since rows - 2 and cols - 2 below would
    // wrap around in size_t.
    kind = m.d.rows >= 2 && m.d.cols >= 2 ? p.ConsumeIntegral<uint8_t>() % 5 : 4;
    // r and c name the cell's first node, so r + 1 and c + 1 are still nodes. For kind 4 both are
    // 0 and mean nothing.
    r = kind < 4 ? p.ConsumeIntegralInRange<std::size_t>(0, m.d.rows - 2) : 0;
    c = kind < 4 ? p.ConsumeIntegralInRange<std::size_t>(0, m.d.cols - 2) : 0;
    double fr = 0.0, fc = 0.0;
    switch (kind) {
    case 0: // a node
        // Adding 0 or 1 lets the last row and column be chosen too, although r and c stop one
        // short of them.
        fr = static_cast<double>(r + p.ConsumeIntegralInRange<std::size_t>(0, 1));
        fc = static_cast<double>(c + p.ConsumeIntegralInRange<std::size_t>(0, 1));
        break;
    case 1: // inside a cell
        // Staying a quarter of a cell away from each edge means rounding cannot move the point
        // into a neighbouring cell, so its four nodes are known.
        fr = static_cast<double>(r) + p.ConsumeFloatingPointInRange(0.25, 0.75);
        fc = static_cast<double>(c) + p.ConsumeFloatingPointInRange(0.25, 0.75);
        break;
    case 2: // on the grid's outer edge
        // Only the row is put on the border; the column lies anywhere along the chosen cell, its
        // ends included.
        fr = p.ConsumeBool() ? 0.0 : static_cast<double>(m.d.rows - 1);
        fc = static_cast<double>(c) + p.ConsumeProbability<double>();
        break;
    case 3: // outside by a tenth of a cell
        // The point leaves the grid by latitude only. Longitude is taken modulo a turn, so a
        // column just past the edge could fall back into a wide grid.
        fr = p.ConsumeBool() ? -0.1 : static_cast<double>(m.d.rows - 1) + 0.1;
        fc = static_cast<double>(c) + 0.5;
        break;
    default:
        lat = in.real();
        lon = in.real();
        return;
    }
    // A turn is added to or taken from the longitude, or neither, so the look-up has to bring it
    // back into the span of the columns by itself.
    lat = m.d.first_latitude + fr * m.d.latitude_spacing;
    lon = m.d.first_longitude + fc * m.d.longitude_spacing +
          6.283185307179586 * static_cast<double>(p.ConsumeIntegralInRange(-1, 1));
}

// geolocate_dem_height with its guards; checks what needs no other call.
int32_t dem_height_checked(const dem_in &m, double lat, double lon, double &h) {
    const char *name = "geolocate_dem_height";
    guarded out(1);
    // Copied before the call, so that a write through the DEM's pointers shows as a difference
    // afterwards.
    const std::vector<double> h0 = m.h;
    const geolocate_dem d0 = m.d;
    const int32_t st = geolocate_dem_height(&m.d, lat, lon, out.data());
    check(out.guards_intact(), name, "wrote outside its height");
    check(same_array(m.h, h0) && std::memcmp(&d0, &m.d, sizeof d0) == 0, name,
          "wrote into the DEM");
    check(st == GEOLOCATE_DEM_OK || st == GEOLOCATE_DEM_OUTSIDE || st == GEOLOCATE_DEM_NO_DATA,
          name, "status not a GEOLOCATE_DEM_ code");
    // Handed back on failure as well; the caller must look at the returned status before using it.
    h = out.data()[0];
    if (st != GEOLOCATE_DEM_OK)
        check(std::isnan(h), name, "a failed look-up with a height other than NaN");
    if (m.d.rows < 2 || m.d.cols < 2)
        check(st == GEOLOCATE_DEM_OUTSIDE, name, "a grid of fewer than 2 rows or columns used");
    if (!std::isfinite(lat) || !std::isfinite(lon))
        check(st == GEOLOCATE_DEM_OUTSIDE, name, "a non-finite point not outside");
    return st;
}

// Checks in two steps. Any DEM and point must give a height within the range of all the nodes;
// only for a tame grid and a point placed by node index are the status and value compared with
// what the four surrounding nodes call for.
void fuzz_dem_height(input &in) {
    const char *name = "geolocate_dem_height";
    const dem_in m = make_dem(in);
    double lat = 0, lon = 0;
    int kind = 0;
    std::size_t r = 0, c = 0;
    dem_point_in(in, m, lat, lon, kind, r, c);
    double h = 0.0;
    const int32_t st = dem_height_checked(m, lat, lon, h);
    if (st == GEOLOCATE_DEM_OK) {
        // Bilinear: between the lowest and highest node holding a height
        // (a convex combination; nodes bounded so that no difference
        // overflows).
        double lo = lim::infinity(), hi = -lo;
        // The whole grid is scanned, not one cell, because for kind 4 the cell holding the point
        // is unknown.
        for (std::size_t i = 0; i < m.d.rows; ++i)
            for (std::size_t j = 0; j < m.d.cols; ++j) {
                const double v = node_height(m, i, j);
                if (!std::isnan(v))
                    lo = std::fmin(lo, v), hi = std::fmax(hi, v);
            }
        // With no node holding a height, lo stays at plus infinity and hi at minus infinity, and
        // the comparison fails.
        check(lo <= hi, name, "a height from a DEM without data");
        // Below 1e300 in size, hi - lo is at most 2e300 and cannot overflow. The slack scales with
        // the range: for nodes from 0 to 1000 it is 1e-9.
        if (std::fabs(lo) <= 1e300 && std::fabs(hi) <= 1e300)
            check(h >= lo - 1e-12 * (hi - lo) && h <= hi + 1e-12 * (hi - lo), name,
                  "a height outside the nodes' range");
    }
    // A grid whose columns span more than a turn holds some longitudes
    // twice; the header's modulo 2 pi into the span picks the first.
    if (!m.tame || kind == 4 ||
        static_cast<double>(m.d.cols - 1) * std::fabs(m.d.longitude_spacing) >= 6.283185307179586)
        return;
    // Where the point was placed by node index, from the header's words.
    const std::size_t rr = r + 1, cc = c + 1;
    // The first digit is the row and the second the column: n01 is one column on from n00, n10 one
    // row on. A node without data comes back as NaN.
    const double n00 = node_height(m, r, c), n01 = node_height(m, r, cc),
                 n10 = node_height(m, rr, c), n11 = node_height(m, rr, cc);
    // The point is at least a quarter of a cell from each edge, so all four nodes carry weight and
    // a single hole must give NO_DATA.
    const bool all4 = !std::isnan(n00) && !std::isnan(n01) && !std::isnan(n10) && !std::isnan(n11);
    if (kind == 3) {
        check(st == GEOLOCATE_DEM_OUTSIDE, name, "a point a tenth of a cell outside not outside");
    } else if (kind == 1) {
        check(st == (all4 ? GEOLOCATE_DEM_OK : GEOLOCATE_DEM_NO_DATA), name,
              "a point inside a cell: status not the header's for its four nodes");
        if (st == GEOLOCATE_DEM_OK) {
            // Independent bilinear value at the cell fractions, from the
            // point's own coordinates (1e-9 of the relief: rounding of the
            // fractions through lat/spacing).
            const double u =
                (lat - m.d.first_latitude) / m.d.latitude_spacing - static_cast<double>(r);
            // The longitude as a column number, still carrying whole turns. With a spacing of 0.5,
            // column 1.5 plus one turn gives 1.5 + 12.566 = 14.066.
            double dl = (lon - m.d.first_longitude) / m.d.longitude_spacing;
            // Takes off whole turns, each 2 pi / |spacing| columns. In that example (14.066 - 1) *
            // 0.5 / 6.283 = 1.04 rounds to 1, which leaves 1.5. A tame spacing is at most 4 rad
            // and the fraction at most 0.75, so the offset within the cell is at most 3 rad, under
            // half a turn, and cannot round to a turn of its own.
            dl = dl - std::round((dl - static_cast<double>(c)) * std::fabs(m.d.longitude_spacing) /
                                 6.283185307179586) *
                          6.283185307179586 / std::fabs(m.d.longitude_spacing);
            const double v = dl - static_cast<double>(c);
            // u is the fraction along the rows and v along the columns; the four weights add up to
            // 1.
            const double want = (1 - u) * ((1 - v) * n00 + v * n01) + u * ((1 - v) * n10 + v * n11);
            // The largest absolute height of the four nodes, not their difference, so a level cell
            // high up still gets a tolerance in proportion to its height.
            const double relief = std::fmax(std::fmax(std::fabs(n00), std::fabs(n01)),
                                            std::fmax(std::fabs(n10), std::fabs(n11)));
            // A millionth of that height plus 1e-9: nodes at 5000 m allow 5 mm.
            check(std::fabs(h - want) <= 1e-6 * relief + 1e-9, name,
                  "inside a cell, not the bilinear value of its nodes");
        }
    } else if (kind == 0 && st == GEOLOCATE_DEM_NO_DATA) {
        // Fine: some cell holding the node lacks data.
    }
}

// The radar grid of a terrain call: lines 0 .. 5, samples 0 .. 6, times in
// or out of the orbit's span, ranges realistic for the circular orbit
// (increasing), or any doubles; a line stride of 0, samples, or more (odd).
struct grid_in {
    // These own what g.azimuth_times and g.slant_ranges point to, so they must outlive any call
    // that uses g and must not be resized after make_grid.
    std::vector<double> t, r;
    geolocate_radar_grid g{};
    bool realistic = false;
};

// The grid can be realistic only when the orbit is, since its ranges are worked out from the
// orbit's radius.
grid_in make_grid(input &in, const orbit_in &o, bool force_realistic = false) {
    FuzzedDataProvider &p = in.fdp;
    grid_in gi;
    gi.g.lines = p.ConsumeIntegralInRange<std::size_t>(0, 5);
    gi.g.samples = p.ConsumeIntegralInRange<std::size_t>(0, 6);
    gi.realistic = o.realistic && (force_realistic || p.ConsumeBool());
    gi.t.resize(gi.g.lines);
    for (double &t : gi.t)
        t = orbit_time(in, o, gi.realistic);
    const uint8_t sk = p.ConsumeIntegral<uint8_t>() % 3;
    // With stride 0 all lines share one row of ranges; otherwise the rows are adjacent or have a
    // gap of 1, 3 or 5 elements after them.
    const std::size_t stride =
        sk == 0
            ? 0
            : gi.g.samples + (sk == 1 ? 0 : 2 * p.ConsumeIntegralInRange<std::size_t>(0, 2) + 1);
    gi.g.slant_range_line_stride = static_cast<ptrdiff_t>(stride);
    // Three lines of 4 samples with stride 7 need 2 * 7 + 4 = 18 elements; with stride 0 the same
    // grid needs only 4.
    const std::size_t len = gi.g.lines == 0 ? 0 : (gi.g.lines - 1) * stride + gi.g.samples;
    // At least one element, so that slant_ranges is not null even for an empty grid.
    gi.r.resize(std::max<std::size_t>(len, 1), 0.0);
    if (gi.realistic) {
        const double b = 6356752.314245179, h = o.radius - GEOLOCATE_WGS84_A;
        // The lower bound is 1.15 times the orbit's height above the equatorial radius; the upper
        // one is 0.8 of the tangent length from the orbit to a sphere of radius b. For a radius of
        // 7078137 m they are 805 km and about 2490 km.
        const double lo = 1.15 * h, hi = 0.8 * std::sqrt(o.radius * o.radius - b * b);
        for (std::size_t k = 0; k < gi.g.lines; ++k) {
            // The start lies in the lower half of the interval. With stride 0 each line writes
            // over the same row, and the ranges of the last line remain.
            double rho = p.ConsumeFloatingPointInRange(lo, 0.5 * (lo + hi));
            // A step is at most a sixteenth of the interval, and 6 samples take 5 steps: 0.5 +
            // 5/16 = 0.8125 of the way at most, so all ranges stay below hi.
            const double step = p.ConsumeFloatingPointInRange(1.0, 0.5 * (hi - lo) / 8.0);
            for (std::size_t j = 0; j < gi.g.samples; ++j, rho += step)
                gi.r[k * stride + j] = rho;
        }
        gi.g.wavelength = p.ConsumeFloatingPointInRange(0.03, 0.25);
        gi.g.doppler = p.ConsumeBool() ? 0.0 : p.ConsumeFloatingPointInRange(-2000.0, 2000.0);
        gi.g.look_side = p.ConsumeBool() ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
    } else {
        in.reals(gi.r.data(), len);
        gi.g.wavelength = in.real();
        gi.g.doppler = in.real();
        gi.g.look_side = in.code();
    }
    gi.g.azimuth_times = gi.t.empty() ? orbit_in::none : gi.t.data();
    gi.g.slant_ranges = gi.r.data();
    return gi;
}

// The layers of one call, each guarded; a layer not asked for is null.
struct layers_out {
    std::size_t n;
    guarded lat, lon, hgt, inc, loc, look, los;
    guarded_u8 mask;
    guarded_i32 st, it;
    // One bit for each of the ten layers, 1 for latitude up to 512 for iterations. The buffer of a
    // skipped layer is allocated all the same, so that untouched() can show nothing was written to
    // it.
    unsigned skip;
    layers_out(std::size_t n_, unsigned skip_)
        : n(n_), lat(n_), lon(n_), hgt(n_), inc(n_), loc(n_), look(n_), los(3 * n_), mask(n_),
          st(n_), it(n_), skip(skip_) {}
    // The pointers lead into this object, which must outlive the view. A skip of 5, for example,
    // leaves out latitude and height.
    geolocate_layers view() {
        geolocate_layers l{};
        l.latitude = skip & 1 ? nullptr : lat.data();
        l.longitude = skip & 2 ? nullptr : lon.data();
        l.height = skip & 4 ? nullptr : hgt.data();
        l.incidence_angle = skip & 8 ? nullptr : inc.data();
        l.local_incidence_angle = skip & 16 ? nullptr : loc.data();
        l.look_angle = skip & 32 ? nullptr : look.data();
        l.line_of_sight = skip & 64 ? nullptr : los.data();
        l.mask = skip & 128 ? nullptr : mask.data();
        l.status = skip & 256 ? nullptr : st.data();
        l.iterations = skip & 512 ? nullptr : it.data();
        return l;
    }
    bool guards_intact() const {
        return lat.guards_intact() && lon.guards_intact() && hgt.guards_intact() &&
               inc.guards_intact() && loc.guards_intact() && look.guards_intact() &&
               los.guards_intact() && mask.guards_intact() && st.guards_intact() &&
               it.guards_intact();
    }
};

// Compares bits, so the NaNs of failed pixels must agree too, and 0.0 differs from -0.0.
bool same_doubles(const double *a, const double *b, std::size_t n) {
    return n == 0 || std::memcmp(a, b, 8 * n) == 0;
}

// Runs the whole grid once with every layer and checks each pixel against the DEM and the orbit.
// That result is then the reference for a second pass over arbitrary splits of the lines, and for
// a flat DEM it is also compared with geolocate_doppler_.
void fuzz_terrain_layers(input &in) {
    const char *name = "geolocate_terrain_layers";
    FuzzedDataProvider &p = in.fdp;
    circle c{};
    const orbit_in o = make_orbit(in, c);
    const orbit_in o0 = o;
    // A flat DEM is asked for only with a realistic orbit, the one case in which the closing
    // comparison with geolocate_doppler_ can run.
    const dem_in m = make_dem(in, o.realistic && p.ConsumeBool());
    const std::vector<double> h0 = m.h;
    const grid_in gi = make_grid(in, o);
    // The pointers in g0.g still lead into gi's vectors; only the copied vectors t and r serve for
    // the comparison.
    const grid_in g0 = gi;
    const ellipsoid_params e = p.ConsumeBool() ? geolocate_wgs84 : in.ellipsoid();
    const geolocate_orbit ob{o.n(), o.times(), o.pos(), o.vel()};
    const std::size_t lines = gi.g.lines, ns = gi.g.samples, n = lines * ns;
    layers_out all(n, 0);
    const geolocate_layers va = all.view();
    const std::size_t failed = geolocate_terrain_layers(&ob, &e, &m.d, &gi.g, 0, lines, &va);
    check(all.guards_intact(), name, "wrote outside its layers");
    check(orbit_unchanged(o, o0) && same_array(m.h, h0) && same_array(gi.t, g0.t) &&
              same_array(gi.r, g0.r),
          name, "wrote into an input");
    const int32_t ost = orbit_status(o);
    std::size_t want_failed = 0;
    for (std::size_t k = 0; k < lines; ++k)
        for (std::size_t j = 0; j < ns; ++j) {
            const std::size_t i = k * ns + j;
            const int32_t st = all.st.data()[i];
            // The line of sight is represented by its first component. For a solved pixel the
            // other two are covered by the unit length check below, which a NaN fails.
            const double real[7] = {all.lat.data()[i],    all.lon.data()[i], all.hgt.data()[i],
                                    all.inc.data()[i],    all.loc.data()[i], all.look.data()[i],
                                    all.los.data()[3 * i]};
            check(st >= GEOLOCATE_TERRAIN_OK && st <= GEOLOCATE_TERRAIN_BAD_ORBIT, name,
                  "status not a GEOLOCATE_TERRAIN_ code");
            check(all.it.data()[i] >= 0, name, "negative iterations");
            check(all.mask.data()[i] <= 3, name, "mask bits other than layover and shadow");
            // A bad orbit takes precedence over a line's time. The else also means that front()
            // and back() are read only for a usable orbit, and the negated comparison counts a NaN
            // time as outside.
            if (ost != GEOLOCATE_ORBIT_OK)
                check(st == GEOLOCATE_TERRAIN_BAD_ORBIT, name, "an unusable orbit not refused");
            else if (!(gi.t[k] >= o.t.front() && gi.t[k] <= o.t.back()))
                check(st == GEOLOCATE_TERRAIN_OUTSIDE_ORBIT, name,
                      "a line outside the orbit's span not refused");
            if (st != GEOLOCATE_TERRAIN_OK) {
                ++want_failed;
                for (double d : real)
                    check(std::isnan(d), name, "a failed pixel with a non-NaN layer");
                continue;
            }
            for (double d : real)
                check(std::isfinite(d), name, "status OK with a non-finite layer");
            const double *u = all.los.data() + 3 * i;
            check(std::fabs(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) - 1.0) <= 1e-9, name,
                  "line of sight not a unit vector");
            check(std::fabs(real[0]) <= 1.5707963267948966 + 1e-15, name,
                  "latitude beyond the poles");
            // The point is on the DEM: its look-up is OK and within 1 mm.
            double hd = 0.0;
            // The solved position goes back through the checked look-up, which repeats that
            // routine's own checks on points the solver produced.
            const int32_t dst = dem_height_checked(m, real[0], real[1], hd);
            check(dst == GEOLOCATE_DEM_OK, name, "a solved pixel where the DEM has no height");
            // The 1 mm is demanded only where heights, spacings and geometry are of ordinary size.
            // Elsewhere the pixel need only lie where the DEM has a height.
            if (e.semi_major_axis == GEOLOCATE_WGS84_A && m.tame && o.realistic)
                check(std::fabs(hd - real[2]) <= 1e-3, name,
                      "a solved pixel's height more than 1 mm off the DEM");
        }
    check(failed == want_failed, name, "return value not the count of failed pixels");

    // Any split of the lines, with any layers left out, gives the same bits;
    // every other part through geolocate_terrain_layers_stats with the DEM's
    // statistics computed once.
    geolocate_dem_stats stats;
    geolocate_dem_statistics(&m.d, &stats);
    // Flipped after each part, so the first part uses the plain routine and the second the
    // precomputed statistics; a grid taken in one part never reaches the latter.
    bool given = false;
    std::size_t first = 0;
    // The second condition lets a grid without lines through once, to exercise a call with a count
    // of 0; the break at the end of the body then stops it, as first would not advance.
    while (first < lines || (lines == 0 && first == 0)) {
        const std::size_t count =
            lines == 0 ? 0 : p.ConsumeIntegralInRange<std::size_t>(1, lines - first);
        const unsigned skip = p.ConsumeIntegral<uint16_t>() & 1023u;
        // The part's buffers begin at its own first line, so element i of the part matches element
        // off + i of the whole.
        const std::size_t pn = count * ns, off = first * ns;
        layers_out part(pn, skip);
        const geolocate_layers vp = part.view();
        const std::size_t pf =
            given ? geolocate_terrain_layers_stats(&ob, &e, &m.d, &stats, &gi.g, first, count, &vp)
                  : geolocate_terrain_layers(&ob, &e, &m.d, &gi.g, first, count, &vp);
        given = !given;
        check(part.guards_intact(), name, "a part wrote outside its layers");
        std::size_t pw = 0;
        // Counted from the whole run's statuses, because the part's own status layer may have been
        // left out.
        for (std::size_t i = 0; i < pn; ++i)
            pw += all.st.data()[off + i] != GEOLOCATE_TERRAIN_OK;
        check(pf == pw, name, "a part's count of failed pixels differs from the whole's");
        // The seven layers of doubles with their skip bit and their width per pixel, which is 3
        // for the line of sight. Mask, status and iterations have other element types and are
        // compared one by one below.
        const struct {
            unsigned bit;
            guarded *a, *b;
            std::size_t w;
        } layer[7] = {{1, &all.lat, &part.lat, 1},  {2, &all.lon, &part.lon, 1},
                      {4, &all.hgt, &part.hgt, 1},  {8, &all.inc, &part.inc, 1},
                      {16, &all.loc, &part.loc, 1}, {32, &all.look, &part.look, 1},
                      {64, &all.los, &part.los, 3}};
        for (const auto &l : layer) {
            // untouched() looks at the data as well as the guards, so even a single write into a
            // skipped layer is caught.
            if (skip & l.bit)
                check(l.b->untouched(), name, "a null layer's buffer was written");
            else
                check(same_doubles(l.a->data() + l.w * off, l.b->data(), l.w * pn), name,
                      "a split of the lines gave other bits");
        }
        if (!(skip & 128))
            check(pn == 0 || std::memcmp(all.mask.data() + off, part.mask.data(), pn) == 0, name,
                  "a split of the lines gave another mask");
        if (!(skip & 256))
            check(pn == 0 || std::memcmp(all.st.data() + off, part.st.data(), 4 * pn) == 0, name,
                  "a split of the lines gave other statuses");
        if (!(skip & 512))
            check(pn == 0 || std::memcmp(all.it.data() + off, part.it.data(), 4 * pn) == 0, name,
                  "a split of the lines gave other iterations");
        if (lines == 0)
            break;
        first += count;
    }

    // A flat DEM under a realistic orbit: each pixel is the constant-height
    // range-Doppler solution (geolocate_doppler_ at the DEM's height, at
    // the interpolated state): the layers' height is within 1 mm of the
    // DEM (the header's tolerance), which moves the point along its range
    // circle by at most 1 mm / sin(incidence); plus geolocate_doppler_'s
    // own 6.3 um.
    if (!(m.flat && gi.realistic && e.semi_major_axis == GEOLOCATE_WGS84_A &&
          e.eccentricity_squared == geolocate_wgs84.eccentricity_squared))
        return;
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    for (std::size_t k = 0; k < lines; ++k) {
        double pp[3], vv[3];
        check(geolocate_orbit_interpolate(o.n(), o.times(), o.pos(), o.vel(), gi.t[k], pp, vv) ==
                  GEOLOCATE_ORBIT_OK,
              name, "a realistic line outside its orbit");
        for (std::size_t j = 0; j < ns; ++j) {
            const std::size_t i = k * ns + j;
            // With a line stride of 0 this reads the same row for every line, just as the grid
            // describes it.
            const double rho = gi.r[k * static_cast<std::size_t>(gi.g.slant_range_line_stride) + j];
            double tgt[3], look, inc;
            int32_t it = 0;
            const int32_t dst = geolocate_doppler_(
                pp, vv, &rho, &gi.g.doppler, &gi.g.wavelength, &gi.g.look_side, &e.semi_major_axis,
                &e.eccentricity_squared, &m.flat_h, tgt, &look, &inc, &it);
            check(dst == GEOLOCATE_HEIGHT_OK, name, "a realistic flat pixel without a solution");
            check(all.st.data()[i] == GEOLOCATE_TERRAIN_OK, name,
                  "a realistic pixel over a flat DEM failed");
            check(std::fabs(all.hgt.data()[i] - m.flat_h) <= 1e-3, name,
                  "over a flat DEM, the height more than 1 mm off");
            double a_llh[3] = {all.lat.data()[i], all.lon.data()[i], all.hgt.data()[i]}, a_xyz[3],
                   w_xyz[3];
            latlon_(&e, a_xyz, a_llh, &to_xyz);
            latlon_(&e, w_xyz, tgt, &to_xyz);
            // A straight distance in Cartesian coordinates, so a longitude that jumps at the
            // antimeridian or loses meaning near a pole does not count as an error.
            const double dist = std::sqrt((a_xyz[0] - w_xyz[0]) * (a_xyz[0] - w_xyz[0]) +
                                          (a_xyz[1] - w_xyz[1]) * (a_xyz[1] - w_xyz[1]) +
                                          (a_xyz[2] - w_xyz[2]) * (a_xyz[2] - w_xyz[2]));
            // At an incidence of 30 degrees the sine is 0.5 and the bound is 2 mm plus 10 um. It
            // widens as the incidence gets steeper, where a small height error shifts the point
            // further.
            check(dist <= 1e-3 / std::sin(inc) + 1e-5, name,
                  "over a flat DEM, not the constant-height range-Doppler point");
            check(std::fabs(all.inc.data()[i] - inc) <= 1e-6 &&
                      std::fabs(all.look.data()[i] - look) <= 1e-6,
                  name, "over a flat DEM, the angles not the range-Doppler ones");
        }
    }
}

// Makes targets whose azimuth time and slant range are known where it can, maps them all back to
// radar coordinates and compares. The targets are then mapped again in parts cut at row
// boundaries, which must reproduce the first results bit for bit.
void fuzz_terrain_radar_coordinates(input &in) {
    const char *name = "geolocate_terrain_radar_coordinates";
    FuzzedDataProvider &p = in.fdp;
    circle c{};
    const orbit_in o = make_orbit(in, c);
    const orbit_in o0 = o;
    const geolocate_orbit ob{o.n(), o.times(), o.pos(), o.vel()};
    const std::size_t n = p.ConsumeIntegralInRange<std::size_t>(0, 12);
    // Can be 0, which the split below treats as one row of all n points, or n + 1, a row longer
    // than the targets there are.
    const std::size_t row_length = p.ConsumeIntegralInRange<std::size_t>(0, n + 1);
    const ellipsoid_params e = p.ConsumeBool() ? geolocate_wgs84 : in.ellipsoid();
    // Each target realistic (made by geolocate_doppler_ from a time in the
    // orbit's span, so that the round trip is known) or any doubles.
    const bool realistic = o.realistic && e.semi_major_axis == GEOLOCATE_WGS84_A &&
                           e.eccentricity_squared == geolocate_wgs84.eccentricity_squared;
    double doppler = 0.0, wavelength = 0.0;
    if (realistic) {
        wavelength = p.ConsumeFloatingPointInRange(0.03, 0.25);
        doppler = p.ConsumeBool() ? 0.0 : p.ConsumeFloatingPointInRange(-2000.0, 2000.0);
    } else {
        doppler = in.real();
        wavelength = in.real();
    }
    // NaN in t_of marks a target without a known answer; the round trip checks skip it. The vector
    // keeps at least one element so that its pointer is not null when n is 0.
    std::vector<double> targets(std::max<std::size_t>(3 * n, 1), 0.0), t_of(n, lim::quiet_NaN()),
        r_of(n, lim::quiet_NaN());
    for (std::size_t i = 0; i < n; ++i) {
        // Even in a realistic case one target in eight is any doubles, so good and bad points
        // stand next to each other in the same row.
        if (realistic && p.ConsumeIntegral<uint8_t>() >= 32) {
            const double t = orbit_time(in, o, true);
            double pp[3], vv[3];
            geolocate_orbit_interpolate(o.n(), o.times(), o.pos(), o.vel(), t, pp, vv);
            pixel px{};
            std::memcpy(px.position, pp, sizeof pp);
            std::memcpy(px.velocity, vv, sizeof vv);
            make_pixel(in, px, pp, vv, false);
            double look, inc;
            int32_t it;
            // If no solution is found, control falls through to the draw of any doubles below,
            // which overwrites the target, and t_of stays NaN.
            if (geolocate_doppler_(pp, vv, &px.range, &doppler, &wavelength, &px.side,
                                   &e.semi_major_axis, &e.eccentricity_squared, &px.height,
                                   &targets[3 * i], &look, &inc, &it) == GEOLOCATE_HEIGHT_OK) {
                t_of[i] = t;
                r_of[i] = px.range;
                continue;
            }
        }
        in.reals(&targets[3 * i], 3);
    }
    const std::vector<double> tg0 = targets;
    guarded at(n), sr(n);
    guarded_i32 st(n);
    const std::size_t failed =
        geolocate_terrain_radar_coordinates(&ob, &e, n, row_length, targets.data(), doppler,
                                            wavelength, at.data(), sr.data(), st.data());
    check(at.guards_intact() && sr.guards_intact() && st.guards_intact(), name,
          "wrote outside its outputs");
    check(orbit_unchanged(o, o0) && same_array(targets, tg0), name, "wrote into an input");
    const int32_t ost = orbit_status(o);
    std::size_t want_failed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int32_t s = st.data()[i];
        check(s == GEOLOCATE_TERRAIN_OK || s == GEOLOCATE_TERRAIN_OUTSIDE_ORBIT ||
                  s == GEOLOCATE_TERRAIN_NOT_CONVERGED || s == GEOLOCATE_TERRAIN_BAD_ORBIT ||
                  s == GEOLOCATE_TERRAIN_NO_SOLUTION,
              name, "status not one the header lists");
        // Again the orbit comes first: with a bad one, a non-finite target must still report
        // BAD_ORBIT.
        if (ost != GEOLOCATE_ORBIT_OK)
            check(s == GEOLOCATE_TERRAIN_BAD_ORBIT, name, "an unusable orbit not refused");
        else if (!all_finite(&targets[3 * i], 3) || !std::isfinite(doppler))
            check(s == GEOLOCATE_TERRAIN_NO_SOLUTION, name,
                  "a non-finite target or Doppler not NO_SOLUTION");
        if (s != GEOLOCATE_TERRAIN_OK) {
            ++want_failed;
            check(std::isnan(at.data()[i]) && std::isnan(sr.data()[i]), name,
                  "a failed point with a time or range other than NaN");
            continue;
        }
        check(std::isfinite(at.data()[i]) && std::isfinite(sr.data()[i]), name,
              "status OK with a non-finite time or range");
        check(at.data()[i] >= o.t.front() && at.data()[i] <= o.t.back(), name,
              "a time outside the orbit's span");
        if (!std::isnan(t_of[i])) {
            // The round trip, checked as for geolocate_radar_coordinates.
            check(std::fabs(at.data()[i] - t_of[i]) <= 1e-9, name,
                  "round trip off in azimuth time by more than 1 ns");
            check(std::fabs(sr.data()[i] - r_of[i]) <= 1e-6, name,
                  "round trip off in slant range by more than 1 um");
        }
    }
    // A loop of its own, because the one above leaves a failed point before it reaches the round
    // trip; here a target with a known answer is not allowed to fail at all.
    if (realistic)
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isnan(t_of[i]))
                check(st.data()[i] == GEOLOCATE_TERRAIN_OK, name, "a realistic target failed");
    check(failed == want_failed, name, "return value not the count of failed points");
    // Splitting at row boundaries gives the same bits.
    const std::size_t row = row_length == 0 ? n : row_length;
    if (row == 0 || n == 0)
        return;
    std::size_t first = 0;
    while (first < n) {
        // Rounded up to count a short last row. With n = 10, row = 4 and first = 4, (6 + 3) / 4
        // gives 2 rows.
        const std::size_t rows_left = (n - first + row - 1) / row;
        // In that example 2 rows would be 8 points, cut to the 6 that remain. Every part but the
        // last is a whole number of rows, so each one starts at a row boundary.
        const std::size_t take =
            std::min(n - first, row * p.ConsumeIntegralInRange<std::size_t>(1, rows_left));
        guarded at2(take), sr2(take);
        guarded_i32 st2(take);
        // With a row length of 0 the row is n, so there is a single part and this repeats the
        // first call in full.
        geolocate_terrain_radar_coordinates(&ob, &e, take, row_length == 0 ? 0 : row_length,
                                            targets.data() + 3 * first, doppler, wavelength,
                                            at2.data(), sr2.data(), st2.data());
        check(at2.guards_intact() && sr2.guards_intact() && st2.guards_intact(), name,
              "a part wrote outside its outputs");
        check(same_doubles(at.data() + first, at2.data(), take) &&
                  same_doubles(sr.data() + first, sr2.data(), take) &&
                  std::memcmp(st.data() + first, st2.data(), 4 * take) == 0,
              name, "a split at row boundaries gave other bits");
        first += take;
    }
}

} // namespace

// Any routine number other than 0 or 1, negative ones included, runs the radar coordinates test,
// so the caller need not limit the range.
void terrain(input &in, int routine) {
    switch (routine) {
    case 0:
        fuzz_dem_height(in);
        break;
    case 1:
        fuzz_terrain_layers(in);
        break;
    default:
        fuzz_terrain_radar_coordinates(in);
        break;
    }
}

} // namespace fuzz
