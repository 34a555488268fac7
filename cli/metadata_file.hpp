// SPDX-License-Identifier: MIT
// Reading a product's metadata file (an annotation, an orbit file, a
// mission's XML), plain or gzipped, whole into memory, with the cap every
// front end applies (GEOLOCATE_METADATA_MAX_BYTES), and a clear word for a
// file that is not XML at all (a raster, a zip, a folder).
#pragma once

#include <cstddef>
#include <string>

namespace cli {

// The file's bytes, decompressed when gzipped (zlib reads plain files as
// they are). Throws failure naming the file when it cannot be opened or
// read, when it is a directory, or when it holds (once decompressed) more
// than max_bytes.
std::string read_metadata_file(const std::string &path, size_t max_bytes);

// Throws failure naming the file unless `data` starts (after blanks and a
// byte-order mark) with '<'; says what the file looks like instead (a TIFF
// raster, a zip archive, binary data).
void require_xml(const std::string &data, const std::string &path);

} // namespace cli
