// SPDX-License-Identifier: MIT
//
// The fuzz target's first area: vectors, geodetic conversions, radii, the
// ENU basis, the SCH frame, geolocate_ and its batches.
#include "fuzz_areas.hpp"

namespace fuzz {

namespace {

// Feeds fuzzed arguments to the library's vector, geodetic, radius, frame and geolocation routines
// and checks rules that need no stored reference output. geodesy picks one function per input; it
// draws its arguments from in, runs the routine and looks for stray writes and changed inputs
// where memory is involved. Finite results are demanded only for arguments in a range that
// promises them, while the batch functions compare each sample with the single-sample routine.
// Values are drawn in a fixed order, so adding or moving a draw changes what saved inputs mean.
void fuzz_vectors(input &in, int which) {
    double m[9], u[3], v[3], k1, k2;
    in.reals(m, 9);
    in.reals(u, 3);
    in.reals(v, 3);
    k1 = in.real();
    k2 = in.real();
    double m0[9], u0[3], v0[3];
    // These copies are compared by memcmp at the end. Comparing with == would fail on an untouched
    // NaN, which is a legal fuzzed input here.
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
        // With all factors at most 1e100, each product is at most 1e200 and the sum of two at most
        // 2e200, far from overflow.
        lincomb_(&k1, u, &k2, v, w.data());
        check(w.guards_intact(), "lincomb_", "wrote outside w");
        if (bounded(u, 3, 0.0, 1e100) && bounded(v, 3, 0.0, 1e100) && std::fabs(k1) <= 1e100 &&
            std::fabs(k2) <= 1e100)
            check(all_finite(w.data(), 3), "lincomb_", "finite inputs gave a non-finite w");
        // In place on u: allowed, and the same result.
        double uu[3];
        // u is both input and output here, so a routine that read a component after overwriting it
        // would give a different result.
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
        // Both matrices are stored by columns, so element (i, j) is at i + 3 * j: for i = 0 and j
        // = 1, b[3] must equal m[1]. A transpose only moves values, so the comparison can be exact
        // even for NaN.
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
        // Squares of 1e150 are 1e300 and three of them add up to 3e300, still below the largest
        // double of about 1.8e308.
        if (bounded(v, 3, 0.0, 1e150))
            check(std::isfinite(r) && r >= 0.0, "norm_", "finite v gave a non-finite length");
        // Larger components are held to a weaker rule: 1e200 overflows when squared, so an
        // infinite length is accepted, but NaN or a negative one is not.
        if (!std::isnan(v[0]) && !std::isnan(v[1]) && !std::isnan(v[2]))
            check(!std::isnan(r) && r >= 0.0, "norm_", "NaN or negative length");
        break;
    }
    }
    check(std::memcmp(m, m0, sizeof m) == 0 && std::memcmp(u, u0, sizeof u) == 0 &&
              std::memcmp(v, v0, sizeof v) == 0,
          "vector routine", "wrote into an input");
}

// Direction 1 turns llh into xyz and direction 2 does the reverse; with any other code the routine
// must write nothing. The fuzzed triple is copied only into the side that serves as input, so the
// other side keeps its initial content and a write to it can be seen.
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
        // Unlike the finiteness check, these limits apply whatever the ellipsoid and the point, as
        // long as the result is a number. The constants are the doubles nearest pi/2 and pi, so
        // the poles and the 180 degree meridian themselves pass.
        const double lat = llh.data()[0], lon = llh.data()[1];
        if (!std::isnan(lat))
            check(std::fabs(lat) <= 1.5707963267948966, "latlon_", "latitude beyond a pole");
        if (!std::isnan(lon))
            check(std::fabs(lon) <= 3.141592653589793, "latlon_", "longitude beyond pi");
    } else {
        check(xyz.untouched() && llh.untouched(), "latlon_", "unknown direction wrote");
    }
}

// Calls the routine for arguments outside the domain too, but asks nothing of the result then. The
// separate declarators are initialised from left to right, which fixes the order of the four
// draws. Note that rdir_ takes the heading before the latitude.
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
        // The columns are east, north and up in ECEF, so m[2] is the z component of east. East
        // runs parallel to the equator at any latitude, so this must be exactly zero and not
        // merely small.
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
        // The frame is written into a guarded buffer first, so that a write past its end shows.
        // The assertion stops the build if sch_frame no longer matches the 22 doubles that the
        // cast and the copy rely on.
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
            // For i = 0 and j = 1 this compares xyz_to_sch[3] with sch_to_xyz[1]. Equality to the
            // bit means one matrix is a copy of the other, not computed separately with its own
            // rounding.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    check(same_bits(f.xyz_to_sch[i + 3 * j], f.sch_to_xyz[j + 3 * i]),
                          "radar_to_xyz_", "xyz_to_sch is not the transpose");
        }
        // The caller may demand finite conversions only when this is true. A frame of raw doubles
        // returns false below, since arbitrary values need not form a rotation or a usable radius.
        return promised;
    }
    double raw[22];
    in.reals(raw, 22);
    std::memcpy(&f, raw, sizeof f);
    return false;
}

// The codes differ from those of latlon_: here 0 turns sch into xyz and 1 turns xyz into sch. As
// there, only the input side is filled, and an unknown code must leave both triples as they were.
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
    // Taken as bytes, so that a raw frame holding NaN still compares equal when the routine leaves
    // it alone.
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

// The arguments of one geolocate_ call. make_geometry sets every field on both of its paths.
struct geo_in {
    double position[3], velocity[3], range, squint;
    int32_t side;
    ellipsoid_params e;
};

// The results of one geolocate_ call, copied out of the guarded buffers so that they outlast them.
// target holds latitude, longitude and height, with the angles in radians.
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
    // A braced list is evaluated from left to right, so the draws come as latitude, longitude,
    // height. Latitude stops just short of the poles (pi/2 is about 1.5708), while longitude goes
    // a little beyond pi on both sides.
    double llh[3] = {p.ConsumeFloatingPointInRange(-1.57, 1.57),
                     p.ConsumeFloatingPointInRange(-3.2, 3.2),
                     p.ConsumeFloatingPointInRange(1e3, 2e6)};
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    latlon_(&g.e, g.position, llh, &to_xyz);
    const double heading = p.ConsumeFloatingPointInRange(-3.2, 3.2);
    const double speed = p.ConsumeFloatingPointInRange(100.0, 8000.0);
    double enu[9];
    enubasis_(&llh[0], &llh[1], enu);
    // East, north and up components: heading 0 gives (0, speed, 0), due north, and pi/2 gives due
    // east. The basis at the platform then turns this into an ECEF velocity.
    const double v_enu[3] = {speed * std::sin(heading), speed * std::cos(heading), 0.0};
    matvec_(enu, v_enu, g.velocity);
    // Between 1.01 times the height and 0.99 times the tangent distance on
    // the smallest sphere the frame can have, (1 - e2) a.
    const double h = llh[2], rmin = (1.0 - e2) * a;
    // Pythagoras on the right triangle of Earth's centre, tangent point and platform. For a =
    // 6.4e6, e2 = 0 and h = 7e5 it gives about 3.07e6, so the range is drawn between 707050 and
    // about 3.04e6.
    const double tangent = std::sqrt((rmin + h) * (rmin + h) - rmin * rmin);
    // The lower bound must not exceed the upper one, or FuzzedDataProvider aborts. It cannot here:
    // tangent / h is sqrt(1 + 2 rmin / h), at least 2.6 for the heights and radii drawn above.
    // Widening those ranges means checking this again.
    g.range = p.ConsumeFloatingPointInRange(1.01 * h + 50.0, 0.99 * tangent);
    g.squint = p.ConsumeFloatingPointInRange(-1.4, 1.4);
    g.side = p.ConsumeBool() ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
    return true;
}

// Runs geolocate_ once and applies the rules that hold for any input; realistic adds the demand
// for finite outputs. The single-sample and batch tests both use its result as their reference.
geo_out geolocate_checked(const geo_in &g, bool realistic) {
    guarded target(3), look(1), inc(1);
    const geo_in g0 = g;
    geolocate_(g.position, g.velocity, &g.range, &g.squint, &g.side, &g.e.semi_major_axis,
               &g.e.eccentricity_squared, target.data(), look.data(), inc.data());
    check(target.guards_intact() && look.guards_intact() && inc.guards_intact(), "geolocate_",
          "wrote outside its outputs");
    check(std::memcmp(&g0, &g, sizeof g) == 0, "geolocate_", "wrote into an input");
    // geolocate_ leaves the ellipsoid of its latest call in the global ellipsoid_. Both that
    // record and the function that reads it must give back the arguments to the bit, even when
    // these are NaN or out of domain.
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
    // Fresh buffers, so the wrapper cannot pass by leaving the values of the earlier call in
    // place.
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


void fuzz_geolocate_batch(input &in) {
    // Zero is included on purpose: an empty batch must write nothing and leave ellipsoid_ alone.
    const std::size_t n = in.fdp.ConsumeIntegralInRange<std::size_t>(0, 6);
    const ellipsoid_params e = in.ellipsoid();
    const ptrdiff_t sp = stride(in, 3, false, n), sv = stride(in, 3, false, n),
                    sr = stride(in, 1, false, n), ss = stride(in, 1, false, n),
                    sl = stride(in, 1, false, n);
    strided pos(sp, 3, n), vel(sv, 3, n), rng(sr, 1, n), sq(ss, 1, n);
    // strided holds doubles, so the int32_t look sides get their buffer and base pointer by hand.
    // With a negative stride, sample 0 lies at the far end: n = 4 and sl = -2 give an offset of 6,
    // and the samples sit at 6, 4, 2 and 0. The test for n > 0 keeps n - 1 from wrapping.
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
        // The cast keeps the product signed, so that a negative stride steps backwards from
        // side_base.
        side_base[static_cast<ptrdiff_t>(k) * sl] = g.side;
    }
    const ptrdiff_t st = stride(in, 3, true, n), sa = stride(in, 1, true, n),
                    si = stride(in, 1, true, n);
    strided tgt(st, 3, n), look(sa, 1, n), inc(si, 1, n);
    // The whole buffers are copied, not just the samples, so a write into the gaps between samples
    // is noticed as well.
    const std::vector<double> pos0 = pos.g.buf, vel0 = vel.g.buf, rng0 = rng.g.buf, sq0 = sq.g.buf;
    const std::vector<int32_t> sides0 = sides;
    // A recognisable value no sensible ellipsoid has, put in the global so that the check after
    // the call can tell whether the batch set it.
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
    // This has to come before the loop below, because geolocate_checked calls geolocate_ and so
    // overwrites ellipsoid_.
    const ellipsoid_params want = n == 0 ? sentinel : e;
    check(same_bits(ellipsoid_.semi_major_axis, want.semi_major_axis) &&
              same_bits(ellipsoid_.eccentricity_squared, want.eccentricity_squared),
          "geolocate_batch", "ellipsoid_ not as after the per-sample calls");
    // Each sample is read back through its stride and run alone with the batch's ellipsoid. Finite
    // outputs are not demanded, since a platform and range made for one ellipsoid need not suit
    // another.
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

// The xyz buffer comes before the llh buffer in the call whatever the direction, so src and dst
// trade places: for direction 1, dst is passed as xyz and src as llh. An unknown code takes the
// second form.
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
    // Returning here also keeps the loop below from comparing against out3, which latlon_ would
    // leave unset for an unknown direction.
    if (dir != 1 && dir != 2) {
        check(dst.g.untouched(), "latlon_batch", "unknown direction wrote");
        return;
    }
    check(dst.only_samples_written(), "latlon_batch", "wrote outside its output samples");
    // The reference conversion works on a copy of each sample, with its arguments swapped by
    // direction in the same way as in the batch call.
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
} // namespace

// The numbers are part of the input format, because the first byte of an input selects the
// routine; renumbering changes what saved inputs run. Routines 5 to 7 become 0 to 2 for
// fuzz_radii, and a number without its own case runs the latlon batch.
void geodesy(input &in, int which) {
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
}

} // namespace fuzz
