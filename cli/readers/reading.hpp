// SPDX-License-Identifier: MIT
// A product of another mission as the tool's readers fill it: the fields of
// the tool's product model (the library's geolocate_scene and the product's
// own check points), with what a reader found on the way. Every time is
// seconds from `epoch` (ns since 1970-01-01 UTC); ranges are metres of slant
// range, two-way times seconds.
#pragma once

#include "../product.hpp"

#include <geolocate.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace cli::readers {

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double speed_of_light = GEOLOCATE_SPEED_OF_LIGHT;

// A product as a reader fills it: the tool's product model (the scene's
// fields and the product's own check points) with what the reader found.
struct reading : product {
    std::string format; // "TerraSAR-X", "RCM", ...
    // -1: line 0 is the latest (lines in decreasing time), which the scene
    // record cannot hold: to_product refuses it, the check flips the lines.
    int line_order = 1;
    bool check_doppler = false;     // the points lie on the product's Doppler
    double reference_height = nan;  // m, for points without a height
    std::vector<std::string> notes; // what the reader found and applied
};

struct read_options {
    bool corrections = true;  // TerraSAR-X: apply the stated delays and shift
    std::string polarisation; // SAOCOM: which Data/slc-*-<pol>.xml
};

// The format of a product folder or metadata file, from the content: the
// root element and its namespace, or the folder's layout ("terrasarx",
// "rcm", "iceye", "kompsat5", "saocom", "gaofen3", "sentinel1"). Throws
// failure naming what was found.
std::string detect(const std::string &path);

reading read_terrasarx(const std::string &path, const read_options &options);
reading read_rcm(const std::string &path);
reading read_iceye(const std::string &path);
reading read_kompsat5(const std::string &path);
reading read_saocom(const std::string &path, const read_options &options);
reading read_gaofen3(const std::string &path);

// detect, then the format's reader (Sentinel-1 is not read here).
reading read_product(const std::string &path, const read_options &options);

class document;

// The state vectors under `where`/`path`, each with its time under `time`
// and its components under `position` and `velocity` (read vector by
// vector), into r's orbit: r.epoch set to the first vector's time.
void read_state_vectors(reading &r, const document &d, const tinyxml2::XMLElement *where,
                        const std::string &path, const char *time,
                        std::initializer_list<const char *> position,
                        std::initializer_list<const char *> velocity);

// The image corner (line, sample) nearest each check point's own radar
// coordinates, for corners whose order the format does not state.
void match_corners(reading &r);

// The product model of a reading (heights of points without one set to the
// reference height); refuses lines in decreasing time. Throws failure
// naming the source when the library refuses the scene.
product to_product(const reading &r);

// Any product the tool reads, as its product model: a Sentinel-1 annotation
// by the sentinel1 reader, any other format by its own.
product read_any_product(const std::string &path, const read_options &options = {});

} // namespace cli::readers
