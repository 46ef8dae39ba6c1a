#pragma once

// A picture inserted into a file document is copied into the "images" folder beside the file,
// so the markdown and its pictures move together; the link is relative to the file.

#include <optional>
#include <string>

#include "files/regular_file.h"

namespace nivra {

// A plain, safe file name for the picture: its own name with anything but letters, digits,
// '.', '-', '_' and non-ASCII characters replaced by '_', never starting with '.' or '-'.
std::string safePictureName(const std::string& sourcePath);

// Copies the picture to <folder of documentPath>/images/<safe name>, adding "-2", "-3"... before
// the extension when the name is taken (never overwriting). Gives the relative link target
// ("images/<name>"), std::nullopt when the copy failed or the source is no regular file of at
// most kLargestLocalPicture bytes (nothing is made then, and no FIFO is waited on).
// `refusal`, when given, says why the source was refused (None when it was not).
std::optional<std::string> copyPictureBeside(const std::string& documentPath,
                                             const std::string& picturePath,
                                             FileRefusal* refusal = nullptr);

}  // namespace nivra
