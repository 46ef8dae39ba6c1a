// The draft journal's cost on the UI thread: what a keystroke in a 1 MiB note pays to hand
// its draft over (building the draft from the editor's text, record()), while the journal's
// own thread writes drafts to disk alongside. The goal is well under 2 ms a keystroke.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "drafts/draft_journal.h"

namespace {

std::string megabyteNote() {
    std::string text;
    const std::string line = "一段中文和 some ASCII, 😀 and a [link](https://example.com)\n";
    while (text.size() < (1u << 20)) {
        text += line;
    }
    return text;
}

void BM_HandOffOneMegabyteDraft(benchmark::State& state) {
    char pattern[] = "/tmp/nivra-journal-bench-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        nivra::DraftJournal journal(root, {});
        journal.useAccount("bench");
        std::string editorText = megabyteNote();
        std::size_t keystroke = 0;
        for (auto _ : state) {
            // A keystroke changes the text; the UI thread copies it into the draft.
            ++keystroke;
            editorText[keystroke % 64] = static_cast<char>('a' + keystroke % 26);
            journal.record(nivra::Draft{"10101", "101", "标题", editorText, "7", 0});
        }
        journal.flush();
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_HandOffOneMegabyteDraft)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
