// SPDX-License-Identifier: MIT
//
// Speed of the terrain routines, as ratios measured in one run:
//   1. geolocate_terrain_layers over a hilly DEM against
//      geolocate_doppler_image over the same pixels at one height (the
//      flat-terrain image batch), per pixel; with and without the mask;
//   1b. the same in calls of 4 to 1000 lines (the statistics computed once),
//      over the DEM and over the DEM padded with no data far beyond the
//      swath, and geolocate_terrain_layers reading the DEM on every call;
//   2. the map-to-radar lookup of a map grid (rows split over threads):
//      scaling = T(1) / (k T(k)) for k threads up to 8, beside the same
//      figure for a loop of pure arithmetic split the same way.
// A circular orbit held fixed in the Earth frame, crossing the equator
// northwards at t = 0 and looking east, as the tests use.
//
//   geolocate_bench_terrain [lines samples map_rows map_cols]
#include <geolocate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr double a_wgs84 = GEOLOCATE_WGS84_A;
constexpr double pi = 3.141592653589793;
constexpr double deg = pi / 180.0;

double seconds_of_once(auto f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double seconds_of(auto f) {
    // Best of three, so that a stray interruption does not count.
    double best = 1e300;
    for (int k = 0; k < 3; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    const size_t nl = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const size_t ns = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
    const size_t mr = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1000;
    const size_t mc = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1000;
    const ellipsoid_params wgs84 = geolocate_wgs84;
    const double radius = a_wgs84 + 700e3, speed = 7500.0, w = speed / radius;
    std::vector<double> times, pos, vel;
    for (double t = -100.0; t <= 100.0; t += 10.0) {
        times.push_back(t);
        pos.insert(pos.end(), {radius * std::cos(w * t), 0.0, radius * std::sin(w * t)});
        vel.insert(vel.end(), {-speed * std::sin(w * t), 0.0, speed * std::cos(w * t)});
    }
    // A DEM of hills, 1" spacing, over the swath.
    const size_t rows = 1200, cols = 3600;
    const double d = 1.0 / 3600.0, lat0 = 0.15, lon0 = 4.0;
    std::vector<double> h(rows * cols);
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c) {
            const double la = lat0 - static_cast<double>(r) * d,
                         lo = lon0 + static_cast<double>(c) * d;
            h[r * cols + c] = 300.0 + 250.0 * std::sin(la * 90.0) * std::cos(lo * 70.0);
        }
    const geolocate_dem dem{rows,        cols,    lat0 * deg, lon0 * deg,
                            -d * deg,    d * deg, h.data(),   static_cast<ptrdiff_t>(cols),
                            std::nan("")};
    const geolocate_orbit orbit{times.size(), times.data(), pos.data(), vel.data()};
    std::vector<double> lt(nl), rg(ns);
    for (size_t i = 0; i < nl; ++i)
        lt[i] = -1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(nl);
    for (size_t j = 0; j < ns; ++j)
        rg[j] = 862e3 + 6e3 * static_cast<double>(j) / static_cast<double>(ns);
    const geolocate_radar_grid grid{nl, ns,  lt.data(), rg.data(),
                                    0,  0.0, 0.0555,    GEOLOCATE_LOOK_RIGHT};
    const size_t m = nl * ns;
    std::vector<double> lat(m), lon(m), hh(m), inc(m), loc(m), look(m), los(3 * m);
    std::vector<uint8_t> mask(m);
    std::vector<int32_t> st(m), it(m);

    const double flat = seconds_of([&] {
        const double h0 = 300.0, zero = 0.0;
        geolocate_doppler_image(times.size(), times.data(), pos.data(), vel.data(), 0, nl,
                                lt.data(), 0.0, 0.0, 0, ns, rg.data(), 0.0, 0.0, &zero, 0, 0,
                                0.0555, GEOLOCATE_LOOK_RIGHT, &h0, 0, 0, &wgs84, lat.data(),
                                lon.data(), hh.data(), inc.data(), look.data(), st.data(), ns);
    });
    geolocate_layers no_mask{lat.data(),  lon.data(), hh.data(), inc.data(), loc.data(),
                             look.data(), los.data(), nullptr,   st.data(),  it.data()};
    size_t failed = 0;
    const double layers = seconds_of(
        [&] { failed = geolocate_terrain_layers(&orbit, &wgs84, &dem, &grid, 0, nl, &no_mask); });
    double steps = 0.0;
    for (size_t k = 0; k < m; ++k)
        steps += it[k];
    geolocate_layers with_mask = no_mask;
    with_mask.mask = mask.data();
    const double layers_mask = seconds_of(
        [&] { geolocate_terrain_layers(&orbit, &wgs84, &dem, &grid, 0, nl, &with_mask); });

    std::printf("pixels %zu (%zu lines x %zu samples), failed %zu, mean height steps %.2f\n", m, nl,
                ns, failed, steps / static_cast<double>(m));
    std::printf("flat image batch (geolocate_doppler_image)  %8.3f us/pixel\n",
                1e6 * flat / static_cast<double>(m));
    std::printf("layers over the DEM, no mask                %8.3f us/pixel  ratio %.2f\n",
                1e6 * layers / static_cast<double>(m), layers / flat);
    std::printf("layers over the DEM, with layover/shadow    %8.3f us/pixel  ratio %.2f\n",
                1e6 * layers_mask / static_cast<double>(m), layers_mask / flat);

    // Lines a call: the flat batch and the layers over the same 1000 lines of
    // 1000 samples in calls of k lines, the DEM's statistics computed once
    // (geolocate_terrain_layers_stats), over the DEM and over the same DEM
    // padded with no data far beyond the swath (1800 nodes, half a degree,
    // on every side: 34.6 million nodes in place of 4.3 million). The
    // library allocates nothing that grows with the DEM (two counters a
    // pixel of a line for the mask), so both runs use the same memory beside
    // the DEMs themselves.
    {
        const size_t kl = 1000, ks = 1000, km = kl * ks;
        std::vector<double> klt(kl), krg(ks);
        for (size_t i = 0; i < kl; ++i)
            klt[i] = -1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(kl);
        for (size_t j = 0; j < ks; ++j)
            krg[j] = 862e3 + 6e3 * static_cast<double>(j) / static_cast<double>(ks);
        const geolocate_radar_grid kgrid{kl, ks,  klt.data(), krg.data(),
                                         0,  0.0, 0.0555,     GEOLOCATE_LOOK_RIGHT};
        const size_t pad = 1800, prow = rows + 2 * pad, pcol = cols + 2 * pad;
        std::vector<double> ph(prow * pcol, -32768.0);
        for (size_t r = 0; r < rows; ++r)
            std::copy(h.begin() + static_cast<std::ptrdiff_t>(r * cols),
                      h.begin() + static_cast<std::ptrdiff_t>((r + 1) * cols),
                      ph.begin() + static_cast<std::ptrdiff_t>((r + pad) * pcol + pad));
        const double pd = static_cast<double>(pad) * d;
        const geolocate_dem padded{prow,     pcol,    (lat0 + pd) * deg,
                                   (lon0 - pd) * deg, -d * deg,
                                   d * deg,  ph.data(), static_cast<ptrdiff_t>(pcol),
                                   -32768.0};
        geolocate_dem_stats st, pst;
        geolocate_dem_statistics(&dem, &st);
        geolocate_dem_statistics(&padded, &pst);
        std::vector<double> a1(km), a2(km), a3(km), a4(km), a5(km), a6(km), a7(3 * km);
        std::vector<uint8_t> km_mask(km), kp_mask(km);
        std::vector<int32_t> b1(km), b2(km);
        std::printf("\nlines a call, %zu lines x %zu samples; DEM %zu x %zu, padded %zu x %zu\n",
                    kl, ks, rows, cols, prow, pcol);
        std::printf("%6s %10s %10s %10s %10s %10s %8s %8s %8s %8s\n", "lines", "flat us",
                    "layers", "+mask", "padded+m", "old+mask", "lay/flat", "mask/fl",
                    "pad/unp", "old/flat");
        for (const size_t k : {size_t{4}, size_t{40}, size_t{200}, size_t{1000}}) {
            const auto flat_run = [&] {
                const double h0 = 300.0, zero = 0.0;
                for (size_t l0 = 0; l0 < kl; l0 += k) {
                    const size_t c = std::min(k, kl - l0), o = l0 * ks;
                    geolocate_doppler_image(times.size(), times.data(), pos.data(), vel.data(),
                                            l0, c, klt.data() + l0, 0.0, 0.0, 0, ks, krg.data(),
                                            0.0, 0.0, &zero, 0, 0, 0.0555, GEOLOCATE_LOOK_RIGHT,
                                            &h0, 0, 0, &wgs84, a1.data() + o, a2.data() + o,
                                            a3.data() + o, a4.data() + o, a5.data() + o,
                                            b1.data() + o, ks);
                }
            };
            const auto run = [&](const geolocate_dem &dd, const geolocate_dem_stats *ss,
                                 uint8_t *mk) {
                for (size_t l0 = 0; l0 < kl; l0 += k) {
                    const size_t c = std::min(k, kl - l0), o = l0 * ks;
                    const geolocate_layers out{a1.data() + o, a2.data() + o, a3.data() + o,
                                               a4.data() + o, a5.data() + o, a6.data() + o,
                                               a7.data() + 3 * o, mk ? mk + o : nullptr,
                                               b1.data() + o, b2.data() + o};
                    if (ss)
                        geolocate_terrain_layers_stats(&orbit, &wgs84, &dd, ss, &kgrid, l0, c,
                                                       &out);
                    else
                        geolocate_terrain_layers(&orbit, &wgs84, &dd, &kgrid, l0, c, &out);
                }
            };
            // Five rounds, each timing every contender once in turn, the
            // fastest of each kept: a change in the machine's load falls on
            // all of them alike.
            double fl = 1e300, ly = 1e300, lm = 1e300, lp = 1e300, lo = 1e300;
            for (int round = 0; round < 5; ++round) {
                fl = std::min(fl, seconds_of_once(flat_run));
                ly = std::min(ly, seconds_of_once([&] { run(dem, &st, nullptr); }));
                lm = std::min(lm, seconds_of_once([&] { run(dem, &st, km_mask.data()); }));
                lp = std::min(lp, seconds_of_once([&] { run(padded, &pst, kp_mask.data()); }));
                if (round < 3)
                    lo = std::min(lo, seconds_of_once([&] { run(dem, nullptr, km_mask.data()); }));
            }
            size_t differ = 0;
            for (size_t q = 0; q < km; ++q)
                differ += km_mask[q] != kp_mask[q];
            const double per = 1e6 / static_cast<double>(km);
            std::printf("%6zu %10.3f %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f %8.2f %8.2f%s\n", k,
                        fl * per, ly * per, lm * per, lp * per, lo * per, ly / fl, lm / fl,
                        lp / lm, lo / fl, differ ? "  (masks differ)" : "");
        }
    }

    // A DEM far finer than the ranges' span: 600 x 600 nodes at 0.01"
    // (0.3 m, 185 m across) in the middle of one line of 2000 ranges over
    // 300 km. The mask's profile walks a quarter of the DEM's spacing in
    // range; limited to where the DEM lies it walks some 2.5 km, not the
    // 300 km (and their cap of 4 million points) of the pixels' ranges.
    {
        const size_t fn = 600, fs = 2000;
        const double fd_deg = 0.01 / 3600.0;
        // The middle of the swath: the ground point of range 1012 km.
        std::vector<double> frg(fs);
        for (size_t j = 0; j < fs; ++j)
            frg[j] = 862e3 + 300e3 * static_cast<double>(j) / static_cast<double>(fs);
        const double t_mid = 0.0, r_mid = 1012e3, zero = 0.0, h0 = 300.0;
        double mid_lat, mid_lon, mid_h, mid_inc, mid_look;
        int32_t mid_st;
        geolocate_doppler_image(times.size(), times.data(), pos.data(), vel.data(), 0, 1, &t_mid,
                                0.0, 0.0, 0, 1, &r_mid, 0.0, 0.0, &zero, 0, 0, 0.0555,
                                GEOLOCATE_LOOK_RIGHT, &h0, 0, 0, &wgs84, &mid_lat, &mid_lon,
                                &mid_h, &mid_inc, &mid_look, &mid_st, 1);
        std::vector<double> fh(fn * fn);
        for (size_t r = 0; r < fn; ++r)
            for (size_t c = 0; c < fn; ++c)
                fh[r * fn + c] = 300.0 + 2.0 * std::sin(0.05 * static_cast<double>(r)) *
                                             std::cos(0.07 * static_cast<double>(c));
        const double half = 0.5 * static_cast<double>(fn - 1) * fd_deg * deg;
        const geolocate_dem fine{fn,
                                 fn,
                                 mid_lat + half,
                                 mid_lon - half,
                                 -fd_deg * deg,
                                 fd_deg * deg,
                                 fh.data(),
                                 static_cast<ptrdiff_t>(fn),
                                 std::nan("")};
        const geolocate_radar_grid fgrid{1, fs, &t_mid, frg.data(), 0, 0.0, 0.0555,
                                         GEOLOCATE_LOOK_RIGHT};
        std::vector<double> f1(fs), f2(fs), f3(fs), f4(fs), f5(fs), f6(fs), f7(3 * fs);
        std::vector<uint8_t> fm(fs);
        std::vector<int32_t> g1(fs), g2(fs);
        const double fl = seconds_of([&] {
            geolocate_doppler_image(times.size(), times.data(), pos.data(), vel.data(), 0, 1,
                                    &t_mid, 0.0, 0.0, 0, fs, frg.data(), 0.0, 0.0, &zero, 0, 0,
                                    0.0555, GEOLOCATE_LOOK_RIGHT, &h0, 0, 0, &wgs84, f1.data(),
                                    f2.data(), f3.data(), f4.data(), f5.data(), g1.data(), fs);
        });
        geolocate_layers fo{f1.data(), f2.data(), f3.data(), f4.data(), f5.data(),
                            f6.data(), f7.data(), nullptr,   g1.data(), g2.data()};
        const double nm = seconds_of(
            [&] { geolocate_terrain_layers(&orbit, &wgs84, &fine, &fgrid, 0, 1, &fo); });
        fo.mask = fm.data();
        const double wm = seconds_of(
            [&] { geolocate_terrain_layers(&orbit, &wgs84, &fine, &fgrid, 0, 1, &fo); });
        size_t on = 0;
        for (size_t j = 0; j < fs; ++j)
            on += g1[j] == 0;
        std::printf("\nfine DEM (0.3 m) under one line of 300 km, %zu of %zu pixels on it: flat "
                    "line %.3f ms, layers %.3f ms, with the mask %.3f ms (mask / flat line %.2f)\n",
                    on, fs, 1e3 * fl, 1e3 * nm, 1e3 * wm, (wm - nm) / fl);
    }

    // Map to radar over a map grid inside the swath.
    std::vector<double> cells(3 * mr * mc), at(mr * mc), sr(mr * mc);
    std::vector<int32_t> cs(mr * mc);
    for (size_t r = 0; r < mr; ++r)
        for (size_t c = 0; c < mc; ++c) {
            const double la = 0.05 - 0.1 * static_cast<double>(r) / static_cast<double>(mr);
            const double lo = 4.2 + 0.2 * static_cast<double>(c) / static_cast<double>(mc);
            double z;
            geolocate_dem_height(&dem, la * deg, lo * deg, &z);
            cells[3 * (r * mc + c)] = la * deg;
            cells[3 * (r * mc + c) + 1] = lo * deg;
            cells[3 * (r * mc + c) + 2] = z;
        }
    const auto lookup = [&](unsigned k) {
        std::vector<std::thread> pool;
        for (unsigned p = 0; p < k; ++p) {
            const size_t r0 = mr * p / k, r1 = mr * (p + 1) / k;
            pool.emplace_back([&, r0, r1] {
                geolocate_terrain_radar_coordinates(
                    &orbit, &wgs84, (r1 - r0) * mc, mc, cells.data() + 3 * r0 * mc, 0.0, 0.0,
                    at.data() + r0 * mc, sr.data() + r0 * mc, cs.data() + r0 * mc);
            });
        }
        for (auto &t : pool)
            t.join();
    };
    // The machine's own scaling, in the same run: a loop of pure arithmetic
    // (no memory traffic, no shared data) of the same total work split the
    // same way; the lookup's scaling is to be read against it.
    const size_t loop_n = 60'000'000;
    std::vector<double> sink(64 * 8);
    const auto compute = [&](unsigned k) {
        std::vector<std::thread> pool;
        for (unsigned p = 0; p < k; ++p) {
            const size_t i0 = loop_n * p / k, i1 = loop_n * (p + 1) / k;
            pool.emplace_back([&, p, i0, i1] {
                double acc = 0.0;
                for (size_t i = i0; i < i1; ++i)
                    acc += std::sqrt(static_cast<double>(i) + acc * 1e-30);
                sink[64 * p] = acc; // one cache line a thread
            });
        }
        for (auto &t : pool)
            t.join();
    };
    const double t1 = seconds_of([&] { lookup(1); });
    const double c1 = seconds_of([&] { compute(1); });
    std::printf("map to radar, %zu x %zu cells, 1 thread     %8.3f us/cell\n", mr, mc,
                1e6 * t1 / static_cast<double>(mr * mc));
    // Up to 8 threads: the machine is shared.
    const unsigned hw = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    for (unsigned k = 2; k <= hw; k *= 2) {
        const double tk = seconds_of([&] { lookup(k); });
        const double ck = seconds_of([&] { compute(k); });
        std::printf("map to radar, %2u threads                    %8.3f us/cell  scaling %.2f"
                    "  (pure compute loop %.2f, ratio %.2f)\n",
                    k, 1e6 * tk / static_cast<double>(mr * mc), t1 / (k * tk), c1 / (k * ck),
                    (t1 / (k * tk)) / (c1 / (k * ck)));
    }
    return 0;
}
