#pragma once

// TextMatcher: the find bar's search over the editor's text (UTF-8 in, byte ranges out).
//
// Every pattern, plain or regular, is compiled once with PCRE2 in UTF mode; a plain pattern is
// escaped first, so both kinds share one search loop, one whole-word rule and one set of
// limits. Text that is not valid UTF-8 is searched around: its bad bytes never match and are
// never changed by a replacement. ^ and $ match at every line.
//
// A search that would run away (catastrophic backtracking on a long line) stops at PCRE2's
// match and depth limits and says so (Outcome::TooComplex) instead of returning a partial
// list as if it were whole.
//
// A matcher holds only the compiled pattern; it may be searched from several threads at once
// (each search makes its own match data).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "find/find_options.h"

namespace nivra {

// Bytes [start, end) of the text; start == end for a match of zero width.
struct MatchRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

// Why a pattern was refused, in PCRE2's words (English), and the byte of the pattern where.
struct PatternError {
    std::string message;
    std::size_t offset = 0;
};

enum class SearchOutcome { Complete, TooComplex };

struct MatchList {
    std::vector<MatchRange> matches;
    SearchOutcome outcome = SearchOutcome::Complete;
};

struct NextMatch {
    std::optional<MatchRange> match;
    // The search passed the end of the text and went on from its start.
    bool wrapped = false;
    SearchOutcome outcome = SearchOutcome::Complete;
};

// One replace-all as a single change: bytes [start, end) of the text become `text`; every byte
// before start and after end stays. count == 0 leaves start == end and text empty.
struct ReplaceAllChange {
    std::size_t count = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
    SearchOutcome outcome = SearchOutcome::Complete;
};

struct CompiledPattern;

class TextMatcher {
public:
    // The limits a single search step may spend (see the PCRE2 match context).
    static constexpr unsigned kMatchLimit = 5'000'000;
    static constexpr unsigned kDepthLimit = 10'000;

    // An empty pattern compiles to a matcher that finds nothing.
    static std::variant<TextMatcher, PatternError> compile(std::string_view pattern,
                                                           FindOptions options);

    // Matches in [from, to) of the text, left to right, never overlapping; a zero-width match
    // is followed by a search one character further on. Stops after `limit` matches.
    MatchList findAll(std::string_view text, std::size_t from = 0,
                      std::size_t to = std::string_view::npos,
                      std::size_t limit = static_cast<std::size_t>(-1)) const;

    // The first match starting at or after the end of `current` (forward), or the last one
    // ending at or before its start (backward), going round the end of the text once when
    // there is none. `current` itself is never the answer when it has zero width, so a
    // search for "^" moves from line to line.
    NextMatch findNext(std::string_view text, MatchRange current) const;
    NextMatch findPrevious(std::string_view text, MatchRange current) const;

    // The match exactly covering `range`, if there is one (the writer's selection is a match).
    std::optional<MatchRange> matchAt(std::string_view text, MatchRange range) const;

    // What replaces the match at `range`: for a regular expression, $1..$99, ${1} and ${name}
    // stand for groups ("" for a group that took no part), $0 and $& for the whole match, $$
    // for "$", and \n, \t and \\ for a line feed, a tab and a backslash; any other text, and
    // the whole replacement of a plain pattern, is copied as it is (a group the pattern does
    // not have too: "$9", "${x}"). nullopt when `range` is
    // no match.
    std::optional<std::string> replacementFor(std::string_view text, MatchRange range,
                                              std::string_view replacement) const;

    // Every match of the text replaced, as one change.
    ReplaceAllChange replaceAll(std::string_view text, std::string_view replacement) const;

    bool matchesNothing() const { return m_pattern == nullptr; }

private:
    explicit TextMatcher(std::shared_ptr<const CompiledPattern> pattern, bool regex)
        : m_pattern(std::move(pattern)), m_regex(regex) {}

    std::shared_ptr<const CompiledPattern> m_pattern;
    bool m_regex = false;
};

}  // namespace nivra
