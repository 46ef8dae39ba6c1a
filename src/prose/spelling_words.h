#pragma once

// The words of a markdown line that spelling checks: English (Latin-letter) words of the
// prose, never Chinese text (it has no spelling to check), code (spans and fenced blocks),
// link targets, addresses (web and e-mail), HTML tags, file names or identifiers. Pure: the
// editor's worker asks it for each visible line, and the table test for every kind of line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

// Bytes [start, start + length) of the line.
struct WordSpan {
    std::size_t start = 0;
    std::size_t length = 0;

    bool operator==(const WordSpan&) const = default;
};

// Whether a line lies inside a fenced code block, and which fence closes it.
struct FenceState {
    char fenceChar = 0;  // '`' or '~'; 0 outside a fenced block
    std::size_t fenceLength = 0;

    bool inFence() const { return fenceChar != 0; }
    bool operator==(const FenceState&) const = default;
};

struct LineWords {
    std::vector<WordSpan> words;
    FenceState after;  // the state the next line starts in
};

// `line` is UTF-8 without its line end (invalid bytes are no letters).
LineWords checkableWords(std::string_view line, FenceState before);

// The fence state at the start of the line after the text (lines separated by '\n').
FenceState fenceStateAfter(std::string_view text, FenceState before = {});

}  // namespace nivra
