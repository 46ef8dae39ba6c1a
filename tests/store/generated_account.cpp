/*
 * Builds a repeatable set of notes from a seed and supplies both sides of a search check. The
 * notes from generateAccount go through fillStore into the real store and through foldNotes into a
 * plain scan, while generatedQueries cuts some of its queries out of the same notes. What the
 * index answers can then be compared with scanMatches. Random numbers come from one generator per
 * call in a fixed order, so an added or moved draw changes what is generated after it.
 */
#include "generated_account.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "store/search_text.h"

namespace nivra::test {

namespace {

// UTF-8 characters of the pool, each kept whole.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 的 starts with 0xE7, below 0xF0, so 3 bytes are taken; 😀
        // starts with 0xF0, so 4. Nothing checks the bytes that follow, so the text must be valid
        // UTF-8.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// Split once, on the first call. The pool's size enters the draws in sentence(), so adding a
// character changes the texts every seed gives.
const std::vector<std::string>& hanzi() {
    static const std::vector<std::string> pool = characters(
        "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也"
        "能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实"
        "加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样"
        "信号槽章节");
    return pool;
}

const std::vector<std::string>& latin() {
    static const std::vector<std::string> words = {
        "Qt",      "signal", "Slot", "QT",  "ｑｔ",     "ＳＩＧＮＡＬ",
        "第 3 章", "第3章",  "３",   "3",   "NEAR",     "near",
        "OR",      "AND",    "c++",  "a-b", "x:y",      "*",
        "\"",      "(",      ")",    "^",   "Ünïcode",  "ÜNÏCODE",
        "😀",       "𠀀",     "䶮",   "🀄",   "Markdown", "markdown",
        "{title}", "NOT"};
    return words;
}

// Appends whole pieces until `bytes` is reached, so the text may run a little past it but never
// ends inside a character. 0 gives an empty text.
std::string sentence(std::mt19937& random, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        if (random() % 12 == 0) {
            // The spaces keep neighbouring pieces from joining the word.
            text += ' ' + latin()[random() % latin().size()] + ' ';
        } else if (random() % 40 == 0) {
            text += random() % 2 ? "\n" : "，";
        } else {
            text += hanzi()[random() % hanzi().size()];
        }
    }
    return text;
}

}  // namespace

std::vector<GeneratedNote> generateAccount(unsigned seed, std::size_t count, NoteSizes sizes,
                                           int notebooks) {
    std::mt19937 random(seed);
    const auto logOf = [](std::size_t bytes) { return std::log(static_cast<double>(bytes)); };
    // The bounds are logarithms, so sizes must be above 0. `maxBytes` must be at least 10, even
    // without large notes, because the integer division below would otherwise give log(0).
    std::uniform_real_distribution<double> typical(logOf(sizes.minBytes),
                                                   logOf(sizes.typicalMaxBytes));
    std::uniform_real_distribution<double> large(logOf(sizes.maxBytes / 10), logOf(sizes.maxBytes));
    std::vector<GeneratedNote> notes;
    for (std::size_t i = 0; i < count; ++i) {
        const bool isLarge = sizes.largeEvery != 0 && i % sizes.largeEvery == 0;
        // Back from the logarithm to bytes: between 20 and 40000 the middle draw is about 6.8, or
        // 894 bytes, so about half the notes are shorter than that.
        const auto bytes =
            static_cast<std::size_t>(std::exp(isLarge ? large(random) : typical(random)));
        // Braces evaluate left to right, which fixes the title's draws before the content's. Notes
        // go round the notebooks in turn, so `notebooks` must not be 0: with 8, notes 1, 9 and 17
        // share nb1.
        notes.push_back({std::to_string(100000 + i), "nb" + std::to_string(i % notebooks),
                         sentence(random, 6 + random() % 20), sentence(random, bytes)});
    }
    return notes;
}

// `notebooks` should be the count given to generateAccount, or notes will name notebooks that are
// not in the list written here.
void fillStore(NoteStore& store, const std::vector<GeneratedNote>& notes, int notebooks) {
    std::vector<StoredNotebook> books;
    // Grouped first because a list load stands for the notebook's whole content: a note absent
    // from it is dropped, so each notebook needs all its notes in one call.
    std::map<std::string, std::vector<NoteListing>> lists;
    for (int i = 0; i < notebooks; ++i) {
        books.push_back({"nb" + std::to_string(i), "笔记本" + std::to_string(i)});
    }
    for (const GeneratedNote& note : notes) {
        lists[note.notebookId].push_back({note.id, note.title, 1});
    }
    store.putNotebooks(books);
    for (const auto& [notebook, list] : lists) {
        store.putNoteList(notebook, list);
    }
    for (const GeneratedNote& note : notes) {
        store.putNote({note.id, note.notebookId, note.title, note.content, 1, 1700000000});
    }
}

std::vector<std::string> generatedQueries(unsigned seed, const std::vector<GeneratedNote>& notes,
                                          std::size_t pieces) {
    std::vector<std::string> queries = {"的",          "信",
                                        "信号",        "章节",
                                        "号槽",        "中国人",
                                        "Qt",          "qt",
                                        "ＱＴ",        "Qt 信号",
                                        "信号 Qt",     "第 3 章",
                                        "\"第 3 章\"", "“第 3 章”",
                                        "３",          "signal slot",
                                        "SIGNAL",      "ünïcode",
                                        "😀",           "𠀀",
                                        "䶮",          "🀄 的",
                                        "NEAR",        "NEAR(a b)",
                                        "a OR b",      "\"",
                                        "\"\"",        "*",
                                        "-",           ":",
                                        "x:y",         "a-b",
                                        "c++",         "(",
                                        ")",           "^的",
                                        "{title}",     "title:的",
                                        "NOT 的",      "\"Qt 信号",
                                        "\"unclosed",  "的\"",
                                        "   ",         "",
                                        "\"  \"",      "markdown 的 是",
                                        "\"的 是\"",   "的的"};
    // A 10,000-character query: found only where it was cut from.
    for (const GeneratedNote& note : notes) {
        const FoldedText folded = foldText(note.content);
        // Above 10000, not equal to it, so that offsets[10000] is the start of a further character
        // and the cut falls on a boundary. With no note this long the query is left out.
        if (folded.chars.size() > 10000) {
            queries.push_back(note.content.substr(folded.offsets[0], folded.offsets[10000]));
            break;
        }
    }
    // Matches no generated note: x occurs in the pools only within "x:y", so two never stand
    // together.
    queries.push_back(std::string(10000, 'x'));
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < pieces && !notes.empty(); ++i) {
        const GeneratedNote& note = notes[random() % notes.size()];
        const std::string& source = random() % 4 == 0 ? note.title : note.content;
        const FoldedText folded = foldText(source);
        // Skipping still uses up the round, so fewer than `pieces` cuts may come back.
        if (folded.chars.empty()) {
            continue;
        }
        const std::size_t length = 1 + random() % 5;
        const std::size_t start = random() % folded.chars.size();
        // Clamped to the text's end: with 30 characters, start 28 and length 5, end is 30 and two
        // characters are cut. offsets[end] then needs an entry one past the last character.
        const std::size_t end = std::min(folded.chars.size(), start + length);
        queries.push_back(
            source.substr(folded.offsets[start], folded.offsets[end] - folded.offsets[start]));
    }
    return queries;
}

// A snapshot: fold again after changing the notes, or the scan answers for the old texts.
std::vector<FoldedNote> foldNotes(const std::vector<GeneratedNote>& notes) {
    std::vector<FoldedNote> folded;
    for (const GeneratedNote& note : notes) {
        folded.push_back({note.id, foldText(note.title).chars, foldText(note.content).chars});
    }
    return folded;
}

// Uses the same term splitting and folding as the search, so a comparison tests the index's
// lookup, not those rules. Ids come back in string order, so the other side must be sorted too.
std::vector<std::string> scanMatches(const std::vector<FoldedNote>& notes,
                                     const std::string& query) {
    const std::vector<std::u32string> terms = searchTerms(query);
    std::vector<std::string> ids;
    for (const FoldedNote& note : notes) {
        if (foldedNoteMatches(note.title, note.content, terms)) {
            ids.push_back(note.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace nivra::test
