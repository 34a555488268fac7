// SPDX-License-Identifier: MIT
//
// libFuzzer target over the tool's Sentinel-1 annotation reader
// (cli::sentinel1::read_annotation), from the file's bytes, plain or
// gzipped: each input is handed to the reader as a file (an in-memory one,
// memfd), so that zlib's reading, tinyxml2's parse and every element read
// are exercised as the tool runs them. Seeds: annotations cut down from the
// real products (scripts/fuzz.sh makes them from ../shared/realworld with
// fuzz/cut_annotation.py) and fuzz/corpus-annotation.
//
// Beyond crashes, leaks and sanitizer reports, each input is checked for:
//   - no exception but cli::failure, whose message names the file (what is
//     wrong and where);
//   - on success, what the reader promises: state vectors and grid points
//     present, three coordinates per vector, a positive finite wavelength,
//     the epoch written back as text and read again to the same
//     nanosecond, and the library's scene check (geolocate_scene_check)
//     refusing with a failure or passing.
#include "common.hpp"
#include "sentinel1.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

namespace s1 = cli::sentinel1;

[[noreturn]] void fail(const char *what, const std::string &detail) {
    std::fprintf(stderr, "fuzz_annotation: %s: %s\n", what, detail.c_str());
    std::abort();
}

void same_time_back(int64_t t) {
    int64_t back = 0;
    if (!s1::parse_utc(s1::format_utc(t), back) || back != t)
        fail("a time does not read back", s1::format_utc(t));
}

void check(const cli::product &p) {
    if (p.orbit_times.empty() || p.check_points.empty())
        fail("read without state vectors or grid points", p.source);
    if (p.positions.size() != 3 * p.orbit_times.size() ||
        p.velocities.size() != 3 * p.orbit_times.size())
        fail("state vectors without three coordinates each", p.source);
    if (!(p.wavelength > 0.0) || !std::isfinite(p.wavelength))
        fail("a wavelength that is not positive", std::to_string(p.wavelength));
    same_time_back(p.epoch);
    // The library's check of the scene the reader made: a refusal is a
    // failure naming the file, never a crash.
    p.check();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int fd = memfd_create("annotation", 0);
    if (fd < 0)
        fail("memfd_create", "no in-memory file");
    if (ftruncate(fd, 0) != 0 ||
        (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        fail("writing the in-memory file", std::to_string(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        check(s1::read_annotation(path));
    } catch (const cli::failure &e) {
        if (std::string(e.what()).find(path) == std::string::npos)
            fail("a failure that does not name the file", e.what());
    }
    return 0;
}
