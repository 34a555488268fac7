// SPDX-License-Identifier: MIT
// Finding a Sentinel-1 annotation in what a user points at: the annotation
// file itself (plain or gzipped), a SAFE folder (or its manifest.safe), a
// zipped SAFE, or a GDAL-style /vsizip/ARCHIVE.zip[/PATH] path. A SAFE
// holds one annotation per sub-swath and polarisation under annotation/
// (named s1a-iw2-slc-vv-...-005.xml); the swath and polarisation asked for
// pick one, and a choice that is absent or ambiguous is refused with the
// list of what is there.
#pragma once

#include <string>
#include <vector>

namespace cli::safe {

// An annotation file's sub-swath and polarisation from its name
// ("s1b-iw2-slc-vh-....xml": "iw2", "vh"); false for a name of another form.
bool annotation_name(const std::string &name, std::string &swath, std::string &polarisation);

// The annotations among `names` (paths in a folder or members of a zip)
// that lie directly in an annotation/ folder, with the swath and
// polarisation asked for (empty: any; compared without case). Returns the
// one that matches; throws failure naming `where` and listing every
// annotation there (as "iw1 vv") when none or more than one does.
std::string pick(const std::vector<std::string> &names, const std::string &swath,
                 const std::string &polarisation, const std::string &where);

// The annotation's bytes and the name to show for it, from any of the
// forms above. A plain file is read as it is (swath and polarisation are
// then not used).
struct annotation_file {
    std::string source, data;
};
annotation_file read_annotation_file(const std::string &path, const std::string &swath,
                                     const std::string &polarisation);

} // namespace cli::safe
