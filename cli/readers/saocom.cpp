// SPDX-License-Identifier: MIT
// SAOCOM L1A: the folder's .xemt and Data/slc-*.xml; see
// python/geolocate/readers/saocom.py for what each element means, the same
// fields filled the same way.
#include "reading.hpp"
#include "xml.hpp"

#include "../common.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

namespace cli::readers {

namespace {

namespace fs = std::filesystem;

// Reads a SAOCOM product from a folder, its .xemt or one slc XML: the paths are resolved to a
// product folder and one slc file, which gives the orbit and the frame. The first .xemt in the
// folder then gives the scene's frame vertices as check points. Names are compared without a
// trailing .gz, which this helper strips, so plain and gzipped files are found alike. The orbit
// times are computed from a start and a step, and the epoch is set before other times are
// converted.
std::string plain(std::string n) {
    if (n.ends_with(".gz"))
        n.resize(n.size() - 3);
    return n;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold.
std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns the regular files of a folder whose name, less .gz, passes keep; the paths returned
// still have their .gz. A folder that cannot be opened gives an empty list through ec, not an
// exception. Sorting makes the callers' choice of the first entry repeatable, since directory
// order is unspecified.
std::vector<fs::path> listed(const fs::path &folder, bool (*keep)(const std::string &)) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && keep(plain(e.path().filename().string())))
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Collects the val children in file order as one flat list. Empty text, text that does not parse
// and infinite or NaN values are all refused, so callers can check sizes alone.
std::vector<double> values(const document &d, const XMLElement *e, const char *path) {
    std::vector<double> out;
    for (const XMLElement *v : d.all(e, std::string(path) + "/val")) {
        double x = 0.0;
        if (!v->GetText() || !parse_number(trim(v->GetText()), x) || !std::isfinite(x))
            d.fail(
                fmt::format("<{}/val> at line {} is not a finite number", path, v->GetLineNum()));
        out.push_back(x);
    }
    return out;
}

} // namespace

reading read_saocom(const std::string &path, const read_options &opt) {
    const fs::path p(path);
    std::error_code ec;
    const bool dir = fs::is_directory(p, ec);
    // The product folder is the path itself, two levels up for a file inside Data, or else the
    // file's parent: both X/Data/slc-a-hh.xml and X/a.xemt give X.
    const fs::path folder = dir                                    ? p
                            : p.parent_path().filename() == "Data" ? p.parent_path().parent_path()
                                                                   : p.parent_path();
    const auto xemts = listed(folder, [](const std::string &n) { return n.ends_with(".xemt"); });
    std::string slc;
    // A named XML file is taken as it is, and opt.polarisation is not consulted. A folder or .xemt
    // goes through the search below.
    if (!dir && plain(p.filename().string()).ends_with(".xml")) {
        slc = p.string();
    } else {
        auto slcs = listed(folder / "Data", [](const std::string &n) {
            return n.starts_with("slc-") && n.ends_with(".xml");
        });
        // For HH this is "-hh.xml", matched against the lower-cased end of each name. An empty
        // polarisation skips the filter, and the first file in sorted order is read.
        const std::string want = fmt::format("-{}.xml", lower(opt.polarisation));
        if (!opt.polarisation.empty())
            std::erase_if(slcs, [&](const fs::path &q) {
                return !lower(plain(q.filename().string())).ends_with(want);
            });
        if (slcs.empty())
            throw failure(fmt::format("{}: no Data/slc-*{}.xml in the SAOCOM product folder",
                                      folder.string(), opt.polarisation.empty() ? "" : want));
        slc = slcs.front().string();
    }
    const document d(slc);
    if (d.root_name() != "SAOCOM_XMLProduct")
        d.fail(fmt::format("the root element is <{}>, not <SAOCOM_XMLProduct>", d.root_name()));
    const XMLElement *ch = d.find(nullptr, "Channel");
    const XMLElement *sv = d.find(ch, "StateVectorData");
    const int64_t n = d.integer(sv, "nSV_n");
    reading r;
    r.source = d.source();
    r.format = "SAOCOM";
    r.positions = values(d, sv, "pSV_m");
    r.velocities = values(d, sv, "vSV_mOs");
    // n < 1 is tested first, so the cast to size_t never sees a negative count. Three vectors need
    // nine numbers in each list.
    if (n < 1 || r.positions.size() != 3 * static_cast<size_t>(n) ||
        r.velocities.size() != r.positions.size())
        d.fail(fmt::format("nSV_n is {} but pSV_m holds {} and vSV_mOs {} numbers", n,
                           r.positions.size(), r.velocities.size()));
    const int64_t t_ref = d.time(sv, "t_ref_Utc");
    const double step = d.positive(sv, "dtSV_s");
    r.epoch = t_ref;
    // Each time is computed from k and rounded once, so rounding errors do not add up along the
    // orbit. A 10 s step gives 0, 10, 20.
    for (int64_t k = 0; k < n; ++k)
        r.orbit_times.push_back(
            r.seconds(t_ref + std::llround(static_cast<double>(k) * step * 1e9)));
    r.pass = d.text_or(sv, "OrbitDirection", "");
    const XMLElement *ds = d.find(ch, "DataSetInfo");
    r.mission = d.text(ds, "SensorName");
    r.mode = d.text_or(ds, "AcquisitionMode", "");
    r.product_type = d.text_or(ds, "ImageType", "");
    r.polarisation = d.text_or(ch, "SwathInfo/Polarization", "");
    const std::string look = d.text(ds, "SideLooking");
    if (look != "LEFT" && look != "RIGHT")
        d.fail(fmt::format("<SideLooking> is '{}', not LEFT or RIGHT", look));
    r.look_side = look == "LEFT" ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
    // A missing Projection counts as slant range; another stated value is refused, as the range
    // fields below assume it.
    const std::string proj = d.text_or(ds, "Projection", "SLANT RANGE");
    if (proj != "SLANT RANGE")
        d.fail(fmt::format("<Projection> is '{}': only SLANT RANGE products are read", proj));
    r.wavelength = speed_of_light / d.positive(ds, "fc_hz");
    const XMLElement *ri = d.find(ch, "RasterInfo");
    r.lines = static_cast<size_t>(d.integer(ri, "Lines"));
    r.samples = static_cast<size_t>(d.integer(ri, "Samples"));
    r.first_line_time = r.seconds(d.time(ri, "LinesStart"));
    r.line_interval = d.positive(ri, "LinesStep");
    r.first_range_time = d.number(ri, "SamplesStart");
    r.range_sampling_rate = 1.0 / d.positive(ri, "SamplesStep");
    // The scene is complete here, so a missing .xemt costs the check points alone;
    // reference_height stays NaN on this path.
    if (xemts.empty()) {
        r.notes.push_back("no .xemt beside the product: no check points");
        return r;
    }
    const document x(xemts.front().string());
    const XMLElement *frame = x.find(nullptr, "product/features/scene/frame", false);
    // The frame may sit under a product element or directly below the root. This second lookup
    // drops the false, so it does not ask for absence to be tolerated.
    if (!frame)
        frame = x.find(nullptr, "features/scene/frame");
    for (const XMLElement *v : x.all(frame, "vertex")) {
        check_point c;
        c.latitude = x.number(v, "lat");
        c.longitude = x.number(v, "lon");
        c.height = 0.0;
        r.check_points.push_back(c);
    }
    r.reference_height = 0.0;
    // The vertices have no line or pixel, and matching them needs the frame, orbit and heights
    // filled above.
    match_corners(r);
    r.notes.push_back(fmt::format("the {} frame vertices of {} carry no height: checked at 0 m, "
                                  "each at the image corner nearest it",
                                  r.check_points.size(), x.source()));
    return r;
}

} // namespace cli::readers
