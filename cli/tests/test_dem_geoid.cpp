// SPDX-License-Identifier: MIT
//
// The tool's geoid conversion (cli/dem.cpp: PROJ's N on a lattice,
// bilinear between its nodes) against PROJ itself at every node of the
// DEM: DEMs written here over a table of places (the lattice's and the
// geoid grid's cells crossed, no-data holes, the antimeridian, next to a
// pole), the shared Rome DEM, and any DEM named by GEOLOCATE_GEOID_DEM (to
// measure a large one). Each prints its largest difference.
#include "dem.hpp"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The lattice's bilinear interpolation reproduces PROJ's bilinear
// interpolation of the grid up to rounding: measured within 9.1e-13 m,
// one unit in the last place of a height of 4,800 m, over every DEM here
// (8.5e-14 m on Rome's, 2.8e-13 m on the 4000 x 4000 DEM of
// bench/geocode); the tolerance leaves a factor 11.
constexpr double tolerance = 1e-11; // m

// The heights above WGS 84 that PROJ gives node by node (EPSG:4326+5773 ->
// EPSG:4979, as the tool's conversion names it), from the same nodes'
// heights above EGM96.
std::vector<double> proj_at_nodes(const cli::dem_grid &geoid) {
    PJ_CONTEXT *ctx = proj_context_create();
    PJ *raw = proj_create_crs_to_crs(ctx, "EPSG:4326+5773", "EPSG:4979", nullptr);
    PJ *p = proj_normalize_for_visualization(ctx, raw);
    proj_destroy(raw);
    std::vector<double> h(geoid.heights.begin(), geoid.heights.end());
    for (size_t r = 0; r < geoid.rows; ++r)
        for (size_t c = 0; c < geoid.cols; ++c) {
            double &z = h[r * geoid.cols + c];
            if (std::isnan(z))
                continue;
            PJ_COORD x = proj_coord(geoid.longitude(c), geoid.latitude(r), z, 0.0);
            z = proj_trans(p, PJ_FWD, x).xyz.z;
        }
    proj_destroy(p);
    proj_context_destroy(ctx);
    return h;
}

// The largest |converted - PROJ| over the DEM's nodes (and that the nodes
// without data stay so).
double largest_difference(const std::string &path) {
    const cli::dem_grid above_geoid = cli::read_dem(path, cli::dem_heights::ellipsoid, 1);
    const cli::dem_grid converted = cli::read_dem(path, cli::dem_heights::geoid, 3);
    const std::vector<double> want = proj_at_nodes(above_geoid);
    double worst = 0.0;
    size_t nodes = 0;
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(std::isnan(converted.heights[k]), std::isnan(want[k])) << k;
        if (std::isnan(want[k]))
            continue;
        worst = std::fmax(worst, std::fabs(converted.heights[k] - want[k]));
        ++nodes;
    }
    std::printf("%s: %zu nodes, largest |lattice - PROJ| %.3g m\n", path.c_str(), nodes, worst);
    return worst;
}

// A DEM of rows x cols nodes from (lat0, lon0) at spacing d (degrees, rows
// southward), heights from 0 to 4,800 m, no data in a band of columns.
std::string write_dem(const std::string &name, double lat0, double lon0, double d, int rows,
                      int cols) {
    GDALAllRegister();
    const std::string path = "/vsimem/" + name + ".tif";
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), cols, rows, 1, GDT_Float32, nullptr);
    double gt[6] = {lon0 - d / 2, d, 0.0, lat0 + d / 2, 0.0, -d};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    char *wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    GDALSetProjection(ds, wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    GDALRasterBandH b = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(b, -32768.0);
    std::vector<float> z(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            z[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)] =
                c % 97 < 5
                    ? -32768.0f
                    : static_cast<float>(2400.0 + 2400.0 * std::sin(0.05 * r) * std::cos(0.07 * c));
    EXPECT_EQ(GDALRasterIO(b, GF_Write, 0, 0, cols, rows, z.data(), cols, rows, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(ds);
    return path;
}

struct place {
    const char *name;
    double lat0, lon0, spacing;
    int rows, cols;
};

// Each DEM crosses several 1/16-degree lattice cells and 15' geoid cells.
const place places[] = {
    {"central_europe", 46.07, 7.93, 0.004, 300, 400},  // 1.2 x 1.6 degrees
    {"antimeridian", -16.3, 179.42, 0.003, 200, 400},  // longitudes 179.42 .. 180.62
    {"west_south", -33.1, -71.9, 0.0021, 250, 300},    // negative latitude and longitude
    {"next_to_the_pole", 89.98, 10.0, 0.01, 100, 500}, // up to 89.98, 5 degrees wide
};

TEST(DemGeoid, LatticeAgreesWithProjAtEveryNode) {
    for (const place &p : places) {
        SCOPED_TRACE(p.name);
        const std::string path = write_dem(p.name, p.lat0, p.lon0, p.spacing, p.rows, p.cols);
        EXPECT_LE(largest_difference(path), tolerance);
        VSIUnlink(path.c_str());
    }
}

TEST(DemGeoid, SharedRomeDem) {
    const std::filesystem::path rome =
        std::filesystem::path(GEOLOCATE_SOURCE_DIR) / "../shared/realworld/rome/Rome-30m-DEM.tif";
    if (!std::filesystem::exists(rome))
        GTEST_SKIP() << "no " << rome << " (the shared data)";
    EXPECT_LE(largest_difference(rome.string()), tolerance);
}

TEST(DemGeoid, NamedDem) {
    const char *path = std::getenv("GEOLOCATE_GEOID_DEM");
    if (!path || !*path)
        GTEST_SKIP() << "GEOLOCATE_GEOID_DEM names no DEM";
    EXPECT_LE(largest_difference(path), tolerance);
}

} // namespace
