#pragma once

// Writing a file whole or not at all.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace nivra {

// Writes the bytes to a new file beside `target`, flushes them to the disk and renames the file
// into place, so an existing file is either replaced whole or left as it was, also when the
// machine stops halfway. The new file is readable by its owner only (0600). On failure the error
// (for example std::errc::no_space_on_device) is returned and no temporary file is left behind.
std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// writeFileAtomically for callers that only need to know whether it worked.
inline bool writeFileReplacing(const std::filesystem::path& target, std::string_view bytes) {
    return !writeFileAtomically(target, bytes);
}

// Whether a leftover of an interrupted writeFileAtomically could have this file name.
bool isAtomicWriteLeftover(std::string_view fileName);

}  // namespace nivra
