// SPDX-License-Identifier: MIT
// Pieces shared by the subcommands of the geolocate tool: ellipsoids, angle
// units, number parsing, buffered output and the error type.
#pragma once

#include "output_target.hpp"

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

// Prints "geolocate: <message>" and a newline on standard error. It never
// throws and never fails the run: a closed or full standard error loses the
// message, not the results. Bytes that a terminal would act on (control
// characters other than tab, DEL) are printed as \xNN, so that text echoed
// from the input cannot clear or recolour the user's terminal.
void diagnostic(std::string_view message) noexcept;

// The text with every control byte but tab (and DEL) as \xNN.
std::string printable(std::string_view text);

// Prints the failure's diagnostic and ends the process at once with its
// status, without running destructors or waiting for other threads. A
// temporary output file (see output_file) is removed first.
[[noreturn]] void exit_with(const failure &f);

// The status a subcommand returns once its outputs are all written and
// closed. A release build ends the process here at once: standard output
// and error are flushed, and the process's memory and handles are left to
// the system (their teardown, a DEM's pages and GDAL's and PROJ's caches,
// took some 25 ms of a 0.65 s geocode). A sanitizer build returns the
// status, so that every destructor runs under the leak check.
int finished(int status);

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

// The tool's rule for a ground point: a target whose incidence angle is 90
// degrees or more faces away from the radar (the line of sight meets the
// surface beyond the horizon) and is no ground point, as a range too short
// is none; a NaN incidence is none either.
inline bool faces_the_radar(double incidence) { return incidence < pi / 2.0; }
struct angle_unit {
    bool degrees = true;
    double to_radians(double x) const { return degrees ? x * (pi / 180.0) : x; }
    double from_radians(double x) const { return degrees ? x * (180.0 / pi) : x; }
    const char *name() const { return degrees ? "deg" : "rad"; }
};

// The text without its leading and trailing blanks (spaces and tabs).
std::string_view trim(std::string_view s);

// Strict decimal number: optional surrounding blanks (spaces, tabs), an
// optional sign, the rest as std::from_chars reads it (correctly rounded);
// "nan" and "inf" are accepted, a magnitude below the smallest subnormal
// reads as zero of its sign, one beyond the largest double is out of range.
// Leaves `out` alone unless the status is ok.
enum class number_status { ok, not_a_number, out_of_range };
number_status read_number(std::string_view text, double &out);
bool parse_number(std::string_view text, double &out); // read_number(...) == ok

// "'<text>' is not a number" or "'<text>' is out of range (...)".
std::string number_problem(std::string_view text, number_status st);

// Like read_number, but throws failure("<what>: " + number_problem(...)).
double number_or_fail(std::string_view text, std::string_view what);

// Whether a velocity defines a flight heading at the nadir of a position,
// exactly as the library decides it (GEOLOCATE_HORIZONTAL_VELOCITY_MIN).
bool has_heading(const double *position, const double *velocity, const ellipsoid_params &e);

// A velocity more vertical than horizontal: more than 45 degrees from the
// plane perpendicular to the geocentric radius of the position. No radar
// images in such flight (a satellite's velocity is within a fraction of a
// degree of the horizontal, an aircraft's within some 15 degrees), and the
// flight heading, so the look direction, hangs on the small horizontal part:
// an error of 0.1 % of the speed turns it by 0.1 % / cos(angle), 18 degrees
// at 0.3 % horizontal. Most often the position was given for the velocity.
bool steep_velocity(const double *position, const double *velocity);

// "left" or "right" (any case), or the library's own codes -1 (right) and
// +1 or 1 (left), as C and Python take them, to the library's look side code.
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

// Where -o FILE of a text output is written, by the law of output_target:
// a temporary file beside it, renamed by commit(); standard output ("-" or
// ""), a device or a pipe directly; an output that is the input refused.
// The caller writes through get() and closes with output::close before
// commit().
class output_file {
  public:
    output_file(const std::string &path, const std::string &input);
    ~output_file();
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    std::FILE *get() const { return file_; }
    const std::string &name() const { return target_.name(); }
    // Renames the temporary file to the final name; throws failure when it
    // fails (the temporary file is removed).
    void commit();

  private:
    output_target target_;
    std::FILE *file_ = nullptr;
};

} // namespace cli
