#pragma once

// The script expressions that document paths form once joined to the document's
// variable: a leading name (or a one-number array literal such as "[0]") followed by
// member steps ".name" and index steps "[n]". Text outside this form is an expression
// the document cannot evaluate.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

struct PathStep {
    // The member name, or for an index step the property key its number names ("3").
    std::string key;
    // Index steps whose number names an array element (a whole number below 2^32 - 1).
    std::optional<std::uint32_t> element;
    bool isIndex = false;
};

struct PathExpression {
    enum class Start { Name, ArrayLiteral };
    Start start = Start::Name;
    std::string name;    // Start::Name: the leading identifier (may be a literal: null, true...)
    double literal = 0;  // Start::ArrayLiteral: the number inside the brackets
    std::vector<PathStep> steps;
};

// UTF-8 in. White space may stand between tokens. A reserved word is no member name
// (".class" fails) and no leading name except null, true, false and this.
std::optional<PathExpression> parsePathExpression(std::string_view text);

}  // namespace nivra
