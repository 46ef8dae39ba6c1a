// Reading a note list answer: parse, count and one JSON text per entry, then each entry's
// fields as the list loaders read them.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "json/json_document.h"
#include "text/conversions.h"

namespace {

// Sets both the size of the generated answer and the item count reported per iteration, so the two
// agree.
constexpr int kEntries = 30;

// Path of one element of the top-level array: 3 gives "[3]".
std::string indexPath(int i) {
    std::string path = "[";
    path += std::to_string(i);
    path += ']';
    return path;
}

// A note list answer of 30 entries in the service's shape, as program text.
std::string listAnswer() {
    std::string json = "[";
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0) {
            json += ",";
        }
        // Values vary with i, so entries differ: entry 29 has id 98765429 and autosave_control
        // 203. The title carries escaped quotes, which gives the reader escapes to resolve.
        json += "{\"id\":" + std::to_string(98765400 + i) + ",\"slug\":\"a1b2c3d4e5f" + n +
                "\",\"shared\":false,\"notebook_id\":51234567,\"seq_in_nb\":" + n +
                ",\"note_type\":2,\"autosave_control\":" + std::to_string(i * 7) +
                ",\"title\":\"第" + n +
                "篇：关于写作的\\\"笔记\\\"\",\"content_updated_at\":"
                "1700000000,\"last_compiled_at\":1699999999,\"paid\":false,\"in_book\":false,"
                "\"is_top\":false,\"reprintable\":true,\"schedule_publish_at\":null,"
                "\"content_size_status\":\"fine\"}";
    }
    return nivra::utf8ToGbk(json + "]");
}

// Times the whole pass over one answer, including building and clearing the document; only
// generating the answer stays outside the loop.
void BM_ListAnswer_ParseCountAndEntryTexts(benchmark::State& state) {
    const std::string answer = listAnswer();
    for (auto _ : state) {
        nivra::JsonDocument document;
        document.parse(answer);
        std::vector<std::string> list;
        const int n = document.count("");
        for (int i = 0; i < n; ++i) {
            // The text is kept as a string of its own, so the list outlives the clear() below.
            list.push_back(document.getText(indexPath(i), true));
        }
        document.clear();
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    // Bytes are those of the converted GBK answer, not of the UTF-8 it was built from.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_ListAnswer_ParseCountAndEntryTexts);

// Splits the answer into entry texts before timing starts, so the loop measures only parsing each
// small text again and reading three fields from it.
void BM_ListEntries_ReadFields(benchmark::State& state) {
    nivra::JsonDocument document;
    document.parse(listAnswer());
    std::vector<std::string> entries;
    for (int i = 0; i < document.count(""); ++i) {
        entries.push_back(document.getText(indexPath(i), true));
    }
    for (auto _ : state) {
        for (const auto& entry : entries) {
            // A new document per entry, so its construction and destruction are part of the
            // measured cost.
            nivra::JsonDocument note;
            note.parse(entry);
            std::string id = note.getText("id");
            std::string title = note.getText("title");
            std::string counter = note.getText("autosave_control");
            benchmark::DoNotOptimize(id.data());
            benchmark::DoNotOptimize(title.data());
            benchmark::DoNotOptimize(counter.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListEntries_ReadFields);

}  // namespace

BENCHMARK_MAIN();
