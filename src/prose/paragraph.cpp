/*
 * Grows a span outwards from one line, first up and then down, until a blank line or an end of the
 * text stops it.
 */
#include "prose/paragraph.h"

#include <algorithm>

namespace nivra {

LineSpan paragraphAround(int line, int lineCount, const std::function<bool(int)>& blank) {
    // Checked first: std::clamp needs an upper bound not below 0.
    if (lineCount <= 0) {
        return {};
    }
    line = std::clamp(line, 0, lineCount - 1);
    if (blank(line)) {
        return {line, line};
    }
    LineSpan span{line, line};
    while (span.first > 0 && !blank(span.first - 1)) {
        --span.first;
    }
    while (span.last + 1 < lineCount && !blank(span.last + 1)) {
        ++span.last;
    }
    return span;
}

}  // namespace nivra
