#pragma once

// Test texts with their matches marked: "«" and "»" around each match ("«»" for one of zero
// width). The markers are taken out to give the searched text and the expected ranges.

#include <string>
#include <string_view>
#include <vector>

#include "find/text_matcher.h"

namespace nivra::test {

struct MarkedText {
    std::string text;
    std::vector<MatchRange> ranges;
};

inline MarkedText unmark(std::string_view marked) {
    static constexpr std::string_view kOpen = "\xC2\xAB";   // «
    static constexpr std::string_view kClose = "\xC2\xBB";  // »
    MarkedText out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < marked.size();) {
        if (marked.substr(i, kOpen.size()) == kOpen) {
            start = out.text.size();
            i += kOpen.size();
        } else if (marked.substr(i, kClose.size()) == kClose) {
            out.ranges.push_back({start, out.text.size()});
            i += kClose.size();
        } else {
            out.text += marked[i++];
        }
    }
    return out;
}

inline TextMatcher compiled(std::string_view pattern, FindOptions options) {
    auto result = TextMatcher::compile(pattern, options);
    if (auto* error = std::get_if<PatternError>(&result)) {
        throw std::runtime_error("pattern refused: " + error->message);
    }
    return std::get<TextMatcher>(std::move(result));
}

}  // namespace nivra::test
