#pragma once

// RegexMatcher: searches program text with a regular expression and hands out matches and
// capture groups, both counted from 1.
//
// Dialect: ECMAScript-like (\d \w \s are ASCII classes, non-greedy quantifiers, groups
// numbered by their opening parentheses, non-capturing groups, \uXXXX escapes); a "{"
// that starts no repetition count is an ordinary character; the dot matches any character
// except a line feed. Matching works on characters, not bytes: the subject and pattern
// are read as GBK/GB18030 and searched as Unicode.
//
// A runaway search (catastrophic backtracking, too deep a nesting) is cut short by match,
// depth and memory limits; execute then reports no match.
//
// A matcher belongs to one thread at a time. Copies share the compiled pattern and the
// matches of the last execute, and each holds its own copy of the subject.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace nivra {

struct RegexPattern;
struct RegexMatches;

class RegexMatcher {
public:
    RegexMatcher();

    // Searches `subject`, replacing the pattern, matches and subject of the last call.
    // Without caseSensitive letter case is ignored; multiline lets ^ and $ match at every
    // line; global collects every non-overlapping match from left to right, else only the
    // first. With quotePlaceholder every "#引号" (program text) in the pattern stands for
    // '"'. True when the search produced a match list (also an empty one); false for a
    // pattern that does not compile.
    bool execute(std::string_view pattern, std::string_view subject, bool caseSensitive = false,
                 bool multiline = true, bool global = true, bool quotePlaceholder = false);

    // Keeps its place in the order of operations; has no effect.
    void reserved() const {}

    // The pattern of the last execute after the placeholder rule; "" before the first one.
    std::string pattern() const;

    // The subject of the last execute with its matches replaced (all of them, or the first
    // without the global flag). "$1" to "$9" in the replacement stand for the groups, ""
    // for a group that took part in no match. "" when the last execute failed or there was none.
    std::string replace(std::string_view replacement = {}) const;

    int matchCount() const;

    // Text of match n (from 1); "" when there is no such match. With `position`, the
    // 0-based byte offset in the subject where that text is found, searching from the
    // start of the match.
    std::string matchText(int n, std::size_t* position = nullptr) const;

    // Text of group g (from 1) of match n (from 1); "" when there is no such group or it
    // took part in no match. With `position`, the 0-based byte offset where the group's
    // text is first found in the subject, searching from the start of the whole match
    // (left unchanged when it is not found there).
    std::string subMatchText(int n, int g, std::size_t* position = nullptr) const;

    // Number of groups of the first match; 0 when there is no match.
    int subMatchCount() const;

private:
    std::shared_ptr<const RegexPattern> m_pattern;
    std::shared_ptr<const RegexMatches> m_matches;
    std::string m_subject;
};

// Limits of one search, per start position in the subject (see the PCRE2 match context).
inline constexpr unsigned kRegexMatchLimit = 10'000'000;
inline constexpr unsigned kRegexDepthLimit = 100'000;
inline constexpr unsigned kRegexHeapLimitKiB = 64 * 1024;

}  // namespace nivra
