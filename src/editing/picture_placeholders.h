#pragma once

// The placeholders that stand in the editor's text for pictures still being uploaded or copied.
// Each has a text of its own ("![上传中…3]()"), so it is found again by its text wherever the
// writer's edits moved it; a placeholder the writer deleted or changed is not found, and the
// picture's link is then not put in. When the text holds it more than once (the writer copied
// it), the one nearest where it was last seen is taken.
//
// Plain logic on UTF-8 text and byte offsets; the UI thread's alone.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

struct TextRange {
    std::size_t start = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

class PicturePlaceholders {
public:
    struct Placeholder {
        std::uint64_t id = 0;
        std::string text;  // UTF-8, as it goes into the editor
    };

    // A new placeholder, to be put in at `caret`.
    Placeholder add(std::size_t caret);
    // The placeholder was seen at byte offset `at`: the hint among copies of it.
    void seenAt(std::uint64_t id, std::size_t at);
    // Where the placeholder stands in `text` now; std::nullopt when it is gone (deleted,
    // changed, or never added).
    std::optional<TextRange> locate(std::uint64_t id, std::string_view text) const;
    // The placeholder is done with (replaced, or gone): it is forgotten.
    void remove(std::uint64_t id);
    // `id`'s range was replaced by `length` bytes: the others' last known places move with it.
    void replaced(std::uint64_t id, TextRange range, std::size_t length);
    std::size_t pending() const { return m_open.size(); }

    // The text of placeholder `id` (exposed for tests and the program's own checks).
    static std::string textOf(std::uint64_t id);

private:
    struct Open {
        std::string text;
        std::size_t seenAt = 0;
    };
    std::uint64_t m_next = 1;
    std::map<std::uint64_t, Open> m_open;
};

}  // namespace nivra
