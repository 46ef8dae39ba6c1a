#pragma once

// Where a note is downloaded. The title comes from the service, so it goes through
// safeFileName; the file is written with writeFileReplacing.

#include <filesystem>
#include <string_view>

#include "files/atomic_write.h"
#include "files/safe_names.h"

namespace nivra {

// Where a note with this title (program text) is downloaded in the chosen folder (program
// text): the folder, then safeFileName of the title with ".md".
std::filesystem::path downloadPath(std::string_view folder, std::string_view title);

}  // namespace nivra
