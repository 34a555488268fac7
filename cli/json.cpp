// SPDX-License-Identifier: MIT
#include "json.hpp"

#include <cmath>

#include <fmt/format.h>

namespace cli {

std::string json_number(double v) { return std::isfinite(v) ? fmt::format("{}", v) : "null"; }

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the
        // test below 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += fmt::format("\\u{:04x}", c);
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

} // namespace cli
