// SPDX-License-Identifier: MIT
//
// Vector and matrix helpers: storage order, the aliasing each routine
// allows or does not, and small closed-form values.
#include "support.hpp"

using namespace geotest;

namespace {

// (i, j) counted from 1, column by column.
double at(const double *m, int i, int j) { return m[(i - 1) + 3 * (j - 1)]; }

TEST(Matvec, ColumnOrderAndIdentity) {
    // m = [[1 2 3] [4 5 6] [7 8 9]] by rows, stored column by column.
    const double m[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    const double v[3] = {1, 10, 100};
    double w[3];
    matvec_(m, v, w);
    // Row sums by hand: 1 + 20 + 300, 4 + 50 + 600, 7 + 80 + 900.
    EXPECT_TRUE(same("w(1)", 321, w[0]));
    EXPECT_TRUE(same("w(2)", 654, w[1]));
    EXPECT_TRUE(same("w(3)", 987, w[2]));

    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double u[3] = {0.1, -2.5e7, 3e-300};
    matvec_(id, u, w);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(same("identity", u[i], w[i]));
}

TEST(Matvec, SumIsAssociatedLeftToRight) {
    // (1 + 1e16) - 1e16 = 0 in binary64, while 1 + (1e16 - 1e16) = 1: the
    // written association (m1 v1 + m2 v2) + m3 v3 gives 0.
    const double m[9] = {1, 0, 0, 1e16, 0, 0, -1e16, 0, 0};
    const double v[3] = {1, 1, 1};
    double w[3];
    matvec_(m, v, w);
    EXPECT_TRUE(same("w(1)", 0.0, w[0]));
}

TEST(Matvec, OutputOverInputFollowsTheWrittenOrder) {
    // Callers must not alias w and v; when they do, w(1) is stored before
    // w(2) is formed and v is read afresh: with v = (1, 1, 1) and
    // m = all ones, w(1) = 3, then w(2) = 3 + 1 + 1 = 5, w(3) = 3 + 5 + 1 = 9.
    const double m[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    double v[3] = {1, 1, 1};
    matvec_(m, v, v);
    EXPECT_TRUE(same("w(1)", 3, v[0]));
    EXPECT_TRUE(same("w(2)", 5, v[1]));
    EXPECT_TRUE(same("w(3)", 9, v[2]));
}

TEST(Lincomb, ValuesAndInPlaceUse) {
    const double u0[3] = {1.5, -2, 1e300};
    const double v0[3] = {0.25, 4, -1e300};
    const double one = 1, minus_one = -1, two = 2, half = 0.5;
    struct Case {
        const char *name;
        const double *k1, *k2;
        double want[3]; // exact in binary64
    } cases[] = {
        {"u - v", &one, &minus_one, {1.25, -6, 2e300}},
        {"2u + v/2", &two, &half, {3.125, -2, 1.5e300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double u[3], v[3], w[3];
        std::memcpy(u, u0, sizeof u);
        std::memcpy(v, v0, sizeof v);
        lincomb_(c.k1, u, c.k2, v, w);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(same("separate w", c.want[i], w[i]));
        // w the same array as u, then as v: each element depends only on
        // the elements of its own index.
        lincomb_(c.k1, u, c.k2, v, u);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(same("w = u", c.want[i], u[i]));
        std::memcpy(u, u0, sizeof u);
        lincomb_(c.k1, u, c.k2, v, v);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(same("w = v", c.want[i], v[i]));
    }
}

TEST(Tranmat, TransposesAndIdentityIsItsOwn) {
    const double a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    double b[9];
    tranmat_(a, b);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_TRUE(same("b(i,j) = a(j,i)", at(a, j, i), at(b, i, j)));
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    tranmat_(id, b);
    for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(same("identity", id[k], b[k]));
}

TEST(Norm, ClosedForms) {
    struct Case {
        double v[3], want, tol;
        const char *source;
    } cases[] = {
        {{0, 0, 0}, 0, 0, "zero vector"},
        {{3, 4, 0}, 5, 0, "3-4-5 triangle"},
        {{-2, 3, -6}, 7, 0, "2-3-6-7 quadruple"},
        {{1e150, 1e150, 0}, 1.4142135623730951e150, 2e134, "sqrt(2) 1e150, no overflow yet"},
    };
    for (const Case &c : cases) {
        double n = -1;
        norm_(c.v, &n);
        EXPECT_TRUE(near(c.source, c.want, n, c.tol));
    }
    // Beyond about 1e154 the squares overflow: no scaling is done.
    const double big[3] = {1e155, 0, 0};
    double n = 0;
    norm_(big, &n);
    EXPECT_TRUE(std::isinf(n)) << n;
}

} // namespace
