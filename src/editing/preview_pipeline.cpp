#include "editing/preview_pipeline.h"

#include <cstring>
#include <utility>
#include <vector>

#include "text/text_search.h"
#include "text/text_tools.h"

namespace nivra {
namespace {

// Appends to both outputs at once; the two differ only in how the pipeline's own line
// breaks are written.
class PreviewWriter {
public:
    explicit PreviewWriter(std::size_t expectedSize) {
        m_result.previewText.reserve(expectedSize);
        m_result.setMdArgument.reserve(expectedSize);
    }

    void text(std::string_view bytes) {
        m_result.previewText.append(bytes);
        m_result.setMdArgument.append(bytes);
    }

    void paragraphBreak() {
        m_result.previewText.append(kParagraphMarker);
        m_result.setMdArgument.append("\n\n");
    }

    void codeLineEnd() {
        m_result.previewText.append(kCodeLineEnd);
        m_result.setMdArgument.append("``````\n\n");
    }

    // Text outside code blocks: every line feed is a paragraph break.
    void plain(std::string_view region) {
        while (!region.empty()) {
            const void* found = std::memchr(region.data(), '\n', region.size());
            if (found == nullptr) {
                text(region);
                return;
            }
            const auto length =
                static_cast<std::size_t>(static_cast<const char*>(found) - region.data());
            text(region.substr(0, length));
            paragraphBreak();
            region.remove_prefix(length + 1);
        }
    }

    // The lines of a code block after its opening line: each non-empty line between fence
    // markers, each line feed a code-line end.
    void codeLines(std::string_view lines) {
        for (;;) {
            const void* found = std::memchr(lines.data(), '\n', lines.size());
            const std::size_t length =
                found == nullptr
                    ? lines.size()
                    : static_cast<std::size_t>(static_cast<const char*>(found) - lines.data());
            if (length > 0) {
                text(kFenceMarker);
                text(lines.substr(0, length));
                text(kFenceMarker);
            }
            if (found == nullptr) {
                return;
            }
            codeLineEnd();
            lines.remove_prefix(length + 1);
        }
    }

    PreviewResult take() { return std::move(m_result); }

private:
    PreviewResult m_result;
};

// The code lines of a fence pair's content; `isBlock` is false when the pair stays as it stands.
struct BlockLines {
    bool isBlock = false;
    std::string_view lines;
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
    return {true, lines};
}

// The pipeline after its decoding step: p is the percent-decoded editor text as program text.
PreviewResult rewrite(std::string_view p) {
    // Each pair is a block's opening and closing fence positions.
    std::vector<std::size_t> fences;
    for (std::size_t at = findText(p, kFenceMarker); at != std::string_view::npos;
         at = findText(p, kFenceMarker, at + kFenceMarker.size())) {
        fences.push_back(at);
    }

    // Markers grow the text: each line feed by three bytes, code lines by more.
    PreviewWriter out(p.size() + p.size() / 2 + 64);
    std::size_t done = 0;
    for (std::size_t k = 0; k + 1 < fences.size(); k += 2) {
        const std::size_t open = fences[k];
        const std::size_t close = fences[k + 1];
        const std::size_t contentStart = open + kFenceMarker.size();
        const BlockLines block = blockLines(p.substr(contentStart, close - contentStart));
        if (!block.isBlock) {
            continue;
        }
        out.plain(p.substr(done, open - done));
        out.codeLines(block.lines);
        done = close + kFenceMarker.size();
    }
    out.plain(p.substr(done));
    return out.take();
}

// Where the paragraph that starts at `from` ends: after the first line feed that ends an empty
// line or a line picked by its length and last byte (a choice that depends on the line alone, so
// an edit moves no boundary outside the lines it touches), or at the end of the text.
std::size_t paragraphEnd(std::string_view text, std::size_t from) {
    std::size_t lineStart = from;
    for (;;) {
        const std::size_t lineFeed = text.find('\n', lineStart);
        if (lineFeed == std::string_view::npos) {
            return text.size();
        }
        const std::size_t length = lineFeed - lineStart;
        const auto last = static_cast<unsigned char>(length > 0 ? text[lineFeed - 1] : 0);
        if (length == 0 || (length * 31 + last) % 16 == 0) {
            return lineFeed + 1;
        }
        lineStart = lineFeed + 1;
    }
}

}  // namespace

PreviewResult buildPreview(std::string_view editorText) {
    return rewrite(percentDecode(editorText, true));
}

const PreviewResult& PreviewBuilder::build(std::string_view editorText) {
    if (m_hasLast && editorText == m_lastEditorText) {
        return m_last;
    }
    // A percent escape never holds a line feed, and decoding restarts cleanly after one, so the
    // paragraphs decode and convert on their own to exactly what the whole text gives.
    std::unordered_map<std::string, std::string> kept;
    std::string decoded;
    decoded.reserve(editorText.size());
    for (std::size_t start = 0; start < editorText.size();) {
        const std::size_t end = paragraphEnd(editorText, start);
        std::string paragraph(editorText.substr(start, end - start));
        auto found = kept.find(paragraph);
        if (found == kept.end()) {
            auto node = m_paragraphs.extract(paragraph);
            if (node.empty()) {
                std::string converted = percentDecode(paragraph, true);
                found = kept.emplace(std::move(paragraph), std::move(converted)).first;
            } else {
                found = kept.insert(std::move(node)).position;
            }
        }
        decoded += found->second;
        start = end;
    }
    m_paragraphs = std::move(kept);
    m_last = rewrite(decoded);
    m_lastEditorText.assign(editorText);
    m_hasLast = true;
    return m_last;
}

}  // namespace nivra
