/*
 * Finds image links in Markdown text, keeps those on the given image host and derives file names
 * from addresses. The scan in imageLinks hands each candidate to linkTarget or imgSource and
 * passes the result through imageFetchUrl, whose empty answer drops the link. Each link keeps the
 * address as written beside the URL to fetch, because the two differ when the address has no
 * scheme.
 */
#include "backup/image_links.h"

#include <algorithm>

#include "backup/backup_plan.h"
#include "files/safe_names.h"

namespace nivra::backup {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The link target that starts at `pos` (just after "("): "<...>" or a run up to white space or
// the closing parenthesis, allowing balanced parentheses inside.
std::string_view linkTarget(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
    if (pos < text.size() && text[pos] == '<') {
        const std::size_t end = text.find('>', pos + 1);
        return end == std::string_view::npos ? std::string_view{}
                                             : text.substr(pos + 1, end - pos - 1);
    }
    // In "a_(1).png)" the opening parenthesis raises depth to 1, the first closing one lowers it
    // to 0, and the second finds 0 and ends the target, leaving "a_(1).png".
    int depth = 0;
    std::size_t end = pos;
    for (; end < text.size() && !isSpace(text[end]); ++end) {
        if (text[end] == '(') {
            ++depth;
        } else if (text[end] == ')' && depth-- == 0) {
            break;
        }
    }
    return text.substr(pos, end - pos);
}

// The value of the src attribute of the tag that starts at `pos` ("<img").
std::string_view imgSource(std::string_view text, std::size_t pos) {
    const std::size_t close = text.find('>', pos);
    const std::string_view tag =
        text.substr(pos, close == std::string_view::npos ? text.size() - pos : close - pos);
    for (std::size_t at = tag.find("src"); at != std::string_view::npos;
         at = tag.find("src", at + 3)) {
        // White space must come before the name, which rules out data-src; the test for "="
        // further down rules out srcset.
        if (at == 0 || !isSpace(tag[at - 1])) {
            continue;
        }
        std::size_t v = at + 3;
        while (v < tag.size() && isSpace(tag[v]))
            ++v;
        if (v >= tag.size() || tag[v] != '=')
            continue;
        ++v;
        while (v < tag.size() && isSpace(tag[v]))
            ++v;
        if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
            const std::size_t end = tag.find(tag[v], v + 1);
            return end == std::string_view::npos ? std::string_view{}
                                                 : tag.substr(v + 1, end - v - 1);
        }
        std::size_t end = v;
        while (end < tag.size() && !isSpace(tag[end]))
            ++end;
        return tag.substr(v, end - v);
    }
    return {};
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string imageFetchUrl(std::string_view address, std::string_view imageHost) {
    std::string url(address);
    // An address without a scheme borrows the host's, colon included: "https:" goes before
    // "//host/a.png". If imageHost has no colon, nothing is added and the host comparison decides.
    if (url.starts_with("//")) {
        const std::size_t colon = imageHost.find(':');
        url =
            std::string(imageHost.substr(0, colon == std::string_view::npos ? 0 : colon + 1)) + url;
    }
    // The added slash makes the match end at a whole host name, so a longer host that merely
    // begins the same way is refused. Letter case is ignored only for comparing; the returned URL
    // keeps its own. At least one character must follow the slash.
    const std::string host = lowerAscii(imageHost) + "/";
    if (url.size() <= host.size() || lowerAscii(url.substr(0, host.size())) != host) {
        return {};
    }
    // Only a plain address: nothing that could end the request line or carry other headers.
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
        return {};
    }
    return url;
}

std::vector<ImageLink> imageLinks(std::string_view markdown, std::string_view imageHost) {
    std::vector<ImageLink> links;
    std::set<std::string> seen;
    const auto add = [&](std::string_view address) {
        std::string url = imageFetchUrl(address, imageHost);
        // Duplicates are judged by the address as written, so one picture linked both with and
        // without a scheme gives two entries with the same URL.
        if (!url.empty() && seen.insert(std::string(address)).second) {
            links.push_back({std::string(address), std::move(url)});
        }
    };
    // Lowering ASCII letters keeps every byte in place, so a position in this copy is valid in
    // markdown too.
    const std::string lower = lowerAscii(markdown);
    // The scan moves on by one byte even after a match, so an image nested in another's alt text
    // is examined as well.
    for (std::size_t pos = 0; pos < markdown.size(); ++pos) {
        if (markdown.compare(pos, 2, "![") == 0) {
            // The target follows the first "](" after the alt text (one line of it at most).
            const std::size_t close = markdown.find("](", pos + 2);
            const std::size_t line = markdown.find('\n', pos + 2);
            if (close != std::string_view::npos &&
                (line == std::string_view::npos || close < line)) {
                add(linkTarget(markdown, close + 2));
            }
        } else if (lower.compare(pos, 4, "<img") == 0) {
            add(imgSource(markdown, pos));
        }
    }
    return links;
}

// For "//host/a/b.png?x=1" the query goes first, then the host, leaving "/a/b.png" and the segment
// "b.png". An address with nothing after the host gets the name "image". The entries of taken must
// be nameKey forms, since that is how they are looked up.
std::string imageFileName(std::string_view address, const std::set<std::string>& taken) {
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    // Only the path names the file, never the host.
    const std::size_t scheme = path.find("//");
    if (scheme != std::string_view::npos) {
        const std::size_t slash = path.find('/', scheme + 2);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
    }
    // Without this, a path such as "/a/b/" would give an empty segment instead of "b".
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view segment =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string base = segment.empty() ? std::string("image") : safeFileName(segment);
    std::string name = base;
    for (int n = 2; taken.contains(nameKey(name)); ++n) {
        name = numberedName(base, n);
    }
    return name;
}

}  // namespace nivra::backup
