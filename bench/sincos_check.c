/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
/* Reading a volatile pointer at each call stops the compiler from folding the calls or merging sin
   and cos into one sincos, which would compare sincos with itself. */
static double (*volatile psin)(double) = sin;
static double (*volatile pcos)(double) = cos;
static void (*volatile psincos)(double, double *, double *) = sincos;
/* The xorshift state must not be zero, or it would stay zero. */
static uint64_t s = 88172645463325252ull;
static uint64_t next(void) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}
int main(void) {
    long bad = 0, n = 0;
    for (long i = 0; i < 200000000; ++i) {
        double x;
        uint64_t r = next();
        /* Raw bit patterns also reach infinities, NaNs and subnormals. */
        if (i % 4 == 0) {
            memcpy(&x, &r, 8);
        } else if (i % 4 == 1)
            x = ((double)(r >> 11) * 0x1p-53 - 0.5) * 8.0; /* [-4, 4] */
        else if (i % 4 == 2)
            x = ((double)(r >> 11) * 0x1p-53 - 0.5) * 2e3; /* [-1000, 1000] */
        else
            x = ((double)(r >> 11) * 0x1p-53 - 0.5) * 1e-6; /* tiny */
        double a = psin(x), b = pcos(x), c, d;
        psincos(x, &c, &d);
        ++n;
        /* Any two NaNs match; otherwise the bits must be equal, so -0 and +0 differ. */
        if (!((isnan(a) && isnan(c)) || memcmp(&a, &c, 8) == 0) ||
            !((isnan(b) && isnan(d)) || memcmp(&b, &d, 8) == 0)) {
            if (bad++ < 5)
                printf("differs at %a\n", x);
        }
    }
    printf("%ld arguments, %ld differ\n", n, bad);
    return bad != 0;
}
