// SPDX-License-Identifier: MIT
// The tool's CSV reader: lines of any length from a file or standard input,
// and records split into fields, quotes understood.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct field {
    std::string_view raw;      // as in the input, quotes included
    std::string_view value;    // without the quotes of a quoted field
    bool unterminated = false; // a quote that runs to the end of the line
};

enum class csv_status { ok, unterminated, text_after_quote };

// Splits one CSV record at its commas. A quoted field may hold commas and
// doubled quotes; a record cannot continue on the next line. A quote left
// open, or text between a closing quote and the next comma, is reported
// with the index of its field in bad_field; the fields are split all the
// same (the open one runs to the end of the line, the text after a quote
// stays in the raw field), so that a row kept by --keep-going loses nothing.
csv_status split_csv(std::string_view line, std::vector<field> &fields, size_t &bad_field);

// Appends a field as it was read; one whose quote runs to the end of the
// line is closed (its quotes doubled) so that the output stays valid CSV.
void append_field(const field &f, std::string &out);

// The delimiter a line that is not comma-separated seems to use: ';' or
// tab when the line has one of them outside quotes and no comma there;
// 0 otherwise.
char other_delimiter(std::string_view line);

// Whether a line is a comment: '#' its first byte other than a blank.
bool is_comment(std::string_view line);

// "'a;b;c'", shortened in the middle past about 120 bytes.
std::string quoted_excerpt(std::string_view text);

class line_source;

// Reads the header of a table: comment and blank lines before it are
// skipped, a UTF-8 byte-order mark on the first line dropped, and the line
// split into fields. Throws failure when the input ends before a header,
// when the header's quotes are broken, and when the header is a row of
// numbers (columns_named lists the columns it should name). Returns the
// header line; src.line_number() is its number.
std::string_view read_header_fields(line_source &src, std::vector<field> &fields,
                                    std::string_view columns_named);

// Splits a row of a table whose header named the columns in names (as
// read): "" when it splits cleanly into as many fields, otherwise the
// problem, prefixed "<input>:<line>: ". The fields are split all the same.
std::string split_row(std::string_view text, std::vector<field> &fields,
                      const std::vector<std::string> &names, std::string_view input_name,
                      uint64_t line_number);

// The name a header column is matched by: trimmed of blanks, lower case.
std::string lower_trimmed(std::string_view s);

// Refuses (failure at "<input>:<line>") a role claimed by two columns.
[[noreturn]] void refuse_two_columns(std::string_view at, int first, size_t second,
                                     const char *role);

// Refuses a header that seems to use another delimiter than the comma
// (other_delimiter), showing it; nothing when it does not.
void refuse_other_delimiter(std::string_view line, std::string_view at);

// The header's columns matched to the roles a table reads: names and
// raw_names get every column as read (unquoted, and as in the header),
// where[r] the index of role r's column or -1; role_of maps a column's
// lower_trimmed name to its role (an optional<int>). A role in two columns
// is refused. each(name) then sees that column's matched name, in order.
template <class RoleOf, class Each>
void match_columns(const std::vector<field> &fields, std::string_view at, RoleOf role_of,
                   const char *const *role_names, int *where, int roles,
                   std::vector<std::string> &names, std::vector<std::string> &raw_names,
                   Each each) {
    std::fill_n(where, roles, -1);
    for (size_t c = 0; c < fields.size(); ++c) {
        const std::string name = lower_trimmed(fields[c].value);
        names.emplace_back(fields[c].value);
        raw_names.emplace_back(fields[c].raw);
        if (const auto r = role_of(name)) {
            if (where[*r] >= 0)
                refuse_two_columns(at, where[*r], c, role_names[*r]);
            where[*r] = static_cast<int>(c);
        }
        each(name);
    }
}

// The columns (as read) that no role took: where a role's column is
// missing, the candidates for a misspelt or renamed one.
template <class RoleOf>
std::vector<std::string> unclaimed_columns(const std::vector<std::string> &names,
                                           RoleOf role_of) {
    std::vector<std::string> unused;
    for (const std::string &n : names)
        if (!role_of(lower_trimmed(n)))
            unused.push_back(n);
    return unused;
}

// Reads lines with getline(3): any length, CR LF or LF endings.
class line_source {
  public:
    explicit line_source(const std::string &path); // "-": standard input
    ~line_source();
    line_source(const line_source &) = delete;
    line_source &operator=(const line_source &) = delete;

    // The next line without its ending; false at the end of the input.
    // Throws failure on a read error.
    bool next(std::string_view &line);
    uint64_t line_number() const { return line_number_; }
    uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
    uint64_t size() const { return size_; } // of a regular file; 0 when unknown
    const std::string &name() const { return name_; }

  private:
    std::string name_;
    std::FILE *file_ = nullptr;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    uint64_t line_number_ = 0;
    uint64_t size_ = 0;
    std::atomic<uint64_t> bytes_{0};
};

} // namespace cli
