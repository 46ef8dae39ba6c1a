#pragma once

// The preview of a file document shows pictures given by paths relative to the file. For the
// preview alone, each relative picture target of the markdown is replaced by the address the
// page loads it at (local_picture.h); the editor's text and the saved file keep the relative
// paths. Nothing is read here: the editor calls this on every update, caret moves included.

#include <string>
#include <string_view>

namespace nivra {

// The markdown with every picture target `![alt](target ...)` that is a relative path of a
// .png, .jpg, .jpeg, .gif or .webp file replaced by its local picture address, whose version
// follows the file's size and time (of `folder`/path) so that a changed picture is shown
// again; its escapes are escaped once more, because the preview pipeline decodes the text once.
// Targets with a scheme, absolute paths, fragments and other files are left as written.
std::string withLocalPictureAddresses(std::string_view markdown, const std::string& folder);

// The path a relative link target names: %XX escapes decoded; "" for a target that is no
// relative path (a scheme, "/", "#", "?" or a backslash).
std::string relativeTargetPath(std::string_view target);

}  // namespace nivra
