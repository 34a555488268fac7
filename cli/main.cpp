// SPDX-License-Identifier: MIT
// geolocate: radar geometry from the shell. main registers the subcommands
// (each in its own file, see subcommands.hpp), parses the command line and
// runs the one given; see `geolocate --help`.
#include "common.hpp"
#include "coregister.hpp"
#include "nearest.hpp"
#include "subcommands.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using cli::failure;

constexpr const char *description =
    R"(geolocate: radar geometry for SAR and InSAR.
  A Sentinel-1 product and a DEM in; geometry layers in radar geometry
  (layers) and a terrain-corrected map (geocode) out. A product's
  geolocation grid checked both ways, pixel to ground and ground to pixel
  (sentinel1). Single-sample geolocation, the ground point of a slant range
  from a platform state (point, table, swath).)";

constexpr const char *main_footer =
    R"(Angles are in degrees unless --radians is given; lengths in metres.
Positions and velocities are Earth-centred, Earth-fixed (ECEF).

Examples:
  geolocate layers annotation.xml --dem dem.tif -o layers.tif
  geolocate geocode annotation.xml --dem dem.tif --image image.tif -o map.tif
  geolocate sentinel1 annotation/s1b-iw1-slc-vv-...-004.xml
  geolocate point --platform 40,10,700e3 --heading -12 --range 850e3
  geolocate table pass.csv --threads 4 -o pass_geolocated.csv
  geolocate swath --platform 40,10,700e3 --heading -12 --near 800e3 --far 1000e3 --geojson

A build without TinyXML-2 and zlib has no sentinel1, one without GDAL and PROJ
no layers or geocode: asked for, they say what to install.
Run 'geolocate SUBCOMMAND --help' for the options of each subcommand.
Exit status: 0 success; 1 --keep-going replaced bad lines, point or swath found
no ground point for a range (too short, or beyond the horizon), or table --strict
found rows without one; 2 bad options, bad input or an output that cannot be
written.)";

// "a, b or c".
std::string listed(const std::vector<std::string> &names) {
    std::string out;
    for (size_t k = 0; k < names.size(); ++k)
        out += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return out;
}

// The option names of a subcommand (or of the tool), dashes included.
std::vector<std::string> option_names(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::Option *o : app.get_options()) {
        for (const std::string &n : o->get_lnames())
            names.push_back("--" + n);
        for (const std::string &n : o->get_snames())
            names.push_back("-" + n);
    }
    return names;
}

// " (did you mean --x?)" for the first unexpected argument that is near an
// option's name, from CLI11's "The following argument(s) was/were not
// expected: A B".
std::string option_suggestion(const CLI::App &app, const std::string &message) {
    const size_t colon = message.find(": ");
    if (colon == std::string::npos)
        return {};
    const std::vector<std::string> names = option_names(app);
    std::string_view rest = std::string_view(message).substr(colon + 2);
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view arg = rest.substr(0, space);
        if (arg.size() > 1 && arg[0] == '-') {
            // --name=value: the name is what may be misspelt.
            const std::string_view name = arg.substr(0, arg.find('='));
            if (const std::string near = cli::nearest_name(name, names); !near.empty())
                return fmt::format("; did you mean {}?", near);
        }
        if (space == std::string_view::npos)
            break;
        rest.remove_prefix(space + 1);
    }
    return {};
}

// Blocks up to 64 MiB from the heap, and the heap's free top kept: the
// workers' and GDAL's buffers of some hundred KiB (a chunk's cells, a
// strip to compress), allocated and freed again and again, were otherwise
// mapped and unmapped each time, every unmapping interrupting every core
// that runs the process (the TLB shootdowns were 5 % of a 15-thread
// geocode, the mapping lock's contention more) and every mapping faulting
// its pages in afresh. A larger block (a DEM's heights) is still mapped.
void keep_freed_memory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

} // namespace

int main(int argc, char **argv) {
    keep_freed_memory();
    CLI::App app{description, "geolocate"};
    app.footer(main_footer);
    app.set_version_flag("--version",
                         fmt::format("geolocate {}.{}.{}", geolocate_version() / 10000,
                                     geolocate_version() / 100 % 100, geolocate_version() % 100));
    app.require_subcommand(1);
    app.get_formatter()->column_width(26);

    // In the order a SAR user meets them: the scene first, then the single
    // samples. A subcommand left out of the build is registered all the same.
    const std::vector<cli::subcommand> subcommands = {
        cli::add_layers(app),     cli::add_geocode(app), cli::add_sentinel1(app),
        cli::add_coregister(app), cli::add_product(app), cli::add_point(app),
        cli::add_table(app),      cli::add_swath(app)};
    std::vector<std::string> names;
    for (const cli::subcommand &s : subcommands)
        names.push_back(s.app->get_name());

    // --help and --version: their text must reach standard output, or the
    // status says it did not.
    const auto exit_printing = [&](const CLI::Error &e) {
        const int status = app.exit(e);
        std::cout.flush();
        if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            cli::diagnostic(
                fmt::format("cannot write to standard output: {}", std::strerror(errno)));
            return 2;
        }
        return status;
    };
    try {
        std::vector<std::string> args =
            cli::gdal_aliases(std::vector<std::string>(argv + 1, argv + argc));
        std::reverse(args.begin(), args.end()); // CLI11 takes them last first
        app.parse(args);
    } catch (const CLI::CallForHelp &e) {
        return exit_printing(e);
    } catch (const CLI::CallForAllHelp &e) {
        return exit_printing(e);
    } catch (const CLI::CallForVersion &e) {
        return exit_printing(e);
    } catch (const CLI::ParseError &e) {
        const CLI::App *where = &app;
        std::string path = "geolocate";
        for (const auto *sub : app.get_subcommands()) {
            where = sub;
            path += " " + sub->get_name();
        }
        // CLI11 calls a mistyped subcommand a missing one; say what it is.
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
            const std::string near = cli::nearest_name(argv[1], names);
            cli::diagnostic(
                fmt::format("unknown subcommand '{}'{} (expected {}; see 'geolocate "
                            "--help')",
                            argv[1], near.empty() ? "" : fmt::format("; did you mean '{}'?", near),
                            listed(names)));
        } else if (std::vector<std::string> extra = where->remaining();
                   std::any_of(extra.begin(), extra.end(),
                               [](const std::string &a) { return a.size() > 1 && a[0] == '-'; })) {
            std::reverse(extra.begin(), extra.end()); // as given (CLI11 keeps them last first)
            // An option nothing took, reported before what CLI11 checks
            // first (a required option): a misspelt option is the likelier
            // fault.
            const std::string text = CLI::ExtrasError(extra).what();
            cli::diagnostic(
                fmt::format("{}{} (see '{} --help')", text, option_suggestion(*where, text), path));
        } else {
            const std::string hint = dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr
                                         ? option_suggestion(*where, e.what())
                                         : std::string();
            cli::diagnostic(fmt::format("{}{} (see '{} --help')", e.what(), hint, path));
        }
        return 2;
    }

    try {
        for (const cli::subcommand &s : subcommands)
            if (s.app->parsed())
                return s.run();
        throw failure("a subcommand is required (see 'geolocate --help')");
    } catch (const failure &e) {
        cli::diagnostic(e.what());
        return e.status;
    } catch (const std::exception &e) {
        // Out of memory, say: reported, never an abort.
        cli::diagnostic(e.what());
        return 2;
    }
}
