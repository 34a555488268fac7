// SPDX-License-Identifier: MIT
// A product read with the library's scene record over it, for the
// subcommands that hand a whole scene to the library by its path
// (coregister).
#pragma once

#include "product.hpp"
#include "sentinel1.hpp"

#include <geolocate.h>

#include <string>

namespace cli {

// The record points into the product's own vectors, which this holds.
struct scene_of {
    product p;
    geolocate_scene s{};
    explicit scene_of(const std::string &path) : p(sentinel1::read_annotation(path)) {
        p.check();
        s = p.scene();
    }
    scene_of(const scene_of &) = delete;
    scene_of &operator=(const scene_of &) = delete;
};

} // namespace cli
