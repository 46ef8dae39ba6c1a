#pragma once

// English spelling through Hunspell and the system's en_US dictionary, with the writer's own
// words added. Loading the dictionary takes a moment (about 100 ms): it is opened by the
// editor's spelling worker, never on the UI thread. Every call is safe from any thread (one
// lock around Hunspell, which is not).

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Hunspell;

namespace nivra {

struct DictionaryFiles {
    std::filesystem::path aff;
    std::filesystem::path dic;
};

// Where Debian's dictionary packages put their files, searched in order.
std::vector<std::filesystem::path> systemDictionaryFolders();

enum class SpellingProblem {
    None,
    NoDictionary,  // no <language>.aff and .dic in any folder (hunspell-en-us not installed)
};

class SpellChecker;

struct OpenedSpelling {
    std::unique_ptr<SpellChecker> checker;  // null when there is a problem
    SpellingProblem problem = SpellingProblem::None;
};

OpenedSpelling openSpelling(const std::vector<std::filesystem::path>& folders,
                            std::string_view language = "en_US");

class SpellChecker {
public:
    explicit SpellChecker(const DictionaryFiles& files);
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // UTF-8 word; answers are remembered (a page of text repeats its words).
    bool known(std::string_view word);
    // At most `most` suggestions, best first.
    std::vector<std::string> suggestions(std::string_view word, std::size_t most = 8);
    // Accepted from now on (the writer's list is kept by word_list.h).
    void add(std::string_view word);

private:
    std::mutex m_mutex;
    std::unique_ptr<Hunspell> m_hunspell;
    std::unordered_map<std::string, bool> m_known;
};

}  // namespace nivra
