// SPDX-License-Identifier: MIT
// Where a run's wall time goes, for development: with the environment
// variable GEOLOCATE_TIMING set, each phase's seconds on standard error as
// "<tool>: <phase> <seconds> s"; without it, nothing.
#pragma once

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

namespace cli {

class phase_timer {
  public:
    explicit phase_timer(const char *tool)
        : tool_(tool), on_(std::getenv("GEOLOCATE_TIMING") != nullptr) {}

    // The seconds since the last mark (or the start), as phase.
    void mark(const char *phase) {
        const clock::time_point now = clock::now();
        note(phase, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }
    // A figure measured elsewhere (a sum over threads), as phase.
    void note(const char *phase, double seconds) const {
        if (on_)
            fmt::print(stderr, "{}: {} {:.3f} s\n", tool_, phase, seconds);
    }

  private:
    using clock = std::chrono::steady_clock;
    const char *tool_;
    bool on_;
    clock::time_point last_ = clock::now();
};

} // namespace cli
