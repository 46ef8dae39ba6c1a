/*
 * Keeps a list of accepted words in a plain text file. Reading splits the text into lines, trims
 * them and lets isListableWord decide which stay; adding a word uses the same test, then reads the
 * file, appends and writes the whole list again. Because both ways share that one test, a word
 * that was accepted for writing is also accepted when read back.
 */
#include "prose/word_list.h"

#include <algorithm>

#include "files/atomic_write.h"
#include "files/regular_file.h"
#include "folders/program_folders.h"

namespace nivra {

namespace fs = std::filesystem;

namespace {

// Far above any writer's list; a larger file is not read into memory.
constexpr std::uint64_t kMostListBytes = 4 << 20;
// Hunspell's own limit on a word is about this long.
constexpr std::size_t kLongestWord = 100;

// Well-formed UTF-8: no stray continuation byte, no cut sequence, no overlong two-byte form.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes the lead byte calls for, with 4 standing for a byte
        // that cannot start a sequence. For C3 A9 the lead C3 gives 1, so i moves on by 2.
        const std::size_t extra = b < 0x80                ? 0
                                  : b >= 0xC2 && b < 0xE0 ? 1
                                  : (b & 0xF0) == 0xE0    ? 2
                                  : b >= 0xF0 && b < 0xF5 ? 3
                                                          : 4;
        // Catches a sequence cut off by the end of the text before the loop below reads past it.
        if (extra == 4 || i + extra >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

fs::path wordListPath() {
    const fs::path folder = programFolder(ProgramFolder::Config);
    return folder.empty() ? fs::path() : folder / "words";
}

bool isListableWord(std::string_view word) {
    if (word.empty() || word.size() > kLongestWord || !validUtf8(word)) {
        return false;
    }
    return std::none_of(word.begin(), word.end(), [](char c) {
        // Made unsigned first: bytes of 0x80 and above would be negative where char is signed, and
        // accented letters would then count as control bytes.
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

std::vector<std::string> parseWordList(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (isListableWord(line) && std::find(words.begin(), words.end(), line) == words.end()) {
            words.emplace_back(line);
        }
        // Steps over the line feed. A last line without one has end at text.size(), so start
        // passes the size and the loop ends.
        start = end + 1;
    }
    return words;
}

std::string wordListText(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += word;
        text += '\n';
    }
    return text;
}

std::vector<std::string> loadWordList(const fs::path& file) {
    if (file.empty()) {
        return {};
    }
    const auto text = readWholeFile(file.string(), kMostListBytes);
    return text ? parseWordList(*text) : std::vector<std::string>{};
}

WordListChange addToWordList(const fs::path& file, std::string_view word) {
    // Tested before anything touches the disk, so a refused word creates no folder.
    if (!isListableWord(word)) {
        return WordListChange::NotAWord;
    }
    if (file.empty() || preparePrivateFolder(file.parent_path()) != FolderProblem::None) {
        return WordListChange::NotWritten;
    }
    std::vector<std::string> words = loadWordList(file);
    // Compared byte for byte: "Cat" and "cat" are two entries.
    if (std::find(words.begin(), words.end(), word) != words.end()) {
        return WordListChange::AlreadyThere;
    }
    words.emplace_back(word);
    return writeFileReplacing(file, wordListText(words)) ? WordListChange::Added
                                                         : WordListChange::NotWritten;
}

}  // namespace nivra
