// Figures of the editor's find bar and outline: the total count of a 5 MiB note with 10,000
// matches (the count runs on a worker), the matches of one screen (searched on the UI thread
// at each key), replace all of those 10,000 matches (the change the editor applies as one
// step), and the outline's scan of a 100,000-字 note (on the UI thread when it opens).

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "find/outline.h"
#include "find/text_matcher.h"

namespace nivra {
namespace {

constexpr std::size_t kNoteBytes = 5u * 1024 * 1024;
constexpr std::size_t kMatches = 10'000;

// Lines of mixed Chinese and Latin prose; "旧名" placed at 10,000 evenly spread lines.
const std::string& fiveMebibyteNote() {
    static const std::string note = [] {
        const std::string line = "这是一段普通的文字，写作者在这里写下 some Latin words 和标点。\n";
        const std::size_t lines = kNoteBytes / line.size();
        std::string text;
        text.reserve(kNoteBytes + kMatches * 8);
        for (std::size_t i = 0; i < lines; ++i) {
            text += line;
            if (i % (lines / kMatches) == 0 && i / (lines / kMatches) < kMatches) {
                text.insert(text.size() - 1, "旧名");
            }
        }
        return text;
    }();
    return note;
}

TextMatcher compiled(std::string_view pattern, FindOptions options) {
    return std::get<TextMatcher>(TextMatcher::compile(pattern, options));
}

void BM_CountFiveMebibyteNote(benchmark::State& state) {
    const std::string& note = fiveMebibyteNote();
    const FindOptions options{
        .matchCase = false, .wholeWord = state.range(0) == 1, .regex = state.range(0) == 2};
    const TextMatcher m = compiled(state.range(0) == 2 ? "旧(名|字)" : "旧名", options);
    std::size_t found = 0;
    for (auto _ : state) {
        found = m.findAll(note).matches.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = static_cast<double>(found);
    state.counters["MiB"] = static_cast<double>(note.size()) / (1024.0 * 1024.0);
    state.SetLabel(state.range(0) == 0 ? "plain" : state.range(0) == 1 ? "whole word" : "regex");
}
BENCHMARK(BM_CountFiveMebibyteNote)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_VisibleScreenMatches(benchmark::State& state) {
    // One screen of 40 lines in the middle of the note: what a key in the find field searches
    // on the UI thread before the count comes.
    const std::string& note = fiveMebibyteNote();
    const TextMatcher m = compiled("旧名", {});
    const std::size_t from = note.find('\n', note.size() / 2) + 1;
    std::size_t to = from;
    for (int i = 0; i < 40; ++i) {
        to = note.find('\n', to) + 1;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.findAll(note, from, to, 4000));
    }
}
BENCHMARK(BM_VisibleScreenMatches)->Unit(benchmark::kMicrosecond);

void BM_ReplaceAllFiveMebibyteNote(benchmark::State& state) {
    const std::string& note = fiveMebibyteNote();
    const TextMatcher m =
        compiled(state.range(0) == 0 ? "旧名" : "旧(名)", {.regex = state.range(0) == 1});
    std::size_t count = 0;
    for (auto _ : state) {
        ReplaceAllChange change = m.replaceAll(note, state.range(0) == 0 ? "新的名字" : "新的$1字");
        count = change.count;
        benchmark::DoNotOptimize(change);
    }
    state.counters["replaced"] = static_cast<double>(count);
    state.SetLabel(state.range(0) == 0 ? "plain" : "regex with a group");
}
BENCHMARK(BM_ReplaceAllFiveMebibyteNote)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OutlineOfHundredThousandCharacters(benchmark::State& state) {
    // 100,000 Chinese characters in paragraphs, a heading every 20 lines, code fences between.
    std::string note;
    std::size_t characters = 0;
    for (int line = 0; characters < 100'000; ++line) {
        if (line % 20 == 0) {
            note += (line % 60 == 0 ? "# 第" : "## 第") + std::to_string(line) + "节\n\n";
        } else if (line % 37 == 0) {
            note += "```\n# 代码\n```\n";
        } else {
            for (int i = 0; i < 50; ++i) {
                note += "字";
            }
            note += "。\n\n";
            characters += 51;
        }
    }
    std::size_t headings = 0;
    for (auto _ : state) {
        headings = scanHeadings(note).size();
        benchmark::DoNotOptimize(headings);
    }
    state.counters["headings"] = static_cast<double>(headings);
    state.counters["KiB"] = static_cast<double>(note.size()) / 1024.0;
}
BENCHMARK(BM_OutlineOfHundredThousandCharacters)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nivra

BENCHMARK_MAIN();
