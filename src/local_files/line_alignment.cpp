#include "local_files/line_alignment.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>

namespace nivra {

namespace {

using Lines = std::vector<std::string_view>;
using Ids = std::vector<std::uint32_t>;

// A stretch of base lines [a0, a1) against edited lines [b0, b1) still to align.
struct Stretch {
    std::size_t a0, a1, b0, b1;
};

// The quadratic match of stretches without anchors is tried while the cells of all its tables
// stay below this (about a tenth of a second); lines of a stretch beyond it count as added, so
// they get the majority line end.
constexpr std::size_t kTableCells = 1u << 24;

// Equal lines get equal numbers, so the alignment compares and counts numbers. An open-address
// table: a file's lines are hundreds of thousands, and a node per line would cost more than
// the whole alignment.
class Numbering {
public:
    explicit Numbering(std::size_t lines)
        : m_slots(std::bit_ceil(std::max<std::size_t>(16, lines * 2)), kEmpty) {}

    std::uint32_t numberOf(std::string_view text) {
        const std::size_t hash = std::hash<std::string_view>{}(text);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t number = m_slots[slot];
            if (number == kEmpty) {
                m_slots[slot] = static_cast<std::uint32_t>(m_texts.size());
                m_texts.push_back({text, hash});
                return m_slots[slot];
            }
            if (m_texts[number].hash == hash && m_texts[number].text == text) {
                return number;
            }
        }
    }
    std::size_t count() const { return m_texts.size(); }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    struct Entry {
        std::string_view text;
        std::size_t hash;
    };
    std::vector<std::uint32_t> m_slots;
    std::vector<Entry> m_texts;
};

// Longest common subsequence of a small stretch, by the textbook table.
void matchByTable(const Ids& base, const Ids& edited, const Stretch& s,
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

// How often each line number occurs on each side of a stretch. Reused from stretch to stretch:
// only the numbers a stretch touched are reset.
struct Counts {
    explicit Counts(std::size_t numbers)
        : inBase(numbers, 0), inEdited(numbers, 0), baseIndex(numbers, 0) {}
    std::vector<std::uint32_t> inBase, inEdited;
    std::vector<std::size_t> baseIndex;
};

// Pairs (base index, edited index) of lines that occur exactly once on each side of the
// stretch, in edited order, reduced to the longest run increasing in base order too.
std::vector<std::pair<std::size_t, std::size_t>> uniqueAnchors(const Ids& base, const Ids& edited,
                                                               const Stretch& s, Counts& counts) {
    for (std::size_t a = s.a0; a < s.a1; ++a) {
        ++counts.inBase[base[a]];
        counts.baseIndex[base[a]] = a;
    }
    for (std::size_t b = s.b0; b < s.b1; ++b) {
        ++counts.inEdited[edited[b]];
    }
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
    for (std::size_t b = s.b0; b < s.b1; ++b) {
        const std::uint32_t line = edited[b];
        if (counts.inBase[line] == 1 && counts.inEdited[line] == 1) {
            candidates.emplace_back(counts.baseIndex[line], b);
        }
    }
    for (std::size_t a = s.a0; a < s.a1; ++a) {
        counts.inBase[base[a]] = 0;
    }
    for (std::size_t b = s.b0; b < s.b1; ++b) {
        counts.inEdited[edited[b]] = 0;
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
    // Lines shared at the start and the end are matched before any line is numbered: most
    // saves change a few lines of a long file.
    Stretch whole{0, base.size(), 0, edited.size()};
    while (whole.a0 < whole.a1 && whole.b0 < whole.b1 && base[whole.a0] == edited[whole.b0]) {
        match[whole.b0++] = whole.a0++;
    }
    while (whole.a0 < whole.a1 && whole.b0 < whole.b1 &&
           base[whole.a1 - 1] == edited[whole.b1 - 1]) {
        match[--whole.b1] = --whole.a1;
    }
    if (whole.a0 == whole.a1 || whole.b0 == whole.b1) {
        return match;
    }
    Numbering numbering((whole.a1 - whole.a0) + (whole.b1 - whole.b0));
    Ids baseIds(base.size(), 0);
    Ids editedIds(edited.size(), 0);
    for (std::size_t a = whole.a0; a < whole.a1; ++a) {
        baseIds[a] = numbering.numberOf(base[a]);
    }
    for (std::size_t b = whole.b0; b < whole.b1; ++b) {
        editedIds[b] = numbering.numberOf(edited[b]);
    }
    Counts counts(numbering.count());
    std::size_t cellsLeft = kTableCells;
    std::vector<Stretch> todo{whole};
    while (!todo.empty()) {
        Stretch s = todo.back();
        todo.pop_back();
        while (s.a0 < s.a1 && s.b0 < s.b1 && baseIds[s.a0] == editedIds[s.b0]) {
            match[s.b0++] = s.a0++;
        }
        while (s.a0 < s.a1 && s.b0 < s.b1 && baseIds[s.a1 - 1] == editedIds[s.b1 - 1]) {
            match[--s.b1] = --s.a1;
        }
        if (s.a0 == s.a1 || s.b0 == s.b1) {
            continue;
        }
        const auto anchors = uniqueAnchors(baseIds, editedIds, s, counts);
        if (anchors.empty()) {
            const std::size_t cells = (s.a1 - s.a0) * (s.b1 - s.b0);
            if (cells <= cellsLeft) {
                cellsLeft -= cells;
                matchByTable(baseIds, editedIds, s, match);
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
