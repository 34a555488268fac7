// SPDX-License-Identifier: MIT
//
// The fast kernels one lane at a time, for processors without AVX2 and FMA
// and for builds without SLEEF. Three sets of elementary functions:
//   - SLEEF's scalar FMA build (purecfma, 1 ulp), which computes the same
//     bits as its AVX2 build: on a processor with FMA but not AVX2 the fast
//     results equal those of an AVX2 processor;
//   - SLEEF's plain scalar build (purec, 1 ulp), for processors without
//     FMA: each elementary function may differ from the FMA builds by its
//     own rounding, within the bounds the header states;
//   - the C library's, where the build leaves SLEEF out.
// Compiled for the baseline instruction set.

#include "fast_geolocation.hpp"

#include <cmath>

#ifdef GEOLOCATE_HAVE_SLEEF
// sleef.h declares the FMA builds only when the compiler targets FMA; this
// file does not, and calls them only where the processor has FMA.
extern "C" {
struct sleef_pair {
    double x, y;
};
double Sleef_acosd1_u35purecfma(double);
double Sleef_atand1_u10purecfma(double);
double Sleef_atan2d1_u10purecfma(double, double);
double Sleef_atan2d1_u35purecfma(double, double);
sleef_pair Sleef_sincosd1_u10purecfma(double);
double Sleef_acosd1_u35purec(double);
double Sleef_atand1_u10purec(double);
double Sleef_atan2d1_u10purec(double, double);
double Sleef_atan2d1_u35purec(double, double);
sleef_pair Sleef_sincosd1_u10purec(double);
}
#endif

namespace {

using namespace geolocate::detail::fast;

// The lane arithmetic and comparisons of a one-lane build; F supplies the
// elementary functions.
template <class F> struct one : F {
    using V = double;
    using mask = bool;
    static constexpr std::size_t width = 1;
    static double gather(const double *p, std::ptrdiff_t, std::size_t) { return *p; }
    static void put(double x, double *p) { *p = x; }
    static double splat(double x) { return x; }
    static double sqrt(double x) { return std::sqrt(x); }
    static bool gt(double a, double b) { return a > b; }
    static bool lt(double a, double b) { return a < b; }
    static bool ge(double a, double b) { return a >= b; }
    static bool le(double a, double b) { return a <= b; }
    static bool eq(double a, double b) { return a == b; }
    static bool both(bool a, bool b) { return a && b; }
    static bool either(bool a, bool b) { return a || b; }
    static bool but_not(bool a, bool b) { return a && !b; }
    static unsigned bits(bool m) { return m ? 1u : 0u; }
    static double pick(bool m, double yes, double no) { return m ? yes : no; }
    static bool finite(double x) { return x - x == 0.0; }
};

struct libm {
    static double acos(double x) { return std::acos(x); }
    static double atan(double x) { return std::atan(x); }
    static double atan2(double y, double x) { return std::atan2(y, x); }
    static double atan2_u35(double y, double x) { return std::atan2(y, x); }
    static void sincos(double x, double &s, double &c) {
        s = std::sin(x);
        c = std::cos(x);
    }
};

#ifdef GEOLOCATE_HAVE_SLEEF
struct purecfma {
    static double acos(double x) { return Sleef_acosd1_u35purecfma(x); }
    static double atan(double x) { return Sleef_atand1_u10purecfma(x); }
    static double atan2(double y, double x) { return Sleef_atan2d1_u10purecfma(y, x); }
    static double atan2_u35(double y, double x) { return Sleef_atan2d1_u35purecfma(y, x); }
    static void sincos(double x, double &s, double &c) {
        const sleef_pair r = Sleef_sincosd1_u10purecfma(x);
        s = r.x;
        c = r.y;
    }
};

struct purec {
    static double acos(double x) { return Sleef_acosd1_u35purec(x); }
    static double atan(double x) { return Sleef_atand1_u10purec(x); }
    static double atan2(double y, double x) { return Sleef_atan2d1_u10purec(y, x); }
    static double atan2_u35(double y, double x) { return Sleef_atan2d1_u35purec(y, x); }
    static void sincos(double x, double &s, double &c) {
        const sleef_pair r = Sleef_sincosd1_u10purec(x);
        s = r.x;
        c = r.y;
    }
};
#endif

} // namespace

// Levels as in the header's GEOLOCATE_FAST_ codes.
const kernels *geolocate::detail::fast::scalar_kernels(int level) noexcept {
    switch (level) {
    case 0:
        return &one_lane<one<libm>>::table;
#ifdef GEOLOCATE_HAVE_SLEEF
    case 1:
        return &one_lane<one<purec>>::table;
    case 2:
        return &one_lane<one<purecfma>>::table;
#endif
    default:
        return nullptr;
    }
}
