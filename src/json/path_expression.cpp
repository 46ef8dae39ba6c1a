/*
 * Reads a joined path in one pass from left to right and gives back its start and its steps in the
 * order written. A cursor class takes names and bracketed numbers out of the text, and the parsing
 * loop picks the kind of step from the next character. The first piece that does not fit ends the
 * parse with an empty optional, so a caller gets no partial result.
 */
#include "json/path_expression.h"

#include <charconv>
#include <cmath>

#include "json/script_values.h"

namespace nivra {

namespace {

// Keywords and the words the script language keeps for itself, separated by spaces.
constexpr std::string_view kReservedWords =
    "break case catch continue default delete do else finally for function if in instanceof "
    "new return switch this throw try typeof var void while with null true false class const "
    "debugger enum export extends import super";

// Compares whole words, so "in" matches its own entry while "ins", which only begins "instanceof",
// does not. The last word has no space after it, so the end of the list closes it.
bool isReserved(std::string_view word) {
    std::size_t pos = 0;
    while (pos <= kReservedWords.size()) {
        std::size_t end = kReservedWords.find(' ', pos);
        if (end == std::string_view::npos) {
            end = kReservedWords.size();
        }
        if (kReservedWords.substr(pos, end - pos) == word) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

// Bytes from 0x80 up count as letters, so a non-ASCII UTF-8 name passes whole without being
// decoded. The cast is needed because a plain char may be signed.
bool isIdentifierStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || byte >= 0x80;
}

bool isIdentifierPart(char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// Holds a view, so the text must outlive the reader. peek gives '\0' at the end, which a zero byte
// in the text would also give; atEnd tells them apart. advance does no bounds check and is called
// only after peek has matched a character.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    void skipSpace() {
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r' ||
                m_text[m_pos] == '\n' || m_text[m_pos] == '\v' || m_text[m_pos] == '\f')) {
            ++m_pos;
        }
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    void advance() { ++m_pos; }

    std::optional<std::string> identifier() {
        skipSpace();
        if (atEnd() || !isIdentifierStart(peek())) {
            return std::nullopt;
        }
        const std::size_t start = m_pos;
        while (!atEnd() && isIdentifierPart(peek())) {
            ++m_pos;
        }
        return std::string(m_text.substr(start, m_pos - start));
    }

    // "[" number "]", the opening bracket already read.
    std::optional<double> bracketNumber() {
        skipSpace();
        const std::size_t start = m_pos;
        if (peek() == '-') {
            ++m_pos;
        }
        const std::size_t digitsStart = m_pos;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            ++m_pos;
        }
        // "[]" and "[-]" stop here. Only digits are read, so "[1.5]" fails later, when '.' stands
        // where ']' is expected.
        if (m_pos == digitsStart) {
            return std::nullopt;
        }
        double value = 0;
        const std::string_view number = m_text.substr(start, m_pos - start);
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
        if (parsed.ec != std::errc() && parsed.ec != std::errc::result_out_of_range) {
            return std::nullopt;
        }
        // from_chars leaves value untouched when out of range, so infinity with the right sign is
        // put in by hand.
        if (parsed.ec == std::errc::result_out_of_range) {
            value = number.front() == '-' ? -HUGE_VAL : HUGE_VAL;
        }
        skipSpace();
        if (peek() != ']') {
            return std::nullopt;
        }
        ++m_pos;
        return value;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// "[3]" gives key "3" and element 3; "[-1]" and "[4294967295]" give a key alone. The upper bound
// also keeps the cast within 32 bits.
PathStep indexStep(double number) {
    PathStep step;
    step.isIndex = true;
    step.key = scriptNumberText(number);
    if (number >= 0 && number < 4294967295.0 && std::floor(number) == number) {
        step.element = static_cast<std::uint32_t>(number);
    }
    return step;
}

}  // namespace

// "da.items[3]" gives name "da", a step "items" and an index step 3. A bracket is a literal only
// at the very start: "[0][1]" is literal 0 followed by index step 1.
std::optional<PathExpression> parsePathExpression(std::string_view text) {
    Reader reader(text);
    PathExpression expression;
    reader.skipSpace();
    if (reader.peek() == '[') {
        reader.advance();
        const auto number = reader.bracketNumber();
        if (!number) {
            return std::nullopt;
        }
        expression.start = PathExpression::Start::ArrayLiteral;
        expression.literal = *number;
    } else {
        auto name = reader.identifier();
        if (!name) {
            return std::nullopt;
        }
        if (isReserved(*name) && *name != "null" && *name != "true" && *name != "false" &&
            *name != "this") {
            return std::nullopt;
        }
        expression.name = std::move(*name);
    }
    for (;;) {
        reader.skipSpace();
        if (reader.atEnd()) {
            return expression;
        }
        if (reader.peek() == '.') {
            reader.advance();
            auto name = reader.identifier();
            if (!name || isReserved(*name)) {
                return std::nullopt;
            }
            PathStep step;
            step.key = std::move(*name);
            expression.steps.push_back(std::move(step));
        } else if (reader.peek() == '[') {
            reader.advance();
            const auto number = reader.bracketNumber();
            if (!number) {
                return std::nullopt;
            }
            expression.steps.push_back(indexStep(*number));
        } else {
            return std::nullopt;
        }
    }
}

}  // namespace nivra
