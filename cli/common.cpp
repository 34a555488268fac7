// SPDX-License-Identifier: MIT
#include "common.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

void diagnostic(std::string_view message) noexcept {
    try {
        const std::string line = "geolocate: " + printable(message) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
        // Out of memory for the message: the plain text, unescaped, is all
        // that can be offered.
        std::fputs("geolocate: ", stderr);
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    std::clearerr(stderr);
}

void exit_with(const failure &f) {
    diagnostic(f.what());
    remove_temporary_output();
    std::_Exit(f.status);
}

int finished(int status) {
#ifndef GEOLOCATE_SANITIZED
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
#else
    return status;
#endif
}

number_status read_number(std::string_view text, double &out) {
    std::string_view s = trim(text);
    // from_chars takes no leading '+', which people and some writers use.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix(1);
    if (s.empty())
        return number_status::not_a_number;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end != s.data() + s.size() || ec == std::errc::invalid_argument)
        return number_status::not_a_number;
    if (ec == std::errc::result_out_of_range) {
        // Too small in magnitude rounds to zero (of its sign), the correctly
        // rounded value; too large is an error rather than a silent
        // infinity. strtod tells the two apart on the same text.
        const std::string copy(s);
        errno = 0;
        const double r = std::strtod(copy.c_str(), nullptr);
        if (std::fabs(r) > 1.0)
            return number_status::out_of_range;
        v = r;
    }
    out = v;
    return number_status::ok;
}

bool parse_number(std::string_view text, double &out) {
    return read_number(text, out) == number_status::ok;
}

std::string number_problem(std::string_view text, number_status st) {
    if (st == number_status::out_of_range)
        return fmt::format("'{}' is out of range (beyond the largest double, 1.8e308)", text);
    return fmt::format("'{}' is not a number", text);
}

double number_or_fail(std::string_view text, std::string_view what) {
    double v = 0.0;
    const number_status st = read_number(text, v);
    if (st != number_status::ok)
        throw failure(fmt::format("{}: {}", what, number_problem(text, st)));
    return v;
}

bool has_heading(const double *position, const double *velocity, const ellipsoid_params &e) {
    // The library's own steps, through its routines, so that the answer is
    // the library's to the bit: the one-pass nadir latitude, the
    // east-north-up basis there, the velocity turned into it.
    double xyz[3] = {position[0], position[1], position[2]}, llh[3];
    latlon_batch(&e, 1, xyz, 3, llh, 3, GEOLOCATE_XYZ_TO_LLH);
    double enu[9], ent[9], v[3];
    enubasis_(&llh[0], &llh[1], enu);
    tranmat_(enu, ent);
    matvec_(ent, velocity, v);
    const double horizontal = std::max(std::fabs(v[0]), std::fabs(v[1]));
    const double size =
        std::max(std::max(std::fabs(velocity[0]), std::fabs(velocity[1])), std::fabs(velocity[2]));
    return horizontal > GEOLOCATE_HORIZONTAL_VELOCITY_MIN * size;
}

bool steep_velocity(const double *position, const double *velocity) {
    // Along the radius u = p / |p|, v.u; across it, |v|^2 - (v.u)^2; more
    // along than across is 2 (v.p)^2 > |v|^2 |p|^2, without a root.
    double vp = 0.0, vv = 0.0, pp = 0.0;
    for (int i = 0; i < 3; ++i) {
        vp += velocity[i] * position[i];
        vv += velocity[i] * velocity[i];
        pp += position[i] * position[i];
    }
    return 2.0 * vp * vp > vv * pp;
}

bool parse_look_side(std::string_view text, int32_t &out) {
    const std::string_view s = trim(text);
    if (iequals(s, "right") || s == "-1") {
        out = GEOLOCATE_LOOK_RIGHT;
        return true;
    }
    if (iequals(s, "left") || s == "1" || s == "+1") {
        out = GEOLOCATE_LOOK_LEFT;
        return true;
    }
    return false;
}

ellipsoid_params parse_ellipsoid(std::string_view text) {
    const std::string_view s = trim(text);
    const auto bad = [&](std::string_view why) {
        return failure(fmt::format("bad ellipsoid '{}': {}", text, why));
    };
    if (iequals(s, wgs84.name))
        return from_flattening(wgs84);
    if (iequals(s, grs80.name))
        return from_flattening(grs80);
    ellipsoid_params e{0.0, 0.0};
    if (s.size() >= 7 && iequals(s.substr(0, 7), "sphere:")) {
        if (!parse_number(s.substr(7), e.semi_major_axis))
            throw bad("the radius is not a number");
    } else if (const auto comma = s.find(','); comma != std::string_view::npos) {
        if (!parse_number(s.substr(0, comma), e.semi_major_axis))
            throw bad("the semi-major axis is not a number");
        if (!parse_number(s.substr(comma + 1), e.eccentricity_squared))
            throw bad("the eccentricity squared is not a number");
    } else {
        throw bad("expected wgs84, grs80, sphere:R or a,e2");
    }
    // The negated comparisons also reject NaN.
    if (!(e.semi_major_axis > 0.0) || !std::isfinite(e.semi_major_axis))
        throw bad("the semi-major axis must be positive and finite");
    if (!(e.eccentricity_squared >= 0.0 && e.eccentricity_squared < 1.0))
        throw bad("the eccentricity squared must be in [0, 1)");
    return e;
}

void output::write(std::string_view text) {
    if (text.empty())
        return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        throw failure(fmt::format("cannot write to {}: {}", name_, std::strerror(errno)));
}

void output::flush() {
    if (std::fflush(file_) != 0)
        throw failure(fmt::format("cannot write to {}: {}", name_, std::strerror(errno)));
}

void output::close() {
    flush();
    if (file_ != stdout) {
        std::FILE *f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0)
            throw failure(fmt::format("cannot write to {}: {}", name_, std::strerror(errno)));
    }
}

output_file::output_file(const std::string &path, const std::string &input)
    : target_(path, {input}, false, true) {
    if (target_.is_stdout()) {
        file_ = stdout;
        return;
    }
    const auto cannot_open = [&](int err) {
        return failure(
            fmt::format("cannot open '{}' for writing: {}", target_.name(), std::strerror(err)));
    };
    if (target_.write_path() == path) { // a device or a pipe, written directly
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr)
            throw cannot_open(errno);
        return;
    }
    const int fd =
        open(target_.write_path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw cannot_open(errno);
    if (target_.mode() != 0)
        fchmod(fd, target_.mode()); // the replaced file's permissions
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int err = errno;
        ::close(fd);
        throw cannot_open(err);
    }
}

// The stream is closed by output::close (which owns closing and its
// errors); an uncommitted temporary file is removed by the target.
output_file::~output_file() = default;

void output_file::commit() {
    file_ = nullptr; // closed by output::close
    target_.commit();
}

} // namespace cli
