// SPDX-License-Identifier: MIT
//
// The fast kernels on four lanes of AVX2, with SLEEF's AVX2+FMA vector
// functions of 1-ulp accuracy (the u10 builds). This file alone is compiled
// with -mavx2 -mfma; the entry points call it only on processors that have
// both. The arithmetic of the kernels is plain AVX2 (no fused multiply-add
// of ours: -ffp-contract=off), so a lane rounds as the one-lane build does.

#include "fast_geolocation.hpp"

#include <immintrin.h>
#include <sleef.h>

namespace {

using namespace geolocate::detail::fast;

struct V {
    __m256d v;
    V() = default;
    V(__m256d x) : v(x) {}
    friend V operator+(V a, V b) { return _mm256_add_pd(a.v, b.v); }
    friend V operator-(V a, V b) { return _mm256_sub_pd(a.v, b.v); }
    friend V operator*(V a, V b) { return _mm256_mul_pd(a.v, b.v); }
    friend V operator/(V a, V b) { return _mm256_div_pd(a.v, b.v); }
};

struct avx2 {
    using V = ::V;
    using mask = __m256d;
    static constexpr std::size_t width = 4;
    // Four scalar loads: a strided gather, and lanes that the caller may have
    // just stored one by one (a four-lane load of four separate stores waits
    // for them to retire).
    static V gather(const double *p, std::ptrdiff_t stride, std::size_t m) {
        const std::ptrdiff_t s1 = m > 1 ? stride : 0, s2 = m > 2 ? 2 * stride : 0,
                             s3 = m > 3 ? 3 * stride : 0;
        return _mm256_set_pd(p[s3], p[s2], p[s1], p[0]);
    }
    static void put(V x, double *p) { _mm256_storeu_pd(p, x.v); }
    static V splat(double x) { return _mm256_set1_pd(x); }
    static V sqrt(V x) { return _mm256_sqrt_pd(x.v); }
    static V acos(V x) { return Sleef_acosd4_u35avx2(x.v); }
    static V atan(V x) { return Sleef_atand4_u10avx2(x.v); }
    static V atan2(V y, V x) { return Sleef_atan2d4_u10avx2(y.v, x.v); }
    static V atan2_u35(V y, V x) { return Sleef_atan2d4_u35avx2(y.v, x.v); }
    static void sincos(V x, V &s, V &c) {
        const Sleef___m256d_2 r = Sleef_sincosd4_u10avx2(x.v);
        s = r.x;
        c = r.y;
    }
    // Ordered comparisons: false where either side is NaN.
    static mask gt(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ); }
    static mask lt(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ); }
    static mask ge(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ); }
    static mask le(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ); }
    static mask eq(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ); }
    static mask both(mask a, mask b) { return _mm256_and_pd(a, b); }
    static mask either(mask a, mask b) { return _mm256_or_pd(a, b); }
    static mask but_not(mask a, mask b) { return _mm256_andnot_pd(b, a); }
    static V pick(mask m, V yes, V no) { return _mm256_blendv_pd(no.v, yes.v, m); }
    // x - x is 0 for finite x and NaN for an infinity or a NaN.
    static mask finite(V x) {
        return _mm256_cmp_pd(_mm256_sub_pd(x.v, x.v), _mm256_setzero_pd(), _CMP_EQ_OQ);
    }
    static unsigned bits(mask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
};

V load(const double *p) { return _mm256_loadu_pd(p); }
void put(V x, double *p) { _mm256_storeu_pd(p, x.v); }

unsigned forward4(double a, double e2, const double *lat, const double *lon, const double *h,
                  double *x, double *y, double *z) {
    V xx, yy, zz;
    const unsigned ok = avx2::bits(forward<avx2>(a, e2, load(lat), load(lon), load(h), xx, yy, zz));
    put(xx, x);
    put(yy, y);
    put(zz, z);
    return ok;
}

constexpr kernels table = {geolocate_block<avx2>, inverse_block<avx2>, forward4,
                           doppler_block_of<avx2>};

} // namespace

const kernels *geolocate::detail::fast::avx2_kernels() noexcept { return &table; }
