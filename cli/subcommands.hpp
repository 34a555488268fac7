// SPDX-License-Identifier: MIT
// The tool's subcommands, each registered by the file that holds its options
// and its run function; main only registers them, parses and runs the one
// given.
#pragma once

#include "common.hpp"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace cli {

// A registered subcommand: its CLI11 app and the function that runs it once
// its options are parsed (returns the exit status; throws failure).
struct subcommand {
    CLI::App *app;
    std::function<int()> run;
};

subcommand add_point(CLI::App &tool);     // point.cpp
subcommand add_table(CLI::App &tool);     // table.cpp
subcommand add_swath(CLI::App &tool);     // swath.cpp
subcommand add_sentinel1(CLI::App &tool); // grid_check_options.cpp
subcommand add_product(CLI::App &tool);   // product_options.cpp
subcommand add_layers(CLI::App &tool);    // terrain_options.cpp
subcommand add_geocode(CLI::App &tool);   // terrain_options.cpp

// A subcommand left out of the build, registered all the same so that it
// is listed and, whatever its arguments (--help too), answers
// "<name> was not built: it needs <packages>" with exit status 2.
subcommand add_not_built(CLI::App &tool, const std::string &name, const std::string &description,
                         const std::string &packages);

// GDAL's option names that layers and geocode take as aliases (-t_srs,
// -tr, -te, -r, -ot, -co, -of, -overwrite): CLI11 reads a single dash as
// one-letter options, so each is rewritten to its long name when it follows
// the layers or geocode subcommand. terrain_options.cpp.
std::vector<std::string> gdal_aliases(std::vector<std::string> args);

// Options point, table and swath share.
struct common_options {
    std::string ellipsoid = "wgs84";
    bool degrees = false;
    bool radians = false;
    angle_unit unit() const { return angle_unit{!radians}; }
};
void add_common(CLI::App *sub, common_options &c);

// The cores this process may run on (taskset, cgroups' cpusets), which can
// be fewer than the machine has.
unsigned available_cores();

} // namespace cli
