// SPDX-License-Identifier: MIT
#include "subcommands.hpp"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace cli {

// Holds what the subcommands share: common options, bound to a struct that must outlive parsing,
// the count of usable cores, and a placeholder entry for a subcommand left out of the build.
void add_common(CLI::App *sub, common_options &c) {
    sub->add_option("--ellipsoid", c.ellipsoid,
                    "wgs84 (default), grs80, sphere:R or a,e2\n"
                    "(R and a in m, 0 <= e2 < 1)")
        ->type_name("NAME");
    auto *deg = sub->add_flag("--degrees", c.degrees, "angles in and out in degrees (default)");
    auto *rad = sub->add_flag("--radians", c.radians, "angles in and out in radians");
    deg->excludes(rad);
}

unsigned available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // Reached when the affinity mask cannot be read; hardware_concurrency may return 0, so the
    // result is raised to at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

subcommand add_not_built(CLI::App &tool, const std::string &name, const std::string &description,
                         const std::string &packages) {
    auto *sub = tool.add_subcommand(name, description + " (not built: needs " + packages + ")");
    // Its arguments, --help included, are the not-built answer's to take.
    sub->set_help_flag();
    sub->allow_extras();
    sub->prefix_command();
    // Captured by value below, since name and packages may be gone when the function runs.
    const std::string message = name + " was not built: it needs " + packages;
    return {sub, [message]() -> int { throw failure(message); }};
}

} // namespace cli
