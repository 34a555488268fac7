// SPDX-License-Identifier: MIT
// GeoTIFF out and any GDAL raster in, for the terrain subcommands: a writer
// that takes the raster a block of rows at a time and a reader of one band
// (real or complex) a window of rows at a time, so that memory stays flat in
// the raster's size.
#pragma once

#include "output_target.hpp"

#include <complex>
#include <string>
#include <vector>

namespace cli {

struct gcp {
    double pixel, line, longitude, latitude, height;
};

// How a raster output is written (the GDAL option each mirrors).
struct raster_options {
    std::vector<std::string> inputs;           // the run's input files: never overwritten
    bool overwrite = false;                    // -overwrite: replace an existing output
    bool float32 = false;                      // -ot Float32 (CFloat32): else Float64
    std::string format = "GTiff";              // -of GTiff or COG (cloud-optimised)
    std::vector<std::string> creation_options; // -co NAME=VALUE, after the defaults
    unsigned threads = 0;                      // DEFLATE compression threads (0: every core)
};

class geotiff_writer {
  public:
    // bands named by `names`; complex writes CFloat64 bands, else Float64.
    // crs: the geotransform's CRS as GDAL takes it (EPSG:NNNN, WKT, a PROJ
    // string); empty: WGS 84.
    // geotransform empty: no geotransform (radar geometry; then gcps, in
    // WGS 84, may georeference it). No-data NaN; DEFLATE, in strips
    // of 16 rows, each band on its own (written blocks are flushed at once).
    // The file is written by output_target's law: under a temporary name
    // beside the final one, renamed by close() once GDAL has closed it
    // without error; an output that is one of options.inputs, or that is
    // not a regular file, is refused before anything is created. A COG is
    // written as a GeoTIFF first and copied into the COG layout at close().
    geotiff_writer(const std::string &path, size_t cols, size_t rows,
                   const std::vector<std::string> &names, bool complex,
                   const std::vector<double> &geotransform, const std::vector<gcp> &gcps,
                   const std::string &crs = {}, const raster_options &options = {});
    ~geotiff_writer();
    geotiff_writer(const geotiff_writer &) = delete;
    geotiff_writer &operator=(const geotiff_writer &) = delete;

    // Rows first_row .. first_row + count - 1 of a band, row-major.
    void write(size_t band, size_t first_row, size_t count, const double *values);
    void write(size_t band, size_t first_row, size_t count, const std::complex<double> *values);
    // Flushes and closes; reports errors.
    void close();

  private:
    void write_raw(size_t band, size_t first_row, size_t count, const void *values, int type);
    std::string path_;
    size_t cols_, rows_;
    size_t block_rows_ = 1; // the file's strips' (tiles') rows
    bool strips_ = false;   // blocks of whole rows
    output_target target_;
    std::string format_;
    std::vector<std::string> creation_options_;
    std::string threads_; // GDAL's NUM_THREADS
    void *ds_;
};

// Band 1 of any raster GDAL reads, a window of rows at a time (real or
// complex); failure naming the file otherwise. No-data values read as NaN.
class raster_reader {
  public:
    explicit raster_reader(const std::string &path);
    ~raster_reader();
    raster_reader(const raster_reader &) = delete;
    raster_reader &operator=(const raster_reader &) = delete;

    size_t rows() const { return rows_; }
    size_t cols() const { return cols_; }
    bool complex() const { return complex_; }
    // Rows first .. first + count - 1, row-major.
    void read(size_t first, size_t count, std::vector<double> &out) const;
    void read(size_t first, size_t count, std::vector<std::complex<double>> &out) const;

  private:
    std::string path_;
    void *ds_;
    size_t rows_ = 0, cols_ = 0;
    bool complex_ = false;
    bool has_nodata_ = false;
    double nodata_ = 0.0;
};

} // namespace cli
