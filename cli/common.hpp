// SPDX-License-Identifier: MIT
// Pieces shared by the subcommands of the geolocate tool: ellipsoids, angle
// units, number parsing, buffered output and the error type.
#pragma once

#include <geolocate.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace cli {

// A failure that ends the run: the message is printed as one line after
// "geolocate: " and the process exits with `status`.
struct failure : std::runtime_error {
    int status;
    explicit failure(const std::string &message, int exit_status = 2)
        : std::runtime_error(message), status(exit_status) {}
};

// Prints "geolocate: <message>" on standard error and ends the process at
// once with the failure's status, without running destructors or waiting
// for other threads.
[[noreturn]] void exit_with(const failure &f);

// Named ellipsoids, in their defining form as geolocate.h gives it (with
// the sources); e2 = f (2 - f) in the header's order.
struct named_ellipsoid {
    const char *name;
    double a;
    double inverse_flattening;
};
inline constexpr named_ellipsoid wgs84{"wgs84", GEOLOCATE_WGS84_A, GEOLOCATE_WGS84_INV_F};
inline constexpr named_ellipsoid grs80{"grs80", GEOLOCATE_GRS80_A, GEOLOCATE_GRS80_INV_F};

inline ellipsoid_params from_flattening(const named_ellipsoid &e) {
    return ellipsoid_params{e.a, GEOLOCATE_E2_FROM_INV_F(e.inverse_flattening)};
}

// Parses "wgs84", "grs80", "sphere:R" or "a,e2"; throws failure otherwise
// or when a <= 0 or e2 is outside [0, 1).
ellipsoid_params parse_ellipsoid(std::string_view text);

// Angles on the command line and in tables are in degrees unless
// --radians is given. The factors are the ones Python's math.degrees and
// math.radians use, so a script can reproduce the tool's numbers exactly.
inline constexpr double pi = 3.141592653589793;
struct angle_unit {
    bool degrees = true;
    double to_radians(double x) const { return degrees ? x * (pi / 180.0) : x; }
    double from_radians(double x) const { return degrees ? x * (180.0 / pi) : x; }
    const char *name() const { return degrees ? "deg" : "rad"; }
};

// The text without its leading and trailing blanks (spaces and tabs).
std::string_view trim(std::string_view s);

// Strict decimal number: optional surrounding blanks, an optional sign,
// the rest as std::from_chars reads it (correctly rounded); "nan" and
// "inf" are accepted. Returns false, leaving `out` alone, on anything else.
bool parse_number(std::string_view text, double &out);

// Like parse_number, but throws failure("<what>: '<text>' is not a number").
double number_or_fail(std::string_view text, std::string_view what);

// "left" or "right" (any case) to the library's look side code.
bool parse_look_side(std::string_view text, int32_t &out);

// A block of output collected in memory and written with one fwrite; a
// short write is reported, never ignored.
class output {
  public:
    explicit output(std::FILE *f, std::string name) : file_(f), name_(std::move(name)) {}
    void write(std::string_view text);
    void flush();
    // Flushes and, for a file the tool opened, closes it; reports errors.
    void close();
    const std::string &name() const { return name_; }

  private:
    std::FILE *file_;
    std::string name_;
};

// Opens -o FILE (or standard output for "-" or "") for writing.
std::FILE *open_output(const std::string &path);

} // namespace cli
