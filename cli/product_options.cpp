// SPDX-License-Identifier: MIT
// The product subcommand's options (its run function is in
// product_check.cpp, built with TinyXML-2 and zlib); without them, the
// not-built answer.
#include "subcommands.hpp"
#ifdef GEOLOCATE_CLI_SENTINEL1
#include "product_check.hpp"
#endif

#include <memory>

namespace cli {

// Registers the product subcommand with CLI11 and returns it paired with a callable that runs it.
// Parsing fills a product_check_options record, and the callable hands that record to
// run_product_check, so it must be called after parsing. When GEOLOCATE_CLI_SENTINEL1 is not
// defined, the same name and description go to add_not_built instead, with the two packages the
// build needs.
subcommand add_product(CLI::App &tool) {
    const std::string description = "any product's own geolocation points checked both ways";
#ifdef GEOLOCATE_CLI_SENTINEL1
    // CLI11 keeps references to these fields and writes them while parsing, after this function
    // has returned. The record therefore lives on the heap; a local one would leave the references
    // dangling.
    auto opt = std::make_shared<product_check_options>();
    product_check_options &o = *opt;
    auto *sub = tool.add_subcommand("product", description);
    // Parsing fails without this path. The options below may be left out, and their fields then
    // keep the defaults of product_check_options.
    sub->add_option("product", o.input,
                    "the product: its folder or metadata file, plain\n"
                    "or gzipped (TerraSAR-X/TanDEM-X/PAZ, RCM, ICEYE,\n"
                    "KOMPSAT-5, SAOCOM, Gaofen-3; a Sentinel-1 annotation)")
        ->required()
        ->type_name("PATH");
    sub->add_option("-o,--output", o.output, "file to write (default standard output)")
        ->type_name("FILE");
    sub->add_flag("--csv", o.csv, "print every check point as CSV, numbers in full precision");
    sub->add_flag("--no-corrections", o.no_corrections,
                  "TerraSAR-X: leave the stated range delays and\nazimuth shift unapplied");
    sub->add_option("--polarisation", o.polarisation, "SAOCOM: which Data/slc-*-POL.xml")
        ->type_name("POL");
    sub->footer(R"(The format is told from the content: the root element and its namespace, or
the folder's layout. Each of the product's own points (the TerraSAR-X GEOREF
grid, the RCM tie points, the corners of the others) is placed from the orbit
at its azimuth time and slant range (the product's own where it states them,
else those of its line and pixel), at the product's Doppler (Gaofen-3 is not
focused at zero Doppler) and at its height (the product's reference height
where the point has none), and taken back to radar coordinates. The summary
gives the largest and median differences; docs/sensors.md says what each
product's own figures allow.

--csv: line, pixel, azimuth_time (s from the first state vector), slant_range
(m), latitude, longitude (deg), height (m) of the point; the recomputed
latitude, longitude, height; horizontal_error, height_error (m),
azimuth_time_error (s), slant_range_error (m), line_error, pixel_error.

Examples:
  geolocate product TSX1_SAR__SSC______SM_S_SRA_20210922T205440_20210922T205448/
  geolocate product RCM2_..._GRD/metadata/product.xml --csv -o ties.csv)");
    // The lambda holds its own copy of the shared_ptr, which keeps the record alive until the run.
    // Capturing the reference o instead would not.
    return {sub, [opt] { return run_product_check(*opt); }};
#else
    return add_not_built(tool, "product", description, "libtinyxml2-dev and zlib1g-dev");
#endif
}

} // namespace cli
