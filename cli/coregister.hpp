// SPDX-License-Identifier: MIT
// geolocate coregister: the InSAR geometry of a Sentinel-1 pair.
#pragma once

#include "subcommands.hpp"

namespace cli {

subcommand add_coregister(CLI::App &tool); // coregister.cpp

} // namespace cli
