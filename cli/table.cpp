// SPDX-License-Identifier: MIT
//
// The table is streamed in blocks of rows: one thread reads lines, worker
// threads parse a block, geolocate it with one geolocate_batch call and
// format its output rows, and the main thread writes finished blocks in input
// order. At most a fixed number of blocks is in flight, so memory does not
// grow with the input.
#include "table.hpp"

#include "csv.hpp"
#include "inverse.hpp"
#include "nearest.hpp"
#include "progress.hpp"
#include "subcommands.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// A block closes at block_rows rows or block_bytes of row text, whichever
// comes first, and at most max_blocks_in_flight blocks are between the
// reader and the writer, whatever the thread count: memory stays within a
// few tens of MB however long the rows are.
constexpr size_t block_rows = 4096;
// The size is tested before a line is appended, so a block can pass this limit by one line. A
// single longer line still makes a block of its own.
constexpr size_t block_bytes = size_t{2} << 20;
// This caps the ring in run_table, whose size is 2 * threads + 2: one thread gives 4 slots, and
// seven or more threads give 16.
constexpr size_t max_blocks_in_flight = 16;
// The first ten messages are printed and the eleventh is replaced by one notice. Later bad lines
// are still counted.
constexpr size_t max_listed_bad_lines = 10;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The geometry columns and the names the header may give them.
enum column_role : int {
    // The order carries meaning. process reaches y, z, vy and vz as col_x + i and col_vx + i, and
    // read_header takes everything from col_x to col_range as required and the rest as optional.
    col_x,
    col_y,
    col_z,
    col_vx,
    col_vy,
    col_vz,
    col_range,
    col_squint,
    col_look_side,
    col_terrain_height,
    col_doppler,
    col_wavelength,
    // Not a role but the count of roles, used to size the arrays indexed by role.
    n_roles
};
// Indexed by column_role, so a new role needs its name at the same position here.
constexpr const char *role_names[n_roles] = {
    "x",       "y",         "z", "vx", "vy", "vz", "range", "squint", "look_side", "terrain_height",
    "doppler", "wavelength"};
// The order is that of the results array filled in process and of the codes in layout::out:
// latitude is 0 there and -1 in out, incidence_angle is 4 and -5.
constexpr const char *result_names[5] = {"latitude", "longitude", "height", "look_angle",
                                         "incidence_angle"};

// The comparison is exact, so a name must come in lower case and without surrounding blanks.
// read_header passes its names through lower_trimmed where it calls this itself.
std::optional<int> role_of(const std::string &name) {
    for (int r = 0; r < n_roles; ++r)
        if (name == role_names[r])
            return r;
    // The two aliases are accepted on input, while messages use the name in role_names.
    if (name == "slant_range")
        return col_range;
    if (name == "side")
        return col_look_side;
    return std::nullopt;
}

// What the header says: where each geometry column is, and what to write.
struct layout {
    std::string input_name;
    uint64_t header_line = 1; // after any comment lines
    size_t n_columns = 0;
    // Has no initial value: it must not be read before match_columns has filled it in read_header.
    // Once read_header returns, the entries from col_x to col_range are known to be 0 or more.
    int where[n_roles]; // column index of each role, or -1
    // Output columns: >= 0 an input column, -1 - k result k.
    std::vector<int> out;
    std::vector<std::string> names;     // input column names, unquoted
    std::vector<std::string> raw_names; // as in the header, quotes included
    bool all_columns = true;            // no --columns: every input column, then the results
};

// Rows are packed without separators and found again by offset. The rows "a,b" and "c" give the
// text "a,bc" and starts {0, 3, 4}, so starts holds one entry more than there are rows.
struct block {
    std::string text;           // the rows, one after another
    std::vector<size_t> starts; // offset of each row in text, plus the end
    std::vector<uint64_t> line_numbers;
    size_t rows() const { return line_numbers.size(); }
    // The view points into text, so it is valid until the block is cleared, refilled or swapped. k
    // must be less than rows().
    std::string_view row(size_t k) const {
        return std::string_view(text).substr(starts[k], starts[k + 1] - starts[k]);
    }
    // Needed before the first row as well as between blocks: a new block has an empty starts, and
    // row(0) relies on the leading 0 put there here. The strings and vectors normally keep their
    // storage for the next block.
    void clear() {
        text.clear();
        starts.assign(1, 0);
        line_numbers.clear();
    }
};

struct block_result {
    // The formatted output lines, ready to write. When fatal is set they are the rows before the
    // failing one.
    std::string text;
    std::vector<std::string> bad; // messages for lines replaced by NaN
    // Set when a row fails without --keep-going. The main thread writes text first and then ends
    // the run with this message.
    std::optional<std::string> fatal;
    size_t no_ground = 0; // good rows without a ground point
    size_t inside = 0;    // of them, rows whose platform is below the ellipsoid
    size_t steep = 0;     // good rows whose velocity is more vertical than horizontal
};

// Scratch of one worker, reused from block to block.
struct workspace {
    std::vector<field> fields;
    // Position, velocity and target hold three numbers for each row, so row k starts at 3 * k. The
    // others hold one.
    std::vector<double> position, velocity, range, squint, target, look, incidence;
    std::vector<double> terrain_height, doppler, wavelength;
    std::vector<int32_t> side, steps, status;
    // One flag for each row of the current block. The batch results of a flagged row are ignored
    // and replaced by NaN.
    std::vector<unsigned char> is_bad;
    // Grows and is not shrunk, so entries past the current block's row count are left over from an
    // earlier block.
    std::vector<std::vector<field>> row_fields;
    // Filled in two passes, first parse errors and then velocities without a heading, so it is not
    // in row order until it is sorted. A flagged row is skipped by the second pass, so a row
    // appears at most once.
    std::vector<std::pair<size_t, std::string>> bad_rows; // (row, message)
};

// Writes one output line by walking lay.out, the same list header_line walks, which keeps values
// under their names. results must point to five doubles in the order of result_names.
void format_row(const layout &lay, const std::vector<field> &fields, const double *results,
                std::string &out) {
    auto it = std::back_inserter(out);
    bool first = true;
    for (const int c : lay.out) {
        if (!first)
            out.push_back(',');
        first = false;
        if (c >= 0) {
            const auto k = static_cast<size_t>(c);
            // A bad row may have fewer fields than the header. With 9 columns and 7 fields,
            // columns 8 and 9 come out empty, but their commas are still written, so the results
            // stay in their columns.
            if (k < fields.size())
                append_field(fields[k], out);
        } else {
            // Shortest text that reads back to the same double; a NaN is
            // "nan" whatever its sign bit.
            const double v = results[-1 - c];
            if (std::isnan(v))
                out.append("nan");
            else
                fmt::format_to(it, "{}", v);
        }
    }
    // A bad row kept by --keep-going with more fields than the header: the
    // extra fields follow the results, so that nothing of it is lost and
    // every column before them keeps its meaning.
    if (lay.all_columns)
        for (size_t k = lay.n_columns; k < fields.size(); ++k) {
            // With 9 input columns and a row of 11 fields, the first 9 are written in place, then
            // the five results, then fields 10 and 11.
            out.push_back(',');
            append_field(fields[k], out);
        }
    out.push_back('\n');
}

// Turns one block into output text in four steps: parse rows into the arrays of ws, geolocate them
// in one batch call, sort out the rows that came back as NaN, and format. It runs on a worker
// without the lock, so it may write only to ws and res, which belong to that worker for the time
// being. lay and opt are shared and are only read.
void process(const layout &lay, const table_options &opt, const block &in, workspace &ws,
             block_result &res) {
    const size_t n = in.rows();
    res.text.clear();
    res.bad.clear();
    res.fatal.reset();
    res.no_ground = 0;
    res.inside = 0;
    res.steep = 0;
    ws.bad_rows.clear();
    // resize leaves numbers of the previous block in place. That does no harm, because the loop
    // below gives each row that reaches the batch either its own values or the filler for a bad
    // row.
    ws.position.resize(3 * n);
    ws.velocity.resize(3 * n);
    ws.range.resize(n);
    ws.squint.resize(n);
    ws.side.resize(n);
    ws.target.resize(3 * n);
    ws.look.resize(n);
    ws.incidence.resize(n);
    ws.terrain_height.resize(n);
    ws.doppler.resize(n);
    ws.wavelength.resize(n);
    ws.steps.resize(n);
    ws.status.resize(n);
    // assign rather than resize, since flags left from the previous block would mark good rows as
    // bad.
    ws.is_bad.assign(n, 0);
    if (ws.row_fields.size() < n)
        ws.row_fields.resize(n);

    // Starts at n and drops to the index of the first failing row when the run is to stop. The
    // batch call and the later loops all end at good.
    size_t good = n; // rows before a fatal error
    for (size_t k = 0; k < n && good == n; ++k) {
        std::vector<field> &f = ws.row_fields[k];
        const auto where = [&] { return fmt::format("{}:{}", lay.input_name, in.line_numbers[k]); };
        // An empty string means no problem so far. Each later check runs only while it is empty,
        // so a row is reported with the first problem found in it.
        std::string problem =
            split_row(in.row(k), f, lay.names, lay.input_name, in.line_numbers[k]);
        if (problem.empty()) {
            // Entries of absent columns stay unset. They must be read only after a test of
            // lay.where, except for the required roles, which read_header has made sure of.
            double values[n_roles];
            for (int r = 0; r < n_roles && problem.empty(); ++r) {
                // The look side is skipped because it may be a word such as left, which is not a
                // number. It has its own parser below.
                if (lay.where[r] < 0 || r == col_look_side)
                    continue;
                // The index is in range because a row with the wrong number of fields has already
                // been given a problem by split_row.
                const auto c = static_cast<size_t>(lay.where[r]);
                const number_status st = read_number(f[c].value, values[r]);
                if (st != number_status::ok)
                    problem = fmt::format("{}: column {} ({}): {}", where(), c + 1, lay.names[c],
                                          number_problem(f[c].value, st));
                else if (r == col_range && values[r] <= 0.0)
                    // Behind the platform: the formulas' mirror point.
                    problem = fmt::format("{}: column {} ({}): '{}' is not a positive slant range",
                                          where(), c + 1, lay.names[c], f[c].value);
            }
            // The option is the default, and parse_look_side overwrites it where the table has a
            // look side column.
            int32_t side = opt.look_side;
            if (problem.empty() && lay.where[col_look_side] >= 0) {
                const auto c = static_cast<size_t>(lay.where[col_look_side]);
                if (!parse_look_side(f[c].value, side))
                    problem = fmt::format("{}: column {} ({}): '{}' is not a look side (left or "
                                          "right)",
                                          where(), c + 1, lay.names[c], f[c].value);
            }
            if (problem.empty()) {
                for (int i = 0; i < 3; ++i) {
                    // With i = 1 this reads values[col_y] and stores it at 3 * k + 1. It depends
                    // on x, y, z and vx, vy, vz being neighbours in column_role.
                    ws.position[3 * k + static_cast<size_t>(i)] = values[col_x + i];
                    ws.velocity[3 * k + static_cast<size_t>(i)] = values[col_vx + i];
                }
                ws.range[k] = values[col_range];
                // A squint column is in the user's angle unit and is converted here. opt.squint
                // was already converted in run_table_command and must not be converted again.
                ws.squint[k] = lay.where[col_squint] >= 0 ? opt.unit.to_radians(values[col_squint])
                                                          : opt.squint;
                ws.side[k] = side;
                // For the optional roles the column wins over the option. The test on where comes
                // first because values[r] is unset when there is no such column.
                const auto given = [&](int r, double fallback) {
                    return lay.where[r] >= 0 ? values[r] : fallback;
                };
                ws.terrain_height[k] = given(col_terrain_height, opt.terrain_height);
                ws.doppler[k] = given(col_doppler, opt.doppler);
                ws.wavelength[k] = given(col_wavelength, opt.wavelength);
            }
        }
        if (problem.empty())
            continue;
        if (!opt.keep_going) {
            // Rows 0 to k - 1 are still geolocated and formatted, so a failure at row 100 of a
            // block leaves the 100 rows before it in the output.
            good = k;
            res.fatal = std::move(problem);
            break;
        }
        // The bad row keeps its place in the arrays instead of being dropped, so that index k
        // means the same row in the batch results, in ws.row_fields and in in.line_numbers.
        ws.bad_rows.emplace_back(k, std::move(problem));
        ws.is_bad[k] = 1;
        // Any valid geometry keeps the batch going; the results are replaced below.
        std::fill_n(&ws.position[3 * k], 3, nan);
        std::fill_n(&ws.velocity[3 * k], 3, nan);
        ws.range[k] = nan;
        ws.squint[k] = 0.0;
        ws.side[k] = GEOLOCATE_LOOK_RIGHT;
        ws.terrain_height[k] = ws.doppler[k] = ws.wavelength[k] = 0.0;
    }

    // The range-Doppler solution is tested first and takes the terrain height too. Otherwise a
    // height column or option selects the height solution, and what is left goes to the ellipsoid,
    // where opt.fast picks the kernel. The 3s and 1s are strides in elements, matching how ws is
    // laid out.
    if (opt.range_doppler)
        geolocate_doppler_batch(good, ws.position.data(), 3, ws.velocity.data(), 3, ws.range.data(),
                                1, ws.doppler.data(), 1, ws.wavelength.data(), 1, ws.side.data(), 1,
                                ws.terrain_height.data(), 1, &opt.ellipsoid, ws.target.data(), 3,
                                ws.look.data(), 1, ws.incidence.data(), 1, ws.steps.data(), 1,
                                ws.status.data(), 1);
    else if (lay.where[col_terrain_height] >= 0 || opt.terrain_height_given)
        geolocate_height_batch(good, ws.position.data(), 3, ws.velocity.data(), 3, ws.range.data(),
                               1, ws.squint.data(), 1, ws.side.data(), 1, ws.terrain_height.data(),
                               1, &opt.ellipsoid, ws.target.data(), 3, ws.look.data(), 1,
                               ws.incidence.data(), 1, ws.steps.data(), 1, ws.status.data(), 1);
    else
        (opt.fast ? geolocate_batch_fast : geolocate_batch)(
            good, ws.position.data(), 3, ws.velocity.data(), 3, ws.range.data(), 1,
            ws.squint.data(), 1, ws.side.data(), 1, &opt.ellipsoid, ws.target.data(), 3,
            ws.look.data(), 1, ws.incidence.data(), 1);

    // Rows without a result: a velocity with no flight heading is a bad row
    // (the library gives NaN for it, which is only checked where it did);
    // a target that faces away from the radar (incidence of 90 degrees or
    // more, beyond the horizon) is no ground point, like a range too short.
    for (size_t k = 0; k < good; ++k) {
        // A finite look angle proves there was a heading, so the check is limited to rows that
        // came back as NaN. Rows already flagged have their message.
        if (ws.is_bad[k] || !std::isnan(ws.look[k]))
            continue;
        // The velocity is fine, so the NaN comes from the geometry. The row stays unflagged and is
        // counted in no_ground below.
        if (has_heading(&ws.position[3 * k], &ws.velocity[3 * k], opt.ellipsoid))
            continue;
        // Column numbers in messages count from 1, those in lay.where from 0.
        const auto col = [&](int r) { return lay.where[r] + 1; };
        std::string problem = fmt::format(
            "{}:{}: columns {}, {}, {} (vx, vy, vz): the velocity has no horizontal part at the "
            "platform's nadir, so no flight heading",
            lay.input_name, in.line_numbers[k], col(col_vx), col(col_vy), col(col_vz));
        if (!opt.keep_going) {
            // This may replace a failure from the parse loop. If row 50 did not parse and row 20
            // has no heading, good drops from 50 to 20 and the message becomes that of row 20, the
            // earlier line in the input.
            good = k;
            res.fatal = std::move(problem);
            break;
        }
        ws.bad_rows.emplace_back(k, std::move(problem));
        ws.is_bad[k] = 1;
    }
    // The messages in row order.
    std::stable_sort(ws.bad_rows.begin(), ws.bad_rows.end(),
                     [](const auto &x, const auto &y) { return x.first < y.first; });
    for (auto &b : ws.bad_rows)
        res.bad.push_back(std::move(b.second));

    // An estimate of 160 bytes a row, about 640 KiB for a full block, to avoid regrowing the
    // string. Longer rows still fit, as the string grows when needed.
    res.text.reserve(good * 160);
    for (size_t k = 0; k < good; ++k) {
        double results[5];
        const bool ground = faces_the_radar(ws.incidence[k]);
        if (!ws.is_bad[k] && !ground) {
            ++res.no_ground;
            // Rare rows, so the platform's height costs nothing to look up.
            double llh[3];
            // Converts the platform's ECEF position to latitude, longitude and height, so llh[2]
            // is its height above the ellipsoid.
            latlon_batch(&opt.ellipsoid, 1, &ws.position[3 * k], 3, llh, 3, GEOLOCATE_XYZ_TO_LLH);
            if (llh[2] < 0.0)
                ++res.inside;
        }
        // Independent of the ground test: a row without a ground point can be counted here as
        // well.
        if (!ws.is_bad[k] && steep_velocity(&ws.position[3 * k], &ws.velocity[3 * k]))
            ++res.steep;
        if (ws.is_bad[k] || !ground) {
            // All five results go together, so a row with a look angle but a target beyond the
            // horizon shows no partial answer.
            std::fill_n(results, 5, nan);
        } else {
            // The library works in radians and the three kinds of angle go out in the user's unit.
            // The height, results[2], is in metres and is left as it is.
            results[0] = opt.unit.from_radians(ws.target[3 * k]);
            results[1] = opt.unit.from_radians(ws.target[3 * k + 1]);
            results[2] = ws.target[3 * k + 2];
            results[3] = opt.unit.from_radians(ws.look[k]);
            results[4] = opt.unit.from_radians(ws.incidence[k]);
        }
        format_row(lay, ws.row_fields[k], results, res.text);
    }
}

// Reads the header and settles everything that depends on it, so that the workers can use the
// layout without further checks: the column of each role, conflicts between columns and options,
// and the list of output columns. Any contradiction is thrown as a failure.
layout read_header(line_source &src, const table_options &opt) {
    layout lay;
    lay.input_name = src.name();
    std::vector<field> fields;
    const std::string_view line =
        read_header_fields(src, fields, "x, y, z, vx, vy, vz, range and any others");
    // Taken after the header has been read, so that comment lines before it are counted and
    // messages point at the header's real line.
    lay.header_line = src.line_number();
    const std::string at = fmt::format("{}:{}", src.name(), lay.header_line);
    lay.n_columns = fields.size();
    lay.all_columns = opt.columns.empty();
    // The callback refuses an input column named like a result when no --columns is given, since
    // the output would then have two columns of that name. With --columns the user chooses, so the
    // clash is allowed.
    match_columns(fields, at, role_of, role_names, lay.where, n_roles, lay.names, lay.raw_names,
                  [&](const std::string &name) {
                      for (int k = 0; k < 5; ++k)
                          if (name == result_names[k] && opt.columns.empty())
                              throw failure(fmt::format("{}: the input already has a column "
                                                        "'{}', which the tool writes; choose the "
                                                        "output with --columns",
                                                        at, result_names[k]));
                  });
    // Relies on the required roles being the first ones in column_role.
    for (int r = col_x; r <= col_range; ++r) {
        if (lay.where[r] >= 0)
            continue;
        // Comes before the missing column message because a header split by semicolons looks like
        // one column, and reporting a missing x would hide the real cause.
        refuse_other_delimiter(line, at);
        // A column no role took, a few edits from the missing one's names:
        // misspelt or renamed.
        const std::vector<std::string> unused = unclaimed_columns(lay.names, role_of);
        // Filled by the first name that finds a neighbour. For the range the alias slant_range is
        // tried too; for other roles the second entry is empty and is skipped.
        std::string near;
        for (const char *alias : {role_names[r], r == col_range ? "slant_range" : ""})
            if (near.empty() && *alias != '\0')
                near = nearest_name(alias, unused);
        throw failure(fmt::format("{}: missing column '{}'{} (the header needs x, y, z, vx, vy, "
                                  "vz and range; found {})",
                                  at, role_names[r],
                                  near.empty() ? "" : fmt::format("; did you mean '{}'?", near),
                                  quoted_excerpt(line)));
    }
    // An optional column misspelt would be copied through, its values never
    // read: a column a few edits from the name of one absent is warned about.
    std::vector<std::string> absent;
    // Holds the names from role_names without the aliases, and at this point it can contain
    // optional roles only, since a missing required one has thrown above.
    for (int r = 0; r < n_roles; ++r)
        if (lay.where[r] < 0)
            absent.emplace_back(role_names[r]);
    for (size_t c = 0; c < lay.n_columns; ++c)
        if (!role_of(lower_trimmed(lay.names[c])))
            if (const std::string near = nearest_name(lay.names[c], absent); !near.empty())
                diagnostic(fmt::format("warning: {}: column {} ('{}') is copied through, not "
                                       "read; did you mean '{}'?",
                                       at, c + 1, lay.names[c], near));
    // Each geometry column must mean something to the solution chosen.
    for (const int r : {col_doppler, col_wavelength})
        if (lay.where[r] >= 0 && !opt.range_doppler)
            throw failure(fmt::format("{}: column {} ({}) applies to the range-Doppler "
                                      "solution only: add --range-doppler",
                                      at, lay.where[r] + 1, role_names[r]));
    // Refused rather than ignored, so that a squint in the table is not silently left out of the
    // solution.
    if (lay.where[col_squint] >= 0 && opt.range_doppler)
        throw failure(fmt::format("{}: column {} (squint) does not apply to --range-doppler, "
                                  "whose look direction comes from the doppler",
                                  at, lay.where[col_squint] + 1));
    // A Doppler is a frequency; without a wavelength it is no direction, and
    // every row would come out NaN.
    if (opt.range_doppler && opt.doppler != 0.0 && lay.where[col_doppler] < 0 &&
        lay.where[col_wavelength] < 0 && !(opt.wavelength > 0.0 && std::isfinite(opt.wavelength)))
        throw failure("--doppler other than 0 needs --wavelength (or a wavelength column), the "
                      "radar's wavelength in m (positive)");

    if (opt.columns.empty()) {
        for (size_t c = 0; c < lay.n_columns; ++c)
            lay.out.push_back(static_cast<int>(c));
        // Adds the codes -1 to -5. With 9 input columns, out becomes 0 to 8 followed by -1 to -5,
        // which is 14 output columns.
        for (int k = 0; k < 5; ++k)
            lay.out.push_back(-1 - k);
    } else {
        for (const std::string &want : opt.columns) {
            const std::string w = lower_trimmed(want);
            // The lowest int stands for not found. -1 cannot serve, because it is the code for
            // latitude.
            int found = std::numeric_limits<int>::min();
            // Results are looked up before input columns, so when the input has its own latitude
            // column, --columns latitude means the computed one.
            for (int k = 0; k < 5; ++k)
                if (w == result_names[k])
                    found = -1 - k;
            // Stops at the first match, so of two input columns with the same name the left one is
            // written.
            for (size_t c = 0; c < lay.n_columns && found == std::numeric_limits<int>::min(); ++c)
                if (lower_trimmed(lay.names[c]) == w)
                    found = static_cast<int>(c);
            if (found == std::numeric_limits<int>::min())
                throw failure(
                    fmt::format("--columns: no column '{}' in the input or the results", want));
            // Nothing removes repeats: a name given twice in --columns is written twice.
            lay.out.push_back(found);
        }
    }
    return lay;
}

// Must follow lay.out exactly as format_row does. Extra fields of a row kept by --keep-going go
// past the end of this header and have no name in it.
std::string header_line(const layout &lay) {
    std::string out;
    bool first = true;
    for (const int c : lay.out) {
        if (!first)
            out.push_back(',');
        first = false;
        // Input names as they were read, quotes and all: a quoted name may
        // hold a comma.
        out += c >= 0 ? lay.raw_names[static_cast<size_t>(c)] : result_names[-1 - c];
    }
    out.push_back('\n');
    return out;
}

} // namespace

// Runs the table with a reader thread, n_workers worker threads and this thread as the writer, all
// sharing a ring of slots. Blocks are numbered from 0 in input order, and block i uses slot i %
// capacity. Workers may finish in any order, but the writer waits for each number in turn, which
// restores the input order. Returns 0, or 1 when bad lines were kept or, with --strict, when rows
// have no ground point. Input failures after the ring has been drained are thrown, while a bad row
// or a failed write ends the process through exit_with.
int run_table(const table_options &opt) {
    line_source src(opt.input);
    // Done before the output is opened, so a bad header fails before any output file has been set
    // up.
    const layout lay = read_header(src, opt);
    // Declared before out, which writes through the handle from file.get(), so that the file is
    // destroyed after it.
    output_file file(opt.output, opt.input);
    output out(file.get(), file.name());
    out.write(header_line(lay));

    const unsigned n_workers = std::max(1u, opt.threads);
    // Two slots for each worker, so that one can wait while another is worked on, and two to spare
    // for the reader and writer. Four threads give 10.
    const size_t capacity = std::min(2 * static_cast<size_t>(n_workers) + 2, max_blocks_in_flight);
    // A slot goes from free to filled by the reader, to done by a worker and back to free by the
    // writer. It stays filled while a worker is busy with it; next_job is what keeps other workers
    // off it.
    enum class state { free, filled, done };
    struct slot {
        // st is read and changed under the mutex. in and res are not: they are used without the
        // lock by the one thread whose turn the state marks.
        state st = state::free;
        block in;
        block_result res;
    };
    std::vector<slot> ring(capacity);

    // Guards the slot states, the two counters, the flags and, while the reader runs, read_error.
    // Reader, workers and writer all wait on the one condition variable, so each change calls
    // notify_all; notify_one could wake a thread that has no use for it.
    std::mutex m;
    std::condition_variable cv;
    // Counts of blocks since the start, not slot numbers. next_job does not pass produced, and the
    // blocks between them are waiting for a worker.
    uint64_t produced = 0, next_job = 0;
    // eof says that no further block will come, whether the input ended or reading failed. stop
    // says that the writer has given up and the others should leave.
    bool eof = false, stop = false;
    std::optional<std::string> read_error;

    std::thread reader([&] {
        // Filled without holding the lock, so slow input does not hold up the workers or the
        // writer.
        block b;
        b.clear();
        try {
            std::string_view line;
            bool more = true;
            while (more) {
                b.clear();
                // The limits are tested before src.next, and that order matters: asking for a line
                // first would take one from the input and then drop it when the block is full.
                while (b.rows() < block_rows && b.text.size() < block_bytes &&
                       (more = src.next(line))) {
                    if (line.find_first_not_of(" \t") == std::string_view::npos)
                        continue; // a blank line is not a row
                    b.text.append(line);
                    b.starts.push_back(b.text.size());
                    b.line_numbers.push_back(src.line_number());
                }
                // Happens at the end of the input, also when just blank lines were left. No empty
                // block is handed on.
                if (b.rows() == 0)
                    break;
                std::unique_lock lock(m);
                slot &s = ring[produced % capacity];
                // This bounds the memory: when the writer is a full ring behind, the slot is still
                // in use and the reader waits here instead of reading on.
                cv.wait(lock, [&] { return stop || s.st == state::free; });
                if (stop)
                    return;
                // Exchanges buffers instead of copying up to 2 MB of text under the lock. b
                // receives the slot's old storage, which clear() empties for the next block.
                std::swap(s.in, b);
                s.st = state::filled;
                ++produced;
                cv.notify_all();
            }
        } catch (const failure &e) {
            std::lock_guard lock(m);
            // Kept for the main thread, because an exception that leaves a thread function ends
            // the process. It is reported after the finished blocks have been written.
            read_error = e.what();
        }
        // Reached after a read failure as well as at a normal end. Without eof the workers and the
        // writer would wait forever.
        std::lock_guard lock(m);
        eof = true;
        cv.notify_all();
    });

    std::vector<std::thread> workers;
    for (unsigned w = 0; w < n_workers; ++w) {
        workers.emplace_back([&] {
            // One workspace for each thread, so process needs no lock and its buffers are reused
            // between blocks.
            workspace ws;
            for (;;) {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || next_job < produced || eof; });
                // eof alone does not end a worker: blocks that are filled but not yet taken are
                // still worked on first.
                if (stop || next_job >= produced)
                    return; // stopped, or the input is done and every block taken
                // The block is certain to be there: it counts in produced, and the reader cannot
                // refill the slot before the writer has freed it.
                slot &s = ring[next_job % capacity];
                ++next_job;
                // Dropped so that workers process their blocks side by side. Raising next_job
                // first has already reserved this one.
                lock.unlock();
                process(lay, opt, s.in, ws, s.res);
                lock.lock();
                s.st = state::done;
                cv.notify_all();
            }
        });
    }

    // A bar only for a person watching: standard error on a terminal, and
    // the results not piped into another program.
    struct stat out_st {};
    // If fstat fails, the output counts as not piped. With -o FILE standard output carries no
    // results and is not looked at.
    const bool piped =
        opt.output == "-" && fstat(STDOUT_FILENO, &out_st) == 0 && S_ISFIFO(out_st.st_mode);
    progress_bar bar(!opt.quiet && !piped);
    // The part done is the input's bytes read, where its size is known.
    const auto show = [&](uint64_t rows, bool force) {
        bar.update(static_cast<double>(src.bytes()), static_cast<double>(src.size()), rows, force);
    };
    uint64_t rows = 0, bad = 0, no_ground = 0, inside = 0, steep = 0;
    std::optional<failure> error;
    // Tells a failed write from a bad row: both end the run, but after a failed write the file
    // must not get its final name.
    bool write_failed = false;
    for (uint64_t seq = 0;; ++seq) {
        std::unique_lock lock(m);
        slot &s = ring[seq % capacity];
        // Waits for this block number rather than for any finished one. The second condition is
        // the normal end, when all blocks produced have been written.
        cv.wait(lock, [&] {
            return (seq < produced && s.st == state::done) || (eof && seq == produced);
        });
        if (seq == produced)
            break; // eof: every block written
        // The slot can be used without the lock from here on, since a done slot is left alone
        // until this thread frees it.
        lock.unlock();
        try {
            out.write(s.res.text);
        } catch (const failure &e) {
            // Caught rather than passed on, because leaving the function with threads still
            // joinable would end the process through std::terminate.
            error = e;
            write_failed = true;
        }
        rows += s.in.rows();
        no_ground += s.res.no_ground;
        inside += s.res.inside;
        steep += s.res.steep;
        for (const std::string &msg : s.res.bad) {
            // With 12 bad lines, ten messages are printed, the eleventh gives the notice and the
            // twelfth prints nothing. bad still ends at 12 for the summary.
            if (bad < max_listed_bad_lines) {
                bar.finish();
                diagnostic(msg + " (results written as NaN)");
            } else if (bad == max_listed_bad_lines) {
                bar.finish();
                diagnostic("further bad lines not listed");
            }
            ++bad;
        }
        // A write failure in the same block takes precedence over the bad row.
        if (s.res.fatal && !error)
            error = failure(*s.res.fatal);
        show(rows, false);
        lock.lock();
        // The last use of s must come before this, since the reader may swap a new block in as
        // soon as the lock is released.
        s.st = state::free;
        if (error)
            stop = true;
        cv.notify_all();
        if (error)
            break;
    }
    // Workers leave either on stop or when eof is set and no block remains, so this ends in both
    // cases, and none is running when the process exits below.
    for (std::thread &w : workers)
        w.join();
    if (error) {
        // The reader may be blocked on an input that never ends; the run is
        // over, so end the process without waiting for it.
        bar.finish();
        try {
            out.close(); // the rows before a bad row are kept
            // Skipped after a failed write, so that a cut-off result does not take the place of an
            // existing file.
            if (!write_failed)
                file.commit();
        } catch (const failure &) {
        }
        // Control must not leave the function here: the reader has not been joined, and destroying
        // a joinable thread calls std::terminate.
        exit_with(*error);
    }
    // Without an error the loop above ended on eof, so the reader is at its last step and the join
    // is short. After it read_error can be read without the lock.
    reader.join();
    show(rows, true);
    bar.finish();

    if (read_error)
        error = failure(*read_error);
    // Every row read is written (those before a read error too); only then
    // does -o FILE get its final name.
    out.close();
    file.commit();
    // Thrown after the commit, so a read error still leaves the finished rows under the final
    // name.
    if (error)
        throw *error;
    if (no_ground > 0)
        diagnostic(fmt::format(
            "{} row{} of {} without a ground point (nan results: the range is too short, or the "
            "target is beyond the horizon{})",
            no_ground, no_ground == 1 ? "" : "s", rows,
            inside == 0 ? ""
                        : fmt::format("; {} with the platform inside the Earth, below the "
                                      "ellipsoid",
                                      inside)));
    if (steep > 0)
        diagnostic(fmt::format("warning: {} row{} of {} ha{} a velocity more vertical than "
                               "horizontal (over 45 degrees from the horizontal): no radar images "
                               "so, and the look direction rests on the small horizontal part; "
                               "are vx, vy, vz the position?",
                               steep, steep == 1 ? "" : "s", rows, steep == 1 ? "s" : "ve"));
    int status = 0;
    if (bad > 0) {
        diagnostic(fmt::format("{} bad line{} of {} written as NaN results", bad,
                               bad == 1 ? "" : "s", rows));
        // Lines are counted as bad only with --keep-going; without it the first one ends the run
        // above.
        status = 1;
    }
    // Bad rows are not in no_ground, as process leaves them out of that count.
    if (opt.strict && no_ground > 0)
        status = 1;
    return status;
}

namespace {

// table's options as given, before they are read into table_options.
struct table_command {
    // Options of simple type are stored here directly by the parser. The text ones below are read
    // into it by run_table_command.
    table_options options;
    common_options common;
    // Kept as text because an angle can be converted only once the unit option is known, and so
    // that a message can name the option. An empty height means not given, which a default of 0
    // could not show.
    std::string squint = "0", side = "right", columns, height, doppler = "0", wavelength = "0";
    bool quiet = false, columns_given = false, squint_given = false;
    // --inverse: ground points to the pixels of --product.
    bool inverse = false, json = false, geojson = false, csv = false;
    std::string product;
    std::vector<std::string> forward_only; // options given that only the forward table takes
};

// Moves the options into inverse_options and hands over to run_inverse. Options that the inverse
// does not take are refused rather than ignored.
int run_inverse_command(table_command &o) {
    if (!o.forward_only.empty())
        throw failure(fmt::format("{} do{} not apply to --inverse, which takes ground points to "
                                  "the product's pixels",
                                  fmt::join(o.forward_only, ", "),
                                  o.forward_only.size() == 1 ? "es" : ""));
    inverse_options i;
    i.input = o.options.input;
    i.output = o.options.output;
    i.product = o.product;
    // CSV is what remains when neither of the other two is given, so o.csv is not consulted here;
    // the flag matters to the parser, which refuses it beside --json or --geojson.
    i.format = o.json      ? inverse_options::format::json
               : o.geojson ? inverse_options::format::geojson
                           : inverse_options::format::csv;
    i.keep_going = o.options.keep_going;
    i.strict = o.options.strict;
    if (!o.height.empty()) {
        i.height = number_or_fail(o.height, "--terrain-height");
        if (!std::isfinite(i.height))
            throw failure(fmt::format("--terrain-height: '{}' is not a finite height", o.height));
        i.height_given = true;
    }
    i.ellipsoid = parse_ellipsoid(o.common.ellipsoid);
    i.unit = o.common.unit();
    return run_inverse(i);
}

// Turns the option texts into table_options and starts the run. The inverse branches off first, so
// the forward options are neither parsed nor checked for it.
int run_table_command(table_command &o) {
    if (o.inverse)
        return run_inverse_command(o);
    table_options &t = o.options;
    t.ellipsoid = parse_ellipsoid(o.common.ellipsoid);
    // Must be set before the squint is read in the next step, which uses it to convert to radians.
    t.unit = o.common.unit();
    t.squint = t.unit.to_radians(number_or_fail(o.squint, "--squint"));
    if (!parse_look_side(o.side, t.look_side))
        throw failure(fmt::format("--look-side: '{}' is not left or right", o.side));
    t.quiet = o.quiet;
    // Tests whether the option was given, not whether it is empty, so --columns "" is reported as
    // an empty name instead of meaning all columns.
    if (o.columns_given) {
        // Split here rather than by the option parser, which drops empty
        // names silently.
        std::string_view rest = o.columns;
        // k counts names from 1 for the message: "a,,b" fails at name 2, and so does "a,", whose
        // remainder after the comma is empty. When no comma is left, substr takes the whole rest
        // and the loop ends after that name.
        for (size_t k = 1;; ++k) {
            const size_t comma = rest.find(',');
            const std::string_view name = trim(rest.substr(0, comma));
            if (name.empty())
                throw failure(fmt::format("--columns: name {} of '{}' is empty", k, o.columns));
            t.columns.emplace_back(name);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (!o.height.empty()) {
        t.terrain_height = number_or_fail(o.height, "--terrain-height");
        // Recorded apart from the value because an explicit 0 also selects the height solution in
        // process.
        t.terrain_height_given = true;
    }
    t.doppler = number_or_fail(o.doppler, "--doppler");
    t.wavelength = number_or_fail(o.wavelength, "--wavelength");
    // squint always holds text, "0" by default, so a separate flag is needed to tell whether the
    // user gave it.
    if (t.range_doppler && o.squint_given)
        throw failure("--squint does not apply to --range-doppler, whose look direction "
                      "comes from the Doppler");
    return run_table(t);
}

} // namespace

// Declares the options of the subcommand and returns it with the function that runs it. Nothing is
// read or computed here beyond the default thread count.
subcommand add_table(CLI::App &tool) {
    // The parser keeps references to these members and writes to them after this function has
    // returned, so the object has to live on the heap. The returned function holds a share of it.
    auto o = std::make_shared<table_command>();
    table_options &topt = o->options;
    auto *table = tool.add_subcommand("table", "the ground points of a CSV's platform states and "
                                               "ranges, streamed");
    // Set before the option is declared; a --threads value replaces it during parsing.
    topt.threads = available_cores();
    table->add_option("input", topt.input, "CSV file to read; - or none: standard input")
        ->type_name("FILE");
    table->add_option("-o,--output", topt.output, "CSV file to write (default standard output)")
        ->type_name("FILE");
    table
        ->add_option("--threads", topt.threads,
                     "threads geolocating blocks of rows\n"
                     "(default: all cores available)")
        ->check(CLI::Range(1u, 1024u))
        ->type_name("N");
    table->add_flag("--keep-going", topt.keep_going,
                    "bad lines get NaN results instead of\n"
                    "stopping the run; exit status 1 if any");
    table->add_flag("--strict", topt.strict,
                    "exit status 1 if some rows have no\n"
                    "ground point");
    table->add_flag("-q,--quiet", o->quiet, "no progress bar");
    table->add_flag("--fast", topt.fast,
                    "the fast form (vector kernels, within\n"
                    "nanometres of the exact results)");
    table
        ->add_option("--squint", o->squint,
                     "squint where there is no squint column\n"
                     "(default 0)")
        ->type_name("ANGLE");
    table
        ->add_option("--look-side", o->side,
                     "look side where there is no look_side\n"
                     "column (default right; or +1, -1)")
        ->type_name("SIDE");
    table
        ->add_option("--columns", o->columns,
                     "write only these input and result\n"
                     "columns, in this order")
        ->type_name("A,B,...");
    // Kept in a variable so that --doppler and --wavelength can require it: either one without
    // --range-doppler is refused by the parser.
    auto *rd = table->add_flag("--range-doppler", topt.range_doppler,
                               "the range-Doppler solution: the ground\n"
                               "point at the row's Doppler (see below)");
    table
        ->add_option("--terrain-height", o->height,
                     "height above the ellipsoid (m) where\n"
                     "there is no terrain_height column\n"
                     "(default 0)")
        ->type_name("H");
    table
        ->add_option("--doppler", o->doppler,
                     "Doppler (Hz) where there is no doppler\n"
                     "column (default 0: zero Doppler)")
        ->type_name("HZ")
        ->needs(rd);
    table
        ->add_option("--wavelength", o->wavelength,
                     "radar wavelength (m) where there is no\n"
                     "wavelength column")
        ->type_name("M")
        ->needs(rd);
    auto *inverse = table->add_flag("--inverse", o->inverse,
                                    "ground points (latitude, longitude,\n"
                                    "height) to the --product's azimuth\n"
                                    "time, slant range, line and sample");
    auto *product = table
                        ->add_option("--product", o->product,
                                     "with --inverse: the product's\n"
                                     "annotation (Sentinel-1 XML, or .gz)")
                        ->type_name("FILE")
                        ->needs(inverse);
    // The requirement runs both ways, so neither --inverse nor --product is accepted alone. This
    // half has to wait until product exists.
    inverse->needs(product);
    auto *as_csv =
        table->add_flag("--csv", o->csv, "with --inverse: CSV (the default)")->needs(inverse);
    auto *as_json =
        table->add_flag("--json", o->json, "with --inverse: a JSON array of rows")->needs(inverse);
    auto *as_geojson =
        table->add_flag("--geojson", o->geojson, "with --inverse: GeoJSON points")->needs(inverse);
    // These three exclusions cover each pair, so at most one output format can be given.
    as_csv->excludes(as_json)->excludes(as_geojson);
    as_json->excludes(as_geojson);
    add_common(table, o->common);
    // A raw string, shown with its line breaks as typed. It describes the checks and defaults in
    // the code above, so a change there needs a matching one here.
    table->footer(R"(The header names the columns, in any order and any case:
  x, y, z         platform ECEF position (m)
  vx, vy, vz      platform ECEF velocity (any unit: only the direction counts;
                  m/s with --range-doppler and a Doppler other than 0)
  range           slant range (m); also slant_range
  squint          optional, angle; else --squint
  look_side       optional, left or right (or -1, +1); also side; else
                  --look-side
  terrain_height  optional, height of the ground point above the ellipsoid
                  (m); else --terrain-height
  doppler         optional with --range-doppler, Hz; else --doppler
  wavelength      optional with --range-doppler, m; else --wavelength
Other columns are copied through. Comment lines ('#' first) and blank lines
before the header are skipped; a header separated by ';' or tabs, lacking a
column (a near name in it is suggested) or missing is said to be so.

The geometry: by default the ground point lies in the plane of the squint
angle from the horizontal velocity (vertical at squint 0), on the ellipsoid,
or at the terrain height where a terrain_height column or --terrain-height is
given. With --range-doppler it lies where the echo has the Doppler
f = 2 V.(T - P) / (wavelength R), positive ahead of the platform; Doppler 0
(the default) is the plane perpendicular to the full velocity, the geometry
of focused products such as Sentinel-1's. The squint does not apply there;
a --doppler other than 0 needs --wavelength or a wavelength column. Where the
height or Doppler cannot be met the row's results are nan.

Each row gets the result columns latitude, longitude, height (m), look_angle
and incidence_angle, with the shortest digits that read back to the same
double; nan where there is no ground point (a range too short, a target beyond
the horizon, incidence of 90 degrees or more, or a platform inside the Earth),
counted on standard error at the end, as are rows whose velocity is more than
45 degrees from the horizontal (a warning). Blank lines are skipped. Rows are
written in input order.

A bad row (wrong column count, a value that is not a number, a range that is
not positive, a velocity with no horizontal part, a look side other than left
or right, text after a closing quote) stops the run with its line and column,
exit status 2; the rows before it are written. With --keep-going it gets NaN
results instead, its own fields kept (extra ones after the results), and the
exit status is 1. -o FILE is written under a temporary name beside it and
renamed at the end, so that an interrupted run leaves FILE as it was; it must
not be the input. On a terminal a progress bar (rows, rate, time left) is shown
on standard error for runs longer than a second, unless --quiet or the results
go into a pipe.

Examples:
  geolocate table pass.csv -o pass_geolocated.csv
  generate_samples | geolocate table --threads 4 --keep-going > out.csv
  geolocate table pass.csv --columns time,latitude,longitude,incidence_angle
  geolocate table product_pixels.csv --range-doppler --wavelength 0.05546576

With --inverse the rows are ground points, taken to the pixels of the
product given by --product through the library's scene routines:
  latitude        angle (also lat)
  longitude       angle (also lon, long)
  height          m above the ellipsoid (also h); else --terrain-height
Other columns (a name or id, say) are copied through. Each row gets
azimuth_time (UTC, nine fraction digits), azimuth_seconds (s from the
product's epoch, its first state vector: the orbit's clock), slant_range (m),
line and sample (fractional, pixel centres at integers), other_line (the
line in the other burst where the point lies in two bursts' overlap, else
nan), and the library's status code and text (0 ok; 9 the unlooked side;
10 outside the image, where the azimuth time and slant range are still
given). Rows without a pixel are counted on standard error. --json writes a
JSON array of the rows, --geojson a FeatureCollection of points. Bad rows,
--keep-going, --strict (rows without a pixel: exit status 1) and -o are as
above.
  geolocate table --inverse --product s1a-iw1-slc-vv-...-004.xml reflectors.csv)");
    // o is captured by value, which keeps the options alive as long as the function is. The counts
    // are taken inside because they mean something only after parsing.
    return {table, [o, table] {
                o->columns_given = table->count("--columns") > 0;
                o->squint_given = table->count("--squint") > 0;
                // Emptied first so that a second call does not add the same names again.
                o->forward_only.clear();
                // Lists the options that run_inverse_command has no use for. --terrain-height,
                // --keep-going and --strict are left out because the inverse takes them too.
                for (const char *name :
                     {"--threads", "--fast", "--squint", "--look-side", "--columns",
                      "--range-doppler", "--doppler", "--wavelength"})
                    if (table->count(name) > 0)
                        o->forward_only.emplace_back(name);
                return run_table_command(*o);
            }};
}

} // namespace cli
