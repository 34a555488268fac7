// SPDX-License-Identifier: MIT
// The Sentinel-1 product a user names on the command line: its annotation
// found (an annotation file, a SAFE folder, a zip, a /vsizip/ path; picked
// by --swath and --polarisation), read, and, with --orbit, its orbit
// replaced by an orbit file's vectors around the product's span.
#pragma once

#include "orbit_file.hpp"
#include "product.hpp"

#include <string>

namespace cli {

struct product_source {
    std::string path, swath, polarisation, orbit;
};

// The product's first and last azimuth times (s on its clock): its lines'
// and its check points'.
void product_span(const product &p, double &first, double &last);

// The product with its orbit replaced by the file's vectors around its
// span (geolocate_orbit_select); the epoch is kept. Throws failure when the
// file does not cover the product (with both spans).
product with_orbit_file(const product &p, const orbit_file::orbit &file);

// Reads what `source` names; with an orbit file, the product carries the
// file's orbit and `annotation_orbit` (when not null) the annotation's own.
product read_product(const product_source &source, product *annotation_orbit = nullptr);

} // namespace cli
