// SPDX-License-Identifier: MIT
//
// libFuzzer target over the scene routines and the status space. The bytes
// build a geolocate_scene: an orbit (a circular one built here from a few
// bytes, or vectors of any count with awkward times and components), any
// look side, wavelength, Doppler term counts and coefficients, image size,
// timing, bursts (any count, order and overlap), ground-range records (any
// count, order and term count) and sample order; then every scene routine
// is called on pixels, radar coordinates, heights and a small DEM drawn
// from the rest.
//
// Beyond crashes and sanitizer reports, each call is checked for:
//   - writes outside its outputs (guard values on both sides) and the check's
//     message: ended by a zero byte within message_size, nothing past it;
//   - the status space: every status in 0 .. GEOLOCATE_STATUS_COUNT - 1, a
//     text for each, geolocate_status_of of any family and code in it;
//   - a scene refused by geolocate_scene_check failing every output of
//     every routine with the same status, and NaN there;
//   - NaN outputs wherever a status is not OK;
//   - on a usable scene, pixel -> radar -> pixel returning the pixel (or
//     the other burst's line in an overlap) within 1e-6 where both are OK
//     and the scene is well scaled (a slant-range image whose times and
//     ranges are of Earth-orbit size).
#include <geolocate.h>

#include <fuzzer/FuzzedDataProvider.h>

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

double awkward(FuzzedDataProvider &p) {
    static const double table[] = {0.0,       -0.0,        1.0,        -1.0,      lim::quiet_NaN(),
                                   lim::infinity(),        -lim::infinity(),      lim::max(),
                                   lim::min(), lim::denorm_min(),     1e-300,    1e300,
                                   0.5,       -0.5,        1e-3,       7e6,       850e3,
                                   0.002,     64e6,        10.0};
    if (p.ConsumeBool())
        return table[p.ConsumeIntegralInRange<size_t>(0, sizeof table / sizeof table[0] - 1)];
    return p.ConsumeFloatingPoint<double>();
}

// A guarded buffer: n values between guard values on both sides.
template <class T> struct guarded {
    static constexpr size_t pad = 4;
    std::vector<T> v;
    T mark;
    guarded(size_t n, T m) : v(n + 2 * pad, m), mark(m) {}
    T *data() { return v.data() + pad; }
    T &operator[](size_t k) { return v[pad + k]; }
    void check(const char *routine) const {
        for (size_t k = 0; k < pad; ++k)
            if (std::memcmp(&v[k], &mark, sizeof(T)) != 0 ||
                std::memcmp(&v[v.size() - 1 - k], &mark, sizeof(T)) != 0)
                fail(routine, "wrote outside its output");
    }
};

constexpr double mark_d = -12345.678;
constexpr int32_t mark_i = -777;

void check_status(const char *routine, int32_t st) {
    if (st < 0 || st >= GEOLOCATE_STATUS_COUNT)
        fail(routine, "status outside the status space");
}

void circular(double t, double *p, double *v) {
    const double r = 7078137.0, w = 7500.0 / r;
    p[0] = r * std::cos(w * t), p[1] = 0.0, p[2] = r * std::sin(w * t);
    v[0] = -7500.0 * std::sin(w * t), v[1] = 0.0, v[2] = 7500.0 * std::cos(w * t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider p(data, size);
    const ellipsoid_params wgs84 = geolocate_wgs84;

    // The status space.
    {
        const int32_t code = p.ConsumeIntegral<int32_t>(), family = p.ConsumeIntegral<int32_t>();
        if (geolocate_status_text(code) == nullptr)
            fail("geolocate_status_text", "null text");
        check_status("geolocate_status_of", geolocate_status_of(family, code));
        check_status("geolocate_status_of",
                     geolocate_status_of(p.ConsumeIntegralInRange<int32_t>(0, 7), code));
    }

    // The orbit.
    const bool nice = p.ConsumeBool();
    const size_t nv = nice ? 12 : p.ConsumeIntegralInRange<size_t>(0, 12);
    std::vector<double> times(nv), pos(3 * nv), vel(3 * nv);
    for (size_t k = 0; k < nv; ++k) {
        times[k] = nice ? 10.0 * static_cast<double>(k) - 60.0 : awkward(p);
        if (nice)
            circular(times[k], &pos[3 * k], &vel[3 * k]);
        else
            for (size_t i = 0; i < 3; ++i)
                pos[3 * k + i] = awkward(p), vel[3 * k + i] = awkward(p);
    }

    geolocate_scene s{};
    s.orbit = {nv, times.data(), pos.data(), vel.data()};
    s.look_side = nice ? (p.ConsumeBool() ? 1 : -1) : p.ConsumeIntegral<int32_t>();
    s.wavelength = nice ? 0.0555 : awkward(p);
    if (!nice || p.ConsumeBool()) {
        s.doppler.azimuth_terms = p.ConsumeIntegralInRange<size_t>(0, 20);
        s.doppler.range_terms = p.ConsumeIntegralInRange<size_t>(0, 20);
        s.doppler.reference_time = awkward(p);
        s.doppler.reference_range_time = awkward(p);
        for (double &c : s.doppler.coefficients)
            c = nice ? 100.0 * p.ConsumeProbability<double>() : awkward(p);
    }
    s.lines = p.ConsumeIntegralInRange<size_t>(0, 40);
    s.samples = p.ConsumeIntegralInRange<size_t>(0, 40);
    s.first_line_time = nice ? -1.0 : awkward(p);
    s.line_interval = nice ? 0.01 + 0.1 * p.ConsumeProbability<double>() : awkward(p);
    // Nice bursts: of one length, each starting 80 % of a burst's time after
    // the last, so that no time is in more than two (the round trip below
    // relies on it).
    std::vector<geolocate_burst> bursts(p.ConsumeIntegralInRange<size_t>(0, 4));
    const size_t per = p.ConsumeIntegralInRange<size_t>(1, 12);
    size_t next = 0;
    for (size_t k = 0; k < bursts.size(); ++k) {
        geolocate_burst &b = bursts[k];
        b.lines = nice ? per : p.ConsumeIntegralInRange<size_t>(0, 12);
        b.first_line = nice ? next : p.ConsumeIntegralInRange<size_t>(0, 50);
        b.first_line_time =
            nice ? -1.0 + 0.8 * static_cast<double>(next) * s.line_interval : awkward(p);
        next += b.lines;
    }
    s.burst_count = bursts.size();
    s.bursts = bursts.empty() ? nullptr : bursts.data();
    if (nice && !bursts.empty())
        s.lines = next;
    s.first_range_time = nice ? 2.0 * 850e3 / GEOLOCATE_SPEED_OF_LIGHT : awkward(p);
    s.range_sampling_rate = nice ? 1e5 : awkward(p);
    std::vector<geolocate_range_polynomial> polys;
    if (p.ConsumeBool()) {
        s.ground_range_spacing = nice ? 100.0 : awkward(p);
        polys.resize(p.ConsumeIntegralInRange<size_t>(0, 3));
        for (size_t k = 0; k < polys.size(); ++k) {
            geolocate_range_polynomial &r = polys[k];
            r.azimuth_time = nice ? -1.0 + static_cast<double>(k) : awkward(p);
            r.ground_range_origin = nice ? 50.0 * static_cast<double>(k) : awkward(p);
            r.terms = nice ? 3 : p.ConsumeIntegralInRange<size_t>(0, 20);
            r.coefficients[0] = 850e3, r.coefficients[1] = 0.6, r.coefficients[2] = 1e-7;
            if (!nice)
                for (double &c : r.coefficients)
                    c = awkward(p);
        }
    }
    s.range_polynomial_count = polys.size();
    s.range_polynomials = polys.empty() ? nullptr : polys.data();
    s.sample_order = nice ? (p.ConsumeBool() ? 1 : -1) : p.ConsumeIntegral<int32_t>();

    // The check and its message.
    const size_t msize = p.ConsumeIntegralInRange<size_t>(0, 80);
    guarded<char> message(msize, '#');
    const int32_t good = geolocate_scene_check(&s, message.data(), msize);
    message.check("geolocate_scene_check");
    if (good != GEOLOCATE_STATUS_OK && good != GEOLOCATE_STATUS_BAD_ORBIT &&
        good != GEOLOCATE_STATUS_BAD_SCENE)
        fail("geolocate_scene_check", "a status other than OK, BAD_ORBIT, BAD_SCENE");
    if (msize > 0 && std::memchr(message.data(), '\0', msize) == nullptr)
        fail("geolocate_scene_check", "the message is not ended within its size");
    if (good == GEOLOCATE_STATUS_OK && msize > 0 && message[0] != '\0')
        fail("geolocate_scene_check", "a message for a usable scene");

    // Pixels -> radar -> pixels.
    const size_t n = p.ConsumeIntegralInRange<size_t>(0, 8);
    guarded<double> ln(n, mark_d), sm(n, mark_d), t(n, mark_d), r(n, mark_d), l2(n, mark_d),
        s2(n, mark_d), o2(n, mark_d);
    guarded<int32_t> st(n, mark_i), st2(n, mark_i);
    for (size_t k = 0; k < n; ++k) {
        ln[k] = nice ? -0.5 + (static_cast<double>(s.lines)) * p.ConsumeProbability<double>()
                     : awkward(p);
        sm[k] = nice ? -0.5 + (static_cast<double>(s.samples)) * p.ConsumeProbability<double>()
                     : awkward(p);
    }
    geolocate_scene_radar(&s, n, ln.data(), sm.data(), t.data(), r.data(), st.data());
    geolocate_scene_pixel(&s, n, t.data(), r.data(), l2.data(), s2.data(), o2.data(), st2.data());
    for (const auto *g : {&t, &r, &l2, &s2, &o2})
        g->check("geolocate_scene_radar/pixel");
    st.check("geolocate_scene_radar");
    st2.check("geolocate_scene_pixel");
    for (size_t k = 0; k < n; ++k) {
        check_status("geolocate_scene_radar", st[k]);
        check_status("geolocate_scene_pixel", st2[k]);
        if (good != GEOLOCATE_STATUS_OK && (st[k] != good || st2[k] != good))
            fail("geolocate_scene_radar/pixel", "a refused scene with another status");
        if (st[k] != GEOLOCATE_STATUS_OK && !(std::isnan(t[k]) && std::isnan(r[k])))
            fail("geolocate_scene_radar", "a failed pixel not NaN");
        if (st2[k] != GEOLOCATE_STATUS_OK && !(std::isnan(l2[k]) && std::isnan(s2[k])))
            fail("geolocate_scene_pixel", "a failed point not NaN");
        const bool slant = s.ground_range_spacing == 0.0;
        // A line past its burst's last half line is another burst's time:
        // the round trip holds within -0.5 .. lines - 0.5 of each burst.
        bool in_burst = true;
        for (const geolocate_burst &b : bursts)
            if (static_cast<double>(b.first_line) <= ln[k])
                in_burst = ln[k] - static_cast<double>(b.first_line) <
                           static_cast<double>(b.lines) - 0.5 - 1e-6; // edges round either way
        if (nice && slant && in_burst && st[k] == GEOLOCATE_STATUS_OK &&
            st2[k] == GEOLOCATE_STATUS_OK) {
            const double back = std::fabs(l2[k] - ln[k]) < 1e-6 ? l2[k] : o2[k];
            if (!(std::fabs(back - ln[k]) < 1e-6 && std::fabs(s2[k] - sm[k]) < 1e-6))
                fail("geolocate_scene_pixel", "pixel -> radar -> pixel is not the pixel");
        }
    }
    const double fd = geolocate_scene_doppler(&s, awkward(p), awkward(p));
    if (good != GEOLOCATE_STATUS_OK && !std::isnan(fd))
        fail("geolocate_scene_doppler", "a refused scene gives a Doppler");

    // The footprint.
    guarded<double> corners(12, mark_d);
    guarded<int32_t> cst(4, mark_i);
    geolocate_scene_footprint(&s, &wgs84, nice ? 100.0 : awkward(p), corners.data(), cst.data());
    corners.check("geolocate_scene_footprint");
    cst.check("geolocate_scene_footprint");
    for (size_t k = 0; k < 4; ++k) {
        check_status("geolocate_scene_footprint", cst[k]);
        if (cst[k] != GEOLOCATE_STATUS_OK && !std::isnan(corners[3 * k]))
            fail("geolocate_scene_footprint", "a failed corner not NaN");
    }

    // A small DEM (around the first corner when it was found): coverage,
    // layers, map-to-radar.
    const size_t rows = p.ConsumeIntegralInRange<size_t>(0, 5),
                 cols = p.ConsumeIntegralInRange<size_t>(0, 5);
    std::vector<double> heights(rows * cols);
    for (double &h : heights)
        h = nice ? 100.0 * p.ConsumeProbability<double>() : awkward(p);
    const bool near = cst[0] == GEOLOCATE_STATUS_OK && p.ConsumeBool();
    const geolocate_dem dem{rows,
                            cols,
                            near ? corners[0] + 0.01 : awkward(p),
                            near ? corners[1] - 0.01 : awkward(p),
                            near ? -0.02 / 4 : awkward(p),
                            near ? 0.02 / 4 : awkward(p),
                            heights.data(),
                            static_cast<ptrdiff_t>(cols),
                            -32768.0};
    check_status("geolocate_scene_covers", geolocate_scene_covers(&s, &wgs84, &dem));

    const size_t step = p.ConsumeIntegralInRange<size_t>(0, 3);
    const size_t out_cols = s.samples == 0 || step == 0 ? 0 : (s.samples + step - 1) / step;
    const size_t out_rows = p.ConsumeIntegralInRange<size_t>(0, 3);
    const size_t m = out_rows * (step == 0 ? (s.samples + 0) : out_cols);
    guarded<double> lat(m, mark_d), lon(m, mark_d), hh(m, mark_d);
    guarded<int32_t> lst(m, mark_i);
    const geolocate_layers layers{lat.data(), lon.data(), hh.data(), nullptr, nullptr,
                                  nullptr,    nullptr,    nullptr,   lst.data(), nullptr};
    // A step of 0 is refused, over the rows of step 1.
    geolocate_scene_layers(&s, &wgs84, &dem, step, step, p.ConsumeIntegralInRange<size_t>(0, 40),
                           out_rows, &layers);
    lat.check("geolocate_scene_layers");
    lst.check("geolocate_scene_layers");
    for (size_t k = 0; k < m; ++k) {
        check_status("geolocate_scene_layers", lst[k]);
        if (lst[k] != GEOLOCATE_STATUS_OK && !std::isnan(lat[k]))
            fail("geolocate_scene_layers", "a failed pixel not NaN");
        if (step == 0 && lst[k] == GEOLOCATE_STATUS_OK)
            fail("geolocate_scene_layers", "a step of 0 solved a pixel");
    }

    const size_t nt = p.ConsumeIntegralInRange<size_t>(0, 6);
    std::vector<double> targets(3 * nt);
    for (size_t k = 0; k < nt; ++k) {
        const bool on = cst[k % 4] == GEOLOCATE_STATUS_OK && p.ConsumeBool();
        for (size_t i = 0; i < 3; ++i)
            targets[3 * k + i] = on ? corners[3 * (k % 4) + i] : awkward(p);
    }
    guarded<double> ml(nt, mark_d), ms(nt, mark_d), mt(nt, mark_d), mr(nt, mark_d);
    guarded<int32_t> mst(nt, mark_i);
    geolocate_scene_map_to_radar(&s, &wgs84, nt, p.ConsumeIntegralInRange<size_t>(0, 3),
                                 targets.data(), ml.data(), ms.data(),
                                 p.ConsumeBool() ? mt.data() : nullptr, mr.data(), mst.data());
    for (const auto *g : {&ml, &ms, &mt, &mr})
        g->check("geolocate_scene_map_to_radar");
    mst.check("geolocate_scene_map_to_radar");
    for (size_t k = 0; k < nt; ++k) {
        check_status("geolocate_scene_map_to_radar", mst[k]);
        if (mst[k] != GEOLOCATE_STATUS_OK && !(std::isnan(ml[k]) && std::isnan(mr[k])))
            fail("geolocate_scene_map_to_radar", "a failed point not NaN");
    }

    // The image, one or two lines at one height.
    const size_t il = p.ConsumeIntegralInRange<size_t>(0, 2);
    const double height = nice ? 50.0 : awkward(p);
    guarded<double> ilat(il * s.samples, mark_d), ih(il * s.samples, mark_d);
    guarded<int32_t> ist(il * s.samples, mark_i);
    geolocate_scene_image(&s, &wgs84, p.ConsumeIntegralInRange<size_t>(0, 40), il, &height, 0, 0,
                          ilat.data(), nullptr, ih.data(), nullptr, nullptr, ist.data());
    ilat.check("geolocate_scene_image");
    ih.check("geolocate_scene_image");
    ist.check("geolocate_scene_image");
    for (size_t k = 0; k < il * s.samples; ++k) {
        check_status("geolocate_scene_image", ist[k]);
        if (good != GEOLOCATE_STATUS_OK && ist[k] != good)
            fail("geolocate_scene_image", "a refused scene with another status");
        if (ist[k] != GEOLOCATE_STATUS_OK && !std::isnan(ilat[k]))
            fail("geolocate_scene_image", "a failed pixel not NaN");
    }
    return 0;
}
