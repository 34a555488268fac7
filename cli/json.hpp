// SPDX-License-Identifier: MIT
// The one writer of the numbers and strings the tool puts in JSON and GeoJSON.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// The shortest digits that read back to the same double; JSON has no NaN or
// infinity, so a non-finite value (an impossible geometry) is null.
std::string json_number(double v);

// A JSON string, quotes included: the quote, the backslash and the control
// bytes escaped (RFC 8259, section 7).
std::string json_string(std::string_view text);

} // namespace cli
