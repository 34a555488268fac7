// SPDX-License-Identifier: MIT
// geolocate product: any product this tool reads (format told from the
// content), its own check points recomputed from its orbit and timing.
#pragma once

#include <string>

namespace cli {

struct product_check_options {
    std::string input;
    std::string output = "-";
    bool csv = false;
    bool no_corrections = false;
    std::string polarisation;
};

// Returns the exit status (0); throws failure for what stops the run. A
// Sentinel-1 annotation goes to the sentinel1 grid check.
int run_product_check(const product_check_options &options);

} // namespace cli
