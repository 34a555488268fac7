// SPDX-License-Identifier: MIT
//
// Finding the annotation in a SAFE folder, a zipped SAFE and /vsizip/
// paths: a SAFE the test makes in a temporary directory from the shared
// annotation files (two sub-swaths and polarisations of one pass), with a
// calibration file beside them that must not be taken for an annotation.
#include "common.hpp"
#include "safe.hpp"
#include "zip_archive.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a small SAFE tree on disk, plain and zipped, and checks which annotation's bytes a path
// with an optional swath and polarisation leads to, and what the refusal says when it leads to
// none or several. Each test that needs files makes its own made_safe, which unpacks and zips the
// inputs through a shell command and deletes its directory on destruction. Those tests skip when
// the shared data is absent, and their zip cases run only in a build that reads archives. The
// name-parsing test touches no files.
const fs::path shared = fs::path(GEOLOCATE_SOURCE_DIR) / "../shared/realworld";
const std::string iw1 = "s1b-iw1-slc-vv-20210401t052624-20210401t052649-026269-032297-004.xml";
const std::string iw2 = "s1b-iw2-slc-vh-20210401t052622-20210401t052650-026269-032297-002.xml";
const std::string safe_name =
    "S1B_IW_SLC__1SDV_20210401T052622_20210401T052650_026269_032297_0000.SAFE";

// Owns one temporary directory holding both the SAFE folder and the zip of the same tree. The
// process id in the name keeps test programs running at the same time apart; within one process,
// each test destroys its object before the next makes another.
struct made_safe {
    fs::path dir, safe, zipped;
    made_safe() {
        dir = fs::temp_directory_path() / ("geolocate_safe_" + std::to_string(::getpid()));
        safe = dir / safe_name;
        zipped = dir / (safe_name.substr(0, safe_name.size() - 5) + ".zip");
        fs::create_directories(safe / "annotation" / "calibration");
        std::ofstream(safe / "manifest.safe") << "<xfdu/>";
        // The name contains iw1's own, so a search for the swath text alone would find two files
        // for iw1 and upset the counts expected below.
        std::ofstream(safe / "annotation" / "calibration" / ("calibration-" + iw1)) << "<x/>";
        std::string cmd;
        for (const std::string &a : {iw1, iw2})
            cmd += "gzip -dc '" + (shared / (a + ".gz")).string() + "' > '" +
                   (safe / "annotation" / a).string() + "' && ";
        // Zipping from dir with the SAFE name as base makes the members start with that name, as
        // the /vsizip/ cases need. make_archive adds ".zip" itself, hence the stem.
        cmd += "cd '" + dir.string() +
               "' && /usr/bin/python3 -c \"import shutil; "
               "shutil.make_archive('" +
               zipped.stem().string() + "', 'zip', '.', '" + safe_name + "')\"";
        // The && chain stops at the first failing step, so one status covers the unpacking and the
        // zip. A fatal ASSERT cannot be used here, because it returns from its function and a
        // constructor does not allow that.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    ~made_safe() { fs::remove_all(dir); }
};

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// before made_safe is built.
#define REQUIRE_SHARED()                                                                           \
    if (!fs::exists(shared / (iw1 + ".gz")))                                                       \
    GTEST_SKIP() << "no shared data at " << shared

// The text for a successful read matches none of the expected messages, so a choice accepted by
// mistake fails the test that looks for a refusal.
std::string message_of(const std::string &path, const std::string &swath, const std::string &pol) {
    try {
        cli::safe::read_annotation_file(path, swath, pol);
    } catch (const cli::failure &f) {
        return f.what();
    }
    return "(accepted)";
}

TEST(Safe, PicksTheAnnotationBySwathAndPolarisation) {
    REQUIRE_SHARED();
    const made_safe m;
    std::string want1, want2;
    {
        std::ifstream a(m.safe / "annotation" / iw1), b(m.safe / "annotation" / iw2);
        want1.assign(std::istreambuf_iterator<char>(a), {});
        want2.assign(std::istreambuf_iterator<char>(b), {});
    }
    struct ok_case {
        std::string path, swath, pol, *want;
    };
    // One criterion is enough when it leaves a single candidate: iw1 alone or vv alone gives the
    // first file. Upper case is accepted, and manifest.safe stands for its folder.
    std::vector<ok_case> cases = {
        {m.safe.string(), "iw1", "", &want1},
        {m.safe.string(), "IW2", "VH", &want2},
        {(m.safe / "manifest.safe").string(), "", "vv", &want1},
        {(m.safe / "annotation" / iw2).string(), "iw1", "", &want2}, // a file is itself
    };
    if (cli::zip::available()) {
        cases.push_back({m.zipped.string(), "iw2", "", &want2});
        cases.push_back({"/vsizip/" + m.zipped.string(), "", "vv", &want1});
        cases.push_back({"/vsizip/" + m.zipped.string() + "/" + safe_name, "iw1", "vv", &want1});
        cases.push_back({"/vsizip/" + m.zipped.string() + "/" + safe_name + "/annotation/" + iw2,
                         "", "", &want2});
    }
    for (const ok_case &c : cases) {
        const cli::safe::annotation_file f =
            cli::safe::read_annotation_file(c.path, c.swath, c.pol);
        EXPECT_EQ(f.data, *c.want) << c.path << " " << c.swath << " " << c.pol;
    }
}

TEST(Safe, AnAbsentOrAmbiguousChoiceListsWhatIsThere) {
    REQUIRE_SHARED();
    const made_safe m;
    std::vector<std::string> places = {m.safe.string()};
    if (cli::zip::available())
        places.push_back(m.zipped.string());
    for (const std::string &p : places) {
        std::string e = message_of(p, "", "");
        EXPECT_NE(e.find("holds 2 annotations (iw1 vv, iw2 vh): choose one with --swath and "
                         "--polarisation"),
                  std::string::npos)
            << e;
        e = message_of(p, "iw3", "");
        EXPECT_NE(e.find("holds no annotation for --swath iw3: it holds annotations for iw1 vv, "
                         "iw2 vh"),
                  std::string::npos)
            << e;
        // Both iw1 and vh are present, but in different files, so the two criteria must hold for
        // the same annotation.
        e = message_of(p, "iw1", "vh");
        EXPECT_NE(e.find("no annotation for --swath iw1 --polarisation vh"), std::string::npos)
            << e;
    }
    std::string e = message_of(m.dir.string(), "iw1", "");
    EXPECT_NE(e.find("is a directory, not a metadata file nor a SAFE folder"), std::string::npos)
        << e;
    // Made inside m.dir, so the destructor removes it too.
    fs::create_directories(m.dir / "empty.SAFE" / "annotation");
    e = message_of((m.dir / "empty.SAFE").string(), "iw1", "");
    EXPECT_NE(e.find("no annotation/s1*.xml at all"), std::string::npos) << e;
}

TEST(Safe, AnnotationNames) {
    std::string sw, pol;
    EXPECT_TRUE(cli::safe::annotation_name("a/annotation/" + iw2, sw, pol));
    EXPECT_EQ(sw, "iw2");
    EXPECT_EQ(pol, "vh");
    EXPECT_TRUE(cli::safe::annotation_name(
        "s1a-s3-slc-vh-20210401t152855-20210401t152914-037258-04638e-001.xml.gz", sw, pol));
    EXPECT_EQ(sw, "s3");
    // The valid name after the prefix must not be enough: the file name has to match from its
    // start.
    EXPECT_FALSE(cli::safe::annotation_name("calibration-" + iw1, sw, pol));
    EXPECT_FALSE(cli::safe::annotation_name("manifest.safe", sw, pol));
}

} // namespace
