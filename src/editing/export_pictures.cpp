/*
 * Walks the preview's markup, finds the img tags and replaces the address in each src with
 * embedded data or the path of a copied file. exportPictures drives the work: scanImg locates the
 * value, resolve chooses between folder, download and refusal by the form of the address, and the
 * outcome is remembered per address. The markup is not parsed into a tree; everything outside the
 * replaced values is copied through byte for byte. Nothing is written to disk here: copied
 * pictures are returned as names and bytes for the caller to write.
 */
#include "editing/export_pictures.h"

#include <array>
#include <filesystem>
#include <map>
#include <set>

#include "backup/image_links.h"
#include "backup/backup_plan.h"
#include "editing/export_texts.h"
#include "local_files/local_picture.h"
#include "text/base64.h"
#include "text/conversions.h"

namespace nivra {

namespace {

namespace fs = std::filesystem;

// Only the text is folded to lower case, and only its ASCII letters, so the prefix must be given
// in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The entities the engine writes into attribute values, and the numeric ones.
std::string attributeDecoded(std::string_view value) {
    // The text for the no-break space is its two UTF-8 bytes.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNamed = {{
        {"&amp;", "&"},
        {"&quot;", "\""},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&nbsp;", "\xC2\xA0"},
    }};
    std::string out;
    // One pass, so decoded text is not decoded again: "&amp;lt;" becomes "&lt;" and stops there.
    // An ampersand that starts none of the listed entities is kept as it is.
    for (std::size_t i = 0; i < value.size(); ++i) {
        bool replaced = false;
        if (value[i] == '&') {
            for (const auto& [entity, text] : kNamed) {
                if (value.substr(i, entity.size()) == entity) {
                    out += text;
                    // The loop's own step adds the last one, so the scan goes on right after the
                    // entity.
                    i += entity.size() - 1;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += value[i];
        }
    }
    return out;
}

// Encodes the ampersand and the double quote, the characters that would change meaning inside a
// double-quoted value.
std::string attributeEncoded(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
    return out;
}

// What a download's bytes are, by their first bytes: the host's names do not always say.
std::string_view sniffedMimeType(std::string_view bytes) {
    struct Magic {
        std::string_view start;
        std::size_t at;
        std::string_view mime;
    };
    static constexpr std::array<Magic, 5> kMagic = {{
        {"\x89PNG\r\n\x1A\n", 0, "image/png"},
        {"\xFF\xD8\xFF", 0, "image/jpeg"},
        {"GIF87a", 0, "image/gif"},
        {"GIF89a", 0, "image/gif"},
        {"WEBP", 8, "image/webp"},
    }};
    for (const Magic& magic : kMagic) {
        // The length is checked first, so a short download matches nothing. The entry with an
        // offset needs its own text at byte 8 and "RIFF" in the first four bytes, which takes at
        // least 12 bytes.
        if (bytes.size() >= magic.at + magic.start.size() &&
            bytes.substr(magic.at, magic.start.size()) == magic.start &&
            (magic.at == 0 || bytes.substr(0, 4) == "RIFF")) {
            return magic.mime;
        }
    }
    // An empty type means the bytes are no known picture; downloaded then refuses them.
    return {};
}

// Where one address's picture comes from, or why it cannot be taken.
struct Taken {
    std::string bytes;
    std::string mime;
    std::string nameSource;  // what the copied file is named after
};

// At most one of the two is set. exportPictures looks at the skip first.
struct Resolved {
    std::optional<Taken> taken;
    std::optional<PictureSkip> skip;  // neither: left as it is (a data: address)
};

Resolved skipped(PictureSkip why) {
    return {std::nullopt, why};
}

// The path relative to the file's folder that `path` (file system bytes, no escapes) names;
// std::nullopt when it leaves the folder. Checked on the words of the path first, so nothing
// outside is ever opened; readLocalPicture checks again after following links.
std::optional<std::string> insideFolder(const std::string& path, const std::string& folder) {
    fs::path relative(path);
    if (relative.is_absolute()) {
        std::error_code error;  // a folder that cannot be resolved is compared as written
        const fs::path resolved = fs::weakly_canonical(fs::path(folder), error);
        // The folder is tried both as written and with its links resolved, so an absolute path
        // spelled either way is recognised. With the folder "/n", "/n/img/../a.png" gives "a.png",
        // while "/m/a.png" gives "../m/a.png" and is refused.
        for (const fs::path& base : {fs::path(folder), error ? fs::path(folder) : resolved}) {
            const fs::path candidate = relative.lexically_normal().lexically_relative(base);
            if (!candidate.empty() && *candidate.begin() != "..") {
                return candidate.string();
            }
        }
        return std::nullopt;
    }
    // Normalising first brings a hidden climb to the front: "img/../../a.png" becomes "../a.png"
    // and is refused, while "img/../a.png" becomes "a.png" and passes. A path that comes down to
    // the folder itself is refused too.
    relative = relative.lexically_normal();
    if (relative.empty() || *relative.begin() == ".." || relative == ".") {
        return std::nullopt;
    }
    return relative.string();
}

Resolved readFromFolder(const std::string& path, const PictureSources& sources) {
    if (sources.folder.empty()) {
        return skipped(PictureSkip::NoFolder);
    }
    const std::optional<std::string> relative = insideFolder(path, sources.folder);
    if (!relative) {
        return skipped(PictureSkip::Outside);
    }
    // readLocalPicture takes an address rather than a path, so the decoded relative path is turned
    // back into one.
    LocalPicture picture = readLocalPicture(sources.folder, localPictureAddress(*relative));
    switch (picture.refusal) {
        case PictureRefusal::None:
            return {Taken{std::move(picture.bytes), picture.mimeType, *relative}, std::nullopt};
        case PictureRefusal::NoFolder:
            return skipped(PictureSkip::NoFolder);
        case PictureRefusal::NotAPicture:
        case PictureRefusal::NotAnAddress:
            return skipped(PictureSkip::NotAPicture);
        case PictureRefusal::Outside:
            return skipped(PictureSkip::Outside);
        case PictureRefusal::File:
            // A missing file is told apart from the other file refusals, which are all reported as
            // unreadable.
            return skipped(picture.file == FileRefusal::Missing ? PictureSkip::Missing
                                                                : PictureSkip::Unreadable);
    }
    // Reached only for a refusal that none of the cases above names.
    return skipped(PictureSkip::Unreadable);
}

Resolved downloaded(const std::string& address, const PictureSources& sources) {
    const std::string url = backup::imageFetchUrl(address, sources.imageHost);
    // An address with no fetch address on the image host is not requested at all and stays a link
    // in the export.
    if (url.empty() || sources.imageHost.empty()) {
        return skipped(PictureSkip::OtherHost);
    }
    // An empty function counts as a failed download, since calling one would throw.
    std::optional<std::string> bytes = sources.download ? sources.download(url) : std::nullopt;
    if (!bytes || bytes->empty()) {
        return skipped(PictureSkip::DownloadFailed);
    }
    const std::string_view mime = sniffedMimeType(*bytes);
    if (mime.empty()) {
        return skipped(PictureSkip::NotAPicture);
    }
    return {Taken{std::move(*bytes), std::string(mime), address}, std::nullopt};
}

// The order of the tests matters: addresses with a known scheme are handled first, then other
// schemes are refused, and what remains is read as a path.
Resolved resolve(const std::string& address, const PictureSources& sources) {
    if (startsWithNoCase(address, "data:")) {
        return {};
    }
    const std::string scheme = std::string(kLocalPictureScheme) + ":";
    if (address.starts_with(scheme)) {
        // The query and fragment are cut off before decoding, so an encoded mark stays part of the
        // name: "a%23b.png?x=1" is cut to "a%23b.png" and then decoded to "a#b.png".
        const std::string_view encoded =
            std::string_view(address)
                .substr(scheme.size())
                .substr(0, address.substr(scheme.size()).find_first_of("?#"));
        return readFromFolder(percentDecoded(encoded), sources);
    }
    if (startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://") ||
        address.starts_with("//")) {
        return downloaded(address, sources);
    }
    if (startsWithNoCase(address, "file://")) {
        std::string_view rest = std::string_view(address).substr(7);
        if (startsWithNoCase(rest, "localhost/")) {
            rest.remove_prefix(9);
        }
        if (!rest.starts_with("/")) {
            return skipped(PictureSkip::OtherHost);  // a file on another machine
        }
        return readFromFolder(percentDecoded(rest.substr(0, rest.find_first_of("?#"))), sources);
    }
    // Any other scheme ("blob:", "javascript:", ...) names no file: a colon before the first
    // slash.
    const std::size_t colon = address.find(':');
    // "blob:x" has a colon and no slash, so it is refused. In "a/b:c.png" the slash comes first,
    // so it is a path.
    if (colon != std::string::npos && colon < address.find('/')) {
        return skipped(PictureSkip::NotAPicture);
    }
    if (address.empty()) {
        return skipped(PictureSkip::Missing);
    }
    // A path, relative to the file or absolute.
    return readFromFolder(
        percentDecoded(std::string_view(address).substr(0, address.find_first_of("?#"))), sources);
}

// The value span of the src attribute of the <img> tag starting at `at` (its '<'), and where
// the tag ends; no value when the tag has none.
struct ImgTag {
    // Stays npos when the tag is not finished, which makes exportPictures stop looking for tags.
    std::size_t end = std::string_view::npos;  // one past '>'
    // Counted from the start of the whole markup, not of the tag.
    std::size_t valueStart = 0, valueLength = 0;
    bool hasSource = false;
};

// Steps over the attributes one by one instead of searching for "src", so that text inside another
// attribute's value is not taken for the source. For a tag at 0 with src="a.png" as its only
// attribute, after one space, the value starts at 10 with length 5 and the end is 17.
ImgTag scanImg(std::string_view markup, std::size_t at) {
    ImgTag tag;
    std::size_t i = at + 4;  // past "<img"
    while (i < markup.size()) {
        while (i < markup.size() && (isSpace(markup[i]) || markup[i] == '/')) {
            ++i;
        }
        if (i >= markup.size()) {
            break;
        }
        if (markup[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        const std::size_t nameStart = i;
        while (i < markup.size() && !isSpace(markup[i]) && markup[i] != '=' && markup[i] != '>' &&
               markup[i] != '/') {
            ++i;
        }
        const std::string_view name = markup.substr(nameStart, i - nameStart);
        while (i < markup.size() && isSpace(markup[i])) {
            ++i;
        }
        if (i >= markup.size() || markup[i] != '=') {
            // The spaces after the name are already skipped, so the scan stands at the next
            // attribute or the end of the tag.
            continue;  // an attribute without a value
        }
        ++i;
        while (i < markup.size() && isSpace(markup[i])) {
            ++i;
        }
        std::size_t valueStart = i;
        std::size_t valueEnd = i;
        // A quoted value runs to its matching quote, so a '>' inside an alt text does not end the
        // tag.
        if (i < markup.size() && (markup[i] == '"' || markup[i] == '\'')) {
            const char quote = markup[i];
            valueStart = i + 1;
            valueEnd = markup.find(quote, valueStart);
            if (valueEnd == std::string_view::npos) {
                return tag;  // unterminated: no end, nothing changed
            }
            i = valueEnd + 1;
        } else {
            // Without quotes, a slash belongs to the value, so a path such as img/a.png is read
            // whole.
            while (i < markup.size() && !isSpace(markup[i]) && markup[i] != '>') {
                ++i;
            }
            valueEnd = i;
        }
        // The first src counts, as in browsers, and the length test keeps out "srcset".
        if (!tag.hasSource && name.size() == 3 && startsWithNoCase(name, "src")) {
            tag.hasSource = true;
            tag.valueStart = valueStart;
            tag.valueLength = valueEnd - valueStart;
        }
    }
    return tag;
}

}  // namespace

ExportedPictures exportPictures(std::string_view markup, const PictureSources& sources,
                                PictureKeeping keeping, std::string_view folderName) {
    ExportedPictures out;
    // An empty value records an address that stays as written. Each address is resolved once, so a
    // picture used three times is read or downloaded once, copied once and, if refused, reported
    // once.
    std::map<std::string, std::optional<std::string>> replacements;  // address -> new src
    std::set<std::string> takenNames;
    std::size_t copied = 0;  // of markup, into out.markup
    for (std::size_t at = 0; at < markup.size();) {
        const std::size_t found = markup.find('<', at);
        if (found == std::string_view::npos) {
            break;
        }
        // The character after the name must end it, so a longer element name that begins with
        // "img" is passed over.
        const bool isImg =
            startsWithNoCase(markup.substr(found + 1), "img") && found + 4 < markup.size() &&
            (isSpace(markup[found + 4]) || markup[found + 4] == '>' || markup[found + 4] == '/');
        if (!isImg) {
            at = found + 1;
            continue;
        }
        const ImgTag tag = scanImg(markup, found);
        // An unfinished tag ends the walk; the rest of the markup is appended unchanged below.
        if (tag.end == std::string_view::npos) {
            break;
        }
        at = tag.end;
        if (!tag.hasSource) {
            continue;
        }
        const std::string address =
            attributeDecoded(markup.substr(tag.valueStart, tag.valueLength));
        auto known = replacements.find(address);
        if (known == replacements.end()) {
            Resolved resolved = resolve(address, sources);
            std::optional<std::string> source;
            if (resolved.skip) {
                out.skipped.push_back({address, *resolved.skip});
            } else if (resolved.taken && keeping == PictureKeeping::Embedded) {
                source = "data:" + resolved.taken->mime + ";base64," +
                         base64Encode(resolved.taken->bytes);
            } else if (resolved.taken) {
                // Names already given out are passed in, and the key of the new one is added, so
                // that pictures from different folders with the same file name can be kept apart.
                std::string name = backup::imageFileName(resolved.taken->nameSource, takenNames);
                takenNames.insert(backup::nameKey(name));
                // The address is percent-encoded while the file keeps the plain name. It must be
                // built before the name is moved into the list on the next line.
                source = percentEncodedPath(std::string(folderName) + "/" + name);
                out.files.push_back({std::move(name), std::move(resolved.taken->bytes)});
            }
            known = replacements.emplace(address, std::move(source)).first;
        }
        if (known->second) {
            // Appends the markup since the last replaced value, then the new value. With an old
            // value at 10 of length 5, bytes 0 to 9 are copied, and copied becomes 15, so the
            // closing quote comes with the next piece.
            out.markup.append(markup.substr(copied, tag.valueStart - copied));
            // A value without quotes gets them: the new one may hold what would end it.
            const bool quoted = tag.valueStart > 0 && (markup[tag.valueStart - 1] == '"' ||
                                                       markup[tag.valueStart - 1] == '\'');
            out.markup += quoted ? attributeEncoded(*known->second)
                                 : "\"" + attributeEncoded(*known->second) + "\"";
            copied = tag.valueStart + tag.valueLength;
        }
    }
    // Brings over what follows the last replacement, or the whole markup when nothing was
    // replaced.
    out.markup.append(markup.substr(copied));
    return out;
}

std::string skippedPicturesText(const std::vector<SkippedPicture>& skipped) {
    std::string text;
    for (const SkippedPicture& picture : skipped) {
        // The line break goes before each entry but the first, so the text has no trailing one and
        // an empty list gives an empty text.
        if (!text.empty()) {
            text += "\n";
        }
        // Addresses longer than 200 bytes are shortened, so that a long link does not fill the
        // dialog.
        text += utf8ToGbk(picture.address.size() > 200 ? picture.address.substr(0, 200) + "..."
                                                       : picture.address);
        text += export_texts::kSkipSeparator;
        text += export_texts::skipReason(picture.why);
    }
    return text;
}

}  // namespace nivra
