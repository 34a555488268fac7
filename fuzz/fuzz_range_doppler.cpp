// SPDX-License-Identifier: MIT
//
// The fuzz target's range-Doppler area: orbit interpolation, the Doppler
// routines, ground to pixel and the image.
#include "fuzz_areas.hpp"
#include "fuzz_orbits.hpp"

namespace fuzz {

namespace {

// Builds an orbit and a time, calls geolocate_orbit_interpolate once and judges the result three
// ways: the status against orbit_status plus the span test, the output at a vector's own time
// against that vector, and, for the circular orbit, the output against the closed form c.state. c
// is filled by make_orbit only for the circular orbit, so it may be used only when o.realistic is
// set.
void fuzz_orbit_interpolate(input &in) {
    circle c{};
    const orbit_in o = make_orbit(in, c);
    // A deep copy taken before the call. orbit_unchanged compares it bit for bit afterwards, so a
    // changed NaN payload or sign of zero counts as a write too.
    const orbit_in o0 = o;
    const double time = orbit_time(in, o);
    guarded pos(3), vel(3);
    const int32_t st = geolocate_orbit_interpolate(o.n(), o.times(), o.pos(), o.vel(), time,
                                                   pos.data(), vel.data());
    const char *name = "geolocate_orbit_interpolate";
    check(pos.guards_intact() && vel.guards_intact(), name, "wrote outside its triples");
    check(orbit_unchanged(o, o0), name, "wrote into the state vectors");
    // The order of refusals is part of what is checked: too few vectors first, then bad times, and
    // the span only for a usable orbit. front() and back() are therefore reached only with vectors
    // present. The span is closed at both ends, and the negated comparison makes a NaN time count
    // as outside.
    int32_t want = orbit_status(o);
    if (want == GEOLOCATE_ORBIT_OK && !(time >= o.t.front() && time <= o.t.back()))
        want = GEOLOCATE_ORBIT_OUTSIDE_SPAN;
    check(st == want, name, "status not the header's for these times");
    if (st != GEOLOCATE_ORBIT_OK) {
        // On any error status the guards inside the triples must still stand too, not just those
        // around them. From here on the status is OK, so the output may be read.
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
        // The closed form shares no code with the interpolation, so an error in the library cannot
        // cancel out here. It needs the same c that generated the vectors.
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

struct pixel_out {
    // The five outputs of one pixel with its iteration count and status, kept together so that the
    // wrapper, batch and image checks can compare against a single call with same_pixel. target
    // holds latitude, longitude and height, in that order.
    double target[3], look, incidence;
    int32_t iterations, status;
};

// The single call with every check that needs no other routine.
pixel_out doppler_checked(const pixel &px, bool realistic) {
    const char *name = "geolocate_doppler_";
    guarded tgt(3), look(1), inc(1);
    // The count goes to the middle of three integers and the outer two act as guards. The fill -7
    // lies outside the accepted range of 0 to the cap, so a call that leaves the count unwritten
    // fails the range check below.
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
    // geolocate_doppler_ leaves its ellipsoid in the global ellipsoid_. Callers that test what a
    // batch or image call did to that global must do so before they come here, because this call
    // overwrites it.
    check(same_bits(ellipsoid_.semi_major_axis, px.e.semi_major_axis) &&
              same_bits(ellipsoid_.eccentricity_squared, px.e.eccentricity_squared),
          name, "ellipsoid_ does not hold the call's ellipsoid");
    // The two comparisons stand for membership of the set of codes, which relies on
    // GEOLOCATE_HEIGHT_OK being the lowest and GEOLOCATE_HEIGHT_NOT_CONVERGED the highest of them.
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
        // Outputs are all or nothing: any error makes all five NaN and OK makes all five finite. A
        // partly filled pixel fails either way.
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
    // Only for geometry that make_pixel or the image's own ranges keep solvable. Arbitrary pixels
    // may fail for good reasons, so they get the checks above and no demand for success.
    if (realistic) {
        check(st == GEOLOCATE_HEIGHT_OK, name, "a realistic pixel failed");
        // Independent: the point at the range and height asked for, 1e-6 m
        // (stated: 33 nm and 6.3 um).
        double xyz[3];
        // The solved point is converted back to Earth-centred coordinates by latlon_ with the
        // pixel's own ellipsoid, so that distance and Doppler can be recomputed from plain
        // vectors.
        const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
        latlon_(&px.e, xyz, o.target, &to_xyz);
        const double d[3] = {xyz[0] - px.position[0], xyz[1] - px.position[1],
                             xyz[2] - px.position[2]};
        const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        check(std::fabs(dist - px.range) <= 1e-6, name, "a realistic pixel off its slant range");
        check(std::fabs(o.target[2] - px.height) <= 1e-5, name,
              "a realistic pixel off its terrain height");
        // Doppler from its definition, 2 (v . d) / (wavelength * distance), with d from the
        // satellite to the target, so it is positive when the velocity points towards the target.
        // For example, 50 m/s along the line of sight at a wavelength of 0.05 m gives 2 * 50 /
        // 0.05 = 2000 Hz, the edge of the realistic range.
        const double vd = px.velocity[0] * d[0] + px.velocity[1] * d[1] + px.velocity[2] * d[2];
        const double fd = 2.0 * vd / (px.wavelength * dist);
        check(std::fabs(fd - px.doppler) <= 1e-3, name, "a realistic pixel off its Doppler");
    }
    return o;
}

// Compares a stored single call with outputs found elsewhere, iterations and status included. The
// parameters take look before incidence, which matters to a caller whose arrays are in another
// order.
bool same_pixel(const pixel_out &a, const double *tgt, double look, double inc, int32_t it,
                int32_t st) {
    return same_value(a.target[0], tgt[0]) && same_value(a.target[1], tgt[1]) &&
           same_value(a.target[2], tgt[2]) && same_value(a.look, look) &&
           same_value(a.incidence, inc) && a.iterations == it && a.status == st;
}

// The by-reference routine runs first with all its checks and its result becomes the reference for
// the by-value wrapper. The wrapper then needs only a guard check and equality.
void fuzz_doppler(input &in) {
    pixel px{};
    const bool realistic = make_pixel(in, px);
    const pixel_out o = doppler_checked(px, realistic);
    guarded tgt(3), look(1), inc(1);
    // As the checked call returned a count of at least 0, a wrapper that does not write its count
    // leaves -7 here and fails the comparison.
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
    // The integer counterpart of strided, for look sides, iteration counts and statuses. Samples
    // and gaps all start as the guard value, so a write between samples shows as well as one
    // beyond the ends. The input use, for look sides, simply overwrites the samples before the
    // call.
    std::vector<int32_t> buf;
    ptrdiff_t s;
    std::size_t n;
    static constexpr int32_t guard = 0x5eed5eed;
    static constexpr std::size_t pad = 4;
    strided_int(ptrdiff_t s_, std::size_t n_)
        : buf(strided::span(s_, 1, n_) + 2 * pad, guard), s(s_), n(n_) {}
    int32_t *base() {
        // A negative stride walks down from the base, so the base is moved up by the whole walk.
        // With s = -2 and n = 3 it is at index 4 + 2 * 2 = 8 and the samples lie at 8, 6 and 4,
        // the last just above the padding. n = 0 is handled apart because n - 1 would wrap.
        return buf.data() + pad + (s < 0 ? static_cast<std::size_t>(-s) * (n == 0 ? 0 : n - 1) : 0);
    }
    int32_t *at(std::size_t k) { return base() + static_cast<ptrdiff_t>(k) * s; }
    bool only_samples_written() {
        // Marks the elements that belong to a sample, then demands the guard value in every other
        // one. Marking rather than counting copes with a stride of 0, where all samples share one
        // element. It does not prove that the samples themselves were written.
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

// Lays out each argument at its own stride, runs the batch once, then repeats every sample through
// doppler_checked and compares. The return value must equal the number of samples whose single
// call is not OK.
void fuzz_doppler_batch(input &in) {
    const char *name = "geolocate_doppler_batch";
    const std::size_t n = in.fdp.ConsumeIntegralInRange<std::size_t>(0, 6);
    const bool wgs = in.fdp.ConsumeBool();
    const ellipsoid_params e = wgs ? geolocate_wgs84 : in.ellipsoid();
    // The strides follow the order of the arguments: position, velocity, range, Doppler,
    // wavelength, side, height. Index 5 is therefore the integer side array and index 6 the
    // height.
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
        // Hands make_pixel the previous position and velocity, so that consecutive samples can
        // hold the same platform. If those were arbitrary and fit no satellite, make_pixel keeps
        // them and draws the rest arbitrarily. It may also ignore them and draw an arbitrary
        // pixel.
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
    // Strides for target, look, incidence, iterations and status. They are drawn with the output
    // flag set, unlike the input ones, since overlapping outputs could not be compared sample by
    // sample.
    ptrdiff_t s_out[5];
    const std::size_t w_out[5] = {3, 1, 1, 1, 1};
    for (int i = 0; i < 5; ++i)
        s_out[i] = stride(in, w_out[i], true, n);
    strided tgt(s_out[0], 3, n), look(s_out[1], 1, n), inc(s_out[2], 1, n);
    strided_int it(s_out[3], n), st(s_out[4], n);
    // The whole buffers are copied, guards and gaps included, so the comparison after the call
    // also catches writes between the input samples.
    const std::vector<double> pos0 = pos.g.buf, vel0 = vel.g.buf, rng0 = rng.g.buf, fd0 = fd.g.buf,
                              wl0 = wl.g.buf, ht0 = ht.g.buf;
    const std::vector<int32_t> side0 = side.buf;
    const ellipsoid_params sentinel = {-3.5, 42.0};
    // Puts known values into the global so that the call's effect on it can be seen: with samples
    // it must end up holding e, with n = 0 it must still hold the sentinel.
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
    // Has to come before the loop below. The single calls made there store the same ellipsoid, so
    // a batch that had not written it would go unnoticed afterwards.
    check(same_bits(ellipsoid_.semi_major_axis, want.semi_major_axis) &&
              same_bits(ellipsoid_.eccentricity_squared, want.eccentricity_squared),
          name, "ellipsoid_ not written once (or written for n = 0)");
    std::size_t want_failed = 0;
    for (std::size_t k = 0; k < n; ++k) {
        pixel px{};
        // The pixel is rebuilt from the buffers, not remembered from the filling loop. With an
        // input stride of 0, later samples overwrote earlier ones, and the buffers hold what the
        // batch really read.
        std::memcpy(px.position, pos.at(k), sizeof px.position);
        std::memcpy(px.velocity, vel.at(k), sizeof px.velocity);
        px.range = *rng.at(k);
        px.doppler = *fd.at(k);
        px.wavelength = *wl.at(k);
        px.side = *side.at(k);
        px.height = *ht.at(k);
        px.e = e;
        // Passes false because the loop did not keep which samples were realistic, and shared
        // elements can mix the values of several pixels. Agreement with the single call is what
        // matters here.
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
    // time and range carry meaning only when known is set; otherwise they stay 0 from the
    // initialisation in make_ground. doppler and wavelength are filled in both cases.
    double llh[3], doppler, wavelength, time, range;
    bool known;
};

// Runs the forward direction to get a ground point whose answer is known: interpolate the orbit at
// t, draw a pixel seen from that state, solve it with geolocate_doppler_. The inverse search must
// then return t and the range. If any step fails, it falls through to an arbitrary point with
// known = false.
ground make_ground(input &in, const orbit_in &o, const ellipsoid_params &e) {
    ground g{};
    if (o.realistic && in.fdp.ConsumeBool()) {
        const double t = orbit_time(in, o, true);
        double p[3], v[3];
        if (geolocate_orbit_interpolate(o.n(), o.times(), o.pos(), o.vel(), t, p, v) ==
            GEOLOCATE_ORBIT_OK) {
            pixel px{};
            // The last argument forbids the arbitrary branch, so the pixel keeps the interpolated
            // state. The result is still false when that state fails the altitude test, and such a
            // pixel is not used.
            const bool satellite = make_pixel(in, px, p, v, false);
            pixel_out out{};
            // Uses the caller's e, not px.e. Both callers pass WGS84 whenever the orbit is
            // realistic, which keeps the two equal on this path.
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
    // Zero Doppler is drawn on purpose half of the time: in that case radar_checked does not
    // require an arbitrary wavelength to be refused, so the search can still be reached.
    g.doppler = in.fdp.ConsumeBool() ? 0.0 : in.real();
    g.wavelength = in.real();
    return g;
}

struct radar_out {
    double time, range;
    int32_t iterations, status;
};

// One call of geolocate_radar_coordinates with the checks that hold for any input. The
// single-target routine uses it directly and the batch as its reference for each target.
radar_out radar_checked(const orbit_in &o, const ellipsoid_params &e, const double *llh,
                        double doppler, double wavelength) {
    const char *name = "geolocate_radar_coordinates";
    const orbit_in o0 = o;
    double llh0[3];
    std::memcpy(llh0, llh, sizeof llh0);
    // This routine takes its ellipsoid as an argument and must leave the global alone, the
    // opposite of geolocate_doppler_. The sentinel is set anew on each call because earlier single
    // calls may have changed the global.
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
    // BAD_ORBIT must appear exactly when orbit_status finds the vectors unusable, whatever the
    // target is. It thus takes precedence over BAD_INPUT, which is tested next.
    if (orbit_status(o) != GEOLOCATE_ORBIT_OK)
        check(st == GEOLOCATE_RADAR_BAD_ORBIT, name, "an unusable orbit not refused");
    else
        check(st != GEOLOCATE_RADAR_BAD_ORBIT, name, "a usable orbit refused");
    // Works in one direction only: these inputs must give BAD_INPUT, but that status may also
    // arise otherwise, for instance when the range at the solution is not finite. The wavelength
    // counts only for a non-zero Doppler.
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
        // The search may not extrapolate: a solution lies between the first and last vector, both
        // ends allowed. This is safe to read because an OK status has already implied a usable,
        // non-empty orbit.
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
    // The circular orbit is paired with WGS84, the ellipsoid for which make_pixel draws its
    // realistic heights and ranges. make_ground depends on this pairing.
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

// Compares the batch with single calls, but not bit for bit: its searches may start elsewhere, so
// times and ranges agree only within a tolerance. Statuses are compared exactly where they cannot
// depend on the start.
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
        // The ground points are kept in gs as well as in the strided buffer, because a later
        // target may land on the same elements. The comparison of the two decides further down
        // whether a sample still has a known answer.
        gs[k] = make_ground(in, o, e);
        std::memcpy(tgt.at(k), gs[k].llh, sizeof gs[k].llh);
        *fd.at(k) = gs[k].doppler;
    }
    // One wavelength for the batch: the first known point's, so that its
    // Doppler means what it was made with.
    bool any_known = false;
    // Stops at the first known point. Others made with a different wavelength lose their known
    // answer, since the same Doppler then describes another geometry.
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
    // Placed before the loop because radar_checked resets the global to the sentinel itself and
    // would hide a write by the batch.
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
        // Tests the converted coordinates rather than the geodetic triple: a finite latitude,
        // longitude and height can still overflow to a non-finite position, and that is refused
        // before the search as well.
        const bool refused = !all_finite(xyz, 3) || !std::isfinite(fdk) ||
                             (fdk != 0.0 && !(wavelength > 0.0 && std::isfinite(wavelength)));
        // True for statuses settled by the inputs alone. Testing both the single and the batch
        // status with it catches a mismatch whichever side reports the refusal.
        const auto start_free = [&](int32_t s) {
            return s == GEOLOCATE_RADAR_BAD_ORBIT || s == GEOLOCATE_RADAR_OUTSIDE_SPAN ||
                   (s == GEOLOCATE_RADAR_BAD_INPUT && refused);
        };
        if (start_free(r.status) || start_free(bs))
            check(r.status == bs, name, "an input-decided status differs from the single call");
        // A later target may have overwritten this one (stride 0); only
        // a sample that still holds its own point is checked on its truth.
        const ground &g = gs[k];
        // Three things must survive for the known answer to apply: the point, its Doppler and the
        // wavelength. The first two can be lost to a stride of 0, the last to the single
        // wavelength of the batch.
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
            // Checks against the time and range the point was made from, not against the other
            // routine, so an error shared by the single and batch forms is still caught.
            check(std::fabs(bt - g.time) <= 1e-9 && std::fabs(br - g.range) <= 1e-6, name,
                  "round trip off by more than 1 ns or 1 um");
        }
    }
    check(failed == want_failed, name, "return value not the count of failed targets");
}

// A 2-D array addressed as base[k * sl + l * ss] for k < lines, l <
// samples, with the base pointer placed so that every offset is inside.
struct grid {
    // Backs the image's Doppler and height inputs. Strides may be negative, zero or overlapping,
    // so several (k, l) can name one element and the last value stored there is the one that
    // counts.
    std::vector<double> buf;
    ptrdiff_t sl, ss, origin;
    grid(ptrdiff_t sl_, ptrdiff_t ss_, std::size_t lines, std::size_t samples)
        : sl(sl_), ss(ss_), origin(0) {
        // The offset k * sl + l * ss is linear in both indices, so its extremes lie at the four
        // corners. With sl = -3, ss = 2, 3 lines and 2 samples the corners are 0, 2, -6 and -4: lo
        // = -6, hi = 2, origin 6 and a buffer of 9 elements. Empty dimensions count as one, so the
        // buffer has at least one element.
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

// Runs the image routine on a small block, then rebuilds each pixel from
// geolocate_orbit_interpolate and doppler_checked. Line times and ranges each come either from a
// list or from a start and a spacing, in any combination.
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
    // Filled whether or not the list is passed, so the same input bytes are used in both cases and
    // the later draws do not shift.
    std::vector<double> line_times(lines);
    for (auto &t : line_times)
        t = orbit_time(in, o, realistic);
    double first_line_time, line_interval;
    if (realistic) {
        const double span = o.t.back() - o.t.front();
        // Keeps computed line times within the orbit. The start is moved back by first_line
        // intervals, so the block begins in the first half of the span; with at most 4 lines of at
        // most span / 2000 each, the last one is no more than 3 / 2000 of the span later.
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
    // Meaningful only for the circular orbit. For arbitrary vectors the radius is 0 and h is not
    // used.
    const double h = o.radius - GEOLOCATE_WGS84_A;
    if (realistic) {
        for (auto &r : ranges)
            r = p.ConsumeFloatingPointInRange(1.15 * h, 2.0 * h);
        first_range = 1.15 * h;
        // The highest sample index is 1000 + 3 = 1003, so the farthest computed range stays below
        // 1.15 h + 0.5 h = 1.65 h, inside the 2 h allowed for listed ranges.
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
    // Stride 1 over the whole span, so element i of the status lies at buf[pad + i] and shares its
    // index with the five layers of doubles.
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
    // With no lines or no samples there is nothing to fail: the call returns 0, leaves every
    // output alone and does not store its ellipsoid.
    if (lines == 0 || samples == 0) {
        check(failed == 0, name, "an empty block returned non-zero");
        check(lat.untouched() && lon.untouched() && hgt.untouched() && inc.untouched() &&
                  look.untouched() && st.untouched(),
              name, "an empty block wrote");
        check(same_bits(ellipsoid_.semi_major_axis, sentinel.semi_major_axis), name,
              "an empty block wrote ellipsoid_");
        return;
    }
    // Must precede the per-pixel comparison, whose calls to geolocate_doppler_ store the same
    // ellipsoid.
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
        // The comparison that follows is for equal values, so the time has to be formed in this
        // exact way: the absolute line index is summed as an integer and only then scaled. Adding
        // k intervals to the block's own start could round differently.
        const double t =
            has_line_times ? line_times[k]
                           : first_line_time + static_cast<double>(first_line + k) * line_interval;
        double pp[3], vv[3];
        // On an error pp and vv stay unwritten. Both error cases below skip to the next sample
        // before they are read.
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
            // got is ordered latitude, longitude, height, incidence, look, hence the swapped
            // indices 4 and 3. The image returns no iteration counts, so the reference count is
            // passed as its own match.
            check(same_pixel(want, tgt, got[4], got[3], want.iterations, gst), name,
                  "a pixel differs from geolocate_orbit_interpolate + geolocate_doppler_");
        }
    }
    check(failed == want_failed, name, "return value not the count of failed pixels");
}
} // namespace

// Maps the number chosen by the first input byte to a routine, in the order in which existing
// seeds refer to them. Reordering the cases would change what those seeds exercise. The caller
// passes 0 to 5, and 5 is the image through the default case.
void range_doppler(input &in, int routine) {
    switch (routine) {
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
    default:
        fuzz_doppler_image(in);
        break;
    }
}

} // namespace fuzz
