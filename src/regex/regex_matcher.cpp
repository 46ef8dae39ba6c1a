/*
 * Runs PCRE2 patterns over program text by converting pattern and subject to UTF-8 and turning
 * results back into program text on request. execute() comes first: it compiles the pattern,
 * searches the subject and keeps pattern, subject and matches as the state the other methods read.
 * Matches are stored as byte spans into the UTF-8 subject, so positions handed out are first
 * mapped back to program-text offsets. After a failed compile the pattern text stays readable, but
 * the match queries answer with empty text or 0.
 */
#include "regex/regex_matcher.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Has to come before pcre2.h, which uses it to map the generic pcre2_ names to the 8-bit library
// that UTF-8 subjects need.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "diag/log.h"
#include "text/conversions.h"
#include "text/text_search.h"

namespace nivra {

// Owns the compiled code; a copy would free it twice, so copying is deleted. pcre2_code_free
// accepts null.
struct RegexPattern {
    RegexPattern() = default;
    RegexPattern(const RegexPattern&) = delete;
    RegexPattern& operator=(const RegexPattern&) = delete;
    ~RegexPattern() { pcre2_code_free(code); }

    std::string text;            // program text, after the placeholder rule
    pcre2_code* code = nullptr;  // null when the pattern does not compile
};

namespace {

// Half-open range. An unset span (group took no part) differs from a set span with start equal to
// end (matched the empty text), though both read as empty text.
struct Span {
    std::size_t start = PCRE2_UNSET;  // byte offsets into the UTF-8 subject
    std::size_t end = PCRE2_UNSET;
    bool isSet() const { return start != PCRE2_UNSET; }
};

// groups has one entry for each group of the pattern, unset ones included, so a group number up to
// groupCount can be used as an index without a further check.
struct Match {
    Span whole;
    std::vector<Span> groups;  // group 1 first
};

// "#引号" in program text.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

// Needs pos < text.size(). A lead byte 0xE4 gives 3; the minimum keeps a character cut off at the
// end from reaching past the text.
std::size_t utf8CharLength(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(length, text.size() - pos);
}

pcre2_code* compile(std::string_view utf8, bool caseSensitive, bool multiline) {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) {
        return nullptr;
    }
    // Only LF ends a line, so CR is an ordinary character: on "ab\r\n", .* takes "ab\r", and b$
    // finds nothing even with multiline.
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    // ALT_BSUX: \uXXXX and \xXX as in ECMAScript; ALLOW_EMPTY_CLASS: [] and [^];
    // DOLLAR_ENDONLY: $ without multiline only at the very end; MATCH_UNSET_BACKREF: a
    // reference to a group that took no part matches the empty text.
    std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                            PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF |
                            PCRE2_NEVER_BACKSLASH_C;
    if (!caseSensitive) {
        options |= PCRE2_CASELESS;
    }
    if (multiline) {
        options |= PCRE2_MULTILINE;
    }
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(),
                                     options, &error, &errorOffset, context);
    pcre2_compile_context_free(context);
    if (code == nullptr && diag::debugEnabled()) {
        PCRE2_UCHAR message[256];
        // A negative result, such as a message too long for the buffer, leaves the log line with
        // the offset alone. That offset counts bytes of the UTF-8 pattern, not of the program
        // text.
        if (pcre2_get_error_message(error, message, sizeof message) < 0) {
            message[0] = 0;
        }
        diag::debug("regex: pattern not compiled at offset " + std::to_string(errorOffset) + ": " +
                    reinterpret_cast<const char*>(message));
    }
    return code;
}

}  // namespace

// Keeps the subject together with its spans; views returned by text() are valid only while this
// object lives.
struct RegexMatches {
    std::string subject;  // UTF-8; the spans point into it
    std::size_t groupCount = 0;
    std::vector<Match> list;

    std::string_view text(const Span& span) const {
        return span.isSet() ? std::string_view(subject).substr(span.start, span.end - span.start)
                            : std::string_view();
    }
};

namespace {

// Left to right, as a script engine collects matches: after an empty match the next
// search starts one character further on. A search that hits a limit (or fails in any
// other way) ends with no match at all.
std::shared_ptr<RegexMatches> search(const pcre2_code* code, std::string subject, bool global) {
    auto matches = std::make_shared<RegexMatches>();
    matches->subject = std::move(subject);
    std::uint32_t groupCount = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
    matches->groupCount = groupCount;

    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    if (context == nullptr || data == nullptr) {
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
        return matches;
    }
    // Patterns that backtrack heavily stop with an error code instead of running on.
    pcre2_set_match_limit(context, kRegexMatchLimit);
    pcre2_set_depth_limit(context, kRegexDepthLimit);
    pcre2_set_heap_limit(context, kRegexHeapLimitKiB);

    const std::string& text = matches->subject;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::size_t start = 0;
    std::uint32_t flags = 0;  // the first call checks the whole subject for valid UTF-8
    // The end itself is a valid start, so $ matches "ab" at 2 and an empty subject is still
    // searched once.
    while (start <= text.size()) {
        const int rc = pcre2_match(code, bytes, text.size(), start, flags, data, context);
        // Later starts are match ends or one whole character on, so the validity check need not be
        // repeated for each match.
        flags = PCRE2_NO_UTF_CHECK;
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        // Matches already found are dropped too, so callers never see a partial list.
        if (rc <= 0) {
            matches->list.clear();
            break;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        Match match;
        // \K inside a lookahead can put the start after the end; the span then becomes empty at
        // its start, which keeps end - start from wrapping.
        match.whole = {ovector[0], std::max(ovector[0], ovector[1])};
        match.groups.resize(groupCount);
        // rc is one more than the highest group that took part. (a)|(b) on "a" gives rc 2, so
        // group 2 stays unset; on "b" rc is 3 and group 1 is marked PCRE2_UNSET.
        for (std::uint32_t g = 1; g <= groupCount && static_cast<int>(g) < rc; ++g) {
            if (ovector[2 * g] != PCRE2_UNSET) {
                match.groups[g - 1] = {ovector[2 * g],
                                       std::max(ovector[2 * g], ovector[2 * g + 1])};
            }
        }
        matches->list.push_back(std::move(match));
        if (!global) {
            break;
        }
        // x* on "axb" gives empty at 0, "x" at 1, empty at 2 and empty at 3, where the search
        // ends. Without the extra step an empty match would repeat forever.
        const Span& whole = matches->list.back().whole;
        if (whole.end > whole.start) {
            start = whole.end;
        } else if (whole.end < text.size()) {
            start = whole.end + utf8CharLength(text, whole.end);
        } else {
            break;
        }
    }
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    return matches;
}

}  // namespace

RegexMatcher::RegexMatcher() = default;

// Returns whether the pattern compiled, not whether anything matched. Earlier results are cleared
// first, so a failed call leaves none behind.
bool RegexMatcher::execute(std::string_view pattern, std::string_view subject, bool caseSensitive,
                           bool multiline, bool global, bool quotePlaceholder) {
    m_pattern.reset();
    m_matches.reset();

    auto compiled = std::make_shared<RegexPattern>();
    std::size_t copied = 0;
    // Each placeholder becomes one double quote. With quotePlaceholder false the loop never runs,
    // and the append after it takes the whole pattern.
    for (std::size_t found; quotePlaceholder && (found = pattern.find(kQuotePlaceholder, copied)) !=
                                                    std::string_view::npos;
         copied = found + kQuotePlaceholder.size()) {
        compiled->text.append(pattern.substr(copied, found - copied));
        compiled->text += '"';
    }
    compiled->text.append(pattern.substr(copied));
    compiled->code = compile(gbkToUtf8(compiled->text), caseSensitive, multiline);
    m_pattern = compiled;
    m_subject = std::string(subject);
    if (compiled->code == nullptr) {
        return false;
    }
    m_matches = search(compiled->code, gbkToUtf8(m_subject), global);
    return true;
}

std::string RegexMatcher::pattern() const {
    return m_pattern ? m_pattern->text : "";
}

// Empty when there is no search result, but the unchanged subject when the search found nothing.
// $1 to $9 insert groups: with two groups matching "ab", "$2$1$3" gives "ba$3", since a number
// above groupCount stays literal. $10 reads as $1 followed by 0.
std::string RegexMatcher::replace(std::string_view replacement) const {
    if (!m_matches) {
        return "";
    }
    const std::string with = gbkToUtf8(replacement);
    const std::string& subject = m_matches->subject;
    std::string out;
    std::size_t copied = 0;
    for (const Match& match : m_matches->list) {
        out.append(subject, copied, match.whole.start - copied);
        for (std::size_t i = 0; i < with.size(); ++i) {
            const std::size_t group =
                i + 1 < with.size() && with[i] == '$' && with[i + 1] >= '1' && with[i + 1] <= '9'
                    ? static_cast<std::size_t>(with[i + 1] - '0')
                    : 0;
            if (group != 0 && group <= m_matches->groupCount) {
                out += m_matches->text(match.groups[group - 1]);
                ++i;
            } else {
                out += with[i];
            }
        }
        copied = match.whole.end;
    }
    out.append(subject, copied);
    return utf8ToGbk(out);
}

int RegexMatcher::matchCount() const {
    return m_matches ? static_cast<int>(m_matches->list.size()) : 0;
}

namespace {

// Byte offset in the program-text subject of a byte offset in its UTF-8 form.
std::size_t programTextOffset(const RegexMatches& matches, std::size_t utf8Offset) {
    // Converts the text before the offset and measures it: after one Chinese character, UTF-8
    // offset 3 becomes 2.
    const std::string_view prefix = std::string_view(matches.subject).substr(0, utf8Offset);
    return utf8ToGbk(prefix).size();
}

// The text searched for in the subject from the start of the match, as positions are given.
void storePosition(const std::string& subject, std::string_view text, std::size_t from,
                   std::size_t* position) {
    // The caller's value stays untouched when the text is not found.
    if (position == nullptr) {
        return;
    }
    const std::size_t found = text.empty() ? from : findText(subject, text, from);
    if (found != std::string::npos) {
        *position = found;
    }
}

}  // namespace

// n counts from 1; out of range gives empty text and leaves position alone.
std::string RegexMatcher::matchText(int n, std::size_t* position) const {
    if (!m_matches || n < 1 || static_cast<std::size_t>(n) > m_matches->list.size()) {
        return "";
    }
    const Match& match = m_matches->list[static_cast<std::size_t>(n - 1)];
    std::string text = utf8ToGbk(m_matches->text(match.whole));
    storePosition(m_subject, text, programTextOffset(*m_matches, match.whole.start), position);
    return text;
}

std::string RegexMatcher::subMatchText(int n, int g, std::size_t* position) const {
    if (!m_matches || n < 1 || static_cast<std::size_t>(n) > m_matches->list.size() || g < 1 ||
        static_cast<std::size_t>(g) > m_matches->groupCount) {
        return "";
    }
    const Match& match = m_matches->list[static_cast<std::size_t>(n - 1)];
    std::string text = utf8ToGbk(m_matches->text(match.groups[static_cast<std::size_t>(g - 1)]));
    // The search starts at the whole match, not at the group's own span: ab(a) on "aba" reports 0,
    // although the group matched at 2. An unset or empty group reports the start of the match.
    storePosition(m_subject, text, programTextOffset(*m_matches, match.whole.start), position);
    return text;
}

// Gives 0 without a match, even if the pattern has groups.
int RegexMatcher::subMatchCount() const {
    return m_matches && !m_matches->list.empty() ? static_cast<int>(m_matches->groupCount) : 0;
}

}  // namespace nivra
