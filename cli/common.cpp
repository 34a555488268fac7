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
    latlon_batch(&e, 1, xyz, 3, llh, 3, 2);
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

namespace {

// The temporary output file's name, for the signal handler and exit_with.
char temporary_path[PATH_MAX + 64] = "";

extern "C" void remove_and_reraise(int sig) {
    remove_temporary_output();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void remove_temporary_output() noexcept {
    if (temporary_path[0] != '\0')
        unlink(temporary_path);
    temporary_path[0] = '\0';
}

output_file::output_file(const std::string &path, const std::string &input) {
    if (path.empty() || path == "-") {
        file_ = stdout;
        name_ = "standard output";
        return;
    }
    name_ = path;
    const auto cannot_open = [&](int err) {
        return failure(fmt::format("cannot open '{}' for writing: {}", path, std::strerror(err)));
    };
    struct stat out_st {};
    const bool exists = stat(path.c_str(), &out_st) == 0;
    if (exists) {
        struct stat in_st {};
        const bool have_input =
            input == "-" ? fstat(STDIN_FILENO, &in_st) == 0 : stat(input.c_str(), &in_st) == 0;
        if (have_input && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
            throw failure(fmt::format("the output '{}' is the input file; writing it would "
                                      "destroy the input (choose another -o)",
                                      path));
    }
    if (exists && !S_ISREG(out_st.st_mode)) {
        // A device or a pipe: written directly, as it has no final name to
        // protect.
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr)
            throw cannot_open(errno);
        return;
    }
    // Beside the file itself (through any symbolic link), so that the
    // rename stays on one file system and replaces the file, not the link.
    final_ = path;
    if (exists) {
        if (char *real = realpath(path.c_str(), nullptr)) {
            final_ = real;
            std::free(real);
        }
    }
    temp_ = final_ + ".geolocate-" + std::to_string(getpid()) + ".tmp";
    if (temp_.size() >= sizeof temporary_path)
        throw cannot_open(ENAMETOOLONG);
    std::memcpy(temporary_path, temp_.c_str(), temp_.size() + 1);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(sig, remove_and_reraise);
    const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        temporary_path[0] = '\0';
        throw cannot_open(err);
    }
    if (exists)
        fchmod(fd, out_st.st_mode & 07777); // the replaced file's permissions
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int err = errno;
        close(fd);
        remove_temporary_output();
        throw cannot_open(err);
    }
}

output_file::~output_file() {
    if (!temp_.empty())
        remove_temporary_output(); // not committed
}

void output_file::commit() {
    if (temp_.empty())
        return;
    if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
        const int err = errno;
        remove_temporary_output();
        temp_.clear();
        throw failure(fmt::format("cannot write to {}: {}", name_, std::strerror(err)));
    }
    temporary_path[0] = '\0';
    temp_.clear();
}

} // namespace cli
