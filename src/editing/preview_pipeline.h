#pragma once

// The editor-to-preview pipeline: turns the whole editor text into the argument of the
// preview page's setMd and gives the length of the preview text.
//
// Every line break becomes a paragraph break, and every fenced code block is rewritten line by
// line, each code line between fence markers followed by a code-line end. Fences are found
// anywhere in the text (three backticks, never inside a double-byte character) and pair up in
// order: the first with the second, the third with the fourth. A pair is rewritten only when it
// holds a line break followed by something other than line breaks; any other pair (an inline
// stretch, an empty block, a block holding nothing but the text after its opening fence) and
// an unpaired last fence stay as they stand. The text after an opening fence on its line (a
// language name) is not part of the code lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

inline constexpr std::string_view kFenceMarker = "```";

// The preview text is program text in which the pipeline writes each of its line feeds as
// backslash, n: a paragraph break is the paragraph marker \n\n, a code line ends with the
// code-line end (six backticks and the paragraph marker). The argument of setMd is the same text
// with those line feeds as line feeds; a backslash-n typed in the editor stays two characters
// there. Every line feed of the argument is one of the pipeline's, so the preview text need not be
// kept beside it.
//
// What the argument loses of a rewritten block (the opening fence with the text after it, the
// closing fence, and where the block stands among the text around it) travels beside it, one
// RewrittenBlock per block, so the page can put the editor's lines back together exactly and
// knows each block's language without any name being joined to code. Taken apart at each pair of
// line feeds, the argument holds a block on its lines `line` to `line + codeLineEnds`: the first
// starts with `prefix`, each but the last ends with a code-line end, and the last starts with the
// wrapped `lastLine` (nothing when that is empty).
struct RewrittenBlock {
    std::size_t line = 0;          // counted from 0
    std::size_t codeLineEnds = 0;  // line feeds between the opening and the closing fence, less 1
    std::string prefix;    // text in front of the opening fence, from its line's start or from
                           // the previous block's closing fence, whichever is nearer
    std::string info;      // the rest of the opening fence's line: the language and its options
    std::string lastLine;  // the text in front of the closing fence on its line

    bool operator==(const RewrittenBlock&) const = default;
};

struct PreviewResult {
    std::string setMdArgument;           // program text
    std::size_t previewLength = 0;       // bytes of the preview text, for the autosave check
    std::vector<RewrittenBlock> blocks;  // program text, in the order of the argument

    std::string previewText() const;
};

// editorText is UTF-8 as the editor holds it; percent escapes in it are decoded first. Runs in
// time linear in the text's length and never calls out to an event pump.
PreviewResult buildPreview(std::string_view editorText);

// The page call for a result: setMd('argument') when no block was rewritten, otherwise
// setMd('argument', [[line, codeLineEnds, 'prefix', 'info', 'lastLine'], ...]), the texts written
// as script string literals. Program text.
std::string previewScript(const PreviewResult& result);

// buildPreview for the editor's update event, which reruns the pipeline over the whole text
// after every change and every caret move. Gives what buildPreview gives, but decodes and
// converts only the lines that changed since the last run and keeps the program text of the
// rest; a run over an unchanged text gives the last result again. UI thread; one instance per
// editor.
class PreviewBuilder {
public:
    // Decoding is redone in pieces of about this many bytes of editor text.
    static constexpr std::size_t kDefaultPieceSize = 4096;

    // Tests and the fuzz target set a small pieceSize so short texts span many pieces.
    explicit PreviewBuilder(std::size_t pieceSize = kDefaultPieceSize)
        : m_pieceSize(pieceSize < 1 ? 1 : pieceSize) {}

    // The reference stays valid until the next call.
    const PreviewResult& build(std::string_view editorText);

private:
    struct Piece {
        std::size_t textStart;     // in m_text: 0 or just after a line feed
        std::size_t decodedStart;  // where its program text starts in m_decoded
    };

    // Decodes text[from, to) piece by piece, appending to `decoded` and `pieces`.
    void decodePieces(std::string_view text, std::size_t from, std::size_t to, std::string& decoded,
                      std::vector<Piece>& pieces) const;

    std::size_t m_pieceSize;

    std::string m_text;           // editor text of the last run
    std::string m_decoded;        // its percent-decoded program text
    std::vector<Piece> m_pieces;  // in text order; the first starts at 0
    std::vector<std::size_t> m_fences;
    PreviewResult m_last;
    bool m_hasLast = false;
};

}  // namespace nivra
