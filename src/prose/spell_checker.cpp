/*
 * Finds a dictionary pair on disk, opens Hunspell on it and answers questions about words.
 * openSpelling takes the first folder holding both files and gives back the checker or the
 * problem. The checker's answers go through a cache that shares one lock with Hunspell, and an
 * added word goes into both.
 */
#include "prose/spell_checker.h"

#include <hunspell.hxx>
#include <system_error>

namespace nivra {

namespace fs = std::filesystem;

namespace {

// A page's words are few; the cache is dropped whole rather than grown without end.
constexpr std::size_t kMostRemembered = 50000;

bool usable(const fs::path& file) {
    std::error_code error;
    // file_size gives the largest possible value on failure, which would pass the size test, so
    // the error is looked at too.
    return fs::is_regular_file(file, error) && fs::file_size(file, error) > 0 && !error;
}

}  // namespace

std::vector<fs::path> systemDictionaryFolders() {
    return {"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"};
}

OpenedSpelling openSpelling(const std::vector<fs::path>& folders, std::string_view language) {
    for (const fs::path& folder : folders) {
        DictionaryFiles files{folder / (std::string(language) + ".aff"),
                              folder / (std::string(language) + ".dic")};
        if (usable(files.aff) && usable(files.dic)) {
            return {std::make_unique<SpellChecker>(files), SpellingProblem::None};
        }
    }
    return {nullptr, SpellingProblem::NoDictionary};
}

SpellChecker::SpellChecker(const DictionaryFiles& files)
    : m_hunspell(std::make_unique<Hunspell>(files.aff.c_str(), files.dic.c_str())) {}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::known(std::string_view word) {
    std::lock_guard lock(m_mutex);
    std::string key(word);
    if (const auto it = m_known.find(key); it != m_known.end()) {
        return it->second;
    }
    const bool answer = m_hunspell->spell(key);
    // Cleared before the new answer goes in, so the map never holds more than kMostRemembered
    // entries through this path.
    if (m_known.size() >= kMostRemembered) {
        m_known.clear();
    }
    m_known.emplace(std::move(key), answer);
    return answer;
}

std::vector<std::string> SpellChecker::suggestions(std::string_view word, std::size_t most) {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> found = m_hunspell->suggest(std::string(word));
    if (found.size() > most) {
        found.resize(most);
    }
    return found;
}

void SpellChecker::add(std::string_view word) {
    std::lock_guard lock(m_mutex);
    m_hunspell->add(std::string(word));
    // Overwrites a remembered "unknown", which known() would otherwise go on returning without
    // asking Hunspell.
    m_known[std::string(word)] = true;
}

}  // namespace nivra
