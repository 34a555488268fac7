// SPDX-License-Identifier: MIT
//
// libFuzzer target over every exported routine. The first byte picks a
// routine; the rest supplies its arguments: doubles drawn either from a
// table of awkward values (NaN, infinities, signed zeros, subnormals, the
// extremes, e2 at and beyond 1, Earth-sized lengths) or as raw bits, and
// direction codes and look sides as any 32-bit integer.
//
// Beyond crashes and sanitizer reports, each call is checked for:
//   - writes outside its outputs: every output lies in a buffer with guard
//     values on both sides (and between strided samples);
//   - writes into its inputs;
//   - unknown direction codes writing nothing;
//   - finite outputs where the routine promises them: finite inputs inside
//     the domain (0 <= e2 < 1, a > 0) and small enough that no intermediate
//     overflows or underflows (the bounds are stated at each check);
//   - the batch entry points agreeing with the single-sample ones, and
//     geolocate_wrapper with geolocate_.
// The range-Doppler routines get state vectors of any count (below, at and
// above GEOLOCATE_ORBIT_MIN_POINTS and GEOLOCATE_ORBIT_POINTS) with sorted, unsorted, duplicate or NaN
// times, or a circular orbit built here from a few bytes; on top of the
// checks above: every status as the header defines it (NaN outputs where
// it says so, nothing written by geolocate_orbit_interpolate on an error),
// the batch and image forms against the single calls (bit for bit; the
// radar-coordinates batch within its stated tolerance), the wrapper against
// geolocate_doppler_, and for the circular orbit finite results with status
// OK, the pixel at its range, height and Doppler, and the round trip
// ground -> pixel back to the time and range it was made from.
// The terrain routines get DEMs of 2x2 to 6x6 nodes (and fewer than 2 rows
// or columns, which must be refused) with signed, huge or subnormal
// spacings, NaN and no-data nodes and grids across the antimeridian, or the
// whole globe at one height; radar grids with every-line, shared or odd
// range strides; the orbits above. On top of the guards and unwritten
// inputs: every status as the header defines it (NaN layers where not OK,
// a point outside or on a hole never a height), the bilinear value inside a
// cell, every solved pixel on the DEM, any split of the lines (with any
// layers null) or of the map rows giving the same bits as one call, and
// over a flat DEM under the circular orbit, the layers equal to the
// constant-height range-Doppler solution within the header's 1 mm.
#include <geolocate.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using lim = std::numeric_limits<double>;

[[noreturn]] void fail(const char *routine, const char *what) {
    std::fprintf(stderr, "%s: %s\n", routine, what);
    std::abort();
}

void check(bool ok, const char *routine, const char *what) {
    if (!ok)
        fail(routine, what);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_value(double a, double b) { return same_bits(a, b) || (std::isnan(a) && std::isnan(b)); }
bool all_finite(const double *v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}
bool bounded(const double *v, std::size_t n, double lo, double hi) {
    for (std::size_t i = 0; i < n; ++i)
        if (!(std::fabs(v[i]) <= hi) || (v[i] != 0.0 && std::fabs(v[i]) < lo))
            return false;
    return true;
}

double guard_value() {
    const std::uint64_t bits = 0x7ff4dead0000beefULL; // a NaN no routine produces
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// An output of n doubles inside guards; data() is where the routine writes.
struct guarded {
    static constexpr std::size_t pad = 8;
    std::vector<double> buf;
    explicit guarded(std::size_t n) : buf(n + 2 * pad, guard_value()) {}
    double *data() { return buf.data() + pad; }
    std::size_t size() const { return buf.size() - 2 * pad; }
    bool guards_intact() const {
        for (std::size_t i = 0; i < pad; ++i)
            if (!same_bits(buf[i], guard_value()) ||
                !same_bits(buf[buf.size() - 1 - i], guard_value()))
                return false;
        return true;
    }
    bool untouched() const {
        for (double d : buf)
            if (!same_bits(d, guard_value()))
                return false;
        return true;
    }
};

struct input {
    FuzzedDataProvider fdp;
    input(const uint8_t *data, size_t size) : fdp(data, size) {}

    double real() {
        static const double table[] = {
            0.0,
            -0.0,
            lim::quiet_NaN(),
            -lim::quiet_NaN(),
            lim::infinity(),
            -lim::infinity(),
            lim::min(),
            -lim::min(),
            lim::denorm_min(),
            -lim::denorm_min(),
            lim::max(),
            -lim::max(),
            1e-300,
            1e300,
            1e154,
            1.0,
            -1.0,
            1.0 - lim::epsilon() / 2, // the largest e2 below 1
            1.0 + lim::epsilon(),
            2.0,
            1.5707963267948966,
            3.141592653589793,
            -1.5707963267948966,
            GEOLOCATE_WGS84_A,
            6356752.314245179,
            GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_WGS84_INV_F), // WGS84 e2
            // e2 a: the equator's centre of curvature
            GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_WGS84_INV_F) * GEOLOCATE_WGS84_A,
            7078137.0,
            -7078137.0,
            700e3,
            850e3,
            7500.0,
            -7500.0,
            1e-5,
        };
        constexpr std::size_t n_table = sizeof table / sizeof table[0];
        const uint8_t tag = fdp.ConsumeIntegral<uint8_t>();
        if (tag < n_table)
            return table[tag];
        if (tag < 192) { // raw bits
            const std::uint64_t bits = fdp.ConsumeIntegral<std::uint64_t>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        // A value of ordinary size, scaled by a power of ten.
        return fdp.ConsumeFloatingPointInRange(-10.0, 10.0) *
               std::pow(10.0, fdp.ConsumeIntegralInRange(-6, 8));
    }
    void reals(double *v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            v[i] = real();
    }
    int32_t code() {
        // Mostly the meaningful codes, sometimes any integer.
        const uint8_t tag = fdp.ConsumeIntegral<uint8_t>();
        if (tag < 200)
            return static_cast<int32_t>(tag % 5) - 1; // -1, 0, 1, 2, 3
        return fdp.ConsumeIntegral<int32_t>();
    }
    ellipsoid_params ellipsoid() { return {real(), real()}; }
};

// The ellipsoid is inside the domain where a routine promises finite
// results, with a kept away from overflow and underflow.
bool in_domain(const ellipsoid_params &e, double lo = 1e-100, double hi = 1e100) {
    const double a = e.semi_major_axis, e2 = e.eccentricity_squared;
    return a >= lo && a <= hi && e2 >= 0.0 && e2 < 1.0;
}

void fuzz_vectors(input &in, int which) {
    double m[9], u[3], v[3], k1, k2;
    in.reals(m, 9);
    in.reals(u, 3);
    in.reals(v, 3);
    k1 = in.real();
    k2 = in.real();
    double m0[9], u0[3], v0[3];
    std::memcpy(m0, m, sizeof m);
    std::memcpy(u0, u, sizeof u);
    std::memcpy(v0, v, sizeof v);
    switch (which) {
    case 0: {
        guarded w(3);
        matvec_(m, v, w.data());
        check(w.guards_intact(), "matvec_", "wrote outside w");
        // |m|, |v| <= 1e100: products <= 1e200, sums of three finite.
        if (bounded(m, 9, 0.0, 1e100) && bounded(v, 3, 0.0, 1e100))
            check(all_finite(w.data(), 3), "matvec_", "finite inputs gave a non-finite w");
        break;
    }
    case 1: {
        guarded w(3);
        lincomb_(&k1, u, &k2, v, w.data());
        check(w.guards_intact(), "lincomb_", "wrote outside w");
        if (bounded(u, 3, 0.0, 1e100) && bounded(v, 3, 0.0, 1e100) && std::fabs(k1) <= 1e100 &&
            std::fabs(k2) <= 1e100)
            check(all_finite(w.data(), 3), "lincomb_", "finite inputs gave a non-finite w");
        // In place on u: allowed, and the same result.
        double uu[3];
        std::memcpy(uu, u, sizeof uu);
        lincomb_(&k1, uu, &k2, v, uu);
        for (int i = 0; i < 3; ++i)
            check(same_value(uu[i], w.data()[i]), "lincomb_", "in place differs");
        break;
    }
    case 2: {
        guarded b(9);
        tranmat_(m, b.data());
        check(b.guards_intact(), "tranmat_", "wrote outside b");
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                check(same_bits(b.data()[i + 3 * j], m[j + 3 * i]), "tranmat_",
                      "not the transpose, bit for bit");
        break;
    }
    default: {
        guarded n(1);
        norm_(v, n.data());
        check(n.guards_intact(), "norm_", "wrote outside n");
        const double r = n.data()[0];
        if (bounded(v, 3, 0.0, 1e150))
            check(std::isfinite(r) && r >= 0.0, "norm_", "finite v gave a non-finite length");
        if (!std::isnan(v[0]) && !std::isnan(v[1]) && !std::isnan(v[2]))
            check(!std::isnan(r) && r >= 0.0, "norm_", "NaN or negative length");
        break;
    }
    }
    check(std::memcmp(m, m0, sizeof m) == 0 && std::memcmp(u, u0, sizeof u) == 0 &&
              std::memcmp(v, v0, sizeof v) == 0,
          "vector routine", "wrote into an input");
}

void fuzz_latlon(input &in) {
    const ellipsoid_params e = in.ellipsoid();
    const int32_t dir = in.code();
    guarded xyz(3), llh(3);
    double src[3];
    in.reals(src, 3);
    if (dir == 1)
        std::memcpy(llh.data(), src, sizeof src);
    else if (dir == 2)
        std::memcpy(xyz.data(), src, sizeof src);
    latlon_(&e, xyz.data(), llh.data(), &dir);
    check(xyz.guards_intact() && llh.guards_intact(), "latlon_", "wrote outside its triples");
    if (dir == 1) {
        check(std::memcmp(llh.data(), src, sizeof src) == 0, "latlon_",
              "direction 1 wrote into llh");
        // Finite llh (|h| <= 1e100), 0 <= e2 < 1, 0 < a <= 1e100: N <= a 2^26.5 and
        // every product stays finite.
        if (in_domain(e, 0.0, 1e100) && e.semi_major_axis > 0.0 && all_finite(src, 3) &&
            std::fabs(src[2]) <= 1e100)
            check(all_finite(xyz.data(), 3), "latlon_",
                  "direction 1: finite in-domain input gave a non-finite xyz");
    } else if (dir == 2) {
        check(std::memcmp(xyz.data(), src, sizeof src) == 0, "latlon_",
              "direction 2 wrote into xyz");
        // Finite xyz (|x| <= 1e150 so that x^2 + y^2 cannot overflow),
        // 0 <= e2 < 1, 1e-100 <= a <= 1e150.
        if (in_domain(e, 1e-100, 1e150) && bounded(src, 3, 0.0, 1e150))
            check(all_finite(llh.data(), 3), "latlon_",
                  "direction 2: finite in-domain input gave a non-finite llh");
        const double lat = llh.data()[0], lon = llh.data()[1];
        if (!std::isnan(lat))
            check(std::fabs(lat) <= 1.5707963267948966, "latlon_", "latitude beyond a pole");
        if (!std::isnan(lon))
            check(std::fabs(lon) <= 3.141592653589793, "latlon_", "longitude beyond pi");
    } else {
        check(xyz.untouched() && llh.untouched(), "latlon_", "unknown direction wrote");
    }
}

void fuzz_radii(input &in, int which) {
    const double a = in.real(), e2 = in.real(), lat = in.real(), hdg = in.real();
    const ellipsoid_params e{a, e2};
    // 1e-100 <= a <= 1e100 keeps N, M and N M away from overflow and
    // underflow; with 0 <= e2 < 1 every denominator is positive.
    const bool promised = in_domain(e) && std::isfinite(lat) && std::isfinite(hdg);
    double r;
    const char *name;
    switch (which) {
    case 0:
        r = reast_(&a, &e2, &lat);
        name = "reast_";
        break;
    case 1:
        r = rnorth_(&a, &e2, &lat);
        name = "rnorth_";
        break;
    default:
        r = rdir_(&a, &e2, &hdg, &lat);
        name = "rdir_";
        break;
    }
    if (promised)
        check(std::isfinite(r) && r > 0.0, name,
              "finite in-domain input gave a radius <= 0 or "
              "non-finite");
}

void fuzz_enubasis(input &in) {
    const double lat = in.real(), lon = in.real();
    guarded m(9);
    enubasis_(&lat, &lon, m.data());
    check(m.guards_intact(), "enubasis_", "wrote outside m");
    if (std::isfinite(lat) && std::isfinite(lon)) {
        check(all_finite(m.data(), 9), "enubasis_", "finite angles gave a non-finite basis");
        check(same_bits(m.data()[2], 0.0), "enubasis_", "east has an up component");
    }
}

// A frame: built by radar_to_xyz_ from fuzzed arguments, or 22 raw doubles.
bool make_frame(input &in, sch_frame &f) {
    if (in.fdp.ConsumeBool()) {
        const ellipsoid_params e = in.ellipsoid();
        double origin[3];
        in.reals(origin, 3);
        const double origin0[3] = {origin[0], origin[1], origin[2]};
        guarded out(22);
        static_assert(sizeof(sch_frame) == 22 * sizeof(double), "frame of 22 doubles");
        radar_to_xyz_(&e, origin, reinterpret_cast<sch_frame *>(out.data()));
        check(out.guards_intact(), "radar_to_xyz_", "wrote outside the frame");
        check(std::memcmp(origin, origin0, sizeof origin) == 0, "radar_to_xyz_",
              "wrote into origin");
        std::memcpy(&f, out.data(), sizeof f);
        const bool promised = in_domain(e) && all_finite(origin, 3);
        if (promised) {
            check(all_finite(out.data(), 22) && f.sphere_radius > 0.0, "radar_to_xyz_",
                  "finite in-domain input gave a non-finite frame");
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    check(same_bits(f.xyz_to_sch[i + 3 * j], f.sch_to_xyz[j + 3 * i]),
                          "radar_to_xyz_", "xyz_to_sch is not the transpose");
        }
        return promised;
    }
    double raw[22];
    in.reals(raw, 22);
    std::memcpy(&f, raw, sizeof f);
    return false;
}

void fuzz_sch(input &in) {
    sch_frame f;
    const bool good_frame = make_frame(in, f);
    const int32_t dir = in.code();
    double src[3];
    in.reals(src, 3);
    guarded sch(3), xyz(3);
    if (dir == 0)
        std::memcpy(sch.data(), src, sizeof src);
    else if (dir == 1)
        std::memcpy(xyz.data(), src, sizeof src);
    sch_frame f0;
    std::memcpy(&f0, &f, sizeof f);
    convert_sch_to_xyz_(&f, sch.data(), xyz.data(), &dir);
    check(sch.guards_intact() && xyz.guards_intact(), "convert_sch_to_xyz_",
          "wrote outside its triples");
    check(std::memcmp(&f0, &f, sizeof f) == 0, "convert_sch_to_xyz_", "wrote into the frame");
    // A frame from radar_to_xyz_ in the domain, |input| <= 1e100: every
    // step (the spherical conversion included) stays finite.
    const bool promised = good_frame && bounded(src, 3, 0.0, 1e100);
    if (dir == 0) {
        check(std::memcmp(sch.data(), src, sizeof src) == 0, "convert_sch_to_xyz_",
              "direction 0 wrote into sch");
        if (promised)
            check(all_finite(xyz.data(), 3), "convert_sch_to_xyz_",
                  "direction 0: finite input gave a non-finite xyz");
    } else if (dir == 1) {
        check(std::memcmp(xyz.data(), src, sizeof src) == 0, "convert_sch_to_xyz_",
              "direction 1 wrote into xyz");
        if (promised)
            check(all_finite(sch.data(), 3), "convert_sch_to_xyz_",
                  "direction 1: finite input gave a non-finite sch");
    } else {
        check(sch.untouched() && xyz.untouched(), "convert_sch_to_xyz_", "unknown direction wrote");
    }
}

struct geo_in {
    double position[3], velocity[3], range, squint;
    int32_t side;
    ellipsoid_params e;
};

struct geo_out {
    double target[3], look, incidence;
};

// Either arbitrary values, or a realistic acquisition: a platform 1 km to
// 2,000 km above an Earth-sized ellipsoid, flying horizontally, a range
// between just above its height and the tangent distance, a squint below
// 80 degrees and a look side of +-1. Returns whether it is the latter.
bool make_geometry(input &in, geo_in &g) {
    if (in.fdp.ConsumeBool()) {
        in.reals(g.position, 3);
        in.reals(g.velocity, 3);
        g.range = in.real();
        g.squint = in.real();
        g.side = in.code();
        g.e = in.ellipsoid();
        return false;
    }
    FuzzedDataProvider &p = in.fdp;
    const double a = p.ConsumeFloatingPointInRange(6.0e6, 6.8e6);
    const double e2 = p.ConsumeFloatingPointInRange(0.0, 0.01);
    g.e = {a, e2};
    double llh[3] = {p.ConsumeFloatingPointInRange(-1.57, 1.57),
                     p.ConsumeFloatingPointInRange(-3.2, 3.2),
                     p.ConsumeFloatingPointInRange(1e3, 2e6)};
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    latlon_(&g.e, g.position, llh, &to_xyz);
    const double heading = p.ConsumeFloatingPointInRange(-3.2, 3.2);
    const double speed = p.ConsumeFloatingPointInRange(100.0, 8000.0);
    double enu[9];
    enubasis_(&llh[0], &llh[1], enu);
    const double v_enu[3] = {speed * std::sin(heading), speed * std::cos(heading), 0.0};
    matvec_(enu, v_enu, g.velocity);
    // Between 1.01 times the height and 0.99 times the tangent distance on
    // the smallest sphere the frame can have, (1 - e2) a.
    const double h = llh[2], rmin = (1.0 - e2) * a;
    const double tangent = std::sqrt((rmin + h) * (rmin + h) - rmin * rmin);
    g.range = p.ConsumeFloatingPointInRange(1.01 * h + 50.0, 0.99 * tangent);
    g.squint = p.ConsumeFloatingPointInRange(-1.4, 1.4);
    g.side = p.ConsumeBool() ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
    return true;
}

geo_out geolocate_checked(const geo_in &g, bool realistic) {
    guarded target(3), look(1), inc(1);
    const geo_in g0 = g;
    geolocate_(g.position, g.velocity, &g.range, &g.squint, &g.side, &g.e.semi_major_axis,
               &g.e.eccentricity_squared, target.data(), look.data(), inc.data());
    check(target.guards_intact() && look.guards_intact() && inc.guards_intact(), "geolocate_",
          "wrote outside its outputs");
    check(std::memcmp(&g0, &g, sizeof g) == 0, "geolocate_", "wrote into an input");
    check(same_bits(ellipsoid_.semi_major_axis, g.e.semi_major_axis) &&
              same_bits(ellipsoid_.eccentricity_squared, g.e.eccentricity_squared),
          "geolocate_", "ellipsoid_ does not hold the call's ellipsoid");
    ellipsoid_params last;
    geolocate_last_ellipsoid(&last);
    check(same_bits(last.semi_major_axis, g.e.semi_major_axis) &&
              same_bits(last.eccentricity_squared, g.e.eccentricity_squared),
          "geolocate_last_ellipsoid", "not the record's fields");
    geo_out o;
    std::memcpy(o.target, target.data(), sizeof o.target);
    o.look = look.data()[0];
    o.incidence = inc.data()[0];
    if (realistic)
        check(all_finite(o.target, 3) && std::isfinite(o.look) && std::isfinite(o.incidence),
              "geolocate_", "a realistic acquisition gave a non-finite output");
    // A NaN look angle leaves no way to place the target.
    if (std::isnan(o.look))
        check(std::isnan(o.target[0]) && std::isnan(o.target[1]) && std::isnan(o.target[2]) &&
                  std::isnan(o.incidence),
              "geolocate_", "NaN look angle with a non-NaN target or incidence");
    return o;
}

void fuzz_geolocate(input &in) {
    geo_in g{};
    const bool realistic = make_geometry(in, g);
    const geo_out o = geolocate_checked(g, realistic);
    guarded target(3), look(1), inc(1);
    const int32_t r =
        geolocate_wrapper(g.position, g.velocity, g.range, g.squint, g.side, g.e.semi_major_axis,
                          g.e.eccentricity_squared, target.data(), look.data(), inc.data());
    check(r == 1, "geolocate_wrapper", "returned other than 1");
    check(target.guards_intact() && look.guards_intact() && inc.guards_intact(),
          "geolocate_wrapper", "wrote outside its outputs");
    for (int i = 0; i < 3; ++i)
        check(same_value(target.data()[i], o.target[i]), "geolocate_wrapper",
              "target differs from geolocate_");
    check(same_value(look.data()[0], o.look) && same_value(inc.data()[0], o.incidence),
          "geolocate_wrapper", "angles differ from geolocate_");
}

// Strides for n samples of a given width: 0 (inputs only) or any small
// value, keeping output samples apart.
ptrdiff_t stride(input &in, std::size_t width, bool output, std::size_t n) {
    const auto w = static_cast<ptrdiff_t>(width);
    ptrdiff_t s = in.fdp.ConsumeIntegralInRange<ptrdiff_t>(-2 * w - 1, 2 * w + 1);
    if (output && n > 1 && s > -w && s < w)
        s = s < 0 ? -w : w;
    return s;
}

// A strided array of n samples of the given width, guarded around.
struct strided {
    guarded g;
    ptrdiff_t s;
    std::size_t width, n;
    static std::size_t span(ptrdiff_t s, std::size_t width, std::size_t n) {
        return n == 0 ? width : static_cast<std::size_t>(s < 0 ? -s : s) * (n - 1) + width;
    }
    strided(ptrdiff_t s_, std::size_t width_, std::size_t n_)
        : g(span(s_, width_, n_)), s(s_), width(width_), n(n_) {}
    // Pointer passed to the routine: sample 0 at the far end for s < 0.
    double *base() {
        return g.data() + (s < 0 ? static_cast<std::size_t>(-s) * (n == 0 ? 0 : n - 1) : 0);
    }
    double *at(std::size_t k) { return base() + static_cast<ptrdiff_t>(k) * s; }
    // Every element that is no sample's still holds the guard.
    bool only_samples_written() {
        std::vector<bool> mine(g.size(), false);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t c = 0; c < width; ++c)
                mine[static_cast<std::size_t>(at(k) - g.data()) + c] = true;
        for (std::size_t i = 0; i < g.size(); ++i)
            if (!mine[i] && !same_bits(g.data()[i], guard_value()))
                return false;
        return g.guards_intact();
    }
};

void fuzz_geolocate_batch(input &in) {
    const std::size_t n = in.fdp.ConsumeIntegralInRange<std::size_t>(0, 6);
    const ellipsoid_params e = in.ellipsoid();
    const ptrdiff_t sp = stride(in, 3, false, n), sv = stride(in, 3, false, n),
                    sr = stride(in, 1, false, n), ss = stride(in, 1, false, n),
                    sl = stride(in, 1, false, n);
    strided pos(sp, 3, n), vel(sv, 3, n), rng(sr, 1, n), sq(ss, 1, n);
    const std::size_t side_span = strided::span(sl, 1, n);
    std::vector<int32_t> sides(side_span, 0);
    int32_t *side_base =
        sides.data() + (sl < 0 && n > 0 ? static_cast<std::size_t>(-sl) * (n - 1) : 0);
    // Fill the samples; with stride 0 (or repeats) later values overwrite
    // earlier ones, and the per-sample reference reads the same places.
    for (std::size_t k = 0; k < n; ++k) {
        geo_in g{};
        const bool realistic = make_geometry(in, g);
        if (realistic)
            g.e = e; // the batch's ellipsoid: keep the platform, take its Earth
        std::memcpy(pos.at(k), g.position, sizeof g.position);
        std::memcpy(vel.at(k), g.velocity, sizeof g.velocity);
        *rng.at(k) = g.range;
        *sq.at(k) = g.squint;
        side_base[static_cast<ptrdiff_t>(k) * sl] = g.side;
    }
    const ptrdiff_t st = stride(in, 3, true, n), sa = stride(in, 1, true, n),
                    si = stride(in, 1, true, n);
    strided tgt(st, 3, n), look(sa, 1, n), inc(si, 1, n);
    const std::vector<double> pos0 = pos.g.buf, vel0 = vel.g.buf, rng0 = rng.g.buf, sq0 = sq.g.buf;
    const std::vector<int32_t> sides0 = sides;
    const ellipsoid_params sentinel = {-3.5, 42.0};
    ellipsoid_ = sentinel;
    geolocate_batch(n, pos.base(), sp, vel.base(), sv, rng.base(), sr, sq.base(), ss, side_base, sl,
                    &e, tgt.base(), st, look.base(), sa, inc.base(), si);
    check(tgt.only_samples_written() && look.only_samples_written() && inc.only_samples_written(),
          "geolocate_batch", "wrote outside its output samples");
    check(std::memcmp(pos.g.buf.data(), pos0.data(), 8 * pos0.size()) == 0 &&
              std::memcmp(vel.g.buf.data(), vel0.data(), 8 * vel0.size()) == 0 &&
              std::memcmp(rng.g.buf.data(), rng0.data(), 8 * rng0.size()) == 0 &&
              std::memcmp(sq.g.buf.data(), sq0.data(), 8 * sq0.size()) == 0 && sides == sides0,
          "geolocate_batch", "wrote into an input");
    const ellipsoid_params want = n == 0 ? sentinel : e;
    check(same_bits(ellipsoid_.semi_major_axis, want.semi_major_axis) &&
              same_bits(ellipsoid_.eccentricity_squared, want.eccentricity_squared),
          "geolocate_batch", "ellipsoid_ not as after the per-sample calls");
    for (std::size_t k = 0; k < n; ++k) {
        geo_in g{};
        std::memcpy(g.position, pos.at(k), sizeof g.position);
        std::memcpy(g.velocity, vel.at(k), sizeof g.velocity);
        g.range = *rng.at(k);
        g.squint = *sq.at(k);
        g.side = side_base[static_cast<ptrdiff_t>(k) * sl];
        g.e = e;
        const geo_out o = geolocate_checked(g, false);
        for (int c = 0; c < 3; ++c)
            check(same_value(tgt.at(k)[c], o.target[c]), "geolocate_batch",
                  "target differs from geolocate_");
        check(same_value(*look.at(k), o.look) && same_value(*inc.at(k), o.incidence),
              "geolocate_batch", "angles differ from geolocate_");
    }
}

void fuzz_latlon_batch(input &in) {
    const std::size_t n = in.fdp.ConsumeIntegralInRange<std::size_t>(0, 6);
    const ellipsoid_params e = in.ellipsoid();
    const int32_t dir = in.code();
    const bool forward = dir == 1;
    const ptrdiff_t s_in = stride(in, 3, false, n), s_out = stride(in, 3, true, n);
    // The input side is llh for direction 1, xyz otherwise.
    strided src(s_in, 3, n), dst(s_out, 3, n);
    for (std::size_t k = 0; k < n; ++k)
        in.reals(src.at(k), 3);
    const std::vector<double> src0 = src.g.buf;
    if (forward)
        latlon_batch(&e, n, dst.base(), s_out, src.base(), s_in, dir);
    else
        latlon_batch(&e, n, src.base(), s_in, dst.base(), s_out, dir);
    check(std::memcmp(src.g.buf.data(), src0.data(), 8 * src0.size()) == 0, "latlon_batch",
          "wrote into its input");
    if (dir != 1 && dir != 2) {
        check(dst.g.untouched(), "latlon_batch", "unknown direction wrote");
        return;
    }
    check(dst.only_samples_written(), "latlon_batch", "wrote outside its output samples");
    for (std::size_t k = 0; k < n; ++k) {
        double in3[3], out3[3];
        std::memcpy(in3, src.at(k), sizeof in3);
        if (forward)
            latlon_(&e, out3, in3, &dir);
        else
            latlon_(&e, in3, out3, &dir);
        for (int c = 0; c < 3; ++c)
            check(same_value(dst.at(k)[c], out3[c]), "latlon_batch", "differs from latlon_");
    }
}

// ---- Range-Doppler routines -------------------------------------------------

// State vectors as a caller passes them, with copies to prove them unwritten.
struct orbit_in {
    std::vector<double> t, p, v;
    bool realistic = false; // a circular orbit generated below
    double radius = 0.0;    // its radius
    std::size_t n() const { return t.size(); }
    // No pointer passed may be null, n = 0 included.
    const double *times() const { return t.empty() ? none : t.data(); }
    const double *pos() const { return p.empty() ? none : p.data(); }
    const double *vel() const { return v.empty() ? none : v.data(); }
    static constexpr double none[3] = {0.0, 0.0, 0.0};
};

// An Earth-sized circular orbit seen from the rotating Earth: radius a +
// 300 to 900 km, any inclination, node and phase, vectors 1 to 30 s apart,
// 8 to 14 of them, the epoch anywhere within +-1e5 s. Position and velocity
// are exact closed forms (inertial circle rotated by the Earth's angle), so
// the 8-point interpolation of them is within millimetres.
constexpr double earth_rotation = 7.292115e-5; // rad/s
constexpr double gm_earth = 3.986004418e14;    // m^3/s^2

struct circle {
    double r, w, inc, node, phase;
    void state(double t, double *p, double *v) const {
        const double u = phase + w * t;
        const double xo = r * std::cos(u), yo = r * std::sin(u);
        const double vxo = -r * w * std::sin(u), vyo = r * w * std::cos(u);
        const double ci = std::cos(inc), si = std::sin(inc), cn = std::cos(node),
                     sn = std::sin(node);
        // Inertial: rotate the orbital plane by the inclination, then the node.
        const double pi[3] = {cn * xo - sn * ci * yo, sn * xo + cn * ci * yo, si * yo};
        const double vi[3] = {cn * vxo - sn * ci * vyo, sn * vxo + cn * ci * vyo, si * vyo};
        const double th = earth_rotation * t, c = std::cos(th), s = std::sin(th);
        // ECEF = Rz(-th) inertial; Earth-fixed velocity subtracts w x r.
        p[0] = c * pi[0] + s * pi[1];
        p[1] = -s * pi[0] + c * pi[1];
        p[2] = pi[2];
        const double ve[3] = {vi[0] + earth_rotation * pi[1], vi[1] - earth_rotation * pi[0],
                              vi[2]};
        v[0] = c * ve[0] + s * ve[1];
        v[1] = -s * ve[0] + c * ve[1];
        v[2] = ve[2];
    }
};

circle make_circle(FuzzedDataProvider &p) {
    circle c;
    c.r = GEOLOCATE_WGS84_A + p.ConsumeFloatingPointInRange(300e3, 900e3);
    c.w = std::sqrt(gm_earth / (c.r * c.r * c.r));
    c.inc = p.ConsumeFloatingPointInRange(0.0, 3.14159);
    c.node = p.ConsumeFloatingPointInRange(-3.2, 3.2);
    c.phase = p.ConsumeFloatingPointInRange(-3.2, 3.2);
    return c;
}

// Either the circular orbit (returned in c) or arbitrary vectors: any count
// from 0 to 12 (below, at and above GEOLOCATE_ORBIT_MIN_POINTS and
// GEOLOCATE_ORBIT_POINTS), times sorted, unsorted, with duplicates or NaN,
// positions and velocities any doubles.
orbit_in make_orbit(input &in, circle &c) {
    orbit_in o;
    FuzzedDataProvider &p = in.fdp;
    if (p.ConsumeBool()) {
        c = make_circle(p);
        const std::size_t n = p.ConsumeIntegralInRange<std::size_t>(GEOLOCATE_ORBIT_POINTS, 14);
        const double dt = p.ConsumeFloatingPointInRange(1.0, 30.0);
        const double t0 = p.ConsumeFloatingPointInRange(-1e5, 1e5);
        o.t.resize(n);
        o.p.resize(3 * n);
        o.v.resize(3 * n);
        for (std::size_t k = 0; k < n; ++k) {
            o.t[k] = t0 + static_cast<double>(k) * dt;
            c.state(o.t[k], &o.p[3 * k], &o.v[3 * k]);
        }
        o.realistic = true;
        o.radius = c.r;
        return o;
    }
    const std::size_t n = p.ConsumeIntegralInRange<std::size_t>(0, 12);
    o.t.resize(n);
    o.p.resize(3 * n);
    o.v.resize(3 * n);
    const uint8_t mode = p.ConsumeIntegral<uint8_t>() % 3;
    double t = in.real();
    for (std::size_t k = 0; k < n; ++k) {
        if (mode == 0) // any values
            o.t[k] = in.real();
        else { // increasing by fuzzed steps (0 gives a duplicate)
            o.t[k] = t;
            t = t + (mode == 1 ? std::fabs(in.real())
                               : static_cast<double>(p.ConsumeIntegral<uint8_t>() % 4));
        }
    }
    in.reals(o.p.data(), 3 * n);
    in.reals(o.v.data(), 3 * n);
    return o;
}

// What orbit_check must say, from the header's words alone.
int32_t orbit_status(const orbit_in &o) {
    if (o.n() < GEOLOCATE_ORBIT_MIN_POINTS)
        return GEOLOCATE_ORBIT_TOO_FEW_VECTORS;
    for (std::size_t k = 0; k < o.n(); ++k)
        if (!std::isfinite(o.t[k]) || (k > 0 && !(o.t[k] > o.t[k - 1])))
            return GEOLOCATE_ORBIT_BAD_TIMES;
    return GEOLOCATE_ORBIT_OK;
}

// A time for the orbit: inside its span (a node, an end, or between), or
// any double.
double orbit_time(input &in, const orbit_in &o, bool inside = false) {
    FuzzedDataProvider &p = in.fdp;
    if (o.n() == 0 || (!inside && p.ConsumeBool()))
        return in.real();
    const double lo = o.t.front(), hi = o.t.back();
    switch (p.ConsumeIntegral<uint8_t>() % 3) {
    case 0:
        return o.t[p.ConsumeIntegralInRange<std::size_t>(0, o.n() - 1)];
    case 1:
        return p.ConsumeBool() ? lo : hi;
    default: {
        const double f = p.ConsumeProbability<double>();
        const double t = lo + f * (hi - lo);
        return std::isfinite(t) ? std::fmin(std::fmax(t, lo), hi) : lo;
    }
    }
}

// Bitwise equality of two arrays of doubles (NaNs included).
bool same_array(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), 8 * a.size()) == 0);
}

bool orbit_unchanged(const orbit_in &o, const orbit_in &o0) {
    return same_array(o.t, o0.t) && same_array(o.p, o0.p) && same_array(o.v, o0.v);
}

bool finite_vectors(const orbit_in &o) {
    return all_finite(o.p.data(), o.p.size()) && all_finite(o.v.data(), o.v.size());
}

void fuzz_orbit_interpolate(input &in) {
    circle c{};
    const orbit_in o = make_orbit(in, c);
    const orbit_in o0 = o;
    const double time = orbit_time(in, o);
    guarded pos(3), vel(3);
    const int32_t st = geolocate_orbit_interpolate(o.n(), o.times(), o.pos(), o.vel(), time,
                                                   pos.data(), vel.data());
    const char *name = "geolocate_orbit_interpolate";
    check(pos.guards_intact() && vel.guards_intact(), name, "wrote outside its triples");
    check(orbit_unchanged(o, o0), name, "wrote into the state vectors");
    int32_t want = orbit_status(o);
    if (want == GEOLOCATE_ORBIT_OK && !(time >= o.t.front() && time <= o.t.back()))
        want = GEOLOCATE_ORBIT_OUTSIDE_SPAN;
    check(st == want, name, "status not the header's for these times");
    if (st != GEOLOCATE_ORBIT_OK) {
        check(pos.untouched() && vel.untouched(), name, "an error status wrote");
        return;
    }
    // At a vector's own time the result is that vector (as a value: the
    // sum starts from +0, so a -0 component comes back +0).
    if (finite_vectors(o))
        for (std::size_t k = 0; k < o.n(); ++k)
            if (same_bits(o.t[k], time))
                for (std::size_t i = 0; i < 3; ++i)
                    check(pos.data()[i] == o.p[3 * k + i] && vel.data()[i] == o.v[3 * k + i], name,
                          "not the state vector at its own time");
    if (o.realistic) {
        check(all_finite(pos.data(), 3) && all_finite(vel.data(), 3), name,
              "a circular orbit gave a non-finite state");
        // Independent: the closed form at that time, within 1 m and 1 mm/s
        // (the 8-point interpolation of a circle sampled at most 30 s apart
        // is far closer: about 1e-3 m).
        double p[3], v[3];
        c.state(time, p, v);
        for (int i = 0; i < 3; ++i)
            check(std::fabs(pos.data()[i] - p[i]) <= 1.0 && std::fabs(vel.data()[i] - v[i]) <= 1e-3,
                  name, "a circular orbit interpolated more than 1 m or 1 mm/s off");
    }
}

// A pixel for geolocate_doppler_: a realistic one (a state of the circular
// orbit, a range from 1.15 times the height to 0.8 times the tangent
// distance, |f_D| <= 2 kHz at a wavelength of 3 to 25 cm, h_t from -100 m to
// 3 km, WGS84, a look side of +-1), or arbitrary values.
struct pixel {
    double position[3], velocity[3], range, doppler, wavelength, height;
    int32_t side;
    ellipsoid_params e;
};

bool make_pixel(input &in, pixel &px, const double *state_p = nullptr,
                const double *state_v = nullptr, bool arbitrary_allowed = true) {
    FuzzedDataProvider &p = in.fdp;
    if (arbitrary_allowed && p.ConsumeBool()) {
        in.reals(px.position, 3);
        in.reals(px.velocity, 3);
        px.range = in.real();
        px.doppler = in.real();
        px.wavelength = in.real();
        px.side = in.code();
        px.height = in.real();
        px.e = in.ellipsoid();
        return false;
    }
    if (state_p != nullptr) {
        std::memcpy(px.position, state_p, sizeof px.position);
        std::memcpy(px.velocity, state_v, sizeof px.velocity);
    } else {
        const circle c = make_circle(p);
        c.state(p.ConsumeFloatingPointInRange(-1e5, 1e5), px.position, px.velocity);
    }
    const double r = std::sqrt(px.position[0] * px.position[0] + px.position[1] * px.position[1] +
                               px.position[2] * px.position[2]);
    const double b = 6356752.314245179, h = r - GEOLOCATE_WGS84_A;
    const double tangent = std::sqrt(r * r - b * b);
    px.e = geolocate_wgs84;
    if (!(h > 100e3 && 1.15 * h < 0.8 * tangent && std::isfinite(tangent))) {
        // A state given that is no satellite's: arbitrary pixel values.
        px.range = in.real();
        px.doppler = in.real();
        px.wavelength = in.real();
        px.side = in.code();
        px.height = in.real();
        return false;
    }
    px.range = p.ConsumeFloatingPointInRange(1.15 * h, 0.8 * tangent);
    px.wavelength = p.ConsumeFloatingPointInRange(0.03, 0.25);
    px.doppler = p.ConsumeBool() ? 0.0 : p.ConsumeFloatingPointInRange(-2000.0, 2000.0);
    px.height = p.ConsumeFloatingPointInRange(-100.0, 3000.0);
    px.side = p.ConsumeBool() ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
    return true;
}

struct pixel_out {
    double target[3], look, incidence;
    int32_t iterations, status;
};

// The single call with every check that needs no other routine.
pixel_out doppler_checked(const pixel &px, bool realistic) {
    const char *name = "geolocate_doppler_";
    guarded tgt(3), look(1), inc(1);
    std::vector<int32_t> it(3, -7);
    const pixel px0 = px;
    const int32_t st =
        geolocate_doppler_(px.position, px.velocity, &px.range, &px.doppler, &px.wavelength,
                           &px.side, &px.e.semi_major_axis, &px.e.eccentricity_squared, &px.height,
                           tgt.data(), look.data(), inc.data(), &it[1]);
    check(tgt.guards_intact() && look.guards_intact() && inc.guards_intact() && it[0] == -7 &&
              it[2] == -7,
          name, "wrote outside its outputs");
    check(std::memcmp(&px0, &px, sizeof px) == 0, name, "wrote into an input");
    check(same_bits(ellipsoid_.semi_major_axis, px.e.semi_major_axis) &&
              same_bits(ellipsoid_.eccentricity_squared, px.e.eccentricity_squared),
          name, "ellipsoid_ does not hold the call's ellipsoid");
    check(st >= GEOLOCATE_HEIGHT_OK && st <= GEOLOCATE_HEIGHT_NOT_CONVERGED, name,
          "status not a GEOLOCATE_HEIGHT_ code");
    check(it[1] >= 0 && it[1] <= GEOLOCATE_HEIGHT_MAX_ITERATIONS, name,
          "iterations outside 0 ... the cap");
    pixel_out o;
    std::memcpy(o.target, tgt.data(), sizeof o.target);
    o.look = look.data()[0];
    o.incidence = inc.data()[0];
    o.iterations = it[1];
    o.status = st;
    if (st != GEOLOCATE_HEIGHT_OK) {
        check(std::isnan(o.target[0]) && std::isnan(o.target[1]) && std::isnan(o.target[2]) &&
                  std::isnan(o.look) && std::isnan(o.incidence),
              name, "an error status with a non-NaN output");
    } else {
        check(all_finite(o.target, 3) && std::isfinite(o.look) && std::isfinite(o.incidence), name,
              "status OK with a non-finite output");
    }
    if (st == GEOLOCATE_HEIGHT_OK &&
        (px.side != GEOLOCATE_LOOK_LEFT && px.side != GEOLOCATE_LOOK_RIGHT))
        fail(name, "a look side other than +-1 accepted");
    if (realistic) {
        check(st == GEOLOCATE_HEIGHT_OK, name, "a realistic pixel failed");
        // Independent: the point at the range and height asked for, 1e-6 m
        // (stated: 33 nm and 6.3 um).
        double xyz[3];
        const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
        latlon_(&px.e, xyz, o.target, &to_xyz);
        const double d[3] = {xyz[0] - px.position[0], xyz[1] - px.position[1],
                             xyz[2] - px.position[2]};
        const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        check(std::fabs(dist - px.range) <= 1e-6, name, "a realistic pixel off its slant range");
        check(std::fabs(o.target[2] - px.height) <= 1e-5, name,
              "a realistic pixel off its terrain height");
        const double vd = px.velocity[0] * d[0] + px.velocity[1] * d[1] + px.velocity[2] * d[2];
        const double fd = 2.0 * vd / (px.wavelength * dist);
        check(std::fabs(fd - px.doppler) <= 1e-3, name, "a realistic pixel off its Doppler");
    }
    return o;
}

bool same_pixel(const pixel_out &a, const double *tgt, double look, double inc, int32_t it,
                int32_t st) {
    return same_value(a.target[0], tgt[0]) && same_value(a.target[1], tgt[1]) &&
           same_value(a.target[2], tgt[2]) && same_value(a.look, look) &&
           same_value(a.incidence, inc) && a.iterations == it && a.status == st;
}

void fuzz_doppler(input &in) {
    pixel px{};
    const bool realistic = make_pixel(in, px);
    const pixel_out o = doppler_checked(px, realistic);
    guarded tgt(3), look(1), inc(1);
    int32_t it = -7;
    const int32_t st =
        geolocate_doppler_wrapper(px.position, px.velocity, px.range, px.doppler, px.wavelength,
                                  px.side, px.e.semi_major_axis, px.e.eccentricity_squared,
                                  px.height, tgt.data(), look.data(), inc.data(), &it);
    check(tgt.guards_intact() && look.guards_intact() && inc.guards_intact(),
          "geolocate_doppler_wrapper", "wrote outside its outputs");
    check(same_pixel(o, tgt.data(), look.data()[0], inc.data()[0], it, st),
          "geolocate_doppler_wrapper", "differs from geolocate_doppler_");
}

// An int32_t output array of n samples at a stride, guarded.
struct strided_int {
    std::vector<int32_t> buf;
    ptrdiff_t s;
    std::size_t n;
    static constexpr int32_t guard = 0x5eed5eed;
    static constexpr std::size_t pad = 4;
    strided_int(ptrdiff_t s_, std::size_t n_)
        : buf(strided::span(s_, 1, n_) + 2 * pad, guard), s(s_), n(n_) {}
    int32_t *base() {
        return buf.data() + pad + (s < 0 ? static_cast<std::size_t>(-s) * (n == 0 ? 0 : n - 1) : 0);
    }
    int32_t *at(std::size_t k) { return base() + static_cast<ptrdiff_t>(k) * s; }
    bool only_samples_written() {
        std::vector<bool> mine(buf.size(), false);
        for (std::size_t k = 0; k < n; ++k)
            mine[static_cast<std::size_t>(at(k) - buf.data())] = true;
        for (std::size_t i = 0; i < buf.size(); ++i)
            if (!mine[i] && buf[i] != guard)
                return false;
        return true;
    }
    bool untouched() const {
        for (int32_t v : buf)
            if (v != guard)
                return false;
        return true;
    }
};

void fuzz_doppler_batch(input &in) {
    const char *name = "geolocate_doppler_batch";
    const std::size_t n = in.fdp.ConsumeIntegralInRange<std::size_t>(0, 6);
    const bool wgs = in.fdp.ConsumeBool();
    const ellipsoid_params e = wgs ? geolocate_wgs84 : in.ellipsoid();
    ptrdiff_t s_in[7];
    const std::size_t widths[7] = {3, 3, 1, 1, 1, 1, 1};
    for (int i = 0; i < 7; ++i)
        s_in[i] = stride(in, widths[i], false, n);
    strided pos(s_in[0], 3, n), vel(s_in[1], 3, n), rng(s_in[2], 1, n), fd(s_in[3], 1, n),
        wl(s_in[4], 1, n), ht(s_in[6], 1, n);
    strided_int side(s_in[5], n);
    for (std::size_t k = 0; k < n; ++k) {
        pixel px{};
        // Sometimes the previous sample's platform, to use the shared setup.
        const bool reuse = k > 0 && in.fdp.ConsumeBool();
        if (reuse)
            make_pixel(in, px, pos.at(k - 1), vel.at(k - 1));
        else
            make_pixel(in, px);
        std::memcpy(pos.at(k), px.position, sizeof px.position);
        std::memcpy(vel.at(k), px.velocity, sizeof px.velocity);
        *rng.at(k) = px.range;
        *fd.at(k) = px.doppler;
        *wl.at(k) = px.wavelength;
        *side.at(k) = px.side;
        *ht.at(k) = px.height;
    }
    ptrdiff_t s_out[5];
    const std::size_t w_out[5] = {3, 1, 1, 1, 1};
    for (int i = 0; i < 5; ++i)
        s_out[i] = stride(in, w_out[i], true, n);
    strided tgt(s_out[0], 3, n), look(s_out[1], 1, n), inc(s_out[2], 1, n);
    strided_int it(s_out[3], n), st(s_out[4], n);
    const std::vector<double> pos0 = pos.g.buf, vel0 = vel.g.buf, rng0 = rng.g.buf, fd0 = fd.g.buf,
                              wl0 = wl.g.buf, ht0 = ht.g.buf;
    const std::vector<int32_t> side0 = side.buf;
    const ellipsoid_params sentinel = {-3.5, 42.0};
    ellipsoid_ = sentinel;
    const std::size_t failed = geolocate_doppler_batch(
        n, pos.base(), s_in[0], vel.base(), s_in[1], rng.base(), s_in[2], fd.base(), s_in[3],
        wl.base(), s_in[4], side.base(), s_in[5], ht.base(), s_in[6], &e, tgt.base(), s_out[0],
        look.base(), s_out[1], inc.base(), s_out[2], it.base(), s_out[3], st.base(), s_out[4]);
    check(tgt.only_samples_written() && look.only_samples_written() && inc.only_samples_written() &&
              it.only_samples_written() && st.only_samples_written(),
          name, "wrote outside its output samples");
    check(std::memcmp(pos.g.buf.data(), pos0.data(), 8 * pos0.size()) == 0 &&
              std::memcmp(vel.g.buf.data(), vel0.data(), 8 * vel0.size()) == 0 &&
              std::memcmp(rng.g.buf.data(), rng0.data(), 8 * rng0.size()) == 0 &&
              std::memcmp(fd.g.buf.data(), fd0.data(), 8 * fd0.size()) == 0 &&
              std::memcmp(wl.g.buf.data(), wl0.data(), 8 * wl0.size()) == 0 &&
              std::memcmp(ht.g.buf.data(), ht0.data(), 8 * ht0.size()) == 0 && side.buf == side0,
          name, "wrote into an input");
    const ellipsoid_params want = n == 0 ? sentinel : e;
    check(same_bits(ellipsoid_.semi_major_axis, want.semi_major_axis) &&
              same_bits(ellipsoid_.eccentricity_squared, want.eccentricity_squared),
          name, "ellipsoid_ not written once (or written for n = 0)");
    std::size_t want_failed = 0;
    for (std::size_t k = 0; k < n; ++k) {
        pixel px{};
        std::memcpy(px.position, pos.at(k), sizeof px.position);
        std::memcpy(px.velocity, vel.at(k), sizeof px.velocity);
        px.range = *rng.at(k);
        px.doppler = *fd.at(k);
        px.wavelength = *wl.at(k);
        px.side = *side.at(k);
        px.height = *ht.at(k);
        px.e = e;
        const pixel_out o = doppler_checked(px, false);
        check(same_pixel(o, tgt.at(k), *look.at(k), *inc.at(k), *it.at(k), *st.at(k)), name,
              "differs from geolocate_doppler_");
        if (o.status != GEOLOCATE_HEIGHT_OK)
            ++want_failed;
    }
    check(failed == want_failed, name, "return value not the count of failed samples");
}

// A ground point for the orbit: where the orbit's own interpolated state at
// a time in its span sees a realistic pixel (so that the time and range are
// known), or an arbitrary geodetic triple. Returns whether the former, with
// the time, range and Doppler it was made with.
struct ground {
    double llh[3], doppler, wavelength, time, range;
    bool known;
};

ground make_ground(input &in, const orbit_in &o, const ellipsoid_params &e) {
    ground g{};
    if (o.realistic && in.fdp.ConsumeBool()) {
        const double t = orbit_time(in, o, true);
        double p[3], v[3];
        if (geolocate_orbit_interpolate(o.n(), o.times(), o.pos(), o.vel(), t, p, v) ==
            GEOLOCATE_ORBIT_OK) {
            pixel px{};
            const bool satellite = make_pixel(in, px, p, v, false);
            pixel_out out{};
            const int32_t st =
                geolocate_doppler_(p, v, &px.range, &px.doppler, &px.wavelength, &px.side,
                                   &e.semi_major_axis, &e.eccentricity_squared, &px.height,
                                   out.target, &out.look, &out.incidence, &out.iterations);
            if (satellite && st == GEOLOCATE_HEIGHT_OK) {
                std::memcpy(g.llh, out.target, sizeof g.llh);
                g.doppler = px.doppler;
                g.wavelength = px.wavelength;
                g.time = t;
                g.range = px.range;
                g.known = true;
                return g;
            }
        }
    }
    in.reals(g.llh, 3);
    g.doppler = in.fdp.ConsumeBool() ? 0.0 : in.real();
    g.wavelength = in.real();
    return g;
}

struct radar_out {
    double time, range;
    int32_t iterations, status;
};

radar_out radar_checked(const orbit_in &o, const ellipsoid_params &e, const double *llh,
                        double doppler, double wavelength) {
    const char *name = "geolocate_radar_coordinates";
    const orbit_in o0 = o;
    double llh0[3];
    std::memcpy(llh0, llh, sizeof llh0);
    const ellipsoid_params sentinel = {-3.5, 42.0};
    ellipsoid_ = sentinel;
    guarded t(1), r(1);
    std::vector<int32_t> it(3, -7);
    const int32_t st = geolocate_radar_coordinates(o.n(), o.times(), o.pos(), o.vel(), &e, llh,
                                                   doppler, wavelength, t.data(), r.data(), &it[1]);
    check(t.guards_intact() && r.guards_intact() && it[0] == -7 && it[2] == -7, name,
          "wrote outside its outputs");
    check(orbit_unchanged(o, o0) && std::memcmp(llh, llh0, sizeof llh0) == 0, name,
          "wrote into an input");
    check(same_bits(ellipsoid_.semi_major_axis, sentinel.semi_major_axis) &&
              same_bits(ellipsoid_.eccentricity_squared, sentinel.eccentricity_squared),
          name, "wrote ellipsoid_");
    check(it[1] >= 0 && it[1] <= GEOLOCATE_RADAR_MAX_ITERATIONS, name,
          "iterations outside 0 ... the cap");
    const radar_out out = {t.data()[0], r.data()[0], it[1], st};
    if (orbit_status(o) != GEOLOCATE_ORBIT_OK)
        check(st == GEOLOCATE_RADAR_BAD_ORBIT, name, "an unusable orbit not refused");
    else
        check(st != GEOLOCATE_RADAR_BAD_ORBIT, name, "a usable orbit refused");
    if (st != GEOLOCATE_RADAR_BAD_ORBIT &&
        (!all_finite(llh, 3) || !std::isfinite(doppler) ||
         (doppler != 0.0 && !(wavelength > 0.0 && std::isfinite(wavelength)))))
        check(st == GEOLOCATE_RADAR_BAD_INPUT, name, "a non-finite input not refused");
    check(st >= GEOLOCATE_RADAR_OK && st <= GEOLOCATE_RADAR_BAD_INPUT, name,
          "status not a GEOLOCATE_RADAR_ code");
    if (st != GEOLOCATE_RADAR_OK) {
        check(std::isnan(out.time) && std::isnan(out.range), name,
              "an error status with a non-NaN output");
    } else {
        check(std::isfinite(out.time) && out.time >= o.t.front() && out.time <= o.t.back(), name,
              "status OK with a time outside the orbit's span");
        check(!std::isnan(out.range) && out.range >= 0.0, name,
              "status OK with a NaN or negative range");
    }
    return out;
}

void fuzz_radar_coordinates(input &in) {
    circle c{};
    const orbit_in o = make_orbit(in, c);
    const ellipsoid_params e = o.realistic ? geolocate_wgs84 : in.ellipsoid();
    const ground g = make_ground(in, o, e);
    const radar_out r = radar_checked(o, e, g.llh, g.doppler, g.wavelength);
    if (g.known) {
        // The round trip: stated 16 ps and 33 nm; checked to 1 ns and 1 um.
        check(r.status == GEOLOCATE_RADAR_OK, "geolocate_radar_coordinates",
              "a ground point the orbit sees (from geolocate_doppler_) not found");
        check(std::fabs(r.time - g.time) <= 1e-9, "geolocate_radar_coordinates",
              "round trip off in azimuth time by more than 1 ns");
        check(std::fabs(r.range - g.range) <= 1e-6, "geolocate_radar_coordinates",
              "round trip off in slant range by more than 1 um");
    }
}

void fuzz_radar_coordinates_batch(input &in) {
    const char *name = "geolocate_radar_coordinates_batch";
    circle c{};
    const orbit_in o = make_orbit(in, c);
    const orbit_in o0 = o;
    const ellipsoid_params e = o.realistic ? geolocate_wgs84 : in.ellipsoid();
    const std::size_t count = in.fdp.ConsumeIntegralInRange<std::size_t>(0, 5);
    const ptrdiff_t s_t = stride(in, 3, false, count), s_f = stride(in, 1, false, count);
    strided tgt(s_t, 3, count), fd(s_f, 1, count);
    double wavelength = 0.0;
    std::vector<ground> gs(count);
    for (std::size_t k = 0; k < count; ++k) {
        gs[k] = make_ground(in, o, e);
        std::memcpy(tgt.at(k), gs[k].llh, sizeof gs[k].llh);
        *fd.at(k) = gs[k].doppler;
    }
    // One wavelength for the batch: the first known point's, so that its
    // Doppler means what it was made with.
    bool any_known = false;
    for (std::size_t k = 0; k < count && !any_known; ++k)
        if (gs[k].known)
            wavelength = gs[k].wavelength, any_known = true;
    if (!any_known)
        wavelength = in.real();
    const ptrdiff_t s_a = stride(in, 1, true, count), s_r = stride(in, 1, true, count),
                    s_i = stride(in, 1, true, count), s_s = stride(in, 1, true, count);
    strided az(s_a, 1, count), rg(s_r, 1, count);
    strided_int it(s_i, count), st(s_s, count);
    const std::vector<double> tgt0 = tgt.g.buf, fd0 = fd.g.buf;
    const ellipsoid_params sentinel = {-3.5, 42.0};
    ellipsoid_ = sentinel;
    const std::size_t failed = geolocate_radar_coordinates_batch(
        o.n(), o.times(), o.pos(), o.vel(), &e, count, tgt.base(), s_t, fd.base(), s_f, wavelength,
        az.base(), s_a, rg.base(), s_r, it.base(), s_i, st.base(), s_s);
    check(az.only_samples_written() && rg.only_samples_written() && it.only_samples_written() &&
              st.only_samples_written(),
          name, "wrote outside its output samples");
    check(orbit_unchanged(o, o0) &&
              std::memcmp(tgt.g.buf.data(), tgt0.data(), 8 * tgt0.size()) == 0 &&
              std::memcmp(fd.g.buf.data(), fd0.data(), 8 * fd0.size()) == 0,
          name, "wrote into an input");
    check(same_bits(ellipsoid_.semi_major_axis, sentinel.semi_major_axis), name,
          "wrote ellipsoid_");
    std::size_t want_failed = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int32_t bs = *st.at(k);
        const double bt = *az.at(k), br = *rg.at(k);
        check(*it.at(k) >= 0 && *it.at(k) <= GEOLOCATE_RADAR_MAX_ITERATIONS, name,
              "iterations outside 0 ... the cap");
        if (bs != GEOLOCATE_RADAR_OK) {
            ++want_failed;
            check(std::isnan(bt) && std::isnan(br), name, "an error status with a non-NaN output");
        }
        const radar_out r = radar_checked(o, e, tgt.at(k), *fd.at(k), wavelength);
        // Statuses that do not depend on the start agree exactly: a bad
        // orbit, no bracket, and inputs refused before the search. A
        // non-finite range at the solution (also BAD_INPUT) depends on
        // where the start led: through non-finite vectors, or an
        // interpolation that overflows.
        double xyz[3];
        const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
        latlon_(&e, xyz, tgt.at(k), &to_xyz);
        const double fdk = *fd.at(k);
        const bool refused = !all_finite(xyz, 3) || !std::isfinite(fdk) ||
                             (fdk != 0.0 && !(wavelength > 0.0 && std::isfinite(wavelength)));
        const auto start_free = [&](int32_t s) {
            return s == GEOLOCATE_RADAR_BAD_ORBIT || s == GEOLOCATE_RADAR_OUTSIDE_SPAN ||
                   (s == GEOLOCATE_RADAR_BAD_INPUT && refused);
        };
        if (start_free(r.status) || start_free(bs))
            check(r.status == bs, name, "an input-decided status differs from the single call");
        // A later target may have overwritten this one (stride 0); only
        // a sample that still holds its own point is checked on its truth.
        const ground &g = gs[k];
        const bool own = g.known && std::memcmp(tgt.at(k), g.llh, sizeof g.llh) == 0 &&
                         same_bits(*fd.at(k), g.doppler) && same_bits(wavelength, g.wavelength);
        if (r.status == GEOLOCATE_RADAR_OK && bs == GEOLOCATE_RADAR_OK && own) {
            // Within the stated tolerance of the single call (16 ps, 33 nm
            // are the round trip's; 1 ns and 1 um checked), for a point the
            // orbit sees: elsewhere (a point through the Earth, or one that
            // every time sees at about the same Doppler, as the pole from an
            // equatorial orbit) F is flat and the time ill-conditioned.
            check(std::fabs(bt - r.time) <= 1e-9 && std::fabs(br - r.range) <= 1e-6, name,
                  "differs from geolocate_radar_coordinates beyond the tolerance");
        }
        if (own) {
            check(bs == GEOLOCATE_RADAR_OK, name, "a ground point the orbit sees not found");
            check(std::fabs(bt - g.time) <= 1e-9 && std::fabs(br - g.range) <= 1e-6, name,
                  "round trip off by more than 1 ns or 1 um");
        }
    }
    check(failed == want_failed, name, "return value not the count of failed targets");
}

// A 2-D array addressed as base[k * sl + l * ss] for k < lines, l <
// samples, with the base pointer placed so that every offset is inside.
struct grid {
    std::vector<double> buf;
    ptrdiff_t sl, ss, origin;
    grid(ptrdiff_t sl_, ptrdiff_t ss_, std::size_t lines, std::size_t samples)
        : sl(sl_), ss(ss_), origin(0) {
        ptrdiff_t lo = 0, hi = 0;
        const ptrdiff_t kl = lines == 0 ? 0 : static_cast<ptrdiff_t>(lines - 1),
                        ll = samples == 0 ? 0 : static_cast<ptrdiff_t>(samples - 1);
        for (ptrdiff_t a : {ptrdiff_t{0}, kl * sl})
            for (ptrdiff_t b : {ptrdiff_t{0}, ll * ss}) {
                lo = std::min(lo, a + b);
                hi = std::max(hi, a + b);
            }
        origin = -lo;
        buf.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
    }
    double *base() { return buf.data() + origin; }
    double &at(std::size_t k, std::size_t l) {
        return base()[static_cast<ptrdiff_t>(k) * sl + static_cast<ptrdiff_t>(l) * ss];
    }
};

void fuzz_doppler_image(input &in) {
    const char *name = "geolocate_doppler_image";
    FuzzedDataProvider &p = in.fdp;
    circle c{};
    const orbit_in o = make_orbit(in, c);
    const orbit_in o0 = o;
    const bool realistic = o.realistic && p.ConsumeBool();
    const ellipsoid_params e = realistic ? geolocate_wgs84 : in.ellipsoid();
    const std::size_t lines = p.ConsumeIntegralInRange<std::size_t>(0, 4),
                      samples = p.ConsumeIntegralInRange<std::size_t>(0, 4);
    const std::size_t first_line = p.ConsumeIntegralInRange<std::size_t>(0, 1000),
                      first_sample = p.ConsumeIntegralInRange<std::size_t>(0, 1000);
    // Line times: a list (NULL otherwise), times in the span or anything.
    const bool has_line_times = p.ConsumeBool(), has_ranges = p.ConsumeBool();
    std::vector<double> line_times(lines);
    for (auto &t : line_times)
        t = orbit_time(in, o, realistic);
    double first_line_time, line_interval;
    if (realistic) {
        const double span = o.t.back() - o.t.front();
        line_interval = span / 2000.0 * p.ConsumeProbability<double>();
        first_line_time = o.t.front() - static_cast<double>(first_line) * line_interval +
                          0.5 * span * p.ConsumeProbability<double>();
    } else {
        first_line_time = in.real();
        line_interval = in.real();
    }
    // Ranges: from a realistic satellite geometry (the orbit's height) or
    // anything.
    std::vector<double> ranges(samples);
    double first_range, range_spacing;
    const double h = o.radius - GEOLOCATE_WGS84_A;
    if (realistic) {
        for (auto &r : ranges)
            r = p.ConsumeFloatingPointInRange(1.15 * h, 2.0 * h);
        first_range = 1.15 * h;
        range_spacing = p.ConsumeFloatingPointInRange(0.0, 0.5 * h / 1004.0);
    } else {
        for (auto &r : ranges)
            r = in.real();
        first_range = in.real();
        range_spacing = in.real();
    }
    const auto small_stride = [&]() { return p.ConsumeIntegralInRange<ptrdiff_t>(-6, 6); };
    grid fd(small_stride(), small_stride(), lines, samples),
        ht(small_stride(), small_stride(), lines, samples);
    const double wavelength = realistic ? p.ConsumeFloatingPointInRange(0.03, 0.25) : in.real();
    for (std::size_t k = 0; k < lines; ++k)
        for (std::size_t l = 0; l < samples; ++l) {
            fd.at(k, l) =
                realistic ? (p.ConsumeBool() ? 0.0 : p.ConsumeFloatingPointInRange(-2000.0, 2000.0))
                          : in.real();
            ht.at(k, l) = realistic ? p.ConsumeFloatingPointInRange(-100.0, 3000.0) : in.real();
        }
    const int32_t side =
        realistic ? (p.ConsumeBool() ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT) : in.code();
    // Output lines apart by samples to samples + 2 elements, either way.
    const ptrdiff_t ls =
        static_cast<ptrdiff_t>(samples) + p.ConsumeIntegralInRange<ptrdiff_t>(0, 2);
    const ptrdiff_t out_stride = p.ConsumeBool() ? ls : -ls;
    const std::size_t out_span =
        lines == 0 ? 1 : static_cast<std::size_t>(ls) * (lines - 1) + samples + 1;
    guarded lat(out_span), lon(out_span), hgt(out_span), inc(out_span), look(out_span);
    strided_int st(1, out_span);
    const std::size_t origin =
        out_stride < 0 && lines > 0 ? static_cast<std::size_t>(ls) * (lines - 1) : 0;
    const std::vector<double> lt0 = line_times, rg0 = ranges, fd0 = fd.buf, ht0 = ht.buf;
    const ellipsoid_params sentinel = {-3.5, 42.0};
    ellipsoid_ = sentinel;
    const std::size_t failed = geolocate_doppler_image(
        o.n(), o.times(), o.pos(), o.vel(), first_line, lines,
        has_line_times ? line_times.data() : nullptr, first_line_time, line_interval, first_sample,
        samples, has_ranges ? ranges.data() : nullptr, first_range, range_spacing, fd.base(), fd.sl,
        fd.ss, wavelength, side, ht.base(), ht.sl, ht.ss, &e, lat.data() + origin,
        lon.data() + origin, hgt.data() + origin, inc.data() + origin, look.data() + origin,
        st.base() + origin, out_stride);
    check(orbit_unchanged(o, o0) && same_array(line_times, lt0) && same_array(ranges, rg0) &&
              same_array(fd.buf, fd0) && same_array(ht.buf, ht0),
          name, "wrote into an input");
    if (lines == 0 || samples == 0) {
        check(failed == 0, name, "an empty block returned non-zero");
        check(lat.untouched() && lon.untouched() && hgt.untouched() && inc.untouched() &&
                  look.untouched() && st.untouched(),
              name, "an empty block wrote");
        check(same_bits(ellipsoid_.semi_major_axis, sentinel.semi_major_axis), name,
              "an empty block wrote ellipsoid_");
        return;
    }
    check(same_bits(ellipsoid_.semi_major_axis, e.semi_major_axis) &&
              same_bits(ellipsoid_.eccentricity_squared, e.eccentricity_squared),
          name, "ellipsoid_ does not hold the call's ellipsoid");
    // Only the block's elements written.
    std::vector<bool> mine(out_span, false);
    for (std::size_t k = 0; k < lines; ++k)
        for (std::size_t l = 0; l < samples; ++l)
            mine[static_cast<std::size_t>(static_cast<ptrdiff_t>(origin) +
                                          static_cast<ptrdiff_t>(k) * out_stride +
                                          static_cast<ptrdiff_t>(l))] = true;
    for (std::size_t i = 0; i < out_span; ++i)
        if (!mine[i])
            check(same_bits(lat.data()[i], guard_value()) &&
                      same_bits(lon.data()[i], guard_value()) &&
                      same_bits(hgt.data()[i], guard_value()) &&
                      same_bits(inc.data()[i], guard_value()) &&
                      same_bits(look.data()[i], guard_value()) &&
                      st.buf[strided_int::pad + i] == strided_int::guard,
                  name, "wrote outside the block's elements");
    check(lat.guards_intact() && lon.guards_intact() && hgt.guards_intact() &&
              inc.guards_intact() && look.guards_intact(),
          name, "wrote outside its outputs");
    // Each pixel: geolocate_orbit_interpolate, then geolocate_doppler_.
    const int32_t orbit_st = orbit_status(o);
    std::size_t want_failed = 0;
    for (std::size_t k = 0; k < lines; ++k) {
        const double t =
            has_line_times ? line_times[k]
                           : first_line_time + static_cast<double>(first_line + k) * line_interval;
        double pp[3], vv[3];
        const int32_t ost =
            geolocate_orbit_interpolate(o.n(), o.times(), o.pos(), o.vel(), t, pp, vv);
        for (std::size_t l = 0; l < samples; ++l) {
            const std::size_t i = static_cast<std::size_t>(static_cast<ptrdiff_t>(origin) +
                                                           static_cast<ptrdiff_t>(k) * out_stride +
                                                           static_cast<ptrdiff_t>(l));
            const double got[5] = {lat.data()[i], lon.data()[i], hgt.data()[i], inc.data()[i],
                                   look.data()[i]};
            const int32_t gst = st.buf[strided_int::pad + i];
            if (gst != GEOLOCATE_HEIGHT_OK) {
                ++want_failed;
                for (double d : got)
                    check(std::isnan(d), name, "an error status with a non-NaN output");
            }
            if (orbit_st != GEOLOCATE_ORBIT_OK) {
                check(gst == GEOLOCATE_IMAGE_BAD_ORBIT, name, "an unusable orbit not refused");
                continue;
            }
            if (ost != GEOLOCATE_ORBIT_OK) {
                check(gst == GEOLOCATE_IMAGE_OUTSIDE_ORBIT, name,
                      "a line outside the orbit not refused");
                continue;
            }
            pixel px{};
            std::memcpy(px.position, pp, sizeof pp);
            std::memcpy(px.velocity, vv, sizeof vv);
            px.range = has_ranges
                           ? ranges[l]
                           : first_range + static_cast<double>(first_sample + l) * range_spacing;
            px.doppler = fd.at(k, l);
            px.wavelength = wavelength;
            px.side = side;
            px.height = ht.at(k, l);
            px.e = e;
            const pixel_out want = doppler_checked(px, realistic);
            const double tgt[3] = {got[0], got[1], got[2]};
            check(same_pixel(want, tgt, got[4], got[3], want.iterations, gst), name,
                  "a pixel differs from geolocate_orbit_interpolate + geolocate_doppler_");
        }
    }
    check(failed == want_failed, name, "return value not the count of failed pixels");
}

// ---- Terrain routines -------------------------------------------------------

// Guarded int32 outputs, as guarded is for doubles.
struct guarded_i32 {
    static constexpr std::size_t pad = 8;
    static constexpr int32_t guard = -0x2152411; // no status, no count of steps
    std::vector<int32_t> buf;
    explicit guarded_i32(std::size_t n) : buf(n + 2 * pad, guard) {}
    int32_t *data() { return buf.data() + pad; }
    bool guards_intact() const {
        for (std::size_t i = 0; i < pad; ++i)
            if (buf[i] != guard || buf[buf.size() - 1 - i] != guard)
                return false;
        return true;
    }
};
struct guarded_u8 {
    static constexpr std::size_t pad = 8;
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
    std::vector<double> h;
    geolocate_dem d{};
    bool flat = false;   // every node holds flat_h
    double flat_h = 0.0; // its height
    bool tame = false;   // finite spacings of ordinary size, heights |h| <= 1e4
};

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
        m.d.latitude_spacing = (north_up ? -pi : pi) / static_cast<double>(m.d.rows - 1);
        m.d.first_latitude = north_up ? pi / 2 : -pi / 2;
        // The columns span a little more than 2 pi: every longitude falls in.
        m.d.longitude_spacing = (west_first ? 1.0 : -1.0) * 6.3 / static_cast<double>(m.d.cols - 1);
        m.d.first_longitude = p.ConsumeFloatingPointInRange(-4.0, 4.0);
        m.d.row_stride = static_cast<ptrdiff_t>(m.d.cols);
        m.d.no_data = -32768.0;
        m.flat = want_flat || shape < 40;
        m.flat_h = p.ConsumeFloatingPointInRange(-100.0, 3000.0);
        m.h.assign(m.d.rows * m.d.cols, m.flat_h);
        if (!m.flat)
            for (double &h : m.h) {
                const uint8_t k = p.ConsumeIntegral<uint8_t>();
                h = k < 16 ? (k < 8 ? lim::quiet_NaN() : m.d.no_data)
                           : p.ConsumeFloatingPointInRange(-100.0, 3000.0);
            }
        m.d.heights = m.h.data();
        m.tame = true;
        return m;
    }
    const bool small = p.ConsumeIntegral<uint8_t>() < 16;
    m.d.rows = small ? p.ConsumeIntegralInRange<std::size_t>(0, 2)
                     : p.ConsumeIntegralInRange<std::size_t>(2, 6);
    m.d.cols = small ? p.ConsumeIntegralInRange<std::size_t>(0, 2)
                     : p.ConsumeIntegralInRange<std::size_t>(2, 6);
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
            return (p.ConsumeBool() ? 1.0 : -1.0) * p.ConsumeFloatingPointInRange(0.1, 3.0);
        }
    };
    m.d.latitude_spacing = spacing();
    m.d.longitude_spacing = spacing();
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
    m.d.row_stride = static_cast<ptrdiff_t>(m.d.cols + p.ConsumeIntegralInRange<std::size_t>(0, 3));
    m.d.no_data = p.ConsumeBool() ? -32768.0 : in.real();
    const bool wild = p.ConsumeIntegral<uint8_t>() < 64;
    // Exactly the elements the grid addresses: rows - 1 strides and a row.
    const std::size_t len =
        m.d.rows == 0 ? 0 : (m.d.rows - 1) * static_cast<std::size_t>(m.d.row_stride) + m.d.cols;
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
    m.d.heights = m.h.empty() ? orbit_in::none : m.h.data();
    const double sl = std::fabs(m.d.latitude_spacing), sc = std::fabs(m.d.longitude_spacing);
    m.tame = !wild && sl >= 1e-6 && sl <= 4.0 && sc >= 1e-6 && sc <= 4.0 &&
             std::fabs(m.d.first_latitude) <= 10.0 && std::fabs(m.d.first_longitude) <= 10.0;
    return m;
}

// The node's height as the header defines it, or NaN for a node holding none.
double node_height(const dem_in &m, std::size_t r, std::size_t c) {
    const double h = m.h[r * static_cast<std::size_t>(m.d.row_stride) + c];
    return std::isnan(h) || h == m.d.no_data ? lim::quiet_NaN() : h;
}

// A point for the DEM: a node, a cell's centre, an edge, a corner, just
// outside, or any doubles.
void dem_point_in(input &in, const dem_in &m, double &lat, double &lon, int &kind, std::size_t &r,
                  std::size_t &c) {
    FuzzedDataProvider &p = in.fdp;
    kind = m.d.rows >= 2 && m.d.cols >= 2 ? p.ConsumeIntegral<uint8_t>() % 5 : 4;
    r = kind < 4 ? p.ConsumeIntegralInRange<std::size_t>(0, m.d.rows - 2) : 0;
    c = kind < 4 ? p.ConsumeIntegralInRange<std::size_t>(0, m.d.cols - 2) : 0;
    double fr = 0.0, fc = 0.0;
    switch (kind) {
    case 0: // a node
        fr = static_cast<double>(r + p.ConsumeIntegralInRange<std::size_t>(0, 1));
        fc = static_cast<double>(c + p.ConsumeIntegralInRange<std::size_t>(0, 1));
        break;
    case 1: // inside a cell
        fr = static_cast<double>(r) + p.ConsumeFloatingPointInRange(0.25, 0.75);
        fc = static_cast<double>(c) + p.ConsumeFloatingPointInRange(0.25, 0.75);
        break;
    case 2: // on the grid's outer edge
        fr = p.ConsumeBool() ? 0.0 : static_cast<double>(m.d.rows - 1);
        fc = static_cast<double>(c) + p.ConsumeProbability<double>();
        break;
    case 3: // outside by a tenth of a cell
        fr = p.ConsumeBool() ? -0.1 : static_cast<double>(m.d.rows - 1) + 0.1;
        fc = static_cast<double>(c) + 0.5;
        break;
    default:
        lat = in.real();
        lon = in.real();
        return;
    }
    lat = m.d.first_latitude + fr * m.d.latitude_spacing;
    lon = m.d.first_longitude + fc * m.d.longitude_spacing +
          6.283185307179586 * static_cast<double>(p.ConsumeIntegralInRange(-1, 1));
}

// geolocate_dem_height with its guards; checks what needs no other call.
int32_t dem_height_checked(const dem_in &m, double lat, double lon, double &h) {
    const char *name = "geolocate_dem_height";
    guarded out(1);
    const std::vector<double> h0 = m.h;
    const geolocate_dem d0 = m.d;
    const int32_t st = geolocate_dem_height(&m.d, lat, lon, out.data());
    check(out.guards_intact(), name, "wrote outside its height");
    check(same_array(m.h, h0) && std::memcmp(&d0, &m.d, sizeof d0) == 0, name,
          "wrote into the DEM");
    check(st == GEOLOCATE_DEM_OK || st == GEOLOCATE_DEM_OUTSIDE || st == GEOLOCATE_DEM_NO_DATA,
          name, "status not a GEOLOCATE_DEM_ code");
    h = out.data()[0];
    if (st != GEOLOCATE_DEM_OK)
        check(std::isnan(h), name, "a failed look-up with a height other than NaN");
    if (m.d.rows < 2 || m.d.cols < 2)
        check(st == GEOLOCATE_DEM_OUTSIDE, name, "a grid of fewer than 2 rows or columns used");
    if (!std::isfinite(lat) || !std::isfinite(lon))
        check(st == GEOLOCATE_DEM_OUTSIDE, name, "a non-finite point not outside");
    return st;
}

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
        for (std::size_t i = 0; i < m.d.rows; ++i)
            for (std::size_t j = 0; j < m.d.cols; ++j) {
                const double v = node_height(m, i, j);
                if (!std::isnan(v))
                    lo = std::fmin(lo, v), hi = std::fmax(hi, v);
            }
        check(lo <= hi, name, "a height from a DEM without data");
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
    const double n00 = node_height(m, r, c), n01 = node_height(m, r, cc),
                 n10 = node_height(m, rr, c), n11 = node_height(m, rr, cc);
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
            double dl = (lon - m.d.first_longitude) / m.d.longitude_spacing;
            dl = dl - std::round((dl - static_cast<double>(c)) * std::fabs(m.d.longitude_spacing) /
                                 6.283185307179586) *
                          6.283185307179586 / std::fabs(m.d.longitude_spacing);
            const double v = dl - static_cast<double>(c);
            const double want = (1 - u) * ((1 - v) * n00 + v * n01) + u * ((1 - v) * n10 + v * n11);
            const double relief = std::fmax(std::fmax(std::fabs(n00), std::fabs(n01)),
                                            std::fmax(std::fabs(n10), std::fabs(n11)));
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
    std::vector<double> t, r;
    geolocate_radar_grid g{};
    bool realistic = false;
};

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
    const std::size_t stride =
        sk == 0
            ? 0
            : gi.g.samples + (sk == 1 ? 0 : 2 * p.ConsumeIntegralInRange<std::size_t>(0, 2) + 1);
    gi.g.slant_range_line_stride = static_cast<ptrdiff_t>(stride);
    const std::size_t len = gi.g.lines == 0 ? 0 : (gi.g.lines - 1) * stride + gi.g.samples;
    gi.r.resize(std::max<std::size_t>(len, 1), 0.0);
    if (gi.realistic) {
        const double b = 6356752.314245179, h = o.radius - GEOLOCATE_WGS84_A;
        const double lo = 1.15 * h, hi = 0.8 * std::sqrt(o.radius * o.radius - b * b);
        for (std::size_t k = 0; k < gi.g.lines; ++k) {
            double rho = p.ConsumeFloatingPointInRange(lo, 0.5 * (lo + hi));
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
    unsigned skip;
    layers_out(std::size_t n_, unsigned skip_)
        : n(n_), lat(n_), lon(n_), hgt(n_), inc(n_), loc(n_), look(n_), los(3 * n_), mask(n_),
          st(n_), it(n_), skip(skip_) {}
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

bool same_doubles(const double *a, const double *b, std::size_t n) {
    return n == 0 || std::memcmp(a, b, 8 * n) == 0;
}

void fuzz_terrain_layers(input &in) {
    const char *name = "geolocate_terrain_layers";
    FuzzedDataProvider &p = in.fdp;
    circle c{};
    const orbit_in o = make_orbit(in, c);
    const orbit_in o0 = o;
    const dem_in m = make_dem(in, o.realistic && p.ConsumeBool());
    const std::vector<double> h0 = m.h;
    const grid_in gi = make_grid(in, o);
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
            const double real[7] = {all.lat.data()[i],    all.lon.data()[i], all.hgt.data()[i],
                                    all.inc.data()[i],    all.loc.data()[i], all.look.data()[i],
                                    all.los.data()[3 * i]};
            check(st >= GEOLOCATE_TERRAIN_OK && st <= GEOLOCATE_TERRAIN_BAD_ORBIT, name,
                  "status not a GEOLOCATE_TERRAIN_ code");
            check(all.it.data()[i] >= 0, name, "negative iterations");
            check(all.mask.data()[i] <= 3, name, "mask bits other than layover and shadow");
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
            const int32_t dst = dem_height_checked(m, real[0], real[1], hd);
            check(dst == GEOLOCATE_DEM_OK, name, "a solved pixel where the DEM has no height");
            if (e.semi_major_axis == GEOLOCATE_WGS84_A && m.tame && o.realistic)
                check(std::fabs(hd - real[2]) <= 1e-3, name,
                      "a solved pixel's height more than 1 mm off the DEM");
        }
    check(failed == want_failed, name, "return value not the count of failed pixels");

    // Any split of the lines, with any layers left out, gives the same bits.
    std::size_t first = 0;
    while (first < lines || (lines == 0 && first == 0)) {
        const std::size_t count =
            lines == 0 ? 0 : p.ConsumeIntegralInRange<std::size_t>(1, lines - first);
        const unsigned skip = p.ConsumeIntegral<uint16_t>() & 1023u;
        const std::size_t pn = count * ns, off = first * ns;
        layers_out part(pn, skip);
        const geolocate_layers vp = part.view();
        const std::size_t pf = geolocate_terrain_layers(&ob, &e, &m.d, &gi.g, first, count, &vp);
        check(part.guards_intact(), name, "a part wrote outside its layers");
        std::size_t pw = 0;
        for (std::size_t i = 0; i < pn; ++i)
            pw += all.st.data()[off + i] != GEOLOCATE_TERRAIN_OK;
        check(pf == pw, name, "a part's count of failed pixels differs from the whole's");
        const struct {
            unsigned bit;
            guarded *a, *b;
            std::size_t w;
        } layer[7] = {{1, &all.lat, &part.lat, 1},  {2, &all.lon, &part.lon, 1},
                      {4, &all.hgt, &part.hgt, 1},  {8, &all.inc, &part.inc, 1},
                      {16, &all.loc, &part.loc, 1}, {32, &all.look, &part.look, 1},
                      {64, &all.los, &part.los, 3}};
        for (const auto &l : layer) {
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
            const double dist = std::sqrt((a_xyz[0] - w_xyz[0]) * (a_xyz[0] - w_xyz[0]) +
                                          (a_xyz[1] - w_xyz[1]) * (a_xyz[1] - w_xyz[1]) +
                                          (a_xyz[2] - w_xyz[2]) * (a_xyz[2] - w_xyz[2]));
            check(dist <= 1e-3 / std::sin(inc) + 1e-5, name,
                  "over a flat DEM, not the constant-height range-Doppler point");
            check(std::fabs(all.inc.data()[i] - inc) <= 1e-6 &&
                      std::fabs(all.look.data()[i] - look) <= 1e-6,
                  name, "over a flat DEM, the angles not the range-Doppler ones");
        }
    }
}

void fuzz_terrain_radar_coordinates(input &in) {
    const char *name = "geolocate_terrain_radar_coordinates";
    FuzzedDataProvider &p = in.fdp;
    circle c{};
    const orbit_in o = make_orbit(in, c);
    const orbit_in o0 = o;
    const geolocate_orbit ob{o.n(), o.times(), o.pos(), o.vel()};
    const std::size_t n = p.ConsumeIntegralInRange<std::size_t>(0, 12);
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
    std::vector<double> targets(std::max<std::size_t>(3 * n, 1), 0.0), t_of(n, lim::quiet_NaN()),
        r_of(n, lim::quiet_NaN());
    for (std::size_t i = 0; i < n; ++i) {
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
        const std::size_t rows_left = (n - first + row - 1) / row;
        const std::size_t take =
            std::min(n - first, row * p.ConsumeIntegralInRange<std::size_t>(1, rows_left));
        guarded at2(take), sr2(take);
        guarded_i32 st2(take);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input in(data, size);
    check(geolocate_version() == GEOLOCATE_VERSION, "geolocate_version", "not the header's");
    // One byte picks the routine: below 224 as byte % 14 (the routines
    // before the range-Doppler ones, so that their seeds keep their
    // meaning), from 224 on as (byte - 224) % 9: the six range-Doppler
    // routines, then the three terrain ones.
    const uint8_t pick = in.fdp.ConsumeIntegral<uint8_t>();
    if (pick >= 224) {
        switch ((pick - 224) % 9) {
        case 0:
            fuzz_orbit_interpolate(in);
            break;
        case 1:
            fuzz_doppler(in);
            break;
        case 2:
            fuzz_doppler_batch(in);
            break;
        case 3:
            fuzz_radar_coordinates(in);
            break;
        case 4:
            fuzz_radar_coordinates_batch(in);
            break;
        case 5:
            fuzz_doppler_image(in);
            break;
        case 6:
            fuzz_dem_height(in);
            break;
        case 7:
            fuzz_terrain_layers(in);
            break;
        default:
            fuzz_terrain_radar_coordinates(in);
            break;
        }
        return 0;
    }
    const int which = pick % 14;
    switch (which) {
    case 0:
    case 1:
    case 2:
    case 3:
        fuzz_vectors(in, which);
        break;
    case 4:
        fuzz_latlon(in);
        break;
    case 5:
    case 6:
    case 7:
        fuzz_radii(in, which - 5);
        break;
    case 8:
        fuzz_enubasis(in);
        break;
    case 9:
        fuzz_sch(in);
        break;
    case 10:
        fuzz_geolocate(in);
        break;
    case 11:
        fuzz_geolocate_batch(in);
        break;
    default:
        fuzz_latlon_batch(in);
        break;
    }
    return 0;
}
