#pragma once

// The preview of a file document shows pictures given by paths relative to the file. The
// preview page may load pictures from the web and from data: addresses only, so each relative
// picture target of the markdown is replaced, for the preview alone, by a data: address of the
// file's bytes. The editor's text and the saved file keep the relative paths.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace nivra {

// Pictures above this size stay as they are (the preview shows them missing).
inline constexpr std::uint64_t kLargestInlinePicture = 8u * 1024u * 1024u;

class InlinePictures {
public:
    // The markdown with every picture target `![alt](target ...)` that is a relative path of a
    // .png, .jpg, .jpeg, .gif or .webp file (relative to `folder`) replaced by a data:
    // address. Targets with a scheme, absolute paths, fragments and files that cannot be read
    // are left as written. Pictures are read again only when their size or time changed.
    std::string apply(std::string_view markdown, const std::string& folder);

private:
    struct Cached {
        std::int64_t size = -1;
        std::int64_t modified = 0;
        std::string address;
    };
    std::string addressOf(const std::string& path);

    std::map<std::string, Cached> m_cache;
};

// The path a relative link target names: %XX escapes decoded; "" for a target that is no
// relative path (a scheme, "/", "#", "?" or a backslash).
std::string relativeTargetPath(std::string_view target);

}  // namespace nivra
