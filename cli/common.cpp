// SPDX-License-Identifier: MIT
#include "common.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

void exit_with(const failure &f) {
    fmt::print(stderr, "geolocate: {}\n", f.what());
    std::fflush(stderr);
    std::_Exit(f.status);
}

bool parse_number(std::string_view text, double &out) {
    std::string_view s = trim(text);
    // from_chars takes no leading '+', which people and some writers use.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // An out-of-range value (1e999) is an error rather than a silent infinity.
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    out = v;
    return true;
}

double number_or_fail(std::string_view text, std::string_view what) {
    double v = 0.0;
    if (!parse_number(text, v))
        throw failure(fmt::format("{}: '{}' is not a number", what, text));
    return v;
}

bool parse_look_side(std::string_view text, int32_t &out) {
    const std::string_view s = trim(text);
    if (iequals(s, "right")) {
        out = GEOLOCATE_LOOK_RIGHT;
        return true;
    }
    if (iequals(s, "left")) {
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

std::FILE *open_output(const std::string &path) {
    if (path.empty() || path == "-")
        return stdout;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw failure(fmt::format("cannot open '{}' for writing: {}", path, std::strerror(errno)));
    return f;
}

} // namespace cli
