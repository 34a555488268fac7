// SPDX-License-Identifier: MIT
// The sentinel1 subcommand's options (its run function is in grid_check.cpp,
// built with TinyXML-2 and zlib); without them, the not-built answer.
#include "subcommands.hpp"
#ifdef GEOLOCATE_CLI_SENTINEL1
#include "grid_check.hpp"
#include "product_options.hpp"
#endif

#include <memory>

namespace cli {

// Registers the sentinel1 subcommand on the command-line parser and pairs it with the function
// that runs it. Nothing is read or checked here: parsing later writes the user's values into a
// shared options struct, and the returned callable hands that struct to run_grid_check. The
// callable must therefore be invoked only after parsing. A build without GEOLOCATE_CLI_SENTINEL1
// still registers the name, through add_not_built.
subcommand add_sentinel1(CLI::App &tool) {
    const std::string description = "a Sentinel-1 product's geolocation grid checked both ways";
#ifdef GEOLOCATE_CLI_SENTINEL1
    // On the heap because CLI11 keeps references to the fields bound below and writes to them
    // after this function has returned; a local struct would be gone by then.
    auto o = std::make_shared<grid_check_options>();
    grid_check_options &s1opt = *o;
    auto *s1 = tool.add_subcommand("sentinel1", description);
    s1->add_option("annotation", s1opt.input,
                   "the product's annotation XML (annotation/*.xml\n"
                   "of a SAFE product), plain or gzipped; or the\n"
                   "SAFE folder, its .zip, or a /vsizip/ path")
        ->required()
        ->type_name("FILE");
    // An orbit left empty means the annotation's own. The comparison of the two orbits belongs to
    // the text summary: with --csv or --geojson the file's orbit is used, but no comparison is
    // printed.
    add_product_options(s1, s1opt.swath, s1opt.polarisation, s1opt.orbit);
    s1->add_option("-o,--output", s1opt.output, "file to write (default standard output)")
        ->type_name("FILE");
    auto *s1csv = s1->add_flag("--csv", s1opt.csv,
                               "print the recomputed grid as CSV, numbers\n"
                               "in full precision");
    auto *s1gj =
        s1->add_flag("--geojson", s1opt.geojson, "print the recomputed grid as GeoJSON points");
    // run_grid_check tests csv first, so without this exclusion giving both flags would silently
    // drop the GeoJSON. Both options must exist before they can be linked.
    s1csv->excludes(s1gj);
    s1->footer(R"(Every point of the product's geolocation grid is placed again from the
product alone: the orbit's state vectors interpolated to the point's azimuth
time (8-point polynomials), the slant range c tau / 2 of its slant-range time,
zero Doppler (the geometry Sentinel-1 is focused in), looking right, at the
point's own height above WGS84. Then each of ESA's points is taken back to the
azimuth time and slant range at which the orbit sees it at zero Doppler. The
summary gives the largest and the median difference from the grid: horizontal
distance and height for the ground points, azimuth time and slant range for
the pixels. On eight real products (IW, EW and stripmap, SLC and GRD) the
differences are at most 14 mm horizontally, 4 um in height, 2.03 us in
azimuth and 22 um in range; much larger ones point at the orbit or the timing.

--csv gives one row per grid point: line, pixel, azimuth_time (UTC),
slant_range (m), the recomputed latitude, longitude (deg), height (m),
look_angle and incidence_angle (deg, from the ellipsoid normal), status (0 when
solved), horizontal_error and height_error (m, from ESA's point),
azimuth_time_error (s) and slant_range_error (m) of the way back. --geojson
gives the recomputed points as a FeatureCollection.

With --orbit FILE (a Sentinel-1 AUX_POEORB or AUX_RESORB file, plain, .gz or
.zip) the grid is checked from the file's orbit, then again from the
annotation's own, and the file's positions are compared with the
annotation's over the product, along track, across and radially.

Examples:
  geolocate sentinel1 s1b-iw1-slc-vv-20210401t052624-...-004.xml
  geolocate sentinel1 annotation.xml.gz --csv -o grid.csv
  geolocate sentinel1 S1A_IW_SLC__1SDV_....SAFE --swath iw2 --polarisation vv
  geolocate sentinel1 S1A_IW_SLC__1SDV_....zip --swath iw2 --orbit S1A_OPER_AUX_POEORB_....EOF)");
    // Capturing o by value shares ownership, so the bound fields live as long as the callable
    // does; capturing s1opt by reference would not keep them alive.
    return {s1, [o] { return run_grid_check(*o); }};
#else
    return add_not_built(tool, "sentinel1", description, "libtinyxml2-dev and zlib1g-dev");
#endif
}

} // namespace cli
