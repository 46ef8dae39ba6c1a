#pragma once

// Writing a file with several hard links in place, so every name sees the new bytes (renaming
// a new file over one name would leave the others on the old bytes). Safe only through a
// flushed copy of the old bytes beside it.

#include <string>
#include <string_view>

namespace nivra {

// Copies the old bytes to "<target>.nivra-backup-<random>" (flushed, its name flushed), writes
// and flushes the new bytes over the file's own, then removes the copy; when writing them
// fails the old bytes are copied back, and if even that fails the copy stays for the writer.
// 0 or the errno of the call that failed.
int writeInPlace(const std::string& target, std::string_view bytes);

}  // namespace nivra
