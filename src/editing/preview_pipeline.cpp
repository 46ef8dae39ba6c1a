#include "editing/preview_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/page_bridge.h"
#include "text/text_search.h"
#include "text/text_tools.h"

namespace nivra {
namespace {

// Writes the argument of setMd and counts the preview text's length beside it.
class PreviewWriter {
public:
    // Clears `result` but keeps its buffer, so a rerun over a text of the same size allocates
    // nothing.
    PreviewWriter(PreviewResult& result, std::size_t expectedSize) : m_result(result) {
        m_result.setMdArgument.clear();
        m_result.setMdArgument.reserve(expectedSize);
        m_result.previewLength = 0;
        m_result.blocks.clear();
    }

    ~PreviewWriter() {
        // In the preview text each line feed is two bytes, backslash and n.
        m_result.previewLength = m_result.setMdArgument.size() + m_lineFeeds;
    }
    PreviewWriter(const PreviewWriter&) = delete;
    PreviewWriter& operator=(const PreviewWriter&) = delete;

    void text(std::string_view bytes) { m_result.setMdArgument.append(bytes); }

    void paragraphBreak() {
        m_result.setMdArgument.append("\n\n");
        m_lineFeeds += 2;
    }

    void codeLineEnd() {
        m_result.setMdArgument.append("``````\n\n");
        m_lineFeeds += 2;
    }

    // Text outside code blocks: every line feed is a paragraph break.
    void plain(std::string_view region) {
        for (;;) {
            const std::size_t lineFeed = region.find('\n');
            if (lineFeed == std::string_view::npos) {
                text(region);
                return;
            }
            text(region.substr(0, lineFeed));
            paragraphBreak();
            region.remove_prefix(lineFeed + 1);
        }
    }

    // The argument's line being written, counted from 0.
    std::size_t line() const { return m_lineFeeds / 2; }

    // The lines of a code block after its opening line: each non-empty line between fence
    // markers, each line feed a code-line end.
    void codeLines(std::string_view lines) {
        for (;;) {
            const std::size_t lineFeed = lines.find('\n');
            const std::string_view line = lines.substr(0, lineFeed);
            if (!line.empty()) {
                text(kFenceMarker);
                text(line);
                text(kFenceMarker);
            }
            if (lineFeed == std::string_view::npos) {
                return;
            }
            codeLineEnd();
            lines.remove_prefix(lineFeed + 1);
        }
    }

private:
    PreviewResult& m_result;
    std::size_t m_lineFeeds = 0;
};

// True when one of the eight bytes of `word`, all below 0x80, is a backtick.
bool holdsBacktick(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const std::uint64_t backticks = word ^ (kOnes * '`');  // zero bytes where word has '`'
    return ((backticks - kOnes) & ~backticks & kHighBits) != 0;
}

// Positions of the fence markers, left to right, each search going on after the marker found,
// never inside a double-byte character (as findText finds them). Stretches of eight ASCII bytes
// without a backtick are skipped at once.
void findFences(std::string_view p, std::vector<std::size_t>& fences) {
    fences.clear();
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const std::size_t size = p.size();
    std::size_t i = 0;
    while (i < size) {
        std::uint64_t word = 0;
        if (i + sizeof word <= size) {
            std::memcpy(&word, p.data() + i, sizeof word);
            if ((word & kHighBits) == 0 && !holdsBacktick(word)) {
                i += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(p[i]) >= 0x80) {
            i += characterLength(p, i);
        } else if (p.compare(i, kFenceMarker.size(), kFenceMarker) == 0) {
            fences.push_back(i);
            i += kFenceMarker.size();
        } else {
            ++i;
        }
    }
}

// The code lines of a fence pair's content, after the rest of the opening fence's line.
// `isBlock` is false when the pair stays as it stands: no line break, or nothing but line
// breaks after the first one.
struct BlockLines {
    bool isBlock = false;
    std::string_view lines;
    std::size_t infoLength = 0;  // the rest of the opening fence's line
};

BlockLines blockLines(std::string_view content) {
    const std::size_t firstBreak = content.find('\n');
    if (firstBreak == std::string_view::npos) {
        return {};
    }
    const std::string_view lines = content.substr(firstBreak + 1);
    if (lines.find_first_not_of('\n') == std::string_view::npos) {
        return {};
    }
    return {true, lines, firstBreak};
}

// The pipeline after its decoding step: p is the percent-decoded editor text as program text.
void rewrite(std::string_view p, std::vector<std::size_t>& fences, PreviewResult& result) {
    findFences(p, fences);
    // Each line feed becomes two, code lines grow by more.
    PreviewWriter out(result, p.size() + p.size() / 4 + 64);
    std::size_t done = 0;
    for (std::size_t k = 0; k + 1 < fences.size(); k += 2) {
        const std::size_t open = fences[k];
        const std::size_t close = fences[k + 1];
        const std::size_t contentStart = open + kFenceMarker.size();
        const BlockLines block = blockLines(p.substr(contentStart, close - contentStart));
        if (!block.isBlock) {
            continue;
        }
        const std::string_view before = p.substr(done, open - done);
        out.plain(before);
        const std::size_t lastBreak = block.lines.rfind('\n');
        result.blocks.push_back({
            .line = out.line(),
            .codeLineEnds =
                static_cast<std::size_t>(std::count(block.lines.begin(), block.lines.end(), '\n')),
            .prefix = std::string(before.substr(before.rfind('\n') + 1)),
            .info = std::string(p.substr(contentStart, block.infoLength)),
            .lastLine = std::string(lastBreak == std::string_view::npos
                                        ? block.lines
                                        : block.lines.substr(lastBreak + 1)),
        });
        out.codeLines(block.lines);
        done = close + kFenceMarker.size();
    }
    out.plain(p.substr(done));
}

std::size_t commonPrefix(std::string_view a, std::string_view b) {
    constexpr std::size_t kBlock = 64;
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i + kBlock <= limit && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) {
        i += kBlock;
    }
    while (i < limit && a[i] == b[i]) {
        ++i;
    }
    return i;
}

std::size_t commonSuffix(std::string_view a, std::string_view b, std::size_t limit) {
    constexpr std::size_t kBlock = 64;
    std::size_t n = 0;
    while (n + kBlock <= limit && std::memcmp(a.data() + a.size() - n - kBlock,
                                              b.data() + b.size() - n - kBlock, kBlock) == 0) {
        n += kBlock;
    }
    while (n < limit && a[a.size() - n - 1] == b[b.size() - n - 1]) {
        ++n;
    }
    return n;
}

void appendScriptNumber(std::size_t number, std::string& out) {
    out += std::to_string(number);
}

}  // namespace

std::string PreviewResult::previewText() const {
    std::string text;
    text.reserve(previewLength);
    for (const char c : setMdArgument) {
        if (c == '\n') {
            text += "\\n";
        } else {
            text += c;
        }
    }
    return text;
}

PreviewResult buildPreview(std::string_view editorText) {
    PreviewResult result;
    std::vector<std::size_t> fences;
    rewrite(percentDecode(editorText, true), fences, result);
    return result;
}

std::string previewScript(const PreviewResult& result) {
    std::string script = "setMd(";
    script += scriptLiteral(result.setMdArgument);
    if (!result.blocks.empty()) {
        script += ", [";
        for (const RewrittenBlock& block : result.blocks) {
            if (&block != &result.blocks.front()) {
                script += ',';
            }
            script += '[';
            appendScriptNumber(block.line, script);
            script += ',';
            appendScriptNumber(block.codeLineEnds, script);
            for (const std::string* text : {&block.prefix, &block.info, &block.lastLine}) {
                script += ',';
                script += scriptLiteral(*text);
            }
            script += ']';
        }
        script += ']';
    }
    script += ')';
    return script;
}

// Decoding is redone in pieces, each ending after a line feed. A percent escape never holds a
// line feed, and UTF-8 decoding starts afresh after one, so pieces decode and convert on their
// own to exactly what the whole text gives.
void PreviewBuilder::decodePieces(std::string_view text, std::size_t from, std::size_t to,
                                  std::string& decoded, std::vector<Piece>& pieces) const {
    while (from < to) {
        std::size_t end = to;
        if (to - from > m_pieceSize) {
            const std::size_t lineFeed = text.substr(0, to).find('\n', from + m_pieceSize - 1);
            end = lineFeed == std::string_view::npos ? to : lineFeed + 1;
        }
        pieces.push_back({from, decoded.size()});
        decoded += percentDecode(text.substr(from, end - from), true);
        from = end;
    }
}

const PreviewResult& PreviewBuilder::build(std::string_view editorText) {
    if (m_hasLast && editorText == m_text) {
        return m_last;
    }
    if (!m_hasLast) {
        decodePieces(editorText, 0, editorText.size(), m_decoded, m_pieces);
    } else {
        // Keep the pieces that lie wholly in the common start, and those that lie wholly in the
        // common end together with the line feed before them; decode again what lies between.
        const std::size_t oldSize = m_text.size();
        const std::size_t newSize = editorText.size();
        const std::size_t prefix = commonPrefix(m_text, editorText);
        const std::size_t suffix =
            commonSuffix(m_text, editorText, std::min(oldSize, newSize) - prefix);
        const auto startsAfter = [](std::size_t offset, const Piece& piece) {
            return offset < piece.textStart;
        };
        // The first piece starts at 0, so some piece starts at or before the prefix's end.
        const auto firstRedone =
            std::upper_bound(m_pieces.begin(), m_pieces.end(), prefix, startsAfter) - 1;
        const auto firstKept =
            std::upper_bound(firstRedone, m_pieces.end(), oldSize - suffix, startsAfter);
        const bool keepsEnd = firstKept != m_pieces.end();
        const std::size_t redoFrom = firstRedone->textStart;
        const std::size_t decodedFrom = firstRedone->decodedStart;
        const std::size_t oldRedoTo = keepsEnd ? firstKept->textStart : oldSize;
        const std::size_t oldDecodedTo = keepsEnd ? firstKept->decodedStart : m_decoded.size();
        const std::size_t redoTo = oldRedoTo + newSize - oldSize;

        std::string redone;
        std::vector<Piece> redonePieces;
        decodePieces(editorText, redoFrom, redoTo, redone, redonePieces);
        for (Piece& piece : redonePieces) {
            piece.decodedStart += decodedFrom;
        }
        for (auto kept = firstKept; kept != m_pieces.end(); ++kept) {
            kept->textStart = kept->textStart + newSize - oldSize;
            kept->decodedStart = kept->decodedStart - oldDecodedTo + decodedFrom + redone.size();
        }
        m_decoded.replace(decodedFrom, oldDecodedTo - decodedFrom, redone);
        const auto at = m_pieces.erase(firstRedone, firstKept);
        m_pieces.insert(at, redonePieces.begin(), redonePieces.end());
    }
    if (m_pieces.empty()) {
        m_pieces.push_back({0, 0});
    }
    m_text.assign(editorText);
    rewrite(m_decoded, m_fences, m_last);
    m_hasLast = true;
    return m_last;
}

}  // namespace nivra
