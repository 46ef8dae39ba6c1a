#pragma once

// What the search box of page 1 shows: its results under it and a line about them. Texts are
// UTF-8, as the local store holds them, so that the marks (byte ranges of the snippet) stay
// where the matched words are.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace nivra {

struct SearchRow {
    std::string title;
    std::string notebook;  // "" when its notebook is not listed (yet)
    std::string snippet;
    std::vector<std::pair<std::size_t, std::size_t>> marks;  // [start, end) bytes of `snippet`
    bool operator==(const SearchRow&) const = default;
};

struct SearchView {
    bool available = false;       // false: no store to search (signed out); the box is disabled
    std::string status;           // e.g. how much of the account is indexed; "" for none
    std::vector<SearchRow> rows;  // best first
    bool operator==(const SearchView&) const = default;
};

}  // namespace nivra
