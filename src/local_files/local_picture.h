#pragma once

// Pictures of a file document in its preview. The preview page asks for them by addresses of
// the program's own scheme, "nivra-picture:<relative path>", and the web engine answers each
// request with what readLocalPicture gives: only a picture file inside the folder of the open
// file (after following links), only a regular file, only up to a size. So the editor's
// updates hand the page short addresses instead of the pictures' bytes, and a picture is read
// when the page shows it.
//
// Linked into the engine library as well (a shared library): it needs no other module of the
// program but `files`.

#include <cstdint>
#include <string>
#include <string_view>

#include "files/regular_file.h"

namespace nivra {

inline constexpr const char* kLocalPictureScheme = "nivra-picture";

// Larger pictures are refused: the engine holds a picture's bytes while it answers.
inline constexpr std::uint64_t kLargestLocalPicture = 16u * 1024u * 1024u;

// The MIME type a picture's name gives (.png, .jpg, .jpeg, .gif, .webp, any case); "" for
// other names.
std::string_view pictureMimeType(std::string_view path);

// The address of the picture at `relativePath` (bytes as the file system names them) with
// `version` (when not empty) as its query, so that a changed picture gets a new address.
std::string localPictureAddress(std::string_view relativePath, std::string_view version = {});

enum class PictureRefusal {
    None,
    NotAnAddress,  // not of the scheme, empty, absolute, or holding a NUL
    NoFolder,      // no file is open, or its folder is gone
    NotAPicture,   // the name is not that of a picture
    Outside,       // the path, its links followed, leaves the folder
    File,          // see `file`: missing, not a regular file, too large, unreadable
};

struct LocalPicture {
    PictureRefusal refusal = PictureRefusal::NotAnAddress;
    FileRefusal file = FileRefusal::None;
    std::string mimeType;
    std::string bytes;
};

// What the page gets for `address`, the files being those of `folder` (empty: none).
LocalPicture readLocalPicture(const std::string& folder, std::string_view address,
                              std::uint64_t maxBytes = kLargestLocalPicture);

// Whether a page showing a file may load `address` from the web: only when it lies on
// `host` ("https://images.example", scheme and host and maybe a port, no trailing slash).
bool liesOnHost(std::string_view address, std::string_view host);

// The path (file system bytes) as an address's path: every byte but letters, digits, "-._~/"
// as "%XX".
std::string percentEncodedPath(std::string_view path);

// "%XX" escapes (of a link's target or a picture address) as the bytes they stand for; a '%'
// without two hex digits after it stays as it is.
std::string percentDecoded(std::string_view encoded);

}  // namespace nivra
