// SPDX-License-Identifier: MIT
#include "safe.hpp"

#include "common.hpp"
#include "metadata_file.hpp"
#include "zip_archive.hpp"

#include <geolocate.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

namespace cli::safe {

namespace {

// Finds the one annotation meant by a path and returns its bytes with a name to show for it.
// read_annotation_file sorts out whether the path is a file, a folder or a zip; for a folder or an
// archive it collects candidate names and lets pick choose. pick keeps the names that
// annotation_name accepts and throws unless exactly one fits the request. Names are compared in
// lower case, so swath and polarisation come out in lower case too.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The last path component and the one before it.
void split(const std::string &path, std::string &folder, std::string &base) {
    // "X.SAFE/annotation/a.xml" gives folder "annotation" and base "a.xml"; a path without a slash
    // gives an empty folder.
    const std::size_t slash = path.find_last_of('/');
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string head = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::size_t s2 = head.find_last_of('/');
    folder = s2 == std::string::npos ? head : head.substr(s2 + 1);
}

} // namespace

bool annotation_name(const std::string &name, std::string &swath, std::string &polarisation) {
    std::string folder, base;
    split(name, folder, base);
    base = lower(base);
    if (!(base.size() > 4 && (base.ends_with(".xml") || base.ends_with(".xml.gz"))))
        return false;
    // mission-swath-type-polarisation-start-stop-orbit-take-image.xml
    std::vector<std::string> parts;
    // Cuts the name at each dash. The last part keeps its extension, which does no harm as only
    // parts 0, 1 and 3 are looked at.
    std::size_t at = 0;
    for (std::size_t dash; (dash = base.find('-', at)) != std::string::npos; at = dash + 1)
        parts.push_back(base.substr(at, dash - at));
    parts.push_back(base.substr(at));
    // Nine parts are the full pattern above. The first must be three characters starting with
    // "s1", so "s1a" passes. swath and polarisation are left untouched on every false return.
    if (parts.size() < 9 || parts[0].size() != 3 || parts[0].rfind("s1", 0) != 0)
        return false;
    swath = parts[1];
    polarisation = parts[3];
    return true;
}

std::string pick(const std::vector<std::string> &names, const std::string &swath,
                 const std::string &polarisation, const std::string &where) {
    std::vector<std::string> found, labels, found_labels;
    for (const std::string &n : names) {
        std::string folder, base, sw, pol;
        split(n, folder, base);
        // The folder test is on the direct parent, so files deeper down, as in
        // annotation/calibration/, are passed over.
        if (folder != "annotation" || !annotation_name(n, sw, pol))
            continue;
        // Recorded before the filter, so that the error for an unmatched request can list
        // everything that was there.
        labels.push_back(sw + " " + pol);
        if ((swath.empty() || lower(swath) == sw) &&
            (polarisation.empty() || lower(polarisation) == pol)) {
            found.push_back(n);
            found_labels.push_back(labels.back());
        }
    }
    // Sorted so that the messages do not depend on the order of the directory or archive listing.
    // found keeps its own order, which doesn't matter as it is returned only when it holds one
    // name.
    std::sort(labels.begin(), labels.end());
    std::sort(found_labels.begin(), found_labels.end());
    const std::string there = labels.empty()
                                  ? "no annotation/s1*.xml at all"
                                  : fmt::format("annotations for {}", fmt::join(labels, ", "));
    std::string asked;
    if (!swath.empty())
        asked += " --swath " + swath;
    if (!polarisation.empty())
        asked += " --polarisation " + polarisation;
    if (found.empty())
        throw failure(fmt::format("'{}' holds no annotation{}: it holds {}", where,
                                  asked.empty() ? "" : " for" + asked, there));
    if (found.size() > 1)
        throw failure(fmt::format("'{}' holds {} annotations{} ({}): choose one with --swath "
                                  "and --polarisation",
                                  where, found.size(), asked.empty() ? "" : " for" + asked,
                                  fmt::join(found_labels, ", ")));
    return found.front();
}

annotation_file read_annotation_file(const std::string &path, const std::string &swath,
                                     const std::string &polarisation) {
    namespace fs = std::filesystem;
    std::string archive, member;
    const bool vsi = zip::split_vsizip(path, archive, member);
    if (!vsi && !zip::is_zip(path)) {
        fs::path p = path;
        if (p.filename() == "manifest.safe")
            p = p.parent_path();
        std::error_code ec;
        // What is not a directory, a missing path included, goes straight to the reader without
        // pick, so its name need not follow the annotation pattern.
        if (!fs::is_directory(p, ec))
            return {path, read_metadata_file(path, GEOLOCATE_METADATA_MAX_BYTES)};
        if (!fs::is_directory(p / "annotation", ec))
            throw failure(fmt::format("'{}' is a directory, not a metadata file nor a SAFE "
                                      "folder (it has no annotation/ folder)",
                                      p.string()));
        std::vector<std::string> names;
        // If the folder cannot be opened the iterator starts at its end, names stays empty and
        // pick reports that no annotation is there.
        for (const auto &e : fs::directory_iterator(p / "annotation", ec))
            names.push_back(e.path().string());
        const std::string chosen = pick(names, swath, polarisation, p.string());
        return {chosen, read_metadata_file(chosen, GEOLOCATE_METADATA_MAX_BYTES)};
    }
    if (!vsi)
        archive = path;
    std::string folder, base;
    split(member, folder, base);
    // Searching for ".xml" anywhere in the base name also takes in ".xml.gz". Such a member is
    // read as named, with swath and polarisation unused; any other is treated as a folder inside
    // the archive.
    const bool file_member = !member.empty() && lower(base).find(".xml") != std::string::npos;
    if (!file_member) {
        // The SAFE inside (or the archive's root): its annotations.
        std::vector<std::string> names;
        // The added slash keeps "A.SAFE" from also matching "A.SAFE2/...". An empty prefix matches
        // every member, so an archive with several products offers all their annotations to pick.
        const std::string prefix = member.empty() ? "" : member + "/";
        for (const std::string &m : zip::members(archive))
            if (m.rfind(prefix, 0) == 0)
                names.push_back(m);
        member = pick(names, swath, polarisation, path);
    }
    return {fmt::format("{} in {}", member, archive),
            zip::read_member(archive, member, GEOLOCATE_METADATA_MAX_BYTES)};
}

} // namespace cli::safe
