// SPDX-License-Identifier: MIT
// Reading members of a zip archive (a zipped Sentinel-1 SAFE, a zipped
// orbit file) through minizip, zlib's contrib library as Debian packages it
// (libminizip-dev). Without it the tool is built without zip support and
// says so when it meets an archive.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli::zip {

// Whether this build reads zip archives.
bool available();

// Whether the file starts with a zip signature ("PK\3\4").
bool is_zip(const std::string &path);

// A GDAL-style "/vsizip/ARCHIVE.zip/MEMBER" path split into the archive and
// the member inside it (member empty for "/vsizip/ARCHIVE.zip"); false for
// any other path.
bool split_vsizip(const std::string &path, std::string &archive, std::string &member);

// The names of the archive's members, in the archive's order. Throws
// failure naming the archive when it cannot be read.
std::vector<std::string> members(const std::string &archive);

// One member's bytes, decompressed (gunzipped too when the member is a
// .gz), at most max_bytes of them. Throws failure naming the archive and
// the member.
std::string read_member(const std::string &archive, const std::string &member,
                        std::size_t max_bytes);

} // namespace cli::zip
