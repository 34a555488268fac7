// SPDX-License-Identifier: MIT
//
// Differential check: every public routine of the built library against a
// frozen copy of the kernels as they stood before any speed work
// (reference_geometry.hpp), bit for bit, over random realistic inputs
// (points over the whole globe from -500 m to 1,000 km, satellite and
// airborne geometries on several ellipsoids) and over arbitrary doubles
// (NaN, infinities, signed zeros, subnormals, huge and tiny values, points on
// and near the axis). Two outputs match when their bits are equal, or when
// both are NaN of any payload.
//
// Usage: geolocate_bitcheck [SAMPLES]   (default 200000 per routine and kind)

#include "geolocate.h"
#include "reference_geometry.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace ref = geolocate::reference;

namespace {

// Feeds the same random inputs to the built library and to the reference kernels and compares the
// results through check. main draws an ellipsoid for each sample, then runs the check functions on
// realistic and on arbitrary inputs. Each of these computes the wanted values with the reference,
// calls the library and passes both to check, which prints and counts differences. The one
// generator and the failure counter are shared by everything below. The seed is fixed, so a run
// repeats with the same build, and adding, removing or reordering a draw changes all inputs after
// it.
std::mt19937_64 rng(20261220);
long failures = 0;

// Scales a fresh draw from the unit interval, so the generator holds the only state carried
// between calls. The standard leaves the distribution's algorithm open, so another standard
// library may give other inputs from the same seed.
double uniform(double lo, double hi) {
    return lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

// Any double: random bit patterns half of the time, otherwise a pick from
// the values where the arithmetic changes behaviour.
double wild() {
    static const double special[] = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     4.9406564584124654e-324,
                                     -4.9406564584124654e-324,
                                     2.2250738585072014e-308,
                                     1.7976931348623157e308,
                                     -1.7976931348623157e308,
                                     1e-300,
                                     1e300,
                                     1e-5,
                                     6378137.0,
                                     -6378137.0,
                                     6356752.314245179,
                                     0.0066943799901413165,
                                     1.5707963267948966,
                                     -1.5707963267948966,
                                     3.141592653589793,
                                     -3.141592653589793,
                                     7e6,
                                     7500.0};
    // One draw decides the kind of value: bit 0 set gives a random bit pattern, otherwise bit 1
    // set gives an ordinary number, otherwise the remaining bits index the table. With pick = 12
    // both low bits are clear and 12 >> 2 = 3 selects -1.0.
    const auto pick = rng();
    if (pick & 1) {
        std::uint64_t bits = rng();
        double d;
        // Copying the bytes turns the pattern into a double without a numeric conversion, so NaN
        // payloads and subnormals can occur.
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A quarter of the draws are plain numbers of Earth-radius size, so that arbitrary inputs also
    // reach the ordinary arithmetic paths.
    if (pick & 2)
        return uniform(-1e7, 1e7);
    return special[(pick >> 2) % (sizeof special / sizeof special[0])];
}

// A plain == would not do here: it accepts -0.0 for 0.0 and rejects NaN against NaN. The NaN test
// therefore comes first, and the byte comparison then tells the two zeros apart.
bool same(double want, double got) {
    if (std::isnan(want) && std::isnan(got))
        return true;
    return std::memcmp(&want, &got, sizeof want) == 0;
}

// Compares n doubles; on a difference prints the routine, the inputs and
// the first differing output at full precision.
bool check(const char *what, const double *want, const double *got, std::size_t n, const double *in,
           std::size_t n_in) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!same(want[i], got[i])) {
            // Only the first 20 mismatches are printed, which keeps a broadly differing build from
            // flooding the output; counting goes on after that.
            if (failures < 20) {
                // Both forms identify a finite double exactly: 17 significant digits are enough to
                // read the same value back, and %a shows the bits in hexadecimal.
                std::printf("MISMATCH %s output %zu: want %.17g (%a) got %.17g (%a), tolerance 0 "
                            "bits\n  inputs:",
                            what, i, want[i], want[i], got[i], got[i]);
                for (std::size_t j = 0; j < n_in; ++j)
                    std::printf(" %.17g", in[j]);
                std::printf("\n");
            }
            // The function returns at the first difference, so the counter holds failed
            // comparisons, not differing values: a call with five wrong outputs adds one.
            ++failures;
            return false;
        }
    }
    return true;
}

// Semi-major axis in metres and squared eccentricity, in the order in which the checks
// brace-initialise ellipsoid_params from them.
struct ellipsoid_case {
    double a, e2;
};
// WGS84 (NIMA TR8350.2), GRS80 (Moritz 1980), a sphere, a Mars-like
// ellipsoid and a strongly flattened one.
const ellipsoid_case ellipsoids[] = {{6378137.0, 0.0066943799901413165},
                                     {6378137.0, 0.0066943800229007876},
                                     {6371000.0, 0.0},
                                     {3396190.0, 0.011},
                                     {1000.0, 0.3}};

ellipsoid_case pick_ellipsoid() { return ellipsoids[rng() % std::size(ellipsoids)]; }

// A geodetic point over the whole globe, -500 m to 1,000 km.
void random_llh(double *llh) {
    // Latitude and longitude in radians, height in metres. Latitude is uniform in angle, not in
    // area, so the polar regions get more points than their surface share.
    llh[0] = uniform(-ref::half_pi, ref::half_pi);
    llh[1] = uniform(-3.141592653589793, 3.141592653589793);
    llh[2] = uniform(-500.0, 1e6);
}

// A platform state and a range that reaches the ground: a satellite
// (400-900 km, 7-8 km/s) or an aircraft (2-15 km, 80-300 m/s), flying in
// any direction with a small vertical rate, looking 5-65 degrees off nadir.
struct geometry {
    // Earth-fixed position and velocity, slant range, squint and looking side, the arguments that
    // geolocate_ takes besides the ellipsoid.
    double pos[3], vel[3], range, squint;
    int32_t side;
};

// Places the platform with the reference conversion, not the library's, so the inputs do not
// depend on the code being checked. Velocity is composed in local east, north and up parts and
// then turned into Earth-fixed axes.
geometry random_geometry(const ellipsoid_case &e) {
    geometry g;
    const bool satellite = rng() & 1;
    double llh[3];
    llh[0] = uniform(-ref::half_pi, ref::half_pi);
    llh[1] = uniform(-3.141592653589793, 3.141592653589793);
    // Heights shrink with the ellipsoid so that the viewing geometry keeps its proportions. For a
    // = 1000 the satellite band of 400 to 900 km becomes about 63 to 141 m; speeds are not scaled.
    const double scale = e.a / 6378137.0;
    llh[2] = (satellite ? uniform(4e5, 9e5) : uniform(2e3, 1.5e4)) * scale;
    const ref::vec3 x = ref::latlon_forward(e.a, e.e2, llh);
    const double sp = std::sin(llh[0]), cp = std::cos(llh[0]);
    const double sl = std::sin(llh[1]), cl = std::cos(llh[1]);
    const double heading = uniform(-3.141592653589793, 3.141592653589793);
    const double speed = satellite ? uniform(7000.0, 8000.0) : uniform(80.0, 300.0);
    // Heading counts from north towards east: 0 gives pure north velocity and pi/2 pure east.
    const double ve = speed * std::sin(heading), vn = speed * std::cos(heading);
    const double vu = uniform(-0.01, 0.01) * speed;
    // Local unit vectors in Earth-fixed axes. At latitude 0 and longitude 0 they are east (0, 1,
    // 0), north (0, 0, 1) and up (1, 0, 0), which makes the velocity (vu, ve, vn).
    const double east[3] = {-sl, cl, 0.0}, north[3] = {-sp * cl, -sp * sl, cp},
                 up[3] = {cp * cl, cp * sl, sp};
    for (int i = 0; i < 3; ++i) {
        g.pos[i] = x[static_cast<std::size_t>(i)];
        g.vel[i] = ve * east[i] + vn * north[i] + vu * up[i];
    }
    const double look = uniform(0.09, 1.13);
    // Flat-Earth range for the look angle, a little beyond at times so that
    // some ranges miss the sphere and give NaN.
    g.range = llh[2] / std::cos(look) * uniform(0.95, 1.05);
    // A quarter of the geometries have a squint of exactly zero, a value the continuous draw would
    // hardly ever produce.
    g.squint = (rng() % 4 == 0) ? 0.0 : uniform(-0.1, 0.1);
    g.side = (rng() & 1) ? 1 : -1;
    return g;
}

geometry wild_geometry() {
    geometry g;
    for (int i = 0; i < 3; ++i) {
        g.pos[i] = wild();
        g.vel[i] = wild();
    }
    g.range = wild();
    g.squint = wild();
    // Besides 1 and -1, the two values random_geometry uses, the library must agree with the
    // reference for 0, 2 and -7 too.
    const int32_t sides[] = {1, -1, 0, 2, -7};
    g.side = sides[rng() % 5];
    return g;
}

// Setup has to run first, because it fills the platform that the sample step reads. The five
// results are packed as target position in 0 to 2, look angle in 3 and incidence angle in 4, the
// layout the callers use for the library's results.
void ref_geolocate(const geometry &g, const ellipsoid_case &e, double *out) {
    ref::platform pf;
    ref::platform_setup(g.pos, g.vel, g.squint, g.side, e.a, e.e2, pf);
    ref::geolocate_sample(pf, g.pos, g.range, out, out + 3, out + 4);
}

// Holds the pointer-based and the by-value entry point to the same wanted values. The second is
// skipped when the first differs, so one geometry is not counted twice.
void check_geolocate(const geometry &g, const ellipsoid_case &e) {
    double want[5], got[5], got2[5];
    ref_geolocate(g, e, want);
    geolocate_(g.pos, g.vel, &g.range, &g.squint, &g.side, &e.a, &e.e2, got, got + 3, got + 4);
    const double in[] = {g.pos[0], g.pos[1], g.pos[2],       g.vel[0], g.vel[1], g.vel[2],
                         g.range,  g.squint, double(g.side), e.a,      e.e2};
    if (!check("geolocate_", want, got, 5, in, std::size(in)))
        return;
    geolocate_wrapper(g.pos, g.vel, g.range, g.squint, g.side, e.a, e.e2, got2, got2 + 3, got2 + 4);
    check("geolocate_wrapper", want, got2, 5, in, std::size(in));
}

// The two inputs need not describe the same point, since each direction is checked on its own: 1
// reads llh and writes xyz, 2 reads xyz and writes llh, with the argument order unchanged. The
// inputs are copied into local arrays because the library takes both through non-const pointers.
void check_latlon(const double *xyz_in, const double *llh_in, const ellipsoid_case &e) {
    const ellipsoid_params ep = {e.a, e.e2};
    const double in1[] = {llh_in[0], llh_in[1], llh_in[2], e.a, e.e2};
    const ref::vec3 w1 = ref::latlon_forward(e.a, e.e2, llh_in);
    double llh[3] = {llh_in[0], llh_in[1], llh_in[2]}, xyz[3];
    const int32_t one = 1, two = 2;
    latlon_(&ep, xyz, llh, &one);
    check("latlon_ direction 1", w1.data(), xyz, 3, in1, std::size(in1));
    latlon_batch(&ep, 1, xyz, 3, llh, 3, 1);
    check("latlon_batch direction 1", w1.data(), xyz, 3, in1, std::size(in1));

    const double in2[] = {xyz_in[0], xyz_in[1], xyz_in[2], e.a, e.e2};
    const ref::vec3 w2 = ref::latlon_inverse(e.a, e.e2, xyz_in);
    double x2[3] = {xyz_in[0], xyz_in[1], xyz_in[2]}, l2[3];
    latlon_(&ep, x2, l2, &two);
    check("latlon_ direction 2", w2.data(), l2, 3, in2, std::size(in2));
    latlon_batch(&ep, 1, x2, 3, l2, 3, 2);
    check("latlon_ batch direction 2", w2.data(), l2, 3, in2, std::size(in2));
}

void check_radii(double a, double e2, double lat, double heading) {
    const double in[] = {a, e2, lat, heading};
    // The three radii share one comparison, so a reported output index of 0, 1 or 2 means reast,
    // rnorth or rdir. Note that rdir takes heading before latitude.
    const double w[3] = {ref::reast(a, e2, lat), ref::rnorth(a, e2, lat),
                         ref::rdir(a, e2, heading, lat)};
    const double g[3] = {reast_(&a, &e2, &lat), rnorth_(&a, &e2, &lat),
                         rdir_(&a, &e2, &heading, &lat)};
    check("reast_/rnorth_/rdir_", w, g, 3, in, std::size(in));
    double wm[9], gm[9];
    // The reference is given sines and cosines computed here, while the library gets the angles,
    // so the comparison also covers how the library forms them.
    ref::enubasis(std::sin(lat), std::cos(lat), std::sin(heading), std::cos(heading), wm);
    enubasis_(&lat, &heading, gm);
    check("enubasis_", wm, gm, 9, in, std::size(in));
}

// The same three numbers serve as sch input in one direction and as xyz input in the other; they
// need not be a meaningful point in both.
void check_sch(const ellipsoid_case &e, const double *origin, const double *point) {
    const ellipsoid_params ep = {e.a, e.e2};
    sch_frame wf, gf;
    ref::radar_to_xyz(e.a, e.e2, origin, &wf);
    radar_to_xyz_(&ep, origin, &gf);
    const double in[] = {origin[0], origin[1], origin[2], e.a, e.e2, point[0], point[1], point[2]};
    if (!check("radar_to_xyz_", &wf.sch_to_xyz[0], &gf.sch_to_xyz[0], 22, in, std::size(in)))
        return;
    const int32_t to_xyz = 0, to_sch = 1;
    double sch[3] = {point[0], point[1], point[2]}, xyz[3];
    const ref::vec3 w0 = ref::sch_to_xyz(wf, point);
    // Both conversions start from the reference frame wf, not gf, so a mismatch here comes from
    // the conversion and not from building the frame.
    convert_sch_to_xyz_(&wf, sch, xyz, &to_xyz);
    check("convert_sch_to_xyz_ direction 0", w0.data(), xyz, 3, in, std::size(in));
    double x1[3] = {point[0], point[1], point[2]}, s1[3];
    const ref::vec3 w1 = ref::xyz_to_sch(wf, point);
    convert_sch_to_xyz_(&wf, s1, x1, &to_sch);
    check("convert_sch_to_xyz_ direction 1", w1.data(), s1, 3, in, std::size(in));
}

void check_vectors() {
    double m[9], v[3], u[3], k1 = wild(), k2 = wild(), w[3], g[9], t[9];
    for (double &x : m)
        x = wild();
    for (int i = 0; i < 3; ++i) {
        v[i] = wild();
        u[i] = wild();
    }
    ref::matvec(m, v, w);
    matvec_(m, v, g);
    check("matvec_", w, g, 3, v, 3);
    ref::lincomb(&k1, u, &k2, v, w);
    lincomb_(&k1, u, &k2, v, g);
    check("lincomb_", w, g, 3, v, 3);
    ref::tranmat(m, t);
    tranmat_(m, g);
    check("tranmat_", t, g, 9, m, 9);
    const double wn = ref::norm(v);
    double gn;
    norm_(v, &gn);
    check("norm_", &wn, &gn, 1, v, 3);
}

// A range line with several platform states, strides of 0 for the state
// within each run, and outputs written backwards: every element against
// the reference single-sample geolocation.
void check_batch(const ellipsoid_case &e) {
    constexpr std::size_t n = 64;
    std::vector<geometry> g(n);
    geometry base = random_geometry(e);
    for (std::size_t k = 0; k < n; ++k) {
        // Gives four runs of 16 elements with one state each, about one run in eight being
        // arbitrary, so ordinary and arbitrary states can sit side by side in one call.
        if (k % 16 == 0)
            base = (rng() % 8 == 0) ? wild_geometry() : random_geometry(e);
        g[k] = base;
        // The range changes at every element even within a run, and about one in 16 is arbitrary,
        // which puts odd values between ordinary neighbours.
        g[k].range = (rng() % 16 == 0) ? wild() : base.range * uniform(0.9, 1.1);
    }
    std::vector<double> pos(3 * n), vel(3 * n), range(n), squint(n), target(3 * n), look(n), inc(n);
    std::vector<int32_t> side(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            pos[3 * k + i] = g[k].pos[i];
            vel[3 * k + i] = g[k].vel[i];
        }
        range[k] = g[k].range;
        squint[k] = g[k].squint;
        side[k] = g[k].side;
    }
    const ellipsoid_params ep = {e.a, e.e2};
    const auto sn = static_cast<std::ptrdiff_t>(n);
    // Each element has its own state here, at strides of 3 and 1 counted in array elements. The
    // outputs start at the last slot and step back: element 0 puts its target at 189 to 191,
    // element 63 at 0 to 2.
    geolocate_batch(n, pos.data(), 3, vel.data(), 3, range.data(), 1, squint.data(), 1, side.data(),
                    1, &ep, target.data() + 3 * (sn - 1), -3, look.data() + (sn - 1), -1,
                    inc.data() + (sn - 1), -1);
    for (std::size_t k = 0; k < n; ++k) {
        double want[5];
        ref_geolocate(g[k], e, want);
        // Undoes the reversed output order: input k = 0 is found at j = 63.
        const std::size_t j = n - 1 - k;
        const double got[5] = {target[3 * j], target[3 * j + 1], target[3 * j + 2], look[j],
                               inc[j]};
        const double in[] = {g[k].pos[0], g[k].pos[1], g[k].pos[2], g[k].range, e.a, e.e2};
        check("geolocate_batch", want, got, 5, in, std::size(in));
    }
    // One platform state for the whole line (stride 0).
    geolocate_batch(n, g[0].pos, 0, g[0].vel, 0, range.data(), 1, &g[0].squint, 0, &g[0].side, 0,
                    &ep, target.data(), 3, look.data(), 1, inc.data(), 1);
    for (std::size_t k = 0; k < n; ++k) {
        geometry one = g[0];
        one.range = range[k];
        double want[5];
        ref_geolocate(one, e, want);
        const double got[5] = {target[3 * k], target[3 * k + 1], target[3 * k + 2], look[k],
                               inc[k]};
        const double in[] = {one.pos[0], one.pos[1], one.pos[2], one.range, e.a, e.e2};
        check("geolocate_batch stride 0", want, got, 5, in, std::size(in));
    }
}

} // namespace

int main(int argc, char **argv) {
    const long samples = argc > 1 ? std::atol(argv[1]) : 200000;
    for (long s = 0; s < samples; ++s) {
        const ellipsoid_case e = pick_ellipsoid();
        // Every fourth sample takes an arbitrary ellipsoid. The other three combine arbitrary
        // points and states with a real one, so that a NaN or infinite ellipsoid does not hide the
        // effect of the other inputs.
        const ellipsoid_case ew = (s % 4 == 0) ? ellipsoid_case{wild(), wild()} : e;

        check_geolocate(random_geometry(e), e);
        check_geolocate(wild_geometry(), ew);

        double llh[3], xyz[3];
        random_llh(llh);
        const ref::vec3 x = ref::latlon_forward(e.a, e.e2, llh);
        std::memcpy(xyz, x.data(), sizeof xyz);
        check_latlon(xyz, llh, e);
        // Near and on the axis, and the centre.
        const double axis[3] = {xyz[0] * 1e-9 * uniform(0, 100), xyz[1] * 1e-9 * uniform(0, 100),
                                xyz[2]};
        check_latlon(axis, llh, e);
        const double wild_xyz[3] = {wild(), wild(), wild()}, wild_llh[3] = {wild(), wild(), wild()};
        check_latlon(wild_xyz, wild_llh, ew);

        // Longitude doubles as the heading, as both span -pi to pi.
        check_radii(e.a, e.e2, llh[0], llh[1]);
        check_radii(ew.a, ew.e2, wild(), wild());

        // The third value runs to 3.2, slightly past pi, so angles just beyond a half turn are
        // covered as well.
        const double origin[3] = {llh[0], llh[1], uniform(-3.2, 3.2)};
        check_sch(e, origin, xyz);
        const double sch_point[3] = {uniform(-2e6, 2e6), uniform(-2e6, 2e6), uniform(-500, 1e6)};
        check_sch(e, origin, sch_point);
        const double wild_origin[3] = {wild(), wild(), wild()},
                     wild_point[3] = {wild(), wild(), wild()};
        check_sch(ew, wild_origin, wild_point);

        check_vectors();
        // One batch call compares 128 elements, so running it on every 64th sample averages two
        // per sample. Sample 0 is included, so even a short run reaches it.
        if (s % 64 == 0)
            check_batch(e);
    }
    // The exit status is 1 after any mismatch, so a calling script can tell the outcome without
    // reading the text.
    if (failures != 0) {
        std::printf("%ld mismatches against the reference kernels\n", failures);
        return 1;
    }
    std::printf("bit for bit equal to the reference kernels over %ld samples per routine and "
                "kind\n",
                samples);
    return 0;
}
