// SPDX-License-Identifier: MIT
// The layers and geocode subcommands' options, GDAL's names among them (the
// run functions are in terrain.cpp, built with GDAL and PROJ); without
// those, the not-built answer.
#include "product.hpp"
#include "product_options.hpp"
#include "subcommands.hpp"
#include "terrain.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

namespace cli {

namespace {

// Named in the answer of a tool built without the terrain subcommands.
[[maybe_unused]] constexpr const char *terrain_packages = "libgdal-dev, libproj-dev and proj-data";
// Both descriptions stay outside the #ifdef because the built and the not-built branches of
// add_layers and add_geocode each pass them on.
constexpr const char *layers_description = "geometry layers of a Sentinel-1 scene over a DEM";
constexpr const char *geocode_description = "a Sentinel-1 image terrain-corrected onto a map";

// GDAL's single-dash names and the long names the tool registers for them.
constexpr std::pair<const char *, const char *> gdal_names[] = {{"-t_srs", "--crs"},
                                                                {"-tr", "--tr"},
                                                                {"-te", "--te"},
                                                                {"-ot", "--type"},
                                                                {"-co", "--co"},
                                                                {"-of", "--format"},
                                                                {"-overwrite", "--overwrite"}};

#ifdef GEOLOCATE_CLI_TERRAIN
// A length in the map's units: positive and finite, checked before any file
// is read.
CLI::Validator positive_spacing() {
    // CLI11 takes an empty string from the function as acceptance and any other string as the
    // error to report. Zero is refused too, so the DEM's own grid (spacing 0.0 in terrain_options)
    // is chosen by leaving the option out, not by --spacing 0.
    return CLI::Validator(
        [](std::string &text) {
            double v = 0.0;
            // Written as !(v > 0.0) rather than v <= 0.0 so that NaN, for which every comparison
            // is false, is refused as well; infinity passes that test and needs isfinite.
            if (!parse_number(text, v) || !(v > 0.0) || !std::isfinite(v))
                return fmt::format("'{}' is not a positive spacing (metres, or the CRS's units)",
                                   text);
            return std::string();
        },
        "M");
}

// The target of one subcommand's parse. GDAL's multi-value forms are kept as raw text beside the
// options, and settle folds them in once parsing is over.
struct terrain_command {
    terrain_options options;
    std::vector<std::string> tr, te; // -tr X Y, -te XMIN YMIN XMAX YMAX
};

// GDAL's forms read into the tool's; the writer checks the type, the format,
// the creation options and an existing output (raster.cpp, output_target.cpp).
void settle(terrain_command &c) {
    terrain_options &o = c.options;
    // Empty means --tr was not given, which is always so for layers since only geocode registers
    // it. Reading c.tr[1] relies on the expected(2) set there: a non-empty vector has both values.
    if (!c.tr.empty()) {
        double x = 0.0, y = 0.0;
        // --tr carries no validator of its own, so the checks that positive_spacing makes for
        // --spacing are repeated here for both values.
        if (!parse_number(c.tr[0], x) || !parse_number(c.tr[1], y) || !(x > 0.0) || !(y > 0.0) ||
            !std::isfinite(x) || !std::isfinite(y))
            throw failure(
                fmt::format("-tr: '{} {}' is not two positive spacings", c.tr[0], c.tr[1]));
        // The parsed numbers are compared, not their text: "20 20.0" passes and "20 30" is
        // refused. Exact equality is enough because equal spacings parse to the same double.
        if (x != y)
            throw failure(fmt::format("-tr: the map's cells are square here: give the same x "
                                      "and y spacing, not {} and {}",
                                      c.tr[0], c.tr[1]));
        // Nothing is overwritten here, since add_geocode makes --tr and --spacing exclude each
        // other.
        o.spacing = x;
    }
    // The four texts are joined without being parsed: -te 12 41 13 42 becomes "12,41,13,42", the
    // same form --extent takes, so one reader serves both spellings.
    if (!c.te.empty())
        o.extent = fmt::format("{},{},{},{}", c.te[0], c.te[1], c.te[2], c.te[3]);
    // Only this one name is translated; any other value goes on to the run function as typed.
    if (o.resampling == "near") // GDAL's name
        o.resampling = "nearest";
}

// Registers what both subcommands share. CLI11 keeps references to the fields of c and writes to
// them while parsing, so c must stay at the same address until the parse and the run are over; the
// callers hold it in a shared_ptr for that.
void add_terrain_common(CLI::App *sub, terrain_command &c) {
    terrain_options &o = c.options;
    sub->add_option("product", o.product,
                    "the Sentinel-1 product's annotation XML, plain or gzipped;\n"
                    "or the SAFE folder, its .zip, or a /vsizip/ path")
        ->required()
        ->type_name("ANNOTATION");
    add_product_options(sub, o.swath, o.polarisation, o.orbit);
    sub->add_option("--dem", o.dem, "any GDAL raster of heights, geographic or projected")
        ->required()
        ->type_name("DEM");
    sub->add_option("--dem-heights", o.dem_heights,
                    "geoid (above EGM96, as SRTM and Copernicus DEM;\n"
                    "default; PROJ's geoid on a 1/16-degree lattice,\n"
                    "bilinear between: within 1e-12 m of PROJ) or\n"
                    "ellipsoid (above WGS 84)")
        ->type_name("KIND");
    sub->add_option("-o,--output", o.output, "the GeoTIFF to write")->required()->type_name("FILE");
    sub->add_flag("--overwrite", o.overwrite,
                  "replace the output if it exists (GDAL's\n"
                  "-overwrite); without it an existing output is\n"
                  "refused");
    sub->add_option("--type", o.output_type,
                    "Float64 (default) or Float32 bands, complex\n"
                    "for a complex map (GDAL's -ot)")
        ->type_name("TYPE");
    // The target is a vector, so each further --co adds to the list instead of replacing the value
    // before it.
    sub->add_option("--co", o.creation_options,
                    "a GDAL creation option (GDAL's -co),\n"
                    "repeatable")
        ->type_name("NAME=VALUE");
    sub->add_option("--format", o.format,
                    "GTiff (default) or COG, a cloud-optimised\n"
                    "GeoTIFF (GDAL's -of)")
        ->type_name("FORMAT");
    // Left out, the field keeps its 0, which stands for every core.
    sub->add_option(
        "--threads", o.threads,
        "threads (default: every core; 1: the solving, writing and compression on one thread)");
    sub->add_flag("-q,--quiet", o.quiet, "no progress bar");
}

#endif

} // namespace

// Must be applied before CLI11 sees the arguments: it reads a single dash as a one-letter option
// with its value attached, so -overwrite would become -o with the value "verwrite". The vector is
// taken by value, so the caller's own list is unchanged.
std::vector<std::string> gdal_aliases(std::vector<std::string> args) {
    const auto sub = std::find_if(args.begin(), args.end(), [](const std::string &a) {
        return a == "layers" || a == "geocode";
    });
    // Without layers or geocode among the arguments nothing is rewritten, so other subcommands
    // keep their single-dash options as typed.
    if (sub == args.end())
        return args;
    // Only arguments after the subcommand's name are looked at, and only whole ones match: "-tr 20
    // 20" becomes "--tr 20 20", while "-tr=20" is left alone. A replacement starts with two dashes
    // and so cannot match a later entry of the table.
    for (auto it = sub + 1; it != args.end(); ++it)
        for (const auto &[gdal, ours] : gdal_names)
            if (*it == gdal)
                *it = ours;
    return args;
}

// Registers the subcommand and returns it with the callback that runs it. Nothing is read or
// checked against files here; that waits until the callback is called.
subcommand add_layers(CLI::App &tool) {
#ifdef GEOLOCATE_CLI_TERRAIN
    // Shared ownership, because the options are bound by reference to this object and are still
    // needed after the function returns; the copy held by the returned lambda keeps it alive.
    auto c = std::make_shared<terrain_command>();
    terrain_options &lopt = c->options;
    auto *layers = tool.add_subcommand("layers", layers_description);
    add_terrain_common(layers, *c);
    layers->add_option("--every", lopt.every, "every N-th line and sample (default 1)")
        ->type_name("N");
    layers->add_flag("--crop", lopt.crop,
                     "write only the window of the image that the DEM covers (the DEM's nodes "
                     "mapped to the image, with a margin); GCPs in the window's pixels");
    layers->add_flag("--rtc", lopt.rtc,
                     "one more band, beta_to_gamma: the radiometric\n"
                     "terrain correction's factor (gamma0 = factor x\n"
                     "beta0; NaN in shadow and off the DEM); some\n"
                     "2 to 3 times the other bands' time");
    // The status codes come from status_list() when the footer is built, so the help does not
    // carry a second list to keep in step.
    layers->footer(R"(One GeoTIFF band each, in radar geometry (a pixel per product pixel, or per
N-th with --every), georeferenced by the product's geolocation grid as GCPs:
latitude, longitude (deg), height (m above WGS 84, the DEM's at the point),
incidence_angle (from the ellipsoid normal), local_incidence_angle (from the
DEM surface's normal), look_angle (deg), los_east/north/up (unit vector from
the ground to the satellite), layover_shadow_mask (1 layover, 2 shadow, 3
both) and status, the library's codes:
)" + status_list() +
                   R"(
(5, not converged, is typical of a slope that lays over). With --rtc a last
band, beta_to_gamma: A_beta / A_gamma by area projection (Small 2011), with
--every the factor of the coarse pixel N x N product pixels wide; a burst
(TOPS) SLC is refused (take the GRD).
A closing line on standard error counts the pixels by status (not with
--quiet); a warning follows when under 10 % are solved.
An existing output is replaced only with -overwrite (--overwrite).

Example:
  geolocate layers s1b-iw-grd-vv-...-001.xml --dem dem.tif --every 10 -o layers.tif)");
    // settle has to run here and not at registration, since the fields hold only their defaults
    // until the command line is parsed. A failure it throws stops the run before run_layers is
    // entered.
    return {layers, [c] {
                settle(*c);
                return run_layers(c->options);
            }};
#else
    // The name is registered in this build too, so the user gets an answer naming the packages
    // instead of an unknown-subcommand error.
    return add_not_built(tool, "layers", layers_description, terrain_packages);
#endif
}

subcommand add_geocode(CLI::App &tool) {
#ifdef GEOLOCATE_CLI_TERRAIN
    auto c = std::make_shared<terrain_command>();
    terrain_options &gopt = c->options;
    auto *geocode = tool.add_subcommand("geocode", geocode_description);
    add_terrain_common(geocode, *c);
    geocode
        ->add_option("--image", gopt.image,
                     "the radar-geometry raster (the product's lines\n"
                     "and samples), real or complex")
        ->required()
        ->type_name("IMAGE");
    // The validator runs during parsing, so a bad --spacing is reported by CLI11, whereas a bad
    // --tr surfaces later, as a failure from settle.
    auto *spacing = geocode
                        ->add_option("--spacing", gopt.spacing,
                                     "map spacing in metres (default: the DEM's grid)")
                        ->check(positive_spacing())
                        ->type_name("M");
    auto *tr = geocode->add_option("--tr", c->tr, "or (GDAL's -tr): the x and y spacing, equal")
                   ->expected(2)
                   ->type_name("X Y");
    // Both end in the same spacing field; without the exclusion settle would let --tr silently win
    // over --spacing.
    spacing->excludes(tr);
    geocode
        ->add_option("-r,--resampling", gopt.resampling, "nearest (or near) or bilinear (default)")
        ->type_name("METHOD");
    geocode
        ->add_option("--crs", gopt.crs,
                     "the map's CRS (EPSG:NNNN, a PROJ string or WKT;\n"
                     "default geographic WGS 84; GDAL's -t_srs);\n"
                     "needs --spacing")
        ->type_name("CRS");
    auto *extent = geocode
                       ->add_option("--extent", gopt.extent,
                                    "the map's extent in the CRS's units (default:\n"
                                    "the DEM's, converted); needs --crs")
                       ->type_name("XMIN,YMIN,XMAX,YMAX");
    // expected(4) is what allows settle to index te[0] to te[3] without checking the size.
    auto *te = geocode->add_option("--te", c->te, "or (GDAL's -te): the extent, four values")
                   ->expected(4)
                   ->type_name("XMIN YMIN XMAX YMAX");
    // As with the spacing, both forms fill one field, and settle would overwrite --extent with
    // --te.
    extent->excludes(te);
    geocode->add_flag("--rtc", gopt.rtc,
                      "the image is beta0 (real): put gamma0 on the map,\n"
                      "beta0 times the radiometric terrain correction's\n"
                      "factor in radar geometry before resampling");
    geocode->footer(R"(For every cell of the map grid (geographic WGS 84 over the DEM's extent, or
the --crs grid at --spacing, in the CRS's units, over --extent) the
radar pixel that sees it at zero Doppler, over the DEM's height there; the
image's value there, resampled; NaN (the no-data value) outside the scene.
A complex image gives a complex map. GDAL's option names are taken where
they mean the same: -t_srs (--crs), -tr X Y (--spacing; X = Y), -te XMIN
YMIN XMAX YMAX (--extent), -r near|bilinear (--resampling).

Example:
  geolocate geocode s1b-iw-grd-vv-...-001.xml --dem dem.tif --image vv.tif -o map.tif
  geolocate geocode ...-001.xml --dem dem.tif --image vv.tif --crs EPSG:32633 \
      --spacing 20 -o map_utm.tif
  geolocate geocode ...-001.xml --dem dem.tif --image vv.tif -t_srs EPSG:32633 \
      -tr 20 20 -r near -overwrite -o map_utm.tif)");
    return {geocode, [c] {
                settle(*c);
                return run_geocode(c->options);
            }};
#else
    return add_not_built(tool, "geocode", geocode_description, terrain_packages);
#endif
}

} // namespace cli
