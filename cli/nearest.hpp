// SPDX-License-Identifier: MIT
// "Did you mean ...?": the known name nearest a misspelt one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Edit distance between two names, case ignored: insertions, deletions,
// substitutions and transpositions of neighbours each count 1 (the optimal
// string alignment distance).
size_t edit_distance(std::string_view a, std::string_view b);

// The candidate nearest `name`, if it is near enough to be a misspelling:
// at most 2 edits, and at most a third of the longer name (so that a short
// name is not "near" every other short name); a name that differs in case
// only is nearest. Empty when there is none or `name` is itself a
// candidate; the first of equally near ones.
std::string nearest_name(std::string_view name, const std::vector<std::string> &candidates);

} // namespace cli
