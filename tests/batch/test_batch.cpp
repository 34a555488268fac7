// SPDX-License-Identifier: MIT
//
// The batch entry points against the single-sample routines: every output of
// geolocate_batch and latlon_batch must equal, bit for bit, what geolocate_ and
// latlon_ give for the same sample, whatever the strides, and the batch must
// write nothing else.
#include "scenes.hpp"

#include <geolocate.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace scenes;

constexpr double half_pi = 1.5707963267948966;

// A value no routine computes, to show which places were written.
double guard() {
    const std::uint64_t bits = 0x7ff4dead0000beefULL; // a signalling NaN with a payload
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// An image: one sample per (line, range) with its own platform state.
struct image {
    ellipsoid_params ellipsoid;
    std::vector<double> position, velocity, range, squint;
    std::vector<int32_t> look_side;
    std::size_t size() const { return range.size(); }
    void add(const double *p, const double *v, double rho, double sq, int32_t side) {
        position.insert(position.end(), p, p + 3);
        velocity.insert(velocity.end(), v, v + 3);
        range.push_back(rho);
        squint.push_back(sq);
        look_side.push_back(side);
    }
};

// Ranges across a line, plus two that leave the triangle's domain (shorter
// than the platform's height, longer than the far side of the sphere) so
// that NaN results are compared too.
std::vector<double> line_ranges(const acquisition &q, int n) {
    std::vector<double> r;
    for (int j = 0; j < n; ++j)
        r.push_back(range_of(q, j, n));
    r.push_back(0.5 * q.height);
    r.push_back(3.0 * q.ellipsoid.semi_major_axis);
    return r;
}

// geolocate_ sample by sample; also returns ellipsoid_ as the calls leave it.
std::vector<result> per_sample(const image &im, ellipsoid_params *record_after) {
    std::vector<result> out(im.size());
    for (std::size_t k = 0; k < im.size(); ++k)
        geolocate_(&im.position[3 * k], &im.velocity[3 * k], &im.range[k], &im.squint[k],
                   &im.look_side[k], &im.ellipsoid.semi_major_axis,
                   &im.ellipsoid.eccentricity_squared, out[k].target, &out[k].look,
                   &out[k].incidence);
    *record_after = ellipsoid_;
    return out;
}

void expect_equal(const std::vector<result> &want, const std::vector<result> &got) {
    ASSERT_EQ(want.size(), got.size());
    int failures = 0;
    for (std::size_t k = 0; k < want.size() && failures < 10; ++k) {
        const std::string d = compare(want[k], got[k]);
        if (!d.empty()) {
            ADD_FAILURE() << "sample " << k << ": " << d;
            ++failures;
        }
    }
}

void expect_record(const ellipsoid_params &want) {
    EXPECT_TRUE(same_bits(ellipsoid_.semi_major_axis, want.semi_major_axis) &&
                same_bits(ellipsoid_.eccentricity_squared, want.eccentricity_squared))
        << "ellipsoid_: want (" << want.semi_major_axis << ", " << want.eccentricity_squared
        << ") got (" << ellipsoid_.semi_major_axis << ", " << ellipsoid_.eccentricity_squared
        << ")";
}

void scramble_record() { ellipsoid_ = {-1.25, 7.5}; }

// The usual call for an image stored sample by sample, contiguous.
std::vector<result> batch_contiguous(const image &im) {
    std::vector<result> out(im.size());
    static_assert(sizeof(result) == 5 * sizeof(double), "result is five doubles");
    double *base = out.empty() ? nullptr : out[0].target;
    geolocate_batch(im.size(), im.position.data(), 3, im.velocity.data(), 3, im.range.data(), 1,
                    im.squint.data(), 1, im.look_side.data(), 1, &im.ellipsoid, base, 5, base + 3,
                    5, base + 4, 5);
    return out;
}

TEST(GeolocateBatch, RangeLinesWithOnePlatformStateEqualPerSampleCalls) {
    // Each range line is one batch: platform, squint and look side given
    // once with stride 0, the ranges as an array.
    for (const acquisition &q : acquisitions()) {
        SCOPED_TRACE(q.name);
        image im{q.ellipsoid, {}, {}, {}, {}, {}};
        const std::vector<double> ranges = line_ranges(q, 400);
        const int lines = 30;
        for (int k = 0; k < lines; ++k) {
            double p[3], v[3];
            platform_state(q, k, p, v);
            for (double rho : ranges)
                im.add(p, v, rho, q.squint, q.look_side);
        }
        ellipsoid_params after{};
        const std::vector<result> want = per_sample(im, &after);
        scramble_record();

        std::vector<result> got(im.size());
        const std::size_t n = ranges.size();
        for (int k = 0; k < lines; ++k) {
            const std::size_t first = static_cast<std::size_t>(k) * n;
            result *line = &got[first];
            geolocate_batch(n, &im.position[3 * first], 0, &im.velocity[3 * first], 0,
                            ranges.data(), 1, &q.squint, 0, &q.look_side, 0, &q.ellipsoid,
                            line[0].target, 5, &line[0].look, 5, &line[0].incidence, 5);
        }
        expect_equal(want, got);
        expect_record(after);
    }
}

// Platforms of several acquisitions on one ellipsoid, interleaved in runs of
// 1 to 7 samples, with look side, squint (+0 and -0 among them) and platform
// changing from one sample to the next: the batch must recompute the shared
// part exactly when the platform state changes in any bit.
image mixed_image() {
    std::vector<acquisition> qs;
    for (const acquisition &q : acquisitions())
        if (q.ellipsoid.semi_major_axis == wgs84().semi_major_axis &&
            q.ellipsoid.eccentricity_squared == wgs84().eccentricity_squared)
            qs.push_back(q);
    image im{wgs84(), {}, {}, {}, {}, {}};
    const double squints[4] = {0.0, -0.0, 3 * deg, -7 * deg};
    const int32_t sides[3] = {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT, 0};
    int run = 0;
    for (int k = 0; k < 600; ++k) {
        const acquisition &q = qs[static_cast<std::size_t>(k) % qs.size()];
        double p[3], v[3];
        platform_state(q, k / 4, p, v);
        const int len = 1 + run++ % 7;
        for (int j = 0; j < len; ++j)
            im.add(p, v, range_of(q, (k * 7 + j * 13) % 50, 50), squints[(k / 3) % 4],
                   sides[(k / 5) % 3]);
    }
    // One platform, one range; only the look side, then only the squint
    // changes from sample to sample.
    double p[3], v[3];
    platform_state(qs[0], 3, p, v);
    for (int32_t side : {-1, 1, 1, 0, -1, 2, -1})
        im.add(p, v, qs[0].near_range, 0.0, side);
    for (double sq : {0.0, -0.0, 0.0, 1e-300, 3 * deg, 3 * deg, -3 * deg})
        im.add(p, v, qs[0].near_range, sq, GEOLOCATE_LOOK_LEFT);
    // Turn the velocity by about 1e-9 rad: a heading a few ulps away, a
    // target some millimetres away.
    im.add(p, v, qs[0].near_range, 0.0, GEOLOCATE_LOOK_RIGHT);
    v[1] = v[1] * (1.0 + 1e-9);
    im.add(p, v, qs[0].near_range, 0.0, GEOLOCATE_LOOK_RIGHT);
    // NaN and infinite platform states in the middle of good ones.
    const double bad[3] = {std::numeric_limits<double>::quiet_NaN(), 0.0,
                           std::numeric_limits<double>::infinity()};
    im.add(bad, v, qs[0].near_range, 0.0, GEOLOCATE_LOOK_LEFT);
    im.add(bad, v, qs[0].near_range, 0.0, GEOLOCATE_LOOK_LEFT);
    im.add(p, v, qs[0].far_range, 0.0, GEOLOCATE_LOOK_LEFT);
    return im;
}

TEST(GeolocateBatch, MixedPlatformsInOneBatchEqualPerSampleCalls) {
    const image im = mixed_image();
    ellipsoid_params after{};
    const std::vector<result> want = per_sample(im, &after);
    scramble_record();
    expect_equal(want, batch_contiguous(im));
    expect_record(after);
}

TEST(GeolocateBatch, NegativeAndPaddedStridesReadAndWriteOnlyTheirElements) {
    // Sample k of every input is stored backwards with padding between
    // samples; outputs likewise, with some backwards and some forwards.
    const image im = mixed_image();
    const std::size_t n = im.size();
    ellipsoid_params after{};
    const std::vector<result> want = per_sample(im, &after);

    const ptrdiff_t sp = -5, sv = -4, sr = -2, ss = -3, sl = -2; // input strides
    const ptrdiff_t st = -7, sa = 2, si = -1;                    // output strides
    auto last = [n](ptrdiff_t s) { return static_cast<std::size_t>(-s) * (n - 1); };
    std::vector<double> pos(last(sp) + 3, guard()), vel(last(sv) + 3, guard()),
        rng(last(sr) + 1, guard()), sq(last(ss) + 1, guard());
    std::vector<int32_t> side(last(sl) + 1, 99);
    for (std::size_t k = 0; k < n; ++k) {
        const auto i = static_cast<ptrdiff_t>(k);
        std::memcpy(&pos[last(sp)] + i * sp, &im.position[3 * k], 3 * sizeof(double));
        std::memcpy(&vel[last(sv)] + i * sv, &im.velocity[3 * k], 3 * sizeof(double));
        (&rng[last(sr)])[i * sr] = im.range[k];
        (&sq[last(ss)])[i * ss] = im.squint[k];
        (&side[last(sl)])[i * sl] = im.look_side[k];
    }
    std::vector<double> tgt(last(st) + 3, guard()), look(2 * n, guard()), inc(n, guard());
    scramble_record();
    geolocate_batch(n, &pos[last(sp)], sp, &vel[last(sv)], sv, &rng[last(sr)], sr, &sq[last(ss)],
                    ss, &side[last(sl)], sl, &im.ellipsoid, &tgt[last(st)], st, look.data(), sa,
                    &inc[last(si)], si);
    expect_record(after);

    std::vector<result> got(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto i = static_cast<ptrdiff_t>(k);
        std::memcpy(got[k].target, &tgt[last(st)] + i * st, 3 * sizeof(double));
        got[k].look = look[2 * k];
        got[k].incidence = (&inc[last(si)])[i * si];
    }
    expect_equal(want, got);
    // The padding between output samples is untouched.
    for (std::size_t j = 0; j < tgt.size(); ++j)
        if (j % 7 >= 3) {
            ASSERT_TRUE(same_bits(tgt[j], guard())) << "target padding " << j << " written";
        }
    for (std::size_t j = 1; j < look.size(); j += 2)
        ASSERT_TRUE(same_bits(look[j], guard())) << "look padding " << j << " written";
}

TEST(GeolocateBatch, ZeroSamplesWriteNothingAndLeaveTheRecord) {
    const image im = mixed_image();
    double tgt[3], look, inc;
    tgt[0] = tgt[1] = tgt[2] = look = inc = guard();
    scramble_record();
    const ellipsoid_params before = ellipsoid_;
    geolocate_batch(0, im.position.data(), 3, im.velocity.data(), 3, im.range.data(), 1,
                    im.squint.data(), 1, im.look_side.data(), 1, &im.ellipsoid, tgt, 3, &look, 1,
                    &inc, 1);
    expect_record(before);
    for (double d : {tgt[0], tgt[1], tgt[2], look, inc})
        EXPECT_TRUE(same_bits(d, guard()));
}

TEST(GeolocateBatch, RecordHoldsTheBatchEllipsoidBitForBit) {
    // Whatever the ellipsoid, even one outside the domain, the record ends
    // as the per-sample calls leave it: the ellipsoid's own bits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ellipsoid_params cases[] = {wgs84(), moon(), {-0.0, nan}, {6378137.0, 1.5}, {0.0, -0.0}};
    for (const ellipsoid_params &e : cases) {
        image im = mixed_image();
        im.ellipsoid = e;
        ellipsoid_params after{};
        const std::vector<result> want = per_sample(im, &after);
        scramble_record();
        expect_equal(want, batch_contiguous(im));
        expect_record(after);
        expect_record(e);
    }
}

// Points over all latitudes (the poles exactly among them), longitudes
// beyond +-pi, heights from -500 m to 1,000 km.
std::vector<double> geodetic_points() {
    std::vector<double> llh;
    const double heights[] = {-500.0, 0.0, 1234.5, 40e3, 700e3, 1000e3};
    for (int i = 0; i <= 36; ++i)
        for (int j = -20; j <= 20; ++j)
            for (double h : heights) {
                llh.push_back(i == 0 ? -half_pi : i == 36 ? half_pi : (i * 5 - 90) * deg);
                llh.push_back(j * 9.5 * deg);
                llh.push_back(h);
            }
    return llh;
}

// ECEF points: from the geodetic points, plus the axis, the centre and
// signed zeros, which take the special branches of the inverse.
std::vector<double> ecef_points(const ellipsoid_params &e) {
    std::vector<double> llh = geodetic_points();
    std::vector<double> xyz(llh.size());
    latlon_batch(&e, llh.size() / 3, xyz.data(), 3, llh.data(), 3, GEOLOCATE_LLH_TO_XYZ);
    const double extra[][3] = {{0, 0, 6356752.0}, {0, 0, -6356752.0}, {0, -0.0, 1.0},
                               {-0.0, 0, -0.0},   {0, 0, 0},          {-1e6, -0.0, 10.0},
                               {-1e6, 0.0, 10.0}, {1e-300, 0, 6e6},   {30.0, 40.0, 6.4e6}};
    for (const auto &p : extra)
        xyz.insert(xyz.end(), p, p + 3);
    return xyz;
}

TEST(LatlonBatch, BothDirectionsEqualPerPointCalls) {
    for (const ellipsoid_params &e : {wgs84(), moon()}) {
        std::vector<double> llh = geodetic_points();
        const std::size_t n = llh.size() / 3;
        // Direction 1, written backwards into a padded array.
        std::vector<double> xyz(4 * n, guard());
        latlon_batch(&e, n, &xyz[4 * (n - 1)], -4, llh.data(), 3, GEOLOCATE_LLH_TO_XYZ);
        for (std::size_t k = 0; k < n; ++k) {
            double want[3];
            const int32_t dir = GEOLOCATE_LLH_TO_XYZ;
            latlon_(&e, want, &llh[3 * k], &dir);
            const double *got = &xyz[4 * (n - 1 - k)];
            for (int c = 0; c < 3; ++c)
                ASSERT_TRUE(same_value(want[c], got[c]))
                    << "direction 1 point " << k << " component " << c << ": want " << want[c]
                    << " got " << got[c];
            ASSERT_TRUE(same_bits(got[3], guard())) << "padding after point " << k;
        }
        // Direction 2, read from a contiguous array, written with padding.
        const std::vector<double> pts = ecef_points(e);
        const std::size_t m = pts.size() / 3;
        std::vector<double> in = pts, out(5 * m, guard());
        latlon_batch(&e, m, in.data(), 3, out.data(), 5, GEOLOCATE_XYZ_TO_LLH);
        for (std::size_t k = 0; k < m; ++k) {
            double want[3];
            const int32_t dir = GEOLOCATE_XYZ_TO_LLH;
            latlon_(&e, &in[3 * k], want, &dir);
            for (int c = 0; c < 3; ++c)
                ASSERT_TRUE(same_value(want[c], out[5 * k + static_cast<std::size_t>(c)]))
                    << "direction 2 point " << k << " component " << c << ": want " << want[c]
                    << " got " << out[5 * k + static_cast<std::size_t>(c)];
            ASSERT_TRUE(same_bits(out[5 * k + 3], guard()) && same_bits(out[5 * k + 4], guard()));
        }
        EXPECT_EQ(in, pts) << "direction 2 wrote into its input";
    }
}

TEST(LatlonBatch, StrideZeroInputRepeatsOnePoint) {
    const ellipsoid_params e = wgs84();
    double llh[3] = {0.7, -2.1, 850.0}, want[3];
    const int32_t dir = GEOLOCATE_LLH_TO_XYZ;
    latlon_(&e, want, llh, &dir);
    std::vector<double> xyz(3 * 17, guard());
    latlon_batch(&e, 17, xyz.data(), 3, llh, 0, GEOLOCATE_LLH_TO_XYZ);
    for (std::size_t k = 0; k < 17; ++k)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_TRUE(same_value(xyz[3 * k + c], want[c])) << k << " " << c;
}

TEST(LatlonBatch, UnknownDirectionAndZeroCountWriteNothing) {
    const ellipsoid_params e = wgs84();
    std::vector<double> xyz(12, guard()), llh(12, guard());
    for (int32_t dir : {0, 3, -1, -2, 12, std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max()}) {
        latlon_batch(&e, 4, xyz.data(), 3, llh.data(), 3, dir);
        for (std::size_t j = 0; j < 12; ++j)
            ASSERT_TRUE(same_bits(xyz[j], guard()) && same_bits(llh[j], guard()))
                << "direction " << dir << " wrote element " << j;
    }
    for (int32_t dir : {GEOLOCATE_LLH_TO_XYZ, GEOLOCATE_XYZ_TO_LLH}) {
        latlon_batch(&e, 0, xyz.data(), 3, llh.data(), 3, dir);
        for (std::size_t j = 0; j < 12; ++j)
            ASSERT_TRUE(same_bits(xyz[j], guard()) && same_bits(llh[j], guard()))
                << "n = 0, direction " << dir << " wrote element " << j;
    }
}

// latlon_batch_arrays against latlon_batch on the same values: the angles
// scaled by one multiplication before (direction 1) or after (direction 2)
// the same kernel. Radians (scale 1) and degrees (the double nearest
// pi / 180, and nearest 180 / pi back), strided, reversed and broadcast
// arrays, infinities and NaN among the inputs.
TEST(LatlonBatchArrays, EqualLatlonBatchOnTheScaledValuesBitForBit) {
    const double pi = 3.141592653589793;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const ellipsoid_params &e : {wgs84(), moon()}) {
        for (const double to_rad : {1.0, pi / 180.0}) {
            std::vector<double> llh = geodetic_points();
            const double odd[][3] = {{nan, 0.3, 10.0},
                                     {0.2, inf, 0.0},
                                     {-inf, 1.0, -1.0},
                                     {0.1, 0.2, nan},
                                     {1e300, -1e-300, 5.0}};
            for (const auto &p : odd)
                llh.insert(llh.end(), p, p + 3);
            const std::size_t n = llh.size() / 3;
            // The same points in the caller's unit: latitude contiguous,
            // longitude every other element, height written backwards.
            std::vector<double> lat(n), lon(2 * n, guard()), h(n);
            for (std::size_t k = 0; k < n; ++k) {
                lat[k] = llh[3 * k] / to_rad;
                lon[2 * k] = llh[3 * k + 1] / to_rad;
                h[n - 1 - k] = llh[3 * k + 2];
            }
            std::vector<double> scaled(3 * n), want(3 * n), got(4 * n, guard());
            for (std::size_t k = 0; k < n; ++k) {
                scaled[3 * k] = lat[k] * to_rad;
                scaled[3 * k + 1] = lon[2 * k] * to_rad;
                scaled[3 * k + 2] = h[n - 1 - k];
            }
            latlon_batch(&e, n, want.data(), 3, scaled.data(), 3, GEOLOCATE_LLH_TO_XYZ);
            latlon_batch_arrays(&e, n, got.data(), 4, lat.data(), 1, lon.data(), 2, &h[n - 1], -1,
                                to_rad, GEOLOCATE_LLH_TO_XYZ);
            for (std::size_t k = 0; k < n; ++k) {
                for (std::size_t c = 0; c < 3; ++c)
                    ASSERT_TRUE(same_value(want[3 * k + c], got[4 * k + c]))
                        << "direction 1, scale " << to_rad << ", point " << k << " component " << c
                        << ": want " << want[3 * k + c] << " got " << got[4 * k + c];
                ASSERT_TRUE(same_bits(got[4 * k + 3], guard())) << "padding after point " << k;
            }
            // Broadcast: one latitude and one height for every longitude.
            std::vector<double> row(3 * n), one(3 * n);
            for (std::size_t k = 0; k < n; ++k) {
                scaled[3 * k] = lat[7] * to_rad;
                scaled[3 * k + 2] = h[3];
            }
            latlon_batch(&e, n, one.data(), 3, scaled.data(), 3, GEOLOCATE_LLH_TO_XYZ);
            latlon_batch_arrays(&e, n, row.data(), 3, &lat[7], 0, lon.data(), 2, &h[3], 0, to_rad,
                                GEOLOCATE_LLH_TO_XYZ);
            for (std::size_t j = 0; j < 3 * n; ++j)
                ASSERT_TRUE(same_value(one[j], row[j])) << "broadcast, element " << j;

            // Direction 2, into three arrays (one of them reversed, one
            // padded), in the caller's unit.
            const double from_rad = to_rad == 1.0 ? 1.0 : 180.0 / pi;
            std::vector<double> pts = ecef_points(e);
            const double odd_xyz[][3] = {{nan, 1.0, 2.0}, {inf, 0.0, 0.0}, {1e7, -inf, 3.0}};
            for (const auto &p : odd_xyz)
                pts.insert(pts.end(), p, p + 3);
            const std::size_t m = pts.size() / 3;
            std::vector<double> in = pts, ref(3 * m), la(m, guard()), lo(3 * m, guard()),
                                he(m, guard());
            latlon_batch(&e, m, in.data(), 3, ref.data(), 3, GEOLOCATE_XYZ_TO_LLH);
            latlon_batch_arrays(&e, m, in.data(), 3, la.data(), 1, lo.data(), 3, &he[m - 1], -1,
                                from_rad, GEOLOCATE_XYZ_TO_LLH);
            for (std::size_t k = 0; k < m; ++k) {
                const double w[3] = {ref[3 * k] * from_rad, ref[3 * k + 1] * from_rad,
                                     ref[3 * k + 2]};
                const double g[3] = {la[k], lo[3 * k], he[m - 1 - k]};
                for (std::size_t c = 0; c < 3; ++c)
                    ASSERT_TRUE(same_value(w[c], g[c]))
                        << "direction 2, scale " << from_rad << ", point " << k << " component "
                        << c << ": want " << w[c] << " got " << g[c];
                ASSERT_TRUE(same_bits(lo[3 * k + 1], guard()) && same_bits(lo[3 * k + 2], guard()))
                    << "padding after point " << k;
            }
            EXPECT_EQ(0, std::memcmp(in.data(), pts.data(), pts.size() * sizeof(double)))
                << "direction 2 wrote into its input";
        }
    }
}

TEST(LatlonBatchArrays, UnknownDirectionWritesNothing) {
    const ellipsoid_params e = wgs84();
    std::vector<double> xyz(12, guard()), a(4, guard()), b(4, guard()), c(4, guard());
    for (int32_t dir : {0, 3, -1, std::numeric_limits<int32_t>::max()}) {
        latlon_batch_arrays(&e, 4, xyz.data(), 3, a.data(), 1, b.data(), 1, c.data(), 1, 1.0, dir);
        for (std::size_t j = 0; j < 12; ++j)
            ASSERT_TRUE(same_bits(xyz[j], guard())) << "direction " << dir << " element " << j;
        for (std::size_t j = 0; j < 4; ++j)
            ASSERT_TRUE(same_bits(a[j], guard()) && same_bits(b[j], guard()) &&
                        same_bits(c[j], guard()))
                << "direction " << dir << " element " << j;
    }
}

} // namespace
