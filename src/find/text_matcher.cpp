#include "find/text_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <functional>

namespace nivra {

struct CompiledPattern {
    pcre2_code* code = nullptr;
    ~CompiledPattern() { pcre2_code_free(code); }
};

namespace {

constexpr uint32_t kCompileOptions =
    PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
constexpr std::size_t kHeapLimitKiB = 64 * 1024;

// A character that joins its neighbours into one word: a letter, digit or "_", but not a Han
// character (Chinese is written without spaces, so each Han character stands alone). A match
// edge is a word edge unless both characters beside it join.
constexpr std::string_view kJoining = "(?!\\p{Han})[\\p{L}\\p{N}\\p{M}_]";

std::string wordEdge() {
    return "(?:(?<!" + std::string(kJoining) + ")|(?!" + std::string(kJoining) + "))";
}

// Each ASCII character that is not a letter or digit is escaped, which PCRE2 reads as the
// character itself; other bytes (UTF-8 sequences, invalid ones included) stand for themselves.
std::string escaped(std::string_view plain) {
    std::string out;
    out.reserve(plain.size() * 2);
    for (char c : plain) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum =
            (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (u < 0x80 && !alnum) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

struct Compiled {
    pcre2_code* code = nullptr;
    PatternError error;
};

Compiled compileRaw(std::string_view pattern, uint32_t options) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &errorCode, &errorOffset, nullptr);
    if (code != nullptr) {
        return {code, {}};
    }
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(errorCode, message.data(), message.size());
    return {nullptr, {reinterpret_cast<const char*>(message.data()), errorOffset}};
}

bool tooComplex(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
           rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
           rc == PCRE2_ERROR_NOMEMORY;
}

std::size_t nextCharacter(std::string_view text, std::size_t pos) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) {
        ++pos;
    }
    return pos;
}

// One search's PCRE2 state: the match data, the limits and, for JIT code, a stack of its own.
class Search {
public:
    explicit Search(const pcre2_code* code)
        : m_code(code),
          m_data(pcre2_match_data_create_from_pattern(code, nullptr)),
          m_context(pcre2_match_context_create(nullptr)) {
        pcre2_set_match_limit(m_context, TextMatcher::kMatchLimit);
        pcre2_set_depth_limit(m_context, TextMatcher::kDepthLimit);
        pcre2_set_heap_limit(m_context, kHeapLimitKiB);
        std::size_t jitSize = 0;
        if (pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0) {
            m_jitStack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
            pcre2_jit_stack_assign(m_context, nullptr, m_jitStack);
        }
    }
    ~Search() {
        pcre2_jit_stack_free(m_jitStack);
        pcre2_match_context_free(m_context);
        pcre2_match_data_free(m_data);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    int match(std::string_view text, std::size_t subjectEnd, std::size_t start, uint32_t options) {
        return pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), subjectEnd, start,
                           options, m_data, m_context);
    }
    const PCRE2_SIZE* ovector() const { return pcre2_get_ovector_pointer(m_data); }
    MatchRange range() const { return {ovector()[0], ovector()[1]}; }

private:
    const pcre2_code* m_code;
    pcre2_match_data* m_data;
    pcre2_match_context* m_context;
    pcre2_jit_stack* m_jitStack = nullptr;
};

// Calls `found` for each match starting in [from, to) of the text, left to right; `found`
// answers false to stop. A zero-width match is followed by a search that may not be empty at
// the same place, then by one a character further on, so the loop always advances.
SearchOutcome eachMatch(std::string_view text, std::size_t from, std::size_t to, Search& search,
                        const std::function<bool(const Search&)>& found) {
    if (from > text.size()) {
        return SearchOutcome::Complete;
    }
    // A bounded search reads to the end of the line holding its bound, not to the end of a
    // long note, so a failing search of the visible lines stays as short as they are.
    std::size_t subjectEnd = text.size();
    if (to < text.size()) {
        const std::size_t lineEnd = text.find('\n', to);
        subjectEnd = lineEnd == std::string_view::npos ? text.size() : lineEnd;
    }
    std::size_t pos = from;
    uint32_t options = 0;
    while (pos <= subjectEnd) {
        const int rc = search.match(text, subjectEnd, pos, options);
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (options == 0 || pos >= subjectEnd) {
                return SearchOutcome::Complete;
            }
            pos = nextCharacter(text, pos);
            options = 0;
            continue;
        }
        if (rc < 0) {
            return tooComplex(rc) ? SearchOutcome::TooComplex : SearchOutcome::Complete;
        }
        const MatchRange m = search.range();
        if (to != std::string_view::npos && m.start >= to) {
            return SearchOutcome::Complete;
        }
        if (!found(search)) {
            return SearchOutcome::Complete;
        }
        options = m.start == m.end ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
        pos = m.end;
    }
    return SearchOutcome::Complete;
}

std::string_view group(std::string_view text, const PCRE2_SIZE* ovector, int count, long n) {
    if (n < 0 || n >= count || ovector[2 * n] == PCRE2_UNSET) {
        return {};
    }
    return text.substr(ovector[2 * n], ovector[2 * n + 1] - ovector[2 * n]);
}

// Appends the replacement of one match, its $ and \ forms read as the header says.
void expand(const pcre2_code* code, std::string_view text, const Search& search,
            std::string_view replacement, std::string& out) {
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    const int count = static_cast<int>(groups) + 1;
    const PCRE2_SIZE* ov = search.ovector();
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        const char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
        if (c == '\\' && (next == 'n' || next == 't' || next == '\\')) {
            out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
            ++i;
        } else if (c == '$' && next == '$') {
            out += '$';
            ++i;
        } else if (c == '$' && next == '&') {
            out += group(text, ov, count, 0);
            ++i;
        } else if (c == '$' && isDigit(next)) {
            // Two digits when that names a group, as "$12" does with twelve groups.
            long n = next - '0';
            std::size_t used = 1;
            if (i + 2 < replacement.size() && isDigit(replacement[i + 2]) &&
                n * 10 + (replacement[i + 2] - '0') < count) {
                n = n * 10 + (replacement[i + 2] - '0');
                used = 2;
            }
            if (n >= count) {
                out += c;  // no such group: "$9" stays as written
                continue;
            }
            out += group(text, ov, count, n);
            i += used;
        } else if (c == '$' && next == '{') {
            const std::size_t close = replacement.find('}', i + 2);
            if (close == std::string_view::npos) {
                out += c;
                continue;
            }
            const std::string name(replacement.substr(i + 2, close - i - 2));
            int n = -1;
            if (!name.empty() && std::all_of(name.begin(), name.end(), isDigit) &&
                name.size() < 6) {
                n = std::stoi(name);
            } else if (!name.empty()) {
                n = pcre2_substring_number_from_name(code,
                                                     reinterpret_cast<PCRE2_SPTR>(name.c_str()));
            }
            if (n < 0 || n >= count) {
                out += replacement.substr(i, close - i + 1);  // no such group: kept as written
            } else {
                out += group(text, ov, count, n);
            }
            i = close;
        } else {
            out += c;
        }
    }
}

}  // namespace

std::variant<TextMatcher, PatternError> TextMatcher::compile(std::string_view pattern,
                                                             FindOptions options) {
    if (pattern.empty()) {
        return TextMatcher(nullptr, options.regex);
    }
    const uint32_t flags = kCompileOptions | (options.matchCase ? 0u : PCRE2_CASELESS);
    std::string body = options.regex ? std::string(pattern) : escaped(pattern);
    // The writer's expression is compiled alone first: inside the whole-word wrapper a stray
    // ")" could close the wrapper's group and compile into something else.
    Compiled alone = compileRaw(body, flags);
    if (alone.code == nullptr) {
        return alone.error;
    }
    if (options.wholeWord) {
        pcre2_code_free(alone.code);
        alone = compileRaw(wordEdge() + "(?:" + body + ")" + wordEdge(), flags);
        if (alone.code == nullptr) {
            return alone.error;
        }
    }
    // Without JIT (not built for this machine) the interpreter does the same work, slower.
    pcre2_jit_compile(alone.code, PCRE2_JIT_COMPLETE);
    auto compiled = std::make_shared<CompiledPattern>();
    compiled->code = alone.code;
    return TextMatcher(std::move(compiled), options.regex);
}

MatchList TextMatcher::findAll(std::string_view text, std::size_t from, std::size_t to,
                               std::size_t limit) const {
    MatchList list;
    if (!m_pattern || limit == 0) {
        return list;
    }
    Search search(m_pattern->code);
    list.outcome = eachMatch(text, from, to, search, [&](const Search& s) {
        list.matches.push_back(s.range());
        return list.matches.size() < limit;
    });
    return list;
}

NextMatch TextMatcher::findNext(std::string_view text, MatchRange current) const {
    NextMatch next;
    if (!m_pattern) {
        return next;
    }
    Search search(m_pattern->code);
    const auto first = [&](std::size_t start) {
        return eachMatch(text, start, std::string_view::npos, search, [&](const Search& s) {
            if (s.range() == current && current.start == current.end) {
                return true;  // the empty match the caret is on already
            }
            next.match = s.range();
            return false;
        });
    };
    next.outcome = first(std::min(current.end, text.size()));
    if (!next.match && next.outcome == SearchOutcome::Complete) {
        next.outcome = first(0);
        next.wrapped = next.match.has_value();
    }
    return next;
}

NextMatch TextMatcher::findPrevious(std::string_view text, MatchRange current) const {
    NextMatch previous;
    if (!m_pattern) {
        return previous;
    }
    Search search(m_pattern->code);
    const auto last = [&](std::size_t before) {
        return eachMatch(text, 0, std::string_view::npos, search, [&](const Search& s) {
            const MatchRange m = s.range();
            if (m.end > before) {
                return false;
            }
            if (m != current) {
                previous.match = m;
            }
            return true;
        });
    };
    previous.outcome = last(std::min(current.start, text.size()));
    if (!previous.match && previous.outcome == SearchOutcome::Complete) {
        previous.outcome = last(text.size());
        previous.wrapped = previous.match.has_value();
    }
    return previous;
}

std::optional<MatchRange> TextMatcher::matchAt(std::string_view text, MatchRange range) const {
    if (!m_pattern || range.start > range.end || range.end > text.size()) {
        return std::nullopt;
    }
    Search search(m_pattern->code);
    if (search.match(text, text.size(), range.start, PCRE2_ANCHORED) < 0 ||
        search.range() != range) {
        return std::nullopt;
    }
    return range;
}

std::optional<std::string> TextMatcher::replacementFor(std::string_view text, MatchRange range,
                                                       std::string_view replacement) const {
    if (!matchAt(text, range)) {
        return std::nullopt;
    }
    if (!m_regex) {
        return std::string(replacement);
    }
    Search search(m_pattern->code);
    search.match(text, text.size(), range.start, PCRE2_ANCHORED);
    std::string out;
    expand(m_pattern->code, text, search, replacement, out);
    return out;
}

ReplaceAllChange TextMatcher::replaceAll(std::string_view text,
                                         std::string_view replacement) const {
    ReplaceAllChange change;
    if (!m_pattern) {
        return change;
    }
    Search search(m_pattern->code);
    std::size_t copied = 0;  // bytes of the text up to here are in change.text
    change.outcome = eachMatch(text, 0, std::string_view::npos, search, [&](const Search& s) {
        const MatchRange m = s.range();
        if (change.count == 0) {
            change.start = m.start;
            copied = m.start;
        }
        change.text.append(text.substr(copied, m.start - copied));
        if (m_regex) {
            expand(m_pattern->code, text, s, replacement, change.text);
        } else {
            change.text.append(replacement);
        }
        copied = m.end;
        ++change.count;
        return true;
    });
    if (change.outcome == SearchOutcome::TooComplex) {
        return {0, 0, 0, {}, SearchOutcome::TooComplex};
    }
    change.end = change.count == 0 ? change.start : copied;
    return change;
}

}  // namespace nivra
