#pragma once

// Which lines of an edited text are lines of the text it was edited from, so that a save can
// give each line the writer left alone what it had on disk. Pure, any thread.

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace nivra {

inline constexpr std::size_t kAddedLine = std::numeric_limits<std::size_t>::max();

// For each line of `edited`, the index of the line of `base` it is, or kAddedLine. Matched
// lines are equal and keep their order. Lines the two share at the start and the end are
// matched first; in between, lines that occur once in each anchor the match (patience
// alignment), and short stretches without such lines are matched by a longest common
// subsequence, so a run of blank lines with different line ends is not mixed up by an edit
// near it. Near-linear in the number of lines for the few edits between two saves.
std::vector<std::size_t> alignLines(const std::vector<std::string_view>& base,
                                    const std::vector<std::string_view>& edited);

}  // namespace nivra
