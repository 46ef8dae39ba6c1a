// The preview pipeline over large notes with many fenced blocks, against the step-by-step
// reference. Sizes are in KiB. The figures to watch:
//   Typing/1024               an editor update of a 1 MiB note after a one-character edit, the
//                             pipeline's everyday run (goal: under 10 ms)
//   Typing/10240 : Typing/1024  ten times the text (goal: at most 12 times the time)
//   FirstUpdate/n             the first update after a note was opened (nothing kept)
//   Fast/n                    buildPreview, the pipeline from scratch in one piece
//   Decoding/n                the part of that spent decoding and converting to program text
//   Reference/n : Fast/n      what the linear pipeline saves over the step-by-step one
//   WordsTyping/1024          the word count's update after a one-character edit of 1 MiB
//                             (goal: well within a frame, under 5 ms)
//   Words/1024                counting a 1 MiB note whole
// Use the CPU column on a busy machine.

#include <benchmark/benchmark.h>

#include <string>

#include "editing/preview_pipeline.h"
#include "editing/word_count.h"
#include "reference_preview.h"
#include "text/text_tools.h"

namespace {

// About one fenced block per 400 bytes: prose with Chinese text, a percent sign and a typed
// backslash-n, and code blocks with a language, empty lines and repeated lines.
std::string makeNote(std::size_t bytes) {
    std::string note;
    note.reserve(bytes + 512);
    for (int i = 0; note.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        note += "## 第" + n + "节\n";
        note += "这是一段笔记的文字，包含 some English words, 100% sure, and a \\n typed.\n\n";
        note += "```cpp\n";
        note += "int value" + n + " = compute(" + n + ");\n";
        note += "if (value" + n + " > 0) {\n";
        note += "    printf(\"%d\\n\", value" + n + ");\n";
        note += "}\n\n";
        note += "}\n";
        note += "```\n";
        note += "- 列表项 " + n + "\n\n";
    }
    return note;
}

void runFast(benchmark::State& state) {
    const std::string note = makeNote(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) {
        nivra::PreviewResult result = nivra::buildPreview(note);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}

void runReference(benchmark::State& state) {
    const std::string note = makeNote(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) {
        nivra::reference::ReferencePreview result = nivra::reference::buildReferencePreview(note);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}

// Step two alone, the percent-decoding and the conversion to program text, which the text
// utilities do; a cold run of the pipeline pays it over the whole text.
void runDecoding(benchmark::State& state) {
    const std::string note = makeNote(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) {
        std::string decoded = nivra::percentDecode(note, true);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}

// The editor's update event while typing: every run sees the text of the run before with one
// character changed in the middle.
void runTyping(benchmark::State& state) {
    const std::string first = makeNote(static_cast<std::size_t>(state.range(0)) * 1024);
    const std::size_t middle = first.find('\n', first.size() / 2);
    const std::string second = first.substr(0, middle) + "x" + first.substr(middle);
    nivra::PreviewBuilder builder;
    builder.build(first);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const nivra::PreviewResult& result = builder.build(flip ? second : first);
        benchmark::DoNotOptimize(&result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * first.size()));
}

// The first update after a note was opened: nothing is kept from before.
void runFirstUpdate(benchmark::State& state) {
    const std::string note = makeNote(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) {
        nivra::PreviewBuilder builder;
        const nivra::PreviewResult& result = builder.build(note);
        benchmark::DoNotOptimize(&result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}

// The update event of a caret move: the same text again.
void runCaretMove(benchmark::State& state) {
    const std::string note = makeNote(static_cast<std::size_t>(state.range(0)) * 1024);
    nivra::PreviewBuilder builder;
    builder.build(note);
    for (auto _ : state) {
        const nivra::PreviewResult& result = builder.build(note);
        benchmark::DoNotOptimize(&result);
    }
}

}  // namespace

BENCHMARK(runFast)->Name("Fast")->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(10240)->Unit(
    benchmark::kMillisecond);
BENCHMARK(runDecoding)->Name("Decoding")->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond);
BENCHMARK(runTyping)->Name("Typing")->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond);
BENCHMARK(runFirstUpdate)
    ->Name("FirstUpdate")
    ->Arg(1024)
    ->Arg(10240)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(runCaretMove)->Name("CaretMove")->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(runReference)
    ->Name("Reference")
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);

void runWordsTyping(benchmark::State& state) {
    const std::string first = makeNote(static_cast<std::size_t>(state.range(0)) * 1024);
    const std::size_t middle = first.find('\n', first.size() / 2);
    const std::string second = first.substr(0, middle) + "x" + first.substr(middle);
    nivra::WordCounter counter;
    counter.count(first);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(counter.count(flip ? second : first));
    }
}

void runWords(benchmark::State& state) {
    const std::string note = makeNote(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(nivra::countWords(note));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}

BENCHMARK(runWordsTyping)->Name("WordsTyping")->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(runWords)->Name("Words")->Arg(1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
