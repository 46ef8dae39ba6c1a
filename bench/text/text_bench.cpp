// Conversions and text tools over a note-sized text (about 100 KB of mixed Chinese,
// ASCII and code fences), the work the preview repeats on every editor update.

#include <benchmark/benchmark.h>

#include <string>

#include "text/conversions.h"
#include "text/text_tools.h"

namespace {

std::string noteUtf8() {
    std::string text;
    while (text.size() < 100 * 1024) {
        text += "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD with some ASCII words, ";
        text += "a link [x](http://example.com/%E4%B8%AD) and a backslash \\ here.\n";
        text += "```cpp\nint main() { return 0; }\n```\n";
    }
    return text;
}

void utf8ToGbkNote(benchmark::State& state) {
    const std::string text = noteUtf8();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nivra::utf8ToGbk(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(utf8ToGbkNote);

void gbkToUtf8Note(benchmark::State& state) {
    const std::string text = nivra::utf8ToGbk(noteUtf8());
    for (auto _ : state) {
        benchmark::DoNotOptimize(nivra::gbkToUtf8(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(gbkToUtf8Note);

void replaceManyNote(benchmark::State& state) {
    const std::string text = nivra::utf8ToGbk(noteUtf8());
    for (auto _ : state) {
        benchmark::DoNotOptimize(nivra::replaceMany(text, {{"\n", "\r\n"}, {"\r\n", "<br>"}}));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(replaceManyNote);

void collectBetweenNote(benchmark::State& state) {
    const std::string text = nivra::utf8ToGbk(noteUtf8());
    for (auto _ : state) {
        benchmark::DoNotOptimize(nivra::collectBetween(text, "```", "```"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(collectBetweenNote);

}  // namespace

BENCHMARK_MAIN();
