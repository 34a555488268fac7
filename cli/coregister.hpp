// SPDX-License-Identifier: MIT
// geolocate coregister: the InSAR geometry of a Sentinel-1 pair.
#pragma once

#include <CLI/CLI.hpp>

namespace cli {

// Adds the subcommand to app; it runs from its own callback.
CLI::App *add_coregister(CLI::App &app);

} // namespace cli
