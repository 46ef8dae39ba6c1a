/*
 * Keeps an entry for each unfinished picture, holding its unique text and the byte offset where it
 * was last seen. The id from add serves locate, which searches the given text and changes nothing,
 * so a found offset becomes the new hint only through seenAt. An entry ends in remove or replaced.
 */
#include "editing/picture_placeholders.h"

namespace nivra {

// The bracket after the number keeps placeholder 1 from matching inside placeholder 12.
std::string PicturePlaceholders::textOf(std::uint64_t id) {
    // "上传中…" in UTF-8; the number keeps two pastes apart.
    return "![\xE4\xB8\x8A\xE4\xBC\xA0\xE4\xB8\xAD\xE2\x80\xA6" + std::to_string(id) + "]()";
}

PicturePlaceholders::Placeholder PicturePlaceholders::add(std::size_t caret) {
    const std::uint64_t id = m_next++;
    std::string text = textOf(id);
    m_open[id] = {text, caret};
    return {id, std::move(text)};
}

std::optional<TextRange> PicturePlaceholders::locate(std::uint64_t id,
                                                     std::string_view text) const {
    const auto found = m_open.find(id);
    if (found == m_open.end()) {
        return std::nullopt;
    }
    const std::string& own = found->second.text;
    const std::size_t seenAt = found->second.seenAt;
    std::optional<std::size_t> best;
    auto distance = [seenAt](std::size_t at) { return at > seenAt ? at - seenAt : seenAt - at; };
    for (std::size_t at = text.find(own); at != std::string_view::npos;
         at = text.find(own, at + 1)) {
        // On a tie the earlier copy stays: last seen at 50, copies at 20 and 80 give 20.
        if (!best || distance(at) < distance(*best)) {
            best = at;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return TextRange{*best, own.size()};
}

void PicturePlaceholders::seenAt(std::uint64_t id, std::size_t at) {
    if (const auto found = m_open.find(id); found != m_open.end()) {
        found->second.seenAt = at;
    }
}

void PicturePlaceholders::remove(std::uint64_t id) {
    m_open.erase(id);
}

void PicturePlaceholders::replaced(std::uint64_t id, TextRange range, std::size_t length) {
    m_open.erase(id);
    for (auto& [other, open] : m_open) {
        // Hints before the range's end stay. When 18 bytes at 10 become 30, a hint of 40 moves to
        // 52.
        if (open.seenAt >= range.start + range.length) {
            open.seenAt = open.seenAt - range.length + length;
        }
    }
}

}  // namespace nivra
