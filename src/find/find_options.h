#pragma once

// What the writer asked the find bar for: the pattern's reading. All off by default.

namespace nivra {

struct FindOptions {
    // Letter case counts (Latin and other cased scripts; Chinese has no case).
    bool matchCase = false;
    // A match may not start or end inside a run of Latin letters, digits or "_". A Han
    // character is a word on its own, so a Chinese neighbour never joins a match to a word.
    bool wholeWord = false;
    // The pattern is a PCRE2 regular expression; otherwise every character stands for itself.
    bool regex = false;
};

}  // namespace nivra
