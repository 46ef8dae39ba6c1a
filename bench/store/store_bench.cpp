// Figures of the store's search over a generated account of 5,000 notes (about ten million
// Chinese characters with Latin words, 100 B to 1 MiB): how many of 30 queries' answers differ
// from a brute-force scan (must be 0), the 95th percentile of the first 20 results with their
// snippets, the file's size against the text's, re-indexing one 100 KiB note, and opening the
// file (the check of a damaged file runs then).
//
//   nivra_store_bench [--notes N] [--folder PATH] [--keep]
//   nivra_store_bench --memory --folder PATH
// --notes scales the account down for a quick run (the sizes of the notes stay the same);
// --keep leaves the filled store in the folder, where --memory opens it in a fresh process and
// prints what opening it and searching cost in resident memory.
// For trying the index's settings: NIVRA_BENCH_SQL runs one statement before the re-indexing
// (say, "INSERT INTO notes_index(notes_index, rank) VALUES('automerge', 0)"), and
// NIVRA_BENCH_REINDEX_ONLY=1 leaves the queries out.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "generated_account.h"
#include "store/note_search.h"
#include "store/note_store.h"

namespace nivra {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

// 30 queries: one, two and three or more Chinese characters, Latin, mixed, phrases and syntax.
const std::vector<std::string> kQueries = {
    "的",          "信",          "槽",           "章",       "学",               // 1 character
    "信号",        "中国",        "工作",         "我们",     "发展",    "章节",  // 2 characters
    "信号槽",      "中国人",      "社会主义",     "上个国我",                     // 3 and more
    "Qt",          "signal",      "ＳＩＧＮＡＬ", "markdown", "ünïcode",          // Latin
    "Qt 信号",     "第 3 章",     "signal 的 是", "😀 学",  // mixed, several words
    "\"第 3 章\"", "\"Qt 信号\"", "“的 是”",               // phrases
    "NEAR(a b)",   "c++",         "\"unclosed"};           // syntax searched as text

// Resident memory of this process, from /proc.
double residentMebibytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    double kibibytes = 0;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kibibytes = std::strtod(line + 6, nullptr);
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return kibibytes / 1024;
}

int measureMemory(const std::filesystem::path& folder) {
    const double before = residentMebibytes();
    OpenedStore opened = openNoteStore(folder / "store.sqlite");
    if (!opened.store) {
        std::printf("no store in %s (fill one with --keep)\n", folder.c_str());
        return 1;
    }
    const double open = residentMebibytes();
    for (int round = 0; round < 3; ++round) {
        for (const std::string& query : kQueries) {
            searchNotes(*opened.store, query, 20);
        }
    }
    std::printf(
        "resident memory: %.1f MiB before, +%.1f MiB with the store open, +%.1f MiB "
        "after 90 searches (goal <= 20)\n",
        before, open - before, residentMebibytes() - before);
    return 0;
}

int run(std::size_t count, const std::filesystem::path& folder) {
    const auto file = folder / "store.sqlite";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    auto start = Clock::now();
    const auto notes = test::generateAccount(
        2024, count,
        {.minBytes = 100, .typicalMaxBytes = 20000, .maxBytes = 1 << 20, .largeEvery = 250});
    std::size_t textBytes = 0;
    std::size_t largest = 0;
    for (const auto& note : notes) {
        textBytes += note.title.size() + note.content.size();
        largest = std::max(largest, note.content.size());
    }
    std::printf("account: %zu notes, %.1f MiB of text (largest %.0f KiB), generated in %.0f ms\n",
                notes.size(), static_cast<double>(textBytes) / (1 << 20),
                static_cast<double>(largest) / 1024, millisecondsSince(start));

    start = Clock::now();
    {
        OpenedStore opened = openNoteStore(file);
        test::fillStore(*opened.store, notes);
    }
    std::printf("first fill (lists, then every note's text): %.0f ms\n", millisecondsSince(start));

    start = Clock::now();
    OpenedStore opened = openNoteStore(file);
    std::printf("opening the filled file (with its check): %.0f ms\n", millisecondsSince(start));
    NoteStore& store = *opened.store;
    opened.store->read([](const Database& db) {
        db.prepare("PRAGMA wal_checkpoint(TRUNCATE)").step();
        return 0;
    });
    const auto fileBytes = std::filesystem::file_size(file);
    const auto notesBytes = store.read([](const Database& db) {
        // Without the index: the text itself, as the notes table keeps it.
        return db.scalar(
            "SELECT sum(pgsize) FROM dbstat WHERE name IN ('notes', 'notes_by_notebook', "
            "'notebooks', "
            "'sqlite_autoindex_notes_1', 'sqlite_autoindex_notebooks_1')");
    });
    const double indexBytes = static_cast<double>(fileBytes) - static_cast<double>(notesBytes);
    std::printf("file %.1f MiB: notes %.1f MiB, index %.1f MiB = %.2f x the text (goal <= 3)\n",
                static_cast<double>(fileBytes) / (1 << 20),
                static_cast<double>(notesBytes) / (1 << 20), indexBytes / (1 << 20),
                indexBytes / static_cast<double>(textBytes));

    int differing = 0;
    if (std::getenv("NIVRA_BENCH_REINDEX_ONLY") == nullptr) {
        const auto folded = test::foldNotes(notes);
        std::vector<double> timings;
        std::vector<double>
            cpuTimings;  // this process's own time: what a busy machine adds is not in it
        for (const std::string& query : kQueries) {
            std::vector<std::string> found = matchingNoteIds(store, query);
            std::sort(found.begin(), found.end());
            const std::vector<std::string> scanned = test::scanMatches(folded, query);
            if (found != scanned) {
                ++differing;
                std::printf("  differs: %s (index %zu, scan %zu)\n", query.c_str(), found.size(),
                            scanned.size());
            }
            std::vector<double> mine;
            for (int repeat = 0; repeat < 7; ++repeat) {
                start = Clock::now();
                const std::clock_t cpuStart = std::clock();
                const SearchResults results = searchNotes(store, query, 20);
                mine.push_back(millisecondsSince(start));
                cpuTimings.push_back(1000.0 * static_cast<double>(std::clock() - cpuStart) /
                                     CLOCKS_PER_SEC);
                if (results.total != scanned.size()) {
                    ++differing;
                }
            }
            timings.insert(timings.end(), mine.begin(), mine.end());
            std::printf("  %-14s %5zu notes  median %6.2f ms\n", query.c_str(), scanned.size(),
                        percentile(mine, 0.5));
        }
        std::printf("queries differing from the scan: %d of %zu (must be 0)\n", differing,
                    kQueries.size());
        std::printf(
            "first 20 results with snippets: p50 %.2f ms, p95 %.2f ms, max %.2f ms (goal p95 <= "
            "20)\n",
            percentile(timings, 0.5), percentile(timings, 0.95), percentile(timings, 1.0));
        std::printf("  the same in CPU time: p50 %.2f ms, p95 %.2f ms\n",
                    percentile(cpuTimings, 0.5), percentile(cpuTimings, 0.95));
    }
    // One saved note of 100 KiB, its text changed each time.
    auto big =
        test::generateAccount(7, 12, {.minBytes = 100 * 1024, .typicalMaxBytes = 100 * 1024 + 1});
    if (const char* sql = std::getenv("NIVRA_BENCH_SQL")) {  // for trying the index's settings
        store.read([&](const Database& db) {
            db.prepare(sql).step();
            return 0;
        });
    }
    std::vector<double> reindex;
    std::vector<double> reindexCpu;
    for (std::size_t i = 0; i < big.size(); ++i) {
        start = Clock::now();
        const std::clock_t cpuStart = std::clock();
        store.putNote({notes[1].id, notes[1].notebookId, notes[1].title, big[i].content,
                       static_cast<std::int64_t>(i + 2), 1700000000});
        reindex.push_back(millisecondsSince(start));
        reindexCpu.push_back(1000.0 * static_cast<double>(std::clock() - cpuStart) /
                             CLOCKS_PER_SEC);
    }
    std::printf(
        "re-indexing one saved 100 KiB note: median %.2f ms, max %.2f ms, median CPU %.2f ms (goal "
        "<= 5)\n",
        percentile(reindex, 0.5), percentile(reindex, 1.0), percentile(reindexCpu, 0.5));

    // A note of 16 MiB, the largest the service is taken to hold: written, indexed and found by
    // a word at its very end.
    std::string huge;
    while (huge.size() < (16u << 20)) {
        huge += big[huge.size() % big.size()].content;
    }
    huge += "独一无二的结尾词";
    start = Clock::now();
    const StoreWrite hugeWrite = store.putNote({"huge", "nb0", "十六兆", huge, 1, 1700000000});
    const double hugeMilliseconds = millisecondsSince(start);
    start = Clock::now();
    const SearchResults hugeFound = searchNotes(store, "独一无二的结尾词", 20);
    std::printf(
        "a 16 MiB note: written and indexed in %.0f ms (%s), found in %.2f ms (%zu match)\n",
        hugeMilliseconds, hugeWrite == StoreWrite::Written ? "written" : "NOT written",
        millisecondsSince(start), hugeFound.total);
    if (hugeFound.total != 1) {
        ++differing;
    }
    return differing == 0 ? 0 : 1;
}

}  // namespace
}  // namespace nivra

int main(int argc, char** argv) {
    std::size_t notes = 5000;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "nivra_store_bench";
    bool keep = false;
    bool memory = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--notes") == 0 && i + 1 < argc) {
            notes = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
            folder = argv[++i];
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else if (std::strcmp(argv[i], "--memory") == 0) {
            memory = true;
        }
    }
    if (memory) {
        return nivra::measureMemory(folder);
    }
    const int status = nivra::run(notes, folder);
    if (!keep) {
        std::filesystem::remove_all(folder);
    }
    return status;
}
