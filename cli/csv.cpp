// SPDX-License-Identifier: MIT
#include "csv.hpp"

#include "common.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

// Reads CSV text line by line and splits it into fields, wording any problem for the user.
// line_source owns the single line buffer; read_header_fields pulls lines from it up to the
// header, split_row takes a later row, and both go through split_csv. Fields are views into the
// line they came from, so with a line from line_source they last until its next call of next, and
// what is kept longer must be copied. Header problems throw failure, while split_row returns its
// message and leaves the decision to the caller.
csv_status split_csv(std::string_view line, std::vector<field> &fields, size_t &bad_field) {
    fields.clear();
    csv_status status = csv_status::ok;
    size_t i = 0;
    for (;;) {
        const size_t start = i;
        // A quote opens a quoted field only as its first byte; in ab"c, or after a leading blank,
        // it is ordinary text.
        if (i < line.size() && line[i] == '"') {
            size_t j = i + 1;
            for (;;) {
                if (j >= line.size())
                    break;
                if (line[j] == '"') {
                    // A doubled quote is text, not the end. Both stay in value, which as a view
                    // cannot drop one: "a""b" has the value a""b.
                    if (j + 1 < line.size() && line[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            if (j >= line.size()) {
                fields.push_back({line.substr(start), line.substr(start + 1), true});
                // The first problem on a line is the one reported; a later one leaves status and
                // bad_field alone.
                if (status == csv_status::ok) {
                    status = csv_status::unterminated;
                    bad_field = fields.size() - 1;
                }
                return status;
            }
            const size_t close = j;
            size_t end = line.find(',', close);
            if (end == std::string_view::npos)
                end = line.size();
            // For "ab"x,c the closing quote is at 3 and the comma at 5, so raw is "ab"x and value
            // is ab. The field is not pushed yet, so fields.size() is its own index.
            if (end != close + 1 && status == csv_status::ok) {
                status = csv_status::text_after_quote;
                bad_field = fields.size();
            }
            fields.push_back(
                {line.substr(start, end - start), line.substr(start + 1, close - start - 1)});
            i = end;
        } else {
            size_t end = line.find(',', i);
            if (end == std::string_view::npos)
                end = line.size();
            fields.push_back({line.substr(start, end - start), line.substr(start, end - start)});
            i = end;
        }
        // Tested before the comma is skipped, so a line ending in a comma goes round once more and
        // gets a last empty field: "a," has two. An empty line has one.
        if (i >= line.size())
            return status;
        ++i; // the comma
    }
}

// A closed field goes out byte for byte. An open one is rebuilt from value: "a"" has the value a""
// and comes out as "a""", the pair kept and a closing quote added.
void append_field(const field &f, std::string &out) {
    if (!f.unterminated) {
        out.append(f.raw);
        return;
    }
    out.push_back('"');
    const std::string_view v = f.value;
    for (size_t i = 0; i < v.size(); ++i) {
        out.push_back(v[i]);
        if (v[i] == '"') {
            out.push_back('"'); // a lone quote doubled, a doubled one kept
            if (i + 1 < v.size() && v[i + 1] == '"')
                ++i;
        }
    }
    out.push_back('"');
}

// A doubled quote flips quoted twice and so changes nothing. Between semicolons and tabs the more
// frequent wins, the semicolon on a tie.
char other_delimiter(std::string_view line) {
    size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == ';')
            ++semicolons;
        else if (!quoted && c == '\t')
            ++tabs;
    }
    if (commas > 0)
        return 0;
    if (semicolons > 0 && semicolons >= tabs)
        return ';';
    return tabs > 0 ? '\t' : 0;
}

bool is_comment(std::string_view line) {
    const std::string_view s = trim(line);
    // front() on an empty view is undefined, so a blank line is ruled out first.
    return !s.empty() && s.front() == '#';
}

std::string quoted_excerpt(std::string_view text) {
    constexpr size_t most = 120;
    if (text.size() <= most)
        return fmt::format("'{}'", text);
    // 57 bytes from each end and 5 for the dots make 119, just under the limit.
    return fmt::format("'{} ... {}'", text.substr(0, most / 2 - 3),
                       text.substr(text.size() - (most / 2 - 3)));
}

line_source::line_source(const std::string &path) : name_(path == "-" ? "<stdin>" : path) {
    if (path == "-") {
        file_ = stdin;
        // A file redirected to standard input has a size too (from where
        // reading starts), for the progress bar's part done.
        struct stat st;
        // On a pipe this is -1 and size_ stays 0. With 200 bytes of a 1000-byte file already
        // consumed, size_ becomes 800.
        const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
        if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && at <= st.st_size)
            size_ = static_cast<uint64_t>(st.st_size - at);
    } else {
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr)
            throw failure(fmt::format("cannot open '{}': {}", path, std::strerror(errno)));
        struct stat st;
        if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode))
            size_ = static_cast<uint64_t>(st.st_size);
    }
}

// getline allocated buf_, hence free; stdin was not opened here and is left open.
line_source::~line_source() {
    std::free(buf_);
    if (file_ != nullptr && file_ != stdin)
        std::fclose(file_);
}

// getline reuses buf_ and may move it, so the view handed out lasts until the next call.
bool line_source::next(std::string_view &line) {
    const ssize_t got = getline(&buf_, &cap_, file_);
    // -1 means the end of the input or an error, and ferror tells them apart. A last line without
    // a newline is still returned.
    if (got < 0) {
        if (std::ferror(file_))
            throw failure(fmt::format("cannot read {}: {}", name_, std::strerror(errno)));
        return false;
    }
    ++line_number_;
    // Counted with the line ending, so that the sum can reach size(); atomic, so that another
    // thread may read bytes() meanwhile.
    bytes_.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
    auto len = static_cast<size_t>(got);
    // The order matters: in a CR LF ending the CR is last only once the LF is gone.
    if (len > 0 && buf_[len - 1] == '\n')
        --len;
    if (len > 0 && buf_[len - 1] == '\r')
        --len;
    line = std::string_view(buf_, len);
    return true;
}

std::string_view read_header_fields(line_source &src, std::vector<field> &fields,
                                    std::string_view columns_named) {
    std::string_view line;
    // Comment lines ('#' first) and blank lines before the header are
    // skipped, as many writers put a description there.
    bool skipped = false;
    for (;;) {
        if (!src.next(line)) {
            if (skipped)
                throw failure(fmt::format("{}: no header: the input has only comment or blank "
                                          "lines, expected a header line naming the columns",
                                          src.name()));
            throw failure(fmt::format("{}: empty input, expected a header line naming the columns",
                                      src.name()));
        }
        // Dropped before the tests below, so that it neither hides a '#' nor becomes part of the
        // first column's name.
        if (src.line_number() == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") // a UTF-8 BOM
            line.remove_prefix(3);
        if (!is_comment(line) && line.find_first_not_of(" \t") != std::string_view::npos)
            break;
        skipped = true;
    }
    const std::string at = fmt::format("{}:{}", src.name(), src.line_number());
    size_t bad_field = 0;
    const csv_status cs = split_csv(line, fields, bad_field);
    if (cs == csv_status::unterminated)
        throw failure(fmt::format("{}: unterminated quoted field in the header", at));
    if (cs == csv_status::text_after_quote)
        throw failure(
            fmt::format("{}: column {}: text after the closing quote", at, bad_field + 1));
    // A first line of numbers is a row: the header is missing.
    double ignored = 0.0;
    // A single field that is not a number lets the header pass. split_csv yields at least one
    // field, so all_of is not true merely for want of any.
    if (std::all_of(fields.begin(), fields.end(),
                    [&](const field &f) { return parse_number(f.value, ignored); }))
        throw failure(fmt::format("{}: no header: the first line is numbers, {}; the first line "
                                  "must name the columns ({})",
                                  at, quoted_excerpt(line), columns_named));
    return line;
}

// Quote problems are reported ahead of a wrong count, since an open quote swallows the commas
// after it and changes the count too.
std::string split_row(std::string_view text, std::vector<field> &fields,
                      const std::vector<std::string> &names, std::string_view input_name,
                      uint64_t line_number) {
    size_t bad_field = 0;
    const csv_status cs = split_csv(text, fields, bad_field);
    if (cs == csv_status::ok && fields.size() == names.size())
        return {};
    const std::string where = fmt::format("{}:{}", input_name, line_number);
    if (cs == csv_status::unterminated)
        return fmt::format("{}: unterminated quoted field", where);
    // A row may have more fields than the header, in which case the bad one has no name to show.
    if (cs == csv_status::text_after_quote)
        return fmt::format("{}: column {}{}: text after the closing quote", where, bad_field + 1,
                           bad_field < names.size() ? fmt::format(" ({})", names[bad_field])
                                                    : std::string());
    return fmt::format("{}: expected {} columns, found {}{}", where, names.size(), fields.size(),
                       is_comment(text) ? " (a '#' comment: comment lines are skipped only "
                                          "before the header)"
                                        : "");
}

std::string lower_trimmed(std::string_view s) {
    std::string out(trim(s));
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Both indices count from 0 and are shown from 1: 0 and 3 read as columns 1 and 4.
void refuse_two_columns(std::string_view at, int first, size_t second, const char *role) {
    throw failure(fmt::format("{}: columns {} and {} are both '{}'", at, first + 1, second + 1,
                              role));
}

void refuse_other_delimiter(std::string_view line, std::string_view at) {
    if (const char d = other_delimiter(line))
        throw failure(fmt::format("{}: the header is not comma-separated: it seems to use {} "
                                  "({}); the tool reads columns separated by commas",
                                  at, d == ';' ? "';'" : "tabs", quoted_excerpt(line)));
}

} // namespace cli
