/*
 * Builds the preview by running the text through replacements in order: decode, turn line ends
 * into typed markers, rewrite the fenced stretches, then derive the second result from the first.
 * The stretches are collected once, before any rewriting, while each rewrite searches the text
 * left by the earlier ones.
 */
#include "reference_preview.h"

#include "text/text_tools.h"

namespace nivra::reference {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kMarker = "\\n\\n";
constexpr std::string_view kCodeLineEnd = "``````\\n\\n";

std::string rewriteStretch(const std::string& stretch) {
    std::string b = replaceMany(stretch, {{kMarker, "\r\n"}});
    ReplaceOptions once;
    once.count = 1;
    b = replaceMany(b, {{"\r\n", ""}}, once);
    // Counted once: wrapping adds backticks but no line breaks, so the line numbers stay valid.
    const int n = lineCount(b);
    for (int j = 1; j <= n; ++j) {
        const std::string line = lineAt(b, j);
        if (line.empty()) {
            continue;
        }
        const std::string wrapped = std::string(kFence) + line + std::string(kFence);
        b = replaceMany(b, {{line, wrapped}});
    }
    return replaceMany(b, {{"\r\n", kCodeLineEnd}});
}

}  // namespace

ReferencePreview buildReferencePreview(std::string_view editorText) {
    std::string p = percentDecode(editorText, true);
    p = replaceMany(p, {{"\n", "\r\n"}});
    p = replaceMany(p, {{"\r\n", kMarker}});

    // No event pump: nothing runs between the steps.
    const std::vector<std::string> stretches = collectBetween(p, kFence, kFence);
    for (const std::string& s : stretches) {
        // A stretch of nothing but markers has no code line to wrap and stays as it is.
        if (replaceMany(s, {{kMarker, ""}}).empty()) {
            continue;
        }
        const std::string b = rewriteStretch(s);
        const std::string fenced = std::string(kFence) + s + std::string(kFence);
        p = replaceMany(p, {{fenced, b}});
    }

    ReferencePreview result;
    ReplaceOptions exact;
    exact.caseSensitive = true;
    // Matching case leaves a backslash with a capital N alone. This must run before p is moved
    // from below.
    result.setMdArgument = replaceMany(p, {{"\\n", "\n"}}, exact);
    result.previewText = std::move(p);
    return result;
}

}  // namespace nivra::reference
