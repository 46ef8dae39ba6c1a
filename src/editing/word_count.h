#pragma once

// The note's length as writers of Chinese count it: each CJK character (Chinese, Japanese kana,
// Korean syllables) counts one, each run of letters or digits of an alphabet (Latin, Greek,
// Cyrillic) counts one word, and nothing else counts: punctuation, white space and markdown's
// syntax (fence lines, heading and emphasis marks, link targets and image addresses, reference
// definitions' addresses, HTML tags and autolinks, bare web addresses).
//
// Every rule looks at one line only, so a text's count is the sum of its lines' counts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

// utf8: the editor's text. Bytes that are not UTF-8 count nothing.
std::size_t countWords(std::string_view utf8);

// countWords for the editor's update event: keeps the counts of pieces of the last text and
// counts again only the pieces an edit touched. UI thread; one instance per editor.
class WordCounter {
public:
    static constexpr std::size_t kDefaultPieceSize = 4096;

    // Pieces are about pieceSize bytes long and end after a line feed; tests set it small.
    explicit WordCounter(std::size_t pieceSize = kDefaultPieceSize)
        : m_pieceSize(pieceSize < 1 ? 1 : pieceSize) {}

    std::size_t count(std::string_view utf8);

private:
    struct Piece {
        std::size_t start;  // in m_text: 0 or just after a line feed
        std::size_t words;
    };

    void countPieces(std::string_view text, std::size_t from, std::size_t to,
                     std::vector<Piece>& pieces) const;

    std::size_t m_pieceSize;
    std::string m_text;
    std::vector<Piece> m_pieces;  // in text order, covering the whole text
    std::size_t m_total = 0;
    bool m_counted = false;
};

}  // namespace nivra
