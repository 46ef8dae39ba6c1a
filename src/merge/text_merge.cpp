#include "merge/text_merge.h"

#include <git2.h>

#include <optional>

namespace nivra {

namespace {

git_merge_file_input input(std::string_view text) {
    git_merge_file_input file = GIT_MERGE_FILE_INPUT_INIT;
    file.ptr = text.data();
    file.size = text.size();
    file.path = "note.md";
    file.mode = 0100644;
    return file;
}

// libgit2's global state, set up once for the program's life (its init counts calls and is
// safe from any thread).
void ensureLibgit2() {
    static const int initialised = git_libgit2_init();
    (void)initialised;
}

// libgit2 calls a text with a NUL byte binary and then gives no merged text at all, and it has
// no option to treat such a text as text. So NUL is spelled as two bytes that are neither NUL
// nor a line end before the merge, and spelled back after: the merge works on whole lines, so
// every pair reaches the result whole.
constexpr char kEscape = '\x01';
constexpr char kEscapedNul = '0';
constexpr char kEscapedEscape = '1';

std::string escapeNul(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\0') {
            escaped += {kEscape, kEscapedNul};
        } else if (c == kEscape) {
            escaped += {kEscape, kEscapedEscape};
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// std::nullopt when the text holds a pair no escaped input could have given.
std::optional<std::string> unescapeNul(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscape) {
            plain += text[i];
            continue;
        }
        if (i + 1 == text.size()) {
            return std::nullopt;
        }
        const char next = text[++i];
        if (next == kEscapedNul) {
            plain += '\0';
        } else if (next == kEscapedEscape) {
            plain += kEscape;
        } else {
            return std::nullopt;
        }
    }
    return plain;
}

bool holdsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

TextMerge mergeWithLibgit2(std::string_view base, std::string_view ours, std::string_view theirs) {
    ensureLibgit2();
    const git_merge_file_input ancestor = input(base);
    const git_merge_file_input mine = input(ours);
    const git_merge_file_input service = input(theirs);
    git_merge_file_options options = GIT_MERGE_FILE_OPTIONS_INIT;
    options.ancestor_label = "base";
    options.our_label = "本机";
    options.their_label = "服务器";
    options.favor = GIT_MERGE_FILE_FAVOR_NORMAL;
    options.flags = GIT_MERGE_FILE_STYLE_MERGE;
    git_merge_file_result result{};
    if (git_merge_file(&result, &ancestor, &mine, &service, &options) != 0) {
        return {false, {}, true};
    }
    // No text at all (even an empty merge comes with a buffer) means libgit2 took the texts for
    // binary and merged nothing: a failure, never an empty note.
    TextMerge merged{result.automergeable != 0, {}, result.ptr == nullptr};
    if (result.ptr != nullptr) {
        merged.text.assign(result.ptr, result.len);
    } else {
        merged.clean = false;
    }
    git_merge_file_result_free(&result);
    return merged;
}

}  // namespace

TextMerge mergeTexts(std::string_view base, std::string_view ours, std::string_view theirs) {
    if (!holdsNul(base) && !holdsNul(ours) && !holdsNul(theirs)) {
        return mergeWithLibgit2(base, ours, theirs);
    }
    TextMerge merged = mergeWithLibgit2(escapeNul(base), escapeNul(ours), escapeNul(theirs));
    if (merged.failed) {
        return merged;
    }
    std::optional<std::string> plain = unescapeNul(merged.text);
    if (!plain) {
        return {false, {}, true};
    }
    merged.text = std::move(*plain);
    return merged;
}

}  // namespace nivra
