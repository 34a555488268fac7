// SPDX-License-Identifier: MIT
// The options that say which product to read, shared by sentinel1, layers
// and geocode: the annotation within a SAFE, and an orbit file.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace cli {

inline void add_product_options(CLI::App *sub, std::string &swath, std::string &polarisation,
                                std::string &orbit) {
    sub->add_option("--swath", swath,
                    "in a SAFE or zip: the sub-swath (iw1 .. iw3, ew1 .. ew5,\n"
                    "s1 .. s6, or iw/ew for GRD)")
        ->type_name("NAME");
    sub->add_option("--polarisation", polarisation, "in a SAFE or zip: vv, vh, hh or hv")
        ->type_name("POL");
    sub->add_option("--orbit", orbit,
                    "a Sentinel-1 orbit file (AUX_POEORB, AUX_RESORB; plain,\n"
                    ".gz or .zip) whose vectors replace the annotation's")
        ->type_name("FILE");
}

} // namespace cli
