#include "merge/text_merge.h"

#include <git2.h>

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

}  // namespace

TextMerge mergeTexts(std::string_view base, std::string_view ours, std::string_view theirs) {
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
    TextMerge merged{result.automergeable != 0,
                     result.ptr != nullptr ? std::string(result.ptr, result.len) : std::string(),
                     false};
    git_merge_file_result_free(&result);
    return merged;
}

}  // namespace nivra
