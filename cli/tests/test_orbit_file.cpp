// SPDX-License-Identifier: MIT
//
// The tool's Sentinel-1 orbit file reader on the shared restituted orbit
// (../shared/realworld/orbits/): the file as delivered (gzipped), plain and
// zipped copies the test makes in a temporary directory, the selection
// around a product's span (bit for bit the whole file's interpolation), and
// the refusals.
#include "common.hpp"
#include "orbit_file.hpp"
#include "product.hpp"
#include "sentinel1.hpp"
#include "zip_archive.hpp"

#include <geolocate.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The data lies beside the source tree, not in it, so a checkout may well lack it; the tests that
// need it skip in that case.
const fs::path shared = fs::path(GEOLOCATE_SOURCE_DIR) / "../shared/realworld/orbits";
// Kept without .gz because the same name serves three times: the gzipped file adds the suffix, the
// plain copy uses it as is, and it is the entry's name inside the zip.
const std::string eof_name =
    "S1A_OPER_AUX_RESORB_OPOD_20220918T093241_V20220918T053155_20220918T084925.EOF";

fs::path gz_file() { return shared / (eof_name + ".gz"); }

// GTEST_SKIP returns from the function it stands in, so this has to be expanded in the test body
// itself and not in a helper. It also has to come before a copies object is made, whose gzip
// command would otherwise fail and count as a test failure.
#define REQUIRE_SHARED()                                                                           \
    if (!fs::exists(gz_file()))                                                                    \
    GTEST_SKIP() << "no " << gz_file() << " (the shared data)"

// A temporary directory with the file plain and zipped (by Debian's zip, or
// Python's zipfile where zip is absent).
struct copies {
    fs::path dir, plain, zipped;
    copies() {
        // The process id keeps test processes running at the same time from sharing, and deleting,
        // each other's directory.
        dir = fs::temp_directory_path() / ("geolocate_eof_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        plain = dir / eof_name;
        zipped = dir / (eof_name + ".zip");
        // The steps are joined by && so that a failure in any of them reaches the exit status. The
        // cd comes before the zipping so that the entry is stored under its bare name, which the
        // /vsizip/ path in the test below depends on.
        const std::string cmd = "gzip -dc '" + gz_file().string() + "' > '" + plain.string() +
                                "' && cd '" + dir.string() +
                                "' && /usr/bin/python3 -c \"import zipfile; "
                                "zipfile.ZipFile('" +
                                zipped.filename().string() +
                                "', 'w', zipfile.ZIP_DEFLATED).write('" + eof_name + "')\"";
        // EXPECT and not ASSERT: a fatal assertion returns from its function, which googletest
        // does not support in a constructor.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Runs on every way out of the test's scope, also when an ASSERT returns early.
    ~copies() { fs::remove_all(dir); }
};

// Integer nanoseconds, so the tests can compare times exactly. A text that does not parse is
// recorded as a failure, and the test goes on.
int64_t utc(const char *text) {
    int64_t ns = 0;
    EXPECT_TRUE(cli::sentinel1::parse_utc(text, ns)) << text;
    return ns;
}

TEST(OrbitFile, ReadsTheFileGzippedPlainAndZipped) {
    REQUIRE_SHARED();
    const copies c;
    const cli::orbit_file::orbit gz = cli::orbit_file::read(gz_file().string());
    EXPECT_EQ(gz.file_type, "AUX_RESORB");
    EXPECT_EQ(gz.mission, "Sentinel-1A");
    // Fatal, since the lines below index into the vectors. The count agrees with the two ends:
    // 05:31:55 to 08:49:25 is 11,850 s, at one vector every 10 s 1,185 steps and so 1,186 vectors.
    ASSERT_EQ(gz.times.size(), 1186u);
    EXPECT_EQ(gz.times.front(), utc("2022-09-18T05:31:55.470319"));
    EXPECT_EQ(gz.times.back(), utc("2022-09-18T08:49:25.470319"));
    // Positions and velocities are flat arrays of three components per vector: index 0 is the
    // first vector's X, index 2 its Z. Exact equality holds when the reader rounds the file's
    // decimals as the compiler rounds the literal.
    EXPECT_EQ(gz.positions[0], -7017370.359270);
    EXPECT_EQ(gz.velocities[2], 7430.427935);
    std::vector<std::string> paths = {c.plain.string()};
    // The zip is read in two ways, by its own path and by a /vsizip/ path that names the entry.
    if (cli::zip::available())
        paths.insert(paths.end(),
                     {c.zipped.string(), "/vsizip/" + c.zipped.string() + "/" + eof_name});
    for (const std::string &p : paths) {
        const cli::orbit_file::orbit o = cli::orbit_file::read(p);
        EXPECT_EQ(o.times, gz.times) << p;
        EXPECT_EQ(o.positions, gz.positions) << p;
        EXPECT_EQ(o.velocities, gz.velocities) << p;
    }
    // In a build without zip support the refusal itself is tested, and its message must give that
    // reason.
    if (!cli::zip::available()) {
        try {
            cli::orbit_file::read(c.zipped.string());
            ADD_FAILURE() << "a zip read without zip support";
        } catch (const cli::failure &f) {
            EXPECT_NE(std::string(f.what()).find("without zip support"), std::string::npos);
        }
    }
}

TEST(OrbitFile, TheSelectionInterpolatesAsTheWholeFileBitForBit) {
    REQUIRE_SHARED();
    const cli::orbit_file::orbit o = cli::orbit_file::read(gz_file().string());
    // The IW3 product's span, 07:49:21 .. 07:49:46.
    const int64_t first = utc("2022-09-18T07:49:21.5"), last = utc("2022-09-18T07:49:46.2");
    const cli::orbit_file::orbit s = cli::orbit_file::around(o, first, last);
    // 8 vectors before the one at or before `first`, 8 after the one at or
    // after `last` (07:49:15 and 07:49:55, .470319 past): 07:47:55 .. 07:51:15.
    EXPECT_EQ(s.times.front(), utc("2022-09-18T07:47:55.470319"));
    EXPECT_EQ(s.times.back(), utc("2022-09-18T07:51:15.470319"));
    // 07:47:55 to 07:51:15 is 200 s, 20 steps of 10 s and so 21 vectors.
    EXPECT_EQ(s.times.size(), 21u);
    // Both lists are counted from the same origin, `first`. A shared vector then gets the
    // identical double in each; with different origins the rounding could differ and the
    // comparison by bits below would fail.
    auto seconds = [&](const std::vector<int64_t> &t) {
        std::vector<double> r;
        for (int64_t v : t)
            r.push_back(static_cast<double>(v - first) / 1e9);
        return r;
    };
    const std::vector<double> tw = seconds(o.times), ts = seconds(s.times);
    // The span is 24.7 s, so steps of 0.37 s give 67 instants, from 0 to 24.42 s, falling at
    // varied places between the 10 s vectors.
    for (double t = 0.0; t <= static_cast<double>(last - first) / 1e9; t += 0.37) {
        double p1[3], v1[3], p2[3], v2[3];
        ASSERT_EQ(geolocate_orbit_interpolate(tw.size(), tw.data(), o.positions.data(),
                                              o.velocities.data(), t, p1, v1),
                  GEOLOCATE_ORBIT_OK);
        ASSERT_EQ(geolocate_orbit_interpolate(ts.size(), ts.data(), s.positions.data(),
                                              s.velocities.data(), t, p2, v2),
                  GEOLOCATE_ORBIT_OK);
        // Stricter than comparing the doubles by value, which would let 0.0 and -0.0 pass as
        // equal.
        EXPECT_EQ(std::memcmp(p1, p2, sizeof p1), 0) << t;
        EXPECT_EQ(std::memcmp(v1, v2, sizeof v1), 0) << t;
    }
    // At the file's own ends the selection is cut short, not refused.
    const cli::orbit_file::orbit end = cli::orbit_file::around(o, o.times.front(), o.times[3]);
    EXPECT_EQ(end.times.front(), o.times.front());
    // Nothing lies before the first vector, so the selection is the 4 vectors at indices 0 to 3
    // and the 8 after them.
    EXPECT_EQ(end.times.size(), 12u);
}

TEST(OrbitFile, TheAnnotationsOrbitLiesCentimetresFromTheFilesAlongTrack) {
    // The IW3 annotation's 17 vectors against the file at the same instants
    // (the package's test measures the same from its own readers): the
    // file's positions lie 1.1-1.9 cm behind the annotation's along track,
    // 0.5-0.6 cm to the left of it, within 2.5 mm radially.
    REQUIRE_SHARED();
    const cli::product a = cli::sentinel1::read_annotation(
        (shared / "s1a-iw3-slc-vv-20220918t074921-20220918t074946-045056-056232-006.xml.gz")
            .string());
    // The annotation's first and last orbit times serve as the product's span, so the selection
    // covers every instant compared below.
    const cli::orbit_file::orbit f =
        cli::orbit_file::around(cli::orbit_file::read(gz_file().string()),
                                a.utc(a.orbit_times.front()), a.utc(a.orbit_times.back()));
    const std::vector<double> &ta = a.orbit_times;
    std::vector<double> tf;
    // Puts the file's times on the annotation's own scale of seconds; the two orbits can only be
    // compared at the same instants if they share an origin.
    for (int64_t t : f.times)
        tf.push_back(a.seconds(t));
    // These structs hold bare pointers into ta, tf, a and f, which must stay alive and unresized
    // until orbit_shift returns.
    const geolocate_orbit ref = {ta.size(), ta.data(), a.positions.data(), a.velocities.data()};
    const geolocate_orbit other = {tf.size(), tf.data(), f.positions.data(), f.velocities.data()};
    const cli::orbit_file::shift s = cli::orbit_file::orbit_shift(ref, other, 0.0, ta.back(), 17);
    EXPECT_EQ(s.instants, 17u);
    // Element 0 is bounded from below and element 1 from above, so together they hold the whole
    // range of shifts inside the limits: here -2 cm to -1 cm, where the minus sign means behind.
    EXPECT_GT(s.along[0], -0.020);
    EXPECT_LT(s.along[1], -0.010);
    EXPECT_GT(s.across[0], -0.0060);
    EXPECT_LT(s.across[1], -0.0050);
    EXPECT_GT(s.radial[0], -0.0025);
    EXPECT_LT(s.radial[1], 0.0025);
}

TEST(OrbitFile, AFileThatDoesNotCoverTheProductIsRefusedWithBothSpans) {
    REQUIRE_SHARED();
    const cli::orbit_file::orbit o = cli::orbit_file::read(gz_file().string());
    try {
        // The span starts inside the file and ends about 4.5 s after its last vector at
        // 08:49:25.47, so a check of the start alone would not refuse it.
        cli::orbit_file::around(o, utc("2022-09-18T08:49:20"), utc("2022-09-18T08:49:30"));
        FAIL() << "not refused";
    } catch (const cli::failure &f) {
        const std::string m = f.what();
        // The message must give the file's first and last times and the end of the product's span,
        // so that a user can see by how much the file falls short.
        EXPECT_NE(m.find("does not cover the product"), std::string::npos) << m;
        EXPECT_NE(m.find("2022-09-18T05:31:55.470319"), std::string::npos) << m;
        EXPECT_NE(m.find("2022-09-18T08:49:25.470319"), std::string::npos) << m;
        EXPECT_NE(m.find("2022-09-18T08:49:30"), std::string::npos) << m;
    }
}

TEST(OrbitFile, BadFilesSayWhatAndWhere) {
    const fs::path dir =
        fs::temp_directory_path() / ("geolocate_badeof_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string head = "<Earth_Explorer_File><Earth_Explorer_Header><Variable_Header>"
                             "<Ref_Frame>EARTH_FIXED</Ref_Frame></Variable_Header>"
                             "</Earth_Explorer_Header><Data_Block><List_of_OSVs>";
    auto osv = [](const char *utc_text, const char *x) {
        return std::string("<OSV><UTC>") + utc_text + "</UTC><X>" + x +
               "</X><Y>2</Y><Z>3</Z><VX>4</VX><VY>5</VY><VZ>6</VZ></OSV>";
    };
    // Four vectors are the fewest the reader accepts, so in the repeated-time case the fifth
    // vector is the only thing to refuse.
    std::string four;
    for (const char *t : {"UTC=2022-01-01T00:00:00", "UTC=2022-01-01T00:00:10",
                          "UTC=2022-01-01T00:00:20", "UTC=2022-01-01T00:00:30"})
        four += osv(t, "1");
    const std::string tail = "</List_of_OSVs></Data_Block></Earth_Explorer_File>";
    struct bad {
        const char *what, *text, *message;
    };
    // It has no Data_Block at all, so the case also requires the frame to be reported ahead of the
    // missing vectors.
    const std::string inertial = "<Earth_Explorer_File><Earth_Explorer_Header><Variable_Header>"
                                 "<Ref_Frame>TOD</Ref_Frame></Variable_Header>"
                                 "</Earth_Explorer_Header></Earth_Explorer_File>";
    // Each row holds a label for the test's output, the file's text and a fragment the message
    // must contain. The bad-number and bad-time files have a single vector, so those faults must
    // be reported ahead of the count being under 4.
    const std::string cases[][3] = {
        {"not Earth Explorer", "<product/>", "not an Earth Explorer file"},
        {"inertial", inertial, "in frame TOD, not EARTH_FIXED"},
        {"three vectors",
         head + osv("UTC=2022-01-01T00:00:00", "1") + osv("UTC=2022-01-01T00:00:10", "1") +
             osv("UTC=2022-01-01T00:00:20", "1") + tail,
         "holds 3 state vectors, fewer than the 4"},
        {"a bad number", head + osv("UTC=2022-01-01T00:00:00", "1.5.2") + tail,
         "state vector 1 (line 1): <X> is '1.5.2', not a finite number"},
        {"a repeated time", head + four + osv("UTC=2022-01-01T00:00:30", "1") + tail,
         "state vector 5 (line 1): its time 2022-01-01T00:00:30.000000000 is not after"},
        {"a bad time", head + osv("UTC=yesterday", "1") + tail, "<UTC> is 'UTC=yesterday'"},
    };
    for (const auto &c : cases) {
        const fs::path p = dir / "bad.EOF";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the read. Opening it again for the next case truncates the file.
        std::ofstream(p) << c[1];
        try {
            cli::orbit_file::read(p.string());
            // Does not return, unlike FAIL, so the remaining cases still run and the directory is
            // still removed.
            ADD_FAILURE() << c[0] << ": not refused";
        } catch (const cli::failure &f) {
            EXPECT_NE(std::string(f.what()).find(c[2]), std::string::npos)
                << c[0] << ": " << f.what();
        }
    }
    // Without UTC, the TAI time through the library's leap seconds (37 s).
    std::string tai;
    // TAI was 37 s ahead of UTC at this date: 00:00:37 TAI is 00:00:00 UTC and 00:01:07 is
    // 00:00:30. Four vectors again, to reach the reader's minimum.
    for (const char *t : {"TAI=2022-01-01T00:00:37", "TAI=2022-01-01T00:00:47",
                          "TAI=2022-01-01T00:00:57", "TAI=2022-01-01T00:01:07"})
        tai += "<OSV><TAI>" + std::string(t) +
               "</TAI><X>1</X><Y>2</Y><Z>3</Z><VX>4</VX><VY>5</VY><VZ>6</VZ></OSV>";
    const fs::path p = dir / "tai.EOF";
    std::ofstream(p) << head + tai + tail;
    EXPECT_EQ(cli::orbit_file::read(p.string()).times.front(), utc("2022-01-01T00:00:00"));
    fs::remove_all(dir);
}

} // namespace
