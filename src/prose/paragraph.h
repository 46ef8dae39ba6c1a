#pragma once

// The paragraph a line belongs to, as focus mode dims around it: the run of non-blank lines
// holding it, or the blank line alone. Asked of the editor's lines through a callback, so the
// editor's text is never copied for it.

#include <functional>

namespace nivra {

struct LineSpan {
    int first = 0;
    int last = 0;  // inclusive

    bool operator==(const LineSpan&) const = default;
};

// `line` is clamped to 0 .. lineCount - 1; `blank(n)` says whether line n holds only spaces
// and tabs (or nothing).
LineSpan paragraphAround(int line, int lineCount, const std::function<bool(int)>& blank);

}  // namespace nivra
