// SPDX-License-Identifier: MIT
// geolocate product: any product this tool reads (format told from the
// content), its own check points recomputed from its orbit and timing.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace cli {

struct product_check_options {
    std::string input;
    std::string output = "-";
    bool csv = false;
    bool no_corrections = false;
    std::string polarisation;
};

// Adds the subcommand to the application; the options are filled when it
// is parsed.
CLI::App *add_product_subcommand(CLI::App &app, product_check_options &options);

// Returns the exit status (0); throws failure for what stops the run. A
// Sentinel-1 annotation goes to the sentinel1 grid check.
int run_product_check(const product_check_options &options);

} // namespace cli
