#pragma once

// Three-way merge of two versions of a text that both grew from one base, line by line (the
// file merge of libgit2, a maintained implementation of diff3).

#include <string>
#include <string_view>

namespace nivra {

struct TextMerge {
    // false: both sides changed the same lines; `text` then holds both, between conflict
    // markers ("<<<<<<< 本机", "=======", ">>>>>>> 服务器").
    bool clean = false;
    std::string text;
    // The merge could not run or gave no text; `text` is empty and must not replace a note.
    bool failed = false;
};

// Texts are UTF-8 (any bytes go through unchanged, NUL included). `ours` is the writer's,
// `theirs` the service's.
TextMerge mergeTexts(std::string_view base, std::string_view ours, std::string_view theirs);

}  // namespace nivra
