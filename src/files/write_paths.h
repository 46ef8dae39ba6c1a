#pragma once

// The names a whole-file write works with: the file a link leads to, the folder that holds a
// file, and the random part of the names of its temporary files.

#include <string>

namespace nivra {

// The folder of `path` ("." for a bare name, "/" for a file at the root).
std::string folderOf(const std::string& path);

// The file `path` leads to when it is a symbolic link (relative targets taken from the link's
// folder), else `path`. A chain of links is followed a few steps; a loop ends at a link, which
// a write then fails on.
std::string linkTarget(const std::string& path);

// `digits` random hexadecimal digits (at most 16), for names no other write picks.
std::string randomHex(int digits);

}  // namespace nivra
