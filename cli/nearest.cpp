// SPDX-License-Identifier: MIT
#include "nearest.hpp"

#include <algorithm>
#include <cctype>

namespace cli {

size_t edit_distance(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const size_t n = a.size(), m = b.size();
    // d[i][j]: distance between the first i bytes of a and the first j of b.
    std::vector<size_t> d((n + 1) * (m + 1));
    const auto at = [&](size_t i, size_t j) -> size_t & { return d[i * (m + 1) + j]; };
    for (size_t i = 0; i <= n; ++i)
        at(i, 0) = i;
    for (size_t j = 0; j <= m; ++j)
        at(0, j) = j;
    // Row by row, since a cell reads its left, upper and upper-left neighbours, and the one two
    // rows up for a swap.
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // Swapped neighbours count one edit: "ab" to "ba" gives at(0, 0) + 1 = 1, where two
            // substitutions would give 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    return at(n, m);
}

std::string nearest_name(std::string_view name, const std::vector<std::string> &candidates) {
    std::string best;
    size_t best_distance = 3; // more than the most allowed
    for (const std::string &c : candidates) {
        // An exact match ends the search with nothing, even after a near candidate was found.
        if (name == c)
            return {};
        const size_t dist = edit_distance(name, c); // 0 when only the case differs
        // The strict < keeps the first of equals. One edit needs a longer name of 3 bytes or more,
        // two edits 6.
        if (dist < best_distance && 3 * dist <= std::max(name.size(), c.size())) {
            best = c;
            best_distance = dist;
        }
    }
    return best;
}

} // namespace cli
