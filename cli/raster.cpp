// SPDX-License-Identifier: MIT
#include "raster.hpp"
#include "common.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <fmt/format.h>
#include <gdal.h>
#include <ogr_srs_api.h>

namespace cli {

namespace {

std::string gdal_error() {
    const char *m = CPLGetLastErrorMsg();
    return m && *m ? m : "unknown GDAL error";
}

// The WKT of a CRS given as GDAL takes it; empty for one it does not know.
std::string crs_wkt(const std::string &crs) {
    OGRSpatialReferenceH s = OSRNewSpatialReference(nullptr);
    if (OSRSetFromUserInput(s, crs.c_str()) != OGRERR_NONE) {
        OSRDestroySpatialReference(s);
        return {};
    }
    char *w = nullptr;
    OSRExportToWkt(s, &w);
    std::string out = w ? w : "";
    CPLFree(w);
    OSRDestroySpatialReference(s);
    return out;
}

} // namespace

namespace {

// GDAL's last error after the calls since CPLErrorReset, or nothing.
bool gdal_failed() { return CPLGetLastErrorType() >= CE_Failure; }

// The user's creation options (NAME=VALUE, checked) over the tool's: a
// name given replaces the tool's value (GDAL reads an option's first
// occurrence, so appended they were ignored where the tool set the name).
char **with_user_options(char **opt, const std::vector<std::string> &user) {
    for (const std::string &co : user) {
        const size_t eq = co.find('=');
        opt = CSLSetNameValue(opt, co.substr(0, eq).c_str(), co.c_str() + eq + 1);
    }
    return opt;
}

} // namespace

geotiff_writer::geotiff_writer(const std::string &path, size_t cols, size_t rows,
                               const std::vector<std::string> &names, bool complex,
                               const std::vector<double> &geotransform,
                               const std::vector<gcp> &gcps, const std::string &crs,
                               const raster_options &options)
    : path_(path), cols_(cols), rows_(rows), target_(path, options.inputs, true, options.overwrite),
      format_(options.format), creation_options_(options.creation_options),
      threads_(options.threads ? std::to_string(options.threads) : "ALL_CPUS"), ds_(nullptr) {
    if (format_ != "GTiff" && format_ != "COG")
        throw failure(
            fmt::format("-of: '{}' is not a format the tool writes (GTiff or COG)", format_));
    for (const std::string &co : creation_options_)
        if (co.find('=') == std::string::npos || co.front() == '=')
            throw failure(fmt::format("-co: '{}' is not NAME=VALUE", co));
    GDALAllRegister();
    // Written blocks are flushed at once and not read again: a small block
    // cache keeps memory flat (GDAL's default is 5% of the machine's RAM),
    // unless the user chose one with GDAL_CACHEMAX.
    if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) == nullptr)
        GDALSetCacheMax64(GIntBig{64} << 20);
    GDALDriverH drv = GDALGetDriverByName("GTiff");
    char **opt = nullptr;
    opt = CSLSetNameValue(opt, "COMPRESS", "DEFLATE");
    // Strips of 16 rows, band by band: a block of rows written is whole
    // strips, which GDAL compresses and drops at once, so the cache does not
    // grow with the raster.
    opt = CSLSetNameValue(opt, "BLOCKYSIZE", "16");
    opt = CSLSetNameValue(opt, "INTERLEAVE", "BAND");
    opt = CSLSetNameValue(opt, "BIGTIFF", "IF_SAFER");
    // Strips are compressed on worker threads while the caller goes on (the
    // compression was most of a geocode's time on one thread).
    opt = CSLSetNameValue(opt, "NUM_THREADS", threads_.c_str());
    if (format_ == "GTiff") {
        // Tiles asked for without a size take GDAL's (the 16 rows were the
        // strips'); any other option given replaces the tool's.
        char **user = with_user_options(nullptr, creation_options_);
        if (CPLTestBool(CSLFetchNameValueDef(user, "TILED", "NO")) &&
            !CSLFetchNameValue(user, "BLOCKYSIZE"))
            opt = CSLSetNameValue(opt, "BLOCKYSIZE", nullptr);
        CSLDestroy(user);
        opt = with_user_options(opt, creation_options_);
    }
    const GDALDataType type = complex ? (options.float32 ? GDT_CFloat32 : GDT_CFloat64)
                                      : (options.float32 ? GDT_Float32 : GDT_Float64);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    ds_ = GDALCreate(drv, target_.write_path().c_str(), static_cast<int>(cols),
                     static_cast<int>(rows), static_cast<int>(names.size()), type, opt);
    CPLPopErrorHandler();
    CSLDestroy(opt);
    if (!ds_)
        throw failure(fmt::format("cannot create '{}': {}", path, gdal_error()));
    const std::string wkt = crs_wkt(crs.empty() ? "EPSG:4326" : crs);
    if (wkt.empty()) {
        GDALClose(ds_);
        ds_ = nullptr;
        throw failure(fmt::format("cannot write '{}': GDAL does not know the CRS '{}'", path, crs));
    }
    if (!geotransform.empty()) {
        double gt[6];
        for (size_t k = 0; k < 6; ++k)
            gt[k] = geotransform[k];
        GDALSetGeoTransform(ds_, gt);
        GDALSetProjection(ds_, wkt.c_str());
    } else if (!gcps.empty()) {
        std::vector<GDAL_GCP> g(gcps.size());
        std::vector<std::string> ids(gcps.size());
        for (size_t k = 0; k < gcps.size(); ++k) {
            ids[k] = std::to_string(k + 1);
            g[k].pszId = ids[k].data();
            g[k].pszInfo = const_cast<char *>("");
            g[k].dfGCPPixel = gcps[k].pixel;
            g[k].dfGCPLine = gcps[k].line;
            g[k].dfGCPX = gcps[k].longitude;
            g[k].dfGCPY = gcps[k].latitude;
            g[k].dfGCPZ = gcps[k].height;
        }
        GDALSetGCPs(ds_, static_cast<int>(g.size()), g.data(), wkt.c_str());
    }
    int bx = 0, by = 0;
    GDALGetBlockSize(GDALGetRasterBand(ds_, 1), &bx, &by);
    block_rows_ = static_cast<size_t>(std::max(by, 1));
    strips_ = static_cast<size_t>(bx) == cols;
    for (size_t b = 0; b < names.size(); ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds_, static_cast<int>(b + 1));
        GDALSetDescription(band, names[b].c_str());
        GDALSetRasterNoDataValue(band, std::nan(""));
    }
}

geotiff_writer::~geotiff_writer() {
    if (ds_)
        GDALClose(ds_);
}

void geotiff_writer::write_raw(size_t band, size_t first_row, size_t count, const void *values,
                               int type) {
    GDALRasterBandH b = GDALGetRasterBand(ds_, static_cast<int>(band + 1));
    // Whole strips in the band's own type go to GDAL a block at a time,
    // straight to its compression, past the copy into its block cache that
    // GDALRasterIO makes (a tenth of a 15-thread geocode's writing thread,
    // whose pace the workers wait for). Anything else (Float32 from
    // doubles, tiles, part of a strip) through GDALRasterIO.
    const GDALDataType band_type = GDALGetRasterDataType(b);
    if (strips_ && band_type == type && first_row % block_rows_ == 0 && count % block_rows_ == 0) {
        const size_t strip =
            static_cast<size_t>(GDALGetDataTypeSizeBytes(band_type)) * cols_ * block_rows_;
        const char *v = static_cast<const char *>(values);
        for (size_t r = 0; r < count; r += block_rows_, v += strip)
            if (GDALWriteBlock(b, 0, static_cast<int>((first_row + r) / block_rows_),
                               const_cast<char *>(v)) != CE_None)
                throw failure(fmt::format("cannot write '{}': {}", path_, gdal_error()));
        return;
    }
    if (GDALRasterIO(b, GF_Write, 0, static_cast<int>(first_row), static_cast<int>(cols_),
                     static_cast<int>(count), const_cast<void *>(values), static_cast<int>(cols_),
                     static_cast<int>(count), static_cast<GDALDataType>(type), 0, 0) != CE_None)
        throw failure(fmt::format("cannot write '{}': {}", path_, gdal_error()));
    // Rows written up to a strip's end complete the strips above it: they go
    // to GDAL's compression threads now, as the run goes on, rather than
    // when the block cache overflows or at close (half the compression
    // waited for close).
    const size_t end = first_row + count;
    if ((end % block_rows_ == 0 || end == rows_) && GDALFlushRasterCache(b) != CE_None)
        throw failure(fmt::format("cannot write '{}': {}", path_, gdal_error()));
}

void geotiff_writer::write(size_t band, size_t first_row, size_t count, const double *values) {
    write_raw(band, first_row, count, values, GDT_Float64);
}

void geotiff_writer::write(size_t band, size_t first_row, size_t count,
                           const std::complex<double> *values) {
    write_raw(band, first_row, count, values, GDT_CFloat64);
}

void geotiff_writer::close() {
    if (!ds_)
        return;
    CPLErrorReset();
    GDALFlushCache(ds_);
    bool bad = gdal_failed();
    std::string why = bad ? gdal_error() : std::string();
    if (!bad && format_ == "COG") {
        // The COG layout (tiles, overviews, the header first) is made by
        // GDAL's copy from the finished GeoTIFF, beside it, which then
        // becomes the output.
        const std::string cog = target_.write_path() + ".cog";
        char **opt = nullptr;
        opt = CSLSetNameValue(opt, "COMPRESS", "DEFLATE");
        opt = CSLSetNameValue(opt, "BIGTIFF", "IF_SAFER");
        opt = CSLSetNameValue(opt, "NUM_THREADS", threads_.c_str());
        opt = with_user_options(opt, creation_options_);
        CPLPushErrorHandler(CPLQuietErrorHandler);
        GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName("COG"), cog.c_str(), ds_, FALSE, opt,
                                          nullptr, nullptr);
        if (out)
            GDALClose(out);
        CPLPopErrorHandler();
        CSLDestroy(opt);
        bad = out == nullptr || gdal_failed();
        if (bad)
            why = gdal_error();
        GDALClose(ds_);
        ds_ = nullptr;
        if (!bad && std::rename(cog.c_str(), target_.write_path().c_str()) != 0) {
            bad = true;
            why = std::strerror(errno);
        }
        std::remove(cog.c_str());
    } else {
        // GDAL reports errors of the last writes (a full disk) at close.
        GDALClose(ds_);
        ds_ = nullptr;
        if (!bad && gdal_failed()) {
            bad = true;
            why = gdal_error();
        }
    }
    if (bad)
        throw failure(fmt::format("cannot write '{}': {}", path_, why));
    target_.commit();
}

raster_reader::raster_reader(const std::string &path) : path_(path), ds_(nullptr) {
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    ds_ = GDALOpen(path.c_str(), GA_ReadOnly);
    CPLPopErrorHandler();
    if (!ds_)
        throw failure(fmt::format("cannot read the raster '{}': {}", path, gdal_error()));
    GDALRasterBandH b = GDALGetRasterBand(ds_, 1);
    if (!b)
        throw failure(fmt::format("the raster '{}' has no band", path));
    cols_ = static_cast<size_t>(GDALGetRasterXSize(ds_));
    rows_ = static_cast<size_t>(GDALGetRasterYSize(ds_));
    complex_ = GDALDataTypeIsComplex(GDALGetRasterDataType(b)) != 0;
    int has = 0;
    nodata_ = GDALGetRasterNoDataValue(b, &has);
    has_nodata_ = has != 0;
}

raster_reader::~raster_reader() {
    if (ds_)
        GDALClose(ds_);
}

void raster_reader::read(size_t first, size_t count, std::vector<double> &out) const {
    out.resize(count * cols_);
    GDALRasterBandH b = GDALGetRasterBand(ds_, 1);
    const int nx = static_cast<int>(cols_), ny = static_cast<int>(count);
    if (GDALRasterIO(b, GF_Read, 0, static_cast<int>(first), nx, ny, out.data(), nx, ny,
                     GDT_Float64, 0, 0) != CE_None)
        throw failure(fmt::format("cannot read the raster '{}': {}", path_, gdal_error()));
    if (has_nodata_)
        for (double &v : out)
            if (v == nodata_)
                v = std::nan("");
}

void raster_reader::read(size_t first, size_t count, std::vector<std::complex<double>> &out) const {
    out.resize(count * cols_);
    GDALRasterBandH b = GDALGetRasterBand(ds_, 1);
    const int nx = static_cast<int>(cols_), ny = static_cast<int>(count);
    if (GDALRasterIO(b, GF_Read, 0, static_cast<int>(first), nx, ny, out.data(), nx, ny,
                     GDT_CFloat64, 0, 0) != CE_None)
        throw failure(fmt::format("cannot read the raster '{}': {}", path_, gdal_error()));
}

} // namespace cli
