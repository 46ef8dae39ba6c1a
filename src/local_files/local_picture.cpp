/*
 * Turns picture addresses into file bytes and builds such addresses from relative paths. A request
 * passes from address to relative path, to MIME type, to a path with links resolved, to an open
 * descriptor and then to bytes, and the first step that fails decides the refusal. The folder
 * check is made on the resolved path and repeated on the opened descriptor, so those steps must
 * keep their order. Encoding and decoding mirror each other, which lets an address built here lead
 * back to the same path.
 */
#include "local_files/local_picture.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace nivra {

namespace {

struct PictureType {
    // Lower case with its dot, as endsWithNoCase() folds the case of the name but not of the
    // ending.
    std::string_view extension;
    std::string_view mime;
};

constexpr std::array<PictureType, 5> kPictureTypes{{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
}};

// ASCII only and independent of the locale; bytes of UTF-8 names pass unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithNoCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - ending.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (lower(tail[i]) != ending[i]) {
            return false;
        }
    }
    return true;
}

// Gives 0 to 15, or -1 for a character that is no hex digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool plainInAddress(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// The path an address names, "" when it names none.
std::string pathOf(std::string_view address) {
    const std::string_view prefix = std::string_view(kLocalPictureScheme);
    // At least one character must follow the colon. The size test comes first, which also keeps
    // the index of the colon in range.
    if (address.size() <= prefix.size() + 1 || address.substr(0, prefix.size()) != prefix ||
        address[prefix.size()] != ':') {
        return {};
    }
    std::string_view encoded = address.substr(prefix.size() + 1);
    // Cut before decoding, so an escaped '?' stays in the name: "a%3Fb.png?v=3" gives "a?b.png".
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    const std::string path = percentDecoded(encoded);
    // Tested after decoding, so "%2Fetc" counts as absolute too. A NUL would end the path early
    // once it is passed on as a C string.
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) {
        return {};
    }
    return path;
}

// The path with every link followed; "" when it cannot be resolved (errno tells why).
std::string resolved(const std::string& path) {
    // realpath allocates the buffer itself when given a null one, so it has to be released with
    // free.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool inside(const std::string& path, const std::string& folder) {
    // The slash keeps a sibling out: "/notes-old/a.png" does not begin with "/notes/". The root
    // folder already ends in one.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Where the open descriptor's file lies now: the path checked before opening may have been
// changed into a link since.
std::string pathOfDescriptor(int fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    // readlink cuts a long target without an error and adds no NUL, so a completely filled buffer
    // counts as a failure.
    return length > 0 && static_cast<std::size_t>(length) < sizeof buffer
               ? std::string(buffer, static_cast<std::size_t>(length))
               : std::string();
}

// Leaves type and bytes empty, so a refusal never carries part of a picture.
LocalPicture refused(PictureRefusal refusal, FileRefusal file = FileRefusal::None) {
    return {refusal, file, {}, {}};
}

}  // namespace

std::string percentDecoded(std::string_view encoded) {
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // For "%20" this adds 2 * 16 + 0 = 32, a space, and skips the two digits. In "100%"
        // nothing follows the sign, so it is kept.
        if (encoded[i] == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
            hexValue(encoded[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            path += encoded[i];
        }
    }
    return path;
}

// The view points at a string literal in the table, so it stays valid after the path is gone.
std::string_view pictureMimeType(std::string_view path) {
    for (const PictureType& type : kPictureTypes) {
        // Strictly longer, so a file named just ".png" has no type.
        if (path.size() > type.extension.size() && endsWithNoCase(path, type.extension)) {
            return type.mime;
        }
    }
    return {};
}

std::string percentEncodedPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F as
        // well: 0xE4 becomes "%E4".
        const auto byte = static_cast<unsigned char>(c);
        if (plainInAddress(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string localPictureAddress(std::string_view relativePath, std::string_view version) {
    // A '?' in the path is escaped here, so the first bare one starts the query, where pathOf()
    // cuts: "a b.png" with version "7" gives "nivra-picture:a%20b.png?v=7".
    std::string address = std::string(kLocalPictureScheme) + ":" + percentEncodedPath(relativePath);
    if (!version.empty()) {
        address += "?v=";
        address += version;
    }
    return address;
}

LocalPicture readLocalPicture(const std::string& folder, std::string_view address,
                              std::uint64_t maxBytes) {
    const std::string relative = pathOf(address);
    if (relative.empty()) {
        return refused(PictureRefusal::NotAnAddress);
    }
    // Judged by the name asked for, not by that of a link's target, and before the disk is
    // touched.
    const std::string_view mime = pictureMimeType(relative);
    if (mime.empty()) {
        return refused(PictureRefusal::NotAPicture);
    }
    // The folder is resolved too; if it were itself reached through a link, the resolved picture
    // path would not begin with it.
    const std::string root = folder.empty() ? std::string() : resolved(folder);
    if (root.empty()) {
        return refused(PictureRefusal::NoFolder);
    }
    const std::string real = resolved(root + "/" + relative);
    if (real.empty()) {
        // errno is still the one realpath set, so no other call may come between. ENOTDIR means a
        // file stands where the path needs a folder.
        return refused(PictureRefusal::File, errno == ENOENT || errno == ENOTDIR
                                                 ? FileRefusal::Missing
                                                 : FileRefusal::Unreadable);
    }
    // Both paths are resolved by now, so ".." steps and links that lead out show up in this
    // comparison.
    if (!inside(real, root)) {
        return refused(PictureRefusal::Outside);
    }
    RegularFile file = RegularFile::open(real, maxBytes, /*noFollow=*/true);
    if (file.refusal() != FileRefusal::None) {
        return refused(PictureRefusal::File, file.refusal());
    }
    // The bytes are then read through this same descriptor, so what was checked is what is read.
    if (pathOfDescriptor(file.descriptor()) != real) {
        return refused(PictureRefusal::Outside);
    }
    LocalPicture picture{PictureRefusal::None, FileRefusal::None, std::string(mime), {}};
    // Reading can still be refused after a successful open; whatever was read by then is dropped.
    picture.file = file.readAll(picture.bytes);
    if (picture.file != FileRefusal::None) {
        return refused(PictureRefusal::File, picture.file);
    }
    return picture;
}

bool liesOnHost(std::string_view address, std::string_view host) {
    // An address equal to the host is refused as well, which guarantees that a character follows
    // for the test below.
    if (host.empty() || address.size() <= host.size() || address.substr(0, host.size()) != host) {
        return false;
    }
    // The host must end where the given one ends: "https://images.example.evil" and
    // "https://images.example@evil" name other hosts.
    const char next = address[host.size()];
    // A ':' does not count as an end, so a host given without a port does not match an address
    // that names one.
    return next == '/' || next == '?' || next == '#';
}

}  // namespace nivra
