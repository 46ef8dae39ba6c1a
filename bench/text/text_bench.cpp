// Conversions and text tools over note-sized texts: the note case (about 100 KB of mixed
// Chinese, ASCII and code fences) is the work the preview repeats on every editor update;
// the 1 MiB cases show the conversions on plain ASCII, plain Chinese and mixed text.

#include <benchmark/benchmark.h>

#include <string>

#include "text/conversions.h"
#include "text/text_tools.h"

namespace {

// The text builders stop at the first whole piece that reaches this size, so it is a lower bound
// and not an exact length.
constexpr std::size_t kMiB = 1024 * 1024;

// Each pass adds 137 bytes (36 + 65 + 36), so the loop ends after 748 passes with 102,476 bytes.
// The size is tested only between passes, so the text ends on a whole code fence.
std::string noteUtf8() {
    std::string text;
    while (text.size() < 100 * 1024) {
        text += "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD with some ASCII words, ";
        text += "a link [x](http://example.com/%E4%B8%AD) and a backslash \\ here.\n";
        text += "```cpp\nint main() { return 0; }\n```\n";
    }
    return text;
}

// A 1 MiB UTF-8 text of one kind.
enum class Kind { Ascii, Chinese, Mixed };

// Repeats whole pieces, so the text never ends inside a multi-byte character. The Chinese piece is
// 33 bytes: 31,775 of them make 1,048,575, one byte short of kMiB, so one more brings the text to
// 1,048,608.
std::string megabyteUtf8(Kind kind) {
    const std::string ascii =
        "The quick brown fox jumps over the lazy dog; <a href=\"/u/1234\">link</a> 0123456789\n";
    // 中文段落，写作与阅读。 (common ideographs and full-width punctuation)
    const std::string chinese =
        "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xEF\xBC\x8C\xE5\x86\x99\xE4\xBD\x9C"
        "\xE4\xB8\x8E\xE9\x98\x85\xE8\xAF\xBB\xE3\x80\x82";
    std::string text;
    while (text.size() < kMiB) {
        // kind must be one of the three enumerators: another value would append nothing and the
        // loop would not end.
        switch (kind) {
            case Kind::Ascii:
                text += ascii;
                break;
            case Kind::Chinese:
                text += chinese;
                break;
            case Kind::Mixed:
                text += chinese + " mixed with **ASCII** words, " + chinese + "\n";
                break;
        }
    }
    return text;
}

// The text is built before the timed loop, so only the conversion is measured; DoNotOptimize keeps
// the compiler from dropping a result nobody reads.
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
    // Counts GBK bytes: each 137-byte pass of noteUtf8 becomes 133, as its four ideographs take
    // two bytes instead of three.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(gbkToUtf8Note);

// Bytes processed count the input of each conversion.
void utf8ToGbkMegabyte(benchmark::State& state) {
    const std::string text = megabyteUtf8(static_cast<Kind>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nivra::utf8ToGbk(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// DenseRange includes both ends, so this runs for 0, 1 and 2, which the cast turns into Ascii,
// Chinese and Mixed. The argument name spells out the same order and must change with the enum.
BENCHMARK(utf8ToGbkMegabyte)->ArgName("ascii0_chinese1_mixed2")->DenseRange(0, 2);

void gbkToUtf8Megabyte(benchmark::State& state) {
    const std::string text = nivra::utf8ToGbk(megabyteUtf8(static_cast<Kind>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nivra::gbkToUtf8(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(gbkToUtf8Megabyte)->ArgName("ascii0_chinese1_mixed2")->DenseRange(0, 2);

void toWideMegabyte(benchmark::State& state) {
    const std::string text = nivra::utf8ToGbk(megabyteUtf8(static_cast<Kind>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nivra::toWide(text, nivra::kCodePageGbk));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(toWideMegabyte)->ArgName("ascii0_chinese1_mixed2")->DenseRange(0, 2);

void fromWideMegabyte(benchmark::State& state) {
    const std::u16string wide = nivra::toWide(megabyteUtf8(static_cast<Kind>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nivra::fromWide(wide));
    }
    // size() counts UTF-16 units, so it is scaled to bytes to match the other benchmarks.
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * wide.size() * sizeof(char16_t)));
}
BENCHMARK(fromWideMegabyte)->ArgName("ascii0_chinese1_mixed2")->DenseRange(0, 2);

void replaceManyNote(benchmark::State& state) {
    const std::string text = nivra::utf8ToGbk(noteUtf8());
    for (auto _ : state) {
        // The second pair searches for what the first one writes, so the order of the pairs
        // matters. The note has four line feeds per pass, 2,992 in all.
        benchmark::DoNotOptimize(nivra::replaceMany(text, {{"\n", "\r\n"}, {"\r\n", "<br>"}}));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(replaceManyNote);

void collectBetweenNote(benchmark::State& state) {
    const std::string text = nivra::utf8ToGbk(noteUtf8());
    for (auto _ : state) {
        // Opening and closing marker are the same text here; the note holds 748 fenced blocks, one
        // per pass.
        benchmark::DoNotOptimize(nivra::collectBetween(text, "```", "```"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(collectBetweenNote);

}  // namespace

BENCHMARK_MAIN();
