// SPDX-License-Identifier: MIT
// The product a user names on the command line: a Sentinel-1 annotation
// found in a SAFE folder, a zip or a /vsizip/ path (picked by --swath and
// --polarisation) or any product the readers know, read, and, with --orbit,
// its orbit replaced by an orbit file's vectors around the product's span.
#pragma once

#include "orbit_file.hpp"
#include "product.hpp"

#include <string>

namespace cli {

struct product_source {
    std::string path, swath, polarisation, orbit;
    bool any_format = true; // false: a Sentinel-1 annotation only (sentinel1's grid check)
};

// The product's first and last azimuth times (s on its clock): its lines'
// and its check points'.
void product_span(const product &p, double &first, double &last);

// The product with its orbit replaced by the file's vectors around its
// span (geolocate_orbit_select); the epoch is kept. Throws failure when the
// file does not cover the product (with both spans).
product with_orbit_file(const product &p, const orbit_file::orbit &file);

// Reads what `source` names: a Sentinel-1 SAFE (a folder with
// manifest.safe, a zip, a /vsizip/ path) through safe.cpp, any other file or
// folder through the readers (readers::read_any_product, which detects the
// format; with any_format false, Sentinel-1 only, a folder as a SAFE); with an orbit file, the
// product carries the file's orbit and `annotation_orbit` (when not null) the product's own.
product read_product(const product_source &source, product *annotation_orbit = nullptr);

} // namespace cli
