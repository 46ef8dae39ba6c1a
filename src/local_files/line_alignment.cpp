#include "local_files/line_alignment.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace nivra {

namespace {

using Lines = std::vector<std::string_view>;

// A stretch of base lines [a0, a1) against edited lines [b0, b1) still to align.
struct Stretch {
    std::size_t a0, a1, b0, b1;
};

// Beyond this many cells the quadratic match of a stretch without anchors is not tried; its
// lines count as added.
constexpr std::size_t kLargestTable = 1u << 20;

// Longest common subsequence of a small stretch, by the textbook table.
void matchByTable(const Lines& base, const Lines& edited, const Stretch& s,
                  std::vector<std::size_t>& match) {
    const std::size_t n = s.a1 - s.a0;
    const std::size_t m = s.b1 - s.b0;
    // length[i][j]: common subsequence of base[a0+i..) and edited[b0+j..).
    std::vector<std::uint32_t> length((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return length[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = base[s.a0 + i] == edited[s.b0 + j] ? at(i + 1, j + 1) + 1
                                                          : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
        if (base[s.a0 + i] == edited[s.b0 + j]) {
            match[s.b0 + j] = s.a0 + i;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
}

// Pairs (base index, edited index) of lines that occur exactly once on each side of the
// stretch, in edited order, reduced to the longest run increasing in base order too.
std::vector<std::pair<std::size_t, std::size_t>> uniqueAnchors(const Lines& base,
                                                               const Lines& edited,
                                                               const Stretch& s) {
    struct Seen {
        std::size_t inBase = 0, inEdited = 0;
        std::size_t baseIndex = 0, editedIndex = 0;
    };
    std::unordered_map<std::string_view, Seen> seen;
    seen.reserve((s.a1 - s.a0) + (s.b1 - s.b0));
    for (std::size_t a = s.a0; a < s.a1; ++a) {
        Seen& line = seen[base[a]];
        ++line.inBase;
        line.baseIndex = a;
    }
    for (std::size_t b = s.b0; b < s.b1; ++b) {
        Seen& line = seen[edited[b]];
        ++line.inEdited;
        line.editedIndex = b;
    }
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
    for (std::size_t b = s.b0; b < s.b1; ++b) {
        const Seen& line = seen[edited[b]];
        if (line.inBase == 1 && line.inEdited == 1) {
            candidates.emplace_back(line.baseIndex, b);
        }
    }
    // Longest increasing subsequence of the base indexes (patience sorting).
    std::vector<std::size_t> pileTops;  // candidate index on top of each pile
    std::vector<std::size_t> below(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const auto pile = std::lower_bound(
            pileTops.begin(), pileTops.end(), candidates[k].first,
            [&](std::size_t top, std::size_t value) { return candidates[top].first < value; });
        below[k] = pile == pileTops.begin() ? k : *(pile - 1);
        if (pile == pileTops.end()) {
            pileTops.push_back(k);
        } else {
            *pile = k;
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> anchors;
    if (pileTops.empty()) {
        return anchors;
    }
    for (std::size_t k = pileTops.back();; k = below[k]) {
        anchors.push_back(candidates[k]);
        if (below[k] == k) {
            break;
        }
    }
    std::reverse(anchors.begin(), anchors.end());
    return anchors;
}

}  // namespace

std::vector<std::size_t> alignLines(const Lines& base, const Lines& edited) {
    std::vector<std::size_t> match(edited.size(), kAddedLine);
    std::vector<Stretch> todo{{0, base.size(), 0, edited.size()}};
    while (!todo.empty()) {
        Stretch s = todo.back();
        todo.pop_back();
        while (s.a0 < s.a1 && s.b0 < s.b1 && base[s.a0] == edited[s.b0]) {
            match[s.b0++] = s.a0++;
        }
        while (s.a0 < s.a1 && s.b0 < s.b1 && base[s.a1 - 1] == edited[s.b1 - 1]) {
            match[--s.b1] = --s.a1;
        }
        if (s.a0 == s.a1 || s.b0 == s.b1) {
            continue;
        }
        const auto anchors = uniqueAnchors(base, edited, s);
        if (anchors.empty()) {
            if ((s.a1 - s.a0) * (s.b1 - s.b0) <= kLargestTable) {
                matchByTable(base, edited, s, match);
            }
            continue;
        }
        std::size_t a = s.a0;
        std::size_t b = s.b0;
        for (const auto& [anchorA, anchorB] : anchors) {
            match[anchorB] = anchorA;
            todo.push_back({a, anchorA, b, anchorB});
            a = anchorA + 1;
            b = anchorB + 1;
        }
        todo.push_back({a, s.a1, b, s.b1});
    }
    return match;
}

}  // namespace nivra
