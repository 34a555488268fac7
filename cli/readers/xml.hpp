// SPDX-License-Identifier: MIT
// The mission readers' XML: a metadata file read plain or gzipped into a
// TinyXML-2 document, elements found by their local names (any namespace
// prefix ignored), values parsed or failed with the file and the element.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cli::readers {

using tinyxml2::XMLElement;

// "2021-09-22T20:54:40.918000Z", "2021-01-30 04:00:18.951156000",
// "2019.07.01/00:00:00", "14-NOV-2021 22:17:23.058780018675" as ns since
// 1970 UTC, fraction digits past the ninth rounded. False on anything else.
bool parse_time(const std::string &text, int64_t &ns);

class document {
  public:
    explicit document(const std::string &path);
    const XMLElement *root() const { return doc_->RootElement(); }
    const std::string &source() const { return source_; }
    // The root's local name and its namespace (xmlns or xmlns:prefix).
    std::string root_name() const;
    std::string root_namespace() const;

    [[noreturn]] void fail(const std::string &what) const;
    // path: local names separated by '/'; null when absent and !required.
    const XMLElement *find(const XMLElement *e, const std::string &path,
                           bool required = true) const;
    std::vector<const XMLElement *> all(const XMLElement *e, const std::string &path,
                                        bool required = true) const;
    std::string text(const XMLElement *e, const std::string &path) const;
    std::string text_or(const XMLElement *e, const std::string &path,
                        const std::string &fallback) const;
    double number(const XMLElement *e, const std::string &path) const;
    double number_or(const XMLElement *e, const std::string &path, double fallback) const;
    double positive(const XMLElement *e, const std::string &path) const;
    int64_t integer(const XMLElement *e, const std::string &path) const;
    int64_t time(const XMLElement *e, const std::string &path) const;
    // Numbers separated by blanks or commas.
    std::vector<double> numbers(const XMLElement *e, const std::string &path) const;

  private:
    std::unique_ptr<tinyxml2::XMLDocument> doc_;
    std::string source_;
};

// An element's name without its namespace prefix.
std::string local_name(const XMLElement *e);

// The path, or the path with ".gz" added when only that exists.
std::string existing(const std::string &path);

} // namespace cli::readers
