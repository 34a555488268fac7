// SPDX-License-Identifier: MIT
#include "progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>
#include <unistd.h>

namespace cli {

// Draws a status line on standard error and overwrites it in place as the run goes on. The
// terminal test is made once, at construction; if it fails, update returns at once and shown_
// stays false, so finish prints nothing. The first drawing sets shown_, and finish clears it after
// ending the line.
progress_bar::progress_bar(bool enabled, std::string label, std::string unit)
    : on_(enabled && isatty(STDERR_FILENO) == 1), label_(std::move(label)), unit_(std::move(unit)) {
}

std::string duration_text(double seconds) {
    // Rounded up, with negatives taken as 0: 59.2 becomes 60 and prints as 1:00.
    const auto s = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    if (s >= 3600)
        return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

void progress_bar::update(double done, double total, uint64_t count, bool force) {
    if (!on_)
        return;
    const auto now = clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // force lifts the 200 ms spacing but not the first second's wait, which also keeps the rate's
    // divisor at 1 or more.
    if (elapsed < 1.0 || (!force && now - last_ < std::chrono::milliseconds(200)))
        return;
    last_ = now;
    shown_ = true;
    std::string line = "\r";
    if (!label_.empty())
        line += label_ + " ";
    const double rate = static_cast<double>(count) / elapsed;
    if (total > 0.0) {
        // The clamp keeps 30 - filled from wrapping when done exceeds total. With 25 of 100 done
        // after 10 s, f is 0.25: 7 marks, and 10 * 0.75 / 0.25 = 30 s left.
        const double f = std::clamp(done / total, 0.0, 1.0);
        const auto filled = static_cast<size_t>(f * 30.0);
        line += fmt::format("[{}{}] {:3.0f}% ", std::string(filled, '#'),
                            std::string(30 - filled, '.'), f * 100.0);
        line += fmt::format("{} {}, {:.0f} {}/s", count, unit_, rate, unit_);
        // The rate so far, over what is left.
        if (f > 0.0)
            line += fmt::format(", {} left", duration_text(elapsed * (1.0 - f) / f));
    } else {
        line += fmt::format("{} {}, {:.0f} {}/s", count, unit_, rate, unit_);
    }
    // Erases what remains of a longer previous line, since the carriage return only moves the
    // cursor.
    line += "\x1b[K";
    std::fputs(line.c_str(), stderr);
}

void progress_bar::finish() {
    if (shown_)
        std::fputc('\n', stderr);
    shown_ = false;
}

} // namespace cli
