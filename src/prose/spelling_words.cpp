#include "prose/spelling_words.h"

#include <algorithm>
#include <cctype>

namespace nivra {
namespace {

constexpr char32_t kInvalid = 0xFFFD;

// The code point at `at` and its length in bytes (1 for an invalid byte).
char32_t decodeAt(std::string_view s, std::size_t at, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[at]);
    length = 1;
    if (b0 < 0x80) {
        return b0;
    }
    std::size_t need = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3;
        c = b0 & 0x07;
    } else {
        return kInvalid;
    }
    if (at + need >= s.size()) {
        return kInvalid;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        if ((b & 0xC0) != 0x80) {
            return kInvalid;
        }
        c = (c << 6) | (b & 0x3F);
    }
    length = need + 1;
    return c;
}

bool isLetter(char32_t c) {
    // ASCII and the Latin letters with accents English borrows (café, naïve); × and ÷ are not.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

bool isUpper(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

bool isApostrophe(char32_t c) {
    return c == '\'' || c == 0x2019;
}

bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0 || c == 0x3000;
}

// Chinese, Japanese and Korean script and the full-width punctuation around it: these end a
// token, as a space does in English.
bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// A fence opening or closing a code block: up to three spaces, then three or more ` or ~.
FenceState fenceOf(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') {
        ++i;
    }
    if (i >= line.size() || (line[i] != '`' && line[i] != '~')) {
        return {};
    }
    const char c = line[i];
    const std::size_t start = i;
    while (i < line.size() && line[i] == c) {
        ++i;
    }
    const std::size_t length = i - start;
    if (length < 3) {
        return {};
    }
    // A backtick fence's info string holds no backtick (else it is a code span).
    if (c == '`' && line.find('`', i) != std::string_view::npos) {
        return {};
    }
    return {c, length};
}

bool closesFence(std::string_view line, FenceState open) {
    const FenceState fence = fenceOf(line);
    if (fence.fenceChar != open.fenceChar || fence.fenceLength < open.fenceLength) {
        return false;
    }
    const std::size_t end = line.find_first_not_of(' ');
    const std::size_t rest = line.find_first_not_of(open.fenceChar, end);
    return rest == std::string_view::npos ||
           line.find_first_not_of(" \t", rest) == std::string_view::npos;
}

// Marks the bytes spelling must leave alone.
class Mask {
public:
    explicit Mask(std::size_t size) : m_skip(size, false) {}
    void set(std::size_t from, std::size_t to) {
        to = std::min(to, m_skip.size());
        for (std::size_t i = from; i < to; ++i) {
            m_skip[i] = true;
        }
    }
    bool skipped(std::size_t at) const { return m_skip[at]; }

private:
    std::vector<bool> m_skip;
};

void maskCodeSpans(std::string_view line, Mask& mask) {
    std::size_t i = 0;
    while ((i = line.find('`', i)) != std::string_view::npos) {
        const std::size_t runEnd = line.find_first_not_of('`', i);
        const std::size_t run = (runEnd == std::string_view::npos ? line.size() : runEnd) - i;
        // The span closes at the next run of exactly as many backticks.
        std::size_t j = i + run;
        std::size_t close = std::string_view::npos;
        while ((j = line.find('`', j)) != std::string_view::npos) {
            const std::size_t e = line.find_first_not_of('`', j);
            const std::size_t n = (e == std::string_view::npos ? line.size() : e) - j;
            if (n == run) {
                close = j + n;
                break;
            }
            j += n;
        }
        if (close == std::string_view::npos) {
            i += run;  // no closing run: the backticks are literal
            continue;
        }
        mask.set(i, close);
        i = close;
    }
}

// Link targets: "](target)", "][label]", "<address>", a reference definition's target, and
// HTML tags and entities.
void maskLinks(std::string_view line, Mask& mask) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && first <= 3 && line[first] == '[') {
        const std::size_t close = line.find("]:", first);
        if (close != std::string_view::npos) {
            mask.set(close + 2, line.size());
        }
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (mask.skipped(i)) {
            continue;
        }
        if (line[i] == ']' && i + 1 < line.size() && (line[i + 1] == '(' || line[i + 1] == '[')) {
            const char open = line[i + 1];
            const char close = open == '(' ? ')' : ']';
            int depth = 0;
            std::size_t j = i + 1;
            for (; j < line.size(); ++j) {
                if (line[j] == open) {
                    ++depth;
                } else if (line[j] == close && --depth == 0) {
                    break;
                }
            }
            mask.set(i + 1, j + 1);
            i = j;
        } else if (line[i] == '<') {
            const std::size_t close = line.find('>', i);
            if (close != std::string_view::npos &&
                line.substr(i, close - i).find_first_of(" \t") == std::string_view::npos) {
                mask.set(i, close + 1);
                i = close;
            } else if (close != std::string_view::npos && i + 1 < line.size() &&
                       ((line[i + 1] >= 'a' && line[i + 1] <= 'z') || line[i + 1] == '/' ||
                        line[i + 1] == '!')) {
                mask.set(i, close + 1);  // a tag with attributes: <img src="..." alt="...">
                i = close;
            }
        } else if (line[i] == '&') {
            std::size_t j = i + 1;
            while (j < line.size() && j - i <= 32 &&
                   (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '#')) {
                ++j;
            }
            if (j < line.size() && line[j] == ';' && j > i + 1) {
                mask.set(i, j + 1);
            }
        }
    }
}

// Tokens (runs of neither space nor CJK, outside what is masked) that are no prose: web addresses,
// e-mail addresses, paths, file and domain names, identifiers.
void maskTechnicalTokens(std::string_view line, Mask& mask) {
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t length = 1;
        const char32_t c = decodeAt(line, i, length);
        if (mask.skipped(i) || isSpace(c) || isCjk(c)) {
            i += length;
            continue;
        }
        // What is masked already (a link's target, a tag) ends a token too.
        const std::size_t start = i;
        while (i < line.size() && !mask.skipped(i)) {
            const char32_t d = decodeAt(line, i, length);
            if (isSpace(d) || isCjk(d)) {
                break;
            }
            i += length;
        }
        const std::string_view token = line.substr(start, i - start);
        bool technical = token.find("://") != std::string_view::npos || token.starts_with("www.") ||
                         token.find('_') != std::string_view::npos ||
                         token.find('/') != std::string_view::npos ||
                         token.find('\\') != std::string_view::npos;
        for (std::size_t k = 1; !technical && k + 1 < token.size(); ++k) {
            // a@b (e-mail) and a.b (file and domain names): a letter or digit each side.
            const auto alnum = [](char ch) {
                return std::isalnum(static_cast<unsigned char>(ch)) != 0;
            };
            technical =
                (token[k] == '@' || token[k] == '.') && alnum(token[k - 1]) && alnum(token[k + 1]);
        }
        if (technical) {
            mask.set(start, i);
        }
    }
}

}  // namespace

LineWords checkableWords(std::string_view line, FenceState before) {
    LineWords result;
    if (before.inFence()) {
        result.after = closesFence(line, before) ? FenceState{} : before;
        return result;
    }
    if (const FenceState fence = fenceOf(line); fence.inFence()) {
        result.after = fence;
        return result;
    }
    Mask mask(line.size());
    maskCodeSpans(line, mask);
    maskLinks(line, mask);
    maskTechnicalTokens(line, mask);

    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t length = 1;
        char32_t c = decodeAt(line, i, length);
        if (mask.skipped(i) || !isLetter(c)) {
            i += length;
            continue;
        }
        // A run of letters with apostrophes inside it (don't, writer’s).
        const std::size_t start = i;
        std::size_t end = i;
        bool upperInside = false;
        bool allUpper = true;
        std::size_t letters = 0;
        while (i < line.size() && !mask.skipped(i)) {
            c = decodeAt(line, i, length);
            if (isLetter(c)) {
                upperInside = upperInside || (letters > 0 && isUpper(c));
                allUpper = allUpper && isUpper(c);
                ++letters;
                i += length;
                end = i;
            } else if (isApostrophe(c) && letters > 0) {
                i += length;  // kept only when a letter follows
            } else {
                break;
            }
        }
        // A word touching a digit or an underscore is part of a name (h264, utf8, x_1).
        const auto touchesName = [&](std::size_t at) {
            return at < line.size() &&
                   (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == '_');
        };
        const bool glued = (start > 0 && touchesName(start - 1)) || touchesName(end);
        // Acronyms (HTTP) and names with capitals inside (iPhone, QScintilla) are no
        // dictionary words; one letter is always a word.
        if (!glued && letters >= 2 && !allUpper && !upperInside) {
            result.words.push_back({start, end - start});
        }
        i = std::max(i, end);
    }
    return result;
}

FenceState fenceStateAfter(std::string_view text, FenceState state) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (state.inFence()) {
            if (closesFence(line, state)) {
                state = {};
            }
        } else if (line.find_first_of("`~") != std::string_view::npos) {
            state = fenceOf(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return state;
}

}  // namespace nivra
