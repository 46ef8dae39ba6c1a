#pragma once

// The writer's own words, which "添加到词典" adds and spelling then accepts: `words` in the
// program's config folder ($XDG_CONFIG_HOME/nivra), one UTF-8 word a line, written whole
// through the program's one file writer (0600).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

// The file in the program's config folder; empty when there is no such folder.
std::filesystem::path wordListPath();

// The words of the file's text: one a line (LF or CRLF), without surrounding spaces; lines
// that are no word (empty, too long, holding a space or a control byte, invalid UTF-8) are
// passed over, as are repeats.
std::vector<std::string> parseWordList(std::string_view text);
std::string wordListText(const std::vector<std::string>& words);

// Whether a text can be kept as one word (what parseWordList would read back).
bool isListableWord(std::string_view word);

// The file's words; none when it is missing or unreadable (never waits on a FIFO).
std::vector<std::string> loadWordList(const std::filesystem::path& file);

enum class WordListChange { Added, AlreadyThere, NotAWord, NotWritten };

// Adds the word to the file as it is on disk now (another window of the program may have
// added its own since), making the folder (owner-only) when needed.
WordListChange addToWordList(const std::filesystem::path& file, std::string_view word);

}  // namespace nivra
